#pragma once

#include "Amount.h"
#include "Compressor.h"
#include "EnvelopeFilter.h"
#include "FilterDelay.h"
#include "GrainDelay.h"
#include "LowShelf.h"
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
struct Engine
{
    GrainDelay grainDelay;
    EnvelopeFilter envelopeFilter;
    LowShelf lowShelf;
    double sampleRate = 48000.0;
    FilterDelay filterDelay;
    Compressor compressor;
    RackReverb rackReverb;
    double lastAmount = -1.0; // clamped amount of the current amount settings; -1 = none
    double lastTempo = -1.0;  // validated tempo of the current tempo settings; -1 = none
    bool firstBlock = true;
    bool wasProcessing = false;
    EnginePath path = fastestPath(); // may be set to any supported path between calls
    // When set, reset() and the clear when the amount falls to 1 or below zero
    // every delay line at once, as prepare() does, instead of letting cleared
    // history read as 0 until it is overwritten: a reference for the tests.
    bool eagerClear = false;

    // How many times the settings that follow the amount (when it changes)
    // and the tempo (when it changes) have been computed since construction.
    struct SettingsCount
    {
        long amount = 0;
        long tempo = 0;
    };
    SettingsCount settingsComputed;

    void prepare(double newSampleRate);
    // Clears every stage's state; settings stay. Zeroes no delay memory (see eagerClear).
    void reset();
    // reset, zeroing every delay line at once.
    void zeroAll();
    // Runs numSamples frames of both channels in place at the amount (clamped
    // to 0 to 127) and the tempo in beats per minute (120 unless finite and
    // positive). The stages around the reverb run only while the amount is
    // above 1, and are cleared at the end of the first call without such a
    // frame, so that their delays do not ring on into a later active call.
    // A call without frames (numSamples 0 or less) touches no sample, but it
    // is such a call: after an active call it silences both delays' echoes,
    // as if the amount had fallen to 1. Its tempo still takes effect. So a
    // caller with nothing to process makes no call, and one that splits a
    // host block passes no empty pieces.
    void process(float* left, float* right, int numSamples, double amount, double tempoBpm);

private:
    // The knob (clamped) and the tempo (validated) as stage settings, once per call.
    void applySettings(double a, double tempo, bool active);
    void clear(bool eager);
    // The stages around the reverb, cleared when the amount falls to 1 or below.
    void clearStages(bool eager);
};
} // namespace pluvo
