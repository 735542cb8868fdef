// Test runner for the window tests: the JUCE GUI subsystem is started only
// when tests actually run, so listing them works without a display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// JUCE looks up several window-manager atoms only if they already exist and
// then uses them unchecked; on a bare X server (Xvfb without a window
// manager) they do not, and creating a window fails with BadAtom. Creating
// them first, and keeping this connection open so the server does not reset
// and drop them, gives the server what a desktop session would have.
Display* prepareDisplay()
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
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            listing = true;

    Display* display = listing ? nullptr : prepareDisplay();

    int result;
    {
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
        if (! listing)
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        result = RUN_ALL_TESTS();
    }

    if (display != nullptr)
        XCloseDisplay (display);
    return result;
}
