#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "Inline.h"
#include "Stereo.h"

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
    // Index of each coefficient in Ladder::coefficients and Ladder::increments.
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

    // The audio path's state after the follower. V is a float for one
    // channel, or lanes holding channels side by side.
    template <typename V>
    struct Ladder
    {
        V coefficients[numCoefficients] {};
        V increments[numCoefficients] {}; // per-sample ramp of each coefficient
        V highPassInputs[4] {};
        V lowPassInputs[4] {};
        V highPassOutputs[4] {};
        V lowPassOutputs[4] {};

        // One frame: the coefficients take one step of their ramps, then the
        // high-pass and the ladder run; returns the output. saturateOf applies
        // the saturation table to each lane.
        template <typename Saturate>
        V step(V x, Saturate saturateOf);
    };

    struct Channel : Ladder<float>
    {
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
    // tick over count frames of the two channels in place (count at most
    // maxRun), the channels side by side.
    void tickRun(float* left, float* right, int count);
    static constexpr int maxRun = 64;
    // New cutoff and coefficient targets; snap sets the coefficients at once.
    void update(Channel& channel, bool snap);

    // baseNote, resonance and depth from the amount (0 to 127).
    void amount(double a);

    // Note number to Hz through the shared frequency table.
    static float frequency(float note);
    // Hyperbolic tangent through the shared saturation table.
    static float saturate(float x);
    // One step of a channel's envelope follower and smoother on the input's
    // magnitude m, in double precision.
    void follow(double m, double& envelope, double& smoothed) const;
    // Point k of the saturation table, tanh at -3.0, -2.9, ... 3.1 (k = 0 to 61).
    static float saturationPoint(int k)
    {
        return static_cast<float>(std::tanh(static_cast<double>(static_cast<float>(k - 30) / 10.0f)));
    }
    // Each segment of the table: its first point and the step to the next.
    struct Segment
    {
        float start;
        float step;
    };
    static const std::array<Segment, 61> saturationSegments;
    // Frames between two coefficient updates.
    static constexpr int32_t updatePeriod = 10;
    // Marks a frame done: the next update ramps, and the counter moves on.
    PLUVO_INLINE void frameDone()
    {
        initialised = true;
        updateCounter = (updateCounter + 1 == updatePeriod) ? 0 : updateCounter + 1;
    }

    // Ladder coefficient f for a normalised cutoff in [0, 0.98].
    static float ladderTuning(float fc);
    // High-pass coefficient h for a normalised cutoff in [0, 0.98].
    static float highPassTuning(float fc);
};
// The per-frame code, inline for every processing path.
PLUVO_INLINE float EnvelopeFilter::saturate(float x)
{
    // The truncated index is kept as a float (exact, as x * 10 already is), so
    // the fraction stays right however large x is; only the segment is limited.
    // The segment comes from x * 10 itself: its truncation is 30 or more
    // exactly when it is, and -30 or more exactly when it is above -31.
    const float scaled = x * 10.0f;
    const float r = (x + std::trunc(scaled) * -0.1f) * 10.0f;
    const int i = scaled >= 30.0f ? 30 : (scaled > -31.0f ? static_cast<int>(scaled) : -30);
    const Segment& s = saturationSegments[static_cast<size_t>(i + 30)];
    return s.start + r * s.step;
}

PLUVO_INLINE void EnvelopeFilter::follow(double m, double& envelope, double& smoothed) const
{
    const double c = envelope > m ? release : attack;
    envelope = c * (envelope - m) + m;
    smoothed = envelope + smoothing * (smoothed - envelope);
}

PLUVO_INLINE Stereo EnvelopeFilter::tick(Stereo x)
{
    const float yL = tickChannel(left, static_cast<float>(x.left));
    const float yR = tickChannel(right, static_cast<float>(x.right));
    frameDone();
    return Stereo { static_cast<double>(yL), static_cast<double>(yR) };
}

template <typename V>
template <typename Saturate>
PLUVO_INLINE V EnvelopeFilter::Ladder<V>::step(V x, Saturate saturateOf)
{
    for (int c = 0; c < numCoefficients; ++c)
        coefficients[c] += increments[c];

    const V l3 = lowPassOutputs[3]; // previous low-pass output

    V in = (x * 0.1f - coefficients[resonanceMix] * l3) * coefficients[highPassGain];
    for (int s = 0; s < 4; ++s)
    {
        const V y = (in - highPassInputs[s]) - coefficients[highPassPole] * highPassOutputs[s];
        highPassInputs[s] = in;
        highPassOutputs[s] = y;
        in = y;
    }

    const V sat = saturateOf(1.25f * l3);
    in = coefficients[inputGain] * (x - coefficients[feedbackGain] * sat);
    for (int s = 0; s < 4; ++s)
    {
        const V y = (in + 0.3f * lowPassInputs[s]) + coefficients[lowPassPole] * lowPassOutputs[s];
        lowPassInputs[s] = in;
        lowPassOutputs[s] = y;
        in = y;
    }

    return highPassOutputs[3] * 10.0f;
}

PLUVO_INLINE float EnvelopeFilter::tickChannel(Channel& channel, float x)
{
    if (updateCounter == 0)
        update(channel, !initialised);

    // Envelope follower and smoother, double precision.
    follow(static_cast<double>(std::fabs(x)), channel.envelope, channel.smoothedEnvelope);
    return channel.step(x, [](float v) PLUVO_INLINE_LAMBDA { return saturate(v); });
}
} // namespace pluvo
