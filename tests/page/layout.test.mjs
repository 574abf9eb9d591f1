// Regions, theme and the rules that differ between plug-in and browser mode.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openBrowserMode, openPluginMode } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// Element ids the script and the styles rely on, in document order inside the card.
const IDS = ["updBar", "updText", "updGet", "updX", "osdL", "psPrev", "preset", "psNext", "psOpen", "psFile", "osdR", "ver",
             "mNormal", "mPP", "bypass", "negBtn", "kOrbel", "divs", "map", "rMode", "rTime", "rRep", "rTail", "kMain",
             "getCorvel", "kHidden", "moreClose", "kMore", "fcurve", "duck", "duckVal", "satOn", "stTape", "stTube",
             "stFuzz", "sync", "bpm", "tap", "agc", "dryKill", "grBar", "grVal", "play", "srcName", "file", "saveDef",
             "copySet", "pwin", "pwTitle", "pwClose", "pwList", "pwName", "pwSave", "pwLoad", "pwNote", "grip"];

test("every region's element is in the card, in order, with its starting state", async () => {
    const { page } = await openBrowserMode(browser);
    const got = await page.evaluate((ids) => {
        const card = document.querySelector(".unit");
        const els = ids.map((id) => document.getElementById(id));
        return {
            missing: ids.filter((id, i) => !els[i] || !card.contains(els[i])),
            outOfOrder: ids.filter((id, i) => i > 0 && els[i] && els[i - 1]
                                   && !(els[i - 1].compareDocumentPosition(els[i]) & Node.DOCUMENT_POSITION_FOLLOWING)),
            pressed: [...card.querySelectorAll("[aria-pressed]")].filter((b) => !b.closest(".foot, #divs"))
                         .map((b) => `${b.id}=${b.getAttribute("aria-pressed")}`),
            hiddenAtStart: ["updBar", "pwin", "kHidden", "psFile"].map((id) => document.getElementById(id).hidden),
            texts: ["osdL", "osdR", "ver", "rMode", "rTime", "duckVal", "grVal"].map((id) => document.getElementById(id).textContent),
        };
    }, IDS);
    assert.deepEqual(got.missing, []);
    assert.deepEqual(got.outOfOrder, []);
    assert.deepEqual(got.pressed, ["mNormal=false", "mPP=true", "bypass=false", "negBtn=false", "satOn=true", "stTape=true",
                                   "stTube=false", "stFuzz=false", "sync=true", "agc=true", "dryKill=false"]);
    assert.deepEqual(got.hiddenAtStart, [true, true, true, true]);
    // The display's first tick may already have rewritten the counter with two plain spaces.
    got.texts[1] = got.texts[1].replace("SP  ", "SP\u00a0 ");
    // The readouts start as "—" in the markup; the first general update fills them.
    assert.deepEqual(got.texts, ["■ STOP", "SP\u00a0 0:00:00", "v1.1.5", "PING-PONG", "1/8 · 250 ms", "OFF", "0.0 dB"]);
    await page.close();
});

test("the theme variables hold the palette and the two fonts", async () => {
    const { page } = await openBrowserMode(browser);
    const vars = await page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return Object.fromEntries(["--card", "--indigo", "--violet", "--silver", "--ink", "--dim", "--line", "--copper", "--cyan",
                                   "--warn", "--grid", "--scr-dim", "--scr-ink", "--f-sans", "--f-mono", "--f-osd", "color-scheme"]
            .map((v) => [v, s.getPropertyValue(v).trim()]));
    });
    assert.deepEqual(vars, {
        "--card": "#1a0a33", "--indigo": "#4C1782", "--violet": "#7F00FF", "--silver": "#C9C9C9", "--ink": "#C9C9C9",
        "--dim": "#8f7fb0", "--line": "#3b1d66", "--copper": "#7F00FF", "--cyan": "#C9C9C9", "--warn": "#ff3d7f",
        "--grid": "#2a1450", "--scr-dim": "#7d6aa3", "--scr-ink": "#C9C9C9",
        "--f-sans": '"Hanken Grotesk", system-ui, sans-serif', "--f-mono": '"VT323", ui-monospace, Menlo, monospace',
        "--f-osd": '"VT323", ui-monospace, monospace', "color-scheme": "dark",
    });
    await page.close();
});

const visible = (page, selectors) => page.evaluate((list) => list.map((sel) => {
    const el = document.querySelector(sel);
    return `${sel}=${!!el && el.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true })}`;
}), selectors);

test("plug-in mode hides the browser-only controls and the footer, and never scrolls", async () => {
    const { page } = await openPluginMode(browser);
    await page.click(".moredet > summary");
    assert.deepEqual(await visible(page, ["#bpm", "#tap", "#grip", ".foot", "#play", "#saveDef", "#sync", "#agc"]),
                     ["#bpm=false", "#tap=false", "#grip=false", ".foot=false", "#play=false", "#saveDef=false", "#sync=true", "#agc=true"]);
    const box = await page.evaluate(() => ({
        card: document.querySelector(".unit").getBoundingClientRect().width,
        overflow: getComputedStyle(document.body).overflow,
    }));
    assert.deepEqual(box, { card: 672, overflow: "hidden" });
    await page.close();
});

test("browser mode shows the grip and the tempo controls but never the footer", async () => {
    const { page } = await openBrowserMode(browser);
    await page.click(".moredet > summary");
    assert.deepEqual(await visible(page, ["#bpm", "#tap", "#grip", ".foot"]), ["#bpm=true", "#tap=true", "#grip=true", ".foot=false"]);
    await page.close();
});

test("the open More panel keeps the update notice out of sight", async () => {
    const { page } = await openBrowserMode(browser);
    await page.evaluate(() => window.showUpdate({ version: "2.0.0", url: "https://example.invalid/", notes: "" }));
    assert.deepEqual(await visible(page, ["#updBar"]), ["#updBar=true"]);
    await page.click(".moredet > summary");
    assert.deepEqual(await visible(page, ["#updBar"]), ["#updBar=false"]);
    await page.evaluate(() => (document.querySelector(".moredet").open = false));
    assert.deepEqual(await visible(page, ["#updBar"]), ["#updBar=true"]);
    await page.close();
});

test("nothing overflows sideways, down to narrow windows", async () => {
    for (const width of [750, 560, 420]) {
        const { page } = await openBrowserMode(browser, { viewport: { width, height: 900 } });
        await page.click(".moredet > summary");
        const over = await page.evaluate(() => {
            const card = document.querySelector(".unit").getBoundingClientRect();
            const outside = [...document.querySelectorAll(".unit *")].filter((el) => {
                const r = el.getBoundingClientRect();
                return r.width > 0 && el.checkVisibility() && (r.left < card.left - 0.5 || r.right > card.right + 0.5);
            }).map((el) => el.id || el.className || el.tagName);
            return { scroll: document.documentElement.scrollWidth, outside };
        });
        assert.deepEqual(over, { scroll: width, outside: [] }, `at ${width} px`);
        await page.close();
    }
});

// The halo's glow and the tracking band move in held steps, so that frames which would change
// no pixel (or hardly one) are never painted, yet keep their curves: each held value lies within
// one step of the smooth one.
test("the halo follows its ease-in-out glow and the band its wait and run, held between steps", async () => {
    const { page } = await openPluginMode(browser);
    const samples = await page.evaluate(() => {
        const at = (name, selector, pseudo, property, times) => {
            const animation = document.getAnimations().find((a) => a.animationName === name);
            animation.pause();
            return times.map((t) => {
                animation.currentTime = t;
                return parseFloat(getComputedStyle(document.querySelector(selector), pseudo)[property]);
            });
        };
        const haloTimes = Array.from({ length: 161 }, (_, i) => i * 50); // two sweeps, up and back
        const bandTimes = [0, 3000, 6000, 6290, ...Array.from({ length: 270 }, (_, i) => 6300 + i * 10)];
        return { halo: at("orbelglow", ".big .halo", null, "opacity", haloTimes), haloTimes,
                 band: at("tracking", ".unit", "::before", "top", bandTimes), bandTimes,
                 cardHeight: document.querySelector(".unit").clientHeight };
    });
    // ease-in-out is cubic-bezier(.42, 0, .58, 1): solve x(s) = t by bisection, then y(s)
    const easeInOut = (t) => {
        const b = (s, p1, p2) => 3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s * s * p2 + s ** 3;
        let lo = 0;
        let hi = 1;
        for (let i = 0; i < 50; i++)
            [lo, hi] = b((lo + hi) / 2, 0.42, 0.58) < t ? [(lo + hi) / 2, hi] : [lo, (lo + hi) / 2];
        return b((lo + hi) / 2, 0, 1);
    };
    const step = 0.15 / 24;
    const distinct = new Set(samples.halo.map((v) => v.toFixed(4)));
    samples.halo.forEach((value, i) => {
        const t = samples.haloTimes[i] / 4000;
        const smooth = 0.85 + 0.15 * easeInOut(t <= 1 ? t : 2 - t);
        assert.ok(Math.abs(value - smooth) <= step / 2 + 1e-3, `halo at ${samples.haloTimes[i]} ms: ${value}, curve ${smooth}`);
    });
    assert.ok(distinct.size <= 25 && distinct.size >= 20, `the halo holds ${distinct.size} levels`);
    assert.ok(Math.min(...samples.halo) === 0.85 && Math.max(...samples.halo) === 1);

    const [wait0, wait1, wait2, waitEnd, ...run] = samples.band;
    assert.deepEqual([wait0, wait1, wait2, waitEnd], [-60, -60, -60, -60], "the band waits above the card for 70 % of 9 s");
    // then runs down to 105 % of the card's height in 2.7 s, 30 steps a second
    const distance = 1.05 * samples.cardHeight + 60;
    const runTop = (ms) => -60 + ((ms - 6300) / 2700) * distance;
    run.forEach((top, i) => {
        const ms = samples.bandTimes[i + 4];
        assert.ok(top <= runTop(ms) + 0.5 && top > runTop(ms) - distance / 81 - 0.5, `the band runs down linearly: ${top} px at ${ms} ms`);
    });
    const positions = new Set(run.map((top) => top.toFixed(1))).size;
    assert.ok(positions >= 75 && positions <= 82, `the band takes ${positions} positions on its way down`);
    await page.close();
});
