// The renderer called while the host has a GLX context current on the thread:
// its own EGL context must still be the one that runs its GL calls, and the
// host's context must be current again, untouched, afterwards.
#include "ArtworkFixtures.h"
#include "OmbrinPlate.h"

#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

using namespace fixtures;

namespace
{
    // A legacy GLX context on a small X window, made current for the test.
    struct HostGlxContext
    {
        HostGlxContext()
        {
            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return;

            int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, None };
            visual = glXChooseVisual (display, DefaultScreen (display), attributes);

            if (visual == nullptr)
                return;

            context = glXCreateContext (display, visual, nullptr, True);
            window = XCreateSimpleWindow (display, RootWindow (display, DefaultScreen (display)), 0, 0, 32, 24, 0, 0, 0);

            if (context != nullptr && glXMakeCurrent (display, window, context))
                current = true;
        }

        ~HostGlxContext()
        {
            if (display == nullptr)
                return;

            glXMakeCurrent (display, None, nullptr);

            if (context != nullptr)
                glXDestroyContext (display, context);

            if (window != 0)
                XDestroyWindow (display, window);

            if (visual != nullptr)
                XFree (visual);

            XCloseDisplay (display);
        }

        Display* display = nullptr;
        XVisualInfo* visual = nullptr;
        GLXContext context = nullptr;
        Window window = 0;
        bool current = false;
    };

    // State the renderer sets in its own context and must never set in the host's.
    struct HostState
    {
        GLint program = -1;
        GLint viewport[4] {};
        GLint texture = -1;

        static HostState read()
        {
            HostState s;
            glGetIntegerv (GL_CURRENT_PROGRAM, &s.program);
            glGetIntegerv (GL_VIEWPORT, s.viewport);
            glGetIntegerv (GL_TEXTURE_BINDING_2D, &s.texture);
            return s;
        }
    };
}

TEST (PlateContext, HostGlxContextStaysCurrentAndUntouched)
{
    HostGlxContext host;

    if (! host.current)
        GTEST_SKIP() << "no X display with GLX";

    const auto before = HostState::read();
    ASSERT_EQ (before.program, 0);

    auto expectHostUntouched = [&]
    {
        EXPECT_EQ (glXGetCurrentContext(), host.context);
        EXPECT_EQ (eglGetCurrentContext(), EGL_NO_CONTEXT);
        const auto now = HostState::read();
        EXPECT_EQ (now.program, before.program);
        EXPECT_EQ (now.texture, before.texture);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (now.viewport[i], before.viewport[i]) << i;
    };

    TempFolder temp;
    juce::Image picture (juce::Image::RGB, 16, 16, true);
    ASSERT_TRUE (writePng (picture, temp.file ("faceplate.png")));
    ASSERT_TRUE (temp.file ("liquid_light.glsl")
                     .replaceWithText ("void main(){color=vec4(step(0.5,uv.x),step(0.5,uv.y),0.0,1.0);}"));

    {
        OmbrinPlate plate;
        ASSERT_TRUE (plate.open (temp.file ("faceplate.png"), temp.file ("liquid_light.glsl")));
        expectHostUntouched();

        const auto image = plate.frame (9);
        ASSERT_TRUE (image.isValid());
        expectHostUntouched();

        // Top-left green, bottom-right red: rendered in the renderer's own target.
        EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xff00ff00u);
        EXPECT_EQ (image.getPixelAt (1270, 1526).getARGB(), 0xffff0000u);
    }

    expectHostUntouched();
}
