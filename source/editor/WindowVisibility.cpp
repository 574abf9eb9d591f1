// The framework brings in the X headers (on Linux only) when asked to, and only this file asks:
// their macros (None, Bool, Status...) would clash with names elsewhere in the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/WindowVisibility.h"

namespace WindowVisibility
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
    // IsViewable means the window and every ancestor up to the root are mapped.
    bool nativeWindowIsViewable (juce::ComponentPeer& peer)
    {
        const auto window = reinterpret_cast<::Window> (peer.getNativeHandle());
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        if (window == 0 || display == nullptr)
            return true;

        juce::XWindowSystemUtilities::ScopedXLock xLock;
        XWindowAttributes attributes {};

        if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
            return true;

        return attributes.map_state == IsViewable;
    }
#else
    bool nativeWindowIsViewable (juce::ComponentPeer&)
    {
        return true;
    }
#endif
} // namespace

bool isViewable (const juce::Component& component)
{
    if (! component.isShowing())
        return false;

    auto* peer = component.getPeer();
    return peer != nullptr && nativeWindowIsViewable (*peer);
}
} // namespace WindowVisibility
