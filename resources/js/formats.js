// Display texts of values, shared by the knobs, the readouts and the filter curve.

const round = (v) => Math.round(v); // halves go upward, as the displays expect

export const pct = (v) => `${round(v * 100)}%`;

export const hz = (v) => (v >= 1000 ? `${(v / 1000).toFixed(v >= 10000 ? 1 : 2)} kHz` : `${round(v)} Hz`);

export const ms = (v) => (v >= 1000 ? `${(v / 1000).toFixed(2)} s` : `${round(v)} ms`);

export const fmtMix = (v) => (v < 0.005 ? "DRY" : v > 0.995 ? "WET" : `${round(v * 100)}% wet`);

export const fmtPan = (v) => (Math.abs(v) < 0.02 ? "C" : `${v < 0 ? "L" : "R"} ${round(Math.abs(v) * 100)}`);

export const fmtRes = (v) => `${v > 0 ? "+" : ""}${v.toFixed(1)} dB`;

export const fmtCrazy = (v) => (v < 0.005 ? "OFF" : pct(v));

export const fmtWidth = (v) => (v < 0.02 ? "MONO" : pct(v));
