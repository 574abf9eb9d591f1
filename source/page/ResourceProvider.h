#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Answers the web view's requests under the resource-provider root: the embedded page for the
// root and for "index.html", nothing for any other path. path is the part of the address after
// the root's host and starts with "/".
std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);
