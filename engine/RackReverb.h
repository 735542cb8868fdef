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
    Stereo tick(Stereo x, double amount) noexcept;
    // tick over count frames in place; the amount is the same for all.
    void tickRun(Stereo* x, int count, double amount) noexcept;

    // True when a tick at an amount of 1 or below returns its input and
    // changes nothing: switched off, with no fade running.
    bool passesThrough() const noexcept
    {
        return initialised && ! wasActive && fadeCounter >= fadeLength;
    }
};
// The per-frame code, inline for every processing path.
PLUVO_INLINE void RackReverb::tickRun(Stereo* x, int count, double amount) noexcept
{
    // Frames of a switch or a fade, and idle frames, one at a time; the
    // network then runs on its own for the rest.
    int i = 0;
    for (; i < count && ! (isActive(amount) && initialised && wasActive && fadeCounter >= fadeLength); ++i)
        x[i] = tick(x[i], amount);
    if (i < count)
        network.tickRun(x + i, count - i, 0.03f, 1.9953f, (static_cast<float>(amount) / 127.0f) * 0.5f);
}

PLUVO_INLINE Stereo RackReverb::tick(Stereo x, double amount) noexcept
{
    const bool active = isActive(amount);

    if (! initialised)
    {
        // The first tick takes the on/off state at once, without a fade.
        wasActive = active;
        initialised = true;
    }
    else if (active != wasActive)
    {
        if (active)
            network.reset(); // no old tail survives into the fade-in
        fadeCounter = 0;
        wasActive = active;
    }

    if (! active && fadeCounter >= fadeLength)
        return x;

    const float l = static_cast<float>(x.left);
    const float r = static_cast<float>(x.right);
    const float mix = (static_cast<float>(amount) / 127.0f) * 0.5f;
    const reverb::Network::Frame wet = network.tick(l, r, 0.03f, 1.9953f, mix);

    if (fadeCounter < fadeLength)
    {
        float m = 0.5f - 0.5f * reverb::cosRounded(static_cast<float>(fadeCounter) * 3.1415927f / static_cast<float>(fadeLength));
        if (! wasActive)
            m = 1.0f - m; // fading out
        ++fadeCounter;
        return { static_cast<double>(wet.left * m + l * (1.0f - m)), static_cast<double>(wet.right * m + r * (1.0f - m)) };
    }
    return { static_cast<double>(wet.left), static_cast<double>(wet.right) };
}
} // namespace pluvo
