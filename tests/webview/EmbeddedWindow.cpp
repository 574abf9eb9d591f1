// The framework brings in the X headers (on Linux only) when asked to, and only this file asks:
// their macros would clash with names in the test's other files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EmbeddedWindow.h"

namespace
{
std::vector<::Window> childrenOf (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> result;

    if (juce::X11Symbols::getInstance()->xQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        juce::X11Symbols::getInstance()->xFree (children);
    }

    return result;
}
} // namespace

EmbeddedWindowState embeddedWindowStateOf (const juce::Component& component)
{
    EmbeddedWindowState state;
    auto* peer = component.getPeer();
    auto* x11 = juce::X11Symbols::getInstance();

    // A connection of its own: a round trip on the framework's connection would read the events
    // waiting for the framework into its queue, where they stay unseen until more arrive.
    const std::unique_ptr<::Display, void (*) (::Display*)> connection (x11->xOpenDisplay (nullptr), [] (::Display* d)
                                                                        { juce::X11Symbols::getInstance()->xCloseDisplay (d); });
    auto* display = connection.get();

    if (peer == nullptr || display == nullptr)
        return state;

    const auto infoAtom = x11->xInternAtom (display, "_XEMBED_INFO", False);

    // the peer's window holds the embedder's host window, which holds the client
    for (const auto host : childrenOf (display, reinterpret_cast<::Window> (peer->getNativeHandle())))
        for (const auto client : childrenOf (display, host))
        {
            juce::XWindowSystemUtilities::GetXProperty info (display, client, infoAtom, 0, 2, false, infoAtom);

            if (! info.success || info.actualFormat != 32 || info.numItems < 2 || info.data == nullptr)
                continue;

            long flags = 0;
            std::memcpy (&flags, info.data + sizeof (long), sizeof (long));
            XWindowAttributes attributes {};
            state.found = true;
            state.askedToShow = (flags & 1) != 0;
            state.viewable = x11->xGetWindowAttributes (display, client, &attributes) != 0 && attributes.map_state == IsViewable;
            int x = 0, y = 0;
            ::Window child = 0;
            x11->xTranslateCoordinates (display, client, attributes.root, 0, 0, &x, &y, &child);
            state.onScreen = { x, y, attributes.width, attributes.height };
            return state;
        }

    return state;
}
