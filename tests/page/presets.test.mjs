// The preset bar and dialog in Chromium: factory presets, stepping, saving, deleting, the editor's
// preset events (fake bridge), browser storage, file import, the user default and the document
// store.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { clearEmitted, editorState, emitByBackend, emitted, frames, launchBrowser, launchClockedBrowser, openPageLab, pauseClock } from "./harness.mjs";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

const sent = async (page, name) => (await emitted(page, name)).map((e) => e.payload);

// The selector: [group label, [option values]] per group, and the selected value.
const selector = (page) => page.evaluate(() => ({
    groups: [...document.querySelectorAll("#preset optgroup")].map((g) => [g.label, [...g.children].map((o) => o.value)]),
    value: document.getElementById("preset").value,
}));

const P = (page) => page.evaluate(() => ({ ...window.lab.state.P }));
const timeText = (page) => page.locator("#k-time ~ .kval").textContent();
const note = (page) => page.locator("#pwNote").textContent();
const dialogRows = (page) => page.evaluate(() => [...document.querySelectorAll("#pwList > *")]
    .map((r) => (r.classList.contains("pwitem") ? `${r.classList.contains("on") ? "*" : ""}${r.firstChild.textContent}` : `[${r.textContent}]`)));

const FACTORY = ["Bramlet", "Dub Room", "Slapback 57", "Glass Tennis", "Burnt Tape", "Runaway", "Clean Digital"];

// The plug-in page once the editor's first snapshot has arrived, with nothing recorded yet.
async function pluginPage(state = {}, context = browser) {
    const opened = await openPageLab(context, { plugin: true });
    await emitByBackend(opened.page, "state", editorState(state));
    await frames(opened.page, 2);
    await clearEmitted(opened.page);
    return opened;
}

test("the factory presets load as their table gives them, over the defaults, keeping tempo and Kill dry", async () => {
    const { page, errors } = await pluginPage({ bpm: 120, dryKill: true, bypass: true, fb: 0.9, pan: -0.5 });
    assert.deepEqual(await selector(page), { groups: [["Factory", FACTORY]], value: "Bramlet" });

    const cases = [
        // name, Time text, [mode, sync, div, satType, sat], [mix, drive, hp, lp, res, wob, width]
        ["Slapback 57", "95 ms", ["normal", false, "1/8", "tube", true], [0.35, 0.5, 80, 5000, 0, 0.1, 0.3]],
        ["Dub Room", "750 ms", ["pp", true, "1/4D", "tube", true], [0.5, 0.6, 260, 2200, 6, 0.35, 1]],
        ["Glass Tennis", "125 ms", ["pp", true, "1/16", "tape", true], [0.45, 0.1, 900, 16000, 8, 0.05, 1]],
        ["Burnt Tape", "500 ms", ["normal", true, "1/4", "fuzz", true], [0.5, 0.85, 200, 3000, 3, 0.7, 0.7]],
        ["Runaway", "250 ms", ["pp", true, "1/8", "tape", true], [0.5, 0.7, 350, 4200, 5, 0.4, 1]],
        ["Clean Digital", "250 ms", ["normal", true, "1/8", "tape", false], [0.3, 0, 20, 18000, 0, 0, 1]],
        ["Bramlet", "250 ms", ["pp", true, "1/8", "tape", true], [0.4, 0, 120, 6000, 0, 0.2, 1]],
    ];
    for (const [name, time, switches, knobs] of cases) {
        await page.selectOption("#preset", name);
        await frames(page, 2);
        const p = await P(page);
        assert.equal(await timeText(page), time, name);
        assert.deepEqual([p.mode, p.sync, p.div, p.satType, p.sat], switches, name);
        assert.deepEqual([p.mix, p.drive, p.hp, p.lp, p.res, p.wob, p.width].map((v) => Math.round(v * 1e6) / 1e6), knobs, name);
        // never set by a factory preset: defaults, apart from the kept tempo and Kill dry
        assert.deepEqual([p.fb, p.pan, p.duck, p.crazy, p.agc, p.bpm, p.dryKill, p.bypass], [0.13, 0, 0, 0, true, 120, true, false], name);
    }

    // Each choice went to the editor as one "params", and handed the keyboard back.
    const params = await sent(page, "params");
    assert.equal(params.length, cases.length);
    const rounded = (o) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, typeof v === "number" ? Math.round(v * 1e6) / 1e6 : v]));
    assert.deepEqual(rounded(params[0]),
                     { time: 95, fb: 0.13, hp: 80, lp: 5000, res: 0, drive: 0.5, wob: 0.1, mix: 0.35, width: 0.3, pan: 0, duck: 0,
                       crazy: 0, mode: "normal", sat: true, satType: "tube", agc: true, dryKill: true, bypass: false, sync: false,
                       div: "1/8" });
    assert.equal((await sent(page, "unfocus")).length, cases.length);
    const pressed = await page.evaluate(() => ["bypass", "dryKill", "mNormal", "stTape", "satOn"]
        .map((id) => document.getElementById(id).getAttribute("aria-pressed")));
    assert.deepEqual(pressed, ["false", "true", "false", "true", "true"]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the step buttons run through both groups and wrap around at either end", async () => {
    const { page, errors } = await pluginPage({ bpm: 100 });
    await emitByBackend(page, "presetList", { items: [{ name: "b", data: { mix: 0.2 } }, { name: "A", data: { mix: 0.1 } }] });
    const all = [...FACTORY, "u:A", "u:b"];
    assert.deepEqual((await selector(page)).groups, [["Factory", FACTORY], ["My presets", ["u:A", "u:b"]]]);

    await page.click("#psPrev");
    assert.equal((await selector(page)).value, "u:b");
    assert.equal((await P(page)).mix, 0.2);
    await page.click("#psNext");
    assert.equal((await selector(page)).value, "Bramlet");
    for (let i = 1; i < all.length; i++) {
        await page.click("#psNext");
        assert.equal((await selector(page)).value, all[i]);
    }
    await page.click("#psNext");
    assert.equal((await selector(page)).value, "Bramlet");
    // Dub Room at 100 bpm: a dotted quarter is 900 ms
    await page.click("#psNext");
    assert.equal(await timeText(page), "900 ms");
    assert.deepEqual(errors, []);
    await page.close();
});

test("saving cleans the name, sends the rounded settings and keeps the list sorted; an empty name is refused", async () => {
    const { page, errors } = await pluginPage();
    await page.evaluate(() => window.lab.knobs.fb.set(0.123456789, false));
    await page.click("#psOpen");
    assert.deepEqual(await dialogRows(page), ["[Factory]", "*Bramlet", ...FACTORY.slice(1), "[My presets]",
                                              "[Nothing saved yet. Name the current sound below and press Save.]"]);
    assert.equal(await page.inputValue("#pwName"), "");

    const cases = [
        // typed, saved as (nothing when refused), note
        ["   ", null, "Type a name first"],
        ["/:*?", null, "Type a name first"],
        ["a/b:c", "abc", "Saved abc"],
        ["  zeta  ", "zeta", "Saved zeta"],
        ["x".repeat(45), "x".repeat(40), `Saved ${"x".repeat(40)}`],
        [`${"é".repeat(39)}🎸🎸`, `${"é".repeat(39)}🎸`, `Saved ${"é".repeat(39)}🎸`],
        ["Abc", "Abc", "Saved Abc"],
    ];
    for (const [typed, name, expectedNote] of cases) {
        await clearEmitted(page);
        await page.evaluate((t) => (document.getElementById("pwName").value = t), typed);
        await page.click("#pwSave");
        assert.equal(await note(page), expectedNote, typed);
        const saves = await sent(page, "presetSave");
        assert.deepEqual(saves.map((s) => s.name), name ? [name] : [], typed);
        if (!name)
            assert.equal(await page.evaluate(() => document.activeElement.id), "pwName");
    }

    const data = (await emitted(page)).find((e) => e.name === "presetSave").payload.data;
    assert.deepEqual(Object.keys(data), ["agc", "mode", "time", "fb", "hp", "lp", "res", "sat", "satType", "drive", "wob", "mix",
                                         "width", "pan", "duck", "crazy", "sync", "bpm", "div", "dryKill"]);
    assert.equal(data.fb, 0.1235);
    assert.equal(data.div, "1/8");
    await page.evaluate(() => window.lab.knobs.time.set(333.333333, false)); // turning Time drops the division
    await clearEmitted(page);
    await page.click("#pwSave");
    const timed = (await sent(page, "presetSave"))[0].data;
    assert.deepEqual([timed.time, timed.sync, timed.div], [333.3333, true, null]);
    const { groups, value } = await selector(page);
    assert.deepEqual(groups[1], ["My presets", ["u:abc", "u:Abc", `u:${"é".repeat(39)}🎸`, "u:x".padEnd(42, "x"), "u:zeta"]]);
    assert.equal(value, "u:Abc");

    // Enter in the name field saves too, and the same name replaces the earlier preset.
    await clearEmitted(page);
    await page.fill("#pwName", "zeta");
    await page.press("#pwName", "Enter");
    assert.equal((await sent(page, "presetSave")).length, 1);
    assert.equal((await selector(page)).groups[1][1].filter((v) => v === "u:zeta").length, 1);
    assert.deepEqual(errors, []);
    await page.close();
});

test("a user preset is deleted only by a second click within 2.5 s", async (t) => {
    // The page's clock is the test's: the arming's 2.5 s are exact on any machine.
    const { page, errors } = await pluginPage({}, await launchClockedBrowser(t));
    await pauseClock(page);
    await emitByBackend(page, "presetList", { items: [{ name: "Keep", data: { mix: 0.1 } }, { name: "Gone", data: { mix: 0.2 } }] });
    await page.click("#psOpen");
    const del = page.locator('#pwList button[aria-label="Delete Gone"]');
    assert.equal(await del.getAttribute("title"), "Delete Gone");

    await del.click();
    assert.equal(await del.textContent(), "Delete?");
    assert.deepEqual(await sent(page, "presetDelete"), []);
    await page.clock.runFor(2499);
    assert.equal(await del.textContent(), "Delete?", "still armed just before 2.5 s");
    await page.clock.runFor(2);
    assert.equal(await del.textContent(), "✕");
    await del.click(); // arms again only
    assert.deepEqual(await sent(page, "presetDelete"), []);
    await del.click();
    assert.deepEqual(await sent(page, "presetDelete"), [{ name: "Gone" }]);
    assert.equal(await note(page), "Deleted Gone");
    assert.deepEqual((await selector(page)).groups[1], ["My presets", ["u:Keep"]]);
    assert.deepEqual(await dialogRows(page), ["[Factory]", "*Bramlet", ...FACTORY.slice(1), "[My presets]", "Keep"]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the editor's list replaces the user presets; an imported preset is selected, loaded and sent", async () => {
    const { page, errors } = await pluginPage();
    await emitByBackend(page, "presetList", { items: [{ name: "Old", data: { mix: 0.1 } }, { name: "Dub", data: { mix: 0.2 } }] });
    await page.selectOption("#preset", "u:Dub");
    await emitByBackend(page, "presetList", { items: [
        { name: "ä", data: { mix: 0.3 } }, { name: "Dub", data: { mix: 0.25 } }, { name: "b", data: [1, 2] },
        { name: "", data: { mix: 0.5 } }, { name: "no data" }, { name: "text", data: "x" }, { data: { mix: 0.5 } }, null, 7,
        { name: "__proto__", data: { mix: 0.6 } }, { name: "constructor", data: { mix: 0.7 } },
    ] });
    const { groups, value } = await selector(page);
    assert.deepEqual(groups[1], ["My presets", ["u:__proto__", "u:ä", "u:b", "u:constructor", "u:Dub"]]);
    assert.equal(value, "u:Dub"); // still there, so still selected
    await emitByBackend(page, "presetList", { items: [] });
    assert.deepEqual(await selector(page), { groups: [["Factory", FACTORY]], value: "Bramlet" });
    await emitByBackend(page, "presetList", "nonsense");

    await page.click("#psOpen");
    await clearEmitted(page);
    await emitByBackend(page, "presetLoaded", { name: "Picked", data: { mix: 0.66, mode: "normal", div: "1/4", bpm: 120 } });
    await frames(page, 2);
    assert.equal((await selector(page)).value, "u:Picked");
    assert.equal(await note(page), "Loaded Picked");
    assert.ok((await dialogRows(page)).includes("*Picked"));
    const params = await sent(page, "params");
    assert.equal(params.length, 1);
    assert.deepEqual([params[0].mix, params[0].mode, params[0].div, params[0].sync, Math.round(params[0].time)], [0.66, "normal", "1/4", true, 500]);

    for (const bad of [{ name: "", data: { mix: 1 } }, { name: "x" }, { name: 5, data: {} }, null])
        await emitByBackend(page, "presetLoaded", bad);
    assert.equal((await selector(page)).value, "u:Picked");
    assert.deepEqual(errors, []);
    await page.close();
});

test("presets holding what the page does not know load without stopping it", async () => {
    const { page, errors } = await pluginPage();
    await emitByBackend(page, "presetList", { items: [
        { name: "odd", data: { div: "1/5", satType: "Tape", mode: "sideways", time: "abc", fb: "0.5", hp: null, bpm: 0, extra: { a: 1 } } },
        { name: "array", data: [0.5, "x"] },
        { name: "proto", data: JSON.parse('{"__proto__": {"polluted": true}, "mix": 0.3}') },
    ] });
    for (const value of ["u:odd", "u:array", "u:proto"]) {
        await page.selectOption("#preset", value);
        await frames(page, 2);
    }
    const p = await P(page);
    assert.equal(p.mix, 0.3);
    assert.equal(await page.evaluate(() => ({}).polluted), undefined);
    const params = await sent(page, "params");
    assert.equal(params.length, 3);
    assert.deepEqual([params[0].div, params[0].satType, params[0].mode, params[0].fb], ["1/5", "Tape", "sideways", 0.5]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("in a browser the presets live in storage, files import alike with or without a wrapper, and the default returns", async () => {
    const { page, errors } = await openPageLab(browser);
    await page.evaluate(() => window.lab.knobs.mix.set(0.77, false));
    await page.click("#psOpen");
    assert.equal(await page.evaluate(() => document.activeElement.id), "pwName");
    await page.fill("#pwName", "Stored");
    await page.click("#pwSave");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("tamsel.userPresets"))).Stored.mix, 0.77);

    const dir = path.join(os.tmpdir(), `tamsel-preset-files-${process.pid}`);
    const write = (name, text) => {
        const file = path.join(dir, name);
        writeFileSync(file, text);
        return file;
    };
    mkdirSync(dir, { recursive: true });
    const cases = [
        ["Wrapped.JSON", JSON.stringify({ name: "other", data: { mix: 0.31 } }), "Wrapped", "Loaded Wrapped.JSON"],
        ["Bare.tamsel", JSON.stringify({ mix: 0.32 }), "Bare", "Loaded Bare.tamsel"],
        ["Broken.tamsel", "{ nope", null, "That file is not a preset"],
        ["Number.json", "5", null, "That file is not a preset"],
        ["Null data.json", JSON.stringify({ data: null }), null, "That file is not a preset"],
    ];
    for (const [file, text, name, expected] of cases) {
        await page.evaluate(() => (document.getElementById("pwNote").textContent = ""));
        await page.setInputFiles("#psFile", write(file, text));
        await page.waitForFunction((n) => document.getElementById("pwNote").textContent === n, expected);
        assert.equal(await page.inputValue("#psFile"), "", file); // the same file can be chosen again
        if (name) {
            assert.equal((await selector(page)).value, `u:${name}`, file);
            assert.equal((await P(page)).mix, JSON.parse(text).data?.mix ?? JSON.parse(text).mix, file);
        }
    }
    rmSync(dir, { recursive: true, force: true });

    // delete in storage too
    const del = page.locator('#pwList button[aria-label="Delete Bare"]');
    await del.click();
    await del.click();
    assert.deepEqual(Object.keys(JSON.parse(await page.evaluate(() => localStorage.getItem("tamsel.userPresets")))).sort(), ["Stored", "Wrapped"]);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#pwin"), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), "psOpen");

    // "Save as default" (a hidden footer control) stores the settings; a new page loads them.
    await page.selectOption("#preset", "u:Stored");
    await page.evaluate(() => document.getElementById("saveDef").click());
    await page.waitForFunction(() => document.getElementById("saveDef").textContent === "Saved ✓");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("bramlet.userDefault"))).mix, 0.77);
    assert.equal((await selector(page)).value, "My Default");

    const again = await openPageLab(browser);
    await frames(again.page, 2);
    assert.deepEqual(await selector(again.page), { groups: [["Factory", ["My Default", ...FACTORY]], ["My presets", ["u:Stored", "u:Wrapped"]]],
                                                   value: "My Default" });
    assert.equal((await P(again.page)).mix, 0.77);
    assert.deepEqual([...errors, ...again.errors], []);
    await page.evaluate(() => localStorage.clear());
    await page.close();
    await again.page.close();
});

test("the dialog closes by its button, a press on the veil and Escape, and keeps its keys to itself", async () => {
    const { page, errors } = await pluginPage();
    await page.click(".moredet > summary");
    const veil = async () => {
        const box = await page.locator("#pwin").boundingBox();
        await page.mouse.click(box.x + 8, box.y + 8);
    };
    for (const close of [() => page.click("#pwClose"), veil, () => page.keyboard.press("Escape")]) {
        await page.click("#psOpen");
        assert.equal(await page.isVisible("#pwin"), true);
        await clearEmitted(page);
        await close();
        assert.equal(await page.isHidden("#pwin"), true);
        assert.ok((await sent(page, "unfocus")).length >= 1);
    }
    // Escape closed the dialog only, not the More panel beneath it.
    assert.equal(await page.evaluate(() => document.querySelector(".moredet").open), true);

    // "Load preset file…" asks the editor for its file dialog.
    await page.click("#psOpen");
    await clearEmitted(page);
    await page.click("#pwLoad");
    assert.deepEqual(await sent(page, "presetLoad"), [{}]);
    assert.deepEqual(errors, []);
    await page.close();
});

test("the document store, when the environment has one, supplies and keeps the user default", async () => {
    // A store that keeps its documents in the page, for the test to read.
    const environment = (kind) => {
        window.__docs = { "config/default": { mix: 0.55, wob: 0.9, colour: "red" } };
        const db = { get: async (p) => window.__docs[p], set: async (p, v) => (window.__docs[p] = v) };
        if (kind === "store")
            window.claude = { use: async (name) => (name === "db" ? db : null) };
        if (kind === "throws")
            window.claude = { use: () => { throw new Error("no store here"); } };
        if (kind === "none")
            window.claude = { use: async () => null };
    };

    for (const kind of ["store", "throws", "none", "absent"]) {
        const { page, errors } = await openPageLab(browser, { init: environment, initArg: kind });
        await frames(page, 3);
        const { value } = await selector(page);
        const p = await P(page);
        if (kind === "store") {
            assert.equal(value, "My Default", kind);
            assert.deepEqual([p.mix, p.wob, p.colour], [0.55, 0.9, undefined], kind);
            await page.evaluate(() => window.lab.knobs.mix.set(0.25, false));
            await page.evaluate(() => document.getElementById("saveDef").click());
            await page.waitForFunction(() => document.getElementById("saveDef").textContent === "Saved ✓");
            const doc = await page.evaluate(() => window.__docs["config/default"]);
            assert.equal(doc.mix, 0.25);
            assert.match(doc.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
            await page.evaluate(() => localStorage.clear());
        } else {
            assert.equal(value, "Bramlet", kind);
        }
        assert.deepEqual(errors, [], kind);
        await page.close();
    }
});

test("Copy settings puts the preset keys, to 3 decimals, on the clipboard, or shows them when it cannot", async () => {
    const { page, errors } = await openPageLab(browser);
    await page.evaluate(() => window.lab.knobs.fb.set(0.123456, false));
    await page.evaluate(() => {
        window.__copied = [];
        Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t) => window.__copied.push(t) }, configurable: true });
        document.getElementById("copySet").click();
    });
    await page.waitForFunction(() => document.getElementById("copySet").textContent === "Copied ✓");
    const copied = JSON.parse(await page.evaluate(() => window.__copied[0]));
    assert.equal(copied.fb, 0.123);
    assert.equal(Object.keys(copied).length, 20);

    await page.evaluate(() => {
        Object.defineProperty(navigator, "clipboard", { value: { writeText: async () => { throw new Error("denied"); } }, configurable: true });
        document.getElementById("copySet").click();
    });
    await page.waitForFunction(() => document.getElementById("srcName").textContent.startsWith("{"));
    assert.equal(JSON.parse(await page.textContent("#srcName")).fb, 0.123);
    assert.deepEqual(errors, []);
    await page.close();
});
