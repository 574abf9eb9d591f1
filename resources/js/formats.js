// Display texts of values, shared by the knobs, the readouts and the filter curve.

const round = (v) => Math.round(v); // halves go upward, as the displays expect

// The value as it was set, for a value that has been through the processor. The processor keeps
// a parameter in single precision, reached through its 0..1 scale, and sends that back widened to
// a double, so a value set exactly on a rounding boundary (62.5 ms, 0.5 %, -0.02 on Pan) comes
// back a hair to one side of it and would round the other way. Such a value becomes the decimal
// with the fewest places that lies within the trip's error of it. That error grows with the
// value on a logarithmic range (up to 0.00007 % of it after two trips) and is a few steps of
// single precision at the range's ends on a linear one (up to 0.0000015 dB on -6..14). The
// tolerances below are about five times that, and still finer than a step of the fifth
// significant digit (logarithmic) or of the fifth decimal (linear), so a value typed with that
// many digits keeps them. Every boundary of the displays (0.005, 0.995, 0.02, 62.5, 999.5, 1005,
// 13.95 ...) is such a short decimal, so each stays where it is. Only a single-precision number
// can have made the trip; a value the page worked out itself (a drag, a synced time) is shown
// exactly as it is.
export function asSetValue(v, range) {
    if (typeof v !== "number" || !Number.isFinite(v) || Math.fround(v) !== v)
        return v;
    const tolerance = range.log ? Math.abs(v) * 2 ** -18 : Math.max(Math.abs(range.min), Math.abs(range.max)) * 2 ** -21;
    for (let places = 0; places <= 9; places++) {
        const set = Number(v.toFixed(places));
        if (Math.abs(set - v) <= tolerance)
            return set;
    }
    return v;
}

export const pct = (v) => `${round(v * 100)}%`;

export const hz = (v) => (v >= 1000 ? `${(v / 1000).toFixed(v >= 10000 ? 1 : 2)} kHz` : `${round(v)} Hz`);

export const ms = (v) => (v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${round(v)} ms`);

export const fmtMix = (v) => (v < 0.005 ? "DRY" : v > 0.995 ? "WET" : `${round(v * 100)}% wet`);

export const fmtPan = (v) => (Math.abs(v) < 0.02 ? "C" : `${v < 0 ? "L" : "R"} ${round(Math.abs(v) * 100)}`);

export const fmtRes = (v) => `${v > 0 ? "+" : ""}${v.toFixed(1)} dB`;

export const fmtCrazy = (v) => (v < 0.005 ? "OFF" : pct(v));

export const fmtWidth = (v) => (v < 0.02 ? "MONO" : pct(v));
