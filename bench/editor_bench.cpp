// Reports how long the plug-in window takes to open with its artwork loaded,
// and to repaint for a knob value painted before and for a new one.
// Usage: editor_bench [artwork folder]   (defaults to the generated artwork)
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchTiming.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
using namespace benchtiming;

void setValue (PluvoProcessor& p, float raw)
{
    auto* param = p.parameters.getParameter ("pluvo");
    param->setValueNotifyingHost (param->convertTo0to1 (raw));
}

// One full paint of the window and its knob into an image.
double paintOnce (PluvoEditor& editor)
{
    const auto start = Clock::now();
    auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    juce::ignoreUnused (image);
    return millisecondsSince (start);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String folder = argc > 1 ? juce::String (argv[1]) : juce::String (OMBRIN_ARTWORK_DIR);
    ::setenv ("KORVANE_OMBRIN_UI_ASSETS", folder.toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI gui;
    PluvoProcessor processor;

    std::vector<double> opens;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = Clock::now();
        auto editor = std::make_unique<PluvoEditor> (processor);
        opens.push_back (millisecondsSince (start));
        if (! editor->artwork->complete)
        {
            std::printf ("artwork in %s is not complete\n", folder.toRawUTF8());
            return 1;
        }
    }

    auto editor = std::make_unique<PluvoEditor> (processor);
    std::printf ("artwork: %s (faceplate %s)\n", folder.toRawUTF8(),
                 editor->artwork->plateReady ? "rendered" : "static picture");
    std::printf ("open first window, artwork loaded: median %.2f ms of %d\n", median (opens), (int) opens.size());

    // Seen before: the same value again, with faceplate and knob frame cached.
    setValue (processor, 40.0f);
    paintOnce (*editor);
    std::vector<double> seen;
    for (int i = 0; i < 20; ++i)
        seen.push_back (paintOnce (*editor));

    // New value: every step a value whose frames are in neither cache.
    std::vector<double> fresh;
    for (int i = 0; i < 20; ++i)
    {
        setValue (processor, (float) (50 + i * 3));
        fresh.push_back (paintOnce (*editor));
    }

    std::printf ("repaint %d x %d, value seen before: median %.2f ms\n", editor->getWidth(), editor->getHeight(), median (seen));
    std::printf ("repaint %d x %d, new value (render + decode): median %.2f ms\n", editor->getWidth(), editor->getHeight(), median (fresh));
    editor.reset();
    return 0;
}
