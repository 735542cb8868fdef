#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "EarlyNetwork.h"
#include "Lanes.h"
#include "ReverbPrimitives.h"
#include "Stereo.h"

namespace pluvo::reverb
{
// Allpass section with a decay gain inside its loop; delays by trunc(delay) + 1 samples.
struct Allpass
{
    DelayBuffer buffer;
    int32_t position = 0; // index of the newest sample, stepped back before each write
    float delay = 0.0f;   // samples, a multiple of 8 plus 0.01
    float gain = 0.0f;
    float decay = 0.0f;

    PLUVO_INLINE float tick(float x) noexcept
    {
        const int32_t size = static_cast<int32_t>(buffer.size());
        int32_t index = position + static_cast<int32_t>(delay);
        index = index >= size ? index - size : index;
        const float u = buffer[static_cast<std::size_t>(index)] * decay;
        const float w = x + gain * u;
        position = (position == 0 ? size : position) - 1;
        buffer[static_cast<std::size_t>(position)] = w;
        return u - gain * w;
    }
};

// Ten-line feedback delay network behind the early reflections: modulated lines
// 0 and 5, a high-shelf damping filter and two allpasses per line, and four
// output rings that delay and pan the early and late sound before the dry mix.
struct Network
{
    struct Frame
    {
        float left;
        float right;
    };

    EarlyNetwork early;
    float sampleRate = 48000.0f;
    Ring lines[10];
    Svf shelves[10];
    Allpass allpass1[10];
    Allpass allpass2[10];
    float lineDelay[10] = {}; // samples, a multiple of 8 plus 0.01
    float lineOut[10] = {};   // outputs of the previous frame
    float feedbackMatrix[10][10] = {};
    float lfoCos[2] = {};
    float lfoSin[2] = {}; // modulate lines 0 and 5
    float lfoRate[2] = {};
    Ring earlyLeft;
    Ring earlyRight;
    Ring lateLeft;
    Ring lateRight;
    float levels[4] = {}; // early level, late level, direct weight, cross weight
    int32_t earlyTap = 0;
    int32_t lateTap = 0;

    void prepare(float sampleRate);
    void reset();
    Frame tick(float left, float right, float earlyLevel, float lateLevel, float mix) noexcept;
    // tick over count frames in place; runs of frames in which no ring index
    // wraps skip the wrapping arithmetic.
    void tickRun(Stereo* x, int count, float earlyLevel, float lateLevel, float mix) noexcept;

private:
    // sin and cos of the last mix; the mix only changes between engine calls.
    float lastMix = std::numeric_limits<float>::quiet_NaN(); // NaN: nothing cached yet
    float mixSin = 0.0f;
    float mixCos = 1.0f;
    // feedbackMatrix transposed, rows padded to 16 with zeros, so that the
    // ten lines' sums run side by side in vector lanes.
    alignas(64) float feedbackColumns[10][16] = {};
    // feedbackMatrix[i][j] eight times over, for a chunk's eight frames.
    alignas(32) float feedbackEights[10][10][8] = {};

    // Copies of the per-line settings, one lane per line (lanes 10 to 15 are
    // padding), so that the shelves and allpasses of the ten lines run side
    // by side. Fixed by prepare. The shelves' states live here too, lane by
    // lane (those of shelves stay 0); the allpasses' stay in their buffers.
    struct LineLanes
    {
        alignas(64) float ic1[16];
        alignas(64) float ic2[16];
        alignas(64) float g[16];
        alignas(64) float k[16];
        alignas(64) float scale[16]; // shelves[i].scale()
        alignas(64) float lowGain[16];
        alignas(64) float bandGain[16];
        alignas(64) float highGain[16];
        alignas(64) float allpassGain[2][16];
        alignas(64) float allpassDecay[2][16];
        int32_t allpassDelay[2][10]; // trunc(delay)
        int32_t lineDelay[10];       // trunc(lineDelay)
    };
    LineLanes lineLanes = {};

    // One allpass of every line over the values x (in place), side by side.
    template <typename Step>
    PLUVO_INLINE void allpassLanes(Allpass* sections, int stage, const Step& step, float* x) noexcept;
    // tick with the early network's lines and this network's rings stepped
    // by earlyStep and step (RingSteps or FlatSteps).
    template <typename Step>
    PLUVO_INLINE Frame tickWith(const Step& earlyStep, const Step& step, float left, float right, float earlyLevel, float lateLevel,
                   float mix) noexcept;
    // tickWith on one frame in place.
    template <typename Step>
    PLUVO_INLINE void tickInPlace(Stereo& x, const Step& earlyStep, const Step& step, float earlyLevel, float lateLevel,
                                  float mix) noexcept
    {
        const Frame wet = tickWith(earlyStep, step, static_cast<float>(x.left), static_cast<float>(x.right), earlyLevel,
                                   lateLevel, mix);
        x = Stereo { static_cast<double>(wet.left), static_cast<double>(wet.right) };
    }
    // tickWith over the chunkFrames frames x, the first of which writes
    // index earlyTop in the early network's lines and top in this network's
    // (both at least chunkFrames - 1, so that no write wraps): line by line
    // over the chunk where the frame-by-frame code goes frame by frame over
    // the lines. No read reaches a frame of its own chunk (chunked), so every
    // line's reads of a chunk come before its writes, each a run of
    // neighbouring samples.
    // Reads is FlatReads or WrappedReads.
    template <typename Reads>
    PLUVO_INLINE void tickChunk(const Reads& reads, int32_t earlyTop, int32_t top, Stereo* x, float earlyLevel,
                                float lateLevel, float mix) noexcept;
    // The shelves of lines first onwards (one per lane of V) over count
    // frames x, in the order count - 1 down to 0.
    template <typename V>
    PLUVO_INLINE void shelve(int first, V* x, int count) noexcept;
    // The wet sound of the early rings' outputs A, B and the late ones' C, D
    // added to the dry left and right (in place): floats for one frame, or
    // lanes of frames.
    template <typename V>
    PLUVO_INLINE void mixWet(V& left, V& right, const V& A, const V& B, const V& C, const V& D, float earlyLevel,
                             float lateLevel, float mix) noexcept;
    // Sets mixSin and mixCos for mix unless they are already.
    PLUVO_INLINE void setMix(float mix) noexcept;
    // Ends a run of flat steps: every ring's newest sample is at position.
    void setPosition(int32_t position) noexcept;
    int32_t reach = 0; // frames back the farthest read of a ring can go, with a margin

public:
    // True when every read of a ring reaches at least a chunk of frames back,
    // so that tickRun takes them a chunk at a time; fixed by prepare.
    bool chunked = false;
};

extern const float fdnTimes[10];
extern const int32_t permutation[10];
extern const float allpass1Times[10];
extern const float allpass2Times[10];
extern const float lateMatrix[10][10];
// The sum over lines side, side + 2, ... side + 8 of v, in that order: the
// left side's lines (side 0) or the right side's (side 1). Floats for one
// frame, or lanes of frames.
template <typename V>
PLUVO_INLINE V sideSum(const V* v, int side) noexcept
{
    return v[side] + v[side + 2] + v[side + 4] + v[side + 6] + v[side + 8];
}

// One side's early sound for its output ring: its taps and, louder, its
// middle lines.
template <typename V>
PLUVO_INLINE V earlySide(const V* taps, const V* middle, int side) noexcept
{
    return sideSum(taps, side) + 1.39f * sideSum(middle, side);
}

// The per-frame code, inline for every processing path.
template <typename Step>
PLUVO_INLINE void Network::allpassLanes(Allpass* sections, int stage, const Step& step, float* x) noexcept
{
    // Allpass::tick for every line, the arithmetic of all ten side by side. The
    // read uses the position before this frame's step, one sample further back.
    const auto read = [&](int i) { return step.read(sections[i], lineLanes.allpassDelay[stage][i] + 1); };

    alignas(64) float written[16];
    const Lanes16 gain = loadAs<Lanes16>(lineLanes.allpassGain[stage]);
    const Lanes16 u = tenLanes(read) * loadAs<Lanes16>(lineLanes.allpassDecay[stage]);
    const Lanes16 w = loadAs<Lanes16>(x) + gain * u;
    storeFrom(written, w);
    storeFrom(x, u - gain * w);

    for (int i = 0; i < 10; ++i)
        step.write(sections[i], written[i]);
}

PLUVO_INLINE Network::Frame Network::tick(float left, float right, float earlyLevel, float lateLevel, float mix) noexcept
{
    return tickWith(RingStep(early.inputLine), RingStep(lines[0]), left, right, earlyLevel, lateLevel, mix);
}

PLUVO_INLINE void Network::setPosition(int32_t position) noexcept
{
    for (int i = 0; i < 10; ++i)
    {
        lines[i].position = position;
        allpass1[i].position = position;
        allpass2[i].position = position;
    }
    earlyLeft.position = position;
    earlyRight.position = position;
    lateLeft.position = position;
    lateRight.position = position;
}

PLUVO_INLINE void Network::tickRun(Stereo* x, int count, float earlyLevel, float lateLevel, float mix) noexcept
{
    for (int i = 0; i < count;)
    {
        // Whole chunks while no write wraps.
        const int32_t lateTop = RingStep(lines[0]).position;
        const int32_t earlyTop = RingStep(early.inputLine).position;
        const int untilWrap = static_cast<int>(std::min(lateTop, earlyTop)) + 1;
        const int chunks = chunked ? std::min(count - i, untilWrap) / chunkFrames : 0;
        if (chunks > 0)
        {
            // Reads wrap nowhere from the first chunk on where they wrap nowhere in it.
            const bool flat = flatFrames(static_cast<int32_t>(lines[0].buffer.size()), lines[0].position, reach) > 0
                              && early.flatFrames() > 0;
            for (int c = 0; c < chunks; ++c)
            {
                const int j = c * chunkFrames;
                if (flat)
                    tickChunk(FlatReads {}, earlyTop - j, lateTop - j, x + i + j, earlyLevel, lateLevel, mix);
                else
                    tickChunk(WrappedReads {}, earlyTop - j, lateTop - j, x + i + j, earlyLevel, lateLevel, mix);
            }
            const int done = chunks * chunkFrames;
            early.setPosition(earlyTop - (done - 1));
            setPosition(lateTop - (done - 1));
            i += done;
            continue;
        }
        // Otherwise runs in which no ring index wraps, or single frames.
        const int32_t lateNext = flatFrames(static_cast<int32_t>(lines[0].buffer.size()), lines[0].position, reach);
        const int32_t earlyNext = early.flatFrames();
        const int n = std::min(count - i, static_cast<int>(std::min(lateNext, earlyNext)));
        if (n == 0)
        {
            tickInPlace(x[i++], RingStep(early.inputLine), RingStep(lines[0]), earlyLevel, lateLevel, mix);
            continue;
        }
        // Both sets of lines step down from their next positions.
        for (int j = 0; j < n; ++j)
            tickInPlace(x[i + j], FlatStep { earlyTop - j }, FlatStep { lateTop - j }, earlyLevel, lateLevel, mix);
        early.setPosition(earlyTop - (n - 1));
        setPosition(lateTop - (n - 1));
        i += n;
    }
}

template <typename Step>
PLUVO_INLINE Network::Frame Network::tickWith(const Step& earlyStep, const Step& step, float left, float right,
                                              float earlyLevel, float lateLevel, float mix) noexcept
{
    const EarlyNetwork::Output o = early.tickWith(earlyStep, left, right);

    for (int n = 0; n < 2; ++n)
    {
        lfoCos[n] = lfoCos[n] - lfoRate[n] * lfoSin[n];
        lfoSin[n] = lfoSin[n] + lfoRate[n] * lfoCos[n];
    }

    // Each line's input sums its feeds (early taps, middle lines and the line
    // outputs of the previous frame) in column order.
    alignas(64) float input[16];
    mixTen(feedbackColumns, [&](int j) { return o.taps[j] + o.middle[j] + lineOut[j]; }, input);

    // The lines, allpasses and output rings all step together.

    float newOut[10];
    for (int i = 0; i < 10; ++i)
    {
        step.write(lines[i], input[i]);
        newOut[i] = step.read(lines[i], lineLanes.lineDelay[i]);
    }

    // Lines 0 and 5 swing by 2.75 % with linear interpolation.
    for (int n = 0; n < 2; ++n)
    {
        const int i = n * 5;
        const float d = lineDelay[i] * (1.0f + lfoSin[n] * 0.027506242f);
        const int32_t m = static_cast<int32_t>(d);
        const float a = step.read(lines[i], m);
        const float b = step.read(lines[i], m + 1);
        newOut[i] = a + (b - a) * (d - static_cast<float>(m));
    }

    // Each line's shelf (Svf::tick), all ten side by side.
    alignas(64) float x[16];
    Lanes16 in = tenLanes([&](int i) { return newOut[i]; });
    shelve(0, &in, 1);
    storeFrom(x, in);

    allpassLanes(allpass1, 0, step, x);
    allpassLanes(allpass2, 1, step, x);
    for (int i = 0; i < 10; ++i)
        lineOut[i] = x[i];

    step.write(earlyLeft, earlySide(o.taps, o.middle, 0));
    step.write(lateLeft, sideSum(lineOut, 0));
    const float A = step.read(earlyLeft, earlyTap);
    const float C = step.read(lateLeft, lateTap);

    step.write(earlyRight, earlySide(o.taps, o.middle, 1));
    step.write(lateRight, sideSum(lineOut, 1));
    const float B = step.read(earlyRight, earlyTap);
    const float D = step.read(lateRight, lateTap);

    mixWet(left, right, A, B, C, D, earlyLevel, lateLevel, mix);
    return { left, right };
}

template <typename V>
PLUVO_INLINE void Network::mixWet(V& left, V& right, const V& A, const V& B, const V& C, const V& D, float earlyLevel,
                                  float lateLevel, float mix) noexcept
{
    setMix(mix);
    const float s = mixSin;
    const float c = mixCos;

    const float gE = s * (((earlyLevel * levels[0]) / 1.9953f) * 0.45f);
    const float gL = s * ((lateLevel * levels[1]) / 1.9953f);
    const V wetL = gE * A + gL * C;
    const V wetR = gE * B + gL * D;
    left = left * c + (wetL * levels[2] + wetR * levels[3]);
    right = right * c + (wetR * levels[2] + wetL * levels[3]);
}

template <typename V>
PLUVO_INLINE void Network::shelve(int first, V* x, int count) noexcept
{
    LineLanes& lanes = lineLanes;
    const V g = loadAs<V>(lanes.g + first);
    const V k = loadAs<V>(lanes.k + first);
    const V a = loadAs<V>(lanes.scale + first);
    const V lowGain = loadAs<V>(lanes.lowGain + first);
    const V bandGain = loadAs<V>(lanes.bandGain + first);
    const V highGain = loadAs<V>(lanes.highGain + first);
    runLanes(lanes.ic1 + first, lanes.ic2 + first, x, count,
             [&](V& y, V& ic1, V& ic2) { y = svfTick(y, ic1, ic2, g, k, a, lowGain, bandGain, highGain); });
}

PLUVO_INLINE void Network::setMix(float mix) noexcept
{
    if (mix != lastMix)
    {
        const float angle = mix * 1.5707964f;
        mixSin = sinRounded(angle);
        mixCos = cosRounded(angle);
        lastMix = mix;
    }
}

template <typename Reads>
PLUVO_INLINE void Network::tickChunk(const Reads& reads, int32_t earlyTop, int32_t top, Stereo* x, float earlyLevel,
                                     float lateLevel, float mix) noexcept
{
    constexpr int n = chunkFrames;
    const int32_t base = top - (n - 1); // index of the chunk's last frame, lane 0

    float left[n];
    float right[n];
    for (int j = 0; j < n; ++j)
    {
        left[j] = static_cast<float>(x[j].left);
        right[j] = static_cast<float>(x[j].right);
    }
    EarlyNetwork::Chunk o;
    early.tickChunk(reads, earlyTop, left, right, o);

    // The lines' outputs, a chunk at once; lines 0 and 5 swing, their
    // oscillators stepping frame by frame.
    alignas(32) float lineRead[10][n];
    for (int i = 0; i < 10; ++i)
        if (i != 0 && i != 5)
            storeFrom(lineRead[i], reads.eight(lines[i].buffer, base + lineLanes.lineDelay[i]));
    alignas(32) float swing[2][n];
    for (int m = 0; m < 2; ++m)
    {
        float c = lfoCos[m];
        float sine = lfoSin[m];
        for (int j = 0; j < n; ++j)
        {
            c = c - lfoRate[m] * sine;
            sine = sine + lfoRate[m] * c;
            swing[m][n - 1 - j] = sine;
        }
        lfoCos[m] = c;
        lfoSin[m] = sine;
    }
    for (int m = 0; m < 2; ++m)
    {
        const int i = m * 5;
        const Lanes8 d = lineDelay[i] * (1.0f + loadAs<Lanes8>(swing[m]) * 0.027506242f);
        const Mask8 whole = __builtin_convertvector(d, Mask8);
        const Lanes8 a = eightLanes([&](int l) { return reads.one(lines[i].buffer, base + l + whole[l]); });
        const Lanes8 b = eightLanes([&](int l) { return reads.one(lines[i].buffer, base + l + whole[l] + 1); });
        storeFrom(lineRead[i], a + (b - a) * (d - __builtin_convertvector(whole, Lanes8)));
    }

    // The shelves run frame by frame, the lines side by side.
    Lanes8 shelved[10];
    acrossLines(lineRead, shelved, [&](int first, auto* values, int count) { shelve(first, values, count); });

    // The allpasses line by line: reads of a chunk, arithmetic, writes.
    const LineLanes& lanes = lineLanes;
    Lanes8 out[10];
    for (int i = 0; i < 10; ++i)
    {
        Lanes8 y = shelved[i];
        Allpass* sections[2] = { &allpass1[i], &allpass2[i] };
        for (int stage = 0; stage < 2; ++stage)
        {
            DelayBuffer& buffer = sections[stage]->buffer;
            const Lanes8 gain = broadcast8(lanes.allpassGain[stage][i]);
            const Lanes8 decay = broadcast8(lanes.allpassDecay[stage][i]);
            const Lanes8 u = reads.eight(buffer, base + lanes.allpassDelay[stage][i] + 1) * decay;
            const Lanes8 w = y + gain * u;
            storeFrom(buffer.data() + base, w);
            y = u - gain * w;
        }
        out[i] = y;
    }

    // Each line's input sums its feeds in column order; a frame's feed takes
    // the line outputs of the frame before (the next lane, or the last chunk).
    Lanes8 feed[10];
    for (int j = 0; j < 10; ++j)
    {
        const Lanes8 previous = __builtin_shuffle(out[j], broadcast8(lineOut[j]), Mask8 { 1, 2, 3, 4, 5, 6, 7, 8 });
        feed[j] = o.taps[j] + o.middle[j] + previous;
        lineOut[j] = out[j][0];
    }
    for (int i = 0; i < 10; ++i)
    {
        Lanes8 sum {};
        for (int j = 0; j < 10; ++j)
            sum = sum + loadAs<Lanes8>(feedbackEights[i][j]) * feed[j];
        storeFrom(lines[i].buffer.data() + base, sum);
    }

    // The output rings (each read at least a chunk back), and the mix.
    storeFrom(earlyLeft.buffer.data() + base, earlySide(o.taps, o.middle, 0));
    storeFrom(lateLeft.buffer.data() + base, sideSum(out, 0));
    storeFrom(earlyRight.buffer.data() + base, earlySide(o.taps, o.middle, 1));
    storeFrom(lateRight.buffer.data() + base, sideSum(out, 1));
    const Lanes8 A = reads.eight(earlyLeft.buffer, base + earlyTap);
    const Lanes8 B = reads.eight(earlyRight.buffer, base + earlyTap);
    const Lanes8 C = reads.eight(lateLeft.buffer, base + lateTap);
    const Lanes8 D = reads.eight(lateRight.buffer, base + lateTap);

    Lanes8 outL = eightLanes([&](int l) { return left[n - 1 - l]; });
    Lanes8 outR = eightLanes([&](int l) { return right[n - 1 - l]; });
    mixWet(outL, outR, A, B, C, D, earlyLevel, lateLevel, mix);
    for (int j = 0; j < n; ++j)
        x[j] = Stereo { static_cast<double>(outL[n - 1 - j]), static_cast<double>(outR[n - 1 - j]) };
}
} // namespace pluvo::reverb
