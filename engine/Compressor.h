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

    // Detector coefficients for the rate; builds the shared tables; clears
    // the gain and the envelopes.
    void prepare(double sampleRate);
    // Clears the envelopes only; the smoothed gain and all settings stay.
    void reset();
    Stereo tick(Stereo x);
    // Threshold, make-up gain and output trim from the amount (0 to 127).
    void amount(double amount);
};

// Fader position of the compressor's threshold for an amount (0 to 127):
// linear from 0.85 (0 dB) at 0 to the position of -30 dB at 127.
float thresholdNormalized(float amount);
// The per-frame code, inline for every processing path.
PLUVO_INLINE Stereo Compressor::tick(Stereo x)
{
    const float l = std::clamp((float) x.left, -10.0f, 10.0f);
    const float r = std::clamp((float) x.right, -10.0f, 10.0f);

    // Cube of the mean square, so that log2 / 6 below is log2 of the RMS.
    const float p = (l * l + r * r) * 0.5f;
    const double e = (double) std::fabs(p * (p * p));

    const double k = envelope > e ? release : attack;
    envelope = (envelope - e) * k + e;
    smoothedEnvelope = envelope + (smoothedEnvelope - envelope) * smoothing;

    // log2 rounded once to single precision; the 1e-28 floor keeps silence finite.
    const float floored = (float) smoothedEnvelope + 1e-28f;
    const float level = (float) std::log2((double) floored) * 0.16666667f;

    // Above the threshold: the excess reduced 3:1, 70 % of the full-scale reduction given back.
    float target;
    if (level <= thresholdLog2)
        target = makeupGain;
    else
        target = legacyExp2(std::min(level * -0.6666666f, 10.0f) + makeupLog2 * -0.3f);

    // Time constant of 200 samples at any rate.
    gain = gain * 0.995f + std::min(target, 10.0f) * 0.005f;

    return { (double) ((l * gain) * outputGain), (double) ((r * gain) * outputGain) };
}
} // namespace pluvo
