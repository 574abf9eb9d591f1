#pragma once

#include "update/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <functional>

// The editor's update notice: the newer release it holds for the page (from the cache or from a
// check), the checker's callback that replaces it, and the page's dismissal. It sends the notice
// through the emitter its owner hands it, which decides whether the page can take it now.
class UpdateNotice
{
public:
    using Emit = std::function<void (const juce::var& notice)>;

    explicit UpdateNotice (Emit emitToPage);

    // The checker's callback. It holds only a weak reference, so after the notice (and with it
    // the editor) has gone the release it found is dropped.
    UpdateCheck::Callback onUpdateAvailable();

    // Holds the release as the "update" payload, replacing any notice held before, and emits it.
    void post (const UpdateCheck::Info&);

    // Emits the held notice again, if there is one: every "ready" gets it.
    void emitHeld() const;

    // The page hides its notice by itself; the cache remembers the version so that the next
    // editor does not announce it again. The held notice stays as it is.
    static void dismiss (const juce::var& payload);

private:
    friend struct TamselAudioProcessorEditorTestAccess;

    Emit emit;
    juce::var pending;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateNotice)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotice)
};
