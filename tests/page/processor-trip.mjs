// The trip a value takes when the page sets a parameter and later reads it back from the
// processor, in single precision as the processor does it: the editor narrows the page's number
// to a float and takes it to 0..1 through the parameter's range, the parameter turns that back
// into its value as a float, and "state" sends that float widened to a double. Each operation
// is rounded to single precision as the float arithmetic rounds it; against the processor's own
// code this gives the same bits, or on a skewed range now and then one step of single precision
// apart (its float exp, log and pow round a little differently).
const f = Math.fround;

// The parameters' ranges: start, end and, for the skewed ones, the value at the middle.
const RANGES = {
    time: [20, 2000, 250], fb: [0, 1.1], hp: [20, 2000, 200], lp: [400, 18000, 2700], res: [-6, 14], drive: [0, 1],
    wob: [0, 1], mix: [0, 1], width: [0, 1], pan: [-1, 1], crazy: [0, 1], duck: [0, 1],
};

function range(key) {
    const [first, last, centre] = RANGES[key];
    const start = f(first);
    const end = f(last);
    const skew = centre === undefined ? 1 : f(f(Math.log(0.5)) / f(Math.log(f(f(f(centre) - start) / f(end - start)))));
    return { start, end, skew };
}

const unit = (x) => Math.min(1, Math.max(0, x));

function toUnit({ start, end, skew }, v) {
    const proportion = unit(f(f(v - start) / f(end - start)));
    return skew === 1 ? proportion : f(Math.pow(proportion, skew));
}

function fromUnit({ start, end, skew }, n) {
    let proportion = unit(n);
    if (skew !== 1 && proportion > 0)
        proportion = f(Math.exp(f(f(Math.log(proportion)) / skew)));
    return f(start + f(f(end - start) * proportion));
}

// The value the page gets back for v after `trips` trips (a reopened editor, a saved and
// restored session each add one).
export function throughProcessor(key, v, trips = 1) {
    const r = range(key);
    let x = v;
    for (let i = 0; i < trips; i++)
        x = fromUnit(r, toUnit(r, Math.min(r.end, Math.max(r.start, f(x)))));
    return x;
}
