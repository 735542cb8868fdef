#pragma once

// What a case needs to call the hosted plug-in's VST3 interfaces itself, as a
// host does: a stream for its states, the host's own stereo buffers for
// process(), and the set-up a host makes when the rate or the block size changes.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

namespace ombrin_host
{
// An interface whose object the host's code owns: no reference counting, no
// other interfaces.
template <typename Interface>
struct CaseOwned : Interface
{
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// The component of an instance made by JUCE's hosting, as the host holds it;
// null if the instance is not a VST3 plug-in. Not counted: the instance owns it.
inline Steinberg::Vst::IComponent* vst3Component(juce::AudioPluginInstance& instance)
{
    struct : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override { found = client.getIComponentPtr(); }
        void* found = nullptr;
    } visitor;
    instance.getExtensions(visitor);
    return static_cast<Steinberg::Vst::IComponent*>(visitor.found);
}

// A stream over a fixed array, so that writing a state into it allocates nothing;
// what was written can be read back from the start.
struct FixedStream : CaseOwned<Steinberg::IBStream>
{
    char data[1 << 16];
    Steinberg::int64 size = 0; // the bytes written
    Steinberg::int64 position = 0;

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numRead) override
    {
        const auto n = std::max<Steinberg::int64>(0, std::min<Steinberg::int64>(numBytes, size - position));
        std::memcpy(buffer, data + position, (size_t) n);
        position += n;
        if (numRead != nullptr)
            *numRead = (Steinberg::int32) n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numWritten) override
    {
        const auto n = std::min<Steinberg::int64>(numBytes, (Steinberg::int64) sizeof data - position);
        std::memcpy(data + position, buffer, (size_t) n);
        position += n;
        size = std::max(size, position);
        if (numWritten != nullptr)
            *numWritten = (Steinberg::int32) n;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32, Steinberg::int64* result) override
    {
        position = pos;
        if (result != nullptr)
            *result = pos;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultOk;
    }
};

// What a host does when the sample rate or the block size changes: processing
// and the component off, the new set-up and the stereo buses on, both on again.
inline void setUpProcessing(Steinberg::Vst::IComponent& component, Steinberg::Vst::IAudioProcessor& processor,
                            double sampleRate, int maxSamplesPerBlock)
{
    processor.setProcessing(false);
    component.setActive(false);
    Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxSamplesPerBlock, sampleRate };
    EXPECT_EQ(processor.setupProcessing(setup), Steinberg::kResultTrue);
    for (const auto direction : { Steinberg::Vst::kInput, Steinberg::Vst::kOutput })
        EXPECT_EQ(component.activateBus(Steinberg::Vst::kAudio, direction, 0, true), Steinberg::kResultTrue);
    EXPECT_EQ(component.setActive(true), Steinberg::kResultOk);
    processor.setProcessing(true);
}

// One call's worth of the host's own stereo buffers: numSamples samples from
// offset on, read from in and written to out (which may be in itself), with
// the transport playing at 120 beats per minute.
struct HostBlock
{
    float* inChannels[2];
    float* outChannels[2];
    Steinberg::Vst::AudioBusBuffers inBus, outBus;
    Steinberg::Vst::ProcessContext context {};
    Steinberg::Vst::ProcessData data;

    HostBlock(juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out, int offset, int numSamples)
        : inChannels { in.getWritePointer(0, offset), in.getWritePointer(1, offset) },
          outChannels { out.getWritePointer(0, offset), out.getWritePointer(1, offset) }
    {
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inChannels;
        outBus.channelBuffers32 = outChannels;
        context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid;
        context.tempo = 120.0;
        context.sampleRate = 48000.0;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.processContext = &context;
    }
};

inline bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace ombrin_host
