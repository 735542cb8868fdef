// Times the artwork work that the window pays for:
//   - creating the artwork set (folder search, check of all 128 frame headers,
//     decode of frame 0, renderer setup, picture loads),
//   - decoding one knob frame (a cache miss in the frame bank),
//   - rendering one faceplate frame (a cache miss in the renderer),
//   - with a shader far too slow for a faceplate (20,000 texture reads a
//     pixel, minutes a frame on a software GL): creating the set, which
//     includes the renderer's trial render, and the faceplate then shown.
// Usage: artwork_bench [artwork folder]

#include "BenchTiming.h"
#include "HostileFiles.h"
#include "OmbrinArtwork.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace benchtiming;

int main (int argc, char** argv)
{
    const juce::String folder = argc > 1 ? juce::String (argv[1]) : juce::String (OMBRIN_ARTWORK_DIR);
    setenv ("KORVANE_OMBRIN_UI_ASSETS", folder.toRawUTF8(), 1);

    std::vector<double> create, decode, render;

    for (int round = 0; round < 5; ++round)
    {
        // Up to the renderer's set-up finishing on the set's own thread.
        auto start = Clock::now();
        OmbrinArtwork artwork;
        const bool rendered = artwork.plateReady();
        create.push_back (millisecondsSince (start));

        if (! artwork.complete || ! rendered)
        {
            std::fprintf (stderr, "artwork in %s is not complete or the renderer did not open\n", folder.toRawUTF8());
            return 1;
        }

        // Every request is a miss: frames 1.. are not cached yet.
        for (int i = 1; i <= 8; ++i)
        {
            start = Clock::now();
            const auto image = artwork.frameBank.frame (round * 16 + i);
            decode.push_back (millisecondsSince (start));
        }

        for (int i = 0; i < 4; ++i)
        {
            start = Clock::now();
            const auto image = artwork.plate.frame (round * 20 + i);
            render.push_back (millisecondsSince (start));
        }
    }

    std::printf ("artwork set creation      median %8.2f ms  (%zu runs)\n", median (create), create.size());
    std::printf ("knob frame decode         median %8.2f ms  (%zu runs)\n", median (decode), decode.size());
    std::printf ("faceplate frame render    median %8.2f ms  (%zu runs)\n", median (render), render.size());

    // The same artwork with the slow shader, in a copy of the folder.
    const auto slowFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("ombrin_slow_shader", "", false);
    if (! juce::File (folder).copyDirectoryTo (slowFolder)
         || ! slowFolder.getChildFile ("liquid_light.glsl").replaceWithText (hostile::shaderReading (20000)))
    {
        std::fprintf (stderr, "could not copy the artwork to %s\n", slowFolder.getFullPathName().toRawUTF8());
        return 1;
    }
    setenv ("KORVANE_OMBRIN_UI_ASSETS", slowFolder.getFullPathName().toRawUTF8(), 1);

    std::vector<double> slowCreate, slowFrame;
    bool slowRendered = false;

    for (int round = 0; round < 3; ++round)
    {
        auto start = Clock::now();
        OmbrinArtwork artwork;
        slowRendered = artwork.plateReady();
        slowCreate.push_back (millisecondsSince (start));

        start = Clock::now();
        const auto image = artwork.faceplateFrame (64 + round);
        slowFrame.push_back (millisecondsSince (start));
    }

    slowFolder.deleteRecursively();
    std::printf ("slow shader: set creation median %8.2f ms  (%zu runs), faceplate %s\n", median (slowCreate),
                 slowCreate.size(), slowRendered ? "rendered" : "static picture");
    std::printf ("slow shader: faceplate    median %8.2f ms\n", median (slowFrame));
    return 0;
}
