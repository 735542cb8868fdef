#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "Inline.h"

namespace pluvo::reverb
{
// A ten-by-ten mix, row i scaled by a gain of its own, held by columns
// padded to 16 (column j's ten entries side by side, so that the ten sums of
// a frame run in vector lanes).
struct MixMatrix
{
    alignas(64) float columns[10][16] = {};

    // Row i of the mix: matrix row times gain.
    void setRow(int i, const float (&row)[10], float gain) noexcept
    {
        for (int j = 0; j < 10; ++j)
            columns[j][i] = row[j] * gain;
    }
};

// Allocator of the reverb's delay buffers. All of them have one size and their
// write positions move in step, so buffers that all began at the same offset
// within a page would send every frame's writes to the same cache set and
// evict one another. Each allocation therefore starts at its own multiple of
// 64 bytes within a page (cycling through the 64 such offsets).
template <typename T>
struct StaggeredAllocator
{
    using value_type = T;

    StaggeredAllocator() noexcept = default;
    template <typename U>
    StaggeredAllocator(const StaggeredAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        static std::atomic<unsigned> next { 0 };
        const std::size_t stagger = static_cast<std::size_t>(next.fetch_add(1, std::memory_order_relaxed) % 64u) * 64u;
        // 64 bytes in front hold the start of the raw block.
        char* raw = static_cast<char*>(::operator new(n * sizeof(T) + 64u + stagger, std::align_val_t { 64 }));
        char* start = raw + 64u + stagger;
        reinterpret_cast<void**>(start)[-1] = raw;
        return reinterpret_cast<T*>(start);
    }

    void deallocate(T* p, std::size_t) noexcept
    {
        ::operator delete(reinterpret_cast<void**>(p)[-1], std::align_val_t { 64 });
    }

    template <typename U>
    bool operator==(const StaggeredAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const StaggeredAllocator<U>&) const noexcept
    {
        return false;
    }
};

// Sample storage of every ring and allpass of the reverb.
using DelayBuffer = std::vector<float, StaggeredAllocator<float>>;

// Circular delay line written backwards, one sample a frame, and read n
// frames back (RingStep).
//
// Its clear is lazy: clear() only rewinds, and the samples older than the
// clear that reads can still reach are zeroed just ahead of those reads
// (zeroAhead), so that a clear costs no more than the frames that follow
// read. The owner states the nearest and farthest read distance; a ring
// whose reads move states none, and its owner zeros ahead of each moving
// read with zeroDown.
struct Ring
{
    DelayBuffer buffer;
    int32_t position = 0; // index of the newest sample
    int32_t nearest = 0;  // read distances, set by the owner's prepare
    int32_t farthest = 0;
    int32_t zeroedFrom = 0; // the samples from here up to farthest are zero or newer than the clear

    // Allocates size zeros; the only call that allocates.
    void resize(int32_t size);
    // Zeros every sample and rewinds, keeping the size.
    void zeroAll();
    // Rewinds; the old samples count as zero from now on.
    void clear() noexcept
    {
        position = 0;
        zeroedFrom = farthest;
    }

    // Zeros the samples from lowest (or 0) up to frontier, and moves frontier
    // down to there; returns how many it zeroed.
    PLUVO_INLINE int32_t zeroDown(int32_t& frontier, int32_t lowest) noexcept
    {
        lowest = std::max(lowest, int32_t { 0 });
        if (lowest >= frontier)
            return 0;
        std::fill(buffer.data() + lowest, buffer.data() + frontier, 0.0f);
        const int32_t zeroed = frontier - lowest;
        frontier = lowest;
        return zeroed;
    }

    // Zeros the old samples that reads of the next frames frames can reach,
    // written frames after the clear; returns how many it zeroed. After a
    // clear, frame w (from 1) writes index size - w, and a read n back reads
    // index n - w where n >= w.
    PLUVO_INLINE int32_t zeroAhead(int32_t written, int32_t frames) noexcept
    {
        return zeroDown(zeroedFrom, nearest - (written + frames));
    }

    // The read distances of this ring, nearest to farthest.
    void setReach(int32_t near, int32_t far) noexcept
    {
        nearest = std::max(near, int32_t { 0 });
        farthest = far;
        zeroedFrom = 0;
    }
};

// Delay lines of one size (rings or allpass buffers) that start together and
// are each written once per frame share one position, the leader's (the
// others' own go unused). RingStep steps it once per frame: its write
// stores the frame's sample one index below the last, wrapping to the end,
// its read goes n frames back; the owner stores the stepped position in the
// leader after the frame.
struct RingStep
{
    int32_t size;
    int32_t position; // the stepped position: the index written this frame

    PLUVO_INLINE explicit RingStep(const Ring& leader) noexcept
        : size(static_cast<int32_t>(leader.buffer.size())),
          position((leader.position == 0 ? size : leader.position) - 1)
    {
    }

    PLUVO_INLINE void write(Ring& line, float x) const noexcept
    {
        line.buffer[static_cast<std::size_t>(position)] = x;
    }

    // n must lie in 0 .. size - 1; n = 0 is this frame's sample.
    PLUVO_INLINE float read(const Ring& line, int32_t n) const noexcept
    {
        int32_t index = position + n;
        index = index >= size ? index - size : index;
        return line.buffer[static_cast<std::size_t>(index)];
    }
};

// Every buffer of the reverb holds one second plus 32 samples.
inline int32_t ringSize(float sampleRate) noexcept
{
    return static_cast<int32_t>(sampleRate) + 32;
}

// One step of state-variable filters (Svf::tick with a = scale()): a float,
// or several filters side by side in the lanes of a vector.
template <typename V>
PLUVO_INLINE V svfTick(const V& x, V& ic1, V& ic2, const V& g, const V& k, const V& a, const V& lowGain,
                       const V& bandGain, const V& highGain) noexcept
{
    const V v = a * ((x - ic2) - (g + k) * ic1);
    const V w = a * (ic1 + g * (x - ic2));
    const V band = ic1 + v;
    const V low = ic2 + w;
    ic1 = ic1 + 2.0f * v;
    ic2 = ic2 + 2.0f * w;
    const V high = x - k * band - low;
    return lowGain * low + bandGain * band + highGain * high;
}

// One step of second-order sections (Biquad coefficients): a float, or several
// sections side by side in the lanes of a vector.
template <typename V>
PLUVO_INLINE V biquadTick(const V& x, V& s1, V& s2, const V& b0, const V& b1, const V& b2, const V& a1,
                          const V& a2) noexcept
{
    const V y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

// One step of allpass sections with a decay gain inside the loop (a float,
// or sections side by side in lanes): delayed is the sample read back, written
// receives the value to write, and the result is the section's output.
template <typename V>
PLUVO_INLINE V allpassTick(const V& x, const V& delayed, const V& gain, const V& decay, V& written) noexcept
{
    const V u = delayed * decay;
    written = x + gain * u;
    return u - gain * written;
}

// One step of magic-circle oscillators: the sine step uses the new cosine.
template <typename V>
PLUVO_INLINE void oscillatorStep(V& c, V& s, const V& rate) noexcept
{
    c = c - rate * s;
    s = s + rate * c;
}

// The whole part of non-negative delays (truncation), as int32 or as lanes
// of int32, and whole parts back to floats.
template <typename V>
PLUVO_INLINE auto wholePart(const V& d) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return static_cast<int32_t>(d);
    else
        return __builtin_convertvector(d, decltype(d < d));
}

template <typename V, typename W>
PLUVO_INLINE V asFloat(const W& whole) noexcept
{
    if constexpr (std::is_same_v<V, float>)
        return static_cast<float>(whole);
    else
        return __builtin_convertvector(whole, V);
}

// A delay of d samples read with linear interpolation: read(m, k) gives the
// sample m + k frames back (m the whole part of d, lane by lane).
template <typename V, typename Read>
PLUVO_INLINE V interpolatedRead(const V& d, const Read& read) noexcept
{
    const auto m = wholePart(d);
    const V a = read(m, 0);
    const V b = read(m, 1);
    return a + (b - a) * (d - asFloat<V>(m));
}

// Every fixed delay of the reverb is a whole number of samples, a multiple
// of 8 for the lines; its time as a float carries 0.01 more, so that
// truncation gives the whole number back.
inline constexpr float delayFraction = 0.01f;

PLUVO_INLINE float delayTime(int32_t whole) noexcept
{
    return static_cast<float>(whole) + delayFraction;
}

// A time in milliseconds as a delay in samples: the largest multiple of 8 not
// above scale * ms + 7.1, plus delayFraction.
inline float roundedDelay(float scale, float ms) noexcept
{
    return std::floor((scale * ms + 7.1f) * 0.125f) * 8.0f + delayFraction;
}

// The whole samples of roundedDelay.
inline int32_t wholeDelay(float scale, float ms) noexcept
{
    return static_cast<int32_t>(roundedDelay(scale, ms));
}

// State-variable filter with trapezoidal integrators; the output is a weighted
// sum of its low-pass, band-pass and high-pass outputs.
struct Svf
{
    float ic1 = 0.0f;
    float ic2 = 0.0f;
    float g = 0.0f; // tan(pi * cutoff / sampleRate)
    float k = 0.0f; // 1 / Q
    float lowGain = 0.0f;
    float bandGain = 0.0f;
    float highGain = 0.0f;

    void clear() noexcept
    {
        ic1 = 0.0f;
        ic2 = 0.0f;
    }

    // Input scale of the integrators; constant while g and k are.
    PLUVO_INLINE float scale() const noexcept
    {
        return g / (1.0f + g * (g + k));
    }

    // One step, a = scale() worked out beforehand.
    PLUVO_INLINE float tick(float x, float a) noexcept
    {
        return svfTick(x, ic1, ic2, g, k, a, lowGain, bandGain, highGain);
    }
};

// The coefficients of a second-order section (biquadTick), a0 normalised to 1.
struct Biquad
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Rational approximation of tan(w / 2) for w in 0 .. pi (w is capped just below pi).
float fastTan(float w) noexcept;

// Approximation of 2^(z - 127) for z in 0 .. 255 (z is limited to that range).
float fastExp2(float z) noexcept;

// log2(e) in single precision: exp(-r t) = fastExp2(127 - r t log2e).
inline constexpr float log2e = 1.442695f;

// Decay gain exp(-rate * delay / sampleRate) of a delay of delay samples.
inline float decayGain(float rate, float delay, float sampleRate) noexcept
{
    return fastExp2(127.0f - (rate / sampleRate) * delay * log2e);
}

// Correctly rounded single-precision sine and cosine (computed in double).
float sinRounded(float x) noexcept;
float cosRounded(float x) noexcept;
} // namespace pluvo::reverb
