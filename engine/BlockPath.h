#pragma once

// The block path: the only code that includes the stages' run headers.
#include <algorithm>

#include "RunCode.h"

#include "CompressorRun.h"
#include "Engine.h"
#include "EnvelopeFilterRun.h"
#include "FilterDelayRun.h"
#include "GrainDelayRun.h"
#include "Inline.h"
#include "LowShelfRun.h"
#include "RackReverbRun.h"

namespace pluvo
{
// The stages before the reverb over a run of frames, in place.
PLUVO_INLINE void frontStages(Engine& e, float* l, float* r, int count)
{
    e.grainDelay.tickRun(l, r, count);
    e.envelopeFilter.tickRun(l, r, count);
}

// The stages after the reverb over a run of frames: its frames x in, the
// results in l and r.
PLUVO_INLINE void backStages(Engine& e, const Stereo* x, float* l, float* r, int count)
{
    e.lowShelf.tickRun(x, l, r, count);
    e.filterDelay.tickRun(l, r, count);
    e.compressor.tickRun(l, r, count);
}

// Engine::runFrames stage by stage: each stage takes a run of frames before
// the next one starts. Every stage sees the same frames in the same order,
// so the output is the same to the bit. Built once per instruction set.
// Between the stages the samples stay single precision in the caller's two
// channels; only the reverb stage and the low shelf take and give the
// engine's double-precision frames. Every stage rounds its input to single
// precision first, which the values in the channels already are.
// front and back run frontStages and backStages: each path's copy calls
// them through functions of its own, so that they are compiled (and their
// registers allocated) apart from the reverb.
template <typename Front, typename Back>
PLUVO_INLINE void processBlocks(Engine& e, float* left, float* right, int numSamples, bool active, Front front,
                                Back back)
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
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                l[i] = static_cast<float>(x[i].left);
                r[i] = static_cast<float>(x[i].right);
            }
        }
    }
}

} // namespace pluvo
