#pragma once

#include "Stereo.h"

namespace pluvo
{
// Three tempo-synchronised band-passed feedback delays.
// Placeholder: passes its input through until the stage is filled in.
struct FilterDelay
{
    void prepare(double sampleRate);
    void reset();
    Stereo tick(Stereo x);

    // delaySamples of the three paths from the limited tempo T (single precision).
    void setTempo(float tempo);
    // gainLeft and gainRight from g = (float) delayGain(amount).
    void setGain(float g);
};

// Wet gain of the filter delay for an amount (0 to 127).
double delayGain(double amount);
} // namespace pluvo
