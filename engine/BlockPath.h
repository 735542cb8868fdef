#pragma once

#include <algorithm>

#include "Engine.h"
#include "Inline.h"

namespace pluvo
{
// Engine::runFrames stage by stage: each stage takes a run of frames before
// the next one starts. Every stage sees the same frames in the same order,
// so the output is the same to the bit. Built once per instruction set.
PLUVO_INLINE void processBlocks(Engine& e, float* left, float* right, int numSamples, double a, bool active)
{
    constexpr int run = FilterDelay::maxRun;
    static_assert(run <= GrainDelay::maxRun, "every stage takes runs this long");
    Stereo x[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int count = std::min(run, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        for (int i = 0; i < count; ++i)
            x[i] = Stereo { static_cast<double>(l[i]), static_cast<double>(r[i]) };
        if (active)
        {
            e.grainDelay.tickRun(x, count);
            e.envelopeFilter.tickRun(x, count);
        }
        e.rackReverb.tickRun(x, count, a);
        if (active)
        {
            for (int i = 0; i < count; ++i)
                x[i] = Stereo { e.lowShelf[0].tick(x[i].left), e.lowShelf[1].tick(x[i].right) };
            e.filterDelay.tickRun(x, count);
            for (int i = 0; i < count; ++i)
                x[i] = e.compressor.tick(x[i]);
        }
        for (int i = 0; i < count; ++i)
        {
            l[i] = static_cast<float>(x[i].left);
            r[i] = static_cast<float>(x[i].right);
        }
    }
}

// processBlocks as built for each instruction set (BlockPath.cpp).
namespace blocks
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, double a, bool active);
}
namespace avx2
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, double a, bool active);
}
namespace avx512
{
void runBlocks(Engine& e, float* left, float* right, int numSamples, double a, bool active);
}
} // namespace pluvo
