#pragma once

#include "RunCode.h"
#include "GrainDelay.h"

namespace pluvo
{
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
        const Ints4 inside = (half[0] >= 0.0f) & (half[0] <= grain::cosineLimit) & (half[1] >= 0.0f) & (half[1] <= grain::cosineLimit);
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

PLUVO_INLINE void GrainDelay::readTapRun(const std::vector<float>& line, Tap t, int count, float* out) const
{
    const size_t length = line.size();
    size_t written = write;
    const size_t idx = written >= t.behind ? written - t.behind : written + length - t.behind;
    if (idx >= 1 && idx + static_cast<size_t>(count) <= fresh.count)
    {
        // The positions and their predecessors lie in one piece, all written
        // since the last clear.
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
                lines(left[i], right[i], xL[i], xR[i], mixL[i], mixR[i]);
            return;
        }
    }

    // No read sees this stretch's writes: all reads first, then both lines'
    // inputs (the left line's from the right mixes one frame back).
    float reads[4][maxRun];
    for (int k = 0; k < 4; ++k)
        readTapRun(k < 2 ? bufferLeft : bufferRight, taps[k], count, reads[k]);
    mapLanes16(mixL, count, grain::crossfade, xL, reads[0], reads[1]);
    mapLanes16(mixR, count, grain::crossfade, xR, reads[2], reads[3]);

    const float fb = feedback;
    const auto feedFrom = [fb](auto other, auto in) PLUVO_INLINE_LAMBDA { return grain::feed(fb, other, in); };
    float inputs[maxRun];
    inputs[0] = feedFrom(lastRight, left[0]);
    mapLanes16(inputs + 1, count - 1, feedFrom, mixR, left + 1);
    writeRing(bufferLeft, write, inputs, count);
    mapLanes16(inputs, count, feedFrom, mixL, right);
    write = writeRing(bufferRight, write, inputs, count);
    fresh.add(static_cast<size_t>(count), bufferLeft.size());
    lastRight = mixR[count - 1];
}
} // namespace pluvo
