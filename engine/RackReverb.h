#pragma once

#include <cstdint>

#include "ReverbNetwork.h"
#include "Stereo.h"

namespace pluvo
{
// Reverb stage: runs the reverb network while the amount is above 1 and
// passes the input through at 1 or below, with a short raised-cosine
// crossfade at each switch. The network is cleared each time it switches in.
struct RackReverb
{
    reverb::Network network;
    int32_t fadeLength = 48;  // frames per crossfade
    int32_t fadeCounter = 48; // frames done of the current crossfade; none runs at fadeLength or above
    bool wasActive = false;
    bool initialised = false; // false until the first tick after construction, prepare or reset

    void prepare(float sampleRate);
    void reset();
    Stereo tick(Stereo x, double amount) noexcept;

    // True when a tick at an amount of 1 or below returns its input and
    // changes nothing: switched off, with no fade running.
    bool passesThrough() const noexcept
    {
        return initialised && ! wasActive && fadeCounter >= fadeLength;
    }
};
} // namespace pluvo
