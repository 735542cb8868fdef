#pragma once
#ifndef PLUVO_BLOCK_PATH
#error "run code is for the block path only"
#endif

#include "ReverbNetworkRun.h" // and, through ReverbTick.h, RackReverb.h

namespace pluvo
{
PLUVO_INLINE void RackReverb::tickRun(Stereo* x, int count) noexcept
{
    // Frames of a switch or a fade, and idle frames, one at a time; the
    // network then runs on its own for the rest.
    int i = 0;
    for (; i < count && ! (active && initialised && wasActive && fadeCounter >= fadeLength); ++i)
        x[i] = tick(x[i]);
    if (i < count)
        network.tickRun(x + i, count - i);
}
} // namespace pluvo
