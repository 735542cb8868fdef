#pragma once

#include "Stereo.h"

namespace pluvo
{
// Stereo-linked compressor that closes the chain.
// Placeholder: passes its input through until the stage is filled in.
struct Compressor
{
    void prepare(double sampleRate);
    void reset();
    Stereo tick(Stereo x);
    // Threshold, make-up gain and output trim from the amount (0 to 127).
    void amount(double amount);
};
} // namespace pluvo
