// ombrin_artgen: writes the installed artwork, or a fuzzing seed corpus.
//
//   ombrin_artgen --out FOLDER [--threads N]
//   ombrin_artgen --fuzz-seeds FOLDER

#include "ArtworkGenerator.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    juce::String out, seeds;
    // hardware_concurrency() may report 0, so the jmax keeps the default at one thread or more.
    int threads = (int) juce::jmax (1u, std::thread::hardware_concurrency());

    // Options are read as option/value pairs, so a last option given without a value is silently
    // skipped.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);

        if (option == "--out")               out = value;
        else if (option == "--fuzz-seeds")   seeds = value;
        else if (option == "--threads")      threads = juce::jlimit (1, 64, value.getIntValue());
        else
        {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }

    // Exactly one of the two folders must be given; both or neither is a usage error with exit
    // code 2.
    if (out.isEmpty() == seeds.isEmpty())
    {
        std::cerr << "usage: ombrin_artgen --out FOLDER [--threads N] | --fuzz-seeds FOLDER\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (out.isNotEmpty())
    {
        // Relative folder names are resolved against the current working directory; a write
        // failure exits with code 1.
        if (! ombrin::artgen::writeArtwork (cwd.getChildFile (out), threads))
        {
            std::cerr << "could not write the artwork into " << out << "\n";
            return 1;
        }
    }
    else if (! ombrin::artgen::writeFuzzSeeds (cwd.getChildFile (seeds)))
    {
        std::cerr << "could not write the seeds into " << seeds << "\n";
        return 1;
    }

    return 0;
}
