// The preview engine's arithmetic, run in node: the shaper curve against the effect's own shaper,
// the values the engine glides to, and the demo's timing.
import assert from "node:assert/strict";
import { test } from "node:test";
import { curve, CURVE_POINTS, engineTargets, makeupFor, PAT, RIM, scheduleAhead, sixteenth, slopeOf } from "../../resources/js/preview.js";
import { DEF } from "../../resources/js/state.js";

const near = (a, b, eps) => Math.abs(a - b) <= eps;

// The curve read the way a WaveShaperNode reads it: linear between points over [-1, 1].
function shaperAt(c, x) {
    const v = ((c.length - 1) / 2) * (x + 1);
    const k = Math.min(c.length - 2, Math.floor(v));
    const f = v - k;
    return (1 - f) * c[k] + f * c[k + 1];
}

// The effect's shaper at the same drive (single precision): its small-signal gain B and the
// normalised outputs at -1, -0.5 and 0.5; y(1) is 1 in every row.
const EFFECT_SHAPER = [
    ["tape", 0, 1.31303, -1, -0.60678, 0.60678],
    ["tape", 0.25, 4.50108, -1, -0.97827, 0.97827],
    ["tape", 1, 14.99887, -1, -1, 1],
    ["tube", 0, 1.31303, -0.55862, -0.29941, 0.60678],
    ["tube", 0.25, 4.50108, -0.83325, -0.71696, 0.97827],
    ["tube", 1, 14.99887, -0.83, -0.84456, 1],
    ["fuzz", 0, 2.00314, -1, -0.68997, 0.68997],
    ["fuzz", 0.25, 8.96767, -1, -1, 1],
    ["fuzz", 1, 29.64288, -1, -1, 1],
];

test("the preview's shaper curve follows the effect's shaper at the same drive", () => {
    for (const [type, drive, B, yMinus1, yMinusHalf, yHalf] of EFFECT_SHAPER) {
        const name = `${type} at drive ${drive}`;
        const c = curve(true, type, drive);
        assert.equal(c.length, CURVE_POINTS);
        for (const [x, want] of [[-1, yMinus1], [-0.5, yMinusHalf], [0.5, yHalf], [1, 1]])
            assert.ok(near(shaperAt(c, x), want, 2e-5), `${name}: y(${x}) = ${shaperAt(c, x)}, the effect gives ${want}`);
        // The small-signal gain is the step across the centre, so it takes in both halves: the
        // Tube's negative half rises at 0.55 x 0.85 of its positive half, and the step then
        // averages the two. The effect measures just above zero.
        const slope = type === "tube" ? Math.max(1, (B * (1 + 0.55 * 0.85)) / 2) : B;
        assert.ok(near(slopeOf(c) / slope, 1, 0.01), `${name}: slope ${slopeOf(c)}, expected ${slope}`);
    }
});

test("with saturation off the curve is the identity for every type and drive, and its slope 1", () => {
    for (const [type, drive] of [["tape", 0], ["tube", 0.7], ["fuzz", 1], ["", 0.3]]) {
        const c = curve(false, type, drive);
        for (const i of [0, 1, 511, 1023, 1024, 2046, 2047])
            assert.ok(near(c[i], (i / 2047) * 2 - 1, 1e-7), `${type} ${drive}: point ${i}`);
        assert.equal(slopeOf(c), 1);
    }
    // A type that is none of the three names takes the Fuzz curve, as in the effect.
    assert.deepEqual(curve(true, "Tube", 0.25), curve(true, "fuzz", 0.25));
});

const targets = (p, slope = 1) => engineTargets({ ...DEF, ...p }, slope);

test("dry and wet gains: Bypass plays dry only, Kill dry drops the dry, Mix at equal power", () => {
    const s = (mix) => Math.sin((mix * Math.PI) / 2);
    const c = (mix) => Math.cos((mix * Math.PI) / 2);
    const cases = [
        // settings, shaper slope, dry, wet
        [{ bypass: true }, 1.31, 1, 0],
        [{ bypass: true, dryKill: true, mix: 1 }, 4, 1, 0],
        [{ dryKill: true, mix: 1 }, 1, 0, 1],
        [{ dryKill: true, mix: 0.4 }, 1, 0, s(0.4)],
        [{ mix: 0.4 }, 1, c(0.4), s(0.4)],
        [{ mix: 0 }, 1, 1, 0],
        // the make-up for the shaper's gain: sqrt of the slope (at most 2) at Go Crazy 0, none at 1
        [{ mix: 1 }, 2.25, c(1), 1.5],
        [{ mix: 1 }, 9, c(1), 2],
        [{ mix: 1, crazy: 1 }, 9, c(1), 1],
        [{ mix: 1, crazy: 0.5 }, 4, c(1), Math.sqrt(2)],
    ];
    for (const [p, slope, dry, wet] of cases) {
        const t = targets(p, slope);
        assert.ok(near(t.dry, dry, 1e-12) && near(t.wet, wet, 1e-12), `${JSON.stringify(p)} slope ${slope}: dry ${t.dry}, wet ${t.wet}`);
    }
});

test("output matrix for width and pan", () => {
    const cases = [
        // width, pan, aLL, aLR, aRR, aRL
        [1, 0, 1, 0, 1, 0],
        [0, 0, 0.5, 0.5, 0.5, 0.5],
        [0.5, 0, 0.75, 0.25, 0.75, 0.25],
        [1, -1, 1, 0, 0, 0],
        [1, 1, 0, 0, 1, 0],
        [0, -1, 0.5, 0, 0, 0.5],
        [0, 0.5, 0.25, 0.5, 0.5, 0.25],
        [0.6, -0.25, 0.8, 0.15, 0.6, 0.2],
    ];
    for (const [width, pan, aLL, aLR, aRR, aRL] of cases) {
        const t = targets({ width, pan });
        const got = [t.aLL, t.aLR, t.aRR, t.aRL];
        assert.ok([aLL, aLR, aRR, aRL].every((v, i) => near(got[i], v, 1e-12)), `width ${width} pan ${pan}: ${got}`);
    }
});

test("sends and feedback: ping-pong feeds the mono sum to the left and squares the way back", () => {
    const cases = [
        // settings, gLL, gRL, gRR, fLL, fLR, fRR, fRL
        [{ mode: "pp", fb: 0.5 }, 0.5, 0.5, 0, 0, 1, 0, 0.25],
        [{ mode: "normal", fb: 0.5 }, 1, 0, 1, 0.5, 0, 0.5, 0],
        [{ mode: "normal", fb: 1.1 }, 1, 0, 1, 1.1, 0, 1.1, 0],
        // without saturation and Auto gain the loop runs at the effect's cap of 0.97
        [{ mode: "normal", fb: 1.1, sat: false, agc: false }, 1, 0, 1, 0.97, 0, 0.97, 0],
        [{ mode: "pp", fb: 1.1, sat: false, agc: false }, 0.5, 0.5, 0, 0, 1, 0, 0.97 * 0.97],
        [{ mode: "pp", fb: 0 }, 0.5, 0.5, 0, 0, 1, 0, 0],
    ];
    for (const [p, ...want] of cases) {
        const t = targets(p);
        const got = [t.gLL, t.gRL, t.gRR, t.fLL, t.fLR, t.fRR, t.fRL];
        assert.ok(want.every((v, i) => near(got[i], v, 1e-12)), `${JSON.stringify(p)}: ${got}`);
        assert.equal(t.send, 1, "the send gains come back to 1 after STOP's fade");
    }
});

test("pre-gain, Auto gain, filters, ducking and wobble", () => {
    // Go Crazy 0: unity small-signal gain through the shaper; 1: the drive's own taming only
    const cases = [
        // settings, slope, pre-gain
        [{ drive: 0.5, crazy: 0 }, 8, 1 / 8],
        [{ drive: 0.5, crazy: 1 }, 8, 1 / 1.175],
        [{ drive: 1, crazy: 0.5 }, 15, Math.sqrt((1 / 15) * (1 / 1.35))],
        [{ sat: false, drive: 1, crazy: 1 }, 1, 1],
    ];
    for (const [p, slope, pre] of cases)
        assert.ok(near(targets(p, slope).pre, pre, 1e-12), `${JSON.stringify(p)}: pre ${targets(p, slope).pre}`);

    const on = targets({ agc: true });
    const off = targets({ agc: false });
    assert.deepEqual([on.threshold, on.ratio, off.threshold, off.ratio], [-14, 20, 0, 1]);
    // The side's make-up cancels the compressor's own (1 / gain at 0 dBFS)^0.6: at -14 dB and 20:1
    // 0 dBFS comes out at -13.3 dB, so the compressor adds 7.98 dB.
    assert.ok(near(on.makeup, Math.pow(10, (-0.6 * 13.3) / 20), 1e-12) && near(20 * Math.log10(on.makeup), -7.98, 1e-9));
    assert.equal(off.makeup, 1);
    assert.equal(makeupFor(-1, 20), Math.pow(10, (0.6 * -0.95) / 20));

    const t = targets({ time: 375, hp: 200, lp: 9000, res: 10, duck: 0.7, wob: 0.5 });
    assert.deepEqual([t.delay, t.hp, t.hpQ, t.lp, t.lpQ, t.duck], [0.375, 200, 6, 9000, 10, 0.7]);
    assert.ok(near(t.wobSlow, 0.00175, 1e-15) && near(t.wobFast, 0.000125, 1e-15));
});

test("the demo: a sixteenth of 0.125 s at 120 bpm, the pattern every 2 s, at most 0.12 s ahead", () => {
    assert.equal(sixteenth(120), 0.125);
    assert.equal(sixteenth(60), 0.25);
    assert.equal(16 * sixteenth(120), 2);

    // The scheduler ticking every 25 ms from a clock at 0, the first note at 0.06 s.
    const seq = { step: 0, next: 0.06 };
    const played = [];
    for (let now = 0; now <= 4.2; now += 0.025)
        scheduleAhead(seq, now, 120, (step, t) => {
            assert.ok(t < now + 0.12 && t >= now + 0.12 - 0.025 - 1e-9 || now === 0, `step at ${t} scheduled at ${now}`);
            played.push({ step, t });
        });
    played.forEach(({ step, t }, i) => {
        assert.equal(step, i % 16);
        assert.ok(near(t, 0.06 + i * 0.125, 1e-9), `step ${i} at ${t}`);
    });
    const starts = played.filter((p) => p.step === 0).map((p) => p.t);
    assert.ok(near(starts[1] - starts[0], 2, 1e-9) && near(starts[2] - starts[1], 2, 1e-9), `pattern starts ${starts}`);

    assert.deepEqual(PAT.map((m) => (m === null ? "-" : m)).join(" "), "57 - - 64 - - 69 - 67 - - 60 - 72 - -");
    assert.deepEqual([...RIM], [4, 12]);

    // A tempo that gives no step at all falls back to 120 bpm rather than hanging the page.
    const stuck = { step: 0, next: 0 };
    let n = 0;
    scheduleAhead(stuck, 0, Infinity, () => n++);
    assert.equal(n, 1);
});
