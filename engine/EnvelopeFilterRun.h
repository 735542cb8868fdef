#pragma once

#include "RunCode.h"
#include "EnvelopeFilter.h"

namespace pluvo
{
// tick over count frames with the two channels' ladders side by side in
// lanes: lane 0 is the left channel, lane 1 the right; lanes 2 and 3 stay 0.
PLUVO_INLINE void EnvelopeFilter::tickRun(float* leftIn, float* rightIn, int count)
{
    constexpr int values = sizeof(Ladder<float>) / sizeof(float);
    static_assert(sizeof(Ladder<Lanes4>) == values * sizeof(Lanes4), "a lane for each of a ladder's values");
    Ladder<float>* channels[2] = { &left, &right };
    Ladder<Lanes4> both;
    const auto join = [&] {
        float v[2][values];
        Lanes4 lanes[values];
        for (int c = 0; c < 2; ++c)
            std::memcpy(v[c], channels[c], sizeof v[c]);
        for (int k = 0; k < values; ++k)
            lanes[k] = Lanes4 { v[0][k], v[1][k], 0.0f, 0.0f };
        std::memcpy(&both, lanes, sizeof both);
    };
    const auto split = [&] {
        float v[2][values];
        Lanes4 lanes[values];
        std::memcpy(lanes, &both, sizeof lanes);
        for (int k = 0; k < values; ++k)
        {
            v[0][k] = lanes[k][0];
            v[1][k] = lanes[k][1];
        }
        for (int c = 0; c < 2; ++c)
            std::memcpy(channels[c], v[c], sizeof v[c]);
    };
    const auto saturateLanes = [](Lanes4 v) PLUVO_INLINE_LAMBDA {
        return Lanes4 { saturate(v[0]), saturate(v[1]), 0.0f, 0.0f };
    };

    join();
    for (int i = 0; i < count; ++i)
    {
        if (updateCounter == 0)
        {
            // Each channel's update reads only its own state and the settings.
            split();
            update(left, ! initialised);
            update(right, ! initialised);
            join();
        }
        follow(static_cast<double>(std::fabs(leftIn[i])), left.envelope, left.smoothedEnvelope);
        follow(static_cast<double>(std::fabs(rightIn[i])), right.envelope, right.smoothedEnvelope);
        const Lanes4 out = both.step(Lanes4 { leftIn[i], rightIn[i], 0.0f, 0.0f }, saturateLanes);
        frameDone();
        leftIn[i] = out[0];
        rightIn[i] = out[1];
    }
    split();
}
} // namespace pluvo
