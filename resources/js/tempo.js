// Tempo arithmetic of the page: the synced delay time, the BPM field's reading and the tap
// tempo model. Pure functions; the controls module wires them to the page.
import { DIVS } from "./state.js";

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Length of a division in beats, or null for a name that is none of the eight (a hand-edited
// preset file may carry one).
export function beatsOf(name) {
    const d = DIVS.find((x) => x.name === name);
    return d ? d.beats : null;
}

// Delay time in ms of a division at a tempo, kept within the Time knob's range.
export function syncedMs(bpm, beats) {
    return clamp((60 / bpm) * beats * 1000, 20, 2000);
}

// The tempo a BPM entry stands for: 120 for anything that is not a number, or is 0.
export function bpmFromEntry(text) {
    const n = parseFloat(text);
    return clamp(Number.isNaN(n) || n === 0 ? 120 : n, 40, 240);
}

export const TAP_WINDOW = 2500;

// One tap at `now` (ms). Taps older than the window are forgotten; two or more give a tempo from
// their mean interval. Returns the taps to keep and the tempo, or null while there is no pair.
export function tapTempo(taps, now) {
    const kept = taps.filter((t) => now - t < TAP_WINDOW);
    kept.push(now);
    if (kept.length < 2)
        return { taps: kept, bpm: null };
    const interval = (kept[kept.length - 1] - kept[0]) / (kept.length - 1);
    return { taps: kept, bpm: Math.round(clamp(60000 / interval, 40, 240)) };
}
