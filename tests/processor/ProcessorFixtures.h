#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

namespace ombrin_test
{
// A play head whose answer the test sets before each block.
struct FakePlayHead : juce::AudioPlayHead
{
    bool hasPosition = true;
    juce::Optional<double> bpm;
    bool playing = false;
    bool recording = false;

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
    param.setValueNotifyingHost(param.convertTo0to1(value));
}

// Seeded noise so every run sees the same samples.
inline juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed = 7)
{
    juce::AudioBuffer<float> b(channels, samples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, dist(rng));
    return b;
}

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
