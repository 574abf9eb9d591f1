#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shown in place of the page when the web view cannot show it: its libraries are missing on this
// machine (the notice says which package provides them), or its process has ended. It draws
// only the text, over the editor's own background, and says it on the error stream too.
class MissingWebViewNotice : public juce::Component
{
public:
    explicit MissingWebViewNotice (const juce::String& text = message);

    void paint (juce::Graphics&) override;

    static const juce::String message;
    static const juce::String processEndedMessage;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MissingWebViewNotice)
};
