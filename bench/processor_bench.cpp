// Reports PluvoProcessor::processBlock's cost as a multiple of real time:
// 48 kHz stereo, blocks of 512, at several amounts. Higher is faster.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

namespace
{
// Returns seconds of audio processed per second spent in processBlock; 60 s of audio gives (int)
// (60 × 48000 / 512) = 5625 timed blocks, with the fractional block dropped.
double realTimeFactor(float amount, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int blocks = (int) (seconds * rate / block);

    juce::AudioBuffer<float> noise(2, block), buffer(2, block);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            noise.setSample(c, i, dist(rng));

    auto processor = std::make_unique<PluvoProcessor>();
    auto& param = *processor->parameters.getParameter("pluvo");
    // The amount is set before prepareToPlay and mapped through the parameter's own range to 0..1.
    param.setValueNotifyingHost(param.convertTo0to1(amount));
    processor->prepareToPlay(rate, block);
    juce::MidiBuffer midi;

    // Warm up: builds the shared tables and finishes any crossfade.
    for (int b = 0; b < 16; ++b)
    {
        // processBlock writes its output into the buffer, so each block starts again from the same
        // noise.
        buffer.makeCopyOf(noise, true);
        processor->processBlock(buffer, midi);
    }

    double elapsed = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.makeCopyOf(noise, true);
        // Only processBlock is timed; copying the noise in stays outside the measurement.
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock(buffer, midi);
        elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Audio time is 5625 × 512 / 48000 = 60 s, divided by the summed processing time.
    return (double) blocks * block / rate / elapsed;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The default is 60 seconds of audio for each amount.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    std::printf("PluvoProcessor::processBlock, 48 kHz stereo, blocks of 512, %.0f s of audio per amount\n", seconds);
    for (float amount : { 0.0f, 64.0f, 127.0f })
        std::printf("amount %6.1f: %10.1f x real time\n", amount, realTimeFactor(amount, seconds));
    return 0;
}
