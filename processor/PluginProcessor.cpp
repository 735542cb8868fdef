#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
const juce::Identifier editorWidthId { "editorWidth" };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction(&PluvoProcessor::valueToText)
                          .withValueFromStringFunction(&PluvoProcessor::textToValue);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pluvo", 1 },
                                                           "Pluvo",
                                                           juce::NormalisableRange<float>(0.0f, 127.0f, 0.0f, 1.0f, false),
                                                           0.0f,
                                                           attributes));
    return layout;
}

int limitWidth(int width)
{
    if (width < PluvoProcessor::minEditorWidth)
        return PluvoProcessor::minEditorWidth;
    if (width > PluvoProcessor::maxEditorWidth)
        return PluvoProcessor::maxEditorWidth;
    return width;
}

// Non-finite samples would poison every delay line and filter state.
void replaceNonFinite(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        if (! std::isfinite(samples[i]))
            samples[i] = 0.0f;
}
} // namespace

PluvoProcessor::PluvoProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PluvoState", createParameterLayout())
{
    pluvoValue = parameters.getRawParameterValue("pluvo");
}

PluvoProcessor::~PluvoProcessor() = default;

const juce::String PluvoProcessor::getName() const { return "Korvane Ombrin"; }

void PluvoProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    maxBlockSize = samplesPerBlock > 1 ? samplesPerBlock : 1;
    monoBuffer.setSize(1, maxBlockSize);
    engine.prepare(sampleRate);
    bypassActive = false;
    transportWasRunning = false;
}

void PluvoProcessor::releaseResources() {}

void PluvoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    bypassActive = false;

    // A tempo that is not finite or not positive is replaced by 120 inside the engine.
    double tempoBpm = 120.0;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const auto bpm = position->getBpm();
            tempoBpm = bpm.hasValue() ? *bpm : 120.0;
            const bool running = position->getIsPlaying() || position->getIsRecording();
            if (! running && transportWasRunning)
                engine.reset();
            transportWasRunning = running;
        }
    }
    const int numChannels = buffer.getNumChannels();
    if (numChannels < 1)
        return;

    double amount = (double) pluvoValue->load();
    if (! std::isfinite(amount))
        amount = 0.0;

    const int numSamples = buffer.getNumSamples();
    if (numSamples < 1)
        return;

    for (int pos = 0; pos < numSamples; pos += maxBlockSize)
    {
        const int n = juce::jmin(numSamples - pos, maxBlockSize);
        float* left = buffer.getWritePointer(0, pos);
        float* right;
        if (numChannels == 1)
        {
            right = monoBuffer.getWritePointer(0);
            juce::FloatVectorOperations::copy(right, left, n);
        }
        else
        {
            right = buffer.getWritePointer(1, pos);
        }

        replaceNonFinite(left, n);
        replaceNonFinite(right, n);

        engine.process(left, right, n, amount, tempoBpm);

        if (numChannels == 1)
            for (int i = 0; i < n; ++i)
                left[i] = (left[i] + right[i]) * 0.5f;
    }
}

void PluvoProcessor::processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    if (! bypassActive)
    {
        engine.reset();
        bypassActive = true;
    }
}

double PluvoProcessor::getTailLengthSeconds() const { return 20.0; }
bool PluvoProcessor::acceptsMidi() const { return false; }
bool PluvoProcessor::producesMidi() const { return false; }

void PluvoProcessor::reset()
{
    engine.reset();
    bypassActive = false;
    transportWasRunning = false;
}

juce::AudioProcessorEditor* PluvoProcessor::createEditor() { return new PluvoEditor(*this); }

bool PluvoProcessor::hasEditor() const { return true; }
int PluvoProcessor::getNumPrograms() { return 1; }
int PluvoProcessor::getCurrentProgram() { return 0; }
void PluvoProcessor::setCurrentProgram(int) {}
const juce::String PluvoProcessor::getProgramName(int) { return {}; }
void PluvoProcessor::changeProgramName(int, const juce::String&) {}

void PluvoProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void PluvoProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr)
        return;
    if (! xml->hasTagName(parameters.state.getType()))
        return;
    auto tree = juce::ValueTree::fromXml(*xml);
    // A state without the parameter's record keeps the current value (this
    // framework version would otherwise set the parameter to its default).
    if (! tree.getChildWithProperty("id", "pluvo").isValid())
    {
        juce::ValueTree record("PARAM");
        record.setProperty("id", "pluvo", nullptr);
        record.setProperty("value", pluvoValue->load(), nullptr);
        tree.appendChild(record, nullptr);
    }
    parameters.replaceState(tree);
}

bool PluvoProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // A missing bus reads as the empty (disabled) set.
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

int PluvoProcessor::editorWidth() const
{
    const int w = (int) parameters.state.getProperty(editorWidthId, defaultEditorWidth);
    return limitWidth(w);
}

void PluvoProcessor::setEditorWidth(int width)
{
    parameters.state.setProperty(editorWidthId, limitWidth(width), nullptr);
}

juce::String PluvoProcessor::valueToText(float value, int)
{
    const float x = value * 100.0f / 127.0f;
    return juce::String(x, 0, false);
}

float PluvoProcessor::textToValue(const juce::String& text)
{
    const float v = text.getFloatValue();
    // Negative numbers give 0, and so does "nan", which the reader turns into a NaN.
    if (! (v >= 0.0f))
        return 0.0f;
    const float m = v > 100.0f ? 100.0f : v;
    return m * 127.0f / 100.0f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluvoProcessor(); }
