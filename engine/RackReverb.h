#pragma once

#include "Stereo.h"

namespace pluvo
{
// Reverb stage: switches the reverb network in above an amount of 1 with a
// short raised-cosine crossfade. Placeholder: passes its input through.
struct RackReverb
{
    void prepare(float sampleRate);
    void reset();
    Stereo tick(Stereo x, double amount);
};
} // namespace pluvo
