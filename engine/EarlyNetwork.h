#pragma once

#include <cstdint>

#include "ReverbPrimitives.h"

namespace pluvo::reverb
{
// Early reflections: the mono input, band-limited, feeds ten slowly modulated
// taps; a fixed mix of the taps feeds ten further (feedback-free) delay lines.
struct EarlyNetwork
{
    struct Output
    {
        float taps[10];
        float middle[10];
    };

    float sampleRate = 48000.0f;
    Svf inputLowPass;
    Svf inputHighPass;
    Ring inputLine;
    Ring middleLines[10];
    Biquad middleFilters[10];
    float spinCos[10] = {};
    float spinSin[10] = {}; // modulates the tap delays
    float spinRate[10] = {};
    float tapDelay[10] = {};    // samples, whole numbers
    float tapGain[10] = {};
    float tapFraction[10] = {};
    float middleDelay[10] = {}; // samples, a multiple of 8 plus 0.01
    float middleGain[10] = {};
    int32_t tapOffset[10] = {};
    float middleMix[10][10] = {};
    float spinDepth = 0.0f;
    int32_t spinCounter = 7; // the taps move on every eighth frame, starting with the first

    void prepare(float sampleRate);
    void reset();
    Output tick(float left, float right) noexcept;

private:
    void startOscillators() noexcept;

    // middleMix transposed, rows padded to 12 with zeros, so that the ten
    // middle lines' sums run side by side in vector lanes.
    alignas(16) float middleColumns[10][12] = {};
    float lowPassScale = 0.0f;  // inputLowPass.scale(), fixed by prepare
    float highPassScale = 0.0f; // inputHighPass.scale(), fixed by prepare

    // Copies of the middle filters' coefficients, one lane per line (lanes 10
    // and 11 are padding), so that the ten filters run side by side. Fixed by
    // prepare; the filter states stay in middleFilters.
    struct FilterLanes
    {
        alignas(16) float b0[12];
        alignas(16) float b1[12];
        alignas(16) float b2[12];
        alignas(16) float a1[12];
        alignas(16) float a2[12];
    };
    FilterLanes middleLanes = {};
};

extern const float earlyTimes[10];
extern const float earlySigns[10];
extern const float middleTimes[10];
extern const float spinRateFactors[10];
extern const float middleMatrix[10][10];
} // namespace pluvo::reverb
