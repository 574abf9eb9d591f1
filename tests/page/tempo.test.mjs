// Pure parts of the controls and the event client, run in node: tap tempo, the BPM entry, the
// synced time, the "params" payload and the curve-dot pick.
import assert from "node:assert/strict";
import { test } from "node:test";
import { paramsPayload } from "../../resources/js/client.js";
import { DEF, nearestDot } from "../../resources/js/state.js";
import { beatsOf, bpmFromEntry, syncedMs, tapTempo } from "../../resources/js/tempo.js";

const taps = (times) => {
    let kept = [];
    let bpm = null;
    const seen = [];
    for (const t of times) {
        ({ taps: kept, bpm } = tapTempo(kept, t));
        seen.push(bpm);
    }
    return seen;
};

test("tap tempo: the mean interval of the taps within 2.5 s, clamped to 40..240 and rounded", () => {
    const cases = [
        { name: "three taps 500 ms apart", times: [0, 500, 1000], bpm: [null, 120, 120] },
        { name: "taps 3 s apart never pair", times: [0, 3000, 6000], bpm: [null, null, null] },
        { name: "a tap exactly 2.5 s later starts afresh", times: [0, 2500], bpm: [null, null] },
        { name: "taps 200 ms apart clamp to 240", times: [0, 200, 400], bpm: [null, 240, 240] },
        { name: "taps 2 s apart clamp to 40", times: [0, 2000], bpm: [null, 40] },
        { name: "two taps at the same moment", times: [10, 10], bpm: [null, 240] },
        { name: "old taps drop out of the mean", times: [0, 1000, 2600, 3100], bpm: [null, 60, 40, 57] },
        { name: "uneven taps round the mean", times: [0, 333, 700], bpm: [null, 180, 171] },
    ];
    for (const c of cases)
        assert.deepEqual(taps(c.times), c.bpm, c.name);
});

test("the BPM entry: 120 for no number or 0, else clamped to 40..240 and not rounded", () => {
    for (const [text, bpm] of [["300", 240], ["", 120], ["abc", 120], ["0", 120], ["-5", 40], ["39.5", 40], ["97.5", 97.5],
                               ["240", 240], ["1e9", 240]])
        assert.equal(bpmFromEntry(text), bpm, JSON.stringify(text));
});

test("the synced time is 60 / bpm × beats seconds within 20..2000 ms; unknown divisions have no length", () => {
    for (const [bpm, div, msExpected] of [[120, "1/8", 250], [60, "1/2", 2000], [40, "1/2", 2000], [240, "1/16", 62.5],
                                          [120, "1/8T", 1000 / 6], [100, "1/4D", 900]])
        assert.ok(Math.abs(syncedMs(bpm, beatsOf(div)) - msExpected) < 1e-9, `${bpm} bpm ${div}`);
    assert.equal(syncedMs(0, 0.25), 2000, "a tempo of 0 gives the longest time, not a failure");
    for (const name of ["1/32", "1/8t", "", null, undefined])
        assert.equal(beatsOf(name), null, String(name));
});

test("params carry every key in the editor's order; sync only with a division; unset numbers as 0", () => {
    const keys = ["time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "duck", "crazy", "mode", "sat",
                  "satType", "agc", "dryKill", "bypass", "sync", "div"];
    const base = paramsPayload({ ...DEF });
    assert.deepEqual(Object.keys(base), keys);
    assert.deepEqual(base, { time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0,
                             duck: 0, crazy: 0, mode: "pp", sat: true, satType: "tape", agc: true, dryKill: false,
                             bypass: false, sync: true, div: "1/8" });
    const cases = [
        [{ sync: true, div: null }, { sync: false, div: "" }],
        [{ sync: false, div: "1/4" }, { sync: false, div: "1/4" }],
        [{ sync: true, div: "1/7" }, { sync: true, div: "1/7" }],
        [{ pan: undefined, duck: null, crazy: undefined }, { pan: 0, duck: 0, crazy: 0 }],
        [{ sat: 0, agc: "", dryKill: 1, bypass: "yes" }, { sat: false, agc: false, dryKill: true, bypass: true }],
        [{ satType: "Tube", mode: "normal" }, { satType: "Tube", mode: "normal" }],
    ];
    for (const [change, expected] of cases) {
        const got = paramsPayload({ ...DEF, ...change });
        assert.deepEqual(Object.keys(got), keys);
        for (const [k, v] of Object.entries(expected))
            assert.equal(got[k], v, `${JSON.stringify(change)}: ${k}`);
    }
});

test("the curve dot nearest the pointer, by fraction of the canvas width; ties and no dots give the low cut", () => {
    const dots = [{ k: "hp", px: 100, W: 400 }, { k: "lp", px: 300, W: 400 }];
    for (const [frac, key] of [[0, "hp"], [0.49, "hp"], [0.5, "hp"], [0.51, "lp"], [1, "lp"]])
        assert.equal(nearestDot(frac, dots), key, String(frac));
    assert.equal(nearestDot(0.9, []), "hp");
});
