// The knob's pure parts, imported straight from the page's modules.
import assert from "node:assert/strict";
import { test } from "node:test";
import { asSetValue, fmtCrazy, fmtMix, fmtPan, fmtRes, fmtWidth, hz, ms, pct } from "../../resources/js/formats.js";
import { arcPath, KNOB_LIST, parseEntry, posOf, shown, valOf, valueFor, valuesAsSet } from "../../resources/js/knob.js";
import { throughProcessor } from "./processor-trip.mjs";

const KNOB = Object.fromEntries(KNOB_LIST.map((k) => [k.key, k]));
const close = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} != ${expected}`);

test("typed values are read the way each knob's display writes them", () => {
    const cases = [
        ["time", "1.5 s", 1500], ["time", "1.5s", 1500], ["time", "1,5 S", 1500], ["time", "250 ms", 250],
        ["time", "2 sec", 20], ["time", "9000", 2000], ["time", "-5", 20],
        ["hp", "2,5k", 2000], ["hp", "80 Hz", 80], ["lp", "1.2 kHz", 1200], ["lp", "800", 800], ["lp", "12k", 12000],
        ["mix", "40% wet", 0.4], ["mix", "50", 0.5], ["mix", "0.7", 0.7], ["mix", "1.5", 0.015],
        ["fb", "105%", 1.05], ["fb", "1.05", 1.05], ["fb", "200", 1.1],
        ["res", "+3.0 dB", 3], ["res", "-9", -6], ["res", "1.2.3", 1.2],
        ["pan", "L 30", -0.3], ["pan", "R 30", 0.3], ["pan", "-30", -0.3], ["pan", "-0.5", -0.5], ["pan", "30", 0.3],
        ["width", "MONO 40", 0.4], ["drive", "100%", 1],
    ];
    for (const [key, text, expected] of cases)
        close(parseEntry(text, KNOB[key]), expected, `${key} "${text}"`);
});

test("a text without a number gives no value", () => {
    for (const [key, text] of [["mix", "DRY"], ["mix", "WET"], ["crazy", "OFF"], ["width", "MONO"], ["pan", "C"], ["time", ""], ["hp", "k"], ["res", "+"]])
        assert.equal(parseEntry(text, KNOB[key]), null, `${key} "${text}"`);
});

test("the three shared formats", () => {
    const cases = [
        [pct, 0.13, "13%"], [pct, 0.125, "13%"], [pct, 1.1, "110%"], [pct, 0, "0%"],
        [hz, 20, "20 Hz"], [hz, 120.5, "121 Hz"], [hz, 999.4, "999 Hz"], [hz, 1000, "1.00 kHz"], [hz, 2683.28, "2.68 kHz"],
        [hz, 9999, "10.00 kHz"], [hz, 10000, "10.0 kHz"], [hz, 18000, "18.0 kHz"],
        [ms, 20, "20 ms"], [ms, 62.5, "63 ms"], [ms, 999.4, "999 ms"], [ms, 999.5, "1000 ms"], [ms, 1000, "1.00 s"], [ms, 1500, "1.50 s"], [ms, 2000, "2.00 s"],
    ];
    for (const [fmt, v, expected] of cases)
        assert.equal(fmt(v), expected, `${fmt.name}(${v})`);
});

test("the knobs' own displays switch to words at their ends", () => {
    const cases = [
        [fmtMix, 0.004, "DRY"], [fmtMix, 0.005, "1% wet"], [fmtMix, 0.4, "40% wet"], [fmtMix, 0.996, "WET"],
        [fmtPan, 0.019, "C"], [fmtPan, -0.019, "C"], [fmtPan, -0.5, "L 50"], [fmtPan, 0.255, "R 26"], [fmtPan, 1, "R 100"],
        [fmtRes, 3, "+3.0 dB"], [fmtRes, 0, "0.0 dB"], [fmtRes, -6, "-6.0 dB"], [fmtRes, 13.96, "+14.0 dB"],
        [fmtCrazy, 0.004, "OFF"], [fmtCrazy, 0.5, "50%"], [fmtWidth, 0.019, "MONO"], [fmtWidth, 1, "100%"],
    ];
    for (const [fmt, v, expected] of cases)
        assert.equal(fmt(v), expected, `${fmt.name}(${v})`);
});

test("a value reads the same after the processor kept it in single precision", () => {
    // Values set on the displays' rounding boundaries and either side of them. The first five
    // come back on the other side of their boundary, so their plain display changes.
    const moved = [["time", 62.5, "63 ms"], ["mix", 0.995, "100% wet"], ["pan", -0.02, "L 2"], ["drive", 0.005, "1%"],
                   ["crazy", 0.005, "1%"]];
    const cases = [
        ...moved,
        ["time", 20, "20 ms"], ["time", 999.5, "1000 ms"], ["time", 999.4, "999 ms"], ["time", 1000, "1.00 s"],
        ["time", 1005, "1.00 s"], ["time", 1015, "1.01 s"], ["time", 2000, "2.00 s"], ["time", 250, "250 ms"],
        ["hp", 120.5, "121 Hz"], ["hp", 999.5, "1000 Hz"], ["lp", 2685, "2.69 kHz"], ["lp", 9999, "10.00 kHz"],
        ["lp", 10000, "10.0 kHz"], ["lp", 10050, "10.1 kHz"], ["lp", 18000, "18.0 kHz"],
        ["fb", 0.125, "13%"], ["fb", 0.13, "13%"], ["fb", 1.095, "110%"], ["fb", 1.1, "110%"], ["fb", 0, "0%"],
        ["mix", 0.004, "DRY"], ["mix", 0.005, "1% wet"], ["mix", 0.4, "40% wet"], ["mix", 0.996, "WET"],
        ["pan", 0, "C"], ["pan", 0.019, "C"], ["pan", 0.02, "R 2"], ["pan", -0.255, "L 26"], ["pan", 0.995, "R 100"],
        ["res", 0, "0.0 dB"], ["res", 0.25, "+0.3 dB"], ["res", -0.05, "-0.1 dB"], ["res", 3.5, "+3.5 dB"],
        ["res", 13.96, "+14.0 dB"],
        ["drive", 0.004, "0%"], ["crazy", 0.004, "OFF"], ["wob", 0.125, "13%"], ["width", 0.019, "MONO"], ["width", 0.02, "2%"],
    ];
    for (const [key, value, expected] of cases) {
        assert.equal(shown(KNOB[key], value), expected, `${key} ${value} as set`);
        for (const trips of [1, 2]) {
            const kept = throughProcessor(key, value, trips);
            assert.equal(shown(KNOB[key], kept), expected, `${key} ${value} after ${trips} trip(s)`);
        }
    }
    for (const [key, value, expected] of moved)
        assert.notEqual(KNOB[key].fmt(throughProcessor(key, value)), expected, `${key} ${value} is moved by the trip`);
});

test("every value set to the displays' precision reads the same after the processor kept it", () => {
    // Linear knobs in steps of 0.0005 of their span (every boundary of percent, pan and
    // resonance among them), log knobs in half units below 1000 and in fives above.
    const steps = (from, to, step) =>
        Array.from({ length: Math.round((to - from) / step) + 1 }, (_, i) => Number((from + i * step).toFixed(6)));
    let checked = 0;
    for (const o of KNOB_LIST) {
        const values = o.log ? [...steps(o.min, 999.5, 0.5), ...steps(1000, o.max, 5)]
                             : steps(o.min, o.max, (o.max - o.min) * 0.0005);
        for (const v of values) {
            assert.equal(shown(o, throughProcessor(o.key, v)), shown(o, v), `${o.key} ${v}`);
            checked++;
        }
    }
    assert.ok(checked > 20000, `${checked} values`);
});

test("only a single-precision value is taken back to the value set", () => {
    const time = KNOB.time;
    const mix = KNOB.mix;
    // Worked out by the page (a drag), so not through the processor: shown as it is.
    assert.equal(shown(time, 62.49999), "62 ms");
    assert.equal(shown(mix, 0.99499999), "99% wet");
    // Single precision, but farther from the boundary than any trip moves a value.
    assert.equal(shown(time, Math.fround(62.49)), "62 ms");
    assert.equal(shown(mix, Math.fround(0.00499)), "DRY");
    assert.equal(shown(KNOB.res, Math.fround(0.24999)), "+0.2 dB");
    for (const v of [undefined, null, NaN, Infinity, "0.5"])
        assert.equal(asSetValue(v, mix), v);
    // The readouts that work on several values take them all back.
    const p = valuesAsSet({ time: throughProcessor("time", 62.5), pan: throughProcessor("pan", -0.02), fb: 0.49999, mode: "pp",
                            div: null });
    assert.deepEqual([p.time, p.pan, p.fb, p.mode, p.div], [62.5, -0.02, 0.49999, "pp", null]);
});

test("positions map to values at the ends and the middle of log and linear knobs", () => {
    const cases = [
        ["time", 0, 20], ["time", 0.5, 200], ["time", 1, 2000],
        ["hp", 0.5, 200], ["lp", 0, 400], ["lp", 0.5, Math.sqrt(400 * 18000)], ["lp", 1, 18000],
        ["fb", 0, 0], ["fb", 0.5, 0.55], ["fb", 1, 1.1],
        ["pan", 0, -1], ["pan", 0.5, 0], ["pan", 1, 1], ["res", 0.5, 4],
    ];
    for (const [key, n, v] of cases) {
        close(valOf(KNOB[key], n), v, `value of ${key} at ${n}`);
        close(posOf(KNOB[key], v), n, `position of ${key} ${v}`);
    }
});

test("values outside the range, or of no number, take a position within 0..1", () => {
    const cases = [["time", 5000, 1], ["time", 0, 0], ["time", -5, 0], ["hp", 10, 0], ["fb", 2, 1], ["fb", -1, 0],
                   ["mix", undefined, 0], ["pan", Number.NaN, 0], ["lp", Infinity, 1]];
    for (const [key, v, n] of cases)
        assert.equal(posOf(KNOB[key], v), n, `${key} ${v}`);
});

test("a knob set to a value keeps it exactly, within its range", () => {
    const cases = [
        ["time", 62.5, 62.5], ["time", 1000, 1000], ["time", 999.5, 999.5], ["time", 20, 20], ["time", 2000, 2000],
        ["time", 5000, 2000], ["time", 0, 20], ["time", -5, 20], ["time", "abc", 20], ["time", undefined, 20], ["time", "1000", 1000],
        ["hp", 2500, 2000], ["lp", 6000, 6000], ["fb", 0.13, 0.13], ["pan", 0.3, 0.3], ["pan", Number.NaN, -1], ["res", -9, -6],
    ];
    for (const [key, v, expected] of cases)
        assert.equal(valueFor(KNOB[key], v), expected, `${key} ${v}`);
});

test("arcs longer than half a turn take the large-arc flag", () => {
    const start = 0.75 * Math.PI;
    assert.equal(arcPath(32, 27, start, start + Math.PI / 2), "M12.908 51.092A27 27 0 0 1 12.908 12.908");
    assert.match(arcPath(32, 27, start, start + Math.PI + 0.01), /A27 27 0 1 1 /);
    assert.match(arcPath(100, 96, start, 2.25 * Math.PI), /^M32.118 167.882A96 96 0 1 1 167.882 167.882$/);
});
