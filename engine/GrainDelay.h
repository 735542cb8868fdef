#pragma once

#include <cmath>
#include "Inline.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Lanes.h"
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

    // tick over count frames of the two channels in place (count at most
    // maxRun): the grain clock for the whole run first, then the window
    // weights side by side, then the lines, for whole stretches between two
    // tap renewals at once where every tap reaches behind the stretch.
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
    // lines and returns the two tap mixes.
    struct Mix
    {
        float left;
        float right;
    };
    Mix lines(float inL, float inR, float xL, float xR);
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
    static float readTap(const std::vector<float>& line, size_t written, Tap t);
    // readTap for count frames in a row from this write position on, as if
    // the line were not written in between.
    static void readTapRun(const std::vector<float>& line, size_t written, Tap t, int count, float* out);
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
        Lanes8 xf {}; // unused lanes hold 0, which is in range
        loadFirst(xf, x + start, n);
        // The range test on halves: comparisons stay vector code on every path.
        Lanes4 half[2];
        std::memcpy(half, &xf, sizeof half);
        const Ints4 inside = (half[0] >= 0.0f) & (half[0] <= 7.0f) & (half[1] >= 0.0f) & (half[1] <= 7.0f);
        if ((inside[0] & inside[1] & inside[2] & inside[3]) == 0)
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
        const Lanes8 r = __builtin_convertvector((Doubles8) (magnitude ^ negative), Lanes8);
        storeFirst(out + start, r, n);
    }
}

// Minimal-standard generator: one step, the state scaled to (0, 1].
PLUVO_INLINE float GrainDelay::draw()
{
    randomState = static_cast<uint32_t>((static_cast<uint64_t>(randomState) * grain::multiplier) % grain::modulus);
    return static_cast<float>(static_cast<double>(randomState) / 2147483647.0);
}

namespace grain
{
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

PLUVO_INLINE GrainDelay::Tap GrainDelay::tap(size_t length, float tapMs) const
{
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
    return { n, d - static_cast<float>(static_cast<int64_t>(n)) };
}

PLUVO_INLINE float GrainDelay::readTap(const std::vector<float>& line, size_t written, Tap t)
{
    const size_t length = line.size();
    // (length + written - n) mod length and its predecessor, without a division:
    // n <= length - 2 and written < length.
    const size_t idx = written >= t.behind ? written - t.behind : written + length - t.behind;
    const size_t prev = idx == 0 ? length - 1 : idx - 1;
    return grain::interpolate(line[idx], line[prev], t.fraction);
}

PLUVO_INLINE void GrainDelay::readTapRun(const std::vector<float>& line, size_t written, Tap t, int count, float* out)
{
    const size_t length = line.size();
    const size_t idx = written >= t.behind ? written - t.behind : written + length - t.behind;
    if (idx >= 1 && idx + static_cast<size_t>(count) <= length)
    {
        // The positions and their predecessors lie in one piece.
        const float* at = line.data() + idx;
        const float fraction = t.fraction;
        const auto between = [fraction](auto a, auto b) PLUVO_INLINE_LAMBDA { return grain::interpolate(a, b, fraction); };
        mapLanes16(out, count, between, at, at - 1);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        out[i] = readTap(line, written, t);
        written = written + 1 == length ? 0 : written + 1;
    }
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
    const float xL = grain::weight(cosine(clock.argumentLeft));
    const float xR = grain::weight(cosine(clock.argumentRight));
    renew(clock.renewedTap);
    const float inL = static_cast<float>(in.left);
    const float inR = static_cast<float>(in.right);
    const Mix mix = lines(inL, inR, xL, xR);
    return Stereo { static_cast<double>(grain::output(mix.left, wet, inL, dry)),
                    static_cast<double>(grain::output(mix.right, wet, inR, dry)) };
}

PLUVO_INLINE void GrainDelay::tickRun(float* left, float* right, int count)
{
    // The clock never reads the lines or the generator, so it may run ahead.
    float windows[2][maxRun];
    int32_t renewalFrames[maxRun + 1]; // frames whose wrap renews a tap, then count
    int32_t renewedTaps[maxRun];
    int renewals = 0;
    for (int i = 0; i < count; ++i)
    {
        const Clock clock = advance();
        windows[0][i] = clock.argumentLeft;
        windows[1][i] = clock.argumentRight;
        if (clock.renewedTap >= 0)
        {
            renewalFrames[renewals] = i;
            renewedTaps[renewals++] = clock.renewedTap;
        }
    }
    renewalFrames[renewals] = count;
    for (float* w : windows)
    {
        cosines(w, w, count);
        mapLanes16(w, count, grain::weight, w);
    }

    // The tap delays stay the same from one renewal to the next.
    float mixes[2][maxRun];
    for (int r = renewalFrames[0] == 0 ? 0 : -1, start = 0; start < count; ++r)
    {
        renew(r < 0 ? -1 : renewedTaps[r]);
        const int end = renewalFrames[r + 1];
        linesRun(left + start, right + start, windows[0] + start, windows[1] + start, end - start, mixes[0] + start,
                 mixes[1] + start);
        start = end;
    }
    const auto out = [this](auto m, auto in) PLUVO_INLINE_LAMBDA { return grain::output(m, wet, in, dry); };
    mapLanes16(left, count, out, mixes[0], left);
    mapLanes16(right, count, out, mixes[1], right);
}

PLUVO_INLINE void GrainDelay::renew(int32_t renewedTap)
{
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
}

PLUVO_INLINE GrainDelay::Mix GrainDelay::lines(float inL, float inR, float xL, float xR)
{
    const size_t length = bufferLeft.size();

    bufferLeft[writeLeft] = grain::feed(feedback, lastRight, inL);
    const float outL = grain::crossfade(xL, readTap(bufferLeft, writeLeft, tap(length, baseMs[0])),
                                        readTap(bufferLeft, writeLeft, tap(length, baseMs[1])));
    writeLeft = writeLeft + 1 == length ? 0 : writeLeft + 1;

    bufferRight[writeRight] = grain::feed(feedback, outL, inR);
    const float outR = grain::crossfade(xR, readTap(bufferRight, writeRight, tap(length, baseMs[2])),
                                        readTap(bufferRight, writeRight, tap(length, baseMs[3])));
    writeRight = writeRight + 1 == length ? 0 : writeRight + 1;
    lastRight = outR;
    return { outL, outR };
}

PLUVO_INLINE void GrainDelay::linesRun(const float* left, const float* right, const float* xL, const float* xR, int count,
                                       float* mixL, float* mixR)
{
    if (count > maxRun)
        __builtin_unreachable(); // a stretch lies within one run
    const size_t length = bufferLeft.size();
    const Tap taps[4] = { tap(length, baseMs[0]), tap(length, baseMs[1]), tap(length, baseMs[2]), tap(length, baseMs[3]) };
    for (const Tap& t : taps)
    {
        if (t.behind < static_cast<size_t>(count))
        {
            // A tap would read a sample written during the stretch: frame by frame.
            for (int i = 0; i < count; ++i)
            {
                const Mix mix = lines(left[i], right[i], xL[i], xR[i]);
                mixL[i] = mix.left;
                mixR[i] = mix.right;
            }
            return;
        }
    }

    // No read sees this stretch's writes: all reads first, then both lines'
    // inputs (the left line's from the right mixes one frame back).
    float reads[4][maxRun];
    readTapRun(bufferLeft, writeLeft, taps[0], count, reads[0]);
    readTapRun(bufferLeft, writeLeft, taps[1], count, reads[1]);
    readTapRun(bufferRight, writeRight, taps[2], count, reads[2]);
    readTapRun(bufferRight, writeRight, taps[3], count, reads[3]);
    mapLanes16(mixL, count, grain::crossfade, xL, reads[0], reads[1]);
    mapLanes16(mixR, count, grain::crossfade, xR, reads[2], reads[3]);

    const float fb = feedback;
    const auto feedFrom = [fb](auto other, auto in) PLUVO_INLINE_LAMBDA { return grain::feed(fb, other, in); };
    float inputs[maxRun];
    inputs[0] = feedFrom(lastRight, left[0]);
    mapLanes16(inputs + 1, count - 1, feedFrom, mixR, left + 1);
    writeLeft = writeRing(bufferLeft, writeLeft, inputs, count);
    mapLanes16(inputs, count, feedFrom, mixL, right);
    writeRight = writeRing(bufferRight, writeRight, inputs, count);
    lastRight = mixR[count - 1];
}
} // namespace pluvo
