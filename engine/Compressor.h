#pragma once

#include <algorithm>
#include <cmath>
#include "Inline.h"
#include "Lanes.h"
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

    // tick over count frames of the two channels in place (count at most
    // maxRun): the limited inputs and their power side by side, the
    // detector frame by frame, its log2 side by side, the gain frame by
    // frame and the outputs side by side.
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
        target = legacyExp2(exp2Table, std::min(level * -0.6666666f, 10.0f) + makeupLog2 * -0.3f);

    // Time constant of 200 samples at any rate.
    gain = gain * 0.995f + std::min(target, 10.0f) * 0.005f;
    return gain;
}

PLUVO_INLINE void Compressor::tickRun(float* left, float* right, int count)
{
    mapLanes<Lanes4>(left, count, compressor::limit, left);
    mapLanes<Lanes4>(right, count, compressor::limit, right);
    float values[maxRun];
    mapLanes16(values, count, compressor::power, left, right);

    for (int i = 0; i < count; ++i)
        values[i] = detect(values[i]);
    log2s(values, values, count);

    const float* exp2Table = legacyExp2Table();
    for (int i = 0; i < count; ++i)
        values[i] = follow(exp2Table, values[i] * 0.16666667f);
    const float trim = outputGain;
    const auto trimmed = [trim](auto x, auto g) PLUVO_INLINE_LAMBDA { return compressor::apply(x, g, trim); };
    mapLanes16(left, count, trimmed, left, values);
    mapLanes16(right, count, trimmed, right, values);
}

PLUVO_INLINE void Compressor::log2s(const float* x, float* out, int count)
{
    // On a positive normal x = 2^k m with m in [sqrt(1/2), sqrt(2)), log2 x =
    // k + (2 / ln 2) atanh(t) with t = (m - 1) / (m + 1), |t| < 0.1716: the
    // series to t^19 in double precision is within 2^-49 of it (relative),
    // a few units in the last place of a double. Rounded to single precision
    // that is the correctly rounded float, as the library's log2 rounded to
    // single precision is, unless the value lies within 256 units in the last
    // place of a double of a point halfway between two floats: those lanes,
    // and zero, subnormal, negative and non-finite inputs, take the
    // library's log2 itself. Four lanes at a time, so that the comparisons
    // are vector code on every path.
    for (int start = 0; start < count; start += 4)
    {
        const int n = count - start < 4 ? count - start : 4;
        Lanes4 xf { 1.0f, 1.0f, 1.0f, 1.0f }; // unused lanes hold 1
        loadFirst(xf, x + start, n);
        const Ints4 bits = (Ints4) xf;
        // The exponent's arithmetic wraps in unsigned lanes (a negative
        // input's bits would overflow a signed lane); k is signed only for
        // the arithmetic shift.
        typedef uint32_t Words4 __attribute__((vector_size(16)));
        const Words4 word = (Words4) xf;
        const Ints4 k = (Ints4) (word - 0x3F3504F3u) >> 23;
        const Doubles4 m = __builtin_convertvector((Lanes4) (word - ((Words4) k << 23)), Doubles4);
        const Doubles4 t = (m - 1.0) / (m + 1.0);
        const Doubles4 t2 = t * t;
        Doubles4 series {};
        series += 1.0 / 19.0;
        for (const double c :
             { 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 })
            series = series * t2 + c;
        const Doubles4 r = __builtin_convertvector(k, Doubles4) + (t * series) * 2.8853900817779268; // 2 / ln 2
        // The bits of r below single precision, against the halfway point.
        const Ints4 below = (__builtin_convertvector((Bits4) r, Ints4) & 0x1FFFFFFF) - 0x10000000;
        const Ints4 hard = (bits < 0x00800000) | (bits > 0x7F7FFFFF) | ((below >= -256) & (below <= 256));
        const Lanes4 rounded = __builtin_convertvector(r, Lanes4);
        if ((hard[0] | hard[1] | hard[2] | hard[3]) == 0)
        {
            storeFirst(out + start, rounded, n);
            continue;
        }
        for (int i = 0; i < n; ++i)
            out[start + i] = hard[i] ? (float) std::log2((double) x[start + i]) : rounded[i];
    }
}
} // namespace pluvo
