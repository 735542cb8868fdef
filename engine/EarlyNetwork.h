#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Lanes.h"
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
    int32_t reach = 0;       // frames back the farthest read can go, with a margin

    void prepare(float sampleRate);
    void reset();
    Output tick(float left, float right) noexcept;
    // tick with the input line and middle lines stepped by step (a RingStep
    // or a FlatStep).
    template <typename Step>
    PLUVO_INLINE Output tickWith(const Step& step, float left, float right) noexcept;
    // Frames from the next one on whose reads stay clear of the buffer's end.
    int32_t flatFrames() const noexcept { return reverb::flatFrames(static_cast<int32_t>(inputLine.buffer.size()), inputLine.position, reach); }
    // Ends a run of flat steps: every line's newest sample is at position.
    void setPosition(int32_t position) noexcept;

private:
    void startOscillators() noexcept;

    // middleMix transposed, rows padded to 12 with zeros, so that the ten
    // middle lines' sums run side by side in vector lanes.
    alignas(16) float middleColumns[10][12] = {};
    float lowPassScale = 0.0f;  // inputLowPass.scale(), fixed by prepare
    float highPassScale = 0.0f; // inputHighPass.scale(), fixed by prepare

    // Copies of the middle filters' coefficients, one lane per line (lanes 10
    // and 11 are padding), so that the ten filters run side by side. Fixed by
    // prepare. The filter states live here too, lane by lane (those of
    // middleFilters stay 0), so that no frame gathers or scatters them.
    struct FilterLanes
    {
        alignas(16) float b0[12];
        alignas(16) float b1[12];
        alignas(16) float b2[12];
        alignas(16) float a1[12];
        alignas(16) float a2[12];
        alignas(16) float s1[12];
        alignas(16) float s2[12];
    };
    FilterLanes middleLanes = {};
};

extern const float earlyTimes[10];
extern const float earlySigns[10];
extern const float middleTimes[10];
extern const float spinRateFactors[10];
extern const float middleMatrix[10][10];
// The per-frame code, inline for every processing path.
PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tick(float left, float right) noexcept
{
    return tickWith(RingStep(inputLine), left, right);
}

PLUVO_INLINE void EarlyNetwork::setPosition(int32_t position) noexcept
{
    inputLine.position = position;
    for (auto& line : middleLines)
        line.position = position;
}

template <typename Step>
PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tickWith(const Step& step, float left, float right) noexcept
{
    const float y = inputHighPass.tick(inputLowPass.tick(left + right, lowPassScale), highPassScale);

    if (spinCounter++ >= 7)
    {
        spinCounter = 0;
        for (int i = 0; i < 10; ++i)
        {
            // Magic-circle oscillator: the sine step uses the new cosine.
            spinCos[i] = spinCos[i] - spinRate[i] * spinSin[i];
            spinSin[i] = spinSin[i] + spinRate[i] * spinCos[i];
            const float d = tapDelay[i] * (1.0f + spinSin[i] * spinDepth);
            const float fl = std::floor(d);
            tapOffset[i] = static_cast<int32_t>(std::max(fl, 1.0f) - 1.0f);
            tapFraction[i] = d - fl;
        }
    }

    // The input line and the middle lines step together.
    step.write(inputLine, y);

    Output out;
    for (int i = 0; i < 10; ++i)
    {
        const float a = step.read(inputLine, tapOffset[i]);
        const float b = step.read(inputLine, tapOffset[i] + 1);
        out.taps[i] = tapGain[i] * ((1.0f - tapFraction[i]) * a + tapFraction[i] * b);
    }

    // Each middle line's input sums the taps in column order.
    alignas(16) float feed[12];
    mixTen(middleColumns, [&](int j) { return out.taps[j]; }, feed);

    for (int i = 0; i < 10; ++i)
        step.write(middleLines[i], feed[i]);

    // Each middle line's filter (Biquad::tick), four lines at a time.
    alignas(16) float x[12];
    FilterLanes& f = middleLanes;
    for (int q = 0; q < 12; q += 4)
    {
        const Lanes4 in = tenLanes(q, [&](int i) { return step.read(middleLines[i], static_cast<int32_t>(middleDelay[i])); });
        const Lanes4 state1 = loadLanes(f.s1 + q);
        const Lanes4 state2 = loadLanes(f.s2 + q);
        const Lanes4 y = loadLanes(f.b0 + q) * in + state1;
        storeLanes(f.s1 + q, loadLanes(f.b1 + q) * in - loadLanes(f.a1 + q) * y + state2);
        storeLanes(f.s2 + q, loadLanes(f.b2 + q) * in - loadLanes(f.a2 + q) * y);
        storeLanes(x + q, y);
    }

    for (int i = 0; i < 10; ++i)
        out.middle[i] = x[i];
    return out;
}
} // namespace pluvo::reverb
