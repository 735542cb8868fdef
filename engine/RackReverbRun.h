#pragma once

// The reverb's run code: runs of frames, taken a chunk of eight
// frames at a time line by line wherever no read reaches into its own chunk.

#include "RunCode.h"
#include "ReverbTick.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace pluvo::reverb
{
static_assert(sizeof(Lanes8) == chunkFrames * sizeof(float), "a chunk holds one frame per lane of a Lanes8");

// Ten lines' filters over eight frames: in[i][l] is line i's input at lane
// l, out[i] receives its output. The filters run frame by frame (lanes 7
// down to 0), the lines side by side: run(first, x, 8) filters lines first
// onwards over frames x, lines 0 to 7 in a Lanes8 each frame, 8 and 9 in a
// Lanes4 (lanes 2 and 3 zero).
template <typename Run>
PLUVO_INLINE void acrossLines(const float (&in)[10][8], Lanes8 (&out)[10], const Run& run) noexcept
{
    for (int i = 0; i < 8; ++i)
        out[i] = loadAs<Lanes8>(in[i]);
    transpose8(out); // out[l]: lane l's frame
    run(0, out, 8);
    transpose8(out); // out[i]: line i
    Lanes4 rest[8];
    for (int l = 0; l < 8; ++l)
        rest[l] = Lanes4 { in[8][l], in[9][l], 0.0f, 0.0f };
    run(8, rest, 8);
    for (int i = 8; i < 10; ++i)
        out[i] = eightLanes([&](int l) { return rest[l][i - 8]; });
}

// Row i of mix over a chunk's ten inputs in, summed in column order.
PLUVO_INLINE Lanes8 mixRow(const MixMatrix& mix, int i, const Lanes8* in) noexcept
{
    Lanes8 sum {};
    for (int j = 0; j < 10; ++j)
        sum = sum + broadcast8(mix.columns[j][i]) * in[j];
    return sum;
}

// The rings of a chunk of frames stepped together like RingStep's: the
// chunk's frames are written at once from base on (lane l at base + l, the
// chunk's last frame at base), and read lane by lane the same distances back
// as the frame-by-frame code: eight neighbouring samples, or one sample. With
// wraps, an index may pass the end of the buffer (staying below twice its
// size) and wrap to its start; without, none does.
template <bool wraps>
struct ChunkStep
{
    int32_t base;

    PLUVO_INLINE void write(Ring& line, const Lanes8& x) const noexcept
    {
        storeFrom(line.buffer.data() + base, x);
    }

    // Lane l: the sample n + l indices above base.
    PLUVO_INLINE Lanes8 read(const Ring& line, int32_t n) const noexcept
    {
        const int32_t index = wrapped(line, base + n);
        if (wraps && index > static_cast<int32_t>(line.buffer.size()) - 8)
            return eightLanes([&](int l) { return one(line, index + l); });
        return loadAs<Lanes8>(line.buffer.data() + index);
    }

    PLUVO_INLINE float one(const Ring& line, int32_t index) const noexcept
    {
        return line.buffer[static_cast<std::size_t>(wrapped(line, index))];
    }

    PLUVO_INLINE static int32_t wrapped(const Ring& line, int32_t index) noexcept
    {
        const int32_t size = static_cast<int32_t>(line.buffer.size());
        return wraps && index >= size ? index - size : index;
    }
};

template <typename Step, typename Chunk>
PLUVO_INLINE void EarlyNetwork::tickChunk(const Step& step, const float* left, const float* right, Chunk& out) noexcept
{
    constexpr int n = chunkFrames;

    // The input line first: every tap of the chunk reads it at this frame or earlier.
    for (int j = 0; j < n; ++j)
        inputLine.buffer[static_cast<std::size_t>(step.base + (n - 1 - j))] = filterInput(left[j], right[j]);

    // The taps move at exactly one frame of every eight; frames from that
    // one on (lanes up to n - 1 - moved) read the new offsets.
    int32_t oldOffset[10];
    alignas(64) float oldFraction[16];
    std::memcpy(oldOffset, tapOffset, sizeof oldOffset);
    std::memcpy(oldFraction, tapFraction, sizeof oldFraction);
    const int moved = 7 - spinCounter;
    spinTaps(1, spinCos, spinSin, tapOffset, tapFraction); // the counter is back where it started after eight frames
    const Mask8 lane { 0, 1, 2, 3, 4, 5, 6, 7 };
    const Mask8 late = lane <= Mask8 {} + (n - 1 - moved);
    for (int i = 0; i < 10; ++i)
    {
        Lanes8 a = step.read(inputLine, tapOffset[i]);
        Lanes8 b = step.read(inputLine, tapOffset[i] + 1);
        if (oldOffset[i] != tapOffset[i]) // mostly the offsets stay and only the fraction moves
        {
            a = late ? a : step.read(inputLine, oldOffset[i]);
            b = late ? b : step.read(inputLine, oldOffset[i] + 1);
        }
        const Lanes8 fraction = late ? broadcast8(tapFraction[i]) : broadcast8(oldFraction[i]);
        out.taps[i] = tapValue(broadcast8(tapGain[i]), fraction, a, b);
    }

    // The middle lines: feeds summed in column order, written whole, then
    // read at least a chunk back.
    alignas(32) float in[10][n];
    for (int i = 0; i < 10; ++i)
    {
        step.write(middleLines[i], mixRow(middleMix, i, out.taps));
        storeFrom(in[i], step.read(middleLines[i], middleDelay[i]));
    }

    // The filters run frame by frame, the lines side by side.
    acrossLines(in, out.middle, [&](int first, auto* x, int count) { filter(first, x, count); });
}

PLUVO_INLINE void Network::tickRun(Stereo* x, int count) noexcept
{
    zeroAhead(count);
    for (int i = 0; i < count;)
    {
        // Whole chunks while no write wraps; single frames otherwise.
        const int32_t top = RingStep(lines[0]).position;
        const int chunks = chunked ? std::min(count - i, static_cast<int>(top) + 1) / chunkFrames : 0;
        if (chunks == 0)
        {
            const Frame wet = tickFrame(static_cast<float>(x[i].left), static_cast<float>(x[i].right));
            x[i++] = Stereo { static_cast<double>(wet.left), static_cast<double>(wet.right) };
            continue;
        }
        // Reads wrap nowhere from the first chunk on where they wrap nowhere
        // in it: where the farthest read from top stays inside the buffer.
        const bool flat = top + clearSpan < static_cast<int32_t>(lines[0].buffer.size());
        for (int c = 0; c < chunks; ++c)
        {
            const int j = c * chunkFrames;
            const int32_t base = top - (j + chunkFrames - 1); // index of the chunk's last frame
            if (flat)
                tickChunk(ChunkStep<false> { base }, x + i + j);
            else
                tickChunk(ChunkStep<true> { base }, x + i + j);
        }
        lines[0].position = top - (chunks * chunkFrames - 1);
        i += chunks * chunkFrames;
    }
}

template <typename Step>
PLUVO_INLINE void Network::tickChunk(const Step& step, Stereo* x) noexcept
{
    constexpr int n = chunkFrames;

    float left[n];
    float right[n];
    for (int j = 0; j < n; ++j)
    {
        left[j] = static_cast<float>(x[j].left);
        right[j] = static_cast<float>(x[j].right);
    }
    EarlyNetwork::Outputs<Lanes8> o;
    early.tickChunk(step, left, right, o);

    // The lines' outputs, a chunk at once; lines 0 and 5 swing, their
    // oscillators stepping frame by frame.
    alignas(32) float lineRead[10][n];
    for (int i = 0; i < 10; ++i)
        if (i != 0 && i != 5)
            storeFrom(lineRead[i], step.read(lines[i], lanes.lineDelay[i]));
    for (int m = 0; m < 2; ++m)
    {
        alignas(32) float swing[n];
        for (int j = 0; j < n; ++j)
        {
            oscillatorStep(lfoCos[m], lfoSin[m], lfoRate[m]);
            swing[n - 1 - j] = lfoSin[m];
        }
        const Ring& line = lines[m * 5];
        storeFrom(lineRead[m * 5], interpolatedRead(swingDelay(m * 5, loadAs<Lanes8>(swing)), [&](const Mask8& whole, int k) PLUVO_INLINE_LAMBDA {
                      return eightLanes([&](int l) { return step.one(line, step.base + l + whole[l] + k); });
                  }));
    }

    // The shelves run frame by frame, the lines side by side.
    Lanes8 shelved[10];
    acrossLines(lineRead, shelved, [&](int first, auto* values, int count) { shelve(first, values, count); });

    // The allpasses line by line: reads of a chunk, arithmetic, writes.
    Lanes8 out[10];
    for (int i = 0; i < 10; ++i)
    {
        Lanes8 y = shelved[i];
        for (int stage = 0; stage < 2; ++stage)
        {
            Lanes8 written;
            y = allpassTick(y, step.read(allpasses[stage][i], lanes.allpassDelay[stage][i] + 1),
                            broadcast8(lanes.allpassGain[stage][i]), broadcast8(lanes.allpassDecay[stage][i]), written);
            step.write(allpasses[stage][i], written);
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
        step.write(lines[i], mixRow(feedbackMix, i, feed));

    // The output rings (each read at least a chunk back), and the mix.
    Lanes8 outL = eightLanes([&](int l) { return left[n - 1 - l]; });
    Lanes8 outR = eightLanes([&](int l) { return right[n - 1 - l]; });
    outputRings(step, o.taps, o.middle, out, outL, outR);
    for (int j = 0; j < n; ++j)
        x[j] = Stereo { static_cast<double>(outL[n - 1 - j]), static_cast<double>(outR[n - 1 - j]) };
}
} // namespace pluvo::reverb

namespace pluvo
{
PLUVO_INLINE void RackReverb::tickRun(Stereo* x, int count) noexcept
{
    // Frames of a switch or a fade, and idle frames, one at a time; the
    // network then runs on its own for the rest.
    int i = 0;
    for (; i < count && ! (active && initialised && wasActive && fadeCounter >= fadeLength); ++i)
        x[i] = tick(x[i]);
    if (i < count)
        network.tickRun(x + i, count - i);
}
} // namespace pluvo
