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

// The general update: every user change ends here. Modules add their part (curve, readouts,
// sending, preview) at start-up, in start-up order.
const UPDATERS = [];

export function onUpdate(fn) {
    UPDATERS.push(fn);
}

export function update() {
    for (const fn of UPDATERS)
        fn();
}
