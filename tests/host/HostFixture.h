/*
 * Helpers for tests that load the built VST3 bundle through JUCE's VST3 hosting as a host would.
 * HostedBundle scans the bundle found by bundlePath once and creates any number of instances from
 * the one description the scan found. The free functions then inspect an instance: its output
 * samples, its component state inside the wrapper's saved state, and its parameters by name.
 */
#pragma once

#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "TestNoise.h"

namespace ombrin_host
{
// "<bundle>/Contents/x86_64-linux/Korvane Ombrin.so" -> "<bundle>"
inline juce::File bundlePath()
{
    return juce::File(OMBRIN_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// Scans the bundle the way a host does and keeps what it found.
struct HostedBundle
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;

    HostedBundle() { format.findAllTypesForFile(types, bundlePath().getFullPathName()); }

    std::unique_ptr<juce::AudioPluginInstance> create(double sampleRate = 48000.0, int blockSize = 512)
    {
        // Only exactly one scanned type is accepted, so a bundle with none or several gives the
        // caller a null instance rather than an arbitrary pick.
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        // A non-empty error records a test failure but the instance, possibly null, is still
        // returned for the caller to check.
        EXPECT_TRUE(error.isEmpty()) << error;
        return instance;
    }
};

using ombrin_test_signals::noise;

inline bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite(b.getSample(c, i)))
                return false;
    return true;
}

// The plug-in's own component state, as a host gets it through its wrapper;
// empty when the wrapper holds none.
inline juce::MemoryBlock componentState(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock hostState;
    p.getStateInformation(hostState);
    // Anything not in JUCE's binary XML form yields null here, leaving the returned block empty.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (xml != nullptr)
        if (auto* c = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(c->getAllSubText());
    return component;
}

inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& p, const juce::String& name)
{
    // The first parameter whose name, cut to 100 characters, matches exactly is returned; null
    // when none does.
    for (auto* param : p.getParameters())
        if (param->getName(100) == name)
            return param;
    return nullptr;
}
} // namespace ombrin_host
