// Test runner for the window tests: the JUCE GUI subsystem is started only
// when tests actually run, so listing them works without a display.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "BareDisplay.h"

#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            listing = true;

    Display* display = listing ? nullptr : prepareBareDisplay();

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
