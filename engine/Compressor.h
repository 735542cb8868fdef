#pragma once

#include <algorithm>
#include <cmath>

#include "Inline.h"
#include "LegacyTables.h"
#include "Stereo.h"

namespace pluvo
{
// Stereo-linked feed-forward compressor that closes the chain: 3:1 above a
// threshold that the amount moves from 0 dB down to -30 dB, an automatic
// make-up gain worth 70 % of a full-scale signal's reduction, and an output
// trim from 0 dB to -3 dB.
struct Compressor
{
    double envelope = 0.0;         // follows the cube of the frame's mean square
    double smoothedEnvelope = 0.0; // envelope through a one-pole smoother
    double attack = 0.0;           // 4 ms, while the detector input is at or above envelope
    double release = 0.0;          // 3.3333335 ms, while it is below
    double smoothing = 0.0;        // 24 ms, second detector stage
    float gain = 0.0f;             // smoothed gain for both channels, before the trim
    float thresholdLog2 = 0.0f;    // threshold as log2 of a linear amplitude
    float makeupLog2 = 0.0f;       // log2 reduction of a full-scale level at 3:1
    float makeupGain = 1.0f;       // gain below the threshold
    float outputGain = 1.0f;       // output trim

    // log2 gain change per unit of log2 level above the threshold: 3:1.
    static constexpr float reductionSlope = -0.6666666f;

    // Detector coefficients for the rate; builds the shared tables; clears
    // the gain and the envelopes.
    void prepare(double sampleRate);
    // Clears the envelopes only; the smoothed gain and all settings stay.
    void reset();
    Stereo tick(Stereo x);
    // Threshold, make-up gain and output trim from the amount (0 to 127;
    // limited to it here too).
    void amount(double a);

    // tick over count frames of the two channels in place (count at most maxRun).
    void tickRun(float* left, float* right, int count);
    static constexpr int maxRun = 64;

    // (float) std::log2((double) x[i]) for i < count, four at a time side by
    // side: the same float for every input.
    static void log2s(const float* x, float* out, int count);

    // The detector's step on a frame's power (the cube of its mean square):
    // the smoothed envelope in single precision, floored above 0 so that
    // the log2 of silence stays finite.
    float detect(float power);
    // The gain's step towards the target for a detected level (log2 of the
    // RMS), on the points of legacyExp2Table(); returns the new gain.
    float follow(const float* exp2Table, float level);
};

// Fader position of the compressor's threshold for an amount (0 to 127):
// linear from 0.85 (0 dB) at 0 to the position of -30 dB at 127.
float thresholdNormalized(float amount);
// The per-frame code, inline for every processing path.
namespace compressor
{
// Inputs limited to -10 .. 10 (std::clamp's comparisons, so NaN stays).
constexpr auto limit = [](auto v) PLUVO_INLINE_LAMBDA { return v < -10.0f ? -10.0f : (10.0f < v ? 10.0f : v); };
// Cube of the frame's mean square, so that log2 / 6 of it is log2 of the RMS.
constexpr auto power = [](auto l, auto r) PLUVO_INLINE_LAMBDA {
    const auto p = (l * l + r * r) * 0.5f;
    return p * (p * p);
};
// The trimmed output of a limited input.
constexpr auto apply = [](auto x, auto gain, float outputGain) PLUVO_INLINE_LAMBDA { return (x * gain) * outputGain; };
} // namespace compressor

PLUVO_INLINE Stereo Compressor::tick(Stereo x)
{
    const float l = compressor::limit((float) x.left);
    const float r = compressor::limit((float) x.right);
    // log2 rounded once to single precision.
    const float floored = detect(compressor::power(l, r));
    follow(legacyExp2Table(), (float) std::log2((double) floored) * 0.16666667f);

    return { (double) compressor::apply(l, gain, outputGain), (double) compressor::apply(r, gain, outputGain) };
}

PLUVO_INLINE float Compressor::detect(float power)
{
    const double e = (double) std::fabs(power);
    const double k = envelope > e ? release : attack;
    envelope = (envelope - e) * k + e;
    smoothedEnvelope = envelope + (smoothedEnvelope - envelope) * smoothing;
    return (float) smoothedEnvelope + 1e-28f;
}

PLUVO_INLINE float Compressor::follow(const float* exp2Table, float level)
{
    // Above the threshold: the excess reduced 3:1, 70 % of the full-scale reduction given back.
    float target;
    if (level <= thresholdLog2)
        target = makeupGain;
    else
        target = legacyExp2(std::min(level * reductionSlope, 10.0f) + makeupLog2 * -0.3f, exp2Table);

    // Time constant of 200 samples at any rate.
    gain = gain * 0.995f + std::min(target, 10.0f) * 0.005f;
    return gain;
}

} // namespace pluvo
