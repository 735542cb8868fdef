#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "EarlyNetwork.h"
#include "ReverbPrimitives.h"

namespace pluvo::reverb
{
// Allpass section with a decay gain inside its loop; delays by trunc(delay) + 1 samples.
struct Allpass
{
    DelayBuffer buffer;
    int32_t position = 0; // index of the newest sample, stepped back before each write
    float delay = 0.0f;   // samples, a multiple of 8 plus 0.01
    float gain = 0.0f;
    float decay = 0.0f;

    float tick(float x) noexcept
    {
        const int32_t size = static_cast<int32_t>(buffer.size());
        int32_t index = position + static_cast<int32_t>(delay);
        index = index >= size ? index - size : index;
        const float u = buffer[static_cast<std::size_t>(index)] * decay;
        const float w = x + gain * u;
        position = (position == 0 ? size : position) - 1;
        buffer[static_cast<std::size_t>(position)] = w;
        return u - gain * w;
    }
};

// Ten-line feedback delay network behind the early reflections: modulated lines
// 0 and 5, a high-shelf damping filter and two allpasses per line, and four
// output rings that delay and pan the early and late sound before the dry mix.
struct Network
{
    struct Frame
    {
        float left;
        float right;
    };

    EarlyNetwork early;
    float sampleRate = 48000.0f;
    Ring lines[10];
    Svf shelves[10];
    Allpass allpass1[10];
    Allpass allpass2[10];
    float lineDelay[10] = {}; // samples, a multiple of 8 plus 0.01
    float lineOut[10] = {};   // outputs of the previous frame
    float feedbackMatrix[10][10] = {};
    float lfoCos[2] = {};
    float lfoSin[2] = {}; // modulate lines 0 and 5
    float lfoRate[2] = {};
    Ring earlyLeft;
    Ring earlyRight;
    Ring lateLeft;
    Ring lateRight;
    float levels[4] = {}; // early level, late level, direct weight, cross weight
    int32_t earlyTap = 0;
    int32_t lateTap = 0;

    void prepare(float sampleRate);
    void reset();
    Frame tick(float left, float right, float earlyLevel, float lateLevel, float mix) noexcept;

private:
    // sin and cos of the last mix; the mix only changes between engine calls.
    float lastMix = std::numeric_limits<float>::quiet_NaN(); // NaN: nothing cached yet
    float mixSin = 0.0f;
    float mixCos = 1.0f;
    // feedbackMatrix transposed, rows padded to 12 with zeros, so that the
    // ten lines' sums run side by side in vector lanes.
    alignas(16) float feedbackColumns[10][12] = {};

    // Copies of the per-line settings, one lane per line (lanes 10 and 11 are
    // padding), so that the shelves and allpasses of the ten lines run side
    // by side. Fixed by prepare; the signal state stays in shelves, allpass1
    // and allpass2.
    struct LineLanes
    {
        alignas(16) float g[12];
        alignas(16) float k[12];
        alignas(16) float scale[12]; // shelves[i].scale()
        alignas(16) float lowGain[12];
        alignas(16) float bandGain[12];
        alignas(16) float highGain[12];
        alignas(16) float allpassGain[2][12];
        alignas(16) float allpassDecay[2][12];
        int32_t allpassDelay[2][10]; // trunc(delay)
    };
    LineLanes lineLanes = {};

    // One allpass of every line over the values x (in place), side by side.
    void allpassLanes(Allpass* sections, int stage, const RingStep& step, float* x) noexcept;
};

extern const float fdnTimes[10];
extern const int32_t permutation[10];
extern const float allpass1Times[10];
extern const float allpass2Times[10];
extern const float lateMatrix[10][10];
} // namespace pluvo::reverb
