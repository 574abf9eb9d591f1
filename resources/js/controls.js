// The switches, the Ducking slider, tempo sync with its division chips, the BPM field and tap
// tempo, the More panel, the STOP control and the on-screen display above the card.
import { emit, PLUGIN } from "./bridge.js";
import { asSetValue } from "./formats.js";
import { knobs } from "./knob.js";
import { DIVS, METER, P, PREVIEW, update } from "./state.js";
import { beatsOf, bpmFromEntry, syncedMs, tapTempo } from "./tempo.js";

const $ = (id) => document.getElementById(id);

// The saturation-type buttons by the page's names.
export const ST = { tape: "stTape", tube: "stTube", fuzz: "stFuzz" };

// The Ducking parameter's range, for reading back the value the processor kept.
const DUCK_RANGE = { min: 0, max: 1 };

// How long the display says "■ CLEAR" after STOP.
export const CLEAR_MS = 700;

let panicUntil = 0;
let tapTimes = [];
let tape = 0;

export function press(el, on) {
    el.setAttribute("aria-pressed", on ? "true" : "false");
}

export function setMode(m) {
    P.mode = m;
    press($("mNormal"), m === "normal");
    press($("mPP"), m === "pp");
    update();
}

// The name is kept as given: a preset that spells it "Tube" lights no button, and the editor
// reads it without regard to case.
export function setSat(name) {
    P.satType = name;
    for (const [n, id] of Object.entries(ST))
        press($(id), n === name);
    update();
}

export function setDuck(v, silent) {
    const duck = Number(v);
    P.duck = Number.isNaN(duck) ? 0 : Math.min(1, Math.max(0, duck));
    const shown = asSetValue(P.duck, DUCK_RANGE);
    const percent = Math.round(100 * shown);
    const slider = $("duck");
    slider.value = String(percent);
    slider.style.setProperty("--p", `${percent}%`);
    $("duckVal").textContent = shown < 0.005 ? "OFF" : `${percent}%`;
    if (!silent)
        update();
}

export function clearDiv() {
    P.div = null;
    for (const chip of $("divs").children)
        press(chip, false);
}

// Shows Sync and the division, and with both in force puts the Time knob on the synced time.
// A division that is none of the eight leaves the time alone.
export function applySync() {
    press($("sync"), P.sync);
    $("divs").classList.toggle("off", !P.sync);
    for (const chip of $("divs").children)
        press(chip, chip.dataset.value === P.div);
    const beats = beatsOf(P.div);
    if (P.sync && P.div && beats !== null && knobs.time)
        knobs.time.set(syncedMs(P.bpm, beats), true);
}

// The Time knob's change callback: turning the time by hand leaves Sync pressed without a
// division, which the page treats as sync not in force.
export function onTimeChange() {
    if (P.sync)
        clearDiv();
    update();
}

export function buildDuck() {
    const slider = $("duck");
    slider.addEventListener("input", () => setDuck(Number(slider.value) / 100));
    slider.addEventListener("dblclick", () => setDuck(0));
    setDuck(P.duck, true);
}

export function buildChips() {
    const row = $("divs");
    for (const d of DIVS) {
        const chip = document.createElement("button");
        chip.type = "button";
        chip.textContent = d.name;
        chip.dataset.value = d.name;
        press(chip, d.name === P.div);
        chip.addEventListener("click", () => {
            P.div = d.name;
            P.sync = true;
            applySync();
            update();
        });
        row.append(chip);
    }
}

function toggle(id, key, after) {
    $(id).addEventListener("click", () => {
        P[key] = !P[key];
        press($(id), P[key]);
        if (after)
            after();
        update();
    });
}

export function installSwitches() {
    $("mNormal").addEventListener("click", () => setMode("normal"));
    $("mPP").addEventListener("click", () => setMode("pp"));
    const redrawFeedback = () => knobs.fb && knobs.fb.draw();
    toggle("bypass", "bypass");
    toggle("agc", "agc", redrawFeedback);
    toggle("dryKill", "dryKill");
    toggle("satOn", "sat", redrawFeedback);
    for (const [name, id] of Object.entries(ST))
        $(id).addEventListener("click", () => setSat(name));

    $("sync").addEventListener("click", () => {
        P.sync = !P.sync;
        if (P.sync && !P.div)
            P.div = "1/8";
        applySync();
        update();
    });

    const field = $("bpm");
    field.addEventListener("change", () => {
        P.bpm = bpmFromEntry(field.value);
        field.value = String(P.bpm);
        applySync();
        update();
    });
    $("tap").addEventListener("click", () => {
        const r = tapTempo(tapTimes, performance.now());
        tapTimes = r.taps;
        if (r.bpm === null)
            return;
        P.bpm = r.bpm;
        field.value = String(P.bpm);
        applySync();
        update();
    });

    installMorePanel();
}

function installMorePanel() {
    const more = document.querySelector(".moredet");
    const summary = more.querySelector("summary");
    $("moreClose").addEventListener("click", () => {
        more.open = false;
        summary.focus();
    });
    // Bubbling, so that Escape in a knob's text entry only cancels the entry.
    document.addEventListener("keydown", (e) => {
        if (e.key === "Escape" && more.open && $("pwin").hidden)
            more.open = false;
    });
}

export function killEchoes() {
    panicUntil = performance.now() + CLEAR_MS;
    if (PLUGIN)
        emit("panic", {});
    else if (PREVIEW.exists)
        PREVIEW.fade();
    showTransport();
    setTimeout(showTransport, CLEAR_MS + 1);
}

export function installStop() {
    const stop = $("osdL");
    stop.addEventListener("click", killEchoes);
    stop.addEventListener("keydown", (e) => {
        if (e.key !== "Enter" && e.key !== " ")
            return;
        e.preventDefault();
        killEchoes();
    });
}

// The transport text in #osdL; rewritten only when it changes, so the pause glyph keeps blinking.
let shownState = null;

function showTransport() {
    const running = PLUGIN ? !!METER.playing : PREVIEW.playing;
    const state = performance.now() < panicUntil ? "clear" : running ? "play" : P.bypass ? "pause" : "stop";
    if (state === shownState)
        return;
    shownState = state;
    const el = $("osdL");
    if (state === "pause") {
        const glyph = document.createElement("span");
        glyph.className = "blink";
        glyph.textContent = "▮▮";
        el.replaceChildren(glyph, " PAUSE");
    } else {
        el.textContent = { clear: "■ CLEAR", play: "▶ PLAY", stop: "■ STOP" }[state];
    }
}

// "SP  h:mm:ss" of whole seconds.
export function counterText(seconds) {
    const t = Math.floor(Math.max(0, Number(seconds) || 0));
    const two = (n) => String(n).padStart(2, "0");
    return `SP  ${Math.floor(t / 3600)}:${two(Math.floor(t / 60) % 60)}:${two(t % 60)}`;
}

// The counter is written only when its text changes: writing the same text still lays out and
// repaints the whole display row, four times a second on an idle page.
export function startOsd() {
    let last = performance.now();
    let shownCounter = null;
    const tick = () => {
        const now = performance.now();
        if (!PLUGIN && PREVIEW.playing)
            tape += (now - last) / 1000;
        last = now;
        showTransport();
        const counter = counterText(PLUGIN ? METER.time : tape);
        if (counter !== shownCounter)
            $("osdR").textContent = shownCounter = counter;
    };
    setInterval(tick, 250);
}
