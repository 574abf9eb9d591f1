// Measures what the X server is asked to repaint: the damage on the root window (so every
// window of the display) over a number of seconds. A burst of damage that ends within
// settleMs counts as one frame; its area is the union of its rectangles, each pixel once.
// Prints one line: "F frames/s, A px/frame, L px largest" (frames per second, the mean area of
// a frame, the largest frame's area); asserts nothing.
//   usage: tamsel_x_damage SECONDS        (on the display named by DISPLAY)
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace
{
constexpr double settleMs = 6.0;

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Waits up to `ms` for an event from the server; true when one is queued.
bool waitForEvent (Display* display, double ms)
{
    if (XPending (display) > 0)
        return true;
    pollfd fd { ConnectionNumber (display), POLLIN, 0 };
    return poll (&fd, 1, ms > 0 ? static_cast<int> (ms) : 0) > 0 && XPending (display) > 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 0;
    if (seconds <= 0)
    {
        fprintf (stderr, "usage: %s SECONDS\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        fprintf (stderr, "no display\n");
        return 1;
    }
    int damageEvent, damageError, fixesEvent, fixesError;
    if (! XDamageQueryExtension (display, &damageEvent, &damageError)
        || ! XFixesQueryExtension (display, &fixesEvent, &fixesError))
    {
        fprintf (stderr, "the display has no DAMAGE or XFIXES extension\n");
        return 1;
    }
    int major = 2, minor = 0;
    XFixesQueryVersion (display, &major, &minor);

    const Damage damage = XDamageCreate (display, DefaultRootWindow (display), XDamageReportNonEmpty);
    const XserverRegion region = XFixesCreateRegion (display, nullptr, 0);
    XSync (display, False);
    XDamageSubtract (display, damage, None, None); // what happened before the measurement

    long frames = 0;
    double area = 0, largestArea = 0;
    const double end = nowMs() + seconds * 1e3;
    for (double left = seconds * 1e3; left > 0; left = end - nowMs())
    {
        if (! waitForEvent (display, left))
            continue;
        XEvent event;
        XNextEvent (display, &event);
        if (event.type != damageEvent + XDamageNotify)
            continue;
        // the rest of the frame's drawing, then the whole of it at once
        const double settle = nowMs() + settleMs;
        while (nowMs() < settle)
            if (waitForEvent (display, settle - nowMs()))
                XNextEvent (display, &event);
        XDamageSubtract (display, damage, None, region);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion (display, region, &count);
        double frameArea = 0;
        for (int i = 0; i < count; i++)
            frameArea += static_cast<double> (rects[i].width) * rects[i].height;
        if (rects != nullptr)
            XFree (rects);
        if (frameArea <= 0)
            continue;
        frames++;
        area += frameArea;
        if (frameArea > largestArea)
            largestArea = frameArea;
    }
    printf ("%.1f frames/s, %.0f px/frame, %.0f px largest\n", static_cast<double> (frames) / seconds, frames ? area / static_cast<double> (frames) : 0.0, largestArea);
    XFixesDestroyRegion (display, region);
    XDamageDestroy (display, damage);
    XCloseDisplay (display);
    return 0;
}
