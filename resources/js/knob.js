// Rotary knobs: one factory for the eleven knobs, the value-to-position mapping, the drawing of
// arc and pointer, the gestures and the typed entry. A knob's value lives in P under its key.
import { emit } from "./bridge.js";
import { asSetValue, fmtCrazy, fmtMix, fmtPan, fmtRes, fmtWidth, hz, ms, pct } from "./formats.js";
import { P } from "./state.js";

export const knobs = {};

// The eleven knobs in the order they are built. `place` is the id of their parent element.
export const KNOB_LIST = [
    { key: "time", label: "TIME", place: "kOrbel", min: 20, max: 2000, log: true, def: 250, fmt: ms, picture: true },
    { key: "fb", label: "Feedback", place: "kMain", min: 0, max: 1.1, def: 0.13, fmt: pct, warn: (v) => v > 1 },
    { key: "mix", label: "Mix", place: "kMain", min: 0, max: 1, def: 0.4, fmt: fmtMix },
    { key: "pan", label: "Pan", place: "kMain", min: -1, max: 1, def: 0, fmt: fmtPan },
    { key: "hp", label: "Low cut", place: "kHidden", min: 20, max: 2000, log: true, def: 120, fmt: hz },
    { key: "lp", label: "High cut", place: "kHidden", min: 400, max: 18000, log: true, def: 6000, fmt: hz },
    { key: "res", label: "Resonance", place: "kMore", min: -6, max: 14, def: 0, fmt: fmtRes },
    { key: "drive", label: "Heat", place: "kMain", min: 0, max: 1, def: 0, fmt: pct },
    { key: "crazy", label: "Go Crazy", place: "kMain", min: 0, max: 1, def: 0, fmt: fmtCrazy },
    { key: "wob", label: "Wobble", place: "kMore", min: 0, max: 1, def: 0.2, fmt: pct },
    { key: "width", label: "Width", place: "kMore", min: 0, max: 1, def: 1, fmt: fmtWidth },
];

const START = 0.75 * Math.PI;
const END = 2.25 * Math.PI;
const SVGNS = "http://www.w3.org/2000/svg";

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Position 0..1 of a value. Anything that maps to no number (a log knob's 0 or a negative
// value, a missing preset value) takes the start of the range.
export function posOf(o, v) {
    const n = o.log ? Math.log(v / o.min) / Math.log(o.max / o.min) : (v - o.min) / (o.max - o.min);
    return Number.isNaN(n) ? 0 : clamp(n, 0, 1);
}

export function valOf(o, n) {
    return o.log ? o.min * Math.pow(o.max / o.min, n) : o.min + (o.max - o.min) * n;
}

// The part of a wheel event that turns a knob: the vertical delta, or with Shift held the
// horizontal one (browsers turn a Shift+wheel sideways). A plain sideways scroll or swipe gives
// 0 and turns nothing, so it neither changes the value nor counts as a gesture.
export const wheelDelta = (e) => e.deltaY || (e.shiftKey ? e.deltaX : 0);

// The value a knob takes when it is set to v: v itself within the range. A value that comes
// from outside (a synced time, a typed entry, a preset) is kept as it is rather than taken
// through the position and back, which would lose its last bit and round 62.5 ms to "62 ms" or
// show 1000 ms as "1000 ms". What is no number takes the start of the range.
export function valueFor(o, v) {
    const x = Number(v);
    return Number.isNaN(x) ? o.min : clamp(x, o.min, o.max);
}

// The text a knob shows for v: its display of v as it was set (see `asSetValue` in formats.js).
export const shown = (o, v) => o.fmt(asSetValue(v, o));

// A copy of the parameter record p with every knob's value as it was set, for the readouts
// that work on several values at once.
export function valuesAsSet(p) {
    const out = { ...p };
    for (const o of KNOB_LIST)
        out[o.key] = asSetValue(p[o.key], o);
    return out;
}

const num = (v) => String(Math.round(v * 1000) / 1000);

// SVG path of the arc from angle a0 to a1 (screen coordinates, clockwise) around (c, c).
export function arcPath(c, r, a0, a1) {
    const large = a1 - a0 > Math.PI ? 1 : 0;
    return `M${num(c + r * Math.cos(a0))} ${num(c + r * Math.sin(a0))}`
           + `A${r} ${r} 0 ${large} 1 ${num(c + r * Math.cos(a1))} ${num(c + r * Math.sin(a1))}`;
}

// Reads a typed value the way people write it for this knob ("1.5 s", "2,5k", "40% wet",
// "+3 dB", "L 30"); null when the text holds no number.
export function parseEntry(text, o) {
    const t = String(text).trim().toLowerCase().replace(",", ".");
    let n = parseFloat(t.replace(/[^0-9.+-]/g, ""));
    if (!Number.isFinite(n))
        return null;
    if (o.key === "time" && /\d\s*s$/.test(t) && !t.endsWith("ms"))
        n *= 1000;
    else if ((o.key === "hp" || o.key === "lp") && t.includes("k"))
        n *= 1000;
    else if (o.max <= 1.2 && (t.includes("%") || Math.abs(n) > o.max))
        n /= 100; // a percentage; its magnitude decides, so that "-30" on Pan reads as -0.3
    // The pan display names the side by letter; typed back, "L 30" must stay on the left.
    if (o.key === "pan" && t.startsWith("l") && n > 0)
        n = -n;
    return clamp(n, o.min, o.max);
}

function svgEl(name, attrs) {
    const el = document.createElementNS(SVGNS, name);
    for (const [k, v] of Object.entries(attrs))
        el.setAttribute(k, v);
    return el;
}

// Markup of a standard knob: track, value arc, cap and pointer in a 64-unit view box.
function standardFace(svg) {
    const track = svgEl("path", { class: "ktrack" });
    const arc = svgEl("path", { class: "karc" });
    const cap = svgEl("circle", { class: "kcap", cx: 32, cy: 32, r: 20 });
    const pointer = svgEl("line", { class: "kptr", x1: 32, y1: 24, x2: 32, y2: 15 });
    svg.append(track, arc, cap, pointer);
    return { track, arc, pointer, c: 32, r: 27 };
}

// Markup of the Time knob: the whole photograph turns with the value, so the group holding
// halo, picture and marker is the pointer.
function pictureFace(svg, picture) {
    const defs = svgEl("defs", {});
    const grad = svgEl("radialGradient", { id: "orbelHalo" });
    for (const [offset, color, opacity] of [["74%", "#fff8ee", 1], ["88%", "#ecdcff", 0.9], ["100%", "#9a5cff", 0]])
        grad.append(svgEl("stop", { offset, "stop-color": color, "stop-opacity": opacity }));
    const clip = svgEl("clipPath", { id: "orbelClip" });
    clip.append(svgEl("circle", { cx: 100, cy: 100, r: 84 }));
    const shadow = svgEl("filter", { id: "orbelShadow", x: "-20%", y: "-20%", width: "140%", height: "140%" });
    shadow.append(svgEl("feDropShadow", { dx: 0, dy: 4, stdDeviation: 5, "flood-color": "#7F00FF", "flood-opacity": 0.55 }));
    defs.append(grad, clip, shadow);

    const track = svgEl("path", { class: "ktrack" });
    const arc = svgEl("path", { class: "karc" });
    const pointer = svgEl("g", { class: "orbel", filter: "url(#orbelShadow)" });
    const halo = svgEl("circle", { class: "halo", cx: 100, cy: 100, r: 96, fill: "url(#orbelHalo)" });
    const photo = svgEl("image", { class: "photo", x: 12, y: 12, width: 176, height: 176, "clip-path": "url(#orbelClip)",
                                   preserveAspectRatio: "xMidYMid slice" });
    photo.setAttribute("href", picture || "");
    const marker = svgEl("circle", { class: "marker", cx: 100, cy: 28, r: 5 });
    pointer.append(halo, photo, marker);
    svg.append(defs, track, arc, pointer);
    return { track, arc, pointer, c: 100, r: 96 };
}

// Builds a knob inside `parent` and returns it; see KNOB_LIST for the options, plus `on`,
// the change callback, and `pic`, the picture of the Time knob.
export function makeKnob(parent, o) {
    const wrap = document.createElement("div");
    wrap.className = o.picture ? "kwrap big" : "kwrap";
    const el = document.createElement("div");
    el.className = "knob";
    el.id = `k-${o.key}`;
    el.tabIndex = 0;
    el.setAttribute("role", "slider");
    el.setAttribute("aria-label", o.label);
    el.setAttribute("aria-valuemin", "0");
    el.setAttribute("aria-valuemax", "1");
    const label = document.createElement("div");
    label.className = "klabel";
    label.textContent = o.label;
    const val = document.createElement("div");
    val.className = "kval";
    val.title = "Click to type a value";

    // The Time knob's face is 200 units across; its glow reaches 134 units from the centre, and its
    // picture is drawn 40 units beyond the face on each side (see the style sheet).
    const viewBox = o.picture ? "-40 -40 280 280" : "0 0 64 64";
    const svg = svgEl("svg", { viewBox, "aria-hidden": "true", focusable: "false" });
    const face = o.picture ? pictureFace(svg, o.pic) : standardFace(svg);
    face.track.setAttribute("d", arcPath(face.c, face.r, START, END));
    el.append(svg);
    wrap.append(el, label, val);
    parent.append(wrap);

    const k = { el, val, o, n: posOf(o, P[o.key]), entry: null };

    k.draw = () => {
        const a = START + (END - START) * k.n;
        face.arc.setAttribute("d", k.n > 0.002 ? arcPath(face.c, face.r, START, a) : "");
        face.arc.style.stroke = o.warn && o.warn(P[o.key]) ? "var(--warn)" : "var(--copper)";
        const deg = ((a - START) * 180) / Math.PI - 135;
        face.pointer.setAttribute("transform", `rotate(${num(deg)} ${face.c} ${face.c})`);
        const text = shown(o, P[o.key]);
        if (!k.entry)
            val.textContent = text;
        el.setAttribute("aria-valuetext", text);
        el.setAttribute("aria-valuenow", k.n.toFixed(3));
    };

    k.set = (v, silent) => {
        P[o.key] = valueFor(o, v);
        k.n = posOf(o, P[o.key]);
        k.draw();
        if (!silent)
            o.on(P[o.key]);
    };

    const step = (d) => {
        k.n = clamp(k.n + d, 0, 1);
        P[o.key] = valOf(o, k.n);
        k.draw();
        o.on(P[o.key]);
    };

    let dragY = null;
    el.addEventListener("pointerdown", (e) => {
        if (e.button !== 0)
            return;
        el.setPointerCapture(e.pointerId);
        dragY = e.clientY;
    });
    el.addEventListener("pointermove", (e) => {
        if (dragY === null || e.clientY === dragY)
            return;
        const d = (dragY - e.clientY) * (e.shiftKey ? 0.0012 : 0.006);
        dragY = e.clientY;
        step(d);
    });
    const endDrag = () => (dragY = null);
    el.addEventListener("pointerup", endDrag);
    el.addEventListener("pointercancel", endDrag);
    el.addEventListener("lostpointercapture", endDrag);

    el.addEventListener("wheel", (e) => {
        e.preventDefault();
        const delta = wheelDelta(e);
        if (delta)
            step(-Math.sign(delta) * (e.shiftKey ? 0.005 : 0.025));
    }, { passive: false });

    el.addEventListener("dblclick", () => k.set(o.def));

    el.addEventListener("keydown", (e) => {
        const dir = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1 }[e.key];
        if (!dir)
            return;
        e.preventDefault();
        step(dir * (e.shiftKey ? 0.005 : 0.03));
    });

    val.addEventListener("click", (e) => {
        e.stopPropagation();
        if (!k.entry)
            openEntry(k);
    });

    k.draw();
    knobs[o.key] = k;
    return k;
}

// Replaces the value text by a field; Enter or leaving the field applies, Escape cancels.
function openEntry(k) {
    const { val, o } = k;
    const before = { width: val.style.width, height: val.style.height, display: val.style.display };
    val.style.height = `${val.offsetHeight}px`;
    val.style.width = `${Math.max(60, val.offsetWidth)}px`;
    val.style.display = "inline-block";

    const input = document.createElement("input");
    input.type = "text";
    input.className = "kin";
    input.setAttribute("aria-label", `${o.label} value`);
    input.value = val.textContent;
    k.entry = input;
    val.textContent = "";
    val.append(input);

    let done = false;
    const finish = (apply) => {
        if (done)
            return;
        done = true;
        const typed = input.value;
        k.entry = null;
        input.remove();
        Object.assign(val.style, before);
        if (apply) {
            const v = parseEntry(typed, o);
            if (v !== null)
                k.set(v);
        }
        k.draw();
    };

    input.addEventListener("keydown", (e) => {
        e.stopPropagation();
        if (e.key !== "Enter" && e.key !== "Escape")
            return;
        e.preventDefault();
        finish(e.key === "Enter");
        emit("unfocus", {});
    });
    for (const type of ["keyup", "keypress", "pointerdown", "click", "dblclick"])
        input.addEventListener(type, (e) => e.stopPropagation());
    input.addEventListener("blur", () => finish(true));

    input.focus();
    input.select();
}
