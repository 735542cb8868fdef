#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Inline.h"
#include "LegacySinc.h"
#include "RingWrite.h"
#include "Stereo.h"

namespace pluvo
{
// Three tempo-synchronised feedback delays (3/4, 1 and 5/4 of a beat), each
// band-passed inside its loop, fed from left, centre and right and mixed
// back onto the dry signal with constant-power placement.
struct FilterDelay
{
    // Direct-form-I biquad; construction values are an identity. V is a float
    // for one path, or lanes holding paths side by side.
    template <typename V>
    struct BiquadOver
    {
        V b0 = V {} + 1.0f;
        V b1 {};
        V b2 {};
        V a1 {}; // feedback coefficients, a0 normalised to 1
        V a2 {};
        V x1 {}; // last two inputs
        V x2 {};
        V y1 {}; // last two outputs
        V y2 {};

        PLUVO_INLINE V process(V in)
        {
            const V out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            return out;
        }
        void clear() { x1 = x2 = y1 = y2 = V {}; }
    };
    using Biquad = BiquadOver<float>;

    // One frame of a path's loop: its input less the fed-back output times the
    // feedback, through the high-pass and then the low-pass; the line's input.
    template <typename V>
    PLUVO_INLINE static V loop(V in, V last, V fb, BiquadOver<V>& highPass, BiquadOver<V>& lowPass)
    {
        return lowPass.process(highPass.process(in - last * fb));
    }

    // Taps of the interpolation kernel a read sums.
    static constexpr int kernelTaps = 16;

    // One delay path: a power-of-two line with a high-pass and a low-pass in its loop.
    struct Path
    {
        std::vector<float> buffer;
        std::size_t writeIndex = 0; // position written at the next tick
        std::size_t mask = 0;       // buffer size - 1
        WrittenSinceClear fresh; // what reads as written since the last clear
        Biquad highPass;
        Biquad lowPass;             // after the high-pass
        float lastOutput = 0.0f;    // the path's output and its feedback

        // The line's value delaySamples behind the write position, through the
        // 16-tap kernel with the fraction quantised to 1/256 of a sample.
        float read(double delaySamples) const;
        // The kernel row (1/256 of a sample) of read and its first tap's position.
        struct Kernel
        {
            const float* coefficients;
            std::uint64_t first;
        };
        Kernel kernel(double delaySamples) const;
        // The kernel's sum over the taps from position first on.
        float sum(const float* coefficients, std::uint64_t first) const;
        // read for count frames in a row, from this position on, as if the
        // line were not written in between.
        void readRun(double delaySamples, int count, float* out) const;
    };

    Path paths[3];                                  // left, centre, right
    double delaySamples[3] = { 0.0, 0.0, 0.0 };     // fractional delay of each path
    float feedback[3] = { 0.21f, 0.5f, 0.24f };     // subtracted from each path's input
    float samplesPerMs = 48.0f;
    float gainLeft[3] = { 0.0f, 0.0f, 0.0f };       // weight of each path in the left output
    float gainRight[3] = { 0.0f, 0.0f, 0.0f };      // weight of each path in the right output

    // Sizes the lines, computes the filters, clears the state and sets the
    // delays for 120 beats per minute.
    void prepare(double sampleRate);
    // Clears the lines, filter states and outputs; settings stay. The lines
    // are not zeroed: what they held before reads as 0 until overwritten.
    void reset();
    // reset, zeroing the lines at once.
    void zeroAll();
    Stereo tick(Stereo x);
    // tick over count frames of the two channels in place (count at most maxRun).
    void tickRun(float* left, float* right, int count);
    static constexpr int maxRun = 64;

    // delaySamples of the three paths from the limited tempo T (beats per minute).
    void setTempo(float tempo);
    // gainLeft and gainRight from the amount (0 to 127): the wet gain
    // g = (float) delayGain(amount), placed.
    void amount(double a);
};

// Wet gain of the filter delay for an amount (0 to 127), along the fader
// curve from -70 dB (cut to 0) to 0 dB.
double delayGain(double amount);
// The per-frame code, inline for every processing path.
PLUVO_INLINE FilterDelay::Path::Kernel FilterDelay::Path::kernel(double d) const
{
    // Two's-complement positions wrap through the mask to the end of the line.
    const double p = (double) writeIndex - d;
    const double whole = std::floor(p);
    return { legacySinc().coefficients[(int) ((p - whole) * 256.0)], (std::uint64_t) ((std::int64_t) whole - 7) };
}

PLUVO_INLINE float FilterDelay::Path::sum(const float* c, std::uint64_t first) const
{
    const std::size_t start = (std::size_t) (first & mask);
    float total = 0.0f;
    if (start + kernelTaps <= fresh.count)
    {
        // The taps lie in one piece: the products side by side, then the
        // same sum from the first tap to the last.
        const float* x = buffer.data() + start;
        float products[kernelTaps];
        for (int k = 0; k < kernelTaps; ++k)
            products[k] = x[k] * c[k];
        for (int k = 0; k < kernelTaps; ++k)
            total += products[k];
        return total;
    }
    for (int k = 0; k < kernelTaps; ++k)
        total += fresh.read(buffer.data(), (std::size_t) ((first + (std::uint64_t) k) & mask)) * c[k];
    return total;
}

PLUVO_INLINE float FilterDelay::Path::read(double d) const
{
    const Kernel k = kernel(d);
    return sum(k.coefficients, k.first);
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
    const float L = (float) x.left;
    const float R = (float) x.right;
    const float C = filterDelay::centre(L, R);
    const float inputs[3] = { L, C, R };

    for (int k = 0; k < 3; ++k)
    {
        Path& path = paths[k];
        const float y = loop(inputs[k], path.lastOutput, feedback[k], path.highPass, path.lowPass);
        path.lastOutput = path.read(delaySamples[k]); // before this tick's write
        path.buffer[path.writeIndex] = y;
        path.fresh.add(1, path.buffer.size());
        path.writeIndex = (path.writeIndex + 1) & path.mask;
    }

    const float o0 = paths[0].lastOutput;
    const float o1 = paths[1].lastOutput;
    const float o2 = paths[2].lastOutput;
    return { (double) filterDelay::place(o0, o1, o2, gainLeft, L), (double) filterDelay::place(o0, o1, o2, gainRight, R) };
}

} // namespace pluvo
