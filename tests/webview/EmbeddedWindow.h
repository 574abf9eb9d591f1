#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the X server says of a web view's own window, the client that the framework embeds under
// the component's native window; read on the message thread.
struct EmbeddedWindowState
{
    bool found = false;            // a window with XEmbed information lies under the component's peer
    bool viewable = false;         // it and every ancestor are mapped: it is on screen and takes input
    bool askedToShow = false;      // its XEmbed information asks the embedder to map it
    juce::Rectangle<int> onScreen; // where it lies on the screen
};

EmbeddedWindowState embeddedWindowStateOf (const juce::Component&);

// Hands the framework's embedder the X server's notice that the web view's own window was
// configured, as it comes when the web view changes its window's size; the embedder answers it
// with a message of its own. False when there is no such window or the embedder did not take it.
// On the message thread.
bool handEmbedderClientConfigured (const juce::Component&);

// Maps or unmaps the component's native window from an X connection of its own, as a host that
// shows or hides a plug-in's window does; the request reaches the server before this returns.
// The framework's own connection sends a request only when something later flushes it, which an
// editor that paints nothing itself may not do for a long time. On the message thread.
void mapAsAHostWould (const juce::Component&, bool mapped);

// Paints the component's window and runs the framework's check for finished paints until that
// check has read the completions, and with them whatever else waited on the framework's X
// connection, into Xlib's queue; returns how many events it left waiting there, unhandled
// (0 when none came within a few seconds). On the message thread, which handles nothing
// meanwhile.
int paintAndReadEventsAhead (juce::Component&);
