// Host calls made by a bare VST3 host: the bundle's own factory makes the
// component and its edit controller, connects them to each other, and each
// case calls their interfaces itself, with numbers a host may send (a change
// through the controller of an instance that has stopped) and numbers no host
// should (values that are not numbers, missing bus arrays, endless states).
// Each case runs alone in a child process that HostedStateTest.cpp starts; run
// directly, every case here is skipped.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "BareHost.h"
#include "ChildRun.h"
#include "HostFixture.h"
#include "HostedVst3.h"
#include "ProcessMemory.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

using namespace ombrin_host;
using namespace ombrin_test_memory;
using Steinberg::int32;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::Vst::ParamID;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The parameter changes of one block: one point for each parameter, at the block's start.
class ParameterChanges : public CaseOwned<Steinberg::Vst::IParameterChanges>
{
public:
    ParameterChanges(ParamID id, double value) : queue(id, value) {}

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? &queue : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

private:
    struct Queue : CaseOwned<Steinberg::Vst::IParamValueQueue>
    {
        Queue(ParamID i, double v) : id(i), value(v) {}
        ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return 1; }
        Steinberg::tresult PLUGIN_API getPoint(int32 index, int32& offset, Steinberg::Vst::ParamValue& v) override
        {
            if (index != 0)
                return Steinberg::kResultFalse;
            offset = 0;
            v = value;
            return kResultTrue;
        }
        Steinberg::tresult PLUGIN_API addPoint(int32, Steinberg::Vst::ParamValue, int32&) override
        {
            return Steinberg::kResultFalse;
        }

        ParamID id;
        double value;
    } queue;
};

// The component and the edit controller of one instance of the bundle, made
// by its factory and connected to each other as a host connects them.
class BareHost
{
public:
    BareHost()
    {
        auto* factory = module.factory;
        if (factory == nullptr)
            return;
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info {};
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0)
                factory->createInstance(info.cid, Steinberg::Vst::IComponent_iid, reinterpret_cast<void**>(&component));
        }
        if (component == nullptr || component->initialize(nullptr) != kResultOk)
            return;
        component->queryInterface(Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**>(&processor));
        edit = std::make_unique<ConnectedController>(*factory, *component, true);
        controller = edit->controller;
        if (! edit->isConnected())
            return;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Steinberg::Vst::ParameterInfo info {};
            controller->getParameterInfo(i, info);
            const juce::String title(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(info.title)));
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0)
                bypass = (int64_t) info.id;
            else if (title == "Pluvo")
                pluvo = (int64_t) info.id;
        }
    }

    ~BareHost()
    {
        edit.reset();
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool valid() const { return processor != nullptr && edit != nullptr && edit->isConnected() && pluvo >= 0 && bypass >= 0; }

    ParamID pluvoId() const { return (ParamID) pluvo; }
    ParamID bypassId() const { return (ParamID) bypass; }

    // Set up for stereo blocks of at most 512 samples at 48 kHz, active and processing.
    void setUp() { setUpProcessing(*component, *processor, 48000.0, 512); }

    // One block of stereo audio through process(), with the transport playing
    // or stopped and the given parameter changes; the host's output.
    juce::AudioBuffer<float> process(const juce::AudioBuffer<float>& input, bool playing,
                                     Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        auto in = input;
        juce::AudioBuffer<float> out(2, input.getNumSamples());
        HostBlock block(in, out, 0, input.getNumSamples());
        block.context.state = playing ? block.context.state : Steinberg::Vst::ProcessContext::kTempoValid;
        block.data.inputParameterChanges = changes;
        EXPECT_EQ(processor->process(block.data), kResultTrue);
        return out;
    }

    // The component's state as the host saves it.
    juce::MemoryBlock savedState()
    {
        FixedStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return { stream.data, (size_t) stream.size };
    }

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;

private:
    BundleModule module;
    std::unique_ptr<ConnectedController> edit;
    int64_t pluvo = -1, bypass = -1;
};

// The text of Pluvo's value in a saved state; empty if there is none.
juce::String savedPluvo(const juce::MemoryBlock& state)
{
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize()))
        if (const auto* record = xml->getChildByAttribute("id", "pluvo"))
            return record->getStringAttribute("value");
    return {};
}

// The bypass kept in the framework's trailer of a saved state: [private data]
// [its size as 8 bytes] "JUCEPrivateData".
bool savedBypass(const juce::MemoryBlock& state)
{
    const auto size = state.getSize();
    uint64_t privateSize = 0;
    if (size < 23 || std::memcmp(static_cast<const char*>(state.getData()) + size - 15, "JUCEPrivateData", 15) != 0)
        return false;
    std::memcpy(&privateSize, static_cast<const char*>(state.getData()) + size - 23, 8);
    if (privateSize > size - 23)
        return false;
    const auto tree = juce::ValueTree::readFromData(static_cast<const char*>(state.getData()) + size - 23 - privateSize,
                                                    (size_t) privateSize);
    return (bool) tree.getProperty("Bypass", false);
}

juce::AudioBuffer<float> testInput()
{
    return noise(2, 512, 31);
}

juce::AudioBuffer<float> silence(int numSamples)
{
    juce::AudioBuffer<float> b(2, numSamples);
    b.clear();
    return b;
}
} // namespace

// A value that is not a number, for Pluvo or the bypass, through the host's
// parameter queue or the edit controller: the parameter keeps the value it had,
// in the saved state, in the controller and in the audio.
TEST(NonFiniteValue, LeavesTheParameterAtItsLastValue)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    enum class Path { queue, controller };
    for (const auto path : { Path::queue, Path::controller })
    {
        for (const double value : { notANumber, inf, -inf })
        {
            SCOPED_TRACE(testing::Message() << (path == Path::queue ? "queue " : "controller ") << value);
            BareHost host;
            ASSERT_TRUE(host.valid());
            host.setUp();
            const auto set = [&](ParamID id, double v)
            {
                if (path == Path::queue)
                {
                    ParameterChanges changes(id, v);
                    host.process(silence(64), false, &changes);
                }
                else
                {
                    host.controller->setParamNormalized(id, v);
                }
            };
            // The bypass is left where the value, read as a number, would not put it.
            const double bypass = value > 0.0 ? 0.0 : 1.0;
            set(host.pluvoId(), 0.25);
            set(host.pluvoId(), value);
            set(host.bypassId(), bypass);
            set(host.bypassId(), value);

            const auto state = host.savedState();
            EXPECT_EQ(savedPluvo(state), "31.75");
            EXPECT_EQ(savedBypass(state), bypass == 1.0);
            if (path == Path::controller)
            {
                EXPECT_EQ(host.controller->getParamNormalized(host.pluvoId()), 0.25);
                EXPECT_EQ(host.controller->getParamNormalized(host.bypassId()), bypass);
            }
            EXPECT_EQ(sameSamples(host.process(testInput(), false), testInput()), bypass == 1.0);
        }
    }
}

// The same values set by the framework's own hosting, which sends them both
// through the edit controller and with the next block's parameter changes.
TEST(NonFiniteValue, HostAutomationLeavesTheParameterAtItsLastValue)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    HostedBundle bundle;
    auto p = bundle.create();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    auto* pluvo = findParameter(*p, "Pluvo");
    ASSERT_NE(pluvo, nullptr);
    juce::MidiBuffer midi;
    pluvo->setValueNotifyingHost(0.25f);
    for (const float value : { std::numeric_limits<float>::quiet_NaN(), (float) inf, (float) -inf })
    {
        SCOPED_TRACE(value);
        pluvo->setValueNotifyingHost(value);
        auto buffer = testInput();
        p->processBlock(buffer, midi);
        EXPECT_TRUE(allFinite(buffer));
        const auto state = componentState(*p);
        EXPECT_EQ(savedPluvo(state), "31.75");
    }
}

// A host that stops the instance while the transport plays, or after it has
// stopped, and then changes Pluvo and the bypass through the edit controller
// (as a host does when the user changes a stopped plug-in): the saved state
// holds the changes, and the instance runs with them when it runs again.
TEST(ControllerChange, AfterTheInstanceStopsReachesTheSavedState)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const struct { const char* name; bool processingOff; bool deactivated; } stops[] = {
        { "processing off", true, false },
        { "processing off, deactivated", true, true },
        { "deactivated", false, true },
    };
    for (const bool playing : { true, false })
    {
        for (const auto& stop : stops)
        {
            SCOPED_TRACE(testing::Message() << stop.name << (playing ? ", transport playing" : ", transport stopped"));
            BareHost host;
            ASSERT_TRUE(host.valid());
            host.setUp();
            host.controller->setParamNormalized(host.pluvoId(), 0.75);
            for (int b = 0; b < 4; ++b)
                host.process(testInput(), playing);
            ASSERT_EQ(savedPluvo(host.savedState()), "95.25");

            if (stop.processingOff)
                host.processor->setProcessing(false);
            if (stop.deactivated)
                host.component->setActive(false);
            host.controller->setParamNormalized(host.pluvoId(), 0.25);
            host.controller->setParamNormalized(host.bypassId(), 1.0);
            const auto state = host.savedState();
            EXPECT_EQ(savedPluvo(state), "31.75");
            EXPECT_TRUE(savedBypass(state));

            if (stop.deactivated)
                host.component->setActive(true);
            host.processor->setProcessing(true);
            EXPECT_TRUE(sameSamples(host.process(testInput(), playing), testInput())); // bypassed
        }
    }
}

namespace
{
// Copies of some objects at the very end of a page of their own, followed by a
// page that can be neither read nor written: a read or a write past them stops
// the process.
template <typename T>
class BeforeGuardPage
{
public:
    explicit BeforeGuardPage(std::initializer_list<T> values)
    {
        void* pages = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        base = static_cast<char*>(pages);
        mprotect(base + pageSize, pageSize, PROT_NONE);
        items = reinterpret_cast<T*>(base + pageSize) - values.size();
        std::copy(values.begin(), values.end(), items);
    }
    ~BeforeGuardPage() { munmap(base, 2 * pageSize); }
    BeforeGuardPage(const BeforeGuardPage&) = delete;
    BeforeGuardPage& operator=(const BeforeGuardPage&) = delete;

    T* get() const { return items; }

private:
    const size_t pageSize = (size_t) sysconf(_SC_PAGESIZE);
    char* base = nullptr;
    T* items = nullptr;
};
} // namespace

// A block with a missing bus array, or a count below zero, on one side or
// both, or an input bus with more channels than its array holds: a block
// without audio on that side. Nothing is read or written through
// it, nor past the arrays the host gave (each ends where memory that can't be
// read begins), the plug-in runs on silence where it has no input, and the
// blocks before and after come out exactly as on an instance that got the same
// block within the rules.
struct DamagedBuses
{
    const char* name;
    bool inputSide, outputSide;
    void (*damage)(Steinberg::Vst::ProcessData&);
};
using Data = Steinberg::Vst::ProcessData;

class HostileBusArrays : public ::testing::TestWithParam<DamagedBuses>
{
};

TEST_P(HostileBusArrays, AreABlockWithoutAudioOnThatSide)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const auto& c = GetParam();
    BareHost damaged, withinRules;
    ASSERT_TRUE(damaged.valid() && withinRules.valid());
    for (auto* host : { &damaged, &withinRules })
    {
        host->setUp();
        host->controller->setParamNormalized(host->pluvoId(), 1.0);
        host->process(noise(2, 512, 1), true);
    }

    constexpr float untouched = 7.0f;
    auto in = noise(2, 512, 2);
    juce::AudioBuffer<float> out(2, 512);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(out.getWritePointer(ch), untouched, 512);
    HostBlock block(in, out, 0, 512);
    const BeforeGuardPage<float*> inChannels { block.inChannels[0], block.inChannels[1] };
    const BeforeGuardPage<float*> outChannels { block.outChannels[0], block.outChannels[1] };
    block.inBus.channelBuffers32 = inChannels.get();
    block.outBus.channelBuffers32 = outChannels.get();
    const BeforeGuardPage<Steinberg::Vst::AudioBusBuffers> inputs { block.inBus }, outputs { block.outBus };
    block.data.inputs = inputs.get();
    block.data.outputs = outputs.get();
    c.damage(block.data);
    damaged.processor->process(block.data);

    const auto expected = withinRules.process(c.inputSide ? silence(512) : noise(2, 512, 2), true);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(out.getSample(ch, i), c.outputSide ? untouched : expected.getSample(ch, i)) << ch << ", " << i;

    const auto next = noise(2, 512, 3);
    const auto after = damaged.process(next, true);
    EXPECT_TRUE(sameSamples(after, withinRules.process(next, true)));
    EXPECT_FALSE(sameSamples(after, next)); // the effect ran
}

INSTANTIATE_TEST_SUITE_P(
    Buses, HostileBusArrays,
    ::testing::Values(
        DamagedBuses { "NoInputArray", true, false, [](Data& d) { d.inputs = nullptr; } },
        DamagedBuses { "NoOutputArray", false, true, [](Data& d) { d.outputs = nullptr; } },
        DamagedBuses { "NeitherArray", true, true, [](Data& d) { d.inputs = d.outputs = nullptr; } },
        DamagedBuses { "OutputCountBelowZero", false, true, [](Data& d) { d.numOutputs = -1; } },
        DamagedBuses { "OutputChannelsBelowZero", false, true, [](Data& d) { d.outputs[0].numChannels = -1; } },
        DamagedBuses { "InputChannelsBeyondItsArray", true, false, [](Data& d) { d.inputs[0].numChannels = 3; } }),
    [](const auto& info) { return std::string(info.param.name); });

// Speaker arrangements counted without the array that would hold them are
// refused, and the instance goes on in the arrangement it had.
TEST(BusArrangements, CountWithoutItsArrayIsRefused)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    BareHost host;
    ASSERT_TRUE(host.valid());
    host.setUp();
    host.controller->setParamNormalized(host.pluvoId(), 1.0);
    host.processor->setProcessing(false);
    host.component->setActive(false);
    Steinberg::Vst::SpeakerArrangement stereo = Steinberg::Vst::SpeakerArr::kStereo;
    EXPECT_NE(host.processor->setBusArrangements(nullptr, 1, &stereo, 1), kResultTrue);
    EXPECT_NE(host.processor->setBusArrangements(&stereo, 1, nullptr, 1), kResultTrue);
    EXPECT_NE(host.processor->setBusArrangements(nullptr, 1, nullptr, 1), kResultTrue);
    host.component->setActive(true);
    host.processor->setProcessing(true);
    const auto out = host.process(testInput(), true);
    EXPECT_TRUE(allFinite(out));
    EXPECT_FALSE(sameSamples(out, testInput()));
}

namespace
{
// A state stream as a host might hand it over: the bytes of a real state, read
// as the stream says. A stream that is endless gives bytes without end; one
// that claims more says it read far more than it was asked for; one that is
// sizeable answers for its size, which it may overstate.
struct StateStream : Steinberg::IBStream, Steinberg::ISizeableStream
{
    juce::MemoryBlock content;
    bool endless = false, claimsMore = false, sizeable = false;
    Steinberg::int64 statedSize = 0, position = 0;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        const bool asSizeable = sizeable && std::memcmp(iid, Steinberg::ISizeableStream_iid, sizeof(Steinberg::TUID)) == 0;
        *obj = asSizeable ? static_cast<Steinberg::ISizeableStream*>(this) : nullptr;
        return asSizeable ? kResultOk : Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numRead) override
    {
        auto n = std::max<Steinberg::int64>(0, std::min<Steinberg::int64>(numBytes, (Steinberg::int64) content.getSize() - position));
        if (endless)
            n = std::max(numBytes, 0);
        std::memset(buffer, 'x', (size_t) n);
        if (! endless)
            std::memcpy(buffer, static_cast<const char*>(content.getData()) + position, (size_t) n);
        position += n;
        if (numRead != nullptr)
            *numRead = claimsMore && n > 0 ? std::numeric_limits<int32>::max() : (int32) n;
        return kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void*, int32, int32*) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, int32, Steinberg::int64* result) override
    {
        position = pos;
        if (result != nullptr)
            *result = pos;
        return kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override
    {
        size = statedSize;
        return kResultOk;
    }
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64) override { return Steinberg::kResultFalse; }
};

struct HostileStream
{
    const char* name;
    bool endless, claimsMore, sizeable;
    Steinberg::int64 statedSize; // -1: the true size
    bool restores;               // the state in it is restored, rather than refused
};
} // namespace

// A component state handed over in a stream that is endless, overstates its
// size or says it read more than it was asked for: the plug-in copies no more
// than a real state's worth of it, restores the state when the bytes it holds
// are one, and otherwise keeps its own. The host's address space is limited to
// 64 MiB above what it has (each of these would otherwise take up to 2 GiB).
class HostileStateStream : public ::testing::TestWithParam<HostileStream>
{
};

TEST_P(HostileStateStream, IsReadNoFurtherThanARealState)
{
    OMBRIN_CHILD_PROCESS_ONLY();
    const auto& c = GetParam();
    StateStream stream;
    {
        BareHost source;
        ASSERT_TRUE(source.valid());
        source.controller->setParamNormalized(source.pluvoId(), 0.25);
        stream.content = source.savedState();
    }
    stream.endless = c.endless;
    stream.claimsMore = c.claimsMore;
    stream.sizeable = c.sizeable;
    stream.statedSize = c.statedSize < 0 ? (Steinberg::int64) stream.content.getSize() : c.statedSize;

    BareHost host;
    ASSERT_TRUE(host.valid());
    {
        const AddressSpaceLimit limit(addressSpaceBytes() + (64L << 20));
        ASSERT_EQ(limit.isActive(), AddressSpaceLimit::available);
        EXPECT_EQ(host.component->setState(&stream) == kResultTrue, c.restores);
    }
    EXPECT_EQ(savedPluvo(host.savedState()).getDoubleValue(), c.restores ? 31.75 : 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HostileStateStream,
    ::testing::Values(HostileStream { "SizeOverstated", false, false, true, 99L << 20, true },
                      HostileStream { "Endless", true, false, false, 0, false },
                      HostileStream { "SaysItReadMore", false, true, false, 0, false },
                      HostileStream { "SizeableSaysItReadMore", false, true, true, -1, true }),
    [](const auto& info) { return std::string(info.param.name); });
