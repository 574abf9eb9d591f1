// Sizing the interface. In plug-in mode the card sits on a stage 750 pixels wide that is scaled
// to the editor's window, and the page reports the stage's height ("fit") so that the editor
// can give its window the stage's aspect. In browser mode the card is zoomed by a page scale
// that the grip sets and browser storage keeps.
import { emit, PLUGIN } from "./bridge.js";
import { drawFilter } from "./filter.js";
import { refreshMap } from "./map.js";
import { readStored, store } from "./storage.js";

export const STAGE_WIDTH = 750;
// The stage height assumed before the page has a layout.
export const STAGE_FALLBACK = 878;
export const MIN_STAGE_SCALE = 0.3;

// Browser mode: the width the page scale is measured against, and its range.
export const BASE = 720;
export const MIN_PAGE_SCALE = 0.6;
export const MAX_PAGE_SCALE = 1.8;
export const GRIP_STEP = 0.05;

let S = 1;
let lastFit = 0;

export const currentScale = () => S;

// Where the stage goes in a window: scaled to fit whole, centred, letter-boxed on the page.
export function stageFit(windowWidth, windowHeight, stageHeight) {
    const scale = Math.max(MIN_STAGE_SCALE, Math.min(windowWidth / STAGE_WIDTH, windowHeight / stageHeight));
    return {
        scale,
        left: Math.max(0, (windowWidth - STAGE_WIDTH * scale) / 2),
        top: Math.max(0, (windowHeight - stageHeight * scale) / 2),
    };
}

// A stage height is worth a "fit" only when it moved by more than a pixel since the last one.
export const fitChanged = (height, last) => Math.abs(height - last) > 1;

// Browser mode: the largest page scale the window leaves room for.
export const maxPageScale = (windowWidth) => Math.max(MIN_PAGE_SCALE, Math.min(MAX_PAGE_SCALE, (windowWidth - 32) / BASE));

export const clampPageScale = (v, max) => Math.min(max, Math.max(MIN_PAGE_SCALE, Number.isFinite(v) ? v : 1));

// The grip: two pixels of travel per pixel of card width.
export const gripScale = (s0, dx) => (BASE * s0 + 2 * dx) / BASE;

// A new scale changes the size of both canvases' bitmaps.
const redrawCurve = () => requestAnimationFrame(() => {
    drawFilter();
    refreshMap();
});

function pressSizeButtons(within) {
    for (const b of document.querySelectorAll(".sizes button[data-s]"))
        b.setAttribute("aria-pressed", Math.abs(Number(b.dataset.s) - S) < within ? "true" : "false");
}

export function stageEl() {
    let stage = document.getElementById("stage");
    if (!stage) {
        const card = document.querySelector(".unit");
        stage = document.createElement("div");
        stage.id = "stage";
        card.before(stage);
        stage.appendChild(card);
    }
    return stage;
}

export function fitPlugin() {
    const stage = stageEl();
    const fit = stageFit(window.innerWidth, window.innerHeight, stage.offsetHeight || lastFit || STAGE_FALLBACK);
    S = fit.scale;
    stage.style.transform = `scale(${S.toFixed(4)})`;
    stage.style.left = `${fit.left}px`;
    stage.style.top = `${fit.top}px`;
    pressSizeButtons(0.03);
    redrawCurve();
}

let fitPending = false;

// Several requests within one frame measure the stage once, in the next frame.
export function reportFit() {
    if (!PLUGIN || fitPending)
        return;
    fitPending = true;
    requestAnimationFrame(() => {
        fitPending = false;
        const h = stageEl().offsetHeight;
        if (fitChanged(h, lastFit)) {
            lastFit = h;
            emit("fit", { h });
        }
        fitPlugin();
    });
}

export function setScale(v, save) {
    if (PLUGIN) {
        if (save)
            emit("resize", { s: v });
        return;
    }
    S = clampPageScale(v, maxPageScale(window.innerWidth));
    document.documentElement.style.setProperty("--s", S.toFixed(3));
    pressSizeButtons(0.02);
    const grip = document.getElementById("grip");
    grip.setAttribute("aria-valuenow", String(Math.round(100 * S)));
    grip.setAttribute("aria-valuetext", `${Math.round(100 * S)}%`);
    redrawCurve();
    if (save)
        store("tamsel.size", String(S));
}

function installGrip() {
    const grip = document.getElementById("grip");
    let drag = null;
    grip.addEventListener("pointerdown", (e) => {
        e.preventDefault();
        drag = { x0: e.clientX, s0: S, id: e.pointerId };
        try {
            grip.setPointerCapture(e.pointerId);
        } catch (err) {
            // a pointer the browser no longer knows: the drag still follows it
        }
    });
    grip.addEventListener("pointermove", (e) => {
        if (drag && e.pointerId === drag.id)
            setScale(gripScale(drag.s0, e.clientX - drag.x0), false);
    });
    const end = (e) => {
        if (!drag || e.pointerId !== drag.id)
            return;
        drag = null;
        setScale(S, true);
    };
    grip.addEventListener("pointerup", end);
    grip.addEventListener("pointercancel", end);
    grip.addEventListener("dblclick", () => setScale(1, true));
    grip.addEventListener("keydown", (e) => {
        const step = { ArrowUp: GRIP_STEP, ArrowRight: GRIP_STEP, ArrowDown: -GRIP_STEP, ArrowLeft: -GRIP_STEP }[e.key];
        if (step === undefined)
            return;
        e.preventDefault();
        setScale(S + step, true);
    });
}

// Plug-in mode: the stage, fitted now and on every window resize. Browser mode: the stored
// page scale, the grip, and a scale that shrinks when the window no longer holds it.
export function installScale() {
    for (const b of document.querySelectorAll(".sizes button[data-s]"))
        b.addEventListener("click", () => setScale(Number(b.dataset.s), true));

    if (PLUGIN) {
        stageEl();
        fitPlugin();
        window.addEventListener("resize", fitPlugin);
        return;
    }

    const saved = readStored("tamsel.size");
    setScale(saved === null ? 1 : Number(saved), false);
    installGrip();
    window.addEventListener("resize", () => {
        if (S > maxPageScale(window.innerWidth))
            setScale(S, false);
        redrawCurve();
    });
}
