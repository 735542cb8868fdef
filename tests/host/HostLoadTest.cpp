// The built bundle, loaded from disk by JUCE's VST3 host: identity, buses,
// audio, the parameter's texts and the saved state between two instances.
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "HostFixture.h"

using namespace ombrin_host;

namespace
{
// Exact equality, sized by a: b must have at least as many channels and samples, as the
// same-shaped buffers passed here do.
bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

// One input bus and one output bus, the shape used by every layout check and mono set-up here.
juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// Processes several blocks of the same input; returns the last output.
juce::AudioBuffer<float> run(juce::AudioPluginInstance& p, int channels, int blocks)
{
    // Seed 21 gives the same noise the tests build as their reference input, so the returned
    // output can be compared with it sample for sample.
    const auto input = noise(channels, 512, 21);
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // processBlock works in place, so each block starts again from a fresh copy of the input;
        // only what the processor carries between blocks differs from block to block.
        buffer.makeCopyOf(input);
        p.processBlock(buffer, midi);
    }
    return buffer;
}
} // namespace

TEST(HostedBundle, OnePluginWithItsIdentity)
{
    ASSERT_TRUE(bundlePath().isDirectory()) << bundlePath().getFullPathName();
    EXPECT_EQ(bundlePath().getFileName(), "Korvane Ombrin.vst3");

    HostedBundle bundle;
    // Asserted before types[0] is dereferenced, so an empty scan ends the test here.
    ASSERT_EQ(bundle.types.size(), 1);
    const auto& d = *bundle.types[0];
    EXPECT_EQ(d.name, "Korvane Ombrin");
    EXPECT_EQ(d.manufacturerName, "Korvane");
    EXPECT_EQ(d.version, "1.0.5");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_TRUE(d.category.contains("Fx")) << d.category;
    EXPECT_TRUE(d.category.contains("Reverb")) << d.category;
}

// The VST3 factory interfaces, as laid out in the VST3 SDK (Linux: no COM
// layout). Outside an anonymous namespace, so the compiler can't conclude
// that nothing implements them.
namespace ombrin_vst3
{
// These structs are filled by the plug-in through raw pointers, so every field's type and array
// size must match the SDK's layout byte for byte.
struct PFactoryInfo { char vendor[64]; char url[256]; char email[128]; int32_t flags; };
struct PClassInfo2
{
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
struct IPluginFactory2
{
    virtual int32_t queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual int32_t getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t countClasses() = 0;
    virtual int32_t getClassInfo(int32_t index, void* info) = 0;
    virtual int32_t createInstance(const char* cid, const char* iid, void** obj) = 0;
    virtual int32_t getClassInfo2(int32_t index, PClassInfo2* info) = 0;

protected:
    // Protected and non-virtual: the object's lifetime is ended through release(), never by
    // deleting it through this type.
    ~IPluginFactory2() = default;
};
} // namespace ombrin_vst3

namespace
{
using ombrin_vst3::IPluginFactory2;
using ombrin_vst3::PClassInfo2;
using ombrin_vst3::PFactoryInfo;

// A 16-byte interface identifier from its four 32-bit words, most significant byte first.
std::string uid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    std::string id;
    for (uint32_t w : { a, b, c, d })
        for (int shift = 24; shift >= 0; shift -= 8)
            id += (char) ((w >> shift) & 0xff);
    return id;
}
} // namespace

TEST(HostedBundle, FactoryAndClassInformation)
{
    juce::DynamicLibrary library;
    // The binary is opened directly, without JUCE's hosting, so the factory's own answers are
    // checked rather than JUCE's reading of them.
    ASSERT_TRUE(library.open(OMBRIN_VST3_BINARY));
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using GetFactory = IPluginFactory2* (*)();
    auto entry = reinterpret_cast<Entry>(library.getFunction("ModuleEntry"));
    auto exit = reinterpret_cast<Exit>(library.getFunction("ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory>(library.getFunction("GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(getFactory, nullptr);
    // ModuleEntry must succeed before the factory is asked for; ModuleExit at the end balances it.
    ASSERT_TRUE(entry(library.getNativeHandle()));

    if (auto* base = getFactory())
    {
        void* queried = nullptr;
        const auto factory2Iid = uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
        // A result of 0 is success; the interface obtained holds its own reference and is released
        // separately from base.
        ASSERT_EQ(base->queryInterface(factory2Iid.data(), &queried), 0);
        auto* factory = static_cast<IPluginFactory2*>(queried);

        // Value-initialised, so every field starts zeroed before the factory fills it.
        PFactoryInfo info {};
        ASSERT_EQ(factory->getFactoryInfo(&info), 0);
        EXPECT_STREQ(info.vendor, "Korvane");
        EXPECT_STREQ(info.url, "");
        EXPECT_STREQ(info.email, "");
        EXPECT_EQ(info.flags, 1 << 4); // Unicode class information

        ASSERT_EQ(factory->countClasses(), 2);
        // Expected classes by index; only the second word of the class ID differs between them,
        // the other three words are shared.
        const struct { const char* category; uint32_t word2; } classes[] = {
            { "Audio Module Class", 0x9182FAEB },
            { "Component Controller Class", 0x1234ABCD },
        };
        for (int i = 0; i < 2; ++i)
        {
            PClassInfo2 c {};
            ASSERT_EQ(factory->getClassInfo2(i, &c), 0);
            SCOPED_TRACE(c.category);
            EXPECT_STREQ(c.category, classes[i].category);
            // The class ID is compared as 16 raw bytes against one built with the same
            // high-byte-first order as the factory interface ID.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.cid), 16),
                      uid(0xABCDEF01, classes[i].word2, 0x4B6F7276 /* Korv */, 0x4F6D6272 /* Ombr */));
            EXPECT_STREQ(c.name, "Korvane Ombrin");
            EXPECT_EQ(c.cardinality, 0x7FFFFFFF); // many instances
            EXPECT_STREQ(c.subCategories, "Fx|Reverb");
            EXPECT_STREQ(c.vendor, "Korvane");
            EXPECT_STREQ(c.version, "1.0.5");
            // The SDK that comes with the framework version in use.
            EXPECT_TRUE(juce::String(c.sdkVersion).startsWith("VST 3.")) << c.sdkVersion;
        }
        // Two references to drop: the one queryInterface added for factory and the one getFactory
        // returned with base.
        factory->release();
        base->release();
    }
    else
    {
        ADD_FAILURE() << "no factory";
    }
    EXPECT_TRUE(exit());
}

TEST(HostedBundle, InstanceAnswersLikeTheProcessor)
{
    HostedBundle bundle;
    // Default arguments: 48 kHz and blocks of 512.
    auto p = bundle.create();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Korvane Ombrin");
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
    EXPECT_TRUE(p->hasEditor());
    // The tail length the plug-in reports must come through the hosting wrapper unchanged.
    EXPECT_NEAR(p->getTailLengthSeconds(), 20.0, 1e-9);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);

    // The parameter plus the bypass that the plug-in wrapper adds.
    auto* pluvo = findParameter(*p, "Pluvo");
    ASSERT_NE(pluvo, nullptr);
    // A fresh instance starts at normalised 0.
    EXPECT_EQ(pluvo->getValue(), 0.0f);
    ASSERT_NE(p->getBypassParameter(), nullptr);
    EXPECT_EQ(p->getBypassParameter()->getName(100), "Bypass");

    // Layouts are negotiated with the plug-in itself.
    using Set = juce::AudioChannelSet;
    // Matching layouts, mono or stereo, are accepted; either mismatch is refused.
    EXPECT_TRUE(p->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(p->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::mono())));
    EXPECT_FALSE(p->checkBusesLayoutSupported(layoutOf(Set::mono(), Set::stereo())));
    EXPECT_FALSE(p->checkBusesLayoutSupported(layoutOf(Set::stereo(), Set::mono())));
}

TEST(HostedBundle, ParameterTextsThroughTheHost)
{
    HostedBundle bundle;
    auto p = bundle.create();
    ASSERT_NE(p, nullptr);
    auto* pluvo = findParameter(*p, "Pluvo");
    ASSERT_NE(pluvo, nullptr);

    pluvo->setValueNotifyingHost(0.5f);
    // The normalised value shown as a number from 0 to 100 with up to four decimals: 64/127 is
    // about 0.503937 and shows as "50.3937".
    EXPECT_EQ(pluvo->getCurrentValueAsText(), "50");
    EXPECT_EQ(pluvo->getText(1.0f, 128), "100");
    EXPECT_EQ(pluvo->getText(64.0f / 127.0f, 128), "50.3937");
    EXPECT_EQ(pluvo->getText(0.0f, 128), "0");
    EXPECT_FLOAT_EQ(pluvo->getValueForText("50"), 0.5f);
    // Text beyond either end is clamped: "250" gives 1 and "-3" gives 0.
    EXPECT_FLOAT_EQ(pluvo->getValueForText("250"), 1.0f);
    EXPECT_FLOAT_EQ(pluvo->getValueForText("-3"), 0.0f);
}

TEST(HostedBundle, ProcessesStereoAndMonoBlocks)
{
    HostedBundle bundle;
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE(channels);
        // A fresh instance for each channel count, since the mono layout must be set before
        // prepareToPlay sizes anything.
        auto p = bundle.create();
        ASSERT_NE(p, nullptr);
        if (channels == 1)
        {
            const auto mono = juce::AudioChannelSet::mono();
            ASSERT_TRUE(p->setBusesLayout(layoutOf(mono, mono)));
        }
        p->prepareToPlay(48000.0, 512);
        EXPECT_EQ(p->getTotalNumInputChannels(), channels);
        EXPECT_EQ(p->getTotalNumOutputChannels(), channels);

        // Amount 0: the audio passes unchanged.
        const auto input = noise(channels, 512, 21);
        // At amount 0 even the third block comes out bit-identical to the input.
        auto dry = run(*p, channels, 3);
        EXPECT_TRUE(sameSamples(dry, input));

        // Full amount, set through the host: the effect changes the audio.
        auto* pluvo = findParameter(*p, "Pluvo");
        ASSERT_NE(pluvo, nullptr);
        pluvo->setValueNotifyingHost(1.0f);
        // Eight blocks at full amount give the effect time to build up before its output is
        // compared with the input.
        auto wet = run(*p, channels, 8);
        EXPECT_TRUE(allFinite(wet));
        EXPECT_FALSE(sameSamples(wet, input));
        // Called before the instance is destroyed at the end of each loop pass, balancing
        // prepareToPlay.
        p->releaseResources();
    }
}

TEST(HostedBundle, StateMovesBetweenInstances)
{
    HostedBundle bundle;
    auto a = bundle.create();
    auto b = bundle.create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    auto* pluvoA = findParameter(*a, "Pluvo");
    ASSERT_NE(pluvoA, nullptr);
    pluvoA->setValueNotifyingHost(0.5f);

    juce::MemoryBlock state;
    a->getStateInformation(state);
    // The saved state must be non-empty before it is decoded below.
    ASSERT_GT(state.getSize(), 0u);
    // The host keeps the component's state base64-encoded in its own XML;
    // inside is the plug-in's wrapped "PluvoState" XML.
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int) state.getSize());
    ASSERT_NE(hostXml, nullptr);
    auto* component = hostXml->getChildByName("IComponent");
    ASSERT_NE(component, nullptr) << hostXml->toString();
    juce::MemoryBlock componentState;
    ASSERT_TRUE(componentState.fromBase64Encoding(component->getAllSubText()));
    // Size checked before the first four bytes are read for the "VC2!" tag.
    ASSERT_GE(componentState.getSize(), 9u);
    EXPECT_EQ(std::memcmp(componentState.getData(), "VC2!", 4), 0);
    const std::string bytes(static_cast<const char*>(componentState.getData()), componentState.getSize());
    // Normalised 0.5 is stored in the plug-in's XML as 63.5.
    EXPECT_NE(bytes.find("<PluvoState><PARAM id=\"pluvo\" value=\"63.5\"/></PluvoState>"), std::string::npos) << bytes;

    auto* pluvoB = findParameter(*b, "Pluvo");
    ASSERT_NE(pluvoB, nullptr);
    // b still holds the default 0, so a value of 0.5 afterwards can only come from a's state.
    EXPECT_EQ(pluvoB->getValue(), 0.0f);
    b->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ(pluvoB->getValue(), 0.5f);
    EXPECT_EQ(pluvoB->getCurrentValueAsText(), "50");

    // Nonsense from the host changes nothing.
    const char junk[] = "not a state at all";
    // sizeof counts the terminating zero, so nineteen bytes are sent.
    b->setStateInformation(junk, (int) sizeof junk);
    EXPECT_FLOAT_EQ(pluvoB->getValue(), 0.5f);
}

TEST(HostedBundle, HostBypassLeavesTheAudioAlone)
{
    HostedBundle bundle;
    auto p = bundle.create();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    auto* pluvo = findParameter(*p, "Pluvo");
    auto* bypass = p->getBypassParameter();
    ASSERT_NE(pluvo, nullptr);
    ASSERT_NE(bypass, nullptr);
    pluvo->setValueNotifyingHost(1.0f);
    // Full amount with bypass on: four blocks must come out bit-identical to the input, so the
    // bypass alone accounts for the unchanged audio.
    bypass->setValueNotifyingHost(1.0f);
    const auto input = noise(2, 512, 21);
    EXPECT_TRUE(sameSamples(run(*p, 2, 4), input));

    bypass->setValueNotifyingHost(0.0f);
    // With bypass off the same input and amount now change the audio, showing the earlier
    // pass-through came from the bypass.
    EXPECT_FALSE(sameSamples(run(*p, 2, 4), input));
    p->releaseResources();
}
