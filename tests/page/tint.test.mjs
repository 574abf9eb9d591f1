// Tint and negative mode: the colour mixing as pure functions, then dragging, the wheel, the
// switch, storage and the editor's events on the real page in Chromium, and a picture that shows
// the photograph keeping its colours in negative mode.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { dragTint, mixColour, tintColours, wheelTint } from "../../resources/js/tint.js";
import { animationsDone, clearEmitted, editorState, emitByBackend, emitted, emittedAtLeast, frames, launchBrowser, openPage, openPageLab, pixelsOf } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const FRESH = { "tamsel.tint": null, "tamsel.neg": null, "tamsel.size": null };

const sent = async (page, name) => (await emitted(page, name)).map((e) => e.payload);

const themeOf = (page) => page.evaluate(() => ({
    pg1: getComputedStyle(document.documentElement).getPropertyValue("--pg1"),
    pg2: getComputedStyle(document.documentElement).getPropertyValue("--pg2"),
    bg1: getComputedStyle(document.querySelector(".unit")).getPropertyValue("--bg1"),
    bg3: getComputedStyle(document.querySelector(".unit")).getPropertyValue("--bg3"),
    tint: window.lab?.tint.TINT,
    neg: document.documentElement.classList.contains("neg"),
    pressed: document.getElementById("negBtn").getAttribute("aria-pressed"),
    stored: [localStorage.getItem("tamsel.tint"), localStorage.getItem("tamsel.neg")],
}));

// A point on empty card space: between the readouts and the main knobs, left of the first knob.
async function emptySpot(page) {
    return page.evaluate(() => {
        const card = document.querySelector(".unit").getBoundingClientRect();
        const knobs = document.getElementById("kMain").getBoundingClientRect();
        return { x: card.left + 30, y: knobs.top + 10 };
    });
}

async function drag(page, from, dx, dy) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + dx / 2, from.y + dy / 2);
    await page.mouse.move(from.x + dx, from.y + dy);
    await page.mouse.up();
}

test("colours mix per channel and round halves upward; a drag of 320 px spans the range", () => {
    const half = tintColours(0.5);
    assert.equal(half.page["--pg2"], "rgb(133,121,136)");
    assert.equal(half.card["--bg1"], "rgb(94,45,99)");
    assert.deepEqual(tintColours(0), {
        page: { "--pg1": "rgb(30,10,61)", "--pg2": "rgb(14,6,28)" },
        card: { "--bg1": "rgb(34,16,74)", "--bg2": "rgb(26,10,51)", "--bg3": "rgb(18,7,42)" },
    });
    assert.deepEqual(tintColours(1), {
        page: { "--pg1": "rgb(255,244,248)", "--pg2": "rgb(252,236,243)" },
        card: { "--bg1": "rgb(154,74,124)", "--bg2": "rgb(128,56,104)", "--bg3": "rgb(88,36,74)" },
    });
    assert.equal(mixColour([0, 0, 0], [1, 3, 5], 0.5), "rgb(1,2,3)");

    const drags = [[0, 160, 0, 1, 0.5], [0, 0, -160, 1, 0.5], [0, 80, -80, 1, 0.5], [0.5, -160, 0, 1, 0], [0, 160, 0, 2, 0.25], [0, 80, 0, 0.5, 0.5]];
    for (const [t0, dx, dy, scale, t] of drags)
        assert.equal(dragTint(t0, dx, dy, scale), t, `${t0} ${dx} ${dy} at ${scale}`);

    assert.equal(wheelTint(0.5, { deltaY: 100, deltaX: 0, deltaMode: 0 }), 0.5 - 0.12);
    assert.equal(wheelTint(0.5, { deltaY: -3, deltaX: 0, deltaMode: 1 }), 0.5 + 48 * 0.0012);
    assert.equal(wheelTint(0.5, { deltaY: 10, deltaX: 10, deltaMode: 0 }), 0.5 - 0.024);
});

test("dragging on empty card space sets the tint and sends one \"ui\" at the release", async () => {
    // a window taller than the stage: scale 1
    const { page, errors } = await openPageLab(browser, { plugin: true, viewport: { width: 750, height: 1000 }, storage: FRESH });
    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    const spot = await emptySpot(page);

    await drag(page, spot, 160, 0);
    let theme = await themeOf(page);
    assert.equal(theme.tint, 0.5);
    assert.equal(theme.pg2, "rgb(133,121,136)");
    assert.equal(theme.bg1, "rgb(94,45,99)");
    assert.deepEqual(await sent(page, "ui"), [{ tint: 0.5 }]);
    assert.equal(theme.stored[0], "0.5");

    // Beyond the range the tint stays at its end; down and left lower it.
    await drag(page, spot, 200, -300);
    assert.equal((await themeOf(page)).tint, 1);
    await drag(page, spot, -400, 300);
    theme = await themeOf(page);
    assert.equal(theme.tint, 0);
    assert.equal(theme.pg2, "rgb(14,6,28)");

    // Controls are no empty space: a drag on a knob or on the echo map leaves the tint.
    await clearEmitted(page);
    for (const selector of ["#k-fb", "#map", "#divs", "#osdL"]) {
        const box = await page.locator(selector).boundingBox();
        await drag(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, 0, -100);
    }
    assert.equal((await themeOf(page)).tint, 0);
    assert.deepEqual((await sent(page, "ui")).filter((p) => "tint" in p), []);
    assert.deepEqual(errors, []);
    await page.close();
});

test("a click on empty card space without movement still stores the tint and sends it", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: { ...FRESH, "tamsel.tint": "0.25" } });
    await clearEmitted(page);
    assert.equal((await themeOf(page)).tint, 0.25); // restored from storage at start
    const spot = await emptySpot(page);
    await page.mouse.click(spot.x, spot.y);
    assert.deepEqual(await sent(page, "ui"), [{ tint: 0.25 }]);
    assert.equal(await page.evaluate(() => document.querySelector(".unit").classList.contains("tinting")), false);

    // A browser that refuses storage still gets its tint to the editor.
    await page.evaluate(() => (Storage.prototype.setItem = () => { throw new DOMException("full", "QuotaExceededError"); }));
    await drag(page, spot, 32, 0);
    assert.deepEqual((await sent(page, "ui")).slice(1), [{ tint: 0.25 + 32 / (320 * (await page.evaluate(() => window.lab.scale.currentScale()))) }]);
    await page.close();
});

test("the wheel on empty card space tints at once and saves 300 ms after the last turn", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: { ...FRESH, "tamsel.tint": "0.5" } });
    await clearEmitted(page);
    const spot = await emptySpot(page);

    // Turns ([deltaY, deltaMode] each) arrive where the pointer is, in a row within one task, so
    // that no timer of the page runs between them, and each is looked at at once.
    const turns = (where, ...wheels) => page.evaluate(([p, list]) => list.map(([dy, mode = 0]) => {
        const target = document.elementFromPoint(p.x, p.y);
        const e = new WheelEvent("wheel", { deltaY: dy, deltaMode: mode, bubbles: true, cancelable: true, clientX: p.x, clientY: p.y });
        target.dispatchEvent(e);
        const ui = window.__fakeBridge.emitted.filter((x) => x.name === "ui").length;
        return { tint: window.lab.tint.TINT, prevented: e.defaultPrevented, ui };
    }), [where, wheels]);

    const [first, second] = await turns(spot, [100], [-1, 1]); // a line counts 16 pixels
    assert.deepEqual(first, { tint: 0.5 - 0.12, prevented: true, ui: 0 });
    assert.ok(Math.abs(second.tint - (0.5 - 0.12 + 16 * 0.0012)) < 1e-12);
    assert.equal(second.ui, 0);
    await emittedAtLeast(page, "ui");
    const ui = await sent(page, "ui");
    assert.equal(ui.length, 1);
    assert.ok(Math.abs(ui[0].tint - second.tint) < 1e-12);

    // Over the preset dialog or the open More panel the wheel tints nothing.
    await page.evaluate(() => (document.getElementById("pwin").hidden = false));
    const dialog = await page.locator("#pwin").boundingBox();
    const [overDialog] = await turns({ x: dialog.x + 10, y: dialog.y + 10 }, [100]);
    await page.evaluate(() => (document.getElementById("pwin").hidden = true));
    await page.click(".moredet > summary");
    const more = await page.locator(".more").boundingBox();
    const [overMore] = await turns({ x: more.x + more.width / 2, y: more.y + more.height - 8 }, [100]);
    assert.deepEqual([overDialog.tint, overDialog.prevented, overMore.tint, overMore.prevented], [second.tint, false, second.tint, false]);
    await page.close();
});

test("\"state\" sets tint and negative mode without sending them back", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: FRESH });
    await clearEmitted(page);
    await emitByBackend(page, "state", editorState({ tint: 0.5, neg: true }));
    let theme = await themeOf(page);
    assert.equal(theme.pg2, "rgb(133,121,136)");
    assert.equal(theme.neg, true);
    assert.equal(theme.pressed, "true");
    assert.deepEqual(theme.stored, [null, null]);

    await emitByBackend(page, "state", editorState({ tint: 3, neg: false }));
    theme = await themeOf(page);
    assert.equal(theme.tint, 1); // the page keeps its own range
    assert.equal(theme.neg, false);
    assert.deepEqual(await sent(page, "ui"), []);
    await page.close();
});

test("the Negative switch toggles, stores and sends; only browser mode restores it at start", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: { ...FRESH, "tamsel.neg": "1" } });
    assert.equal((await themeOf(page)).neg, false); // plug-in mode: "state" decides
    await clearEmitted(page);
    await page.click("#negBtn");
    let theme = await themeOf(page);
    assert.equal(theme.neg, true);
    assert.equal(theme.pressed, "true");
    assert.equal(theme.stored[1], "1");
    await page.click("#negBtn");
    theme = await themeOf(page);
    assert.equal(theme.neg, false);
    assert.equal(theme.stored[1], "0");
    assert.deepEqual(await sent(page, "ui"), [{ neg: true }, { neg: false }]);
    await page.close();

    for (const [stored, on] of [["1", true], ["0", false], ["yes", false]]) {
        const browserPage = (await openPageLab(browser, { storage: { ...FRESH, "tamsel.neg": stored, "tamsel.tint": "0.5" } })).page;
        const restored = await themeOf(browserPage);
        assert.equal(restored.neg, on, stored);
        assert.equal(restored.pg2, "rgb(133,121,136)");
        await browserPage.close();
    }
});

const meanOf = (px) => px.filter((_, i) => i % 4 !== 3).reduce((a, b) => a + b, 0) / (px.length * 0.75);

test("negative mode inverts the page but the photograph keeps its colours", async () => {
    const { page } = await openPage(browser, { plugin: true, storage: FRESH });
    // the photograph decoded and the page's start-up fades over
    await page.evaluate(() => {
        const picture = new Image();
        picture.src = document.querySelector(".big .photo").getAttribute("href");
        return picture.decode();
    });
    await frames(page, 2);
    await animationsDone(page);
    const photo = await page.evaluate(() => {
        const r = document.querySelector(".big .photo").getBoundingClientRect();
        // the middle of the round picture, clear of the pointer's marker
        return { x: Math.round(r.left + r.width * 0.3), y: Math.round(r.top + r.height * 0.35), width: Math.round(r.width * 0.4), height: Math.round(r.height * 0.4) };
    });
    const card = await page.evaluate(() => {
        const r = document.getElementById("kMain").getBoundingClientRect();
        return { x: Math.round(r.left), y: Math.round(r.bottom + 40), width: 60, height: 12 };
    });
    const shoot = async () => ({
        photo: await pixelsOf(page, await page.screenshot({ clip: photo, animations: "disabled" })),
        card: await pixelsOf(page, await page.screenshot({ clip: card, animations: "disabled" })),
    });

    const plain = await shoot();
    await page.click("#negBtn");
    await animationsDone(page); // past the filter's transition
    const neg = await shoot();

    let worst = 0;
    let total = 0;
    for (let i = 0; i < plain.photo.length; i++) {
        if (i % 4 === 3)
            continue;
        const d = Math.abs(plain.photo[i] - neg.photo[i]);
        worst = Math.max(worst, d);
        total += d;
    }
    const mean = total / (plain.photo.length * 0.75);
    console.log(`# photograph in negative mode: mean difference ${mean.toFixed(2)}, largest ${worst} (of 255)`);
    assert.ok(meanOf(plain.photo) > 60, "the clip shows the photograph");
    assert.ok(mean < 3, `photograph changed by ${mean.toFixed(2)} on average`);
    assert.ok(meanOf(plain.card) < 60 && meanOf(neg.card) > 190, `card ${meanOf(plain.card)} -> ${meanOf(neg.card)}`);
    await page.close();
});
