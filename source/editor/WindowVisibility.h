#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace WindowVisibility
{
// Tells whether anything of a component can be on screen: it is showing in the framework's sense
// and its native window is viewable. A host that closes a plug-in window often only unmaps it, or
// one of its ancestors, which the framework's own visibility flags never hear of.
//
// On Linux it asks the X server through a connection of its own. The framework reads the events
// of its connection only when the connection has news; a round trip on that connection would read
// whatever arrived meanwhile into a queue that nobody looks at until the next event comes (the
// framework's isShowing() makes such a round trip for a top-level window, so it is not used here).
// Among them can be the web view's request to map its window again, which then waits for a
// movement of the pointer, or for good.
class Watcher
{
public:
    Watcher();
    ~Watcher();

    bool isViewable (const juce::Component&);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    JUCE_DECLARE_NON_COPYABLE (Watcher)
};
} // namespace WindowVisibility
