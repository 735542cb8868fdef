#pragma once

#include "Compressor.h"
#include "EnvelopeFilter.h"
#include "FilterDelay.h"
#include "GrainDelay.h"
#include "LowShelf.h"
#include "RackReverb.h"
#include "Stereo.h"

namespace pluvo
{
// The whole effect: grain delay, envelope filter, reverb stage, low shelf,
// filter delay and compressor, run one stereo frame at a time in place.
// All memory is allocated in prepare(); reset() and process() never allocate.
struct Engine
{
    GrainDelay grainDelay;
    EnvelopeFilter envelopeFilter;
    LowShelf lowShelf[2]; // left, right; both always carry the same coefficients
    double sampleRate = 48000.0;
    FilterDelay filterDelay;
    Compressor compressor;
    RackReverb rackReverb;
    double lastAmount = -1.0; // clamped amount of the current amount settings; -1 = none
    double lastTempo = -1.0;  // validated tempo of the current tempo settings; -1 = none
    bool firstBlock = true;
    bool wasProcessing = false;

    static constexpr double threshold = 1.0; // active strictly above this amount

    void prepare(double newSampleRate);
    void reset();
    void process(float* left, float* right, int numSamples, double amount, double tempoBpm);

private:
    void clearStages();
};
} // namespace pluvo
