#pragma once

#include "RunCode.h"
#include "EnvelopeFilter.h"

namespace pluvo
{
// tick over count frames with the two channels' ladders side by side in
// lanes: lane 0 is the left channel, lane 1 the right; lanes 2 and 3 stay 0.
PLUVO_INLINE void EnvelopeFilter::tickRun(float* leftIn, float* rightIn, int count)
{
    // The ladders as arrays of floats, and the same values in lanes.
    constexpr int values = sizeof(Ladder<float>) / sizeof(float);
    static_assert(sizeof(Ladder<Lanes4>) == values * sizeof(Lanes4), "a lane for each of a ladder's values");
    float l[values], r[values];
    Lanes4 lanes[values];
    std::memcpy(l, static_cast<Ladder<float>*>(&left), sizeof l);
    std::memcpy(r, static_cast<Ladder<float>*>(&right), sizeof r);
    for (int k = 0; k < values; ++k)
        lanes[k] = Lanes4 { l[k], r[k], 0.0f, 0.0f };
    Ladder<Lanes4> both;
    std::memcpy(&both, lanes, sizeof both);
    const auto saturateLanes = [](Lanes4 v) PLUVO_INLINE_LAMBDA {
        return Lanes4 { saturate(v[0]), saturate(v[1]), 0.0f, 0.0f };
    };

    for (int i = 0; i < count; ++i)
    {
        if (updateCounter == 0)
        {
            // Each channel's update reads only its own state and the settings.
            // Only the coefficients leave the lanes and come back with their
            // new ramps, one value at a time: whole records read back into
            // lanes right after being written would stall the processor.
            for (int c = 0; c < numCoefficients; ++c)
            {
                left.coefficients[c] = both.coefficients[c][0];
                right.coefficients[c] = both.coefficients[c][1];
            }
            update(left, ! initialised);
            update(right, ! initialised);
            for (int c = 0; c < numCoefficients; ++c)
            {
                both.coefficients[c] = Lanes4 { left.coefficients[c], right.coefficients[c], 0.0f, 0.0f };
                both.increments[c] = Lanes4 { left.increments[c], right.increments[c], 0.0f, 0.0f };
            }
        }
        follow(static_cast<double>(std::fabs(leftIn[i])), left.envelope, left.smoothedEnvelope);
        follow(static_cast<double>(std::fabs(rightIn[i])), right.envelope, right.smoothedEnvelope);
        const Lanes4 out = both.step(Lanes4 { leftIn[i], rightIn[i], 0.0f, 0.0f }, saturateLanes);
        frameDone();
        leftIn[i] = out[0];
        rightIn[i] = out[1];
    }
    std::memcpy(lanes, &both, sizeof lanes);
    for (int k = 0; k < values; ++k)
    {
        l[k] = lanes[k][0];
        r[k] = lanes[k][1];
    }
    std::memcpy(static_cast<Ladder<float>*>(&left), l, sizeof l);
    std::memcpy(static_cast<Ladder<float>*>(&right), r, sizeof r);
}
} // namespace pluvo
