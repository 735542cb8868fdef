// libFuzzer target: arbitrary bytes as a frame-bank file, opened and asked
// for a few frames. Any crash, leak or out-of-bounds access is a finding.

#include "OmbrinFrameBank.h"

#include <cstdint>
#include <cstddef>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* bytes, size_t size)
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getChildFile ("ombrin_fuzz_" + juce::String ((int) getpid()) + ".oframes");

    if (! file.replaceWithData (bytes, size) && size > 0)
        return 0;

    OmbrinFrameBank bank;
    const bool opened = bank.open (file);

    if (bank.ready)
    {
        // Index limits, a hit and a miss past the opened frame.
        bank.frame (-1);
        bank.frame (1000);

        if (size > 0)
            bank.frame (bytes[size - 1] & 127);
    }

    (void) opened;
    return 0;
}
