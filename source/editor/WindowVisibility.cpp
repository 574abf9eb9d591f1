// The framework brings in the X headers (on Linux only) when asked to, and only this file asks:
// their macros (None, Bool, Status...) would clash with names elsewhere in the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowVisibility.h"

#include <cstdlib>

namespace WindowVisibility
{
#if JUCE_LINUX || JUCE_BSD
// Opened on the first question, to the framework's display, and closed with the watcher.
struct Watcher::Connection
{
    ::Display* display = nullptr;

    ~Connection()
    {
        if (display != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    // IsViewable means the window and every ancestor up to the root are mapped.
    bool isViewable (juce::ComponentPeer& peer)
    {
        const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());
        auto* x11 = juce::X11Symbols::getInstance();

        // the display the framework opens, by the framework's own rule
        if (display == nullptr && juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        {
            const juce::String name (std::getenv ("DISPLAY"));
            display = x11->xOpenDisplay (name.isEmpty() ? ":0.0" : name.toRawUTF8());
        }

        if (window == 0 || display == nullptr)
            return true;

        XWindowAttributes attributes {};

        if (x11->xGetWindowAttributes (display, window, &attributes) == 0)
            return true;

        return attributes.map_state == IsViewable;
    }
};
#else
struct Watcher::Connection
{
    bool isViewable (juce::ComponentPeer&) { return true; }
};
#endif

Watcher::Watcher()
    : connection (std::make_unique<Connection>())
{
}

Watcher::~Watcher() = default;

// The framework's isShowing() asks its own connection whether the top-level window is minimised;
// a minimised window is unmapped, which the X server's answer covers, so only the visible flags of
// the component and its parents are read here.
bool Watcher::isViewable (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    auto* peer = component.getPeer();
    return peer != nullptr && connection->isViewable (*peer);
}
} // namespace WindowVisibility
