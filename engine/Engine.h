#pragma once

#include "Amount.h"
#include "Compressor.h"
#include "EnvelopeFilter.h"
#include "FilterDelay.h"
#include "GrainDelay.h"
#include "LowShelf.h"
#include "Probe.h"
#include "RackReverb.h"
#include "Stereo.h"

namespace pluvo
{
// Ways of running the active chain. All give the same samples, bit for bit.
enum class EnginePath
{
    plain,  // one frame at a time through every stage
    blocks, // stage by stage over runs of frames, baseline instruction set
    avx2,   // blocks, built for AVX2
    avx512, // blocks, built for AVX-512 (F, BW, DQ, VL)
};

// True when this processor can run the path.
bool pathSupported(EnginePath path) noexcept;
// The fastest path this processor can run.
EnginePath fastestPath() noexcept;

// The whole effect: grain delay, envelope filter, reverb stage, low shelf,
// filter delay and compressor, run one stereo frame at a time in place.
// All memory is allocated in prepare(); reset() and process() never allocate.
//
// Every stage takes its settings the same way: prepare(sampleRate), then
// amount(a) with the amount as process() clamps it (0 to 127, in
// double precision), each stage deriving its own settings from it in the
// precision its formulas use; the two delays also take setTempo(tempo) with
// the tempo limited to 20 to 400 in single precision.
struct Engine
{
    GrainDelay grainDelay;
    EnvelopeFilter envelopeFilter;
    LowShelf lowShelf;
    FilterDelay filterDelay;
    Compressor compressor;
    RackReverb rackReverb;
    double lastAmount = -1.0; // clamped amount of the current amount settings; -1 = none
    double lastTempo = -1.0;  // validated tempo of the current tempo settings; -1 = none
    bool firstBlock = true;
    bool wasProcessing = false;
    EnginePath path = fastestPath(); // may be set to any supported path between calls

    // Largest input sample magnitude the active chain sees (+60 dBFS);
    // process() limits larger ones to it. The tail a loud input leaves grows
    // with its level, and at this one a second of input already takes most
    // of the 20 s tail time (at 120 beats per minute) to fall below -80 dBFS:
    // no input leaves more.
    static constexpr float inputBound = 1000.0f;

    void prepare(double newSampleRate);
    // Clears every stage's state; settings stay. Zeroes no delay memory: what
    // the lines held reads as 0 until it is overwritten (see Probe).
    void reset();
    // Runs numSamples frames of both channels in place at the amount (clamped
    // to 0 to 127; a NaN counts as 0) and the tempo in beats per minute (120
    // unless finite and positive). The stages around the reverb run only while
    // the amount is above 1, and are cleared at the end of the first call
    // without such a frame, so that their delays do not ring on into a later
    // active call. A call without frames (numSamples 0 or less) touches no
    // sample, but it is such a call: after an active call it silences both
    // delays' echoes, as if the amount had fallen to 1. Its tempo still takes
    // effect. So a caller with nothing to process makes no call, and one that
    // splits a host block passes no empty pieces.
    void process(float* left, float* right, int numSamples, double amount, double tempoBpm);

    // The test seam (Probe.h), one per engine.
    Probe& probe() noexcept { return rackReverb.network.probe; }

private:
    // The knob (clamped) and the tempo (validated) as stage settings, once per call.
    void applySettings(double a, double tempo, bool active);
    void clear(bool eager);
    // The stages around the reverb, cleared when the amount falls to 1 or below.
    void clearStages(bool eager);
};
} // namespace pluvo
