// Loads the built VST3 bundle through JUCE's VST3 hosting and Dragonfly Hall
// (Debian's dragonfly-reverb-lv2) through JUCE's LV2 hosting in one process,
// and reports each one's cost as a multiple of real time, 48 kHz stereo,
// blocks of 512, noise in, and their ratio at amount 127. Dragonfly Hall runs
// at its default settings. If it is not installed, ours is measured alone.
//
// Usage: side_by_side_bench [seconds of audio per run, default 20] [runs, default 3]
//                           [bundle, default the one built with this program]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchTiming.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
const char* const peerUri = "https://github.com/michaelwillis/dragonfly-reverb";

std::unique_ptr<juce::AudioPluginInstance> load(juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, identifier);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (instance == nullptr)
        std::printf("could not load %s: %s\n", identifier.toRawUTF8(), error.toRawUTF8());
    return instance;
}

// Real-time factor of processBlock over the given seconds of stereo noise.
double realTimeFactor(juce::AudioPluginInstance& plugin, double seconds)
{
    const int channels = std::max({ plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 2 });
    juce::AudioBuffer<float> noise(channels, block), buffer(channels, block);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block; ++i)
            noise.setSample(c, i, dist(rng));

    juce::MidiBuffer midi;
    plugin.prepareToPlay(rate, block);
    for (int b = 0; b < 16; ++b) // warm up: tables, crossfades
    {
        buffer.makeCopyOf(noise, true);
        plugin.processBlock(buffer, midi);
    }
    const int blocks = (int) (seconds * rate / block);
    double elapsed = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.makeCopyOf(noise, true);
        const auto start = benchtiming::Clock::now();
        plugin.processBlock(buffer, midi);
        elapsed += benchtiming::millisecondsSince(start);
    }
    plugin.releaseResources();
    return (double) blocks * block / rate / (elapsed / 1000.0);
}

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName(100) == name)
            return param;
    return nullptr;
}

// Best of several runs: the one least disturbed by other work.
template <typename Measure>
double best(int runs, Measure measure)
{
    double result = 0.0;
    for (int r = 0; r < runs; ++r)
        result = std::max(result, measure());
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 3, 1);
    const juce::String binary = argc > 3 ? juce::String(argv[3]) : juce::String(OMBRIN_VST3_BINARY);
    // "<bundle>/Contents/x86_64-linux/<name>.so" -> "<bundle>"; a bundle path is taken as it is.
    const juce::File given(binary);
    const juce::File bundle = given.existsAsFile() ? given.getParentDirectory().getParentDirectory().getParentDirectory() : given;

    juce::VST3PluginFormat vst3;
    auto ours = load(vst3, bundle.getFullPathName());
    if (ours == nullptr)
    {
        std::printf("could not load the bundle %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    auto* pluvo = findParameter(*ours, "Pluvo");
    if (pluvo == nullptr)
    {
        std::printf("the bundle has no Pluvo parameter\n");
        return 1;
    }

    juce::LV2PluginFormat lv2;
    auto peer = load(lv2, peerUri);
    std::printf("48 kHz stereo, blocks of 512, %.0f s of audio per run, best of %d runs\n", seconds, runs);
    if (peer == nullptr)
        std::printf("Dragonfly Hall (%s) is not installed (Debian: dragonfly-reverb-lv2): measuring ours alone\n", peerUri);

    double ours127 = 0.0;
    for (float amount : { 0.0f, 64.0f, 127.0f })
    {
        pluvo->setValueNotifyingHost(amount / 127.0f); // the parameter runs linearly over 0 .. 127
        const double factor = best(runs, [&] { return realTimeFactor(*ours, seconds); });
        std::printf("Korvane Ombrin, amount %5.1f: %10.1f x real time\n", amount, factor);
        if (amount == 127.0f)
            ours127 = factor;
    }
    if (peer != nullptr)
    {
        const double peerFactor = best(runs, [&] { return realTimeFactor(*peer, seconds); });
        std::printf("Dragonfly Hall, defaults:    %10.1f x real time\n", peerFactor);
        std::printf("ratio at amount 127:         %10.2f (Korvane Ombrin / Dragonfly Hall)\n", ours127 / peerFactor);
    }
    return 0;
}
