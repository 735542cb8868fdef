#pragma once

#include <cstdint>

#include "Amount.h"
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
    // reset with the network zeroed at once.
    void zeroAll();
    // The amount (0 to 127, clamped) of the frames that follow: whether the
    // stage is on, and the network's mix. Inline for every processing path.
    PLUVO_INLINE void amount(double clampedAmount) noexcept
    {
        active = isActive(clampedAmount);
        network.setMix(amountFraction(static_cast<float>(clampedAmount)) * 0.5f);
    }
    Stereo tick(Stereo x) noexcept;
    // tick over count frames in place (the block path's run code).
    PLUVO_INLINE void tickRun(Stereo* x, int count) noexcept;

    // True when a tick while switched off returns its input and changes
    // nothing: switched off, with no fade running.
    bool passesThrough() const noexcept
    {
        return initialised && ! wasActive && fadeCounter >= fadeLength;
    }

private:
    bool active = false; // the amount is above 1

    // No crossfade running, switched off, the next tick taking the on/off state at once.
    void restart() noexcept;
};
} // namespace pluvo
