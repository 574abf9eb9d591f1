#include "editor/MissingWebViewNotice.h"

#include <iostream>

const juce::String MissingWebViewNotice::message { "This editor needs WebKitGTK 4.1 (Debian: libwebkit2gtk-4.1-0)" };

MissingWebViewNotice::MissingWebViewNotice()
{
    setInterceptsMouseClicks (false, false);
    setTitle (message);

    // Said once per process on the error stream too, where a host's or a user's log can keep it.
    static const bool reported = []
    {
        std::cerr << message << std::endl;
        return true;
    }();
    juce::ignoreUnused (reported);
}

void MissingWebViewNotice::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour { 0xffe6e0f0 });
    g.setFont (juce::FontOptions { 16.0f });
    g.drawFittedText (message, getLocalBounds().reduced (24), juce::Justification::centred, 3);
}
