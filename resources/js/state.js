// The page's records: the parameter record P and its defaults, the note divisions, the last
// meters and the flags of the event client. Every page module reads and writes these.

export const DEF = Object.freeze({
    mode: "pp",
    time: 250,
    fb: 0.13,
    hp: 120,
    lp: 6000,
    res: 0,
    sat: true,
    satType: "tape",
    drive: 0,
    wob: 0.2,
    mix: 0.4,
    width: 1,
    pan: 0,
    duck: 0,
    crazy: 0,
    sync: true,
    bpm: 120,
    div: "1/8",
    dryKill: false,
    bypass: false,
    agc: true,
});

export const P = {};

export function resetP() {
    for (const key of Object.keys(P))
        delete P[key];
    Object.assign(P, DEF);
}

// Note divisions with their length in beats, in the order of the chips.
export const DIVS = Object.freeze([
    { name: "1/16", beats: 0.25 },
    { name: "1/8T", beats: 1 / 3 },
    { name: "1/8", beats: 0.5 },
    { name: "1/4T", beats: 2 / 3 },
    { name: "1/8D", beats: 0.75 },
    { name: "1/4", beats: 1 },
    { name: "1/4D", beats: 1.5 },
    { name: "1/2", beats: 2 },
]);

// APPLYING: a "state" is being applied; GOT_STATE: the first "state" has been applied.
export const FLAGS = { APPLYING: false, GOT_STATE: false };

export const METER = {};

export function resetMeter() {
    for (const key of Object.keys(METER))
        delete METER[key];
    Object.assign(METER, { l: 0, r: 0, gr: 0, playing: false, time: 0, bpm: 120 });
}

// The filter curve's cutoff dots as last drawn, low cut first: { k: "hp" | "lp", px, W }. The
// curve's drag and the touch tracking both pick a dot from it.
export const FDOTS = [];

// Key of the dot whose position, as a fraction of its canvas width, is nearest `frac`; ties
// and an empty list give the low cut.
export function nearestDot(frac, dots = FDOTS) {
    let best = null;
    for (const d of dots)
        if (!best || Math.abs(d.px / d.W - frac) < Math.abs(best.px / best.W - frac))
            best = d;
    return best ? best.k : "hp";
}

// The browser preview engine (browser mode only); the engine fills this in once it exists.
// STOP calls `fade`, the on-screen display reads `playing`; the echo map reads the analysers
// `echoL`, `echoR` (echo trace) and `outL`, `outR` (meters) and the reduction in dB (0 or
// below) from `reduction()`.
export const PREVIEW = { exists: false, playing: false, fade: () => {} };

// The general update: every user change ends here. The readouts go first, then the parts that
// modules add at start-up (curve, sending, preview), in start-up order.
const READOUTS = [];
const UPDATERS = [];

// Displays that follow P and send nothing (the readouts under the echo map). The general update
// runs them, and so does a host tempo change that arrives with "meters".
export function onReadouts(fn) {
    READOUTS.push(fn);
}

export function readouts() {
    for (const fn of READOUTS)
        fn();
}

export function onUpdate(fn) {
    UPDATERS.push(fn);
}

export function update() {
    readouts();
    for (const fn of UPDATERS)
        fn();
}
