// The echo map: the repeat model and readouts as pure functions, then the drawing, the meters,
// the live trace and the time drag on the real page in Chromium.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { effFb, limitView, mapSpan, meterLevel, readoutTexts, taps_ } from "../../resources/js/map.js";
import { DEF } from "../../resources/js/state.js";
import { canvasPixel, emitByBackend, emitted, launchBrowser, launchClockedBrowser, openPageLab, pauseClock } from "./harness.mjs";
import { throughProcessor } from "./processor-trip.mjs";

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

// Tone of the loop at the default cutoffs (6000 Hz high cut, 120 Hz low cut).
const TONE = (0.8 + (0.2 * Math.log(6000 / 400)) / Math.log(45)) * (1 - (0.12 * Math.log(120 / 20)) / Math.log(100));

const TONE_OPEN = 1 - (0.12 * Math.log(120 / 20)) / Math.log(100);

test("tap model: count, sides, times and the level from one repeat to the next", () => {
    const cases = [
        // name, settings, taps, sides of the first taps, level ratios of the first repeats
        { name: "normal, feedback 0", p: { mode: "normal", fb: 0 }, count: 1, sides: ["B"], ratios: [] },
        { name: "ping-pong, feedback 0: left, then right at tone", p: { fb: 0 }, count: 2, sides: ["L", "R"], ratios: [TONE] },
        { name: "ping-pong, feedback 0.5: the way back passes fb twice", p: { fb: 0.5 }, sides: ["L", "R", "L", "R"],
          ratios: [TONE, TONE * 0.25, TONE] },
        { name: "normal, feedback 1.1 with saturation", p: { mode: "normal", fb: 1.1 }, count: 64, ratios: [TONE * 1.1, TONE * 1.1] },
        // tone 0.953 with the high cut open: the way back to the left gains (x 1.21 x 0.953)
        { name: "ping-pong, feedback 1.1, saturation caps the loop at 1", p: { fb: 1.1, lp: 18000 }, count: 64,
          levels: [1, TONE_OPEN, 1, TONE_OPEN, 1, TONE_OPEN] },
        { name: "ping-pong, feedback 1.1, Auto gain only: the loop runs away", p: { fb: 1.1, lp: 18000, sat: false }, count: 64,
          levels: [1, TONE_OPEN, 1, 1, 1, 1] },
        { name: "normal, feedback 1.1 with Auto gain only: not capped", p: { mode: "normal", fb: 1.1, sat: false }, count: 64,
          ratios: [TONE * 1.1, TONE * 1.1] },
        { name: "normal, feedback 1.1 without saturation and Auto gain: drawn as 0.97",
          p: { mode: "normal", fb: 1.1, sat: false, agc: false },
          count: Math.floor(Math.log(0.004) / Math.log(TONE * 0.97)) + 1, ratios: [TONE * 0.97, TONE * 0.97] },
        { name: "open filters, feedback 0.5: halves each time", p: { mode: "normal", fb: 0.5, lp: 18000, hp: 20 },
          count: 8, ratios: [0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5] },
    ];
    for (const c of cases) {
        const p = { ...DEF, sync: false, ...c.p };
        const taps = taps_(p);
        if (c.count !== undefined)
            assert.equal(taps.length, c.count, c.name);
        if (c.sides)
            assert.deepEqual(taps.slice(0, c.sides.length).map((t) => t.side), c.sides, c.name);
        (c.levels || []).forEach((a, i) => assert.ok(near(taps[i].a, a), `${c.name}: level of tap ${i + 1} ${taps[i].a}`));
        (c.ratios || []).forEach((r, i) => assert.ok(near(taps[i + 1].a / taps[i].a, r), `${c.name}: repeat ${i + 2} ratio ${taps[i + 1].a / taps[i].a}`));
        taps.forEach((t, i) => assert.ok(near(t.t, ((i + 1) * p.time) / 1000) && t.a <= 1 && t.a >= 0.004, `${c.name}: tap ${i + 1}`));
    }
    assert.equal(taps_({ ...DEF, fb: 1.1 }).length, 64, "ping-pong at feedback 1.1 stops at 64 as well");
    assert.equal(effFb({ ...DEF, fb: 1.1, sat: false, agc: false }), 0.97);
    assert.equal(effFb({ ...DEF, fb: 1.1, sat: false }), 1.1);
});

test("readouts name the mode, the synced or plain time, the repeats and the tail", () => {
    const cases = [
        [{ mode: "normal", fb: 0, time: 500, sync: false }, { mode: "NORMAL", time: "500 ms", rep: "1", tail: "0.5 s" }],
        [{ fb: 0, time: 500, sync: false }, { mode: "PING-PONG", time: "500 ms", rep: "2", tail: "1.0 s" }],
        [{}, { mode: "PING-PONG", time: "1/8 · 250 ms", rep: "4", tail: "1.0 s" }],
        [{ div: null, time: 1500 }, { mode: "PING-PONG", time: "1.50 s", rep: "4", tail: "6.0 s" }],
        [{ fb: 1.1 }, { mode: "PING-PONG", time: "1/8 · 250 ms", rep: "∞", tail: "endless" }],
        [{ fb: 0.99, sat: false, agc: false, mode: "normal", time: 100, sync: false },
         { mode: "NORMAL", time: "100 ms", rep: "41", tail: "4.1 s" }],
        [{ fb: 0.99, agc: false, sync: false }, { mode: "PING-PONG", time: "250 ms", rep: "∞", tail: "endless" }],
    ];
    for (const [p, want] of cases)
        assert.deepEqual(readoutTexts({ ...DEF, ...p }), want, JSON.stringify(p));
});

test("readouts read the same after the processor kept the values in single precision", () => {
    const trip = (p) =>
        Object.fromEntries(Object.entries(p).map(([k, v]) => [k, typeof v === "number" && k !== "bpm" ? throughProcessor(k, v) : v]));
    const cases = [
        // 250 ms comes back as 249.99998 ms: its one repeat at 0.25 s would read "0.2 s"
        [{ mode: "normal", fb: 0, time: 250, sync: false }, { mode: "NORMAL", time: "250 ms", rep: "1", tail: "0.3 s" }],
        [{ mode: "normal", fb: 0, time: 1050, sync: false }, { mode: "NORMAL", time: "1.05 s", rep: "1", tail: "1.1 s" }],
        [{ mode: "normal", fb: 0, time: 62.5, sync: false }, { mode: "NORMAL", time: "63 ms", rep: "1", tail: "0.1 s" }],
        [{ fb: 0.99, sat: false, sync: false }, { mode: "PING-PONG", time: "250 ms", rep: "∞", tail: "endless" }],
        [{ fb: 0.99, sat: false, agc: false, mode: "normal", time: 100, sync: false },
         { mode: "NORMAL", time: "100 ms", rep: "41", tail: "4.1 s" }],
        [{ fb: 0.5, lp: 2685, hp: 120.5, time: 350, res: 0.25 },
         { mode: "PING-PONG", time: "1/8 · 350 ms", rep: "8", tail: "2.8 s" }],
    ];
    for (const [p, want] of cases) {
        assert.deepEqual(readoutTexts({ ...DEF, ...p }), want, `as set: ${JSON.stringify(p)}`);
        assert.deepEqual(readoutTexts(trip({ ...DEF, ...p })), want, `after the trip: ${JSON.stringify(p)}`);
    }
});

test("the span runs from 2 s for short delays to 12 s for long tails", () => {
    const span = (p) => mapSpan(taps_({ ...DEF, ...p }), p.time);
    assert.equal(span({ time: 20, fb: 1.1 }), 2);
    assert.equal(span({ time: 2000, fb: 1.1 }), 12);
    assert.equal(span({ time: 2000, fb: 0, mode: "normal" }), 2.16); // one tap at 2 s
    assert.ok(near(span({ time: 500, fb: 0.5, mode: "normal", lp: 18000, hp: 20 }), 4 * 1.08));
    assert.equal(mapSpan([], 1000), 2);
});

test("meter levels and the echo-limit bar", () => {
    for (const [peak, n, warn] of [[1, 1, true], [0, 0, false], [0.5, (20 * Math.log10(0.500001) + 48) / 48, false],
                                   [0.9, (20 * Math.log10(0.900001) + 48) / 48, true], [0.89, (20 * Math.log10(0.890001) + 48) / 48, false],
                                   [0.001, 0, false], [4, 1, true], [-1, 1, true], [undefined, 0, false]])
        assert.deepEqual(meterLevel(peak), { n, warn }, `peak ${peak}`);
    for (const [r, width, text] of [[-9, 50, "-9.0 dB"], [-0.04, (0.04 / 18) * 100, "0.0 dB"], [-0.06, (0.06 / 18) * 100, "-0.1 dB"],
                                    [-18, 100, "-18.0 dB"], [-30, 100, "-30.0 dB"], [0, 0, "0.0 dB"], [undefined, 0, "0.0 dB"]])
        assert.deepEqual(limitView(r), { width, text }, `reduction ${r}`);
});

// ---- on the real page ----

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// Sets P (silently, through the knobs where there is one), runs the general update and waits
// for the map to be drawn; returns the map's geometry in CSS pixels and its bitmap scale.
// A page lab whose clock the test drives (launchClockedBrowser).
const openClockedLab = async (t, options) => openPageLab(await launchClockedBrowser(t), options);

// Runs a paused clock a frame at a time until the page's evaluation, which waits for frames, is
// done.
async function runUntilDone(page, pending) {
    let done = false;
    const watched = pending.finally(() => (done = true));
    for (let ms = 0; !done && ms < 60_000; ms += 16)
        await page.clock.runFor(16);
    return watched;
}

async function settle(page, values = {}) {
    return page.evaluate(async (v) => {
        const { P, update } = lab.state;
        for (const [key, value] of Object.entries(v)) {
            if (lab.knobs[key])
                lab.knobs[key].set(value, true);
            else
                P[key] = value;
        }
        update();
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const c = document.getElementById("map");
        const W = c.clientWidth;
        const H = c.clientHeight;
        const top = 6;
        const bot = H - 14;
        return { W, H, top, bot, mid: (top + bot) / 2, half: (bot - top) / 2 - 4, k: c.width / W,
                 span: lab.map.mapSpan(lab.map.taps_(), P.time) };
    }, values);
}

const pixel = (page, x, y) => canvasPixel(page, "map", x, y);

const isWhite = ([r, g, b, a]) => r > 240 && g > 240 && b > 240 && a > 240;
const hex = ([r, g, b]) => `#${[r, g, b].map((x) => x.toString(16).padStart(2, "0")).join("")}`;

test("each repeat is a white bar at X(t) on its side; the dry impulse stands at 0", async () => {
    const { page, errors } = await openPageLab(browser, { plugin: true });
    const g = await settle(page, { sync: false, time: 500, fb: 0, mode: "pp" });
    assert.equal(g.span, 2);
    const X = (t) => 18 + (t / g.span) * (g.W - 48);
    const up = g.mid - g.half / 2;
    const down = g.mid + g.half / 2;
    // first repeat: left, above the centre only; second: right, below only
    assert.ok(isWhite(await pixel(page, X(0.5), up)));
    assert.ok(!isWhite(await pixel(page, X(0.5), down)));
    assert.ok(isWhite(await pixel(page, X(1.0), down)));
    assert.ok(!isWhite(await pixel(page, X(1.0), up)));
    assert.ok(!isWhite(await pixel(page, X(0.5) + 6, up)), "the bar is 4 px wide");
    assert.ok(!isWhite(await pixel(page, X(0.75), up)) && !isWhite(await pixel(page, X(0.75), down)), "nothing between repeats");
    assert.equal(hex(await pixel(page, X(0), g.mid - g.half + 1)), "#c9c9c9", "dry impulse");

    // normal mode: one bar over both sides
    const n = await settle(page, { mode: "normal" });
    assert.ok(isWhite(await pixel(page, X(0.5), up)) && isWhite(await pixel(page, X(0.5), down)));
    assert.equal(n.span, 2);
    assert.deepEqual(errors, []);
    await page.close();
});

test("output meters fill from the bottom, in the warning colour above -1 dB", async () => {
    const { page, errors } = await openPageLab(browser, { plugin: true });
    const g = await settle(page);
    const L = g.W - 16 + 2;
    const R = g.W - 8 + 2;
    await emitByBackend(page, "meters", { l: 1, r: 0, gr: 0, playing: false, time: 0, bpm: 120, wl: [], wr: [] });
    await settle(page);
    assert.equal(hex(await pixel(page, L, g.top + 1)), "#ff3d7f", "0 dB fills the whole left column in --warn");
    assert.equal(hex(await pixel(page, L, g.bot - 1)), "#ff3d7f");
    assert.equal(hex(await pixel(page, R, g.bot - 1)), "#2a1450", "a peak of 0 leaves the right column empty");

    await emitByBackend(page, "meters", { l: 0.5, r: 0.125, gr: 0, playing: false, time: 0, bpm: 120 });
    await settle(page);
    for (const [x, peak] of [[L, 0.5], [R, 0.125]]) {
        const yFill = g.bot - (g.bot - g.top) * ((20 * Math.log10(peak + 1e-6) + 48) / 48);
        assert.equal(hex(await pixel(page, x, yFill + 1)), "#c9c9c9", `peak ${peak} filled below its level`);
        assert.equal(hex(await pixel(page, x, yFill - 1)), "#2a1450", `peak ${peak} empty above its level`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("the echo-limit bar shows the gain reduction of the last meters", async () => {
    const { page } = await openPageLab(browser, { plugin: true });
    const shown = async (gr) => {
        await emitByBackend(page, "meters", { l: 0, r: 0, gr, playing: false, time: 0, bpm: 120 });
        await settle(page);
        return page.evaluate(() => [document.getElementById("grBar").style.width, document.getElementById("grVal").textContent]);
    };
    assert.deepEqual(await shown(-9), ["50%", "-9.0 dB"]);
    const [width, text] = await shown(-0.04);
    assert.ok(near(parseFloat(width), (0.04 / 18) * 100, 1e-5) && text === "0.0 dB", `${width} ${text}`);
    assert.deepEqual(await shown(-40), ["100%", "-40.0 dB"]);
    assert.deepEqual(await shown(undefined), ["0%", "0.0 dB"]);
    await page.close();
});

test("browser mode without a preview has no trace and empty meters, and the bar keeps its state", async () => {
    const { page, errors } = await openPageLab(browser);
    const g = await settle(page, { sync: false, time: 500, fb: 0 });
    assert.equal(hex(await pixel(page, g.W - 14, g.bot - 1)), "#2a1450");
    assert.equal(await page.evaluate(() => document.getElementById("grVal").textContent), "0.0 dB");
    assert.deepEqual(errors, []);
    await page.close();
});

// Sum of alpha along one row of the map, between two x positions (CSS pixels).
const rowInk = (page, y, x0, x1) => page.evaluate(([py, a, b]) => {
    const c = document.getElementById("map");
    const k = c.width / c.clientWidth;
    const d = c.getContext("2d").getImageData(Math.floor(a * k), Math.floor(py * k), Math.floor((b - a) * k), 1).data;
    let sum = 0;
    for (let i = 3; i < d.length; i += 4)
        sum += d[i];
    return sum / 255;
}, [y, x0, x1]);

test("the live trace follows the meters' scope and vanishes 500 ms after the last meters", async (t) => {
    const { page, errors } = await openClockedLab(t, { plugin: true });
    const g = await settle(page, { sync: false, time: 500, fb: 0 });
    await pauseClock(page);
    const yL = g.mid - g.half / 2 - 0.5 * g.half * 0.9; // left trace for a value of -0.5
    const yR = g.mid + g.half / 2 + 0.5 * g.half * 0.9; // right trace for +0.5
    const span = [30, g.W - 40];
    const before = [await rowInk(page, yL, ...span), await rowInk(page, yR, ...span)];
    await emitByBackend(page, "meters", { l: 0, r: 0, gr: 0, playing: true, time: 1, bpm: 120,
                                          wl: Array(256).fill(-0.5), wr: Array(256).fill(0.5) });
    await runUntilDone(page, settle(page));
    const during = [await rowInk(page, yL, ...span), await rowInk(page, yR, ...span)];
    assert.ok(during[0] > before[0] + 100 && during[1] > before[1] + 100, `trace drawn: ${before} -> ${during}`);

    const lastMeters = await page.evaluate(() => performance.now());
    await emitByBackend(page, "meters", { l: 0, r: 0, gr: 0, playing: true, time: 1, bpm: 120, wl: [], wr: Array(256).fill(0.5) });
    await runUntilDone(page, settle(page));
    assert.ok(near(await rowInk(page, yL, ...span), before[0], 1), "an empty array draws nothing");

    await page.clock.runFor(lastMeters + 499 - (await page.evaluate(() => performance.now())));
    assert.ok(near(await rowInk(page, yR, ...span), during[1], 1), "the trace stays until 500 ms have passed");
    await page.clock.runFor(2);
    const afterwards = [await rowInk(page, yL, ...span), await rowInk(page, yR, ...span)];
    assert.ok(near(afterwards[0], before[0], 1) && near(afterwards[1], before[1], 1), `stale trace gone: ${afterwards}`);
    const X = (t) => 18 + (t / g.span) * (g.W - 48);
    assert.ok(isWhite(await pixel(page, X(0.5), g.mid - 2)), "the taps stay");
    assert.ok(await rowInk(page, g.top + 1, X(0.25) - 1, X(0.25) + 2) > 0.9, "the grid stays");
    assert.deepEqual(errors, []);
    await page.close();
});

test("dragging the map scales the time from the press, Shift finer; the wheel steps 5 %", async () => {
    const { page, errors } = await openPageLab(browser, { plugin: true });
    await settle(page, { time: 250 });
    const box = await page.locator("#map").boundingBox();
    const x0 = box.x + 200;
    const y = box.y + box.height / 2;
    const time = () => page.evaluate(() => ({ time: lab.state.P.time, div: lab.state.P.div, text: document.getElementById("rTime").textContent,
                                              cursor: document.getElementById("map").className }));
    await page.mouse.move(x0, y);
    await page.mouse.down();
    assert.equal((await time()).cursor, "grabbing");
    assert.deepEqual((await emitted(page)).filter((e) => e.name === "touch").map((e) => e.payload), [{ key: "time", on: true }]);
    await page.mouse.move(x0 + 100, y, { steps: 4 });
    await page.mouse.move(x0 + 50, y, { steps: 2 });
    let t = await time();
    assert.ok(near(t.time, 250 * Math.exp(0.3), 1e-6), `measured from the press: ${t.time}`);
    assert.equal(t.div, null, "moving the time while synced drops the division");
    assert.equal(t.text, "337 ms");
    await page.mouse.move(x0 + 2000, y, { steps: 2 });
    assert.equal((await time()).time, 2000);
    await page.mouse.up();
    assert.equal((await time()).cursor, "");

    await page.mouse.move(x0, y);
    await page.keyboard.down("Shift");
    await page.mouse.down();
    await page.mouse.move(x0 - 100, y, { steps: 3 });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    assert.ok(near((await time()).time, 2000 * Math.exp(-0.15), 1e-6));

    await settle(page, { time: 1000 });
    const scrolled = await page.evaluate(() => scrollY);
    await page.mouse.wheel(0, -100);
    assert.ok(near((await time()).time, 1000 * Math.exp(0.05), 1e-6));
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, 3);
    assert.ok(near((await time()).time, 1000 * Math.exp(-0.05), 1e-6), "one step per wheel event, whatever its size");
    assert.equal(await page.evaluate(() => scrollY), scrolled);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the bitmap follows the device ratio and an enlarging stage scale, never below the device ratio", async () => {
    const { page } = await openPageLab(browser, { plugin: true });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Emulation.setDeviceMetricsOverride", { width: 750, height: 1000, deviceScaleFactor: 2, mobile: false });
    const ratios = [];
    for (const scale of [1, 1.5, 0.6]) {
        await page.evaluate((s) => {
            const card = document.querySelector(".unit");
            card.style.transformOrigin = "0 0";
            card.style.transform = `scale(${s})`;
        }, scale);
        await settle(page);
        ratios.push(await page.evaluate(() => {
            const c = document.getElementById("map");
            return Math.round((c.width / c.clientWidth) * 100) / 100;
        }));
    }
    assert.deepEqual(ratios, [2, 3, 2]);
    await page.close();
});

test("the map is painted only when something it draws has changed", async (t) => {
    const { page, errors } = await openClockedLab(t, { plugin: true });
    await settle(page, { sync: false, time: 500, fb: 0.5 });
    await page.evaluate(() => {
        window.__mapPaints = 0;
        const ctx = document.getElementById("map").getContext("2d");
        const clear = ctx.clearRect;
        ctx.clearRect = function (...args) {
            window.__mapPaints++;
            return clear.apply(this, args);
        };
    });
    const scope = Array.from({ length: 256 }, (_, i) => Math.sin(i / 9) * 0.5);
    const cases = [
        { name: "nothing", painted: false },
        { name: "Mix, which the map does not draw", knob: ["mix", 0.9], painted: false },
        { name: "Feedback", knob: ["fb", 0.7], painted: true },
        { name: "meter levels", meters: { l: 0.25, r: 0.125 }, painted: true },
        { name: "the same meters again", meters: { l: 0.25, r: 0.125 }, painted: false },
        { name: "a meter level", meters: { l: 0.5, r: 0.125 }, painted: true },
        { name: "a live scope", meters: { l: 0.5, r: 0.125, wl: scope, wr: scope }, painted: true },
        { name: "the same scope in new arrays", meters: { l: 0.5, r: 0.125, wl: [...scope], wr: [...scope] }, painted: false },
        { name: "one scope value", meters: { l: 0.5, r: 0.125, wl: [...scope.slice(0, 255), 0.9], wr: scope }, painted: true },
    ];
    for (const c of cases) {
        // Meters go out before every frame, as the editor's feed sends them, so that the scope
        // never goes stale while the paints are counted.
        const paints = await page.evaluate(async ({ meters, knob }) => {
            const before = window.__mapPaints;
            if (knob) {
                lab.knobs[knob[0]].set(knob[1], true);
                lab.state.update();
            }
            for (let i = 0; i < 4; i++) {
                if (meters)
                    window.__fakeBridge.deliver("meters", { gr: 0, playing: false, time: 0, bpm: 120, ...structuredClone(meters) });
                await new Promise((done) => requestAnimationFrame(done));
            }
            return window.__mapPaints - before;
        }, c);
        assert.equal(paints > 0, c.painted, `${c.name}: ${paints} paints`);
    }

    // The scope going stale takes the trace away: one paint, then none.
    await pauseClock(page);
    const painted = () => page.evaluate(() => window.__mapPaints);
    await page.evaluate((wl) => window.__fakeBridge.deliver("meters", { l: 0.5, r: 0.125, gr: 0, playing: false, time: 0, bpm: 120, wl, wr: wl }),
                        scope.map((v) => -v));
    await page.clock.runFor(16);
    const fresh = await painted();
    await page.clock.runFor(600 + 2 * 16);
    const stale = await painted();
    await page.clock.runFor(4 * 16);
    assert.deepEqual([stale - fresh, (await painted()) - stale], [1, 0]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("while nothing it draws changes the map asks for no frames, and wakes on a change or a stale trace", async (t) => {
    // The feed comes every 33 ms of the page's own clock, which runs only as the test says: a busy
    // machine can neither let the trace go stale between two meters nor shift the map's slow
    // safety check into the counts.
    const { page, errors } = await openClockedLab(t, { plugin: true });
    await settle(page, { sync: false, time: 500, fb: 0.5 });
    await pauseClock(page);
    await page.evaluate(() => {
        const ctx = document.getElementById("map").getContext("2d");
        let paints = 0;
        let frames = 0;
        const clear = ctx.clearRect;
        ctx.clearRect = function (...args) {
            paints++;
            return clear.apply(this, args);
        };
        const request = window.requestAnimationFrame;
        window.requestAnimationFrame = (callback) => {
            frames++;
            return request(callback);
        };
        const scope = Array.from({ length: 256 }, (_, i) => Math.sin(i / 7) * 0.4);
        window.__meters = (l) => window.__fakeBridge.deliver("meters", { l, r: 0.125, gr: 0, playing: true, time: 0, bpm: 120, wl: [...scope], wr: [...scope] });
        window.__take = () => {
            const taken = { paints, frames };
            paints = 0;
            frames = 0;
            return taken;
        };
    });
    const feed = async (l, ms) => {
        for (let t = 0; t < ms; t += 33) {
            await page.evaluate((level) => window.__meters(level), l);
            await page.clock.runFor(33);
        }
    };
    const take = () => page.evaluate(() => window.__take());
    // the feed repeats itself long enough for the loop to park (30 unchanged frames)
    await feed(0.25, 2000);
    await take();
    await feed(0.25, 1000);
    const repeated = await take();
    await feed(0.5, 300);
    const changed = await take();
    await feed(0.5, 1500);
    await take();
    await page.clock.runFor(900);
    const stale = await take();
    const counts = { repeated, changed, stale };
    assert.deepEqual(counts.repeated, { paints: 0, frames: 0 }, "the same meters again and again");
    assert.ok(counts.changed.paints >= 1, `a new level paints: ${JSON.stringify(counts.changed)}`);
    assert.equal(counts.stale.paints, 1, `the trace goes stale once: ${JSON.stringify(counts.stale)}`);
    assert.deepEqual(errors, []);
    await page.close();
});
