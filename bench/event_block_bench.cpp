// Loads the built VST3 bundle through JUCE's VST3 hosting, as a studio host
// runs it: 64-sample blocks of stereo noise, the effect at 60, the transport
// running. Then one event at a time: the knob to 0, the knob back above 1,
// a transport stop, bypass on. For each it reports the cost of the block
// with the event and the worst of the 20 blocks after the event is undone,
// in milliseconds and as a share of the block's budget (64 samples of real
// time), at 48, 96 and 192 kHz. Each cycle runs several times; the median
// and the worst of the runs are shown.
//
// Usage: event_block_bench [cycles per event, default 9] [bundle, default the one built with this program]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "BenchTiming.h"

namespace
{
constexpr int block = 64;
constexpr int blocksAfterUndo = 20;
constexpr float steadyAmount = 60.0f;

// A transport that runs or stops at 120 beats per minute.
struct Transport : juce::AudioPlayHead
{
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setIsPlaying(playing);
        return info;
    }
};

juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName(100) == name)
            return param;
    return nullptr;
}

struct Host
{
    juce::AudioPluginInstance& plugin;
    juce::AudioProcessorParameter& pluvo;
    juce::AudioProcessorParameter* bypass;
    Transport transport;
    juce::AudioBuffer<float> noise, buffer;
    juce::MidiBuffer midi;
    std::mt19937 rng { 1234 };

    Host(juce::AudioPluginInstance& p, juce::AudioProcessorParameter& knob, double rate)
        : plugin(p), pluvo(knob), bypass(p.getBypassParameter()),
          noise(std::max({ p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), 2 }), block * 64),
          buffer(noise.getNumChannels(), block)
    {
        std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
        for (int c = 0; c < noise.getNumChannels(); ++c)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample(c, i, dist(rng));
        plugin.setPlayHead(&transport);
        plugin.setRateAndBufferSizeDetails(rate, block);
        plugin.prepareToPlay(rate, block);
    }

    ~Host() { plugin.releaseResources(); }

    void setAmount(float amount) { pluvo.setValueNotifyingHost(amount / 127.0f); }
    void setBypass(bool on)
    {
        if (bypass != nullptr)
            bypass->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    // One block; its processing time in milliseconds.
    double process()
    {
        const int offset = (int) (rng() % 64) * block;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, noise, c, offset, block);
        const auto start = benchtiming::Clock::now();
        plugin.processBlock(buffer, midi);
        return benchtiming::millisecondsSince(start);
    }

    double worstOf(int blocks)
    {
        double worst = 0.0;
        for (int b = 0; b < blocks; ++b)
            worst = std::max(worst, process());
        return worst;
    }

    void steady(double rate)
    {
        setBypass(false);
        transport.playing = true;
        setAmount(steadyAmount);
        for (int b = 0; b < (int) (rate * 2.0) / block; ++b) // two seconds fill the lines
            process();
    }
};

struct Event
{
    const char* name;
    std::function<void(Host&)> apply;
    std::function<void(Host&)> undo;
};

struct Figures
{
    std::vector<double> event, afterUndo;
};

void report(const char* name, std::vector<double> v, double budget)
{
    const double median = benchtiming::median(v);
    const double worst = *std::max_element(v.begin(), v.end());
    std::printf("  %-24s median %7.3f ms (%6.1f %%)   worst %7.3f ms (%6.1f %%)\n", name, median,
                100.0 * median / budget, worst, 100.0 * worst / budget);
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int cycles = std::max(argc > 1 ? std::atoi(argv[1]) : 9, 1);
    const juce::String binary = argc > 2 ? juce::String(argv[2]) : juce::String(OMBRIN_VST3_BINARY);
    // "<bundle>/Contents/x86_64-linux/<name>.so" -> "<bundle>"; a bundle path is taken as it is.
    const juce::File given(binary);
    const juce::File bundle = given.existsAsFile() ? given.getParentDirectory().getParentDirectory().getParentDirectory() : given;

    const std::vector<Event> events {
        { "knob to 0", [](Host& h) { h.setAmount(0.0f); }, [](Host& h) { h.setAmount(steadyAmount); } },
        { "knob back above 1",
          [](Host& h) {
              h.setAmount(0.0f);
              h.worstOf(blocksAfterUndo);
              h.setAmount(steadyAmount);
          },
          [](Host& h) { h.setAmount(0.0f); } },
        { "transport stop", [](Host& h) { h.transport.playing = false; }, [](Host& h) { h.transport.playing = true; } },
        { "bypass on", [](Host& h) { h.setBypass(true); }, [](Host& h) { h.setBypass(false); } },
    };

    std::printf("64-sample blocks, effect at %.0f, %d cycles per event; cost of the event's block and the\n"
                "worst of the %d blocks after the event is undone, as shares of the block's budget\n",
                (double) steadyAmount, cycles, blocksAfterUndo);
    juce::VST3PluginFormat vst3;
    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        juce::OwnedArray<juce::PluginDescription> types;
        vst3.findAllTypesForFile(types, bundle.getFullPathName());
        if (types.isEmpty())
        {
            std::printf("could not load the bundle %s\n", bundle.getFullPathName().toRawUTF8());
            return 1;
        }
        juce::String error;
        auto plugin = vst3.createInstanceFromDescription(*types[0], rate, block, error);
        auto* pluvo = plugin != nullptr ? findParameter(*plugin, "Pluvo") : nullptr;
        if (pluvo == nullptr)
        {
            std::printf("could not load the bundle or its Pluvo parameter: %s\n", error.toRawUTF8());
            return 1;
        }
        Host host(*plugin, *pluvo, rate);
        if (host.bypass == nullptr)
            std::printf("the bundle offers no bypass parameter: bypass is not measured\n");
        const double budget = 1000.0 * block / rate;

        host.steady(rate);
        std::vector<double> ordinary;
        for (int b = 0; b < 2000; ++b)
            ordinary.push_back(host.process());
        std::printf("%.0f kHz, budget %.3f ms per block; ordinary block median %.4f ms (%.1f %%)\n", rate / 1000.0,
                    budget, benchtiming::median(ordinary), 100.0 * benchtiming::median(ordinary) / budget);

        for (const Event& event : events)
        {
            if (host.bypass == nullptr && event.name[0] == 'b')
                continue;
            Figures figures;
            for (int c = 0; c < cycles; ++c)
            {
                host.steady(rate);
                event.apply(host);
                figures.event.push_back(host.process());
                host.worstOf(blocksAfterUndo);
                event.undo(host);
                figures.afterUndo.push_back(host.worstOf(blocksAfterUndo));
            }
            std::printf(" %s\n", event.name);
            report("event's block", figures.event, budget);
            report("worst after undo", figures.afterUndo, budget);
        }
    }
    return 0;
}
