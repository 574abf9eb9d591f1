// The page's end of the event protocol, in Chromium with the fake bridge: what goes out as
// "params", what "state" and "meters" do to the page, the update notice and the edition link.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { clearEmitted, editorState, emitByBackend, emitted, eventually, frames, launchBrowser, openBrowserMode, openPluginMode } from "./harness.mjs";
import { throughProcessor } from "./processor-trip.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const PARAM_KEYS = ["time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "duck", "crazy", "mode", "sat",
                    "satType", "agc", "dryKill", "bypass", "sync", "div"];

async function centre(page, selector) {
    const box = await page.locator(selector).boundingBox();
    return [box.x + box.width / 2, box.y + box.height / 2];
}

// What the page shows of the settings that "state" carries.
const shown = (page) => page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const text = (key) => $(`k-${key}`).closest(".kwrap").querySelector(".kval").textContent;
    const pressed = [...document.querySelectorAll("[aria-pressed=true]")].filter((b) => !b.closest(".foot"))
        .map((b) => b.id || b.dataset.value);
    return {
        knobs: ["time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "crazy"].map(text).join(" | "),
        pressed: pressed.join(" "),
        chipsOff: $("divs").classList.contains("off"),
        duck: [$("duck").value, $("duckVal").textContent],
        ver: $("ver").textContent,
        neg: document.documentElement.classList.contains("neg"),
    };
});

test("before the first state nothing goes out as params; a drag then sends at most one params per frame, each complete", async () => {
    const { page, errors } = await openPluginMode(browser);
    await clearEmitted(page);
    await page.click("#bypass");
    await page.click("#mNormal");
    await frames(page, 3);
    assert.deepEqual([...new Set((await emitted(page)).map((e) => e.name))].sort(), ["touch", "unfocus"]);

    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    // A real press, then three moves in each of ten frames (a browser would deliver them that
    // way from a fast mouse), then a real release.
    const [x, y] = await centre(page, "#k-fb");
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.evaluate(([x0, y0]) => new Promise((done) => {
        const knob = document.getElementById("k-fb");
        let moved = 0;
        const frame = (left) => {
            for (let i = 0; i < 3; i++) {
                moved++;
                knob.dispatchEvent(new PointerEvent("pointermove", { pointerId: 1, clientX: x0, clientY: y0 - 2 * moved, bubbles: true }));
            }
            if (left > 1)
                requestAnimationFrame(() => frame(left - 1));
            else
                done();
        };
        requestAnimationFrame(() => frame(10));
    }), [x, y]);
    await page.mouse.up();
    await frames(page, 3);

    const events = await emitted(page);
    const params = events.filter((e) => e.name === "params");
    assert.equal(params.length, 10, "one params per frame");
    for (const p of params)
        assert.deepEqual(Object.keys(p.payload), PARAM_KEYS);
    assert.deepEqual(params.map((p) => Math.round(p.payload.fb / 1.1 * 1000)), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((f) => 118 + 36 * f),
                     "each params carries the value at the end of its frame: three moves of 2 px, 0.006 per px");
    const last = params.at(-1).payload;
    assert.equal(`${Math.round(last.fb * 100)}%`, await page.locator("#k-fb ~ .kval").textContent());
    for (const key of PARAM_KEYS.filter((k) => k !== "fb" && k !== "time"))
        if (typeof last[key] === "number")
            assert.ok(Math.abs(last[key] - editorState()[key]) < 1e-9, `${key} is the snapshot's`);
        else
            assert.equal(last[key], editorState()[key], `${key} is the snapshot's`);
    assert.ok(Math.abs(last.time - 250) < 1e-9);

    const names = events.map((e) => (e.name === "touch" ? `touch ${e.payload.key} ${e.payload.on}` : e.name));
    assert.equal(names[0], "touch fb true");
    assert.equal(names.lastIndexOf("params") < names.indexOf("touch fb false"), true, names.join(", "));
    assert.deepEqual(errors, []);
    await page.close();
});

test("a state is shown and not answered; sync off clears the division and the next params says so", async () => {
    const { page, errors } = await openPluginMode(browser);
    await clearEmitted(page);
    await emitByBackend(page, "state", editorState({ time: 700, fb: 1.05, hp: 300, lp: 9000, res: 3.5, drive: 0.25, wob: 0.5,
                                                     mix: 1, width: 0.01, pan: -0.3, duck: 0.42, crazy: 0.004,
                                                     mode: "normal", sat: false, satType: "tube", agc: false, dryKill: true,
                                                     bypass: true, sync: true, div: "1/4", bpm: 99.6, version: "2.0.1",
                                                     neg: true }));
    await frames(page, 3);
    assert.deepEqual(await emitted(page), [], "nothing echoed");
    assert.deepEqual(await shown(page), {
        knobs: "600 ms | 105% | 300 Hz | 9.00 kHz | +3.5 dB | 25% | 50% | WET | MONO | L 30 | OFF",
        pressed: "mNormal bypass negBtn 1/4 stTube sync dryKill",
        chipsOff: false,
        duck: ["42", "42%"],
        ver: "v2.0.1",
        neg: true,
    });

    // Sync off: the division goes, the time stays as the snapshot has it.
    await emitByBackend(page, "state", editorState({ time: 480, sync: false, div: "1/4", satType: "Tube", bpm: 0 }));
    const off = await shown(page);
    assert.equal(off.pressed, "mPP satOn agc", "a type in other case lights no button");
    assert.equal(off.chipsOff, true);
    assert.ok(off.knobs.startsWith("480 ms"), off.knobs);
    await frames(page, 2);
    assert.deepEqual(await emitted(page), []);

    await page.click("#bypass");
    await frames(page, 3);
    const params = await emitted(page, "params");
    assert.equal(params.length, 1);
    assert.deepEqual([params[0].payload.sync, params[0].payload.div, params[0].payload.satType, params[0].payload.bypass],
                     [false, "", "Tube", true]);

    // Sync on with an empty division keeps the division (none here); a bpm of 0 keeps the tempo,
    // so "1/2" at the last snapshot's 100 bpm gives 1.2 s.
    await emitByBackend(page, "state", editorState({ time: 480, sync: true, div: "", bpm: 100 }));
    assert.equal((await shown(page)).pressed.includes("1/"), false);
    await emitByBackend(page, "state", editorState({ sync: true, div: "1/2", bpm: 0 }));
    assert.ok((await shown(page)).knobs.startsWith("1.20 s"));

    // A params queued in the frame a state arrives leaves with the state's values.
    await clearEmitted(page);
    await page.evaluate((s) => {
        document.getElementById("dryKill").click();
        window.__fakeBridge.deliver("state", s);
    }, editorState({ time: 900, sync: false, dryKill: false }));
    await frames(page, 3);
    const queued = await emitted(page, "params");
    assert.equal(queued.length, 1);
    assert.equal(queued[0].payload.dryKill, false);
    assert.ok(Math.abs(queued[0].payload.time - 900) < 1e-9);
    assert.deepEqual(errors, []);
    await page.close();
});

test("a state carrying the values the processor kept shows them as they were set", async () => {
    const { page, errors } = await openPluginMode(browser);
    const set = { time: 62.5, fb: 1.095, hp: 120.5, lp: 10000, res: 0.25, drive: 0.005, wob: 0.125, mix: 0.995, width: 0.02,
                  pan: -0.02, crazy: 0.005, duck: 0.005 };
    const kept = Object.fromEntries(Object.entries(set).map(([key, v]) => [key, throughProcessor(key, v)]));
    const readouts = () => page.evaluate(() => ["rTime", "rRep", "rTail"].map((id) => document.getElementById(id).textContent));
    const want = "63 ms | 110% | 121 Hz | 10.0 kHz | +0.3 dB | 1% | 13% | 100% wet | 2% | L 2 | 1%";
    for (const state of [set, kept]) {
        await emitByBackend(page, "state", editorState({ ...state, mode: "normal", sync: false, sat: false, agc: false }));
        const seen = await shown(page);
        assert.equal(seen.knobs, want, JSON.stringify(state));
        assert.deepEqual(seen.duck, ["1", "1%"]);
        assert.deepEqual(await readouts(), ["63 ms", "51", "3.2 s"]);
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test("meters are kept for the display and the host tempo moves the synced time without sending", async () => {
    const { page, errors } = await openPluginMode(browser);
    await emitByBackend(page, "state", editorState());
    await clearEmitted(page);
    const meters = (m) => ({ l: 0.5, r: 0.25, gr: -3, playing: true, time: 3725.9, bpm: 120, wl: [], wr: [], ...m });
    await emitByBackend(page, "meters", meters({ bpm: 90.4 }));
    const time = () => page.locator("#k-time ~ .kval").textContent();
    assert.equal(await time(), "333 ms");
    for (const bpm of [0, undefined, "fast"]) {
        await emitByBackend(page, "meters", meters({ bpm }));
        assert.equal(await time(), "333 ms", `bpm ${bpm}`);
    }
    // the display's own timer shows the transport
    const osd = ["▶ PLAY", "SP  1:02:05"];
    assert.deepEqual(await eventually(() => page.evaluate(() => ["osdL", "osdR"].map((id) => document.getElementById(id).textContent)), osd),
                     osd);
    await frames(page, 2);
    assert.deepEqual(await emitted(page), [], "following the tempo sends nothing");

    await page.click("#mNormal");
    await frames(page, 3);
    const params = await emitted(page, "params");
    assert.equal(params.length, 1);
    assert.ok(Math.abs(params[0].payload.time - 60000 / 90 / 2) < 1e-9, String(params[0].payload.time));
    assert.deepEqual(errors, []);
    await page.close();
});

test("the update notice: shown only with a version; Download and ✕ go to the editor; so does Get Corvel", async () => {
    const { page, errors } = await openPluginMode(browser);
    await clearEmitted(page);
    const bar = () => page.evaluate(() => {
        const b = document.getElementById("updBar");
        return { hidden: b.hidden, title: b.title, text: document.getElementById("updText").textContent };
    });
    await emitByBackend(page, "update", { name: "Tamsel Delay", url: "https://halvik.example/x", notes: "n" });
    await emitByBackend(page, "update", null);
    assert.equal((await bar()).hidden, true);
    await page.evaluate(() => ["updGet", "updX"].forEach((id) => document.getElementById(id).click()));
    assert.deepEqual((await emitted(page)).filter((e) => e.name !== "unfocus" && e.name !== "touch"), [],
                     "a hidden notice's buttons do nothing");

    await emitByBackend(page, "update", { name: "Tamsel Delay", version: "1.2.0", url: "https://halvik.example/dl", notes: "" });
    assert.deepEqual(await bar(), { hidden: false, title: "", text: "Update 1.2.0 is out" });
    await emitByBackend(page, "update", { name: "Tamsel Delay", version: "1.3.0", url: "https://halvik.example/dl3",
                                          notes: "Faster" });
    assert.deepEqual(await bar(), { hidden: false, title: "Faster", text: "Update 1.3.0 is out" });
    await clearEmitted(page);
    const pages = browser.pages().length;
    await page.click("#updGet");
    await page.click("#updX");
    await page.click("#getCorvel");
    assert.equal((await bar()).hidden, true);
    assert.deepEqual((await emitted(page)).filter((e) => e.name !== "unfocus" && e.name !== "touch").map((e) => [e.name, e.payload]), [
        ["openUrl", { url: "https://halvik.example/dl3" }],
        ["updateDismiss", { version: "1.3.0" }],
        ["openUrl", { url: "https://halvik.example/tamsel-delay-corvel" }],
    ]);
    assert.equal(browser.pages().length, pages, "no window opened");
    assert.ok(page.url().startsWith("file:"), "the page did not navigate");
    assert.deepEqual(errors, []);
    await page.close();
});

test("in the plug-in a right-click asks for no browser menu except in a text field, and a drop opens nothing", async () => {
    const asked = (page) => page.evaluate(() => {
        const refused = (selector, type) => {
            const event = type.startsWith("drag") || type === "drop"
                ? new DragEvent(type, { bubbles: true, cancelable: true })
                : new MouseEvent(type, { bubbles: true, cancelable: true, button: 2 });
            document.querySelector(selector).dispatchEvent(event);
            return event.defaultPrevented;
        };
        return Object.fromEntries([
            ["#map", "contextmenu"], ["body", "contextmenu"], ["#preset", "contextmenu"], ["#psOpen", "contextmenu"],
            ["#pwName", "contextmenu"], ["body", "dragover"], ["#map", "drop"],
        ].map(([selector, type]) => [`${type} ${selector}`, refused(selector, type)]));
    });

    const { page: plugin } = await openPluginMode(browser);
    assert.deepEqual(await asked(plugin), {
        "contextmenu #map": true, "contextmenu body": true, "contextmenu #preset": true, "contextmenu #psOpen": true,
        "contextmenu #pwName": false, "dragover body": true, "drop #map": true,
    });

    // In a browser the page is an ordinary page.
    const { page: inBrowser } = await openBrowserMode(browser);
    assert.ok(Object.values(await asked(inBrowser)).every((prevented) => !prevented));
});
