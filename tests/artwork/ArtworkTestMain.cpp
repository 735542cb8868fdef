#include <gtest/gtest.h>

// No JUCE initialisation is needed: the artwork code uses files, images and
// an offscreen GL context, none of which needs a message loop or a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
