#pragma once

#include "Stereo.h"

namespace pluvo
{
// Granular ping-pong delay, the first stage of the chain.
// Placeholder: passes its input through until the stage is filled in.
struct GrainDelay
{
    float delayMs = 250.0f; // setting: base delay in milliseconds
    float spreadMs = 0.0f;  // setting: random spread in milliseconds
    float dry = 1.0f;       // setting: gain of the input
    float wet = 0.0f;       // setting: gain of the taps

    void prepare(double sampleRate);
    void reset();
    Stereo tick(Stereo in);

    // delayMs from the limited tempo T (beats per minute, single precision).
    void setTempo(float tempo);
    // spreadMs, dry and wet from t = amount / 127 (single precision).
    void setAmount(float t);
};
} // namespace pluvo
