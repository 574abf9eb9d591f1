import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { EDITOR_EVENTS, emitByBackend, emitted, launchBrowser, launchClockedBrowser, openBrowserMode, openPluginMode, pagePath, pauseClock } from "./harness.mjs";
import { pathToFileURL } from "node:url";

let browser;
before(async () => (browser = await launchBrowser()));
after(async () => browser?.close());

test("browser mode builds the whole page, loads nothing else and has no bridge to talk to", async () => {
    const requests = [];
    browser.on("request", (r) => requests.push(r.url()));
    const { page, errors } = await openBrowserMode(browser);
    const seen = await page.evaluate(() => ({
        inPlugin: document.documentElement.classList.contains("in-plugin"),
        knobs: [...document.querySelectorAll(".knob")].map((k) => k.id).sort(),
        updateHidden: document.getElementById("updBar").hidden,
        globals: ["showUpdate", "setDuck", "setNeg"].map((n) => typeof window[n]),
        bridge: typeof window.__JUCE__,
    }));
    assert.deepEqual(errors, []);
    assert.equal(seen.inPlugin, false);
    assert.equal(seen.bridge, "undefined");
    assert.deepEqual(seen.knobs, ["k-crazy", "k-drive", "k-fb", "k-hp", "k-lp", "k-mix", "k-pan", "k-res", "k-time", "k-width", "k-wob"]);
    assert.equal(seen.updateHidden, true);
    assert.deepEqual(seen.globals, ["function", "function", "function"]);
    assert.deepEqual(requests.filter((u) => !u.startsWith("data:")), [pathToFileURL(pagePath()).href]);
    await page.close();
});

test("plug-in mode listens to all five editor events before it emits ready, as its last event", async (t) => {
    const { page, errors } = await openPluginMode(await launchClockedBrowser(t));
    await pauseClock(page); // past the delayed start-up work, on the page's own clock
    const sent = await emitted(page);
    const ready = sent.findIndex((e) => e.name === "ready");
    assert.ok(ready >= 0, "ready was emitted");
    assert.equal(sent.filter((e) => e.name === "ready").length, 1);
    assert.deepEqual(sent[ready].payload, {});
    for (const name of EDITOR_EVENTS)
        assert.ok(sent[ready].listening.includes(name), `listening to "${name}" before ready`);
    assert.ok(sent.slice(0, ready).every((e) => e.name !== "params"), "no params before ready");
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains("in-plugin")));

    // Whatever the editor answers, the page takes it without failing.
    await emitByBackend(page, "presetList", { items: [] });
    await emitByBackend(page, "update", { version: "9.9.9", url: "https://example.invalid/", notes: "n" });
    await emitByBackend(page, "meters", { l: 0.1, r: 0.2, gr: -1, playing: true, time: 3, bpm: 120, wl: [], wr: [] });
    await emitByBackend(page, "state", { time: 500, fb: 0.5, mode: "normal", sync: false, div: "", satType: "tube" });
    await emitByBackend(page, "presetLoaded", { name: "x", data: { time: 300 } });
    assert.deepEqual(errors, []);
    await page.close();
});
