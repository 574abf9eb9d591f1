// The filter curve: the echo loop's low cut and high cut with their shared resonance, drawn on
// a log axis from 20 Hz to 20 kHz, with a draggable dot at each cutoff. The Low cut and High
// cut knobs are hidden; these dots are how the user sets them.
import { hz } from "./formats.js";
import { clamp, knobs, valuesAsSet } from "./knob.js";
import { fit, themeColours } from "./map.js";
import { FDOTS, nearestDot, P } from "./state.js";

const LC_DEFAULT = 120;
const HC_DEFAULT = 6000;

// Second-order low-pass at lp, its Q from the resonance in dB.
export function highCutGain(f, lp, res) {
    const q = Math.pow(10, res / 20);
    const r = f / lp;
    return 1 / Math.sqrt((1 - r * r) ** 2 + (r / q) ** 2);
}

// Second-order high-pass at hp; it takes only 60 % of the resonance.
export function lowCutGain(f, hp, res) {
    const q = Math.pow(10, (res * 0.6) / 20);
    const r = hp / f;
    return 1 / Math.sqrt((1 - r * r) ** 2 + (r / q) ** 2);
}

// Level in dB of both filters together at frequency f.
export function responseDb(f, p = P) {
    return 20 * Math.log10(highCutGain(f, p.lp, p.res) * lowCutGain(f, p.hp, p.res));
}

export const freqX = (f, W) => (Math.log(f / 20) / Math.log(1000)) * W;
export const xFreq = (fraction) => 20 * Math.pow(1000, clamp(fraction, 0, 1));
// 0 dB sits 18 % down; each 30 dB of cut takes 78 % of the height.
export const levelY = (d, H) => 0.18 * H + (-d / 30) * 0.78 * H;

// The dot being dragged ("hp" or "lp"), or null.
export let FDRAG = null;

// The cutoff a drag to frequency f gives: each cut keeps clear of the other (the low cut at
// most 80 % of the high cut, the high cut at least 125 % of the low cut).
export function dragValue(key, f, p = P) {
    return key === "hp" ? clamp(f, 20, Math.min(2000, p.lp * 0.8)) : clamp(f, Math.max(400, p.hp * 1.25), 18000);
}

// Baseline of a dot's label: above the dot, or below it when the dot is near the top.
export const labelBaseline = (cy) => (cy > 18 ? cy - 10 : cy + 18);

// Height of a dot's label (9 px text and its descent) and the least gap between two labels.
const LABEL_HEIGHT = 11;
const LABEL_GAP = 4;

// Left edges of the two dot labels, low cut first: each centred over its dot and kept 1 px
// inside the canvas; when the cutoffs are so close that the labels would print over each
// other, they are pushed apart about their middle, still inside the canvas. The low cut's
// label stays the left one, as its dot always is.
export function placeLabels([low, high], W) {
    const x = [low, high].map(({ cx, w }) => clamp(cx - w / 2, 1, W - 1 - w));
    if (Math.abs(low.baseline - high.baseline) >= LABEL_HEIGHT)
        return x;
    const overlap = x[0] + low.w + LABEL_GAP - x[1];
    if (overlap <= 0)
        return x;
    const left = clamp(x[0] - overlap / 2, 1, W - 1 - (low.w + LABEL_GAP + high.w));
    return [left, left + low.w + LABEL_GAP];
}

export function drawFilter() {
    const canvas = document.getElementById("fcurve");
    // While the More panel is closed the curve has no size; it is drawn when the panel opens.
    if (!canvas || !canvas.getClientRects().length)
        return;
    const { ctx, W, H } = fit(canvas);
    ctx.clearRect(0, 0, W, H);
    if (!W || !H)
        return;
    const c = themeColours();

    ctx.lineWidth = 1;
    ctx.strokeStyle = c.grid;
    ctx.beginPath();
    const lines = [[100, "100"], [1000, "1k"], [10000, "10k"]].map(([f, text]) => [Math.round(freqX(f, W)) + 0.5, text]);
    for (const [x] of lines) {
        ctx.moveTo(x, 0);
        ctx.lineTo(x, H);
    }
    ctx.stroke();

    ctx.beginPath();
    for (let x = 0; x <= W; x++) {
        const y = clamp(levelY(responseDb(20 * Math.pow(1000, x / W)), H), 0, H + 2);
        if (x)
            ctx.lineTo(x, y);
        else
            ctx.moveTo(x, y);
    }
    ctx.strokeStyle = c.cyan;
    ctx.lineWidth = 1.8;
    ctx.stroke();
    ctx.lineTo(W, H);
    ctx.lineTo(0, H);
    ctx.closePath();
    ctx.fillStyle = "rgba(127, 0, 255, 0.16)";
    ctx.fill();

    FDOTS.length = 0;
    ctx.font = "9px 'IBM Plex Mono', monospace";
    const labels = [];
    const set = valuesAsSet(P);
    for (const [k, f, tag] of [["hp", P.hp, "LC "], ["lp", P.lp, "HC "]]) {
        const px = freqX(f, W);
        const cy = clamp(levelY(responseDb(f), H), 7, H - 7);
        ctx.beginPath();
        ctx.arc(px, cy, FDRAG === k ? 6.5 : 5.5, 0, 2 * Math.PI);
        ctx.fillStyle = "#ffffff";
        ctx.shadowColor = "#ffffff";
        ctx.shadowBlur = 8;
        ctx.fill();
        ctx.shadowBlur = 0;
        ctx.lineWidth = 2;
        ctx.strokeStyle = "#7F00FF";
        ctx.stroke();
        const text = tag + hz(set[k]);
        labels.push({ text, cx: px, w: ctx.measureText(text).width, baseline: labelBaseline(cy) });
        FDOTS.push({ k, px, W });
    }
    placeLabels(labels, W).forEach((x, i) => ctx.fillText(labels[i].text, x, labels[i].baseline));

    ctx.fillStyle = c.dim;
    for (const [x, text] of lines)
        ctx.fillText(text, x + 3, H - 4);
}

// Horizontal fraction of the curve under the pointer, in on-screen units so it holds at any
// stage scale.
function fractionAt(canvas, e) {
    const r = canvas.getBoundingClientRect();
    return r.width ? clamp((e.clientX - r.left) / r.width, 0, 1) : 0;
}

function apply(key, f) {
    knobs[key].set(dragValue(key, f));
}

export function installFilterDrag() {
    const canvas = document.getElementById("fcurve");
    canvas.addEventListener("pointerdown", (e) => {
        if (e.button !== 0)
            return;
        // The press belongs to the curve alone: the card's tint drag must not start.
        e.stopPropagation();
        const fraction = fractionAt(canvas, e);
        FDRAG = nearestDot(fraction);
        canvas.setPointerCapture(e.pointerId);
        apply(FDRAG, xFreq(fraction));
    });
    canvas.addEventListener("pointermove", (e) => {
        if (FDRAG)
            apply(FDRAG, xFreq(fractionAt(canvas, e)));
    });
    const end = () => {
        if (!FDRAG)
            return;
        FDRAG = null;
        drawFilter();
    };
    canvas.addEventListener("pointerup", end);
    canvas.addEventListener("pointercancel", end);
    canvas.addEventListener("lostpointercapture", end);
    canvas.addEventListener("dblclick", (e) => {
        const key = nearestDot(fractionAt(canvas, e));
        knobs[key].set(key === "hp" ? LC_DEFAULT : HC_DEFAULT);
    });
    const more = canvas.closest("details");
    if (more)
        more.addEventListener("toggle", () => more.open && drawFilter());
}
