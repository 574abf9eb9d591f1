// The filter curve: the response and the drag rules as pure functions, then the drawing,
// picking and dragging of the two dots on the real page in Chromium.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dragValue, freqX, highCutGain, labelBaseline, levelY, lowCutGain, responseDb, xFreq } from "../../resources/js/filter.js";
import { DEF, nearestDot } from "../../resources/js/state.js";
import { animationsDone, canvasPixel, clearEmitted, emitted, eventually, frames, launchBrowser, openPageLab } from "./harness.mjs";

const near = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;
const db = (g) => 20 * Math.log10(g);

test("each filter gives 20 log10 of its Q at its own cutoff and 12 dB per octave far from it", () => {
    for (const [res, hc, lc] of [[0, 0, 0], [14, 14, 8.4], [-6, -6, -3.6], [6, 6, 3.6]]) {
        assert.ok(near(db(highCutGain(6000, 6000, res)), hc), `high cut at resonance ${res}`);
        assert.ok(near(db(lowCutGain(120, 120, res)), lc), `low cut at resonance ${res}`);
    }
    // two octaves above the high cut and two below the low cut: about -24 dB, whatever the Q
    assert.ok(near(db(highCutGain(24000, 6000, 0)), -20 * Math.log10(Math.sqrt(225 + 16)), 1e-9));
    assert.ok(near(db(lowCutGain(30, 120, 0)), -20 * Math.log10(Math.sqrt(225 + 16)), 1e-9));
    // far from both cutoffs the combined curve is flat at 0 dB
    assert.ok(Math.abs(responseDb(1000, { ...DEF, hp: 20, lp: 18000 })) < 0.1);
    assert.ok(near(responseDb(6000, { ...DEF, res: 14 }), 14 + db(lowCutGain(6000, 120, 14))));
});

test("axes: 20 Hz to 20 kHz across, 0 dB 18 % down and 30 dB per 78 % of the height", () => {
    assert.equal(freqX(20, 420), 0);
    assert.ok(near(freqX(20000, 420), 420) && near(freqX(632.455532, 420), 210, 1e-6));
    assert.ok(near(xFreq(0.5), 632.4555320336759) && xFreq(-1) === 20 && xFreq(2) === 20000);
    assert.ok(near(levelY(0, 64), 11.52) && near(levelY(-30, 64), 11.52 + 0.78 * 64) && near(levelY(14, 64), 11.52 - (14 / 30) * 0.78 * 64));
    assert.equal(labelBaseline(30), 20);
    assert.equal(labelBaseline(18), 36, "a dot near the top has its label below it");
});

test("drag limits keep the cuts apart; picking takes the nearest dot, ties to the low cut", () => {
    const cases = [
        // key, frequency, settings, result
        ["hp", 5000, {}, 2000],
        ["hp", 5000, { lp: 1500 }, 1200],
        ["hp", 5, {}, 20],
        ["hp", 300, {}, 300],
        ["lp", 100, { hp: 1000 }, 1250],
        ["lp", 100, { hp: 100 }, 400],
        ["lp", 30000, {}, 18000],
        ["lp", 3000, {}, 3000],
    ];
    for (const [key, f, p, want] of cases)
        assert.equal(dragValue(key, f, { ...DEF, ...p }), want, `${key} to ${f} with ${JSON.stringify(p)}`);

    const dots = [{ k: "hp", px: 100, W: 400 }, { k: "lp", px: 300, W: 400 }];
    for (const [fraction, key] of [[0.5, "hp"], [0.5001, "lp"], [0, "hp"], [1, "lp"], [0.4999, "hp"]])
        assert.equal(nearestDot(fraction, dots), key, `fraction ${fraction}`);
    assert.equal(nearestDot(0.9, []), "hp", "no dots drawn yet");
});

// ---- on the real page ----

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

async function openCurve(options = {}) {
    const lab = await openPageLab(browser, { plugin: true, ...options });
    await lab.page.click(".moredet > summary");
    await animationsDone(lab.page); // the panel's slide-in
    return lab;
}

// Sets P through the knobs (silently) and runs the general update, which redraws the curve.
const settle = (page, values = {}) => page.evaluate((v) => {
    for (const [key, value] of Object.entries(v))
        lab.knobs[key].set(value, true);
    lab.state.update();
    const c = document.getElementById("fcurve");
    return { W: c.clientWidth, H: c.clientHeight, dots: lab.state.FDOTS.map((d) => ({ ...d })) };
}, values);

const pixel = (page, x, y) => canvasPixel(page, "fcurve", x, y);

const P = (page) => page.evaluate(() => ({ hp: lab.state.P.hp, lp: lab.state.P.lp, drag: lab.filter.FDRAG }));

test("the curve, its fill and the two dots are drawn where the response puts them", async () => {
    const { page, errors } = await openCurve();
    const { W, H, dots } = await settle(page, { hp: 120, lp: 6000, res: 0 });
    assert.deepEqual(dots.map((d) => d.k), ["hp", "lp"]);
    assert.ok(near(dots[0].px, freqX(120, W)) && near(dots[1].px, freqX(6000, W)) && dots[0].W === W);

    // at 1 kHz the curve sits at its level; above it is clear, below it the violet fill
    const x = Math.round(freqX(1000, W)) + 4;
    const y = levelY(responseDb(xFreq(x / W), { ...DEF }), H);
    const [r, g, b, a] = await pixel(page, x, y);
    assert.ok(a > 200 && r > 150 && g > 150 && b > 150, `curve line ${[r, g, b, a]}`);
    assert.equal((await pixel(page, x, y - 6))[3], 0, "nothing above the curve");
    const fill = await pixel(page, x, H - 20);
    assert.ok(near(fill[3], 0.16 * 255, 2) && fill[2] === 255 && fill[1] === 0, `fill ${fill}`);

    // the dots: white centres at the cutoffs, clamped 7 px inside
    for (const f of [120, 6000]) {
        const [dr, dg, db_, da] = await pixel(page, freqX(f, W), Math.min(H - 7, Math.max(7, levelY(responseDb(f, { ...DEF }), H))));
        assert.ok(dr > 240 && dg > 240 && db_ > 240 && da > 240, `dot at ${f} Hz`);
    }

    // a high cut at 400 Hz puts the top of the range far below the bottom: nothing is drawn there
    await settle(page, { lp: 400, hp: 20 });
    assert.equal((await pixel(page, W - 2, H - 1))[3], 0, "points far below are drawn just outside the canvas");
    assert.deepEqual(errors, []);
    await page.close();
});

test("dragging a dot moves its cutoff within the limits; release shrinks the dot back", async () => {
    const { page, errors } = await openCurve();
    const { W, H, dots } = await settle(page, { hp: 120, lp: 6000, res: 0 });
    const box = await page.locator("#fcurve").boundingBox();
    const at = (f) => box.x + (freqX(f, W) / W) * box.width;
    const y = box.y + H / 2;

    await page.mouse.move(at(120), y);
    await page.mouse.down();
    assert.equal((await P(page)).drag, "hp");
    await page.mouse.move(at(500), y, { steps: 3 });
    assert.ok(near((await P(page)).hp, 500, 2), `low cut follows the pointer: ${(await P(page)).hp}`);
    await page.mouse.move(box.x + box.width - 1, y, { steps: 3 });
    assert.ok(near((await P(page)).hp, 2000, 1e-6), "stops at 2000 Hz");
    await page.mouse.up();
    assert.equal((await P(page)).drag, null);

    await settle(page, { hp: 120, lp: 1500 });
    await page.mouse.move(at(120), y);
    await page.mouse.down();
    await page.mouse.move(at(1400), y, { steps: 3 });
    await page.mouse.up();
    assert.ok(near((await P(page)).hp, 1200, 1e-6), "stops at 80 % of the high cut");

    await settle(page, { hp: 1000, lp: 6000 });
    await page.mouse.move(at(6000), y);
    await page.mouse.down();
    await page.mouse.move(at(200), y, { steps: 3 });
    const p = await P(page);
    assert.ok(p.drag === "lp" && near(p.hp, 1000, 1e-9) && near(p.lp, 1250, 1e-9), `stops at 125 % of the low cut: ${JSON.stringify(p)}`);
    await page.mouse.up();
    assert.ok(dots.length === 2);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the two cutoff labels never print over each other and stay inside the canvas", async () => {
    const { page, errors } = await openCurve();
    // Records the labels the curve prints: text, left edge, baseline and width.
    await page.evaluate(() => {
        window.printed = [];
        const fillText = CanvasRenderingContext2D.prototype.fillText;
        CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
            if (this.canvas.id === "fcurve" && /^(LC|HC) /.test(text))
                window.printed.push({ text, x, y, w: this.measureText(text).width });
            return fillText.apply(this, arguments);
        };
    });
    const cases = [[2000, 2500, 0], [2000, 2500, 14], [2000, 2500, -6], [320, 400, 0], [1000, 1250, 14], [20, 400, 0],
                   [120, 6000, 0], [1600, 2000, -6], [2000, 18000, 14]];
    for (const [hp, lp, res] of cases) {
        await page.evaluate(() => (window.printed = []));
        const { W, H } = await settle(page, { hp, lp, res });
        const [a, b] = await page.evaluate(() => window.printed);
        const what = `LC ${hp} / HC ${lp} at ${res} dB: ${JSON.stringify([a, b])}`;
        assert.deepEqual([a.text.slice(0, 3), b.text.slice(0, 3)], ["LC ", "HC "], what);
        for (const l of [a, b])
            assert.ok(l.x >= 0 && l.x + l.w <= W && l.y - 9 >= 0 && l.y + 2 <= H, `inside: ${what}`);
        // text boxes 9 px above the baseline and 2 px below it
        const apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + 2 <= b.y - 9 || b.y + 2 <= a.y - 9;
        assert.ok(apart, `apart: ${what}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("the dot being dragged is drawn larger", async () => {
    const { page } = await openCurve();
    const { W, H } = await settle(page, { hp: 120, lp: 6000, res: 0 });
    const box = await page.locator("#fcurve").boundingBox();
    const cx = freqX(6000, W);
    const cy = Math.min(H - 7, Math.max(7, levelY(responseDb(6000, { ...DEF }), H)));
    const ring = async () => (await pixel(page, cx, cy + 7))[0]; // red is low on the violet ring, high in the white glow
    const idle = await ring();
    await page.mouse.move(box.x + (cx / W) * box.width, box.y + cy);
    await page.mouse.down();
    const dragged = await ring();
    await page.mouse.up();
    assert.ok(dragged < idle - 40, `ring 7 px below the centre only while dragging: ${idle} -> ${dragged}`);
    assert.equal(await ring(), idle);
    await page.close();
});

test("a press halfway between the dots moves the low cut; a double-click resets the picked dot", async () => {
    const { page } = await openCurve();
    const { W, dots } = await settle(page, { hp: 100, lp: 10000 });
    const midway = (dots[0].px + dots[1].px) / 2 / W;
    assert.equal(await page.evaluate((f) => lab.state.nearestDot(f), midway), "hp", "the drawn dots tie halfway");
    const box = await page.locator("#fcurve").boundingBox();
    await page.mouse.click(box.x + midway * box.width - 1, box.y + 20);
    let p = await P(page);
    assert.ok(p.hp > 900 && p.hp < 1000 && near(p.lp, 10000, 1e-9), `left of halfway moves the low cut: ${JSON.stringify(p)}`);
    await settle(page, { hp: 100, lp: 10000 });
    await page.mouse.click(box.x + midway * box.width + 1, box.y + 20);
    p = await P(page);
    assert.ok(near(p.hp, 100, 1e-9) && p.lp > 1000 && p.lp < 1100, `right of halfway moves the high cut: ${JSON.stringify(p)}`);

    await page.mouse.dblclick(box.x + 0.05 * box.width, box.y + 20);
    p = await P(page);
    assert.ok(near(p.hp, 120, 1e-9) && p.lp < 1100, `low cut reset: ${JSON.stringify(p)}`);
    await page.mouse.dblclick(box.x + 0.95 * box.width, box.y + 20);
    p = await P(page);
    assert.ok(near(p.hp, 120, 1e-9) && near(p.lp, 6000, 1e-9), `high cut reset: ${JSON.stringify(p)}`);
    await page.close();
});

test("a press on the curve touches the nearest dot's parameter until two frames after the release", async () => {
    const { page } = await openCurve();
    const { W } = await settle(page, { hp: 120, lp: 6000 });
    const box = await page.locator("#fcurve").boundingBox();
    const touches = async () => (await emitted(page)).filter((e) => e.name === "touch").map((e) => e.payload);
    for (const [f, key] of [[150, "hp"], [4000, "lp"]]) {
        await clearEmitted(page);
        await page.mouse.move(box.x + (freqX(f, W) / W) * box.width, box.y + 20);
        await page.mouse.down();
        assert.deepEqual(await touches(), [{ key, on: true }]);
        await page.mouse.up();
        await frames(page, 3);
        assert.deepEqual(await touches(), [{ key, on: true }, { key, on: false }]);
    }
    await page.close();
});

test("under a stage scale the pointer's frequency is taken in on-screen units", async () => {
    const { page } = await openCurve();
    await page.evaluate(() => {
        const card = document.querySelector(".unit");
        card.style.transformOrigin = "0 0";
        card.style.transform = "scale(0.8)";
    });
    await settle(page, { hp: 120, lp: 6000 });
    const box = await page.locator("#fcurve").boundingBox();
    await page.mouse.click(box.x + 0.3 * box.width, box.y + 10);
    assert.ok(near((await P(page)).hp, xFreq(0.3), 0.5), `${(await P(page)).hp} vs ${xFreq(0.3)}`);
    await page.close();
});

test("the curve is drawn when the More panel opens, whatever changed while it was closed", async () => {
    const { page } = await openPageLab(browser, { plugin: true });
    // Chromium lays out a closed panel's content; the plug-in's web view does not render it at all.
    await page.addStyleTag({ content: ".moredet:not([open]) .more { display: none }" });
    await page.evaluate(() => {
        document.getElementById("fcurve").width = 0;
        lab.state.FDOTS.length = 0;
        lab.knobs.lp.set(3000, true);
        lab.state.update();
    });
    await page.click(".moredet > summary");
    const got = await eventually(() => page.evaluate(() => {
        const c = document.getElementById("fcurve");
        return { width: c.width, clientWidth: c.clientWidth, dots: lab.state.FDOTS.map((d) => d.k) };
    }), (g) => g.clientWidth > 0 && g.width === g.clientWidth && g.dots.length === 2);
    assert.ok(got.clientWidth > 0 && got.width === got.clientWidth, JSON.stringify(got));
    assert.deepEqual(got.dots, ["hp", "lp"]);
    const { W, H } = await settle(page);
    const [r, g, b, a] = await pixel(page, freqX(3000, W), Math.min(H - 7, Math.max(7, levelY(responseDb(3000, { ...DEF, lp: 3000 }), H))));
    assert.ok(r > 240 && g > 240 && b > 240 && a > 240, "high-cut dot at 3 kHz");
    await page.close();
});
