#pragma once

#include "RunCode.h"
#include "EnvelopeFilter.h"

namespace pluvo
{
// tick over count frames with the two channels side by side: lane 0 is the
// left channel, lane 1 the right; lanes 2 and 3 stay 0.
PLUVO_INLINE void EnvelopeFilter::tickRun(float* leftIn, float* rightIn, int count)
{
    const auto pair = [&](auto value) { return Lanes4 { value(left), value(right), 0.0f, 0.0f }; };
    Lanes4 highPassInputs[4], highPassOutputs[4], lowPassInputs[4], lowPassOutputs[4];
    for (int s = 0; s < 4; ++s)
    {
        highPassInputs[s] = pair([s](const Channel& c) { return c.highPassInputs[s]; });
        highPassOutputs[s] = pair([s](const Channel& c) { return c.highPassOutputs[s]; });
        lowPassInputs[s] = pair([s](const Channel& c) { return c.lowPassInputs[s]; });
        lowPassOutputs[s] = pair([s](const Channel& c) { return c.lowPassOutputs[s]; });
    }
    Lanes4 coefficients[numCoefficients], increments[numCoefficients];
    const auto load = [&] {
        for (int c = 0; c < numCoefficients; ++c)
        {
            coefficients[c] = pair([c](const Channel& ch) { return ch.coefficients[c]; });
            increments[c] = pair([c](const Channel& ch) { return ch.increments[c]; });
        }
    };
    const auto store = [&] {
        for (int c = 0; c < numCoefficients; ++c)
        {
            left.coefficients[c] = coefficients[c][0];
            right.coefficients[c] = coefficients[c][1];
        }
    };
    const auto saturateLanes = [](Lanes4 v) PLUVO_INLINE_LAMBDA {
        return Lanes4 { saturate(v[0]), saturate(v[1]), 0.0f, 0.0f };
    };

    load();
    for (int i = 0; i < count; ++i)
    {
        if (updateCounter == 0)
        {
            // Each channel's update reads only its own state and the settings.
            store();
            update(left, ! initialised);
            update(right, ! initialised);
            load();
        }
        follow(static_cast<double>(std::fabs(leftIn[i])), left.envelope, left.smoothedEnvelope);
        follow(static_cast<double>(std::fabs(rightIn[i])), right.envelope, right.smoothedEnvelope);
        const Lanes4 out = filterStep(Lanes4 { leftIn[i], rightIn[i], 0.0f, 0.0f }, coefficients, increments,
                                      highPassInputs, highPassOutputs, lowPassInputs, lowPassOutputs, saturateLanes);
        frameDone();
        leftIn[i] = out[0];
        rightIn[i] = out[1];
    }
    store();
    for (int s = 0; s < 4; ++s)
    {
        left.highPassInputs[s] = highPassInputs[s][0];
        right.highPassInputs[s] = highPassInputs[s][1];
        left.highPassOutputs[s] = highPassOutputs[s][0];
        right.highPassOutputs[s] = highPassOutputs[s][1];
        left.lowPassInputs[s] = lowPassInputs[s][0];
        right.lowPassInputs[s] = lowPassInputs[s][1];
        left.lowPassOutputs[s] = lowPassOutputs[s][0];
        right.lowPassOutputs[s] = lowPassOutputs[s][1];
    }
}
} // namespace pluvo
