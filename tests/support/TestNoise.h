#pragma once

#include <random>

#include <juce_audio_basics/juce_audio_basics.h>

namespace ombrin_test_signals
{
// Seeded noise between -0.5 and 0.5, so every run sees the same samples.
inline juce::AudioBuffer<float> noise(int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<float> b(channels, samples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, dist(rng));
    return b;
}
} // namespace ombrin_test_signals
