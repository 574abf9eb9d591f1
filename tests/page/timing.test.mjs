// Timing of gestures, keys, tap tempo and STOP, on a fake clock: the page's timers and animation
// frames run only when a test moves the clock (a frame every 16 ms of clock time).
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { clearEmitted, editorState, emitByBackend, emitted, launchBrowser, openBrowserMode, openPluginMode } from "./harness.mjs";

let browser;
before(async () => {
    browser = await launchBrowser();
    await browser.clock.install({ time: 1_000_000 });
});
after(async () => browser?.close());

// Opens the page and stops the clock.
async function openPaused(open) {
    const opened = await open(browser);
    await opened.page.clock.pauseAt(await opened.page.evaluate(() => Date.now() + 1000));
    return opened;
}

async function done(page) {
    await page.clock.resume();
    await page.close();
}

// The events sent so far, short: "touch fb on", "params", "unfocus".
const log = async (page) => (await emitted(page)).map((e) => (e.name === "touch" ? `touch ${e.payload.key} ${e.payload.on ? "on" : "off"}` : e.name));

async function centre(page, selector) {
    const box = await page.locator(selector).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
}

test("a switch click: touch on at the press, off two frames after the release, after the click's params", async () => {
    const { page, errors } = await openPaused(openPluginMode);
    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    await page.mouse.move(...(await centre(page, "#bypass")));
    await page.mouse.down();
    assert.deepEqual(await log(page), ["touch bypass on"]);
    await page.mouse.up();
    assert.deepEqual(await log(page), ["touch bypass on"]);
    await page.clock.runFor(16);
    assert.deepEqual(await log(page), ["touch bypass on", "unfocus", "params"]);
    await page.clock.runFor(16);
    assert.deepEqual(await log(page), ["touch bypass on", "unfocus", "params", "touch bypass off"]);
    await page.clock.runFor(1000);
    assert.equal((await log(page)).length, 4);

    // A press with another button, or on a control with no parameter, touches nothing.
    await clearEmitted(page);
    await page.mouse.click(...(await centre(page, "#k-mix")), { button: "right" });
    await page.mouse.click(...(await centre(page, "#negBtn")));
    await page.clock.runFor(100);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), []);
    assert.deepEqual(errors, []);
    await done(page);
});

test("a wheel turn ends its touch 400 ms after the last step; a new key ends the old touch first", async () => {
    const { page, errors } = await openPaused(openPluginMode);
    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    await page.mouse.move(...(await centre(page, "#k-mix")));
    await page.mouse.wheel(0, -100);
    await page.clock.runFor(200);
    await page.mouse.wheel(0, -100);
    await page.clock.runFor(399);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), ["touch mix on"]);
    await page.clock.runFor(1 + 32);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), ["touch mix on", "touch mix off"]);

    // Press on Feedback, then wheel over Mix while still pressed, then release.
    await clearEmitted(page);
    await page.mouse.move(...(await centre(page, "#k-fb")));
    await page.mouse.down();
    await page.mouse.move(...(await centre(page, "#k-mix")));
    await page.mouse.wheel(0, 100);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), ["touch fb on", "touch mix on"]);
    await page.clock.runFor(32);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), ["touch fb on", "touch mix on", "touch fb off"]);
    await page.mouse.up();
    await page.clock.runFor(1000);
    assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")),
                     ["touch fb on", "touch mix on", "touch fb off", "touch mix off"], "the wheel timer found nothing left");

    // The touch keys of the other controls.
    // The touch keys of the other controls; on the filter curve, the cutoff dot nearest the
    // pointer (Low cut at 120 Hz sits at 26 % of the width, High cut at 6 kHz at 83 %; the press
    // then moves the High cut to 56 %).
    const keys = [["#mPP", "mode"], ["#divs button:nth-child(3)", "div"], ["#map", "time"], ["#k-time", "time"],
                  ["summary", null], ["#duck", "duck"], ["#stTube", "satType"], ["#fcurve", "lp", 0.56], ["#fcurve", "hp", 0.35]];
    for (const [selector, key, at] of keys) {
        if (!key) {
            await page.click(".moredet > summary");
            await page.clock.runFor(100);
            continue;
        }
        await clearEmitted(page);
        const box = await page.locator(selector).boundingBox();
        await page.mouse.move(box.x + box.width * (at ?? 0.5), box.y + box.height / 2);
        await page.mouse.down();
        await page.mouse.up();
        await page.clock.runFor(100);
        assert.deepEqual((await log(page)).filter((e) => e.startsWith("touch")), [`touch ${key} on`, `touch ${key} off`], selector);
    }
    assert.deepEqual(errors, []);
    await done(page);
});

test("Space and Enter go back to the host: a focused button is not pressed and the page sends unfocus", async () => {
    const { page, errors } = await openPaused(openPluginMode);
    await emitByBackend(page, "state", editorState());
    const focusedId = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
    const pressed = (id) => page.evaluate((i) => document.getElementById(i).getAttribute("aria-pressed"), id);

    await page.evaluate(() => (document.querySelector(".moredet").open = true));
    for (const [id, key] of [["bypass", "Space"], ["mNormal", "Enter"], ["osdL", "Space"], ["osdL", "Enter"], ["preset", "Space"],
                             ["duck", "Space"]]) {
        await clearEmitted(page);
        await page.focus(`#${id}`);
        assert.equal(await focusedId(), id);
        await page.keyboard.press(key);
        await page.clock.runFor(100);
        assert.deepEqual(await log(page), ["unfocus"], `${key} on ${id}`);
        assert.equal(await focusedId(), "BODY");
    }
    assert.equal(await pressed("bypass"), "false");
    assert.equal(await pressed("mNormal"), "false");
    assert.equal(await page.locator("#osdL").textContent(), "■ STOP");

    // A focused control drops the focus on the next turn, without a word to the editor.
    for (const id of ["psNext", "duck"]) {
        await clearEmitted(page);
        await page.focus(`#${id}`);
        await page.clock.runFor(1);
        assert.equal(await focusedId(), "BODY", id);
        assert.deepEqual(await log(page), [], id);
    }
    // A click on the Ducking slider moves it and then hands the keyboard back, as a button does.
    await clearEmitted(page);
    await page.click("#duck");
    await page.clock.runFor(100);
    assert.equal(await focusedId(), "BODY");
    assert.ok((await log(page)).includes("unfocus"));
    await page.evaluate(() => (document.querySelector(".moredet").open = false));

    // Text fields keep the keyboard, spaces and all.
    await page.locator("#k-mix ~ .kval").click();
    await page.clock.runFor(1);
    await page.keyboard.type("35 %");
    assert.equal(await page.evaluate(() => document.activeElement.value), "35 %");
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("#k-mix ~ .kval").textContent(), "35% wet");
    await page.evaluate(() => (document.getElementById("pwin").hidden = false));
    await page.click("#pwName");
    await page.clock.runFor(100);
    await clearEmitted(page);
    await page.keyboard.type("Dub Room 2");
    await page.clock.runFor(100);
    assert.equal(await page.inputValue("#pwName"), "Dub Room 2");
    assert.deepEqual(await log(page), []);
    assert.deepEqual(errors, []);
    await done(page);
});

test("STOP sends panic and shows ■ CLEAR for 700 ms, then the transport state", async () => {
    const { page, errors } = await openPaused(openPluginMode);
    const osd = () => page.evaluate(() => {
        const el = document.getElementById("osdL");
        return el.querySelector(".blink") ? `[${el.querySelector(".blink").textContent}]${el.lastChild.textContent}` : el.textContent;
    });
    await clearEmitted(page);
    await page.click("#osdL");
    assert.deepEqual((await emitted(page)).filter((e) => e.name === "panic").map((e) => e.payload), [{}]);
    assert.equal(await osd(), "■ CLEAR");
    await page.clock.runFor(699);
    assert.equal(await osd(), "■ CLEAR");
    await page.clock.runFor(2);
    assert.equal(await osd(), "■ STOP");

    await emitByBackend(page, "state", editorState({ bypass: true }));
    await page.clock.runFor(250);
    assert.equal(await osd(), "[▮▮] PAUSE");
    await emitByBackend(page, "meters", { l: 0, r: 0, gr: 0, playing: true, time: 59.99, bpm: 120, wl: [], wr: [] });
    await page.clock.runFor(250);
    assert.equal(await osd(), "▶ PLAY");
    assert.equal(await page.locator("#osdR").textContent(), "SP  0:00:59");
    await page.click("#osdL");
    assert.equal(await osd(), "■ CLEAR");
    await page.clock.runFor(701);
    assert.equal(await osd(), "▶ PLAY");
    assert.deepEqual(errors, []);
    await done(page);
});

test("browser mode: taps set the tempo and the synced time; the BPM field clamps; STOP works from the keyboard", async () => {
    const { page, errors } = await openPaused(openBrowserMode);
    await page.click(".moredet > summary");
    const seen = () => page.evaluate(() => [document.getElementById("bpm").value,
                                            document.querySelector("#k-time ~ .kval").textContent]);
    for (const gap of [0, 500, 500])
        await page.clock.runFor(gap).then(() => page.click("#tap"));
    assert.deepEqual(await seen(), ["120", "250 ms"]);
    await page.clock.runFor(3000);
    await page.click("#tap");
    assert.deepEqual(await seen(), ["120", "250 ms"], "a lone tap after a pause changes nothing");
    for (let i = 0; i < 2; i++)
        await page.clock.runFor(200).then(() => page.click("#tap"));
    assert.deepEqual(await seen(), ["240", "125 ms"]);

    for (const [entry, shown] of [["300", ["240", "125 ms"]], ["", ["120", "250 ms"]], ["60", ["60", "500 ms"]]]) {
        await page.fill("#bpm", entry);
        await page.locator("#bpm").dispatchEvent("change");
        assert.deepEqual(await seen(), shown, `entry "${entry}"`);
    }

    await page.focus("#osdL");
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("#osdL").textContent(), "■ CLEAR");
    await page.clock.runFor(701);
    await page.keyboard.press(" ");
    assert.equal(await page.locator("#osdL").textContent(), "■ CLEAR");
    assert.deepEqual(errors, []);
    await done(page);
});
