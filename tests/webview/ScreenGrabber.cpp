/*
 * Holds an X connection of its own for its whole life and reads from the root window through it.
 * Grab copies a screen area into an RGB image, pixel by pixel. ViewableTopLevelWindows lists the
 * root's children that are viewable, as hex ids. Both give an empty result when the connection
 * failed to open.
 */
#include "ScreenGrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

ScreenGrabber::ScreenGrabber()
    : display (XOpenDisplay (nullptr))
{
}

ScreenGrabber::~ScreenGrabber()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

juce::Image ScreenGrabber::grab (juce::Rectangle<int> area)
{
    auto* x = static_cast<Display*> (display);
    if (x == nullptr || area.isEmpty())
        return {};

    auto* image = XGetImage (x, DefaultRootWindow (x), area.getX(), area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    // A channel is masked out of the pixel and shifted down by the number of trailing zero bits in
    // its mask. For example, mask 0xff0000 and pixel 0x123456 give 0x12. A zero mask gives 0.
    const auto channel = [] (unsigned long pixel, unsigned long mask)
    { return (juce::uint8) (mask == 0 ? 0 : (pixel & mask) >> __builtin_ctzl (mask)); };

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        // The bitmap data lives in its own scope so that it is released before the image is
        // returned.
        const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int col = 0; col < area.getWidth(); ++col)
            {
                const auto p = XGetPixel (image, col, y);
                pixels.setPixelColour (col, y, juce::Colour (channel (p, image->red_mask), channel (p, image->green_mask), channel (p, image->blue_mask)));
            }
    }

    // The XImage belongs to this function, and it is destroyed once every pixel has been copied.
    XDestroyImage (image);
    return picture;
}

juce::StringArray ScreenGrabber::viewableTopLevelWindows()
{
    juce::StringArray ids;
    auto* x = static_cast<Display*> (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (x == nullptr || XQueryTree (x, DefaultRootWindow (x), &root, &parent, &children, &count) == 0)
        return ids;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        // A window counts only when its attributes can be read and its map state is IsViewable.
        if (XGetWindowAttributes (x, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            ids.add (juce::String::toHexString ((juce::int64) children[i]));
    }

    if (children != nullptr)
        XFree (children);

    return ids;
}
