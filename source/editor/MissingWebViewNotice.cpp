#include "editor/MissingWebViewNotice.h"

#include <iostream>
#include <utility>

const juce::String MissingWebViewNotice::message { "This editor needs WebKitGTK 4.1 (Debian: libwebkit2gtk-4.1-0)" };
const juce::String MissingWebViewNotice::processEndedMessage { "The page of this editor has stopped: its web view process ended. Close the editor and open it again." };

MissingWebViewNotice::MissingWebViewNotice (const juce::String& textToShow)
    : text (textToShow)
{
    setInterceptsMouseClicks (false, false);
    setTitle (text);

    // Said on the error stream too, where a host's or a user's log can keep it: missing libraries
    // once per process, each end of a web view's process when it happens.
    static bool missingLibrariesReported = false;

    if (text != message || ! std::exchange (missingLibrariesReported, true))
        std::cerr << text << std::endl;
}

void MissingWebViewNotice::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour { 0xffe6e0f0 });
    g.setFont (juce::FontOptions { 16.0f });
    g.drawFittedText (text, getLocalBounds().reduced (24), juce::Justification::centred, 3);
}
