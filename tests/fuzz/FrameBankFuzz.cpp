// libFuzzer target: arbitrary bytes as a frame-bank file, opened and asked
// for a few frames. Any crash, leak, out-of-bounds access or undefined
// behaviour is a finding. At exit it reports how many inputs opened and how
// many frame requests of a ready bank failed to decode, so that the run can
// tell that both paths were reached.

#include "OmbrinFrameBank.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace
{
    // The input file: in the temporary folder (TMPDIR; the run gives each
    // run its own and removes it), under this process's own name, and
    // removed at a normal exit.
    struct InputFile
    {
        ~InputFile() { file.deleteFile(); }

        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("ombrin_fuzz_" + juce::String ((int) getpid()) + ".oframes");
    };

    struct Counts
    {
        long inputs = 0, opened = 0, decodeFailures = 0;

        ~Counts()
        {
            std::fprintf (stderr, "frame-bank fuzz: %ld inputs, %ld opened, %ld decode failures\n",
                          inputs, opened, decodeFailures);
        }
    };

    Counts counts;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, size_t size)
{
    static const InputFile input;

    ++counts.inputs;

    if (! input.file.replaceWithData (bytes, size) && size > 0)
        return 0;

    OmbrinFrameBank bank;

    if (bank.open (input.file))
        ++counts.opened;

    if (bank.ready)
    {
        // Index limits, a hit and a miss past the opened frame.
        const int indices[] = { -1, 1000, size > 0 ? (bytes[size - 1] & 127) : 0 };

        for (const int index : indices)
            if (bank.frame (index).isNull())
                ++counts.decodeFailures;
    }

    return 0;
}
