// The page's end of the event protocol in plug-in mode: "params" merged per animation frame,
// the "state" and "meters" feed, gestures ("touch"), handing the keyboard back to the host
// ("unfocus"), the update notice and the edition link.
import { emit, listen, PLUGIN } from "./bridge.js";
import { applySync, clearDiv, press, setDuck, setMode, setSat } from "./controls.js";
import { knobs, wheelDelta } from "./knob.js";
import { refreshMap } from "./map.js";
import { FLAGS, METER, nearestDot, onUpdate, P, readouts, update } from "./state.js";

const $ = (id) => document.getElementById(id);

// The "params" payload: every setting of P, in the order the editor applies them.
export function paramsPayload(p) {
    return {
        time: p.time,
        fb: p.fb,
        hp: p.hp,
        lp: p.lp,
        res: p.res,
        drive: p.drive,
        wob: p.wob,
        mix: p.mix,
        width: p.width,
        pan: p.pan ?? 0,
        duck: p.duck ?? 0,
        crazy: p.crazy ?? 0,
        mode: p.mode,
        sat: !!p.sat,
        satType: p.satType,
        agc: !!p.agc,
        dryKill: !!p.dryKill,
        bypass: !!p.bypass,
        sync: !!p.sync && !!p.div,
        div: p.div || "",
    };
}

let sendPending = false;

// Several changes within one frame leave as one "params" with the values of that frame.
export function sendParams() {
    if (sendPending)
        return;
    sendPending = true;
    requestAnimationFrame(() => {
        sendPending = false;
        emit("params", paramsPayload(P));
    });
}

// The general update's share: ask for a "params", except while a "state" is being applied or
// before the first one (the page's defaults are not the effect's settings).
export function installSending() {
    onUpdate(() => {
        if (PLUGIN && !FLAGS.APPLYING && FLAGS.GOT_STATE)
            sendParams();
    });
}

const present = (s, key) => s[key] !== undefined && s[key] !== null;
const KNOB_KEYS = ["time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "crazy"];
const SWITCH_KEYS = ["sat", "agc", "dryKill", "bypass"];

// Display settings that "state" carries; main hands in the tint and negative-mode setters.
const display = { setTint: () => {}, setNeg: () => {} };

// Shows an editor snapshot without answering it.
export function applyState(s) {
    FLAGS.APPLYING = true;
    try {
        if (!s || typeof s !== "object")
            return;
        const bpm = Number(s.bpm);
        if (present(s, "bpm") && Number.isFinite(bpm) && bpm !== 0)
            P.bpm = Math.round(bpm);
        for (const key of KNOB_KEYS)
            if (present(s, key))
                knobs[key].set(Number(s[key]), true);
        for (const key of SWITCH_KEYS) {
            P[key] = !!s[key];
            press($(key === "sat" ? "satOn" : key), P[key]);
        }
        P.sync = !!s.sync;
        if (!P.sync)
            clearDiv();
        else if (s.div)
            P.div = String(s.div);
        setSat(s.satType || "tape");
        setMode(s.mode === "normal" ? "normal" : "pp");
        applySync();
        knobs.fb.draw();
        update();
        if (present(s, "duck"))
            setDuck(s.duck, true);
        if (present(s, "tint"))
            display.setTint(Number(s.tint), false);
        if (present(s, "version"))
            $("ver").textContent = `v${s.version}`;
        if (present(s, "neg"))
            display.setNeg(!!s.neg, false);
    } finally {
        FLAGS.APPLYING = false;
        FLAGS.GOT_STATE = true;
    }
}

// Keeps the last meters (the echo map, meters and display read them) and follows the host's
// tempo between snapshots.
export function receiveMeters(m) {
    for (const key of Object.keys(METER))
        delete METER[key];
    Object.assign(METER, m && typeof m === "object" ? m : {}, { at: performance.now() });
    const bpm = Math.round(Number(METER.bpm));
    if (Number.isFinite(bpm) && bpm !== 0 && bpm !== P.bpm) {
        P.bpm = bpm;
        applySync();
        readouts();
    }
    refreshMap();
}

export function installFeed({ setTint, setNeg }) {
    display.setTint = setTint;
    display.setNeg = setNeg;
    listen("state", applyState);
    listen("meters", receiveMeters);
}

// Controls that are not knobs, by element id, and the parameter their gestures touch.
export const TOUCHK = {
    mNormal: "mode",
    mPP: "mode",
    bypass: "bypass",
    satOn: "sat",
    stTape: "satType",
    stTube: "satType",
    stFuzz: "satType",
    sync: "sync",
    agc: "agc",
    dryKill: "dryKill",
    duck: "duck",
    map: "time",
};

// The parameter a press or wheel on `target` at horizontal position `x` works, or null.
export function touchKeyOf(target, x) {
    if (!(target instanceof Element))
        return null;
    const knob = target.closest('.knob[id^="k-"]');
    if (knob)
        return knob.id.slice(2);
    if (target.closest("#divs button"))
        return "div";
    const curve = target.closest("#fcurve");
    if (curve) {
        const box = curve.getBoundingClientRect();
        return nearestDot(box.width > 0 ? (x - box.left) / box.width : 0);
    }
    const named = target.closest("[id]");
    return (named && TOUCHK[named.id]) || null;
}

let touched = null;
let wheelTimer = 0;

export const WHEEL_END_MS = 400;

function touchOn(key) {
    if (key === touched)
        return;
    touchOff();
    touched = key;
    emit("touch", { key, on: true });
}

// The end goes out two frames later, after the gesture's last "params".
function touchOff() {
    if (touched === null)
        return;
    const key = touched;
    touched = null;
    requestAnimationFrame(() => requestAnimationFrame(() => emit("touch", { key, on: false })));
}

export function installTouchTracking() {
    const opts = { capture: true, passive: true };
    window.addEventListener("pointerdown", (e) => {
        const key = e.button === 0 ? touchKeyOf(e.target, e.clientX) : null;
        if (!key)
            return;
        clearTimeout(wheelTimer);
        touchOn(key);
    }, opts);
    window.addEventListener("pointerup", touchOff, opts);
    window.addEventListener("pointercancel", touchOff, opts);
    window.addEventListener("wheel", (e) => {
        const key = wheelDelta(e) ? touchKeyOf(e.target, e.clientX) : null;
        if (!key)
            return;
        touchOn(key);
        clearTimeout(wheelTimer);
        wheelTimer = setTimeout(touchOff, WHEEL_END_MS);
    }, opts);
}

// Inputs that take typed text. A range slider, a checkbox or a file input takes no typing and
// hands the keyboard back like any other control.
const TYPED_INPUTS = new Set(["text", "search", "number", "email", "url", "tel", "password"]);

// Fields where the user types keep the keyboard; a select counts as one only for the keys it
// does not need (Space and Enter go back to the host there too).
export function isTextTarget(el) {
    if (!(el instanceof Element))
        return false;
    const input = el.closest("input");
    if (input)
        return TYPED_INPUTS.has(input.type);
    return !!el.closest("textarea, select, [contenteditable]") || el.isContentEditable;
}

const inSelect = (el) => el instanceof Element && !!el.closest("select");
const isSpace = (e) => e.key === " " || e.code === "Space";

// Hands the keyboard back to the host, so that Space starts and stops its transport.
export function giveBackKeys() {
    const focused = document.activeElement;
    if (isTextTarget(focused) && !inSelect(focused))
        return;
    if (focused && focused !== document.body)
        focused.blur();
    emit("unfocus", {});
}

export function installKeyboardRules() {
    window.addEventListener("keydown", (e) => {
        if (isTextTarget(e.target) && !inSelect(e.target))
            return;
        if (!isSpace(e) && e.key !== "Enter")
            return;
        e.preventDefault();
        e.stopImmediatePropagation();
        giveBackKeys();
    }, true);
    const swallow = (e) => {
        if (isTextTarget(e.target) && !inSelect(e.target))
            return;
        e.preventDefault();
        e.stopImmediatePropagation();
    };
    window.addEventListener("keyup", (e) => {
        if (isSpace(e) || e.key === "Enter")
            swallow(e);
    }, true);
    window.addEventListener("keypress", (e) => {
        if (isSpace(e))
            swallow(e);
    }, true);
    window.addEventListener("pointerup", (e) => {
        if (!isTextTarget(e.target))
            setTimeout(giveBackKeys, 0);
    }, true);
    document.addEventListener("focusin", (e) => {
        const el = e.target;
        if (el === document.body || isTextTarget(el))
            return;
        setTimeout(() => {
            if (document.activeElement === el)
                el.blur();
        }, 0);
    });
}

// The editor is always the page: no browser menu with history or reload items (a text field
// keeps its editing menu), and a file or link dropped anywhere opens nothing. The editor
// refuses every navigation away from the page as well; these rules keep the web engine from
// even offering one.
export function installPageRules() {
    window.addEventListener("contextmenu", (e) => {
        if (!(isTextTarget(e.target) && !e.target.closest("select")))
            e.preventDefault();
    }, true);
    for (const name of ["dragover", "drop"])
        window.addEventListener(name, (e) => e.preventDefault(), true);
}

// The update notice: the last notice shown, or null.
let U = null;

export function showUpdate(u) {
    if (!u || !u.version)
        return;
    U = u;
    $("updText").textContent = `Update ${u.version} is out`;
    $("updBar").title = u.notes || "";
    $("updBar").hidden = false;
}

export function installUpdateNotice() {
    window.showUpdate = showUpdate;
    if (PLUGIN)
        listen("update", showUpdate);
    $("updGet").addEventListener("click", (e) => {
        if (!U)
            return;
        e.preventDefault();
        if (PLUGIN)
            emit("openUrl", { url: U.url });
        else
            window.open(U.url, "_blank", "noopener");
    });
    $("updX").addEventListener("click", () => {
        if (!U)
            return;
        $("updBar").hidden = true;
        if (PLUGIN)
            emit("updateDismiss", { version: U.version });
    });
}

// In the plug-in the editor opens the edition link in the system browser; a browser follows it.
export function installEditionLink() {
    const link = $("getCorvel");
    link.addEventListener("click", (e) => {
        if (!PLUGIN)
            return;
        e.preventDefault();
        emit("openUrl", { url: link.href });
    });
}
