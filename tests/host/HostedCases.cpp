// Cases of damaged saved states and absurd audio, each fed to the built bundle
// the way a host feeds it: states inside the host's own wrapper through
// setStateInformation, audio through the hosted instance's processing. A case
// that could crash or hang the host runs alone in a child process that
// HostedStateTest.cpp starts; run directly, every case here is skipped.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "HostFixture.h"
#include "HostedVst3.h"
#include "ProcessMemory.h"
#include "SampleHash.h"
#include "TailWindows.h"
#include "ThreadAllocations.h"

using namespace ombrin_host;
using namespace ombrin_test_memory;

namespace
{
constexpr float amountOf63_5 = 0.5f; // normalised value of 63.5 ("50")

juce::AudioProcessorParameter& pluvo(juce::AudioPluginInstance& p)
{
    auto* param = findParameter(p, "Pluvo");
    if (param == nullptr)
        throw std::runtime_error("no Pluvo parameter");
    return *param;
}

// The host's wrapper around a component state, as JUCE's VST3 hosting writes it.
juce::MemoryBlock hostWrapped(const juce::MemoryBlock& component)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

void restore(juce::AudioPluginInstance& p, const juce::MemoryBlock& component)
{
    const auto block = hostWrapped(component);
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// A component state saved with the parameter at 63.5: the plug-in's wrapped
// XML, then the framework's trailer ([int64 0] [private data] [int64 size]
// "JUCEPrivateData").
struct SavedAt63_5
{
    HostedBundle bundle;
    juce::MemoryBlock state;

    SavedAt63_5()
    {
        auto source = bundle.create();
        pluvo(*source).setValueNotifyingHost(amountOf63_5);
        state = componentState(*source);
    }

    size_t trailerSizeOffset() const { return state.getSize() - 15 - 8; }

    uint64_t trailerSize() const
    {
        uint64_t size;
        std::memcpy(&size, static_cast<const char*>(state.getData()) + trailerSizeOffset(), 8);
        return size;
    }

    juce::MemoryBlock withTrailerSize(uint64_t size) const
    {
        auto damaged = state;
        std::memcpy(static_cast<char*>(damaged.getData()) + trailerSizeOffset(), &size, 8);
        return damaged;
    }

    // The plug-in's wrapped XML text, with the trailer that follows.
    static juce::MemoryBlock withPluginText(const std::string& xml)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out(block, false);
        out.writeInt(0x21324356); // "VC2!"
        out.writeInt((int) xml.size());
        out.write(xml.data(), xml.size());
        out.writeByte(0);
        out.writeInt64(0);
        out.writeInt64(0);
        out << "JUCEPrivateData";
        out.flush();
        return block;
    }
};

} // namespace

TEST(DamagedTrailer, SizeThatDoesNotFitKeepsThePluginState)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    SavedAt63_5 saved;
    ASSERT_GT(saved.state.getSize(), 40u);
    const auto size = (uint64_t) saved.state.getSize();
    const uint64_t sizes[] = { 0x7fffffff, 0xffffffff, 0x7fffffffffffffffull, ~0ull, size, size - 23, size - 22, 1ull << 40 };
    for (const auto s : sizes)
    {
        SCOPED_TRACE(s);
        auto p = saved.bundle.create();
        ASSERT_NE(p, nullptr);
        restore(*p, saved.withTrailerSize(s));
        EXPECT_FLOAT_EQ(pluvo(*p).getValue(), amountOf63_5);
    }
}

TEST(DamagedTrailer, EverySingleBitFlipOfTheSizeKeepsThePluginState)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    SavedAt63_5 saved;
    auto p = saved.bundle.create();
    ASSERT_NE(p, nullptr);
    for (int bit = 0; bit < 64; ++bit)
    {
        SCOPED_TRACE(bit);
        pluvo(*p).setValueNotifyingHost(0.0f);
        restore(*p, saved.withTrailerSize(saved.trailerSize() ^ (1ull << bit)));
        EXPECT_FLOAT_EQ(pluvo(*p).getValue(), amountOf63_5);
    }
}

TEST(DamagedTrailer, IntactTrailerStillRestoresTheBypass)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    SavedAt63_5 saved;
    auto source = saved.bundle.create();
    source->getBypassParameter()->setValueNotifyingHost(1.0f);
    const auto bypassed = componentState(*source);
    auto p = saved.bundle.create();
    restore(*p, bypassed);
    EXPECT_EQ(p->getBypassParameter()->getValue(), 1.0f);
    restore(*p, saved.state);
    EXPECT_EQ(p->getBypassParameter()->getValue(), 0.0f);
}

// The plug-in's XML nested this deep: the parser would recurse once per level.
class DeepNesting : public ::testing::TestWithParam<int>
{
};

TEST_P(DeepNesting, IsRefusedAndChangesNothing)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    std::string xml = "<PluvoState><PARAM id=\"pluvo\" value=\"127\"/>";
    for (int i = 0; i < GetParam(); ++i)
        xml += "<a>";
    for (int i = 0; i < GetParam(); ++i)
        xml += "</a>";
    xml += "</PluvoState>";
    SavedAt63_5 saved;
    auto p = saved.bundle.create();
    restore(*p, saved.state);
    restore(*p, SavedAt63_5::withPluginText(xml));
    EXPECT_FLOAT_EQ(pluvo(*p).getValue(), amountOf63_5);
}

INSTANTIATE_TEST_SUITE_P(Levels, DeepNesting, ::testing::Values(25000, 30000));

TEST(PluginText, RecordsAndTextsThatAreRefused)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const struct { const char* name; std::string xml; } cases[] = {
        { "value nan", "<PluvoState><PARAM id=\"pluvo\" value=\"nan\"/></PluvoState>" },
        { "value inf", "<PluvoState><PARAM id=\"pluvo\" value=\"inf\"/></PluvoState>" },
        { "value -inf", "<PluvoState><PARAM id=\"pluvo\" value=\"-inf\"/></PluvoState>" },
        { "value beyond float", "<PluvoState><PARAM id=\"pluvo\" value=\"1e999\"/></PluvoState>" },
        { "one invalid UTF-8 byte", "<PluvoState><PARAM id=\"pluvo\" value=\"6\xB3.5\"/></PluvoState>" },
        // An entity defined by itself: the parser would expand it without end.
        { "self-referencing entity",
          "<!DOCTYPE PluvoState [<!ENTITY a \"&a;\">]><PluvoState><PARAM id=\"pluvo\" value=\"&a;\"/></PluvoState>" },
    };
    SavedAt63_5 saved;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = saved.bundle.create();
        restore(*p, saved.state);
        restore(*p, SavedAt63_5::withPluginText(c.xml));
        EXPECT_FLOAT_EQ(pluvo(*p).getValue(), amountOf63_5);
        EXPECT_EQ(pluvo(*p).getCurrentValueAsText(), "50");
        const auto again = componentState(*p);
        const std::string text(static_cast<const char*>(again.getData()), again.getSize());
        EXPECT_NE(text.find("value=\"63.5\""), std::string::npos) << text;
    }
}

TEST(PluginText, WindowWidthBeyondTheLimitsOpensAtTheNearestLimit)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const struct { const char* width; int expected; } cases[] = {
        { "4294967696", 620 }, { "-4294967296", 400 }, { "99999999999999999999999999999999999999999999", 620 }, { "610", 610 },
    };
    SavedAt63_5 saved;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        auto p = saved.bundle.create();
        restore(*p, SavedAt63_5::withPluginText(std::string("<PluvoState editorWidth=\"") + c.width
                                                 + "\"><PARAM id=\"pluvo\" value=\"63.5\"/></PluvoState>"));
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), c.expected);
    }
}

namespace
{
// Runs the hosted instance over blocks of the given input; returns all output.
std::vector<float> processAll(juce::AudioPluginInstance& p, juce::AudioBuffer<float> input, int blocks)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> buffer;
        buffer.makeCopyOf(input);
        p.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            out.insert(out.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + buffer.getNumSamples());
        input.clear();
    }
    return out;
}
} // namespace

TEST(AbsurdAudio, MonoPassThroughOfAHugeSampleStaysFinite)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    HostedBundle bundle;
    auto p = bundle.create();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(p->setBusesLayout(mono));
    p->prepareToPlay(48000.0, 512);
    for (const float x : { 1.8e38f, -1.8e38f, std::numeric_limits<float>::max() })
    {
        SCOPED_TRACE(x);
        juce::AudioBuffer<float> in(1, 512);
        in.clear();
        in.setSample(0, 10, x);
        in.setSample(0, 11, 0.25f);
        const auto out = processAll(*p, in, 1);
        EXPECT_TRUE(std::isfinite(out[10])) << out[10];
        EXPECT_EQ(std::signbit(out[10]), std::signbit(x));
        EXPECT_GE(std::abs(out[10]), 1e29f); // limited, not silenced
        EXPECT_EQ(out[11], 0.25f);           // the samples around pass unchanged
    }
}

// A huge sample amid the effect in full swing: what comes out, then, in the
// silence after it and from the noise that follows, is what a sample at
// +60 dBFS in its place gives, bit for bit.
TEST(AbsurdAudio, HugeSampleAmidNoiseActsAsOneAtPlus60dBFS)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    HostedBundle bundle;
    // Twenty blocks of noise, a block of it with x on the left and -x on the
    // right at one sample, 39 silent blocks, then noise again.
    const auto run = [&](float x) {
        auto p = bundle.create();
        p->prepareToPlay(48000.0, 512);
        pluvo(*p).setValueNotifyingHost(1.0f);
        auto out = processAll(*p, noise(2, 512, 2), 20);
        auto in = noise(2, 512, 3);
        in.setSample(0, 100, x);
        in.setSample(1, 100, -x);
        const auto loud = processAll(*p, in, 40);
        const auto later = processAll(*p, noise(2, 512, 4), 4);
        out.insert(out.end(), loud.begin(), loud.end());
        out.insert(out.end(), later.begin(), later.end());
        return out;
    };
    const auto atPlus60dBFS = run(1000.0f);
    const auto atMinus60dBFS = run(-1000.0f);
    for (const float x : { 1e9f, 3e38f, -3e38f, std::numeric_limits<float>::max() })
    {
        const auto out = run(x);
        const auto& reference = x > 0.0f ? atPlus60dBFS : atMinus60dBFS;
        EXPECT_TRUE(out.size() == reference.size()
                    && std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)) == 0)
            << x;
    }
}

namespace
{
// The input of a row of the absurd-sample table: one sample, or a second of
// a 1 kHz square wave, at its level on both channels, then silence.
enum class Loud
{
    oneSample,
    oneSecond
};

// The hosted instance at the rate and the knob position (0 to 127) fed the
// loud input and then silence, in blocks of 512: the silent part's windows;
// hash takes every output sample.
ombrin_test_signals::TailWindows hostedTail(HostedBundle& bundle, double rate, float knob, Loud loud, float level,
                                            ombrin_test_signals::Fnv1a& hash)
{
    constexpr int block = 512;
    ombrin_test_signals::TailWindows tail(rate);
    auto p = bundle.create(rate, block);
    if (p == nullptr)
        return tail;
    p->prepareToPlay(rate, block);
    pluvo(*p).setValueNotifyingHost(knob / 127.0f);
    const long loudFrames = loud == Loud::oneSample ? 1 : (long) rate;
    const long frames = loudFrames + tail.framesNeeded();
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (long start = 0; start < frames; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const long n = start + i;
            const float square = (n * 2000 / (long) rate) % 2 ? -level : level;
            const float x = n < loudFrames ? square : 0.0f;
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        p->processBlock(buffer, midi);
        for (int i = 0; i < block && start + i < frames; ++i)
        {
            const float l = buffer.getSample(0, i), r = buffer.getSample(1, i);
            hash.add(l);
            hash.add(r);
            if (start + i >= loudFrames)
                tail.add(l, r);
        }
    }
    return tail;
}

// A rate and a knob position of the table, and the hashes of the whole
// output for one sample and for a second at +60 dBFS, recorded from the
// bundle before its engine limited the input: up to +60 dBFS the output
// stays what it was, bit for bit.
struct TailSetting
{
    double rate;
    float knob;
    std::uint64_t oneSampleHash;
    std::uint64_t oneSecondHash;
};

void PrintTo(const TailSetting& s, std::ostream* os)
{
    *os << s.rate << " Hz, knob " << s.knob;
}

const TailSetting tailSettings[] = {
    { 44100.0, 10.0f, 0xb1a37d1f758bdc9bull, 0xa46879a86b46078aull },
    { 44100.0, 64.0f, 0x29c2ecbe34ec07bfull, 0xbb9839c7041748ebull },
    { 44100.0, 127.0f, 0x98e7817348f7e595ull, 0xdbe52d2ea9dfed38ull },
    { 96000.0, 10.0f, 0xb9e7bfd957b7d2d0ull, 0x69aac11a50da7fa5ull },
    { 96000.0, 64.0f, 0x15eb6a022d19e677ull, 0xd06ef028d8a5a399ull },
    { 96000.0, 127.0f, 0x90ace0702f114476ull, 0x8dd806930dce192full },
};
} // namespace

// One setting of the table per process. Each input, then silence, rings out
// as a tail (TailWindows): one sample and a second at +60 dBFS, whose output
// is also the one recorded, and at levels from 1e4 to the largest float.
class AbsurdSampleTail : public ::testing::TestWithParam<TailSetting>
{
};

TEST_P(AbsurdSampleTail, EveryLevelRingsOut)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const auto& s = GetParam();
    const struct { Loud loud; float level; } inputs[] = {
        { Loud::oneSample, 1000.0f }, { Loud::oneSecond, 1000.0f }, { Loud::oneSample, 1e9f },
        { Loud::oneSample, std::numeric_limits<float>::max() },      { Loud::oneSecond, 1e4f },
        { Loud::oneSecond, 1e20f },
    };
    HostedBundle bundle;
    for (const auto& in : inputs)
    {
        SCOPED_TRACE(testing::Message() << s.rate << " Hz, knob " << s.knob << ", "
                                        << (in.loud == Loud::oneSample ? "one sample" : "a second") << " of " << in.level);
        ombrin_test_signals::Fnv1a hash;
        const auto tail = hostedTail(bundle, s.rate, s.knob, in.loud, in.level, hash);
        EXPECT_EQ(tail.fault(), "");
        if (in.level == 1000.0f)
            EXPECT_EQ(hash.value, in.loud == Loud::oneSample ? s.oneSampleHash : s.oneSecondHash)
                << "0x" << std::hex << hash.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, AbsurdSampleTail, ::testing::ValuesIn(tailSettings));

namespace
{
// An instance of the bundle with its component and audio processor, reached
// through JUCE's hosting as a host holds them.
struct HostedComponent
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    explicit HostedComponent(std::unique_ptr<juce::AudioPluginInstance> p) : instance(std::move(p))
    {
        if (instance == nullptr)
            return;
        component = vst3Component(*instance);
        if (component != nullptr)
            component->queryInterface(Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
    }

    ~HostedComponent()
    {
        if (processor != nullptr)
            processor->release();
    }

    bool valid() const { return component != nullptr && processor != nullptr; }

    void setUp(double sampleRate, int maxSamplesPerBlock) { setUpProcessing(*component, *processor, sampleRate, maxSamplesPerBlock); }
};

// A fresh instance with the effect at full amount, so that only audio that
// passes it by comes out unchanged; null if the bundle could not be hosted.
std::unique_ptr<HostedComponent> hostedAtFullAmount(HostedBundle& bundle)
{
    auto hosted = std::make_unique<HostedComponent>(bundle.create());
    if (! hosted->valid())
        return nullptr;
    pluvo(*hosted->instance).setValueNotifyingHost(1.0f);
    return hosted;
}
} // namespace

// The hosted plug-in's process() itself, called as a host's audio thread calls
// it, with the host's own buffers: only the plug-in's work is counted, not
// that of JUCE's hosting around it.
TEST(HostedProcess, NeverAllocates)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    HostedBundle bundle;
    HostedComponent hosted(bundle.create(48000.0, 256));
    ASSERT_TRUE(hosted.valid());
    auto& p = hosted.instance;
    p->prepareToPlay(48000.0, 256);

    // The counter sees allocations made inside the plug-in: saving its state allocates.
    {
        FixedStream stream;
        thread_allocations::Scope count;
        ASSERT_EQ(hosted.component->getState(&stream), Steinberg::kResultOk);
        EXPECT_GT(count.count(), 0);
    }

    pluvo(*p).setValueNotifyingHost(1.0f);

    auto in = noise(2, 256, 5);
    juce::AudioBuffer<float> out(2, 256);
    HostBlock block(in, out, 0, 256);

    long total = 0;
    for (int b = 0; b < 50; ++b)
    {
        if (b == 30)
            block.context.state = 0; // the transport stops: the engine resets inside the block
        thread_allocations::Scope count;
        ASSERT_EQ(hosted.processor->process(block.data), Steinberg::kResultTrue);
        total += count.count();
    }
    EXPECT_EQ(total, 0);
    bool changed = false;
    for (int i = 0; i < 256; ++i)
        changed = changed || out.getSample(0, i) != in.getSample(0, i);
    EXPECT_TRUE(changed); // the audio really went through the effect
}

// A host that announced blocks of at most 64 samples sends longer ones: they
// come out as the same audio sent in blocks of 64 would, without allocating.
TEST(HostedProcess, BlockLongerThanAnnouncedEqualsAnnouncedBlocks)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    constexpr int announced = 64;
    const struct { int samples; bool inPlace; } cases[] = {
        { 4096, false },
        { 1000, true }, // the host's input buffers are its output buffers; the last piece is short
    };
    HostedBundle bundle;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.samples << " samples" << (c.inPlace ? ", in place" : ""));
        const auto input = noise(2, c.samples, 13);

        const auto inShortBlocks = hostedAtFullAmount(bundle);
        const auto inOneBlock = hostedAtFullAmount(bundle);
        ASSERT_TRUE(inShortBlocks != nullptr && inOneBlock != nullptr);
        inShortBlocks->setUp(48000.0, announced);
        inOneBlock->setUp(48000.0, announced);

        auto in = input;
        juce::AudioBuffer<float> expected(2, c.samples);
        for (int offset = 0; offset < c.samples; offset += announced)
        {
            HostBlock block(in, expected, offset, std::min(announced, c.samples - offset));
            ASSERT_EQ(inShortBlocks->processor->process(block.data), Steinberg::kResultTrue);
        }

        in = input;
        juce::AudioBuffer<float> separate(2, c.samples);
        auto& out = c.inPlace ? in : separate;
        HostBlock block(in, out, 0, c.samples);
        thread_allocations::Scope count;
        ASSERT_EQ(inOneBlock->processor->process(block.data), Steinberg::kResultTrue);
        EXPECT_EQ(count.count(), 0);
        EXPECT_TRUE(sameSamples(out, expected));
        EXPECT_FALSE(sameSamples(out, input)); // the effect ran
    }
}

// A host that announces the largest possible block length: the plug-in is
// prepared for the longest block the client serves (65536 samples) rather than
// for the host's number, and works exactly as when that length is announced.
// Setting up takes no more memory than for that length, and under a
// 4 GiB limit on the host's address space the effect still runs (prepared for
// 2^31 - 1 samples, its buffers alone would ask 8 GiB, and the audio would pass
// through unprocessed).
TEST(HostedProcess, LargestAnnouncedBlockLengthIsSetUp)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    constexpr int longestServed = 1 << 16;
    HostedBundle bundle;
    const auto servedLength = hostedAtFullAmount(bundle);
    const auto largest = hostedAtFullAmount(bundle);
    ASSERT_TRUE(servedLength != nullptr && largest != nullptr);

    const AddressSpaceLimit limit(4L << 30);
    ASSERT_EQ(limit.isActive(), AddressSpaceLimit::available);
    auto before = heapBytesInUse();
    servedLength->setUp(48000.0, longestServed);
    const auto takenForServedLength = heapBytesInUse() - before;
    before = heapBytesInUse();
    EXPECT_NO_THROW(largest->setUp(48000.0, std::numeric_limits<Steinberg::int32>::max()));
    const auto taken = heapBytesInUse() - before;
    std::printf("memory taken by the set-up: %ld bytes for %d samples, %ld for 2^31 - 1\n",
                takenForServedLength, longestServed, taken);
    EXPECT_LE(taken, takenForServedLength + takenForServedLength / 4);

    // One block longer than the longest piece, so that it is processed in two.
    const auto input = noise(2, longestServed + 4000, 19);
    juce::AudioBuffer<float> expected(2, input.getNumSamples()), out(2, input.getNumSamples());
    auto in = input;
    HostBlock servedBlock(in, expected, 0, input.getNumSamples());
    ASSERT_EQ(servedLength->processor->process(servedBlock.data), Steinberg::kResultTrue);
    HostBlock block(in, out, 0, input.getNumSamples());
    ASSERT_EQ(largest->processor->process(block.data), Steinberg::kResultTrue);
    EXPECT_TRUE(allFinite(out));
    EXPECT_FALSE(sameSamples(out, input)); // the effect ran
    EXPECT_TRUE(sameSamples(out, expected));
}

// A sample rate the engine cannot serve, set up the way a host sets up any
// rate: the host survives, no memory is taken for it, the audio passes
// through unchanged, and a rate that can be served brings the effect back.
class HostileSampleRate : public ::testing::TestWithParam<double>
{
};

TEST_P(HostileSampleRate, IsRefusedAndTheAudioPassesThrough)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    HostedBundle bundle;
    const auto hosted = hostedAtFullAmount(bundle);
    ASSERT_NE(hosted, nullptr);

    const long peakBefore = peakResidentBytes();
    hosted->setUp(GetParam(), 512);
    // Preparing at 48 kHz takes 17 MB; at 768 kHz, the highest rate served, 270 MB.
    EXPECT_LT(peakResidentBytes() - peakBefore, 8L << 20);

    const auto input = noise(2, 512, 17);
    auto in = input;
    juce::AudioBuffer<float> out(2, 512);
    for (int b = 0; b < 20; ++b)
    {
        HostBlock block(in, out, 0, 512);
        ASSERT_EQ(hosted->processor->process(block.data), Steinberg::kResultTrue);
        ASSERT_TRUE(sameSamples(out, input)) << "block " << b;
    }

    hosted->setUp(48000.0, 512);
    HostBlock block(in, out, 0, 512);
    ASSERT_EQ(hosted->processor->process(block.data), Steinberg::kResultTrue);
    EXPECT_FALSE(sameSamples(out, input));
}

INSTANTIATE_TEST_SUITE_P(Rates, HostileSampleRate,
                         ::testing::Values(0.0, 1e-300, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(), 1e7));

namespace
{
// One damaged copy of a component state: the kind of damage and where it
// falls are drawn from the generator.
juce::MemoryBlock mutated(const juce::MemoryBlock& good, std::mt19937& rng)
{
    auto bytes = good;
    auto* d = static_cast<unsigned char*>(bytes.getData());
    const auto size = bytes.getSize();
    auto anywhere = [&] { return (size_t) (rng() % size); };
    auto nearEnd = [&] { return size - 1 - (size_t) (rng() % std::min<size_t>(size, 48)); };
    switch (rng() % 7)
    {
        case 0: // a few bit flips anywhere
            for (int n = 1 + (int) (rng() % 3); --n >= 0;)
                d[anywhere()] ^= (unsigned char) (1u << (rng() % 8));
            break;
        case 1: // bit flips near the end, where the trailer is
            for (int n = 1 + (int) (rng() % 3); --n >= 0;)
                d[nearEnd()] ^= (unsigned char) (1u << (rng() % 8));
            break;
        case 2: // truncated
            bytes.setSize((size_t) (rng() % size));
            break;
        case 3: // the trailer's size field damaged
        {
            const uint64_t choices[] = { (uint64_t) rng(), ((uint64_t) rng() << 32) | rng(), size + (rng() % 64),
                                         size - (rng() % 64), 0x7fffffff };
            const auto v = choices[rng() % 5];
            std::memcpy(d + size - 23, &v, 8);
            break;
        }
        case 4: // the plug-in's own length field damaged
        {
            const uint32_t choices[] = { (uint32_t) rng(), (uint32_t) (rng() % 600), 0x7fffffff, 0x80000000u, 0 };
            const auto v = choices[rng() % 5];
            std::memcpy(d + 4, &v, 4);
            break;
        }
        case 5: // random bytes near the end
            for (int n = 1 + (int) (rng() % 16); --n >= 0;)
                d[nearEnd()] = (unsigned char) rng();
            break;
        default: // random bytes anywhere, some of them XML's own characters
        {
            const char special[] = "<>/\"'&=!?[]";
            for (int n = 1 + (int) (rng() % 8); --n >= 0;)
                d[anywhere()] = (rng() % 2) ? (unsigned char) rng() : (unsigned char) special[rng() % 11];
            break;
        }
    }
    return bytes;
}
} // namespace

// One batch of the mutation run; the batch number and the count come from the
// environment, so that each batch runs in its own process.
TEST(Mutation, Batch)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const char* batchText = std::getenv("OMBRIN_MUTATION_BATCH");
    const char* countText = std::getenv("OMBRIN_MUTATION_COUNT");
    ASSERT_TRUE(batchText != nullptr && countText != nullptr);
    const unsigned batch = (unsigned) std::atoi(batchText);
    const int count = std::atoi(countText);

    SavedAt63_5 saved;
    auto p = saved.bundle.create(48000.0, 64);
    p->prepareToPlay(48000.0, 64);
    std::mt19937 rng(20261214u + batch);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        const auto damaged = mutated(saved.state, rng);
        restore(*p, damaged);
        const float v = pluvo(*p).getValue();
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "batch " << batch << " mutation " << i << ": " << v;
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        buffer.setSample(0, 0, 1.0f);
        p->processBlock(buffer, midi);
        ASSERT_TRUE(allFinite(buffer)) << "batch " << batch << " mutation " << i;
    }
}
