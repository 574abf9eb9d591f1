// Presets: the seven factory presets, the user default ("My Default") and the user's own presets,
// the preset bar and the preset dialog, "Save as default" and "Copy settings". In the plug-in the
// user's presets are files that the editor keeps ("presetList", "presetSave", "presetDelete",
// "presetLoad", "presetLoaded"); in a browser they live in browser storage.
import { emit, listen, PLUGIN } from "./bridge.js";
import { applySync, press, setDuck, setMode, setSat } from "./controls.js";
import { knobs } from "./knob.js";
import { DEF, P, update } from "./state.js";

const $ = (id) => document.getElementById(id);

// The settings a preset holds, in the order of its JSON object. Bypass is not among them.
export const KEYS = Object.freeze(["agc", "mode", "time", "fb", "hp", "lp", "res", "sat", "satType", "drive", "wob", "mix",
                                   "width", "pan", "duck", "crazy", "sync", "bpm", "div", "dryKill"]);

// The factory presets in the selector's order; a key left out takes its default.
export const PRESETS = Object.freeze({
    "Bramlet": {},
    "Dub Room": { mode: "pp", div: "1/4D", mix: 0.5, drive: 0.6, satType: "tube", hp: 260, lp: 2200, res: 6, wob: 0.35, width: 1 },
    "Slapback 57": { mode: "normal", sync: false, time: 95, mix: 0.35, drive: 0.5, satType: "tube", hp: 80, lp: 5000, res: 0,
                     wob: 0.1, width: 0.3 },
    "Glass Tennis": { mode: "pp", div: "1/16", mix: 0.45, drive: 0.1, satType: "tape", hp: 900, lp: 16000, res: 8, wob: 0.05,
                      width: 1 },
    "Burnt Tape": { mode: "normal", div: "1/4", mix: 0.5, drive: 0.85, satType: "fuzz", hp: 200, lp: 3000, res: 3, wob: 0.7,
                    width: 0.7 },
    "Runaway": { mode: "pp", div: "1/8", mix: 0.5, drive: 0.7, satType: "tape", hp: 350, lp: 4200, res: 5, wob: 0.4, width: 1 },
    "Clean Digital": { mode: "normal", div: "1/8", mix: 0.3, sat: false, hp: 20, lp: 18000, res: 0, wob: 0, width: 1 },
});

export const MY_DEFAULT = "My Default";
export const STORE = "bramlet.userDefault";
export const USER_PRESETS = "tamsel.userPresets";
const DOC = "config/default";
const FLASH_MS = 1400;
export const DELETE_ARM_MS = 2500;

// The user default (a preset object) or null, and the user presets by name. USERP has no
// prototype, so a preset named "__proto__" or "constructor" is an ordinary entry.
export let USER = null;
export const USERP = Object.create(null);

// The document store of the environment, when it offered one.
let db = null;

const isPreset = (v) => v !== null && typeof v === "object";
const round = (v, places) => (typeof v === "number" ? Math.round(v * 10 ** places) / 10 ** places : v);

function pick(source, places) {
    const out = {};
    for (const key of KEYS)
        out[key] = round(source[key], places);
    return out;
}

// The current settings as a preset: numbers to 4 decimals, everything else as held.
export function presetData(source = P) {
    const data = pick(source, 4);
    if (data.div === undefined)
        data.div = null;
    return data;
}

// What the dialog saves under a name typed into it: no characters that file names may not hold,
// at most 40 characters (counted as the user sees them, so no emoji is cut in half).
export function cleanName(text) {
    const name = String(text).trim().replace(/[\\/:*?"<>|]/g, "").trim();
    return Array.from(name).slice(0, 40).join("");
}

// The name of a preset file chosen in a browser, and its preset: the "data" member of a wrapper
// object, or the whole object. Null when the text holds no preset.
export function readPresetFile(fileName, text) {
    let value;
    try {
        value = JSON.parse(text);
    } catch (e) {
        return null;
    }
    const data = isPreset(value) && Object.prototype.hasOwnProperty.call(value, "data") ? value.data : value;
    const name = String(fileName).replace(/\.(tamsel|json)$/i, "");
    return name && isPreset(data) ? { name, data } : null;
}

function readStored(key) {
    try {
        return JSON.parse(localStorage.getItem(key));
    } catch (e) {
        return null;
    }
}

function writeStored(key, value) {
    try {
        localStorage.setItem(key, JSON.stringify(value));
        return true;
    } catch (e) {
        return false;
    }
}

function replaceUserPresets(entries) {
    for (const name of Object.keys(USERP))
        delete USERP[name];
    for (const [name, data] of entries)
        if (typeof name === "string" && name && isPreset(data))
            USERP[name] = data;
}

const userNames = () => Object.keys(USERP).sort((a, b) => a.localeCompare(b));

function option(value, label) {
    const o = document.createElement("option");
    o.value = value;
    o.textContent = label;
    return o;
}

// Rebuilds the selector: "Factory" (My Default first when there is one), then "My presets".
// With keep the selection stays where it still exists; otherwise the first option is selected.
export function fillPresets(keep) {
    const select = $("preset");
    const before = select.value;
    const factory = document.createElement("optgroup");
    factory.label = "Factory";
    if (USER)
        factory.append(option(MY_DEFAULT, MY_DEFAULT));
    for (const name of Object.keys(PRESETS))
        factory.append(option(name, name));
    const groups = [factory];
    const names = userNames();
    if (names.length) {
        const mine = document.createElement("optgroup");
        mine.label = "My presets";
        for (const name of names)
            mine.append(option(`u:${name}`, name));
        groups.push(mine);
    }
    select.replaceChildren(...groups);
    if (keep && [...select.options].some((o) => o.value === before))
        select.value = before;
    else
        select.selectedIndex = 0;
}

function sourceOf(value) {
    const v = String(value);
    if (v === MY_DEFAULT)
        return USER;
    if (v.startsWith("u:"))
        return USERP[v.slice(2)];
    return Object.prototype.hasOwnProperty.call(PRESETS, v) ? PRESETS[v] : null;
}

const KNOB_KEYS = ["time", "fb", "hp", "lp", "res", "drive", "wob", "mix", "width", "pan", "crazy"];

// Applies a preset: the defaults with the current tempo and Kill dry, then every key of the
// preset, Bypass off. Values of the wrong type go in as they are; the knobs clamp theirs.
export function loadPreset(value) {
    const source = sourceOf(value);
    if (!isPreset(source))
        return;
    const next = { ...DEF, bpm: P.bpm, dryKill: P.dryKill };
    for (const key of Object.keys(source))
        if (key !== "__proto__")
            next[key] = source[key];
    next.bypass = false;
    Object.assign(P, next);

    for (const key of KNOB_KEYS)
        knobs[key].set(P[key] ?? 0, true);
    $("bpm").value = String(P.bpm);
    press($("dryKill"), P.dryKill);
    press($("agc"), P.agc);
    press($("satOn"), P.sat);
    press($("bypass"), false);
    setDuck(P.duck ?? 0, true);
    setSat(P.satType);
    setMode(P.mode);
    applySync();
    update();
}

// Adds or replaces a user preset and selects it; with apply it is loaded too.
export function addUserPreset(name, data, apply) {
    if (!name || !isPreset(data))
        return false;
    USERP[name] = data;
    if (!PLUGIN)
        writeStored(USER_PRESETS, USERP);
    fillPresets(true);
    $("preset").value = `u:${name}`;
    if (apply)
        loadPreset(`u:${name}`);
    return true;
}

// Steps through every option of the selector, both groups, wrapping around at either end.
export function stepPreset(step) {
    const select = $("preset");
    const options = [...select.options];
    const count = options.length;
    if (!count)
        return;
    let i = options.findIndex((o) => o.value === select.value);
    i = (i + step + count) % count;
    select.value = options[i].value;
    loadPreset(options[i].value);
}

// In the plug-in the keyboard goes back to the host whenever a preset control is done with.
function dropFocus() {
    const focused = document.activeElement;
    if (focused && focused !== document.body)
        focused.blur();
    emit("unfocus", {});
}

export function note(text) {
    $("pwNote").textContent = text;
}

const dialogOpen = () => !$("pwin").hidden;

export function openPW() {
    renderPW();
    note("");
    $("pwin").hidden = false;
    const value = $("preset").value;
    $("pwName").value = value.startsWith("u:") ? value.slice(2) : "";
    if (PLUGIN)
        dropFocus();
    else
        $("pwName").focus();
}

export function closePW() {
    $("pwin").hidden = true;
    if (PLUGIN)
        dropFocus();
    else
        $("psOpen").focus();
}

function groupTitle(text) {
    const title = document.createElement("div");
    title.className = "pwgroup";
    title.textContent = text;
    return title;
}

// A user row's "✕": the first click arms it, a second within 2.5 s deletes.
function deleteButton(name) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "pwdel";
    button.textContent = "✕";
    button.title = `Delete ${name}`;
    button.setAttribute("aria-label", `Delete ${name}`);
    let timer = 0;
    button.addEventListener("click", () => {
        if (!button.classList.contains("armed")) {
            button.classList.add("armed");
            button.textContent = "Delete?";
            timer = setTimeout(() => {
                button.classList.remove("armed");
                button.textContent = "✕";
            }, DELETE_ARM_MS);
            return;
        }
        clearTimeout(timer);
        delete USERP[name];
        if (PLUGIN)
            emit("presetDelete", { name });
        else
            writeStored(USER_PRESETS, USERP);
        fillPresets(true);
        renderPW();
        note(`Deleted ${name}`);
    });
    return button;
}

function row(value, label, user) {
    const item = document.createElement("div");
    item.className = value === $("preset").value ? "pwitem on" : "pwitem";
    const choose = document.createElement("button");
    choose.type = "button";
    choose.textContent = label;
    choose.addEventListener("click", () => {
        $("preset").value = value;
        loadPreset(value);
        renderPW();
        $("pwName").value = user ? label : "";
        note(`Loaded ${label}`);
    });
    item.append(choose);
    if (user)
        item.append(deleteButton(label));
    return item;
}

export function renderPW() {
    const rows = [groupTitle("Factory")];
    if (USER)
        rows.push(row(MY_DEFAULT, MY_DEFAULT, false));
    for (const name of Object.keys(PRESETS))
        rows.push(row(name, name, false));
    rows.push(groupTitle("My presets"));
    const names = userNames();
    if (!names.length) {
        const empty = document.createElement("div");
        empty.className = "pwempty";
        empty.textContent = "Nothing saved yet. Name the current sound below and press Save.";
        rows.push(empty);
    }
    for (const name of names)
        rows.push(row(`u:${name}`, name, true));
    $("pwList").replaceChildren(...rows);
}

export function savePW() {
    const name = cleanName($("pwName").value);
    if (!name) {
        note("Type a name first");
        $("pwName").focus();
        return;
    }
    const data = presetData();
    addUserPreset(name, data, false);
    if (PLUGIN)
        emit("presetSave", { name, data });
    renderPW();
    note(`Saved ${name}`);
}

async function importChosenFile(field) {
    const file = field.files && field.files[0];
    if (!file)
        return;
    let preset = null;
    try {
        preset = readPresetFile(file.name, await file.text());
    } catch (e) {
        preset = null;
    }
    field.value = "";
    if (!preset || !addUserPreset(preset.name, preset.data, true)) {
        note("That file is not a preset");
        return;
    }
    renderPW();
    note(`Loaded ${file.name}`);
}

// The editor's list replaces every user preset the page knew.
export function receivePresetList(payload) {
    const items = payload && Array.isArray(payload.items) ? payload.items : [];
    replaceUserPresets(items.filter(isPreset).map((item) => [item.name, item.data]));
    fillPresets(true);
    if (dialogOpen())
        renderPW();
}

// A preset file the user imported through the editor's dialog: selected and loaded.
export function receivePresetLoaded(payload) {
    if (!isPreset(payload) || typeof payload.name !== "string" || !addUserPreset(payload.name, payload.data, true))
        return;
    if (dialogOpen()) {
        renderPW();
        note(`Loaded ${payload.name}`);
    }
}

// Start-up: the stored user default and user presets, the selector, the bar, the dialog, file
// import and, in the plug-in, the editor's preset events.
export function installPresets() {
    const stored = readStored(STORE);
    USER = isPreset(stored) ? stored : null;
    const presets = readStored(USER_PRESETS);
    replaceUserPresets(isPreset(presets) ? Object.entries(presets) : []);
    fillPresets(false);

    const select = $("preset");
    select.addEventListener("change", () => {
        loadPreset(select.value);
        if (PLUGIN)
            dropFocus();
    });
    $("psPrev").addEventListener("click", () => stepPreset(-1));
    $("psNext").addEventListener("click", () => stepPreset(1));

    const win = $("pwin");
    $("psOpen").addEventListener("click", openPW);
    $("pwClose").addEventListener("click", closePW);
    $("pwSave").addEventListener("click", savePW);
    $("pwLoad").addEventListener("click", () => {
        if (PLUGIN)
            emit("presetLoad", {});
        else
            $("psFile").click();
    });
    $("psFile").addEventListener("change", (e) => importChosenFile(e.target));
    $("pwName").addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
            e.preventDefault();
            savePW();
        }
    });
    // The dialog is modal: presses and keys inside it go no further into the page.
    win.addEventListener("click", (e) => {
        if (e.target === win)
            closePW();
    });
    for (const type of ["pointerdown", "click", "dblclick", "wheel", "keydown"])
        win.addEventListener(type, (e) => e.stopPropagation());
    document.addEventListener("keydown", (e) => {
        if (e.key !== "Escape" || !dialogOpen())
            return;
        e.stopPropagation();
        closePW();
    }, true);

    if (PLUGIN) {
        listen("presetList", receivePresetList);
        listen("presetLoaded", receivePresetLoaded);
    }
}

function flash(button, text) {
    const before = button.textContent;
    button.textContent = text;
    setTimeout(() => (button.textContent = before), FLASH_MS);
}

// The document store's "config/default", when the environment has a store: it becomes the user
// default and is loaded. The store is used through `get(path)`, which gives the document's fields
// or nothing, and `set(path, fields)`; either may answer with a promise.
async function probeStore() {
    try {
        const env = window.claude;
        if (!env || typeof env.use !== "function")
            return;
        const store = await env.use("db");
        if (!store)
            return;
        db = store;
        const doc = await store.get(DOC);
        if (!isPreset(doc))
            return;
        const fields = {};
        for (const key of KEYS)
            if (Object.prototype.hasOwnProperty.call(doc, key))
                fields[key] = doc[key];
        USER = fields;
        fillPresets(true);
        $("preset").value = MY_DEFAULT;
        loadPreset(MY_DEFAULT);
    } catch (e) {
        // no store, or one that failed: browser storage alone serves
    }
}

async function saveDefault(button) {
    USER = presetData();
    let saved = writeStored(STORE, USER);
    fillPresets(true);
    $("preset").value = MY_DEFAULT;
    if (db) {
        try {
            await db.set(DOC, { ...USER, savedAt: new Date().toISOString() });
            saved = true;
        } catch (e) {
            // the browser storage may still have it
        }
    }
    flash(button, saved ? "Saved ✓" : "Could not save");
}

// The settings as JSON text for the clipboard, numbers to 3 decimals.
export function settingsText(source = P) {
    return JSON.stringify(pick(source, 3));
}

// Start-up, after the presets: the footer's two buttons, the document-store probe and, in a
// browser, the stored user default on the next frame.
export function installDefaults() {
    const saveDef = $("saveDef");
    saveDef.addEventListener("click", () => saveDefault(saveDef));
    probeStore();
    const copy = $("copySet");
    copy.addEventListener("click", () => {
        const text = settingsText();
        Promise.resolve()
            .then(() => navigator.clipboard.writeText(text))
            .then(() => flash(copy, "Copied ✓"), () => ($("srcName").textContent = text));
    });
    if (!PLUGIN && USER)
        requestAnimationFrame(() => {
            $("preset").value = MY_DEFAULT;
            loadPreset(MY_DEFAULT);
        });
}
