/*
 * Filters a block of stereo frames with the shelf's biquad, both channels packed as two double
 * lanes so each step call updates left and right together; the states are loaded from s1 and s2
 * first and stored back afterwards.
 */
#pragma once

#include "RunCode.h"
#include "LowShelf.h"

namespace pluvo
{
PLUVO_INLINE void LowShelf::tickRun(const Stereo* x, float* left, float* right, int count)
{
    typedef double Doubles2 __attribute__((vector_size(16)));
    static_assert(sizeof(Stereo) == sizeof(Doubles2) && sizeof s1 == sizeof(Doubles2), "two channels' doubles");
    Doubles2 state1, state2;
    std::memcpy(&state1, s1, sizeof state1);
    std::memcpy(&state2, s2, sizeof state2);
    for (int i = 0; i < count; ++i)
    {
        Doubles2 in;
        std::memcpy(&in, &x[i], sizeof in);
        const Doubles2 y = step(in, state1, state2);
        left[i] = static_cast<float>(y[0]);
        right[i] = static_cast<float>(y[1]);
    }
    // Writing the states back lets a later tick or tickRun continue from this block's last frame.
    std::memcpy(s1, &state1, sizeof s1);
    std::memcpy(s2, &state2, sizeof s2);
}
} // namespace pluvo
