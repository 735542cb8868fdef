#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Lanes.h"
#include "ReverbPrimitives.h"

namespace pluvo::reverb
{
// Frames per chunk of the chunked code: eight lanes, one frame each.
inline constexpr int chunkFrames = 8;
static_assert(sizeof(Lanes8) == chunkFrames * sizeof(float), "a chunk holds one frame per lane of a Lanes8");

// Early reflections: the mono input, band-limited, feeds ten slowly modulated
// taps; a fixed mix of the taps feeds ten further (feedback-free) delay lines.
struct EarlyNetwork
{
    struct Output
    {
        float taps[10];
        float middle[10];
    };

    float sampleRate = 48000.0f;
    Svf inputLowPass;
    Svf inputHighPass;
    Ring inputLine;
    Ring middleLines[10];
    Biquad middleFilters[10];
    // The taps' oscillators, delays, offsets and fractions, one lane per tap
    // (lanes 10 to 15 are 0), so that the ten move side by side.
    alignas(64) float spinCos[16] = {};
    alignas(64) float spinSin[16] = {}; // modulates the tap delays
    alignas(64) float spinRate[16] = {};
    alignas(64) float tapDelay[16] = {}; // samples, whole numbers
    alignas(64) float tapFraction[16] = {};
    alignas(64) int32_t tapOffset[16] = {};
    float tapGain[10] = {};
    float middleDelay[10] = {}; // samples, a multiple of 8 plus 0.01
    float middleGain[10] = {};
    float middleMix[10][10] = {};
    float spinDepth = 0.0f;
    int32_t spinCounter = 7; // the taps move on every eighth frame, starting with the first
    int32_t reach = 0;       // frames back the farthest read can go, with a margin

    void prepare(float sampleRate);
    void reset();
    Output tick(float left, float right) noexcept;
    // tick with the input line and middle lines stepped by step (a RingStep
    // or a FlatStep).
    template <typename Step>
    PLUVO_INLINE Output tickWith(const Step& step, float left, float right) noexcept;
    // The outputs of a chunk of frames, one vector per tap and middle line;
    // lane L holds frame chunkFrames - 1 - L (the lines' memory order).
    struct Chunk
    {
        Lanes8 taps[10];
        Lanes8 middle[10];
    };
    // tickWith over chunkFrames frames whose first frame writes index top
    // (frame j writes top - j, top at least chunkFrames - 1), without
    // stepping the positions; left and right in frame order. Needs
    // middle-line delays of at least chunkFrames (chunkable()).
    // Reads is FlatReads or WrappedReads.
    template <typename Reads>
    PLUVO_INLINE void tickChunk(const Reads& reads, int32_t top, const float* left, const float* right,
                                Chunk& out) noexcept;
    // True when no middle-line read reaches a frame of its own chunk.
    bool chunkable() const noexcept;
    // Frames from the next one on whose reads stay clear of the buffer's end.
    int32_t flatFrames() const noexcept { return reverb::flatFrames(static_cast<int32_t>(inputLine.buffer.size()), inputLine.position, reach); }
    // Ends a run of flat steps: every line's newest sample is at position.
    void setPosition(int32_t position) noexcept;

private:
    void startOscillators() noexcept;
    // The middle filters of lines first onwards (one per lane of V) over
    // count frames x, in the order count - 1 down to 0.
    template <typename V>
    PLUVO_INLINE void filter(int first, V* x, int count) noexcept;
    // Steps the tap oscillators and moves the taps (every eighth frame).
    PLUVO_INLINE void moveTaps() noexcept;

    // middleMix transposed, rows padded to 16 with zeros, so that the ten
    // middle lines' sums run side by side in vector lanes.
    alignas(64) float middleColumns[10][16] = {};
    // middleMix[i][j] eight times over, for a chunk's eight frames.
    alignas(32) float middleEights[10][10][8] = {};
    float lowPassScale = 0.0f;  // inputLowPass.scale(), fixed by prepare
    float highPassScale = 0.0f; // inputHighPass.scale(), fixed by prepare

    // Copies of the middle filters' coefficients, one lane per line (lanes 10
    // to 15 are padding), so that the ten filters run side by side. Fixed by
    // prepare. The taps' gains are copied here as well, so that the ten taps
    // run side by side. The filter states live here too, lane by
    // lane (those of middleFilters stay 0), so that no frame gathers or
    // scatters them.
    struct FilterLanes
    {
        alignas(64) float b0[16];
        alignas(64) float b1[16];
        alignas(64) float b2[16];
        alignas(64) float a1[16];
        alignas(64) float a2[16];
        alignas(64) float s1[16];
        alignas(64) float s2[16];
        alignas(64) float tapGain[16];     // copy of tapGain
        int32_t middleDelay[10];           // trunc(middleDelay)
    };
    FilterLanes middleLanes = {};
};

extern const float earlyTimes[10];
extern const float earlySigns[10];
extern const float middleTimes[10];
extern const float spinRateFactors[10];
extern const float middleMatrix[10][10];
// The per-frame code, inline for every processing path.
PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tick(float left, float right) noexcept
{
    return tickWith(RingStep(inputLine), left, right);
}

PLUVO_INLINE void EarlyNetwork::setPosition(int32_t position) noexcept
{
    inputLine.position = position;
    for (auto& line : middleLines)
        line.position = position;
}

PLUVO_INLINE void EarlyNetwork::moveTaps() noexcept
{
    // Magic-circle oscillators: the sine step uses the new cosine.
    const Lanes16 rate = loadAs<Lanes16>(spinRate);
    const Lanes16 c = loadAs<Lanes16>(spinCos) - rate * loadAs<Lanes16>(spinSin);
    const Lanes16 s = loadAs<Lanes16>(spinSin) + rate * c;
    storeFrom(spinCos, c);
    storeFrom(spinSin, s);
    // The delays are never negative, so truncation gives their floor.
    const Lanes16 d = loadAs<Lanes16>(tapDelay) * (1.0f + s * spinDepth);
    const Lanes16 fl = __builtin_convertvector(__builtin_convertvector(d, Mask16), Lanes16);
    const Lanes16 one = broadcast16(1.0f);
    const Mask16 offset = __builtin_convertvector((fl < one ? one : fl) - one, Mask16);
    std::memcpy(tapOffset, &offset, sizeof tapOffset);
    storeFrom(tapFraction, d - fl);
}

template <typename Step>
PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tickWith(const Step& step, float left, float right) noexcept
{
    const float y = inputHighPass.tick(inputLowPass.tick(left + right, lowPassScale), highPassScale);

    if (spinCounter++ >= 7)
    {
        spinCounter = 0;
        moveTaps();
    }

    // The input line and the middle lines step together.
    step.write(inputLine, y);

    // The ten taps side by side.
    Output out;
    const Lanes16 a = tenLanes([&](int i) { return step.read(inputLine, tapOffset[i]); });
    const Lanes16 b = tenLanes([&](int i) { return step.read(inputLine, tapOffset[i] + 1); });
    const Lanes16 fraction = loadAs<Lanes16>(tapFraction);
    alignas(64) float taps[16];
    storeFrom(taps, loadAs<Lanes16>(middleLanes.tapGain) * ((broadcast16(1.0f) - fraction) * a + fraction * b));
    std::memcpy(out.taps, taps, sizeof out.taps);

    // Each middle line's input sums the taps in column order.
    alignas(64) float feed[16];
    mixTen(middleColumns, [&](int j) { return out.taps[j]; }, feed);

    for (int i = 0; i < 10; ++i)
        step.write(middleLines[i], feed[i]);

    // Each middle line's filter (Biquad::tick), all ten side by side.
    alignas(64) float filtered[16];
    Lanes16 in = tenLanes([&](int i) { return step.read(middleLines[i], middleLanes.middleDelay[i]); });
    filter(0, &in, 1);
    storeFrom(filtered, in);

    for (int i = 0; i < 10; ++i)
        out.middle[i] = filtered[i];
    return out;
}

template <typename Reads>
PLUVO_INLINE void EarlyNetwork::tickChunk(const Reads& reads, int32_t top, const float* left, const float* right,
                                          Chunk& out) noexcept
{
    constexpr int n = chunkFrames;
    const int32_t base = top - (n - 1); // index of the chunk's last frame, lane 0

    // The input line first: every tap of the chunk reads it at this frame or earlier.
    // The high-pass takes each low-pass output one step later, so that from
    // the second frame on the two filters run side by side in two lanes.
    float* input = inputLine.buffer.data();
    Svf& lowPass = inputLowPass;
    Svf& highPass = inputHighPass;
    float low = lowPass.tick(left[0] + right[0], lowPassScale);
    const Lanes4 g { lowPass.g, highPass.g, 0.0f, 0.0f };
    const Lanes4 k { lowPass.k, highPass.k, 0.0f, 0.0f };
    const Lanes4 scale { lowPassScale, highPassScale, 0.0f, 0.0f };
    const Lanes4 lowGain { lowPass.lowGain, highPass.lowGain, 0.0f, 0.0f };
    const Lanes4 bandGain { lowPass.bandGain, highPass.bandGain, 0.0f, 0.0f };
    const Lanes4 highGain { lowPass.highGain, highPass.highGain, 0.0f, 0.0f };
    Lanes4 ic1 { lowPass.ic1, highPass.ic1, 0.0f, 0.0f };
    Lanes4 ic2 { lowPass.ic2, highPass.ic2, 0.0f, 0.0f };
    for (int j = 1; j < n; ++j)
    {
        const Lanes4 both = svfTick(Lanes4 { left[j] + right[j], low, 0.0f, 0.0f }, ic1, ic2, g, k, scale, lowGain,
                                   bandGain, highGain);
        input[top - (j - 1)] = both[1];
        low = both[0];
    }
    lowPass.ic1 = ic1[0];
    lowPass.ic2 = ic2[0];
    highPass.ic1 = ic1[1];
    highPass.ic2 = ic2[1];
    input[top - (n - 1)] = highPass.tick(low, highPassScale);

    // The taps move at exactly one frame of every eight; frames from that
    // one on (lanes up to n - 1 - moved) read the new offsets.
    int32_t oldOffset[10];
    alignas(64) float oldFraction[16];
    std::memcpy(oldOffset, tapOffset, sizeof oldOffset);
    std::memcpy(oldFraction, tapFraction, sizeof oldFraction);
    const int moved = 7 - spinCounter;
    moveTaps(); // the counter is back where it started after eight frames
    const Mask8 lane { 0, 1, 2, 3, 4, 5, 6, 7 };
    const Mask8 late = lane <= Mask8 {} + (n - 1 - moved);
    for (int i = 0; i < 10; ++i)
    {
        const DelayBuffer& line = inputLine.buffer;
        const int32_t at = base + tapOffset[i];
        Lanes8 a = reads.eight(line, at);
        Lanes8 b = reads.eight(line, at + 1);
        if (oldOffset[i] != tapOffset[i]) // mostly the offsets stay and only the fraction moves
        {
            const int32_t oldAt = base + oldOffset[i];
            a = late ? a : reads.eight(line, oldAt);
            b = late ? b : reads.eight(line, oldAt + 1);
        }
        const Lanes8 fraction = late ? broadcast8(tapFraction[i]) : broadcast8(oldFraction[i]);
        out.taps[i] = broadcast8(middleLanes.tapGain[i]) * ((broadcast8(1.0f) - fraction) * a + fraction * b);
    }

    // The middle lines: feeds summed in column order, written whole, then
    // read at least a chunk back.
    alignas(32) float in[10][n];
    for (int i = 0; i < 10; ++i)
    {
        Lanes8 feed {};
        for (int j = 0; j < 10; ++j)
            feed = feed + loadAs<Lanes8>(middleEights[i][j]) * out.taps[j];
        storeFrom(middleLines[i].buffer.data() + base, feed);
        storeFrom(in[i], reads.eight(middleLines[i].buffer, base + middleLanes.middleDelay[i]));
    }

    // The filters run frame by frame, the lines side by side.
    acrossLines(in, out.middle, [&](int first, auto* x, int count) { filter(first, x, count); });
}

template <typename V>
PLUVO_INLINE void EarlyNetwork::filter(int first, V* x, int count) noexcept
{
    FilterLanes& f = middleLanes;
    const V b0 = loadAs<V>(f.b0 + first);
    const V b1 = loadAs<V>(f.b1 + first);
    const V b2 = loadAs<V>(f.b2 + first);
    const V a1 = loadAs<V>(f.a1 + first);
    const V a2 = loadAs<V>(f.a2 + first);
    runLanes(f.s1 + first, f.s2 + first, x, count,
             [&](V& y, V& s1, V& s2) { y = biquadTick(y, s1, s2, b0, b1, b2, a1, a2); });
}
} // namespace pluvo::reverb
