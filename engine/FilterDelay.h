#pragma once

#include "Stereo.h"

#include <cstddef>
#include <vector>

namespace pluvo
{
// Three tempo-synchronised feedback delays (3/4, 1 and 5/4 of a beat), each
// band-passed inside its loop, fed from left, centre and right and mixed
// back onto the dry signal with constant-power placement.
struct FilterDelay
{
    // Direct-form-I biquad in single precision; construction values are an identity.
    struct Biquad
    {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f; // feedback coefficients, a0 normalised to 1
        float a2 = 0.0f;
        float x1 = 0.0f; // last two inputs
        float x2 = 0.0f;
        float y1 = 0.0f; // last two outputs
        float y2 = 0.0f;

        float process(float in)
        {
            const float out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            return out;
        }
        void clear();
    };

    // One delay path: a power-of-two line with a high-pass and a low-pass in its loop.
    struct Path
    {
        std::vector<float> buffer;
        std::size_t writeIndex = 0; // position written at the next tick
        std::size_t mask = 0;       // buffer size - 1
        Biquad highPass;
        Biquad lowPass;             // after the high-pass
        float lastOutput = 0.0f;    // the path's output and its feedback

        // The line's value delaySamples behind the write position, through the
        // 16-tap kernel with the fraction quantised to 1/256 of a sample.
        float read(double delaySamples) const;
    };

    Path paths[3];                                  // left, centre, right
    double delaySamples[3] = { 0.0, 0.0, 0.0 };     // fractional delay of each path
    float feedback[3] = { 0.21f, 0.5f, 0.24f };     // subtracted from each path's input
    float sampleRate = 48000.0f;
    float gainLeft[3] = { 0.0f, 0.0f, 0.0f };       // weight of each path in the left output
    float gainRight[3] = { 0.0f, 0.0f, 0.0f };      // weight of each path in the right output

    // Sizes the lines, computes the filters, clears the state and sets the
    // delays for 120 beats per minute.
    void prepare(double sampleRate);
    // Clears the lines, filter states and outputs; settings stay.
    void reset();
    Stereo tick(Stereo x);

    // delaySamples of the three paths from the limited tempo T (beats per minute).
    void setTempo(float tempo);
    // gainLeft and gainRight from the wet gain g = (float) delayGain(amount).
    void setGain(float g);
};

// Wet gain of the filter delay for an amount (0 to 127), along the fader
// curve from -70 dB (cut to 0) to 0 dB.
double delayGain(double amount);
} // namespace pluvo
