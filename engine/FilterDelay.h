#pragma once

#include <cmath>
#include <cstdint>
#include "Inline.h"
#include "Lanes.h"
#include "LegacySinc.h"
#include "RingWrite.h"

#include "Stereo.h"

#include <cstddef>
#include <vector>

namespace pluvo
{
// Three tempo-synchronised feedback delays (3/4, 1 and 5/4 of a beat), each
// band-passed inside its loop, fed from left, centre and right and mixed
// back onto the dry signal with constant-power placement.
struct FilterDelay
{
    // Direct-form-I biquad in single precision; construction values are an identity.
    struct Biquad
    {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f; // feedback coefficients, a0 normalised to 1
        float a2 = 0.0f;
        float x1 = 0.0f; // last two inputs
        float x2 = 0.0f;
        float y1 = 0.0f; // last two outputs
        float y2 = 0.0f;

        PLUVO_INLINE float process(float in)
        {
            const float out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            return out;
        }
        void clear();
    };

    // One delay path: a power-of-two line with a high-pass and a low-pass in its loop.
    struct Path
    {
        std::vector<float> buffer;
        std::size_t writeIndex = 0; // position written at the next tick
        std::size_t mask = 0;       // buffer size - 1
        Biquad highPass;
        Biquad lowPass;             // after the high-pass
        float lastOutput = 0.0f;    // the path's output and its feedback

        // The line's value delaySamples behind the write position, through the
        // 16-tap kernel with the fraction quantised to 1/256 of a sample.
        float read(double delaySamples) const;
        // Kernel row (1/256 of a sample) and first tap position of read.
        int kernelRow(double delaySamples) const;
        std::uint64_t firstTap(double delaySamples) const;
        // read for count frames in a row, from this position on, as if the
        // line were not written in between.
        void readRun(double delaySamples, int count, float* out) const;
    };

    Path paths[3];                                  // left, centre, right
    double delaySamples[3] = { 0.0, 0.0, 0.0 };     // fractional delay of each path
    float feedback[3] = { 0.21f, 0.5f, 0.24f };     // subtracted from each path's input
    float sampleRate = 48000.0f;
    float gainLeft[3] = { 0.0f, 0.0f, 0.0f };       // weight of each path in the left output
    float gainRight[3] = { 0.0f, 0.0f, 0.0f };      // weight of each path in the right output

    // Sizes the lines, computes the filters, clears the state and sets the
    // delays for 120 beats per minute.
    void prepare(double sampleRate);
    // Clears the lines, filter states and outputs; settings stay.
    void reset();
    Stereo tick(Stereo x);
    // tick over count frames of the two channels in place (count at most maxRun).
    void tickRun(float* left, float* right, int count);
    static constexpr int maxRun = 64;
    // tick for a frame already in single precision.
    Stereo frame(float L, float R);

    // delaySamples of the three paths from the limited tempo T (beats per minute).
    void setTempo(float tempo);
    // gainLeft and gainRight from the wet gain g = (float) delayGain(amount).
    void setGain(float g);
};

// Wet gain of the filter delay for an amount (0 to 127), along the fader
// curve from -70 dB (cut to 0) to 0 dB.
double delayGain(double amount);
// The per-frame code, inline for every processing path.
PLUVO_INLINE int FilterDelay::Path::kernelRow(double d) const
{
    const double p = (double) writeIndex - d;
    return (int) ((p - std::floor(p)) * 256.0);
}

PLUVO_INLINE std::uint64_t FilterDelay::Path::firstTap(double d) const
{
    // Two's-complement positions wrap through the mask to the end of the line.
    const double p = (double) writeIndex - d;
    return (std::uint64_t) ((std::int64_t) std::floor(p) - 7);
}

PLUVO_INLINE float FilterDelay::Path::read(double d) const
{
    const float* c = legacySinc().coefficients[kernelRow(d)];
    const std::uint64_t first = firstTap(d);
    const std::size_t start = (std::size_t) (first & mask);
    float sum = 0.0f;
    if (start + 16 <= buffer.size())
    {
        // The 16 taps lie in one piece: the products side by side, then the
        // same sum from the first tap to the last.
        const float* x = buffer.data() + start;
        float products[16];
        for (int q = 0; q < 16; q += 4)
            storeFrom(products + q, loadAs<Lanes4>(x + q) * loadAs<Lanes4>(c + q));
        for (int k = 0; k < 16; ++k)
            sum += products[k];
        return sum;
    }
    for (int k = 0; k < 16; ++k)
        sum += buffer[(std::size_t) ((first + (std::uint64_t) k) & mask)] * c[k];
    return sum;
}

namespace filterDelay
{
// The centre path's input.
constexpr auto centre = [](auto L, auto R) PLUVO_INLINE_LAMBDA { return L * 0.707f + R * 0.707f; };
// One output channel: the three paths' outputs weighted, added to the dry input.
constexpr auto place = [](auto o0, auto o1, auto o2, const float (&gain)[3], auto dry) PLUVO_INLINE_LAMBDA {
    return ((o0 * gain[0] + o1 * gain[1]) + o2 * gain[2]) + dry;
};
} // namespace filterDelay

PLUVO_INLINE Stereo FilterDelay::tick(Stereo x)
{
    return frame((float) x.left, (float) x.right);
}

PLUVO_INLINE Stereo FilterDelay::frame(float L, float R)
{
    const float C = filterDelay::centre(L, R);
    const float inputs[3] = { L, C, R };

    for (int k = 0; k < 3; ++k)
    {
        Path& path = paths[k];
        const float v = inputs[k] - path.lastOutput * feedback[k];
        const float y = path.lowPass.process(path.highPass.process(v));
        path.lastOutput = path.read(delaySamples[k]); // before this tick's write
        path.buffer[path.writeIndex] = y;
        path.writeIndex = (path.writeIndex + 1) & path.mask;
    }

    const float o0 = paths[0].lastOutput;
    const float o1 = paths[1].lastOutput;
    const float o2 = paths[2].lastOutput;
    return { (double) filterDelay::place(o0, o1, o2, gainLeft, L), (double) filterDelay::place(o0, o1, o2, gainRight, R) };
}

PLUVO_INLINE void FilterDelay::Path::readRun(double d, int count, float* out) const
{
    // Frame t reads from writeIndex + t: the same kernel row throughout (the
    // position's fraction is that of -d, exactly) and a window one sample on.
    const float* c = legacySinc().coefficients[kernelRow(d)];
    const std::uint64_t first = firstTap(d);
    const std::size_t start = (std::size_t) (first & mask);
    int t = 0;
    if (start + (std::size_t) count + 15 <= buffer.size())
    {
        // Sixteen frames side by side, each summed from the first tap to the last.
        for (; t + 16 <= count; t += 16)
        {
            Lanes16 sum {};
            for (int k = 0; k < 16; ++k)
                sum = sum + loadAs<Lanes16>(buffer.data() + start + t + k) * c[k];
            storeFrom(out + t, sum);
        }
    }
    for (; t < count; ++t)
    {
        float sum = 0.0f;
        for (int k = 0; k < 16; ++k)
            sum += buffer[(std::size_t) ((first + (std::uint64_t) (t + k)) & mask)] * c[k];
        out[t] = sum;
    }
}

PLUVO_INLINE void FilterDelay::tickRun(float* left, float* right, int count)
{
    // Each read lies at least the delay behind its frame: when every delay
    // exceeds the run (and the kernel's reach), no read sees a sample this
    // run writes, and the reads can all go first.
    for (int k = 0; k < 3; ++k)
    {
        if (! (delaySamples[k] >= (double) (count + 9)))
        {
            for (int i = 0; i < count; ++i)
            {
                const Stereo y = frame(left[i], right[i]);
                left[i] = (float) y.left;
                right[i] = (float) y.right;
            }
            return;
        }
    }
    float reads[3][maxRun];
    for (int k = 0; k < 3; ++k)
        paths[k].readRun(delaySamples[k], count, reads[k]);
    float centres[maxRun];
    mapLanes16(centres, count, filterDelay::centre, left, right);

    // step with the three paths side by side in lanes 0 to 2 (lane 3 idle),
    // the filters' states held in lanes for the whole run.
    const auto lanes = [&](auto value) { return Lanes4 { value(paths[0]), value(paths[1]), value(paths[2]), 0.0f }; };
    const Lanes4 hb0 = lanes([](const Path& p) { return p.highPass.b0; });
    const Lanes4 hb1 = lanes([](const Path& p) { return p.highPass.b1; });
    const Lanes4 hb2 = lanes([](const Path& p) { return p.highPass.b2; });
    const Lanes4 ha1 = lanes([](const Path& p) { return p.highPass.a1; });
    const Lanes4 ha2 = lanes([](const Path& p) { return p.highPass.a2; });
    const Lanes4 lb0 = lanes([](const Path& p) { return p.lowPass.b0; });
    const Lanes4 lb1 = lanes([](const Path& p) { return p.lowPass.b1; });
    const Lanes4 lb2 = lanes([](const Path& p) { return p.lowPass.b2; });
    const Lanes4 la1 = lanes([](const Path& p) { return p.lowPass.a1; });
    const Lanes4 la2 = lanes([](const Path& p) { return p.lowPass.a2; });
    Lanes4 hx1 = lanes([](const Path& p) { return p.highPass.x1; });
    Lanes4 hx2 = lanes([](const Path& p) { return p.highPass.x2; });
    Lanes4 hy1 = lanes([](const Path& p) { return p.highPass.y1; });
    Lanes4 hy2 = lanes([](const Path& p) { return p.highPass.y2; });
    Lanes4 lx1 = lanes([](const Path& p) { return p.lowPass.x1; });
    Lanes4 lx2 = lanes([](const Path& p) { return p.lowPass.x2; });
    Lanes4 ly1 = lanes([](const Path& p) { return p.lowPass.y1; });
    Lanes4 ly2 = lanes([](const Path& p) { return p.lowPass.y2; });
    Lanes4 last = lanes([](const Path& p) { return p.lastOutput; });
    const Lanes4 fb { feedback[0], feedback[1], feedback[2], 0.0f };
    float written[3][maxRun]; // each path's line inputs
    for (int i = 0; i < count; ++i)
    {
        const Lanes4 v = Lanes4 { left[i], centres[i], right[i], 0.0f } - last * fb;
        const Lanes4 h = hb0 * v + hb1 * hx1 + hb2 * hx2 - ha1 * hy1 - ha2 * hy2;
        hx2 = hx1;
        hx1 = v;
        hy2 = hy1;
        hy1 = h;
        const Lanes4 y = lb0 * h + lb1 * lx1 + lb2 * lx2 - la1 * ly1 - la2 * ly2;
        lx2 = lx1;
        lx1 = h;
        ly2 = ly1;
        ly1 = y;
        last = Lanes4 { reads[0][i], reads[1][i], reads[2][i], 0.0f };
        written[0][i] = y[0];
        written[1][i] = y[1];
        written[2][i] = y[2];
    }
    for (int k = 0; k < 3; ++k)
    {
        Path& path = paths[k];
        path.writeIndex = writeRing(path.buffer, path.writeIndex, written[k], count);
        path.highPass.x1 = hx1[k];
        path.highPass.x2 = hx2[k];
        path.highPass.y1 = hy1[k];
        path.highPass.y2 = hy2[k];
        path.lowPass.x1 = lx1[k];
        path.lowPass.x2 = lx2[k];
        path.lowPass.y1 = ly1[k];
        path.lowPass.y2 = ly2[k];
        path.lastOutput = last[k];
    }
    const auto placeWith = [](const float (&gain)[3]) {
        return [&gain](auto o0, auto o1, auto o2, auto dry) PLUVO_INLINE_LAMBDA {
            return filterDelay::place(o0, o1, o2, gain, dry);
        };
    };
    mapLanes16(left, count, placeWith(gainLeft), reads[0], reads[1], reads[2], left);
    mapLanes16(right, count, placeWith(gainRight), reads[0], reads[1], reads[2], right);
}

} // namespace pluvo
