#pragma once

#include <cstdint>

#include "ReverbPrimitives.h"

namespace pluvo::reverb
{
// Frames per chunk of the chunked code: eight lanes, one frame each.
inline constexpr int chunkFrames = 8;

// Decay rate (per second) of the early taps and middle lines.
inline constexpr float earlyDecayRate = 3.8398123f;

// A tap's output: gain times the linear interpolation between its two
// neighbouring samples a (nearer) and b.
template <typename V>
PLUVO_INLINE V tapValue(const V& gain, const V& fraction, const V& a, const V& b) noexcept
{
    return gain * ((1.0f - fraction) * a + fraction * b);
}

// The middle lines' shared filter: a critically damped two-pole low-pass at
// 12000 Hz scaled by gain (the last middle line's).
Biquad middleLowPass(float sampleRate, float gain) noexcept;

// Early reflections: the mono input, band-limited, feeds ten slowly modulated
// taps; a fixed mix of the taps feeds ten further (feedback-free) delay lines.
struct EarlyNetwork
{
    // The taps' and middle lines' outputs: floats of a frame, or lanes of a
    // chunk of frames (lane L frame chunkFrames - 1 - L, the lines' memory order).
    template <typename V>
    struct Outputs
    {
        V taps[10];
        V middle[10];
    };
    using Output = Outputs<float>;

    Svf inputLowPass;
    Svf inputHighPass;
    Ring inputLine;
    Ring middleLines[10];
    // The taps' oscillators, delays, offsets and fractions, one lane per tap
    // (lanes 10 to 15 are 0), so that the ten move side by side.
    alignas(64) float spinCos[16] = {};
    alignas(64) float spinSin[16] = {}; // modulates the tap delays
    alignas(64) float spinRate[16] = {};
    alignas(64) float tapDelay[16] = {}; // samples, whole numbers
    alignas(64) float tapFraction[16] = {};
    alignas(64) int32_t tapOffset[16] = {};
    float spinDepth = 0.0f;
    int32_t spinCounter = 7; // the taps move on every eighth frame, starting with the first
    // Frames back the farthest read can go, with a margin: after a clear, no
    // read reaches a sample older than the clear from this many frames on.
    int32_t reach = 0;
    alignas(64) float tapGain[16] = {};
    int32_t middleDelay[10] = {}; // whole samples, multiples of 8
    // The low-pass of every middle line, and the ten lines' states side by
    // side, one lane per line.
    Biquad middleFilter;
    alignas(64) float middleState[2][16] = {};
    // The middle mix: middleMatrix, row i scaled by middle line i's decay.
    MixMatrix middleMix;

    void prepare(float sampleRate);
    // Clears the signal state and restarts the oscillators; the lines are
    // cleared lazily (Ring::clear), zeroAll zeros them at once.
    void reset();
    void zeroAll();
    // Before the next frames frames, written frames after a clear: zeros
    // what they can read of the lines' samples older than the clear (the
    // middle lines' by Ring::zeroAhead, the input line's just around each
    // moving tap); returns how many samples it zeroed.
    int32_t zeroAhead(int32_t written, int32_t frames) noexcept;
    Output tick(float left, float right) noexcept;
    // tick with the input line and middle lines stepped by step, leaving
    // the position to the caller.
    PLUVO_INLINE Output tickWith(const RingStep& step, float left, float right) noexcept;
    // tickWith over chunkFrames frames stepped by step (a ChunkStep: the
    // block path's run code), without stepping the positions; left and
    // right in frame order, out an Outputs of Lanes8. Needs middle-line
    // delays of at least chunkFrames.
    template <typename Step, typename Chunk>
    PLUVO_INLINE void tickChunk(const Step& step, const float* left, const float* right, Chunk& out) noexcept;

private:
    // reset apart from the lines.
    void restart() noexcept;
    // The mono input, band-limited: the sample the input line stores.
    PLUVO_INLINE float filterInput(float left, float right) noexcept
    {
        return inputHighPass.tick(inputLowPass.tick(left + right, lowPassScale), highPassScale);
    }
    // f(line) for the input line and every middle line.
    template <typename F>
    PLUVO_INLINE void forEachLine(const F& f)
    {
        f(inputLine);
        for (auto& line : middleLines)
            f(line);
    }
    // The middle filters of lines first onwards (one per lane of V) over
    // count frames x, in the order count - 1 down to 0.
    template <typename V>
    PLUVO_INLINE void filter(int first, V* x, int count) noexcept;
    // Steps the tap oscillators c and s (spinCos and spinSin, or copies)
    // moves times, and places the taps for the new sines: their offsets and
    // fractions. The taps move every eighth frame.
    PLUVO_INLINE void spinTaps(int32_t moves, float (&c)[16], float (&s)[16], int32_t (&offset)[16],
                               float (&fraction)[16]) const noexcept;
    // The taps' offsets at the frame frames from now (1: the next frame).
    void offsetsAhead(int32_t frames, int32_t* offsets) const noexcept;

    // After a clear, frame w reads tap i's old samples at indices
    // tapOffset[i] - w and one above (offsets change by at most 1 a move,
    // so these only fall); the input line is zero from tapZeroedFrom[i] up
    // to tap i's first read after the clear.
    int32_t tapZeroedFrom[10] = {};

    float lowPassScale = 0.0f;  // inputLowPass.scale(), fixed by prepare
    float highPassScale = 0.0f; // inputHighPass.scale(), fixed by prepare
};

extern const float earlyTimes[10];
extern const float earlySigns[10];
extern const float middleTimes[10];
extern const float spinRateFactors[10];
extern const float middleMatrix[10][10];
// Delay of middle line i in whole samples at sampleRate.
int32_t middleDelayAt(float sampleRate, int i) noexcept;
} // namespace pluvo::reverb
