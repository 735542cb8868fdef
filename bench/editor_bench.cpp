// Reports, as medians, how fast the plug-in window appears and follows its
// knob on this machine's X display and OpenGL:
//   - first open: editor creation to the faceplate on screen, for the first
//     window of a process (each run in a fresh child process);
//   - later open: the same for a window opened after the previous closed;
//   - a drag over new values, one step every 33 ms, and back over the values
//     just shown: the host's value change to new pixels on screen;
//   - in-process paints of a window snapshot, for a value seen before and a
//     new one.
// Usage: editor_bench [artwork folder]   (defaults to the generated artwork)
// Needs an X display, e.g. xvfb-run -a -s "-screen 0 1280x1024x24" editor_bench
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchTiming.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

// X11's macros clash with JUCE names: after every JUCE header.
#include "BareDisplay.h"
#include <X11/Xutil.h>

namespace juce
{
// The message loop's single step (juce_events); built without modal loops,
// the benchmark drives the loop itself as a host's main loop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace benchtiming;

constexpr double giveUpMs = 5000.0;

void setValue (PluvoProcessor& p, float raw)
{
    auto* param = p.parameters.getParameter ("pluvo");
    param->setValueNotifyingHost (param->convertTo0to1 (raw));
}

// Dispatches what is pending, waiting at most about a millisecond for more.
void pumpOnce()
{
    if (! juce::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

void runMessagesFor (double ms)
{
    const auto start = Clock::now();
    while (millisecondsSince (start) < ms)
        pumpOnce();
}

// Pixels of the window as the X server holds them, 32 bits each, in rows:
// the rows `top` to `top + rows`, all of them by default; empty while the
// window is not on screen.
std::vector<std::uint32_t> grab (Display* display, juce::Component& c, int top = 0, int rows = -1)
{
    std::vector<std::uint32_t> pixels;
    const auto window = (::Window) (juce::pointer_sized_uint) c.getWindowHandle();
    XWindowAttributes attributes {};
    if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return pixels;
    const int w = c.getWidth(), h = rows < 0 ? c.getHeight() : rows;
    XImage* image = XGetImage (display, window, 0, top, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    if (image->bits_per_pixel == 32)
    {
        pixels.resize ((size_t) w * (size_t) h);
        for (int y = 0; y < h; ++y)
            std::memcpy (pixels.data() + (size_t) y * (size_t) w, image->data + (size_t) y * (size_t) image->bytes_per_line, (size_t) w * 4);
        for (auto& p : pixels)
            p &= 0xFFFFFFu;
    }
    XDestroyImage (image);
    return pixels;
}

// The faceplate is on screen: most of a grid of points shows neither the
// unpainted window nor the bare background.
bool faceplateShown (const std::vector<std::uint32_t>& pixels, int w, int h)
{
    if (pixels.empty())
        return false;
    int shown = 0, total = 0;
    for (int y = h / 20; y < h; y += h / 10)
        for (int x = w / 20; x < w; x += w / 10, ++total)
        {
            const auto p = pixels[(size_t) y * (size_t) w + (size_t) x];
            shown += (p != 0x000000u && p != 0x141610u) ? 1 : 0;
        }
    return shown * 2 > total;
}

// Creates a window, shows it and waits until its faceplate is on screen.
double openToScreen (Display* display, PluvoProcessor& processor, std::unique_ptr<PluvoEditor>& editor)
{
    const auto start = Clock::now();
    editor = std::make_unique<PluvoEditor> (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);
    while (millisecondsSince (start) < giveUpMs)
    {
        pumpOnce();
        if (faceplateShown (grab (display, *editor), editor->getWidth(), editor->getHeight()))
            return millisecondsSince (start);
    }
    return giveUpMs;
}

// Sets a value and waits until the window's pixels on screen change. The
// window is painted and sent to the server whole, so a strip across the
// faceplate, which every value changes, stands for it and is quick to read.
double valueToScreen (Display* display, PluvoProcessor& processor, PluvoEditor& editor, float raw)
{
    const int top = editor.getHeight() / 16, rows = 8;
    const auto before = grab (display, editor, top, rows);
    const auto start = Clock::now();
    setValue (processor, raw);
    while (millisecondsSince (start) < giveUpMs)
    {
        pumpOnce();
        if (grab (display, editor, top, rows) != before)
            return millisecondsSince (start);
    }
    return giveUpMs;
}

double paintOnce (PluvoEditor& editor)
{
    const auto start = Clock::now();
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    juce::ignoreUnused (image);
    return millisecondsSince (start);
}

// Child process: the first open of the process, then later opens; prints
// the times on one line.
int openChild (Display* display)
{
    PluvoProcessor processor;
    std::unique_ptr<PluvoEditor> editor;
    std::printf ("%.3f", openToScreen (display, processor, editor));
    for (int round = 0; round < 4; ++round)
    {
        runMessagesFor (300.0); // the musician looks, then closes and reopens
        editor.reset();
        runMessagesFor (50.0);
        std::printf (" %.3f", openToScreen (display, processor, editor));
    }
    std::printf ("\n");
    editor.reset();
    return 0;
}

int measureOpens (const char* self, const juce::String& folder, std::vector<double>& first, std::vector<double>& later)
{
    for (int run = 0; run < 5; ++run)
    {
        const std::string command = std::string ("'") + self + "' --open-child '" + folder.toStdString() + "'";
        FILE* child = popen (command.c_str(), "r");
        if (child == nullptr)
            return 1;
        char line[512] = {};
        const bool read = std::fgets (line, sizeof (line), child) != nullptr;
        if (pclose (child) != 0 || ! read)
            return 1;
        const auto times = juce::StringArray::fromTokens (juce::String (line).trim(), " ", "");
        for (int i = 0; i < times.size(); ++i)
            (i == 0 ? first : later).push_back (times[i].getDoubleValue());
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool child = argc > 1 && std::strcmp (argv[1], "--open-child") == 0;
    const int folderArg = child ? 2 : 1;
    const juce::String folder = argc > folderArg ? juce::String (argv[folderArg]) : juce::String (OMBRIN_ARTWORK_DIR);
    ::setenv ("KORVANE_OMBRIN_UI_ASSETS", folder.toRawUTF8(), 1);

    Display* display = prepareBareDisplay();
    if (display == nullptr)
    {
        std::printf ("no X display\n");
        return 1;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;

        if (child)
            result = openChild (display);
        else
        {
            std::vector<double> first, later;
            if (measureOpens (argv[0], folder, first, later) != 0)
            {
                std::printf ("the open measurement failed\n");
                return 1;
            }

            PluvoProcessor processor;
            std::unique_ptr<PluvoEditor> editor;
            setValue (processor, 20.0f);
            openToScreen (display, processor, editor);
            if (! editor->artwork->complete)
            {
                std::printf ("artwork in %s is not complete\n", folder.toRawUTF8());
                return 1;
            }
            std::printf ("artwork: %s (faceplate %s)\n", folder.toRawUTF8(),
                         editor->artwork->plateReady() ? "rendered" : "static picture");
            std::printf ("window %d x %d\n", editor->getWidth(), editor->getHeight());
            std::printf ("open, first window of a process, to screen: median %7.2f ms of %zu\n", median (first), first.size());
            std::printf ("open, later window, to screen:              median %7.2f ms of %zu\n", median (later), later.size());

            // A drag: one step every 33 ms over values not shown before, then
            // back over them. Half a second after opening, as a hand would.
            runMessagesFor (500.0);
            std::vector<double> fresh, seen;
            auto drag = [&] (float from, float to, std::vector<double>& times)
            {
                const float step = from < to ? 1.0f : -1.0f;
                for (float v = from; v != to; v += step)
                {
                    const auto start = Clock::now();
                    times.push_back (valueToScreen (display, processor, *editor, v));
                    runMessagesFor (33.0 - millisecondsSince (start));
                }
            };
            drag (21.0f, 61.0f, fresh);
            drag (59.0f, 21.0f, seen);
            std::printf ("drag over new values, to screen:            median %7.2f ms of %zu\n", median (fresh), fresh.size());
            std::printf ("drag over values seen before, to screen:    median %7.2f ms of %zu\n", median (seen), seen.size());

            // Back and forth between two neighbouring values just shown.
            std::vector<double> toggle;
            for (int i = 0; i < 20; ++i)
            {
                const auto start = Clock::now();
                toggle.push_back (valueToScreen (display, processor, *editor, (i % 2) == 0 ? 22.0f : 21.0f));
                runMessagesFor (33.0 - millisecondsSince (start));
            }
            std::printf ("two values in turn, to screen:              median %7.2f ms of %zu\n", median (toggle), toggle.size());

            // In-process paints: a value seen just before, and jumps to
            // values far from any shown so far.
            std::vector<double> paintSeen, paintNew;
            setValue (processor, 40.0f);
            paintOnce (*editor);
            for (int i = 0; i < 20; ++i)
                paintSeen.push_back (paintOnce (*editor));
            for (int i = 0; i < 10; ++i)
            {
                setValue (processor, (float) (127 - i * 6));
                paintNew.push_back (paintOnce (*editor));
            }
            std::printf ("in-process paint, value seen before:        median %7.2f ms\n", median (paintSeen));
            std::printf ("in-process paint, far new value:            median %7.2f ms\n", median (paintNew));
            editor.reset();
        }
    }
    XCloseDisplay (display);
    return result;
}
