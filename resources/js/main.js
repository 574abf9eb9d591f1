// Start-up of the page, in this order: each step relies on the ones before it. In plug-in mode
// "ready" goes out last, so every answer of the editor finds its listener installed.
import { PICTURE } from "knob-picture";
import { detectMode, emit, listen, PLUGIN } from "./bridge.js";
import { KNOB_LIST, makeKnob } from "./knob.js";
import { FLAGS, METER, P, resetMeter, resetP, update } from "./state.js";

const $ = (id) => document.getElementById(id);

function showUpdate(u) {
    if (!u || !u.version)
        return;
    $("updText").textContent = `Update ${u.version} is out`;
    $("updBar").title = u.notes || "";
    $("updBar").hidden = false;
}

function setDuck(v, silent) {
    const duck = Number(v);
    P.duck = Number.isNaN(duck) ? 0 : Math.min(1, Math.max(0, duck));
    if (!silent)
        update();
}

function setNeg(on) {
    document.documentElement.classList.toggle("neg", !!on);
    $("negBtn").setAttribute("aria-pressed", on ? "true" : "false");
}

function onTimeChange() {
    if (P.sync)
        P.div = null;
    update();
}

function applyState() {
    FLAGS.APPLYING = true;
    try {
        // the snapshot is applied by the event client
    } finally {
        FLAGS.APPLYING = false;
        FLAGS.GOT_STATE = true;
    }
}

function receiveMeters(m) {
    for (const key of Object.keys(METER))
        delete METER[key];
    Object.assign(METER, m || {}, { at: performance.now() });
}

function start() {
    // 1. Mode.
    detectMode();

    // 2. Update notice.
    window.showUpdate = showUpdate;
    if (PLUGIN)
        listen("update", (u) => showUpdate(u));

    // 3. Flags and meters.
    FLAGS.APPLYING = false;
    FLAGS.GOT_STATE = false;
    resetMeter();
    if (PLUGIN)
        document.documentElement.classList.add("in-plugin");

    // 4. Parameters.
    resetP();

    // 5. Knobs, then the Ducking slider and the division chips.
    for (const spec of KNOB_LIST)
        makeKnob($(spec.place), { ...spec, pic: spec.picture ? PICTURE : undefined, on: spec.key === "time" ? onTimeChange : update });
    window.setDuck = setDuck;

    // 6. Switches and tap tempo.

    // 7. Presets and the negative switch.
    if (PLUGIN) {
        listen("presetList", () => {});
        listen("presetLoaded", () => {});
    }
    window.setNeg = setNeg;

    // 8. STOP, default preset, document store, copy settings.
    // 9. Filter-curve drag and tint.
    // 10. Scale.
    // 11. On-screen display timer.

    // 12. Sync, the first general update (sends nothing yet), the echo map's loop.
    update();

    // 13. Plug-in mode: the feed listeners, then "ready" as the very last step.
    if (PLUGIN) {
        listen("state", applyState);
        listen("meters", receiveMeters);
        emit("ready", {});
    }
}

start();
