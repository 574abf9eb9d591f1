#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shown in place of the page when the web view cannot start on this machine (its libraries are
// missing): says what is missing and which package provides it. It draws only the text, over
// the editor's own background.
class MissingWebViewNotice : public juce::Component
{
public:
    MissingWebViewNotice();

    void paint (juce::Graphics&) override;

    static const juce::String message;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MissingWebViewNotice)
};
