#pragma once

#include <cmath>
#include "Inline.h"
#include "Stereo.h"

#include <cstdint>

namespace pluvo
{
// Envelope-swept filter, the second stage; runs per channel in single precision.
// An envelope follower moves the cutoff on a note scale every 10 active frames;
// the coefficients ramp to their new targets over the following 10 samples.
// The audio path is a four-stage high-pass fed with a tenth of the input minus
// the resonance times the previous output of a saturating four-pole ladder
// low-pass; ten times the high-pass output is the result.
struct EnvelopeFilter
{
    // Index of each coefficient in Channel::coefficients and Channel::increments.
    enum Coefficient
    {
        lowPassPole = 0,  // 1 - f
        feedbackGain = 1, // k
        inputGain = 2,    // g
        highPassPole = 3, // 1 - h
        resonanceMix = 4, // follows resonance
        highPassGain = 5, // h^4 / 16
        numCoefficients = 6
    };

    struct Channel
    {
        float highPassInputs[4] = {};
        float lowPassInputs[4] = {};
        float highPassOutputs[4] = {};
        float lowPassOutputs[4] = {};
        float coefficients[numCoefficients] = {};
        float increments[numCoefficients] = {}; // per-sample ramp of each coefficient
        double envelope = 0.0;
        double smoothedEnvelope = 0.0;
        float cutoff = 0.05f; // smoothed cutoff as a fraction of the Nyquist frequency
    };

    Channel left;
    Channel right;
    float inverseNyquist = 1.0f / 24000.0f;
    float baseNote = 20.0f;   // setting: cutoff note at zero envelope
    float resonance = 0.2f;   // setting: feedback and subtraction amount
    float depth = 0.0f;       // setting: semitones per unit of smoothed envelope
    double attack = 0.0;      // follower coefficient while rising
    double release = 0.0;     // follower coefficient while falling
    double smoothing = 0.0;   // one-pole smoother after the follower
    int32_t updateCounter = 0; // active frames since the last coefficient update, modulo 10
    bool initialised = false;  // false after a clear: the next update snaps its coefficients

    void prepare(double sampleRate);
    void reset();
    float tickChannel(Channel& channel, float x);
    // One stereo frame: both channels, then the shared update counter.
    Stereo tick(Stereo x);
    // New cutoff and coefficient targets; snap sets the coefficients at once.
    void update(Channel& channel, bool snap);

    // baseNote, resonance and depth from t = amount / 127 (single precision).
    void setAmount(float t);

    // Note number to Hz through the shared frequency table.
    static float frequency(float note);
    // Hyperbolic tangent through the shared saturation table.
    static float saturate(float x);
    // Ladder coefficient f for a normalised cutoff in [0, 0.98].
    static float ladderTuning(float fc);
    // High-pass coefficient h for a normalised cutoff in [0, 0.98].
    static float highPassTuning(float fc);
};
// The per-frame code, inline for every processing path.
PLUVO_INLINE Stereo EnvelopeFilter::tick(Stereo x)
{
    const float yL = tickChannel(left, static_cast<float>(x.left));
    const float yR = tickChannel(right, static_cast<float>(x.right));
    initialised = true;
    updateCounter = (updateCounter + 1 == 10) ? 0 : updateCounter + 1;
    return Stereo { static_cast<double>(yL), static_cast<double>(yR) };
}

PLUVO_INLINE float EnvelopeFilter::tickChannel(Channel& channel, float x)
{
    if (updateCounter == 0)
        update(channel, !initialised);

    // Envelope follower and smoother, double precision.
    const double m = static_cast<double>(std::fabs(x));
    const double c = channel.envelope > m ? release : attack;
    channel.envelope = c * (channel.envelope - m) + m;
    channel.smoothedEnvelope = channel.envelope + smoothing * (channel.smoothedEnvelope - channel.envelope);

    float* coefficients = channel.coefficients;
    for (int i = 0; i < numCoefficients; ++i)
        coefficients[i] += channel.increments[i];

    const float l3 = channel.lowPassOutputs[3]; // previous low-pass output

    float in = (x * 0.1f - coefficients[resonanceMix] * l3) * coefficients[highPassGain];
    for (int s = 0; s < 4; ++s)
    {
        const float y = (in - channel.highPassInputs[s]) - coefficients[highPassPole] * channel.highPassOutputs[s];
        channel.highPassInputs[s] = in;
        channel.highPassOutputs[s] = y;
        in = y;
    }

    const float sat = saturate(1.25f * l3);
    in = coefficients[inputGain] * (x - coefficients[feedbackGain] * sat);
    for (int s = 0; s < 4; ++s)
    {
        const float y = (in + 0.3f * channel.lowPassInputs[s]) + coefficients[lowPassPole] * channel.lowPassOutputs[s];
        channel.lowPassInputs[s] = in;
        channel.lowPassOutputs[s] = y;
        in = y;
    }

    return channel.highPassOutputs[3] * 10.0f;
}
} // namespace pluvo
