#pragma once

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
} // namespace pluvo
