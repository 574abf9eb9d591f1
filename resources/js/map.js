// The echo map: the page's own estimate of the repeats drawn over a time grid, the live echo
// trace, the two output meters and the echo-limit bar, and the readouts under it. Dragging or
// wheeling the map sets the delay time.
import { PLUGIN } from "./bridge.js";
import { ms } from "./formats.js";
import { clamp, knobs, valuesAsSet } from "./knob.js";
import { METER, onUpdate, P, PREVIEW } from "./state.js";

const MAX_TAPS = 64;
const QUIET = 0.004; // a repeat this soft is no longer drawn or counted
const STALE_MS = 500; // scope data older than this is treated as absent

// Feedback as the loop really runs it: without saturation or Auto gain nothing holds a runaway
// loop down, so the effect caps it just below unity.
export function effFb(p = P) {
    return p.sat || p.agc ? p.fb : Math.min(p.fb, 0.97);
}

// The repeats the current settings give: [{ t: seconds after the dry sound, a: 0..1,
// side: "L" | "R" | "B" }], at most 64 and none softer than QUIET. Computed afresh each time.
export function taps_(p = P) {
    const lpN = Math.log(p.lp / 400) / Math.log(45);
    const hpN = Math.log(p.hp / 20) / Math.log(100);
    const tone = (0.8 + 0.2 * lpN) * (1 - 0.12 * hpN);
    const fb = effFb(p);
    const pp = p.mode === "pp";
    const out = [];
    let a = 1;
    for (let n = 1; n <= MAX_TAPS; n++) {
        if (!(a >= QUIET))
            break;
        out.push({ t: (n * p.time) / 1000, a: Math.min(a, 1), side: pp ? (n % 2 ? "L" : "R") : "B" });
        // In ping-pong the right side is fed straight from the left; only the way back to the
        // left passes the feedback gain, once for both crossings.
        a *= tone * (pp ? (n % 2 ? 1 : fb * fb) : fb);
        if (p.sat)
            a = Math.min(a, 1);
    }
    return out;
}

export const isEndless = (p = P) => effFb(p) >= 0.99;

// Texts of the four readouts under the map, from the values as they were set.
export function readoutTexts(given = P) {
    const p = valuesAsSet(given);
    const taps = taps_(p);
    const endless = isEndless(p);
    const last = taps[taps.length - 1];
    return {
        mode: p.mode === "pp" ? "PING-PONG" : "NORMAL",
        time: (p.sync && p.div ? `${p.div} · ` : "") + ms(p.time),
        rep: endless ? "∞" : String(taps.length),
        tail: endless ? "endless" : last ? `${last.t.toFixed(1)} s` : "—",
    };
}

const $ = (id) => document.getElementById(id);

export function showReadouts() {
    const r = readoutTexts();
    $("rMode").textContent = r.mode;
    $("rTime").textContent = r.time;
    $("rRep").textContent = r.rep;
    $("rTail").textContent = r.tail;
}

// Seconds shown across the map: the whole tail when it is short, at most 12 s, never less
// than 2 s, and no more than 16 delays so that short delays stay readable.
export function mapSpan(taps, time) {
    const last = taps.length ? taps[taps.length - 1].t : 1;
    return Math.max(2, Math.min(12, last * 1.08, (time / 1000) * 16));
}

// Seconds between grid lines: a beat while Sync is on, else whole or quarter seconds.
export function gridStep(p, span) {
    return p.sync ? 60 / p.bpm : span > 6 ? 1 : 0.25;
}

// Height (0..1) of an output meter for a linear peak, and whether it is near clipping.
export function meterLevel(peak) {
    const db = 20 * Math.log10(Math.abs(Number(peak) || 0) + 0.000001);
    return { n: clamp((db + 48) / 48, 0, 1), warn: db > -1 };
}

// The echo-limit bar for a gain reduction of r dB (0 or below): fill width in percent and text.
export function limitView(r) {
    const db = Number(r) || 0;
    return { width: clamp(-db / 18, 0, 1) * 100, text: `${db < -0.05 ? db.toFixed(1) : "0.0"} dB` };
}

// The size of a canvas's bitmap for its on-screen size: the CSS pixels W x H it draws in and the
// scale k. The stage's scale in plug-in mode sharpens the bitmap when it enlarges and never
// coarsens it below the device ratio.
export function measure(canvas) {
    const rect = canvas.getBoundingClientRect();
    let W = canvas.clientWidth;
    let H = canvas.clientHeight;
    if (!W || !H) {
        W = rect.width;
        H = rect.height;
    }
    const k = (window.devicePixelRatio || 1) * Math.max(1, W ? rect.width / W : 1);
    return { W, H, k, bw: Math.round(W * k), bh: Math.round(H * k) };
}

// Sizes a canvas's bitmap to its on-screen size and returns a context that draws in CSS pixels
// of a W x H area.
export function fit(canvas, size = measure(canvas)) {
    const { W, H, k, bw, bh } = size;
    if (canvas.width !== bw)
        canvas.width = bw;
    if (canvas.height !== bh)
        canvas.height = bh;
    const ctx = canvas.getContext("2d");
    ctx.setTransform(k, 0, 0, k, 0, 0);
    return { ctx, W, H, k };
}

const BUF = new Float32Array(1024);

// The theme's canvas colours, read back from the style sheet.
export function themeColours() {
    const css = getComputedStyle(document.documentElement);
    const v = (name) => css.getPropertyValue(name).trim();
    return { grid: v("--grid"), dim: v("--scr-dim"), ink: v("--scr-ink"), copper: v("--copper"), cyan: v("--cyan"),
             warn: v("--warn") };
}

function trace(ctx, values, n, every, W, mid, half, dir) {
    ctx.beginPath();
    for (let i = 0; i < n; i++) {
        const x = 18 + (i / n) * (W - 48);
        const y = mid + (dir * half) / 2 + values[i * every] * half * 0.9;
        if (i)
            ctx.lineTo(x, y);
        else
            ctx.moveTo(x, y);
    }
    ctx.stroke();
}

function peakOf(analyser) {
    analyser.getFloatTimeDomainData(BUF);
    const n = Math.min(512, analyser.fftSize);
    let m = 0;
    for (let i = 0; i < n; i++)
        m = Math.max(m, Math.abs(BUF[i]));
    return m;
}

let lastBar = null;
let lastVal = null;

function showLimit(r) {
    const { width, text } = limitView(r);
    const bar = `${width}%`;
    if (bar !== lastBar)
        $("grBar").style.width = lastBar = bar;
    if (text !== lastVal)
        $("grVal").textContent = lastVal = text;
}

// Whether the live trace comes from the last "meters": only while it is fresh.
const meterTraceShown = (now) => PLUGIN && METER.at !== undefined && now - METER.at < STALE_MS;

// Draws one picture of the map from its inputs (see `mapInputs`) and the preview engine's live
// signals; it reads nothing else, so whatever it draws is part of what `frame` compares.
export function paintMap(canvas = $("map"), inputs = currentInputs(canvas, performance.now())) {
    const { size, colours: c } = inputs;
    const { ctx, W, H } = fit(canvas, size);
    ctx.clearRect(0, 0, W, H);
    if (!W || !H)
        return;
    const top = 6;
    const bot = H - 14;
    const mid = (top + bot) / 2;
    const half = (bot - top) / 2 - 4;
    const p = valuesAsSet(inputs.p); // as the readouts take them, so the span's label reads the same way
    const taps = taps_(p);
    const span = mapSpan(taps, p.time);
    const X = (t) => 18 + (t / span) * (W - 48);

    ctx.globalAlpha = 1;
    ctx.lineWidth = 1;
    ctx.strokeStyle = c.grid;
    ctx.beginPath();
    const step = gridStep(p, span);
    // A host may report a tempo that makes no step at all; draw no beat lines then.
    if (step > 0 && Number.isFinite(step)) {
        for (let i = 0; i * step <= span; i++) {
            const x = X(i * step) + 0.5;
            ctx.moveTo(x, top);
            ctx.lineTo(x, bot);
        }
    }
    ctx.moveTo(18, mid + 0.5);
    ctx.lineTo(W - 30, mid + 0.5);
    ctx.stroke();

    ctx.fillStyle = c.dim;
    ctx.font = "10px 'IBM Plex Mono', monospace";
    ctx.fillText("L", 2, top + 10);
    ctx.fillText("R", 2, bot - 2);
    ctx.fillText(`${span.toFixed(1)}s`, W - 60, bot + 13);
    ctx.fillText("0", 16, bot + 13);

    ctx.globalAlpha = 0.35;
    if (PREVIEW.exists && PREVIEW.playing) {
        ctx.strokeStyle = c.copper;
        PREVIEW.echoL.getFloatTimeDomainData(BUF);
        trace(ctx, BUF, 512, 2, W, mid, half, -1);
        ctx.strokeStyle = c.cyan;
        PREVIEW.echoR.getFloatTimeDomainData(BUF);
        trace(ctx, BUF, 512, 2, W, mid, half, 1);
    } else if (inputs.wave) {
        for (const [values, colour, dir] of [[inputs.wave[0], c.copper, -1], [inputs.wave[1], c.cyan, 1]]) {
            if (!Array.isArray(values) || !values.length)
                continue;
            ctx.strokeStyle = colour;
            trace(ctx, values, values.length, 1, W, mid, half, dir);
        }
    }
    ctx.globalAlpha = 1;

    ctx.fillStyle = c.ink;
    ctx.fillRect(X(0) - 1.5, mid - half, 3, 2 * half);

    const shown = taps.filter((tap) => tap.t <= span);
    const outer = (tap) => (tap.side === "L" ? mid - Math.max(1.5, tap.a * half) : mid + Math.max(1.5, tap.a * half));
    if (p.mode === "pp") {
        ctx.strokeStyle = "#ffffff";
        for (let i = 0; i + 1 < shown.length; i++) {
            ctx.globalAlpha = 0.35 * shown[i].a + 0.08;
            ctx.beginPath();
            ctx.moveTo(X(shown[i].t), outer(shown[i]));
            ctx.lineTo(X(shown[i + 1].t), outer(shown[i + 1]));
            ctx.stroke();
        }
        ctx.globalAlpha = 1;
    }
    ctx.fillStyle = "#ffffff";
    ctx.shadowColor = "#7F00FF";
    for (const tap of shown) {
        const h = Math.max(1.5, tap.a * half);
        const y0 = tap.side === "R" ? mid : mid - h;
        const y1 = tap.side === "L" ? mid : mid + h;
        ctx.shadowBlur = 8 * tap.a;
        ctx.fillRect(X(tap.t) - 2, y0, 4, y1 - y0);
    }
    ctx.shadowBlur = 0;

    let peaks = inputs.peaks;
    if (!peaks && PREVIEW.exists)
        peaks = [peakOf(PREVIEW.outL), peakOf(PREVIEW.outR)];
    for (const [i, x] of [[0, W - 16], [1, W - 8]]) {
        ctx.fillStyle = c.grid;
        ctx.fillRect(x, top, 4, bot - top);
        if (!peaks)
            continue;
        const { n, warn } = meterLevel(peaks[i]);
        const y = bot - (bot - top) * n;
        ctx.fillStyle = warn ? c.warn : c.ink;
        ctx.fillRect(x, y, 4, bot - y);
    }
}

// Everything a picture of the map is drawn from, apart from the preview engine's live signals:
// the bitmap's size, the theme's colours, the parameters the picture shows, the plug-in's output
// peaks and, while fresh, its echo trace. `paintMap` reads only these, and two pictures with equal
// inputs are equal, pixel for pixel.
function mapInputs(size, colours, now, p = P) {
    const trace = meterTraceShown(now);
    return {
        size: { W: size.W, H: size.H, k: size.k, bw: size.bw, bh: size.bh },
        colours,
        p: { time: p.time, fb: p.fb, lp: p.lp, hp: p.hp, mode: p.mode, sat: p.sat, agc: p.agc, sync: p.sync, bpm: p.bpm },
        peaks: PLUGIN ? [METER.l, METER.r] : null,
        wave: trace ? [METER.wl ?? null, METER.wr ?? null] : null,
    };
}

// Whether two sets of inputs are equal: plain values by identity, arrays and records member by
// member.
function sameInputs(a, b) {
    if (a === b)
        return true;
    if (Array.isArray(a) || Array.isArray(b))
        return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => sameInputs(v, b[i]));
    if (a === null || b === null || typeof a !== "object" || typeof b !== "object")
        return false;
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && sameInputs(a[k], b[k]));
}

let drawnInputs = null;
let looping = false;
let idleFrames = 0;
let staleTimer = 0;
// Frames without a change after which the loop stops asking for frames until something wakes it.
const PARK_AFTER_FRAMES = 30;

const currentInputs = (canvas, now) => mapInputs(measure(canvas), themeColours(), now);

// The live trace disappears STALE_MS after the last "meters" without any event saying so: a
// check is due just then.
function watchStaleness(now) {
    clearTimeout(staleTimer);
    if (meterTraceShown(now))
        staleTimer = setTimeout(refreshMap, METER.at + STALE_MS - now + 1);
}

function frame() {
    const canvas = $("map");
    const now = performance.now();
    const inputs = currentInputs(canvas, now);
    if (PREVIEW.exists || !sameInputs(inputs, drawnInputs)) {
        paintMap(canvas, inputs);
        drawnInputs = inputs;
        idleFrames = 0;
    } else {
        idleFrames++;
    }

    if (PLUGIN)
        showLimit(METER.gr);
    else if (PREVIEW.exists)
        showLimit(PREVIEW.reduction());
    watchStaleness(now);

    // The preview engine's signals change all the time and are not compared: while it exists,
    // every frame is painted.
    looping = PREVIEW.exists || idleFrames < PARK_AFTER_FRAMES;
    if (looping)
        requestAnimationFrame(frame);
}

// Checks the map once per animation frame and paints it only when something it draws has
// changed. While nothing changes the loop parks, so an idle page asks for no frames at all;
// `refreshMap` wakes it.
export function drawMap() {
    if (looping)
        return;
    looping = true;
    idleFrames = 0;
    frame();
}

// Called whenever something the map draws may have changed (parameters, meters, the tint, the
// stage's scale, the canvas's size): compares at once and wakes the loop only on a change, so
// meters that repeat themselves cost no frame.
export function refreshMap() {
    if (looping)
        return;
    const now = performance.now();
    if (PREVIEW.exists || !sameInputs(currentInputs($("map"), now), drawnInputs))
        drawMap();
    else if (PLUGIN)
        showLimit(METER.gr);
    watchStaleness(now);
}

// Starts the map: the first picture, the triggers that no other module announces (the canvas's
// own size), and a slow check that catches what no event announces at all (a device pixel
// ratio, a style sheet's colour).
export function installMap() {
    drawMap();
    onUpdate(refreshMap);
    if (typeof ResizeObserver === "function")
        new ResizeObserver(refreshMap).observe($("map"));
    setInterval(refreshMap, 250);
}

// Dragging left or right scales the delay time exponentially from where the press began;
// the wheel steps it by 5 %.
export function installMapDrag() {
    const map = $("map");
    let drag = null;
    map.addEventListener("pointerdown", (e) => {
        // Only the main button: the press is also what opens the host's change gesture.
        if (e.button !== 0)
            return;
        map.setPointerCapture(e.pointerId);
        drag = { x0: e.clientX, t0: P.time };
        map.classList.add("grabbing");
        e.preventDefault();
    });
    map.addEventListener("pointermove", (e) => {
        if (!drag)
            return;
        const f = e.shiftKey ? 0.0015 : 0.006;
        knobs.time.set(clamp(drag.t0 * Math.exp((e.clientX - drag.x0) * f), 20, 2000));
    });
    const end = () => {
        drag = null;
        map.classList.remove("grabbing");
    };
    map.addEventListener("pointerup", end);
    map.addEventListener("pointercancel", end);
    map.addEventListener("lostpointercapture", end);
    map.addEventListener("wheel", (e) => {
        e.preventDefault();
        // A sideways scroll (or Shift turning the wheel sideways) carries no vertical step; it
        // must not count as a change, which would drop the note division.
        if (!e.deltaY)
            return;
        knobs.time.set(clamp(P.time * Math.exp(-Math.sign(e.deltaY) * 0.05), 20, 2000));
    }, { passive: false });
}
