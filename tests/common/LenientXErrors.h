#pragma once

#if defined(__linux__)
    #include <X11/Xlib.h>
    #include <dlfcn.h>
#endif

// The framework installs its forgiving X error handler only in its own applications; without a
// window manager some atoms are missing and the default handler would end the program.
inline void installLenientXErrorHandler()
{
#if defined(__linux__)
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (Display*, XErrorEvent*) -> int
                        { return 0; });
#endif
}
