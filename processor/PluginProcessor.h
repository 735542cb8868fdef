#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Engine.h"

// The object the host drives: declares the buses, owns the parameter "pluvo"
// and the engine, runs audio blocks through the engine, and saves and restores
// the state together with the window's faceplate width.
class PluvoProcessor : public juce::AudioProcessor
{
public:
    PluvoProcessor();
    ~PluvoProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;         // the double-precision forms keep the defaults
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The window's faceplate width in pixels, kept in the state tree.
    int editorWidth() const;
    void setEditorWidth(int width);

    // Text of a parameter value (0 to 127) as a percentage, and back.
    static juce::String valueToText(float value, int maximumStringLength);
    static float textToValue(const juce::String& text);

    static constexpr int defaultEditorWidth = 520;
    static constexpr int minEditorWidth = 400;
    static constexpr int maxEditorWidth = 620;

    // Largest input sample magnitude handed to the engine (2^100, about 1.3e30).
    static constexpr float inputLimit = 0x1p100f;

    // The sample rates the engine is prepared for: up to the highest rate
    // that hosts offer, and down to well below the lowest (8 kHz) while far
    // above the few tens of hertz where the engine stops working; at any
    // other rate the audio passes through unchanged.
    static constexpr double minSampleRate = 1000.0;
    static constexpr double maxSampleRate = 768000.0;

    juce::AudioProcessorValueTreeState parameters;
    pluvo::Engine engine;

private:
    juce::AudioBuffer<float> monoBuffer;   // stands in for the right channel on a mono bus
    std::atomic<float>* pluvoValue = nullptr;
    int maxBlockSize = 512;                // longest piece handed to the engine
    bool bypassActive = false;             // engine already reset in this bypass episode
    bool transportWasRunning = false;      // transport playing or recording at the last positioned block
    bool engineReady = false;              // the engine is prepared for the current sample rate

    void releaseEngine();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluvoProcessor)
};
