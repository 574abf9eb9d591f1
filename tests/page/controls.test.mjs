// Switches, the Ducking slider, tempo sync with its chips and the More panel, in browser mode.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openBrowserMode } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const pressedIds = (page) => page.evaluate(() => [...document.querySelectorAll("[aria-pressed=true]")]
    .filter((b) => !b.closest(".foot")).map((b) => b.id || b.dataset.value).join(" "));
const timeText = (page) => page.locator("#k-time ~ .kval").textContent();

test("each switch shows its own state; the mode and type buttons are one-of groups", async () => {
    const { page, errors } = await openBrowserMode(browser);
    await page.click(".moredet > summary");
    assert.equal(await pressedIds(page), "mPP 1/8 satOn stTape sync agc");
    const steps = [
        ["#bypass", "mPP bypass 1/8 satOn stTape sync agc"],
        ["#mNormal", "mNormal bypass 1/8 satOn stTape sync agc"],
        ["#mNormal", "mNormal bypass 1/8 satOn stTape sync agc"],
        ["#stFuzz", "mNormal bypass 1/8 satOn stFuzz sync agc"],
        ["#satOn", "mNormal bypass 1/8 stFuzz sync agc"],
        ["#agc", "mNormal bypass 1/8 stFuzz sync"],
        ["#dryKill", "mNormal bypass 1/8 stFuzz sync dryKill"],
        ["#mPP", "mPP bypass 1/8 stFuzz sync dryKill"],
        ["#bypass", "mPP 1/8 stFuzz sync dryKill"],
    ];
    for (const [selector, expected] of steps) {
        await page.click(selector);
        assert.equal(await pressedIds(page), expected, `after ${selector}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("chips pick the division and turn Sync on; moving Time drops the division; Sync on again takes 1/8", async () => {
    const { page, errors } = await openBrowserMode(browser);
    await page.click(".moredet > summary");
    assert.equal(await timeText(page), "250 ms");
    await page.click("#sync");
    assert.equal(await page.evaluate(() => document.getElementById("divs").classList.contains("off")), true);
    assert.equal(await pressedIds(page), "mPP 1/8 satOn stTape agc", "the chip keeps its division while Sync is off");
    await page.click("#moreClose");
    await page.click("#divs >> text=1/4D");
    assert.equal(await pressedIds(page), "mPP 1/4D satOn stTape sync agc");
    assert.equal(await timeText(page), "750 ms");

    // The wheel on Time (or a drag of the echo map) leaves Sync pressed without a division.
    const box = await page.locator("#k-time").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 100);
    assert.equal(await pressedIds(page), "mPP satOn stTape sync agc");
    assert.notEqual(await timeText(page), "750 ms");
    await page.click(".moredet > summary");
    await page.click("#sync");
    await page.click("#sync");
    assert.equal(await pressedIds(page), "mPP 1/8 satOn stTape sync agc");
    assert.equal(await timeText(page), "250 ms");
    assert.deepEqual(errors, []);
    await page.close();
});

test("a synced or typed time shows as it is: halves round up and 1000 ms reads in seconds", async () => {
    const { page, errors } = await openBrowserMode(browser);
    const shown = async () => [await page.locator("#rTime").textContent(), await timeText(page)];
    const tempo = (bpm) => page.evaluate((v) => {
        const field = document.getElementById("bpm");
        field.value = v;
        field.dispatchEvent(new Event("change"));
    }, String(bpm));
    for (const [bpm, div, expected] of [[240, "1/16", ["1/16 · 63 ms", "63 ms"]], [120, "1/2", ["1/2 · 1.00 s", "1.00 s"]],
                                         [60, "1/4", ["1/4 · 1.00 s", "1.00 s"]], [40, "1/2", ["1/2 · 2.00 s", "2.00 s"]]]) {
        await tempo(bpm);
        await page.click(`#divs >> text="${div}"`);
        assert.deepEqual(await shown(), expected, `${div} at ${bpm} bpm`);
    }
    for (const [text, expected] of [["62.5", "63 ms"], ["1 s", "1.00 s"], ["999.5", "1000 ms"], ["20", "20 ms"]]) {
        await page.click("#k-time ~ .kval");
        await page.keyboard.press("Control+A");
        await page.keyboard.type(text);
        await page.keyboard.press("Enter");
        assert.deepEqual(await shown(), [expected, expected], `typed ${text}`);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("the Ducking slider shows OFF below 0.5 %, else its percentage; a double-click turns it off", async () => {
    const { page, errors } = await openBrowserMode(browser);
    await page.click(".moredet > summary");
    const duck = () => page.evaluate(() => {
        const s = document.getElementById("duck");
        return [s.value, s.style.getPropertyValue("--p"), document.getElementById("duckVal").textContent];
    });
    await page.fill("#duck", "35");
    assert.deepEqual(await duck(), ["35", "35%", "35%"]);
    await page.dblclick("#duck");
    assert.deepEqual(await duck(), ["0", "0%", "OFF"]);
    for (const [v, expected] of [[0.004, ["0", "0%", "OFF"]], [0.006, ["1", "1%", "1%"]], ["0.5", ["50", "50%", "50%"]],
                                 ["abc", ["0", "0%", "OFF"]], [null, ["0", "0%", "OFF"]], [7, ["100", "100%", "100%"]],
                                 [-1, ["0", "0%", "OFF"]]]) {
        await page.evaluate((x) => window.setDuck(x), v);
        assert.deepEqual(await duck(), expected, String(v));
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("the More panel closes with ✕ (focus to its summary) and with Escape unless the preset dialog is open", async () => {
    const { page, errors } = await openBrowserMode(browser);
    const open = () => page.evaluate(() => document.querySelector(".moredet").open);
    await page.click(".moredet > summary");
    await page.click("#moreClose");
    assert.equal(await open(), false);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), "SUMMARY");

    await page.click(".moredet > summary");
    await page.evaluate(() => (document.getElementById("pwin").hidden = false));
    await page.keyboard.press("Escape");
    assert.equal(await open(), true);
    await page.evaluate(() => (document.getElementById("pwin").hidden = true));
    await page.keyboard.press("Escape");
    assert.equal(await open(), false);

    // Escape in a knob's text entry cancels the entry and leaves the panel open.
    await page.click(".moredet > summary");
    await page.locator("#k-res ~ .kval").click();
    await page.keyboard.press("Escape");
    assert.equal(await open(), true);
    assert.equal(await page.locator(".kin").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
});
