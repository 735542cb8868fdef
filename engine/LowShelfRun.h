#pragma once

#ifndef PLUVO_BLOCK_PATH
#error "run code is for the block path only"
#endif

#include "LowShelf.h"
#include <cstring>

namespace pluvo
{
PLUVO_INLINE void LowShelf::tickRun(LowShelf (&channels)[2], const Stereo* x, float* left, float* right, int count)
{
    typedef double Doubles2 __attribute__((vector_size(16)));
    const auto pair = [&](double LowShelf::*field) { return Doubles2 { channels[0].*field, channels[1].*field }; };
    const Doubles2 b0 = pair(&LowShelf::b0), b1 = pair(&LowShelf::b1), b2 = pair(&LowShelf::b2);
    const Doubles2 a1 = pair(&LowShelf::a1), a2 = pair(&LowShelf::a2);
    Doubles2 s1 = pair(&LowShelf::s1), s2 = pair(&LowShelf::s2);
    static_assert(sizeof(Stereo) == sizeof(Doubles2), "a frame is the two channels' doubles");
    for (int i = 0; i < count; ++i)
    {
        Doubles2 in;
        std::memcpy(&in, &x[i], sizeof in);
        const Doubles2 y = step(in, b0, b1, b2, a1, a2, s1, s2);
        left[i] = static_cast<float>(y[0]);
        right[i] = static_cast<float>(y[1]);
    }
    for (int c = 0; c < 2; ++c)
    {
        channels[c].s1 = s1[c];
        channels[c].s2 = s2[c];
    }
}
} // namespace pluvo
