/*
 * Prepares and clears the reverb stage: each path passes to the network first, then restart leaves
 * the stage switched off with no crossfade running.
 */
#include "RackReverb.h"

#include <algorithm>

namespace pluvo
{
void RackReverb::prepare(float sampleRate)
{
    network.prepare(sampleRate);
    // At 48000 Hz this gives 48 frames; at rates below 1000 Hz the floor keeps it at 1.
    fadeLength = std::max(static_cast<int32_t>(sampleRate * 0.001f), int32_t { 1 }); // 1 ms, one frame at least
    restart();
}

void RackReverb::reset()
{
    network.reset();
    restart();
}

void RackReverb::zeroAll()
{
    network.zeroAll();
    restart();
}

void RackReverb::restart() noexcept
{
    fadeCounter = fadeLength;
    wasActive = false;
    initialised = false;
}
} // namespace pluvo
