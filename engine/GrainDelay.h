#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Inline.h"
#include "Radians.h"
#include "RingWrite.h"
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
    std::vector<float> bufferRight;
    size_t write = 0; // position both lines write at the next frame
    WrittenSinceClear fresh; // of both lines: what reads as written since the last clear
    float baseMs[4] = { 0.0f, 0.0f, 0.0f, 0.0f }; // tap delays in ms; taps 0, 1 left, taps 2, 3 right
    float samplesPerMs = 48.0f;
    float delayMs = 250.0f;  // setting: base delay in milliseconds (half a beat at 120 bpm)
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
    // Silences the lines and asks for fresh tap delays; keeps phase and random
    // state. The lines are not zeroed: what they held reads as 0 until overwritten.
    void reset();
    // reset, zeroing the lines at once.
    void zeroAll();
    Stereo tick(Stereo in);

    // delayMs from the limited tempo T (beats per minute, single precision).
    void setTempo(float tempo);
    // spreadMs, dry and wet from the amount (0 to 127).
    void amount(double a);

    // tick over count frames of the two channels in place (count at most maxRun).
    void tickRun(float* left, float* right, int count);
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
    // The generator's draws of a frame: the four first tap delays after a
    // prepare or reset, then a new delay for the tap a wrap renews.
    void renew(int32_t renewedTap);
    // The frame's delay lines with window weights xL and xR: writes both
    // lines, the two tap mixes into mixL and mixR.
    void lines(float inL, float inR, float xL, float xR, float& mixL, float& mixR);
    // lines for count frames from left and right into mixL and mixR, when
    // every tap lies at least count samples behind the write position.
    void linesRun(const float* left, const float* right, const float* xL, const float* xR, int count,
                  float* mixL, float* mixR);
    float draw();
    // Whole samples a tap lies behind the write position, and the fraction
    // towards the sample before.
    struct Tap
    {
        size_t behind;
        float fraction;
    };
    Tap tap(size_t length, float tapMs) const;
    float readTap(const std::vector<float>& line, size_t written, Tap t) const;
    // readTap for count frames in a row from the write position on, as if
    // the line were not written in between.
    void readTapRun(const std::vector<float>& line, Tap t, int count, float* out) const;
};
// The per-frame code, inline for every processing path.
namespace grain
{
// GrainDelay::cosine's own kernels cover [0, cosineLimit].
constexpr float cosineLimit = 7.0f;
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

// A Hann window's weight from the cosine of its phase.
constexpr auto weight = [](auto cosine) PLUVO_INLINE_LAMBDA { return 0.5f - 0.5f * cosine; };
// A tap's value between the sample at its position and the one before.
constexpr auto interpolate = [](auto at, auto before, float fraction) PLUVO_INLINE_LAMBDA {
    return at + (before - at) * fraction;
};
// A line's input: the other line's output times the feedback, plus the input.
constexpr auto feed = [](float feedback, auto other, auto in) PLUVO_INLINE_LAMBDA { return feedback * other + in; };
// The two taps of a line crossfaded by the window weight x.
constexpr auto crossfade = [](auto x, auto first, auto second) PLUVO_INLINE_LAMBDA {
    return x * first + (1.0f - x) * second;
};
// The stage's output: the tap mix times wet, plus the input times dry.
constexpr auto output = [](auto mix, float wet, auto in, float dry) PLUVO_INLINE_LAMBDA { return mix * wet + dry * in; };
} // namespace grain

// On [0, cosineLimit], which holds every argument of this stage, double-precision sine
// and cosine kernels after an exact two-part quadrant reduction give the same
// float as std::cos in double for every float argument, at about half the
// cost; elsewhere std::cos.
PLUVO_INLINE float GrainDelay::cosine(float xf)
{
    const double x = static_cast<double>(xf);
    if (!(x >= 0.0 && x <= grain::cosineLimit))
        return static_cast<float>(std::cos(x));

    const int k = static_cast<int>(x * 0.63661977236758134 + 0.5); // nearest multiple of pi/2
    const double y = grain::reduced(x, static_cast<double>(k));
    const double z = y * y;
    const double w = z * z;
    // The sine kernel in odd quadrants, negated in quadrants 1 and 2.
    const double r = (k & 1) ? grain::sinKernel(y, z, w) : grain::cosKernel(z, w);
    return static_cast<float>(((k + 1) & 2) ? -r : r);
}

// Minimal-standard generator: one step, the state scaled to (0, 1].
PLUVO_INLINE float GrainDelay::draw()
{
    randomState = static_cast<uint32_t>((static_cast<uint64_t>(randomState) * grain::multiplier) % grain::modulus);
    return static_cast<float>(static_cast<double>(randomState) / static_cast<double>(grain::modulus));
}

PLUVO_INLINE GrainDelay::Tap GrainDelay::tap(size_t length, float tapMs) const
{
    const float unlimited = samplesPerMs * tapMs; // delay in samples
    const float longest = static_cast<float>(static_cast<int64_t>(length - 2));
    const float d = unlimited < 0.0f ? 0.0f : std::min(unlimited, longest);

    // Signed conversions: d is never negative here, and they are much cheaper
    // than the unsigned 64-bit ones.
    const size_t n = static_cast<size_t>(static_cast<int64_t>(d));
    return { n, d - static_cast<float>(static_cast<int64_t>(n)) };
}

PLUVO_INLINE float GrainDelay::readTap(const std::vector<float>& line, size_t written, Tap t) const
{
    const size_t length = line.size();
    // (length + written - n) mod length and its predecessor, without a division:
    // n <= length - 2 and written < length.
    const size_t idx = written >= t.behind ? written - t.behind : written + length - t.behind;
    const size_t prev = idx == 0 ? length - 1 : idx - 1;
    return grain::interpolate(fresh.read(line.data(), idx), fresh.read(line.data(), prev), t.fraction);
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
    return { twoPi * (p0 + 0.5f), twoPi * (p2 + 0.5f), wrapped ? grain::renewalOrder[grainIndex] : -1 };
}

PLUVO_INLINE Stereo GrainDelay::tick(Stereo in)
{
    const Clock clock = advance();
    const float xL = grain::weight(cosine(clock.argumentLeft));
    const float xR = grain::weight(cosine(clock.argumentRight));
    renew(clock.renewedTap);
    const float inL = static_cast<float>(in.left);
    const float inR = static_cast<float>(in.right);
    float mixL, mixR;
    lines(inL, inR, xL, xR, mixL, mixR);
    return Stereo { static_cast<double>(grain::output(mixL, wet, inL, dry)),
                    static_cast<double>(grain::output(mixR, wet, inR, dry)) };
}

PLUVO_INLINE void GrainDelay::renew(int32_t renewedTap)
{
    // The generator's draws keep their order: the four first ones, then one
    // pair at each wrap of the grain clock.
    if (needsInit)
    {
        draw(); // discarded
        for (const int32_t t : grain::renewalOrder)
            baseMs[t] = delayMs + spreadMs * draw();
        needsInit = false;
    }
    if (renewedTap >= 0)
    {
        draw(); // discarded
        baseMs[renewedTap] = delayMs + spreadMs * draw();
    }
}

PLUVO_INLINE void GrainDelay::lines(float inL, float inR, float xL, float xR, float& mixL, float& mixR)
{
    const size_t length = bufferLeft.size();
    bufferLeft[write] = grain::feed(feedback, lastRight, inL);
    fresh.add(1, length); // both lines' samples at this position
    mixL = grain::crossfade(xL, readTap(bufferLeft, write, tap(length, baseMs[0])),
                            readTap(bufferLeft, write, tap(length, baseMs[1])));
    bufferRight[write] = grain::feed(feedback, mixL, inR);
    mixR = grain::crossfade(xR, readTap(bufferRight, write, tap(length, baseMs[2])),
                            readTap(bufferRight, write, tap(length, baseMs[3])));
    write = write + 1 == length ? 0 : write + 1;
    lastRight = mixR;
}

} // namespace pluvo
