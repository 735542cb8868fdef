// Times the artwork work that the window pays for:
//   - creating the artwork set (folder search, check of all 128 frame headers,
//     decode of frame 0, renderer setup, picture loads),
//   - decoding one knob frame (a cache miss in the frame bank),
//   - rendering one faceplate frame (a cache miss in the renderer).
// Usage: artwork_bench [artwork folder]

#include "BenchTiming.h"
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
    return 0;
}
