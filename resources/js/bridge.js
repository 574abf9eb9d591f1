// The page's end of the editor's event bridge. The framework's native integration puts the
// bridge object on window before the page runs; without it the page is in browser mode.

export let JB = null;
export let PLUGIN = false;
export let IN_PLUGIN = false;

// Looks for the bridge once; the mode never changes afterwards.
export function detectMode() {
    const juce = window.__JUCE__;
    JB = juce && juce.backend ? juce.backend : null;
    PLUGIN = JB !== null;
    IN_PLUGIN = !!(juce && juce.backend);
    return PLUGIN;
}

// Sends an event to the editor; does nothing in browser mode. A failing bridge call must not
// break the control that triggered it.
export function emit(name, payload = {}) {
    if (!JB)
        return;
    try {
        JB.emitEvent(name, payload);
    } catch (e) {
        // the editor is gone or refused the event; the page carries on
    }
}

// Installs a handler for an event from the editor; does nothing in browser mode.
export function listen(name, handler) {
    if (JB)
        JB.addEventListener(name, handler);
}
