// Shared harness for the page tests: builds the page once per test process (or takes the one
// named by BUILT_PAGE), runs Debian's Chromium headless, and opens the page either as in a
// browser or as in the plug-in, with a fake bridge object standing in for the editor.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { isDeepStrictEqual } from "node:util";
import { build } from "esbuild";
import { chromium } from "playwright-core";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

const CHROMIUM_ARGS = ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync", "--disable-quic"];

// The five events the editor sends to the page.
export const EDITOR_EVENTS = ["state", "meters", "presetList", "presetLoaded", "update"];

const temps = [];
process.on("exit", () => {
    for (const dir of temps)
        rmSync(dir, { recursive: true, force: true });
});

function tempDir(prefix) {
    const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
    temps.push(dir);
    return dir;
}

let builtPage = null;

// Path of the built index.html.
export function pagePath() {
    if (process.env.BUILT_PAGE)
        return path.resolve(process.env.BUILT_PAGE);
    if (!builtPage) {
        const out = path.join(tempDir("tamsel-page-"), "index.html");
        const r = spawnSync(process.execPath, [path.join(ROOT, "resources/build.mjs"), "--out", out], { encoding: "utf8" });
        if (r.status !== 0)
            throw new Error(`page build failed:\n${r.stderr}`);
        builtPage = out;
    }
    return builtPage;
}

// Lets pages start Web Audio without a click (a script's click() is no user gesture).
export const AUTOPLAY = "--autoplay-policy=no-user-gesture-required";

// How long a test waits for what it expects before it calls it a hang: far beyond what a busy
// machine takes, so that only a fault reaches it. Also the browser's limit for every wait of its
// own (clicks, waitForFunction).
export const HANG_GUARD_MS = 60_000;

// One browser per test file; close it in an `after` hook. `args`: further Chromium switches.
export async function launchBrowser({ args = [] } = {}) {
    const context = await chromium.launchPersistentContext(tempDir("tamsel-chromium-"), {
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: true,
        args: [...CHROMIUM_ARGS, ...args],
        // Taller than the plug-in stage (750 px wide, about 850 px high), so that the stage
        // shows at scale 1 unless a test gives another size.
        viewport: { width: 750, height: 1000 },
    });
    context.setDefaultTimeout(HANG_GUARD_MS);
    return context;
}

// A browser of its own, closed when the test ends, whose pages run on a clock that the test
// drives: time flows while a page starts, and once `pauseClock` has stopped it only
// `page.clock.runFor` moves it, firing the page's timers and animation frames exactly when they
// are due however busy the machine is (`page.clock.resume` lets it flow again). The clock belongs
// to the whole browser, so a test that stops it does not share the file's browser.
export async function launchClockedBrowser(t, options) {
    const browser = await launchBrowser(options);
    t.after(() => browser.close());
    await browser.clock.install();
    return browser;
}

// Stops the page's clock, a second on from the page's present.
export async function pauseClock(page) {
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
}

// Reads `read()` again and again until it gives `want` (deeply equal), or a value for which
// `want(value)` holds when `want` is a function; returns the last value read. Past the hang guard
// the last value is returned as it is, for the test's own assertion to show. For what the page
// does on its own timers, which a test cannot time.
export async function eventually(read, want, guardMs = HANG_GUARD_MS) {
    const done = typeof want === "function" ? want : (value) => isDeepStrictEqual(value, want);
    const end = Date.now() + guardMs;
    for (;;) {
        const value = await read();
        if (done(value) || Date.now() > end)
            return value;
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

// Stands in for the framework's bridge object. Every emitted event is recorded together with
// the events that had a listener at that moment.
function installFakeBridge() {
    const listeners = new Map();
    const emitted = [];
    window.__JUCE__ = {
        backend: {
            emitEvent(name, payload) {
                emitted.push({ name, payload: JSON.parse(JSON.stringify(payload ?? null)),
                               listening: [...listeners.keys()].filter((k) => listeners.get(k).length > 0) });
            },
            addEventListener(name, fn) {
                if (!listeners.has(name))
                    listeners.set(name, []);
                listeners.get(name).push(fn);
                return [name, listeners.get(name).length - 1];
            },
            removeEventListener([name, i]) {
                if (listeners.has(name))
                    listeners.get(name)[i] = null;
            },
        },
    };
    window.__fakeBridge = {
        emitted,
        deliver(name, payload) {
            for (const fn of listeners.get(name) || [])
                if (fn)
                    fn(payload);
        },
    };
}

// Sets browser storage before the page's first start in a tab (not again on a reload): each
// key to its text, or removes it when the value is null.
function seedStorage(items) {
    if (sessionStorage.getItem("__seeded"))
        return;
    sessionStorage.setItem("__seeded", "1");
    for (const [key, value] of Object.entries(items)) {
        if (value === null)
            localStorage.removeItem(key);
        else
            localStorage.setItem(key, value);
    }
}

// Opens the page in a new tab. `plugin`: inject the fake bridge before the page's script runs.
// `storage`: browser storage to set first (see seedStorage); pages of one browser share it.
// The returned `errors` collects uncaught exceptions and console errors.
export async function openPage(context, { plugin = false, viewport, storage } = {}) {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => {
        if (m.type() === "error")
            errors.push(m.text());
    });
    if (viewport)
        await page.setViewportSize(viewport);
    if (plugin)
        await page.addInitScript(installFakeBridge);
    if (storage)
        await page.addInitScript(seedStorage, storage);
    await page.goto(pathToFileURL(pagePath()).href);
    await page.evaluate(() => document.fonts.ready);
    return { page, errors };
}

export const openBrowserMode = (context, options = {}) => openPage(context, { ...options, plugin: false });
export const openPluginMode = (context, options = {}) => openPage(context, { ...options, plugin: true });

// Events the page has sent so far (plug-in mode), oldest first: [{ name, payload, listening }];
// with `name`, only those of that name. The page reports its stage height ("fit") on its own
// schedule after start, which may fall after a test's clearEmitted; those reports are left out
// unless asked for by name.
export async function emitted(page, name) {
    const all = await page.evaluate(() => window.__fakeBridge.emitted);
    return all.filter((e) => (name ? e.name === name : e.name !== "fit"));
}

// Waits until the page has sent at least `count` events named `name`; returns them.
export async function emittedAtLeast(page, name, count = 1) {
    return eventually(() => emitted(page, name), (events) => events.length >= count);
}

export async function clearEmitted(page) {
    await page.evaluate(() => (window.__fakeBridge.emitted.length = 0));
}

// Delivers an event from the editor to the page's listeners.
export async function emitByBackend(page, name, payload) {
    await page.evaluate(([n, p]) => window.__fakeBridge.deliver(n, p), [name, payload]);
}

// A "state" payload as the editor builds it, keys in the editor's order, with `changes` applied.
export function editorState(changes = {}) {
    return { time: 250, fb: 0.13, hp: 120, lp: 6000, res: 0, drive: 0, wob: 0.2, mix: 0.4, width: 1, pan: 0, duck: 0,
             crazy: 0, mode: "pp", sat: true, satType: "tape", agc: true, dryKill: false, bypass: false, sync: true,
             div: "1/8", bpm: 120, version: "1.1.5", tint: 0, neg: false, ...changes };
}

// Waits until every animation and transition on show that comes to an end has ended (a panel's
// slide-in, the theme's fade); endless ones (a blinking glyph) keep running, and those inside a
// closed panel do not advance at all.
export async function animationsDone(page) {
    await page.evaluate((guardMs) => Promise.race([
        Promise.all(document.getAnimations()
            .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity && a.effect?.target?.checkVisibility())
            .map((a) => a.finished.catch(() => {}))),
        new Promise((resolve) => setTimeout(resolve, guardMs)),
    ]), HANG_GUARD_MS);
}

// Waits for `frames` animation frames of the page.
export async function frames(page, count = 2) {
    await page.evaluate((n) => new Promise((done) => {
        const tick = (left) => (left <= 0 ? done() : requestAnimationFrame(() => tick(left - 1)));
        tick(n);
    }), count);
}

// A bare page holding the page's styles and the eleven knobs made by the real knob module,
// each with a change callback that records its calls in `lab.calls` ([key, value] pairs).
// Tests reach the knobs through `lab.knobs` and the record through `lab.P`.
export async function openKnobLab(context) {
    const bundle = await build({
        stdin: {
            contents: `
                import { KNOB_LIST, knobs, makeKnob } from "./resources/js/knob.js";
                import { P, resetP } from "./resources/js/state.js";
                const calls = [];
                window.lab = { calls, knobs, P };
                resetP();
                for (const spec of KNOB_LIST)
                    makeKnob(document.getElementById(spec.place), { ...spec, on: (v) => calls.push([spec.key, v]) });`,
            resolveDir: ROOT,
        },
        bundle: true,
        format: "iife",
        write: false,
    });
    const html = readFileSync(pagePath(), "utf8");
    const styles = html.match(/<style>\n[^]*?<\/style>\n<style>\n([^]*?)\n<\/style>/)[1];
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.setContent(`<!doctype html><style>${styles}</style><div class="unit"><div id="kOrbel"></div>`
                          + `<div id="kMain" class="knobs"></div><div id="kMore" class="knobs"></div><div id="kHidden" class="knobs"></div></div>`);
    await page.addScriptTag({ content: bundle.outputFiles[0].text });
    return { page, errors };
}

// The real page (markup, styles, start-up) with its modules reachable from tests: the page's
// script is replaced by the same modules bundled with an entry that puts them on `window.lab`
// (`lab.state`, `lab.knobs`, `lab.map`, `lab.filter`, `lab.bridge`, `lab.presets`, `lab.preview`,
// `lab.tint`, `lab.scale`). The knob picture is left out. Options as for openPage, plus `init`: a
// function (with `initArg`) that runs in the page before its script, to stand in for what an
// environment offers.
export async function openPageLab(context, { plugin = false, viewport, storage, init, initArg } = {}) {
    const bundle = await build({
        stdin: {
            contents: `
                import "./resources/js/main.js";
                import * as bridge from "./resources/js/bridge.js";
                import * as filter from "./resources/js/filter.js";
                import { knobs } from "./resources/js/knob.js";
                import * as map from "./resources/js/map.js";
                import * as presets from "./resources/js/presets.js";
                import * as preview from "./resources/js/preview.js";
                import * as scale from "./resources/js/scale.js";
                import * as state from "./resources/js/state.js";
                import * as tint from "./resources/js/tint.js";
                window.lab = { bridge, filter, knobs, map, presets, preview, scale, state, tint };`,
            resolveDir: ROOT,
        },
        bundle: true,
        format: "iife",
        write: false,
        plugins: [{
            name: "no-picture",
            setup(b) {
                b.onResolve({ filter: /^knob-picture$/ }, () => ({ path: "knob-picture", namespace: "picture" }));
                b.onLoad({ filter: /.*/, namespace: "picture" }, () => ({ contents: "export const PICTURE = '';", loader: "js" }));
            },
        }],
    });
    const html = readFileSync(pagePath(), "utf8");
    const start = html.lastIndexOf("<script>\n") + "<script>\n".length;
    const end = html.lastIndexOf("\n</script>");
    const file = path.join(tempDir("tamsel-lab-"), "index.html");
    writeFileSync(file, html.slice(0, start) + bundle.outputFiles[0].text.replace(/<\/script/gi, "<\\/script") + html.slice(end));

    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    if (viewport)
        await page.setViewportSize(viewport);
    if (plugin)
        await page.addInitScript(installFakeBridge);
    if (storage)
        await page.addInitScript(seedStorage, storage);
    if (init)
        await page.addInitScript(init, initArg);
    await page.goto(pathToFileURL(file).href);
    await page.evaluate(() => document.fonts.ready);
    return { page, errors };
}

// RGBA of a canvas's bitmap at a point given in the canvas's CSS pixels.
export async function canvasPixel(page, id, x, y) {
    return page.evaluate(([cid, px, py]) => {
        const c = document.getElementById(cid);
        const k = c.width / c.clientWidth;
        return [...c.getContext("2d").getImageData(Math.floor(px * k), Math.floor(py * k), 1, 1).data];
    }, [id, x, y]);
}

// Pixels of a PNG, decoded by the browser: RGBA bytes, row by row. They come back as one base64
// text, which crosses to the test far faster than an array of numbers.
export async function pixelsOf(page, png) {
    const rgba = await page.evaluate(async (b64) => {
        const img = new Image();
        img.src = `data:image/png;base64,${b64}`;
        await img.decode();
        const c = document.createElement("canvas");
        c.width = img.width;
        c.height = img.height;
        const ctx = c.getContext("2d");
        ctx.drawImage(img, 0, 0);
        const data = ctx.getImageData(0, 0, c.width, c.height).data;
        let text = "";
        for (let i = 0; i < data.length; i += 0x8000)
            text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return btoa(text);
    }, png.toString("base64"));
    return new Uint8Array(Buffer.from(rgba, "base64"));
}
