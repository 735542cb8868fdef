#pragma once

#include <cmath>
#include "Inline.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Lanes.h"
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

    // tick over count frames in place (count at most maxRun): the grain
    // clock for the whole run first, then the window weights side by side,
    // then the lines frame by frame.
    void tickRun(Stereo* x, int count);
    static constexpr int maxRun = 64;

    // Single-precision cosine, correctly rounded.
    static float cosine(float x);
    // cosine of each of count values.
    static void cosines(const float* x, float* out, int count);

private:
    // Steps the grain clock one frame; the arguments of the two windows'
    // cosines, and the tap a wrap of the clock renews.
    struct Clock
    {
        float argumentLeft;
        float argumentRight;
        int32_t renewedTap; // tap renewed at this frame's wrap; -1 without a wrap
    };
    Clock advance();
    // The frame's delay lines, with window weights xL and xR.
    Stereo delay(Stereo in, float xL, float xR, int32_t renewedTap);
    float draw();
    float readTap(const std::vector<float>& line, size_t written, float tapMs) const;
};
// The per-frame code, inline for every processing path.
namespace grain
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;
constexpr uint32_t seed = 219751272u;
constexpr uint64_t modulus = 2147483647u; // 2^31 - 1
constexpr uint64_t multiplier = 48271u;

// Window offset of each tap (columns) for each grain index (rows).
constexpr float tapOffsets[4][4] = {
    { 0.0f, 0.5f, 0.75f, 0.25f },
    { 0.25f, 0.75f, 0.0f, 0.5f },
    { 0.5f, 0.0f, 0.25f, 0.75f },
    { 0.75f, 0.25f, 0.5f, 0.0f },
};

// Tap renewed on a wrap into each grain index (its offset there is 0); also the
// order in which the four initial draws are assigned.
constexpr int32_t renewalOrder[4] = { 0, 2, 1, 3 };
} // namespace grain

namespace grain
{
// Sine and cosine kernels on |y| <= pi/4 (z = y * y, w = z * z), for one
// double or for lanes of them.
template <typename D>
PLUVO_INLINE D sinKernel(D y, D z, D w)
{
    const D s = 8.33333333332248946124e-03 + z * (-1.98412698298579493134e-04 + z * 2.75573137070700676789e-06)
                + z * w * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10);
    return y + (z * y) * (-1.66666666666666324348e-01 + z * s);
}

template <typename D>
PLUVO_INLINE D cosKernel(D z, D w)
{
    const D c = z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03 + z * 2.48015872894767294178e-05))
                + w * w * (-2.75573143513906633035e-07 + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11));
    const D hz = 0.5 * z;
    const D one = 1.0 - hz;
    return one + (((1.0 - one) - hz) + z * c);
}

// Exact two-part reduction by the nearest multiple k of pi/2: pi/2 as a 33-bit
// head and a tail, so that k * head and x - k * head are exact.
template <typename D>
PLUVO_INLINE D reduced(D x, D kd)
{
    return (x - kd * 1.57079632673412561417e+00) - kd * 6.07710050650619224932e-11;
}

// Eight floats, their eight doubles side by side, and lanes of 32 and 64
// bits (casts between vectors of one size keep the bits).
typedef float Floats8 __attribute__((vector_size(32)));
typedef double Doubles8 __attribute__((vector_size(64)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef int64_t Bits8 __attribute__((vector_size(64)));
} // namespace grain

// On [0, 7], which holds every argument of this stage, double-precision sine
// and cosine kernels after an exact two-part quadrant reduction give the same
// float as std::cos in double for every float argument, at about half the
// cost; elsewhere std::cos.
PLUVO_INLINE float GrainDelay::cosine(float xf)
{
    const double x = static_cast<double>(xf);
    if (!(x >= 0.0 && x <= 7.0))
        return static_cast<float>(std::cos(x));

    const int k = static_cast<int>(x * 0.63661977236758134 + 0.5); // nearest multiple of pi/2
    const double y = grain::reduced(x, static_cast<double>(k));
    const double z = y * y;
    const double w = z * z;
    double r;
    if (k & 1)
    {
        r = grain::sinKernel(y, z, w);
        r = (k & 2) ? r : -r;
    }
    else
    {
        r = grain::cosKernel(z, w);
        r = (k & 2) ? -r : r;
    }
    return static_cast<float>(r);
}

// cosine of x[0 .. count) into out, eight at a time side by side: both
// kernels in every lane, each lane keeping the one cosine would take, with
// the quadrant's sign set on the bits.
PLUVO_INLINE void GrainDelay::cosines(const float* x, float* out, int count)
{
    using namespace grain;
    for (int start = 0; start < count; start += 8)
    {
        const int n = count - start < 8 ? count - start : 8;
        Floats8 xf {}; // unused lanes hold 0, which is in range
        std::memcpy(&xf, x + start, sizeof(float) * static_cast<size_t>(n));
        const Ints8 inside = (xf >= 0.0f) & (xf <= 7.0f);
        int32_t all = -1;
        for (int i = 0; i < 8; ++i)
            all &= inside[i];
        if (all == 0)
        {
            for (int i = 0; i < n; ++i)
                out[start + i] = cosine(x[start + i]);
            continue;
        }
        const Doubles8 xd = __builtin_convertvector(xf, Doubles8);
        // Nearest multiple of pi/2; the sum with 2^52 holds it in its low bits.
        const Doubles8 kd = __builtin_convertvector(__builtin_convertvector(xd * 0.63661977236758134 + 0.5, Ints8), Doubles8);
        const Bits8 k = (Bits8) (kd + 4503599627370496.0);
        const Doubles8 y = reduced(xd, kd);
        const Doubles8 z = y * y;
        const Doubles8 w = z * z;
        const Bits8 odd = -(k & 1);                   // all ones where k is odd
        const Bits8 negative = ((k + 1) & 2) << 62; // sign bit where the result is negated
        const Bits8 magnitude = ((Bits8) sinKernel(y, z, w) & odd) | ((Bits8) cosKernel(z, w) & ~odd);
        const Floats8 r = __builtin_convertvector((Doubles8) (magnitude ^ negative), Floats8);
        std::memcpy(out + start, &r, sizeof(float) * static_cast<size_t>(n));
    }
}

// Minimal-standard generator: one step, the state scaled to (0, 1].
PLUVO_INLINE float GrainDelay::draw()
{
    randomState = static_cast<uint32_t>((static_cast<uint64_t>(randomState) * grain::multiplier) % grain::modulus);
    return static_cast<float>(static_cast<double>(randomState) / 2147483647.0);
}

PLUVO_INLINE float GrainDelay::readTap(const std::vector<float>& line, size_t written, float tapMs) const
{
    const size_t length = line.size();
    const float unlimited = samplesPerMs * tapMs; // delay in samples
    float d = unlimited;
    const float longest = static_cast<float>(static_cast<int64_t>(length - 2));
    if (d > longest)
        d = longest;
    if (unlimited < 0.0f)
        d = 0.0f;

    // Signed conversions: d is never negative here, and they are much cheaper
    // than the unsigned 64-bit ones.
    const size_t n = static_cast<size_t>(static_cast<int64_t>(d));
    const float f = d - static_cast<float>(static_cast<int64_t>(n));
    // (length + written - n) mod length and its predecessor, without a division:
    // n <= length - 2 and written < length.
    const size_t idx = written >= n ? written - n : written + length - n;
    const size_t prev = idx == 0 ? length - 1 : idx - 1;
    return line[idx] + (line[prev] - line[idx]) * f;
}

PLUVO_INLINE GrainDelay::Clock GrainDelay::advance()
{
    phase += phaseIncrement;
    int32_t i = static_cast<int32_t>(phase);
    const float frac = phase - static_cast<float>(i);
    const bool wrapped = i >= 512;
    if (wrapped)
    {
        grainIndex = (grainIndex + 1) & 3;
        i &= 511;
        phase = static_cast<float>(i) + frac;
    }
    const float w = (static_cast<float>(i) + frac) / 2048.0f - 0.5f;

    const float* offsets = grain::tapOffsets[grainIndex];
    const float p0 = w + offsets[0];
    const float p2 = w + offsets[2];
    return { grain::twoPi * (p0 + 0.5f), grain::twoPi * (p2 + 0.5f), wrapped ? grain::renewalOrder[grainIndex] : -1 };
}

PLUVO_INLINE Stereo GrainDelay::tick(Stereo in)
{
    const Clock clock = advance();
    const float xL = 0.5f - 0.5f * cosine(clock.argumentLeft);
    const float xR = 0.5f - 0.5f * cosine(clock.argumentRight);
    return delay(in, xL, xR, clock.renewedTap);
}

PLUVO_INLINE void GrainDelay::tickRun(Stereo* x, int count)
{
    // The clock never reads the lines or the generator, so it may run ahead.
    float arguments[2][maxRun];
    int32_t renewedTaps[maxRun];
    for (int i = 0; i < count; ++i)
    {
        const Clock clock = advance();
        arguments[0][i] = clock.argumentLeft;
        arguments[1][i] = clock.argumentRight;
        renewedTaps[i] = clock.renewedTap;
    }
    float windows[2][maxRun]; // cosines of the arguments
    cosines(arguments[0], windows[0], count);
    cosines(arguments[1], windows[1], count);
    for (int i = 0; i < count; ++i)
        x[i] = delay(x[i], 0.5f - 0.5f * windows[0][i], 0.5f - 0.5f * windows[1][i], renewedTaps[i]);
}

PLUVO_INLINE Stereo GrainDelay::delay(Stereo in, float xL, float xR, int32_t renewedTap)
{
    const float inL = static_cast<float>(in.left);
    const float inR = static_cast<float>(in.right);

    // The generator's draws keep their order: the four first ones, then one
    // pair at each wrap of the grain clock.
    if (needsInit)
    {
        draw(); // discarded
        const float u1 = draw();
        const float u2 = draw();
        const float u3 = draw();
        const float u4 = draw();
        baseMs[grain::renewalOrder[0]] = delayMs + spreadMs * u1;
        baseMs[grain::renewalOrder[1]] = delayMs + spreadMs * u2;
        baseMs[grain::renewalOrder[2]] = delayMs + spreadMs * u3;
        baseMs[grain::renewalOrder[3]] = delayMs + spreadMs * u4;
        needsInit = false;
    }
    if (renewedTap >= 0)
    {
        draw(); // discarded
        const float u = draw();
        baseMs[renewedTap] = delayMs + spreadMs * u;
    }

    const size_t length = bufferLeft.size();

    bufferLeft[writeLeft] = feedback * lastRight + inL;
    const float outL = xL * readTap(bufferLeft, writeLeft, baseMs[0])
                       + (1.0f - xL) * readTap(bufferLeft, writeLeft, baseMs[1]);
    writeLeft = writeLeft + 1 == length ? 0 : writeLeft + 1;

    bufferRight[writeRight] = feedback * outL + inR;
    const float outR = xR * readTap(bufferRight, writeRight, baseMs[2])
                       + (1.0f - xR) * readTap(bufferRight, writeRight, baseMs[3]);
    writeRight = writeRight + 1 == length ? 0 : writeRight + 1;
    lastRight = outR;

    const float outLeft = outL * wet + dry * inL;
    const float outRight = outR * wet + dry * inR;
    return Stereo { static_cast<double>(outLeft), static_cast<double>(outRight) };
}
} // namespace pluvo
