// Scaling: the stage fit and the page scale as pure functions, then the plug-in stage with its
// "fit" and "resize" events and the browser-mode grip on the real page in Chromium.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { fitChanged, gripScale, maxPageScale, stageFit } from "../../resources/js/scale.js";
import { clearEmitted, emitted, emittedAtLeast, eventually, frames, launchBrowser, launchClockedBrowser, openPageLab, pauseClock } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const FRESH = { "tamsel.tint": null, "tamsel.neg": null, "tamsel.size": null };

const sent = async (page, name) => (await emitted(page, name)).map((e) => e.payload);

const stageOf = (page) => page.evaluate(() => {
    const stage = document.getElementById("stage");
    return { transform: stage.style.transform, left: stage.style.left, top: stage.style.top, height: stage.offsetHeight,
             width: stage.offsetWidth, holdsCard: stage.firstElementChild === document.querySelector(".unit"),
             scale: window.lab.scale.currentScale() };
});

test("the stage is scaled to fit whole and centred; a \"fit\" needs a change of more than 1 px", () => {
    assert.deepEqual(stageFit(750, 439, 878), { scale: 0.5, left: 187.5, top: 0 });
    assert.deepEqual(stageFit(200, 200, 878), { scale: 0.3, left: 0, top: 0 }); // the stage overflows
    assert.deepEqual(stageFit(1500, 878, 878), { scale: 1, left: 375, top: 0 });
    assert.deepEqual(stageFit(750, 1000, 878), { scale: 1, left: 0, top: 61 });

    for (const [height, last, changed] of [[853, 0, true], [854, 853, false], [852, 853, false], [855, 853, true], [851, 853, true]])
        assert.equal(fitChanged(height, last), changed, `${last} -> ${height}`);

    for (const [width, max] of [[752, 1], [1400, 1.8], [2000, 1.8], [300, 0.6], [464, 0.6], [536, 0.7]])
        assert.equal(maxPageScale(width), max, String(width));
    assert.equal(gripScale(1, 36), 1.1);
    assert.equal(gripScale(1.5, -180), 1);
});

test("plug-in mode wraps the card in a 750 px stage, reports its height once and fits it to the window", async (t) => {
    const { page, errors } = await openPageLab(await launchClockedBrowser(t), { plugin: true, viewport: { width: 728, height: 787 }, storage: FRESH });
    await emittedAtLeast(page, "fit");
    await pauseClock(page); // past the second report, which must not come, on the page's own clock
    await page.clock.resume();
    const stage = await stageOf(page);
    assert.ok(stage.holdsCard);
    assert.equal(stage.width, 750);
    assert.deepEqual(await sent(page, "fit"), [{ h: stage.height }]);
    assert.equal(stage.scale, Math.min(728 / 750, 787 / stage.height));
    assert.equal(stage.transform, `scale(${stage.scale.toFixed(4)})`);
    assert.ok(Math.abs(parseFloat(stage.left) - (728 - 750 * stage.scale) / 2) < 1e-3, stage.left);

    // The editor answers "fit" by giving its window the stage's aspect: the stage then fills it.
    // The page refits on the window's resize event, which comes with the browser's next real
    // frame; the page's frames run on the test's clock and may come first, so each check waits
    // for the refit it means.
    await page.setViewportSize({ width: 728, height: Math.round((728 / 750) * stage.height) });
    const filled = await eventually(() => stageOf(page), (s) => parseFloat(s.left) < 1);
    assert.ok(parseFloat(filled.left) < 1, filled.left);
    assert.ok(Math.abs(filled.scale - 728 / 750) < 0.002);

    // 750 x 439 with a stage 878 high: half size, centred.
    await page.addStyleTag({ content: "#stage { height: 878px }" });
    await page.setViewportSize({ width: 750, height: 439 });
    const place = () => stageOf(page).then((s) => [s.transform, s.left, s.top]);
    assert.deepEqual(await eventually(place, ["scale(0.5)", "187.5px", "0px"]), ["scale(0.5)", "187.5px", "0px"]);
    await page.setViewportSize({ width: 200, height: 200 });
    assert.equal((await eventually(() => stageOf(page), (s) => s.transform === "scale(0.3)")).transform, "scale(0.3)");
    assert.deepEqual(errors, []);
    await page.close();
});

test("a stage height change of 1 px sends no \"fit\", one of 2 px does", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: FRESH });
    await emittedAtLeast(page, "fit");
    const reported = (await sent(page, "fit"))[0].h;
    await clearEmitted(page);

    const growTo = async (extra) => {
        await page.evaluate((h) => {
            document.getElementById("stage").style.height = `${h}px`;
            window.lab.scale.reportFit();
        }, reported + extra);
        await frames(page);
    };
    await growTo(1);
    assert.deepEqual(await sent(page, "fit"), []);
    await growTo(-1);
    assert.deepEqual(await sent(page, "fit"), []);
    await growTo(2);
    assert.deepEqual(await sent(page, "fit"), [{ h: reported + 2 }]);
    // measured from the last report: 1 px on from there is again too little
    await growTo(3);
    assert.deepEqual(await sent(page, "fit"), [{ h: reported + 2 }]);
    await page.close();
});

test("a stage height that changes after start is reported once, and the editor's refit calls forth no other", async (t) => {
    const { page, errors } = await openPageLab(await launchClockedBrowser(t), { plugin: true, viewport: { width: 728, height: 787 }, storage: FRESH });
    await pauseClock(page); // past the start-up reports, on the page's own clock
    await page.clock.resume();
    const wide = (await stageOf(page)).height;
    assert.deepEqual(await sent(page, "fit"), [{ h: wide }]);

    // Across the narrow-width rule the card's padding changes, and with it the stage's height.
    for (const width of [540, 728]) {
        await clearEmitted(page);
        // Each resize reaches the page with the browser's next real frame, which the page's
        // frames on the test's clock may precede: the checks wait for the report or the refit
        // first, then give a second report the frames it would need.
        await page.setViewportSize({ width, height: 787 });
        await eventually(() => sent(page, "fit"), (fits) => fits.length > 0);
        await frames(page, 4);
        const h = (await stageOf(page)).height;
        assert.deepEqual(await sent(page, "fit"), [{ h }], `${width} px wide`);
        // The editor answers with a window of the stage's aspect: the stage scales, nothing more.
        await page.setViewportSize({ width, height: Math.round((width / 750) * h) });
        await eventually(() => stageOf(page), (s) => Math.abs(s.scale - width / 750) < 0.002);
        await frames(page, 4);
        assert.deepEqual(await sent(page, "fit"), [{ h }], `${width} px wide, refitted`);
        if (width === 540)
            assert.notEqual(h, wide);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("in plug-in mode a page-scale request becomes \"resize\" and nothing else", async () => {
    const { page } = await openPageLab(browser, { plugin: true, storage: FRESH });
    await clearEmitted(page);
    const before = await stageOf(page);
    await page.evaluate(() => document.querySelector('.sizes button[data-s="1.25"]').click());
    await page.evaluate(() => window.lab.scale.setScale(0.8, false));
    assert.deepEqual(await sent(page, "resize"), [{ s: 1.25 }]);
    assert.deepEqual(await stageOf(page), before);
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue("--s")), "");
    await page.close();
});

const pageScale = (page) => page.evaluate(() => ({
    s: document.documentElement.style.getPropertyValue("--s"),
    now: document.getElementById("grip").getAttribute("aria-valuenow"),
    text: document.getElementById("grip").getAttribute("aria-valuetext"),
    pressed: [...document.querySelectorAll(".sizes button")].filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.s),
    stored: localStorage.getItem("tamsel.size"),
    zoom: getComputedStyle(document.querySelector(".unit")).zoom,
}));

test("browser mode: the stored scale within what the window holds, and the window shrinking it", async () => {
    const { page, errors } = await openPageLab(browser, { viewport: { width: 752, height: 900 }, storage: { ...FRESH, "tamsel.size": "1.5" } });
    assert.deepEqual(await pageScale(page), { s: "1.000", now: "100", text: "100%", pressed: ["1"], stored: "1.5", zoom: "1" });

    await page.setViewportSize({ width: 1400, height: 900 });
    assert.equal((await pageScale(page)).s, "1.000"); // a wider window does not grow it back
    await page.evaluate(() => window.lab.scale.setScale(1.25, false));
    assert.deepEqual(await pageScale(page).then((p) => [p.s, p.pressed, p.zoom]), ["1.250", ["1.25"], "1.25"]);
    await page.setViewportSize({ width: 900, height: 900 });
    await frames(page);
    assert.equal((await pageScale(page)).s, ((900 - 32) / 720).toFixed(3));
    assert.deepEqual(errors, []);
    await page.close();

    for (const [stored, s] of [[null, "1.000"], ["0.2", "0.600"], ["abc", "1.000"], ["1.3", "1.300"]]) {
        const other = (await openPageLab(browser, { viewport: { width: 1400, height: 900 }, storage: { ...FRESH, "tamsel.size": stored } })).page;
        assert.equal((await pageScale(other)).s, s, String(stored));
        await other.close();
    }
});

test("browser mode: the grip drags, double-clicks and steps with the arrow keys, and saves", async () => {
    const { page } = await openPageLab(browser, { viewport: { width: 1400, height: 1000 }, storage: FRESH });
    const grip = await page.locator("#grip").boundingBox();
    const x = grip.x + grip.width / 2;
    const y = grip.y + grip.height / 2;

    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 18, y);
    await page.mouse.move(x + 36, y);
    assert.equal((await pageScale(page)).stored, null); // saved only at the release
    await page.mouse.up();
    assert.deepEqual(await pageScale(page).then((p) => [p.s, p.now, p.text, p.stored]), ["1.100", "110", "110%", "1.1"]);

    await page.locator("#grip").dblclick();
    assert.deepEqual(await pageScale(page).then((p) => [p.s, p.stored]), ["1.000", "1"]);

    await page.locator("#grip").focus();
    for (const [key, s] of [["ArrowUp", "1.050"], ["ArrowRight", "1.100"], ["ArrowDown", "1.050"], ["ArrowLeft", "1.000"], ["ArrowLeft", "0.950"]]) {
        await page.keyboard.press(key);
        assert.equal((await pageScale(page)).s, s, key);
    }
    assert.equal((await pageScale(page)).stored, "0.95");

    // The size buttons of the hidden footer set and save the scale too.
    await page.evaluate(() => document.querySelector('.sizes button[data-s="0.75"]').click());
    assert.deepEqual(await pageScale(page).then((p) => [p.s, p.pressed, p.stored]), ["0.750", ["0.75"], "0.75"]);
    await page.close();
});
