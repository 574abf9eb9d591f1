#pragma once

#include <juce_graphics/juce_graphics.h>

// Pictures of a part of the screen straight from the X server, on a connection of its own, as
// fast as the server gives them (one request each, no files); and the windows it shows.
class ScreenGrabber
{
public:
    ScreenGrabber();
    ~ScreenGrabber();

    // An invalid image when the display cannot be opened or the area lies off the screen.
    juce::Image grab (juce::Rectangle<int> area);

    // The ids of the top-level windows that are mapped and viewable, menus among them (a menu is
    // a window of its own, with no name).
    juce::StringArray viewableTopLevelWindows();

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScreenGrabber)
};
