#pragma once

// JUCE looks up several window-manager atoms only if they already exist and
// then uses them unchecked; on a bare X server (Xvfb without a window
// manager) they do not, and creating a window fails with BadAtom. Creating
// them first, and keeping the returned connection open so the server does
// not reset and drop them, gives the server what a desktop session would
// have. Null when there is no display.

#include <X11/Xlib.h>

#include <cstdlib>

inline Display* prepareBareDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return nullptr;

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;

    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                            "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    Atom atoms[sizeof (names) / sizeof (names[0])];
    XInternAtoms (display, const_cast<char**> (names), (int) (sizeof (names) / sizeof (names[0])), False, atoms);
    XSync (display, False);
    return display;
}
