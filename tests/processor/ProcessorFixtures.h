/*
 * Shared helpers for the processor tests. A play head answers whatever position, tempo and
 * transport fields the test has set. Setters change the "pluvo" parameter in its own units, and
 * helpers produce seeded stereo or mono noise. Results are compared bit for bit, so NaN payloads
 * and the sign of zero count as differences.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "TestNoise.h"

namespace ombrin_test
{
// A play head whose answer the test sets before each block.
struct FakePlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    juce::Optional<double> bpm;
    bool playing = false;
    bool recording = false;

    // Returning an empty Optional when hasPosition is false models a host that gives no position
    // for a block.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        info.setIsRecording(recording);
        return info;
    }
};

inline juce::RangedAudioParameter& pluvoParameter(PluvoProcessor& p)
{
    return *p.parameters.getParameter("pluvo");
}

inline void setAmount(PluvoProcessor& p, float value)
{
    auto& param = pluvoParameter(p);
    // Converts the value in parameter units to the 0..1 range and notifies as a host change would,
    // for example 63.5 becomes 0.5 when the range is 0 to 127.
    param.setValueNotifyingHost(param.convertTo0to1(value));
}

inline juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed = 7)
{
    return ombrin_test_signals::noise(channels, samples, seed);
}

// Copies the float's bytes into an integer, so comparisons tell -0.0 from +0.0 and compare NaNs by
// bit pattern.
inline uint32_t bits(float x)
{
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Bit-for-bit comparison of one channel, reporting the first mismatch.
inline ::testing::AssertionResult sameBits(const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (bits(a[i]) != bits(b[i]))
            return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}
} // namespace ombrin_test
