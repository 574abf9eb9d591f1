// The framework brings in the X headers (on Linux only) when asked to, and only this file asks:
// their macros would clash with names in the test's other files.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EmbeddedWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// Returns the direct children of a window in the order the server lists them. The result is empty
// when the query fails or the window has none. Xlib's array is copied into the vector and then
// freed.
std::vector<::Window> childrenOf (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> result;

    // The query reports failure with zero, and the array may be null when the count is zero.
    if (juce::X11Symbols::getInstance()->xQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        juce::X11Symbols::getInstance()->xFree (children);
    }

    return result;
}

// A connection of its own: a round trip on the framework's connection would read the events
// waiting for the framework into its queue, where they stay unseen until more arrive.
using Connection = std::unique_ptr<::Display, void (*) (::Display*)>;

Connection openConnection()
{
    // The held display is null when no connection could be opened, so callers check it first. Like
    // any unique_ptr, it runs the deleter only for a non-null display.
    return { juce::X11Symbols::getInstance()->xOpenDisplay (nullptr), [] (::Display* d)
             { juce::X11Symbols::getInstance()->xCloseDisplay (d); } };
}

struct Client
{
    ::Window window = 0;
    long flags = 0; // of its XEmbed information
};

// The peer's window holds the embedder's host window, which holds the client: the first window
// there with XEmbed information.
Client findClient (::Display* display, const juce::ComponentPeer& peer)
{
    auto* x11 = juce::X11Symbols::getInstance();
    const auto infoAtom = x11->xInternAtom (display, "_XEMBED_INFO", False);

    // The search goes two levels down. Each child of the peer's window is a candidate host, and
    // each of that host's children is a candidate client. The first client in server order that
    // carries the property wins.
    for (const auto host : childrenOf (display, reinterpret_cast<::Window> (peer.getNativeHandle())))
        for (const auto client : childrenOf (display, host))
        {
            // The property is read as two 32-bit items: the XEmbed version, then the flags.
            juce::XWindowSystemUtilities::GetXProperty info (display, client, infoAtom, 0, 2, false, infoAtom);

            if (! info.success || info.actualFormat != 32 || info.numItems < 2 || info.data == nullptr)
                continue;

            Client found { client };
            // Xlib returns format-32 items as longs, so the flags are the second long in the data.
            std::memcpy (&found.flags, info.data + sizeof (long), sizeof (long));
            return found;
        }

    // A window of 0 tells callers that no client was found.
    return {};
}
} // namespace

EmbeddedWindowState embeddedWindowStateOf (const juce::Component& component)
{
    // The default state, with found false, is what comes back when there is no peer, no connection
    // or no client.
    EmbeddedWindowState state;
    auto* peer = component.getPeer();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto connection = openConnection();
    auto* display = connection.get();

    if (peer == nullptr || display == nullptr)
        return state;

    const auto client = findClient (display, *peer);
    if (client.window == 0)
        return state;

    XWindowAttributes attributes {};
    state.found = true;
    // Bit 0 of the XEmbed flags is the one that asks the embedder to map the client.
    state.askedToShow = (client.flags & 1) != 0;
    state.viewable = x11->xGetWindowAttributes (display, client.window, &attributes) != 0 && attributes.map_state == IsViewable;
    int x = 0, y = 0;
    ::Window child = 0;
    // This turns the client's origin into root coordinates. For example, a client at (10, 5)
    // inside a host that sits at (20, 20) on the screen gives (30, 25).
    x11->xTranslateCoordinates (display, client.window, attributes.root, 0, 0, &x, &y, &child);
    state.onScreen = { x, y, attributes.width, attributes.height };
    return state;
}

bool handEmbedderClientConfigured (const juce::Component& component)
{
    auto* peer = component.getPeer();
    const auto connection = openConnection();

    if (peer == nullptr || connection == nullptr)
        return false;

    const auto client = findClient (connection.get(), *peer);
    XWindowAttributes attributes {};
    if (client.window == 0 || juce::X11Symbols::getInstance()->xGetWindowAttributes (connection.get(), client.window, &attributes) == 0)
        return false;

    // The notice is a ConfigureNotify built here, carrying the client's current size. It goes
    // straight to the framework's handler and never passes through the server.
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = client.window;
    event.xconfigure.window = client.window;
    event.xconfigure.width = attributes.width;
    event.xconfigure.height = attributes.height;
    return juce::juce_handleXEmbedEvent (nullptr, &event);
}

void mapAsAHostWould (const juce::Component& component, bool mapped)
{
    auto* peer = component.getPeer();
    const auto connection = openConnection();

    if (peer == nullptr || connection == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());

    if (mapped)
        x11->xMapWindow (connection.get(), window);
    else
        x11->xUnmapWindow (connection.get(), window);

    // The sync flushes the request and waits until the server has processed it.
    x11->xSync (connection.get(), False);
}

int paintAndReadEventsAhead (juce::Component& component)
{
    auto* peer = component.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstance();

    if (peer == nullptr || windowSystem->getDisplay() == nullptr)
        return 0;

    const auto window = reinterpret_cast<::Window> (peer->getNativeHandle());
    const auto waiting = [windowSystem]
    {
        // The framework's X lock is held while its connection is queried. QueuedAlready counts
        // only events that are already in Xlib's queue, without reading the socket.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (windowSystem->getDisplay(), QueuedAlready);
    };

    component.repaint();
    peer->performAnyPendingRepaintsNow();

    // The loop polls for at most 5000 ms.
    for (const auto end = juce::Time::getMillisecondCounter() + 5000; juce::Time::getMillisecondCounter() < end;)
    {
        windowSystem->processPendingPaintsForWindow (window);

        // The loop returns only once no paints are pending for the window and at least one event
        // waits. The count is then read again for the result.
        if (windowSystem->getNumPaintsPendingForWindow (window) == 0 && waiting() > 0)
            return waiting();

        juce::Thread::sleep (2);
    }

    return 0;
}
