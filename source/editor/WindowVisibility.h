#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowVisibility
{
// Whether anything of the component can be on screen: it is showing in the framework's sense and
// its native window is viewable. A host that closes a plug-in window often only unmaps it, or one
// of its ancestors, which the framework's own visibility flags never hear of.
bool isViewable (const juce::Component&);
} // namespace WindowVisibility
