#include "PluginProcessor.h"
#include "KnobPositions.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace
{
const juce::Identifier editorWidthId { "editorWidth" };

// The parameter's value is the engine's amount, as it stands.
static_assert(ombrin::knobRangeEnd == pluvo::fullAmount);
constexpr float rangeEnd = (float) ombrin::knobRangeEnd;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction(&PluvoProcessor::valueToText)
                          .withValueFromStringFunction(&PluvoProcessor::textToValue);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "pluvo", 1 },
                                                           "Pluvo",
                                                           juce::NormalisableRange<float>(0.0f, rangeEnd, 0.0f, 1.0f, false),
                                                           0.0f,
                                                           attributes));
    return layout;
}

// Read as a real number, so that a restored text with many digits is limited
// rather than wrapped around; NaN gives the smallest width.
int limitWidth(double width)
{
    if (! (width >= PluvoProcessor::minEditorWidth))
        return PluvoProcessor::minEditorWidth;
    if (width > PluvoProcessor::maxEditorWidth)
        return PluvoProcessor::maxEditorWidth;
    return (int) width;
}

// Well-formed UTF-8 as Unicode defines it: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(const unsigned char* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const unsigned lead = s[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t length;
        unsigned low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;  // overlong below
            high = lead == 0xED ? 0x9F : 0xBF; // surrogates above
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;  // overlong below
            high = lead == 0xF4 ? 0x8F : 0xBF; // beyond U+10FFFF above
        }
        else
        {
            return false;
        }
        if (n - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The text inside the binary wrapper that copyXmlToBinary() writes ("VC2!",
// the text's length, the text, a zero byte), found as getXmlFromBinary() finds
// it. Empty when refused: a text longer than a real state could ever be, one
// that is not valid UTF-8, one with more element starts than the state could
// have (the XML parser recurses once per nesting level and would run out of
// stack), or one with a document type (its entities expand recursively).
// Never looks at more than maxStateTextBytes + 9 bytes.
juce::String savedStateText(const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;   // "VC2!" as a little-endian number
    constexpr int maxStateTextBytes = 64 * 1024; // a real state is a few hundred bytes
    constexpr int maxElements = 64;              // a real state has two
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != magic)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    const int declared = (int) juce::ByteOrder::littleEndianInt(bytes + 4);
    if (declared <= 0)
        return {};
    const char* text = bytes + 8;
    const int available = std::min(declared, sizeInBytes - 8);
    const auto* end = static_cast<const char*>(std::memchr(text, 0, (size_t) std::min(available, maxStateTextBytes + 1)));
    const int length = end != nullptr ? (int) (end - text) : available;
    if (length > maxStateTextBytes || ! isValidUtf8(reinterpret_cast<const unsigned char*>(text), (size_t) length))
        return {};
    const std::string_view view(text, (size_t) length);
    if (view.find("<!DOCTYPE") != std::string_view::npos)
        return {};
    // Every '<' that could open an element counts: however the parser reads
    // the text, it cannot nest deeper than that.
    int elements = 0;
    for (size_t at = view.find('<'); at != std::string_view::npos; at = view.find('<', at + 1))
    {
        const char next = at + 1 < view.size() ? view[at + 1] : '/';
        if (next != '/' && next != '?' && next != '!' && ++elements > maxElements)
            return {};
    }
    return juce::String::fromUTF8(text, length);
}

// True for a text that reads as a finite decimal number.
bool isFiniteNumber(const juce::String& text)
{
    const auto t = text.trim();
    return t.containsAnyOf("0123456789") && t.containsOnly("0123456789+-.eE") && std::isfinite(t.getDoubleValue());
}

constexpr float largestFinite = std::numeric_limits<float>::max();

// Limits x to [-limit, limit]; NaN stays NaN. Without branches, so that loops vectorise.
float limitTo(float x, float limit)
{
    const float low = x < -limit ? -limit : x;
    return low > limit ? limit : low;
}

// Input samples handed to the engine: NaN and infinities would poison every
// delay line and filter state, so they become 0; finite samples beyond
// inputLimit are limited to it.
float limitedInput(float x)
{
    return limitTo(std::abs(x) <= largestFinite ? x : 0.0f, PluvoProcessor::inputLimit);
}

void limitInput(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = limitedInput(samples[i]);
}

// The mono input, limited, as the left and the right engine input in one pass.
void limitMonoInput(float* left, float* right, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = limitedInput(left[i]);
        left[i] = x;
        right[i] = x;
    }
}

// Output samples that are not finite become silence; true if there were any.
bool silenceNonFinite(float* samples, int numSamples)
{
    int found = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        const bool finite = std::abs(x) <= largestFinite;
        found |= ! finite;
        samples[i] = finite ? x : 0.0f;
    }
    return found != 0;
}

// x where keep is true, +0 elsewhere: chosen on the bits, so that no arithmetic
// becomes conditional and the loop around it still vectorises.
float keepOrZero(float x, bool keep)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    b &= 0u - (std::uint32_t) keep;
    std::memcpy(&x, &b, sizeof b);
    return x;
}

// Mono output: the mean of the engine's two channels, (left + right) * 0.5,
// silenced where either is not finite; true if any was not. Channels beyond
// 2^126 are limited to it first, so the sum stays below the largest float.
bool foldDownToMono(float* left, const float* right, int numSamples)
{
    constexpr float sumSafe = 0x1p126f;
    int found = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const bool finite = l * 0.0f + r * 0.0f == 0.0f; // NaN where either is not finite
        found |= ! finite;
        const float mean = (limitTo(l, sumSafe) + limitTo(r, sumSafe)) * 0.5f;
        left[i] = keepOrZero(mean, finite);
    }
    return found != 0;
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
    engineReady = false;
    bypassActive = false;
    transportWasRunning = false;
    // Also false for NaN. The engine's memory grows with the rate (270 MB at
    // 768 kHz, gigabytes beyond); below about 30 Hz its grain clock and
    // filters leave their working range, and near 0 Hz its reads leave the
    // delay lines.
    if (! (sampleRate >= minSampleRate && sampleRate <= maxSampleRate))
    {
        releaseEngine();
        return;
    }
    // The host calls this through a C interface that no exception may cross:
    // if memory cannot be had, the audio passes through instead.
    try
    {
        monoBuffer.setSize(1, maxBlockSize);
        engine.prepare(sampleRate);
        engineReady = true;
    }
    catch (...)
    {
        releaseEngine();
    }
}

// Frees the engine's and the scratch's memory; a half-prepared engine is
// never run, and the audio passes through until the next preparation.
void PluvoProcessor::releaseEngine()
{
    const auto path = engine.path;
    engine = pluvo::Engine();
    engine.path = path;
    monoBuffer = juce::AudioBuffer<float>();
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
    if (numSamples < 1 || ! engineReady)
        return;

    for (int pos = 0; pos < numSamples; pos += maxBlockSize)
    {
        const int n = juce::jmin(numSamples - pos, maxBlockSize);
        float* left = buffer.getWritePointer(0, pos);
        float* right;
        bool nonFinite;
        if (numChannels == 1)
        {
            right = monoBuffer.getWritePointer(0);
            limitMonoInput(left, right, n);
            engine.process(left, right, n, amount, tempoBpm);
            nonFinite = foldDownToMono(left, right, n);
        }
        else
        {
            right = buffer.getWritePointer(1, pos);
            limitInput(left, n);
            limitInput(right, n);
            engine.process(left, right, n, amount, tempoBpm);
            nonFinite = silenceNonFinite(left, n);
            nonFinite = silenceNonFinite(right, n) || nonFinite;
        }
        // An engine state that has gone non-finite would never recover by itself.
        if (nonFinite)
            engine.reset();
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
    const auto text = savedStateText(data, sizeInBytes);
    if (text.isEmpty())
        return;
    const auto xml = juce::parseXML(text);
    if (xml == nullptr)
        return;
    if (! xml->hasTagName(parameters.state.getType()))
        return;
    auto tree = juce::ValueTree::fromXml(*xml);
    // A record whose value is not a finite number is dropped, and a state
    // without the parameter's record keeps the current value (this framework
    // version would otherwise set the parameter to its default).
    const juce::Identifier valueId { "value" };
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto record = tree.getChild(i);
        if (record.hasProperty(valueId) && ! isFiniteNumber(record.getProperty(valueId).toString()))
            tree.removeChild(i, nullptr);
    }
    if (! tree.getChildWithProperty("id", "pluvo").isValid())
    {
        juce::ValueTree record("PARAM");
        record.setProperty("id", "pluvo", nullptr);
        record.setProperty(valueId, pluvoValue->load(), nullptr);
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
    return limitWidth(parameters.state.getProperty(editorWidthId, defaultEditorWidth));
}

void PluvoProcessor::setEditorWidth(int width)
{
    parameters.state.setProperty(editorWidthId, limitWidth(width), nullptr);
}

juce::String PluvoProcessor::valueToText(float value, int)
{
    const float x = value * 100.0f / rangeEnd;
    return juce::String(x, 0, false);
}

float PluvoProcessor::textToValue(const juce::String& text)
{
    const float v = text.getFloatValue();
    // Negative numbers give 0, and so does "nan", which the reader turns into a NaN.
    if (! (v >= 0.0f))
        return 0.0f;
    const float m = v > 100.0f ? 100.0f : v;
    return m * rangeEnd / 100.0f;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluvoProcessor(); }
