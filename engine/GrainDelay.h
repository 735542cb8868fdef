#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Stereo.h"

namespace pluvo
{
// Granular ping-pong delay, the first stage of the chain. Each channel has one
// delay line read by two taps; each of the four taps holds its own random delay
// time, renewed while its Hann crossfade weight is zero. The left line is fed
// with the previous right output, the right line with the current left output.
// Samples, gains and times are single precision.
struct GrainDelay
{
    std::vector<float> bufferLeft;
    size_t writeLeft = 0;
    std::vector<float> bufferRight;
    size_t writeRight = 0;
    float baseMs[4] = { 0.0f, 0.0f, 0.0f, 0.0f }; // tap delays in ms; taps 0, 1 left, taps 2, 3 right
    float sampleRate = 48000.0f;
    float samplesPerMs = 48.0f;
    float delayMs = 250.0f; // setting: base delay in milliseconds
    float spreadMs = 0.0f;  // setting: random spread in milliseconds
    float feedback = 0.6753906f; // cross-feedback gain of both lines
    float dry = 1.0f;       // setting: gain of the input
    float wet = 0.0f;       // setting: gain of the taps
    float phase = 0.0f;     // grain clock, 0 <= phase < 512
    float phaseIncrement = 0.0f;
    float lastRight = 0.0f; // right output of the previous frame
    int32_t grainIndex = 0; // 0 to 3, advances at each wrap of the grain clock
    uint32_t randomState = 1;
    bool needsInit = true; // draw all four tap delays at the next tick

    // Allocates both lines (five seconds each) and reseeds the generator.
    void prepare(double newSampleRate);
    // Silences the lines and asks for fresh tap delays; keeps phase and random state.
    void reset();
    Stereo tick(Stereo in);

    // delayMs from the limited tempo T (beats per minute, single precision).
    void setTempo(float tempo);
    // spreadMs, dry and wet from t = amount / 127 (single precision).
    void setAmount(float t);

    // Single-precision cosine, correctly rounded.
    static float cosine(float x);

private:
    float draw();
    float readTap(const std::vector<float>& line, size_t written, float tapMs) const;
};
} // namespace pluvo
