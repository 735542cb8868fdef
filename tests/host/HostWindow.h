#pragma once

// A hosted plug-in window on a bare X server: the window-manager atoms JUCE
// needs, the message loop driven by hand as a host's main loop does, and the
// screen's pixels read back. Include after JUCE and GoogleTest: Xlib's
// macros (None, Bool, Status) clash with them.

#include <cstdlib>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// The message loop's single step (juce_events); this program is built without
// modal loops, so it drives the loop itself as a host's main loop does.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace ombrin_host
{
// JUCE looks up several window-manager atoms only if they already exist and
// then uses them unchecked; on a bare X server (Xvfb without a window
// manager) they do not, and creating a window fails with BadAtom. They are
// created before JUCE starts, on a connection kept open so that the server
// does not reset and drop them.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr || (display = XOpenDisplay(nullptr)) == nullptr)
            return;
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
        constexpr int count = (int) (sizeof(names) / sizeof(names[0]));
        Atom atoms[count];
        XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
        XSync(display, False);
    }

    Display* display = nullptr;
};

inline const WindowManagerAtoms windowManagerAtoms;

inline void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

// The screen's pixels in an area, as the X server shows them.
inline juce::Image grabScreen(juce::Rectangle<int> area)
{
    Display* display = windowManagerAtoms.display;
    if (display == nullptr)
        return {};
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                             (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = XGetPixel(shot, x, y);
            image.setPixelAt(x, y, juce::Colour((juce::uint8) ((p & shot->red_mask) >> 16),
                                                (juce::uint8) ((p & shot->green_mask) >> 8),
                                                (juce::uint8) (p & shot->blue_mask)));
        }
    XDestroyImage(shot);
    return image;
}

// Share of pixels within a few steps of a colour.
inline double shareNear(const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            n += std::abs(c.getRed() - colour.getRed()) + std::abs(c.getGreen() - colour.getGreen())
                         + std::abs(c.getBlue() - colour.getBlue()) < 12 ? 1 : 0;
        }
    return (double) n / (double) (image.getWidth() * image.getHeight());
}
} // namespace ombrin_host
