// The user's own look: the tint slides the page and card colours from the dark indigo theme to
// a pale rose one, and negative mode inverts the whole page but the Time knob's photograph.
// Both are kept in browser storage and, in plug-in mode, sent to the editor with "ui", which
// stores them in the host's project.
import { emit, PLUGIN } from "./bridge.js";
import { refreshMap } from "./map.js";
import { currentScale } from "./scale.js";
import { readStored, store } from "./storage.js";

// Colour stops at tint 0 and at tint 1, as red, green and blue.
export const TA = [[0x22, 0x10, 0x4a], [0x1a, 0x0a, 0x33], [0x12, 0x07, 0x2a]];
export const TB = [[0x9a, 0x4a, 0x7c], [0x80, 0x38, 0x68], [0x58, 0x24, 0x4a]];
export const PAGE_A = [[0x1e, 0x0a, 0x3d], [0x0e, 0x06, 0x1c]];
export const PAGE_B = [[255, 244, 248], [252, 236, 243]];

// Empty card space: presses and wheel turns there change the tint.
export const NOT_EMPTY = "button, select, input, label, .knob, .kval, #grip, summary, a, #divs, .sizes, .pbar, #map, .more, #osdL";
const NOT_EMPTY_FOR_WHEEL = `${NOT_EMPTY}, #pwin, #pwList`;

// Travel in stage pixels that spans the whole tint range.
export const TINT_TRAVEL = 320;
export const WHEEL_STEP = 0.0012;
export const WHEEL_SAVE_MS = 300;

export let TINT = 0;

export const clampTint = (t) => (Number.isFinite(t) ? Math.min(1, Math.max(0, t)) : 0);

// One colour between a and b, each channel rounded (halves upward).
export function mixColour(a, b, t) {
    const [r, g, bl] = a.map((v, i) => Math.round(v + (b[i] - v) * t));
    return `rgb(${r},${g},${bl})`;
}

// Every colour the tint sets: the page's on the root, the card's gradient on the card.
export function tintColours(t) {
    return {
        page: { "--pg1": mixColour(PAGE_A[0], PAGE_B[0], t), "--pg2": mixColour(PAGE_A[1], PAGE_B[1], t) },
        card: { "--bg1": mixColour(TA[0], TB[0], t), "--bg2": mixColour(TA[1], TB[1], t), "--bg3": mixColour(TA[2], TB[2], t) },
    };
}

// The tint while dragging: right and up raise it, left and down lower it, in on-screen pixels
// divided by the scale, so the same stretch of the card spans the range at any size.
export const dragTint = (t0, dx, dy, scale) => t0 + (dx - dy) / (TINT_TRAVEL * scale);

// The tint after a wheel turn; a turn reported in lines counts 16 pixels a line.
export function wheelTint(t, e) {
    const k = e.deltaMode === 1 ? 16 : 1;
    return t - (e.deltaY * k + e.deltaX * k) * WHEEL_STEP;
}

const card = () => document.querySelector(".unit");

export function setTint(t, save) {
    TINT = clampTint(Number(t));
    const colours = tintColours(TINT);
    for (const [name, value] of Object.entries(colours.page))
        document.documentElement.style.setProperty(name, value);
    for (const [name, value] of Object.entries(colours.card))
        card().style.setProperty(name, value);
    refreshMap();
    if (save) {
        store("tamsel.tint", String(TINT));
        if (PLUGIN)
            emit("ui", { tint: TINT });
    }
}

export function setNeg(on, save) {
    const neg = !!on;
    document.documentElement.classList.toggle("neg", neg);
    document.getElementById("negBtn").setAttribute("aria-pressed", neg ? "true" : "false");
    refreshMap();
    if (save) {
        store("tamsel.neg", neg ? "1" : "0");
        if (PLUGIN)
            emit("ui", { neg });
    }
}

// The negative switch; in browser mode the stored mode comes back (in plug-in mode "state"
// brings the processor's).
export function installNeg() {
    const button = document.getElementById("negBtn");
    button.addEventListener("click", () => setNeg(!document.documentElement.classList.contains("neg"), true));
    if (!PLUGIN && readStored("tamsel.neg") === "1")
        setNeg(true, false);
}

const isEmptySpace = (target, selector) => target instanceof Element && !target.closest(selector);

// Tint by dragging and by wheel on empty card space, then the stored tint (both modes).
export function installTint() {
    const unit = card();
    let drag = null;

    unit.addEventListener("pointerdown", (e) => {
        if (e.button !== 0 || !isEmptySpace(e.target, NOT_EMPTY))
            return;
        e.preventDefault();
        window.getSelection()?.removeAllRanges();
        drag = { x0: e.clientX, y0: e.clientY, t0: TINT, id: e.pointerId };
        try {
            unit.setPointerCapture(e.pointerId);
        } catch (err) {
            // a pointer the browser no longer knows: the drag still follows it
        }
        unit.classList.add("tinting");
    });
    unit.addEventListener("pointermove", (e) => {
        if (drag && e.pointerId === drag.id)
            setTint(dragTint(drag.t0, e.clientX - drag.x0, e.clientY - drag.y0, currentScale()), false);
    });
    const end = (e) => {
        if (!drag || e.pointerId !== drag.id)
            return;
        drag = null;
        unit.classList.remove("tinting");
        setTint(TINT, true);
    };
    unit.addEventListener("pointerup", end);
    unit.addEventListener("pointercancel", end);

    let wheelSave = 0;
    unit.addEventListener("wheel", (e) => {
        if (!isEmptySpace(e.target, NOT_EMPTY_FOR_WHEEL))
            return;
        e.preventDefault();
        setTint(wheelTint(TINT, e), false);
        clearTimeout(wheelSave);
        wheelSave = setTimeout(() => setTint(TINT, true), WHEEL_SAVE_MS);
    }, { passive: false });

    const saved = readStored("tamsel.tint");
    setTint(saved === null ? 0 : Number(saved), false);
}
