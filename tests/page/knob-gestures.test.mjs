// Knob gestures in Chromium: on the real page (layout, hit testing, display) and in a bare
// page whose knobs record their change callbacks.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { clearEmitted, editorState, emitByBackend, emitted, frames, launchBrowser, openBrowserMode, openKnobLab,
         openPluginMode } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

// What a knob shows: its position (aria-valuenow), its value text and its drawing.
const shown = (page, key) => page.evaluate((k) => {
    const el = document.getElementById(`k-${k}`);
    return {
        n: el.getAttribute("aria-valuenow"),
        text: el.closest(".kwrap").querySelector(".kval").textContent,
        valuetext: el.getAttribute("aria-valuetext"),
        arc: el.querySelector(".karc").getAttribute("d"),
        stroke: el.querySelector(".karc").style.stroke,
        turn: el.querySelector(".kptr, .orbel").getAttribute("transform"),
    };
}, key);

async function centre(page, key) {
    const box = await page.locator(`#k-${key}`).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
}

async function typeInto(page, key, text, finishKey) {
    await page.locator(`#k-${key}`).locator("xpath=..").locator(".kval").click();
    // In plug-in mode the click's release hands the keyboard back on the next turn; a busy
    // browser runs input before timers, so let that turn pass before typing.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    await page.keyboard.press("Control+A");
    await page.keyboard.type(text);
    await page.keyboard.press(finishKey);
}

test("a vertical drag turns the knob 0.006 per pixel, 0.0012 with Shift; a double-click resets it", async () => {
    const { page, errors } = await openBrowserMode(browser);
    const [x, y] = await centre(page, "fb");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 7, y - 50, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual((({ n, text, valuetext }) => ({ n, text, valuetext }))(await shown(page, "fb")),
                     { n: "0.418", text: "46%", valuetext: "46%" });

    await page.mouse.move(x, y);
    await page.keyboard.down("Shift");
    await page.mouse.down();
    await page.mouse.move(x, y + 50, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up("Shift");
    assert.equal((await shown(page, "fb")).n, "0.358");

    await page.mouse.dblclick(x, y);
    assert.equal((await shown(page, "fb")).text, "13%");
    assert.deepEqual(errors, []);
    await page.close();
});

test("a wheel step moves 0.025 and stops at the end of the range", async () => {
    const { page } = await openBrowserMode(browser);
    await page.click(".moredet > summary");
    await page.mouse.move(...(await centre(page, "width")));
    const scrolled = await page.evaluate(() => scrollY);
    await page.mouse.wheel(0, -120);
    assert.deepEqual((({ n, text }) => ({ n, text }))(await shown(page, "width")), { n: "1.000", text: "100%" });
    await page.mouse.wheel(0, 40);
    assert.deepEqual((({ n, text }) => ({ n, text }))(await shown(page, "width")), { n: "0.975", text: "98%" });
    assert.equal(await page.evaluate(() => scrollY), scrolled, "the page did not scroll");
    await page.close();
});

test("a sideways wheel or swipe turns no knob and touches nothing; Shift's sideways wheel keeps its fine step", async () => {
    const lab = await openKnobLab(browser);
    const position = () => lab.page.evaluate(() => window.lab.knobs.fb.n);
    const start = await position();
    await lab.page.mouse.move(...(await centre(lab.page, "fb")));
    await lab.page.mouse.wheel(-120, 0);
    await lab.page.mouse.wheel(40, 0);
    assert.deepEqual(await lab.page.evaluate(() => window.lab.calls.splice(0)), []);
    assert.equal(await position(), start);
    // Browsers turn a Shift+wheel upwards into a sideways one to the left.
    await lab.page.keyboard.down("Shift");
    await lab.page.mouse.wheel(-120, 0);
    await lab.page.keyboard.up("Shift");
    assert.equal((await lab.page.evaluate(() => window.lab.calls.splice(0))).length, 1);
    assert.ok(Math.abs((await position()) - start - 0.005) < 1e-12);
    await lab.page.close();

    // In the plug-in a sideways swipe over Time keeps the note division and sends nothing; the
    // Shift+wheel after it is the first thing the editor hears of.
    const { page, errors } = await openPluginMode(browser);
    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    await page.mouse.move(...(await centre(page, "time")));
    await page.mouse.wheel(100, 0);
    await frames(page, 3);
    assert.equal(await page.locator("#rTime").textContent(), "1/8 · 250 ms");
    assert.equal(await page.locator('#divs [aria-pressed="true"]').textContent(), "1/8");
    await page.keyboard.down("Shift");
    await page.mouse.wheel(-100, 0);
    await page.keyboard.up("Shift");
    await frames(page, 3);
    const events = (await emitted(page)).filter((e) => e.name !== "fit");
    assert.deepEqual(events.slice(0, 2).map((e) => [e.name, e.payload.key ?? e.payload.sync]), [["touch", "time"], ["params", false]]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("typed values apply on Enter and on leaving the field; Escape keeps the old value", async () => {
    const { page, errors } = await openBrowserMode(browser);
    await page.locator("#k-fb").locator("xpath=..").locator(".kval").click();
    const field = await page.evaluate(() => {
        const f = document.activeElement;
        return { cls: f.className, label: f.getAttribute("aria-label"), value: f.value, selected: [f.selectionStart, f.selectionEnd] };
    });
    assert.deepEqual(field, { cls: "kin", label: "Feedback value", value: "13%", selected: [0, 3] });
    await page.keyboard.type("105%");
    await page.keyboard.press("Enter");
    let fb = await shown(page, "fb");
    assert.deepEqual([fb.text, fb.n, fb.stroke], ["105%", "0.955", "var(--warn)"]);
    assert.equal(await page.locator(".kin").count(), 0);

    await typeInto(page, "fb", "50", "Escape");
    fb = await shown(page, "fb");
    assert.deepEqual([fb.text, fb.n], ["105%", "0.955"]);

    await typeInto(page, "fb", "0.5", "Tab");
    fb = await shown(page, "fb");
    assert.deepEqual([fb.text, fb.stroke], ["50%", "var(--copper)"]);

    await typeInto(page, "fb", "lots", "Enter");
    assert.equal((await shown(page, "fb")).text, "50%");
    const style = await page.locator("#k-fb").locator("xpath=..").locator(".kval").getAttribute("style");
    assert.ok(!style || !/width|height|inline-block/.test(style), `value element restored, style="${style}"`);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the value arc disappears at positions of 0.002 and below while the pointer still turns", async () => {
    const { page } = await openBrowserMode(browser);
    const cases = [["0.3%", true, "rotate(-134.19 32 32)"], ["0.2%", false, "rotate(-134.46 32 32)"], ["0", false, "rotate(-135 32 32)"]];
    for (const [text, arc, turn] of cases) {
        await typeInto(page, "drive", text, "Enter");
        const heat = await shown(page, "drive");
        assert.equal(!!heat.arc, arc, `arc after "${text}"`);
        assert.equal(heat.turn, turn);
    }
    await page.close();
});

test("in plug-in mode Enter and Escape in the field hand the keyboard back", async () => {
    const { page } = await openPluginMode(browser);
    for (const key of ["Escape", "Enter"]) {
        await clearEmitted(page);
        await typeInto(page, "mix", "30", key);
        assert.deepEqual((await emitted(page)).map((e) => [e.name, e.payload]), [["unfocus", {}]], key);
    }
    await page.close();
});

test("every user gesture calls the change callback, also at the end of the range; silent sets do not", async () => {
    const { page, errors } = await openKnobLab(browser);
    const calls = () => page.evaluate(() => window.lab.calls.splice(0));

    await page.mouse.move(...(await centre(page, "width")));
    await page.mouse.wheel(0, -100);
    assert.deepEqual(await calls(), [["width", 1]]);

    await page.evaluate(() => window.lab.knobs.time.set(9000, true));
    assert.deepEqual(await calls(), []);
    assert.equal(await page.evaluate(() => window.lab.P.time), 2000);
    await page.evaluate(() => window.lab.knobs.time.set(0));
    assert.deepEqual(await calls(), [["time", 20]]);

    await page.focus("#k-pan");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Shift+ArrowLeft");
    const pan = await calls();
    assert.deepEqual(pan.map(([k]) => k), ["pan", "pan"]);
    assert.ok(Math.abs(pan[0][1] - 0.06) < 1e-9 && Math.abs(pan[1][1] - 0.05) < 1e-9, JSON.stringify(pan));

    await page.dblclick("#k-pan");
    assert.deepEqual((await calls()).at(-1), ["pan", 0]);

    await typeInto(page, "hp", "2,5k", "Escape");
    assert.deepEqual(await calls(), []);
    await typeInto(page, "hp", "2,5k", "Enter");
    assert.deepEqual(await calls(), [["hp", 2000]]);
    assert.deepEqual(errors, []);
    await page.close();
});
