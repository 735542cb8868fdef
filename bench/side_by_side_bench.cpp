// Loads the built VST3 bundle through JUCE's VST3 hosting and Dragonfly Hall
// (Debian's dragonfly-reverb-lv2) through JUCE's LV2 hosting in one process,
// and reports each one's cost as a multiple of real time, 48 kHz stereo,
// blocks of 512, noise in, and their ratio at amount 127, measured taking
// turns in one run. Dragonfly Hall runs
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

// One plug-in fed stereo noise block by block, its processing time summed.
struct Timed
{
    juce::AudioPluginInstance& plugin;
    juce::AudioBuffer<float> noise, buffer;
    juce::MidiBuffer midi;
    double seconds = 0.0; // processing time so far
    long blocks = 0;      // blocks processed so far

    explicit Timed(juce::AudioPluginInstance& p)
        : plugin(p),
          noise(std::max({ p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 2 }), block),
          buffer(noise.getNumChannels(), block)
    {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
        for (int c = 0; c < noise.getNumChannels(); ++c)
            for (int i = 0; i < block; ++i)
                noise.setSample(c, i, dist(rng));
        plugin.prepareToPlay(rate, block);
        for (int b = 0; b < 16; ++b) // warm up: tables, crossfades
            process(false);
    }

    ~Timed() { plugin.releaseResources(); }

    void process(bool timed)
    {
        buffer.makeCopyOf(noise, true);
        const auto start = benchtiming::Clock::now();
        plugin.processBlock(buffer, midi);
        if (timed)
        {
            seconds += benchtiming::millisecondsSince(start) / 1000.0;
            ++blocks;
        }
    }

    double realTimeFactor() const { return (double) blocks * block / rate / seconds; }
};

// Real-time factor of processBlock over the given seconds of audio.
double realTimeFactor(juce::AudioPluginInstance& plugin, double seconds)
{
    Timed timed(plugin);
    for (int b = 0; b < (int) (seconds * rate / block); ++b)
        timed.process(true);
    return timed.realTimeFactor();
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

    for (float amount : { 0.0f, 64.0f, 127.0f })
    {
        pluvo->setValueNotifyingHost(amount / 127.0f); // the parameter runs linearly over 0 .. 127
        const double factor = best(runs, [&] { return realTimeFactor(*ours, seconds); });
        std::printf("Korvane Ombrin, amount %5.1f: %10.1f x real time\n", amount, factor);
    }
    if (peer != nullptr)
    {
        // Side by side: the two take turns every 32 blocks, so that both see
        // the same share of whatever else the machine is doing.
        Timed a(*ours), b(*peer);
        for (int turn = 0; turn < (int) (seconds * rate / block) / 32; ++turn)
        {
            for (int k = 0; k < 32; ++k)
                a.process(true);
            for (int k = 0; k < 32; ++k)
                b.process(true);
        }
        std::printf("side by side, taking turns:\n");
        std::printf("Korvane Ombrin, amount 127:  %10.1f x real time\n", a.realTimeFactor());
        std::printf("Dragonfly Hall, defaults:    %10.1f x real time\n", b.realTimeFactor());
        std::printf("ratio at amount 127:         %10.2f (Korvane Ombrin / Dragonfly Hall)\n",
                    a.realTimeFactor() / b.realTimeFactor());
    }
    return 0;
}
