#pragma once

#include "common/Product.h"
#include "editor/MissingWebViewNotice.h"
#include "editor/PageWebView.h"
#include "editor/UpdateNotice.h"
#include "editor/WindowVisibility.h"
#include "engine/TamselAudioProcessor.h"
#include "update/UpdateCheck.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <utility>
#include <vector>

// The window content of both deliverables: one web view that fills it and shows the embedded
// page. Everything the user sees is drawn by the page; the editor bridges the page's events to
// the processor and feeds the page from a 33 ms timer.
class TamselAudioProcessorEditor : public juce::AudioProcessorEditor
    , public juce::Timer
{
public:
    explicit TamselAudioProcessorEditor (TamselAudioProcessor&);
    ~TamselAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void timerCallback() override;

private:
    friend struct TamselAudioProcessorEditorTestAccess;

    // Adds the thirteen page listeners, in the protocol's order, and the resource provider.
    static juce::WebBrowserComponent::Options withPageEvents (juce::WebBrowserComponent::Options,
                                                              TamselAudioProcessorEditor&);

    void onReady();
    void onPanic();
    void reclaimKeyboardFocus();
    void applyUiSettings (const juce::var& payload);
    static void openTrustedUrl (const juce::var& payload);

    void sendPresetList();

    // Sends an event other than the feed's. While the web view is hidden the event is held
    // back, the latest of each name, and goes out when the page shows again.
    void emitToPage (const juce::Identifier& event, const juce::var& payload);
    void followWindowVisibility();

    // The feed's share of a tick, for a ready page that is shown: "meters", and "state" when the
    // parameters changed.
    void feedPage();

    // Puts the notice in place of the page, for good: the web view cannot show it.
    void showNoticeInsteadOfPage (const juce::String& text);

    void savePreset (const juce::var& payload);
    void deletePreset (const juce::var& payload);
    void openPresetChooser();
    friend void importPresetFile (juce::Component::SafePointer<TamselAudioProcessorEditor>, const juce::File&);

    void updateResizeLimits();
    void refitHeight();
    void onFit (const juce::var& payload);
    void onResize (const juce::var& payload);
    void runWindowCountdowns();

    void applyParams (const juce::var& payload);

    juce::StringArray touchedParams;
    bool hasBeenSized = false;
    int scaleSaveCountdown = 0;
    int refitCountdown = 0;
    int refitCount = 0;
    std::unique_ptr<juce::FileChooser> presetChooser;
    TamselAudioProcessor& audioProcessor;
    int baseHeight = 811;
    bool pageReady = false;

    // A newer release, from the cache or from a check, kept for the page: it goes out at once
    // while the page is ready, else with the next "ready".
    UpdateNotice updateNotice { [this] (const juce::var& notice)
                                {
                                    if (pageReady)
                                        emitToPage ("update", notice);
                                } };

    std::vector<float> lastSentValues;
    std::vector<std::pair<juce::Identifier, juce::var>> heldBackEvents;
    WindowVisibility::Watcher windowVisibility;

    // Only when the web view cannot start on this machine, or its process has ended.
    std::unique_ptr<MissingWebViewNotice> missingWebViewNotice;

    // Declared last: its listeners point at this editor, so it must be built after every
    // other member and destroyed before them.
    PageWebView webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessorEditor)
};

// The body of the import dialog's callback: imports the chosen file (nothing when the dialog was
// cancelled or the editor is gone), then sends "presetList" and "presetLoaded".
void importPresetFile (juce::Component::SafePointer<TamselAudioProcessorEditor>, const juce::File& chosen);

// The web view's fixed options: back end, browser-data folder, background, native integration.
juce::WebBrowserComponent::Options createWebViewOptions();

// The framework's own answer whether its web view can show a page on this machine.
bool webViewIsAvailable();
