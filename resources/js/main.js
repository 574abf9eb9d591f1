// Start-up of the page, in this order: each step relies on the ones before it. In plug-in mode
// "ready" goes out last, so every answer of the editor finds its listener installed.
import { PICTURE } from "knob-picture";
import { detectMode, emit, PLUGIN } from "./bridge.js";
import { installEditionLink, installFeed, installKeyboardRules, installPageRules, installSending, installTouchTracking,
         installUpdateNotice } from "./client.js";
import { applySync, buildChips, buildDuck, installStop, installSwitches, onTimeChange, setDuck, startOsd } from "./controls.js";
import { drawFilter, installFilterDrag } from "./filter.js";
import { KNOB_LIST, makeKnob } from "./knob.js";
import { installMap, installMapDrag, showReadouts } from "./map.js";
import { installDefaults, installPresets } from "./presets.js";
import { followSettings, installPreview } from "./preview.js";
import { installScale, reportFit, stageEl } from "./scale.js";
import { FLAGS, onReadouts, onUpdate, resetMeter, resetP, update } from "./state.js";
import { installNeg, installTint, setNeg, setTint } from "./tint.js";

const $ = (id) => document.getElementById(id);

function start() {
    // 1. Mode.
    detectMode();

    // 2. Update notice and the edition link.
    installUpdateNotice();
    installEditionLink();

    // 3. Flags, meters and the general update's sending.
    FLAGS.APPLYING = false;
    FLAGS.GOT_STATE = false;
    resetMeter();
    if (PLUGIN)
        document.documentElement.classList.add("in-plugin");
    installSending();

    // 4. Parameters.
    resetP();

    // 5. Knobs, then the Ducking slider and the division chips.
    for (const spec of KNOB_LIST)
        makeKnob($(spec.place), { ...spec, pic: spec.picture ? PICTURE : undefined, on: spec.key === "time" ? onTimeChange : update });
    buildDuck();
    window.setDuck = setDuck;
    buildChips();

    // 6. Switches and tap tempo.
    installSwitches();

    // 7. Presets, the echo-map drag and the negative switch.
    installMapDrag();
    installPresets();
    installNeg();
    window.setNeg = setNeg;

    // 8. STOP, the footer's player, default preset, document store, copy settings.
    installStop();
    installPreview();
    installDefaults();

    // 9. Filter-curve drag and tint. The general update redraws the readouts and the curve.
    onReadouts(showReadouts);
    installFilterDrag();
    onUpdate(drawFilter);
    // The preview engine follows last, once it exists (browser mode only).
    onUpdate(followSettings);
    installTint();

    // 10. Scale.
    installScale();

    // 11. On-screen display.
    startOsd();

    // 12. Sync, the first general update (sends nothing yet), the echo map, the curve once the
    // fonts of its labels are ready.
    applySync();
    update();
    installMap();
    document.fonts.ready.then(drawFilter);

    // 13. Plug-in mode: the feed listeners, gestures and keyboard rules, then "ready" as the very
    // last step.
    if (PLUGIN) {
        installFeed({ setTint, setNeg });
        installTouchTracking();
        installKeyboardRules();
        installPageRules();
        emit("ready", {});
        document.fonts.ready.then(reportFit);
        setTimeout(reportFit, 300);
        // The stage's height also changes after start, when the window crosses the page's
        // narrow-width rule. Only the stage's own layout box is watched: the editor's answer
        // to "fit" changes the window's height, which scales the stage but never changes that
        // box, so a report cannot call forth another.
        if (typeof ResizeObserver === "function")
            new ResizeObserver(reportFit).observe(stageEl());
    }
}

start();
