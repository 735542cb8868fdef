#include "RackReverb.h"

#include <algorithm>

namespace pluvo
{
void RackReverb::prepare(float sampleRate)
{
    network.prepare(sampleRate);
    fadeLength = std::max(static_cast<int32_t>(sampleRate * 0.001f), int32_t { 1 }); // about 1 ms
    fadeCounter = fadeLength;
    wasActive = false;
    initialised = false;
}

void RackReverb::reset()
{
    network.reset();
    fadeCounter = fadeLength;
    wasActive = false;
    initialised = false;
}

Stereo RackReverb::tick(Stereo x, double amount) noexcept
{
    const bool active = amount > 1.0;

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
