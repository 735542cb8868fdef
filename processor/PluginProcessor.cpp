#include "PluginProcessor.h"

PluvoProcessor::PluvoProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PluvoState",
                 { std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pluvo", 1 }, "Pluvo",
                                                               juce::NormalisableRange<float>(0.0f, 127.0f), 0.0f) })
{
}

PluvoProcessor::~PluvoProcessor() = default;

void PluvoProcessor::prepareToPlay(double sampleRate, int) { engine.prepare(sampleRate); }

void PluvoProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

juce::AudioProcessorEditor* PluvoProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluvoProcessor(); }
