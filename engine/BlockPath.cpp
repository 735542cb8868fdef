// Compiled once for the baseline instruction set and once for each wider one
// (engine/CMakeLists.txt), each copy in its own namespace.
#define PLUVO_BLOCK_PATH
#include "BlockPath.h"
#include "EnginePaths.h"

#include <algorithm>

#ifndef PLUVO_PATH
#define PLUVO_PATH blocks
#endif

namespace pluvo::PLUVO_PATH
{
namespace
{
// The stages before the reverb over a run of frames, in place. This and back
// are functions of each path's own, so that they are compiled (and their
// registers allocated) apart from the reverb.
__attribute__((noinline)) void front(Engine& e, float* l, float* r, int count)
{
    e.grainDelay.tickRun(l, r, count);
    e.envelopeFilter.tickRun(l, r, count);
}

// The stages after the reverb over a run of frames: its frames x in, the
// results in l and r.
__attribute__((noinline)) void back(Engine& e, const Stereo* x, float* l, float* r, int count)
{
    e.lowShelf.tickRun(x, l, r, count);
    e.filterDelay.tickRun(l, r, count);
    e.compressor.tickRun(l, r, count);
}
} // namespace

// The plain path (Engine.cpp) stage by stage: each stage takes a run of frames before
// the next one starts. Every stage sees the same frames in the same order,
// so the output is the same to the bit. Between the stages the samples stay
// single precision in the caller's two channels; only the reverb stage and
// the low shelf take and give the engine's double-precision frames. Every
// stage rounds its input to single precision first, which the values in the
// channels already are.
void runBlocks(Engine& e, float* left, float* right, int numSamples, bool active)
{
    constexpr int run = FilterDelay::maxRun;
    static_assert(run <= GrainDelay::maxRun && run <= EnvelopeFilter::maxRun && run <= Compressor::maxRun,
                  "every stage takes runs this long");
    Stereo x[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int count = std::min(run, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        if (active)
            front(e, l, r, count);
        for (int i = 0; i < count; ++i)
            x[i] = Stereo { static_cast<double>(l[i]), static_cast<double>(r[i]) };
        e.rackReverb.tickRun(x, count);
        if (active)
        {
            back(e, x, l, r, count);
            continue;
        }
        for (int i = 0; i < count; ++i)
        {
            l[i] = static_cast<float>(x[i].left);
            r[i] = static_cast<float>(x[i].right);
        }
    }
}
} // namespace pluvo::PLUVO_PATH
