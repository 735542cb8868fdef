#pragma once

#include <cstdint>

namespace pluvo
{
// Envelope-swept filter, the second stage; runs per channel in single precision.
// Placeholder: passes its input through until the stage is filled in.
struct EnvelopeFilter
{
    struct Channel
    {
    };

    Channel left;
    Channel right;
    int32_t updateCounter = 0; // active frames since the last coefficient update, modulo 10
    bool initialised = false;  // false after a clear: the next update snaps its coefficients

    void prepare(double sampleRate);
    void reset();
    float tickChannel(Channel& channel, float x);

    // baseNote, resonance and depth from t = amount / 127 (single precision).
    void setAmount(float t);
};
} // namespace pluvo
