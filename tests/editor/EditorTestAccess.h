#pragma once

#include "editor/TamselAudioProcessorEditor.h"

#include <csignal>

// Reaches the editor's private parts from the tests.
struct TamselAudioProcessorEditorTestAccess
{
    using Listeners = std::vector<std::pair<juce::Identifier, juce::WebBrowserComponent::NativeEventListener>>;

    // The very listeners that the editor gives its web view, bound to editor.
    static Listeners pageListeners (TamselAudioProcessorEditor& editor)
    {
        const auto options = TamselAudioProcessorEditor::withPageEvents ({}, editor);
        return { options.getEventListeners().begin(), options.getEventListeners().end() };
    }

    static auto resourceProvider (TamselAudioProcessorEditor& editor)
    {
        return TamselAudioProcessorEditor::withPageEvents ({}, editor).getResourceProvider();
    }

    static bool pageReady (const TamselAudioProcessorEditor& e) { return e.pageReady; }
    // The feed's share of a tick as an editor on screen runs it: the test programs have no window
    // system, so the editor's own tick always finds its page hidden.
    static void feedShownPage (TamselAudioProcessorEditor& e)
    {
        e.webView.setVisible (true);
        e.feedPage();
    }

    static std::vector<float>& lastSentValues (TamselAudioProcessorEditor& e) { return e.lastSentValues; }
    static juce::var& pendingUpdate (TamselAudioProcessorEditor& e) { return e.updateNotice.pending; }
    static juce::StringArray& touchedParams (TamselAudioProcessorEditor& e) { return e.touchedParams; }
    static UpdateCheck::Callback onUpdateAvailable (TamselAudioProcessorEditor& e) { return e.updateNotice.onUpdateAvailable(); }
    static void postUpdateNotice (TamselAudioProcessorEditor& e, const UpdateCheck::Info& info) { e.updateNotice.post (info); }
    static std::unique_ptr<juce::FileChooser>& presetChooser (TamselAudioProcessorEditor& e) { return e.presetChooser; }
};

// The test programs are no JUCE application, so the web view's helper process cannot start in
// them and its pipe breaks: writing to it must fail quietly instead of ending the test.
inline void ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
}
