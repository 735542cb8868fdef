#pragma once

#include <algorithm>
#include <cstdint>

#include "EarlyNetwork.h"
#include "Probe.h"
#include "ReverbPrimitives.h"
#include "Stereo.h"

namespace pluvo::reverb
{
// Decay rate (per second) of the late lines and their allpasses.
inline constexpr float lateDecayRate = 2.7805538f;
// Lines 0 and 5 swing their delays by this share (2.75 %).
inline constexpr float swingDepth = 0.027506242f;
// The levels of the early and the late sound the reverb stage runs the
// network with, and the level the wet gains are measured against.
inline constexpr float earlyLevel = 0.03f;
inline constexpr float lateLevel = 1.9953f;
inline constexpr float levelReference = 1.9953f;

// The damping shelf of a line whose whole length (line and both allpasses)
// is length samples: gain 1 below about 4500 Hz, exp(-2.14005 length /
// sampleRate) above; states 0.
Svf lineShelf(float sampleRate, float length) noexcept;

// Ten-line feedback delay network behind the early reflections: modulated lines
// 0 and 5, a high-shelf damping filter and two allpasses per line, and four
// output rings that delay and pan the early and late sound before the dry mix.
// Every ring of both halves has one size and is written once a frame, so all
// share the position of lines[0] (RingStep).
struct Network
{
    struct Frame
    {
        float left;
        float right;
    };

    EarlyNetwork early;
    Ring lines[10];
    // The two allpass sections of each line, [stage][line]; each delays by
    // its whole delay plus one sample.
    Ring allpasses[2][10];
    float lineOut[10] = {}; // outputs of the previous frame
    float lfoCos[2] = {};
    float lfoSin[2] = {}; // modulate lines 0 and 5
    float lfoRate[2] = {};
    Ring earlyLeft;
    Ring earlyRight;
    Ring lateLeft;
    Ring lateRight;
    // Early level, late level, direct weight, cross weight.
    float levels[4] = { 0.19311692f, 0.20890516f, 0.9914449f, 0.13052613f };
    int32_t earlyTap = 0;
    int32_t lateTap = 0;

    // The per-line settings and the shelves' states, one lane per line
    // (lanes 10 to 15 are padding), so that the shelves and allpasses of the
    // ten lines run side by side. Fixed by prepare, apart from the states;
    // the allpasses' states are their rings.
    struct Lanes
    {
        alignas(64) float ic1[16];
        alignas(64) float ic2[16];
        alignas(64) float g[16];
        alignas(64) float k[16];
        alignas(64) float scale[16]; // the shelf's Svf::scale()
        alignas(64) float lowGain[16];
        alignas(64) float bandGain[16];
        alignas(64) float highGain[16];
        alignas(64) float allpassGain[2][16];
        alignas(64) float allpassDecay[2][16];
        int32_t allpassDelay[2][10]; // whole samples, multiples of 8
        int32_t lineDelay[10];       // whole samples, multiples of 8
    };
    Lanes lanes = {};
    // The feedback mix: lateMatrix, row i scaled by line i's decay.
    MixMatrix feedbackMix;

    void prepare(float sampleRate);
    // Clears the signal state of both halves and restarts the oscillators;
    // the rings are cleared lazily (Ring::clear), at no more cost than the
    // frames that follow read. zeroAll zeros them at once.
    void reset();
    void zeroAll();
    // The wet/dry position, 0 to 1, of the frames that follow.
    void setMix(float mix) noexcept;
    Frame tick(float left, float right) noexcept;
    // tick over count frames in place (the block path's run code), a chunk
    // at a time where it can.
    PLUVO_INLINE void tickRun(Stereo* x, int count) noexcept;

private:
    // The dry weight and the wet gains of the early and late sound, set by setMix.
    float mix = 0.0f;
    float dryGain = 1.0f;
    float earlyGain = 0.0f;
    float lateGain = 0.0f;
    // Sets the three for mix and levels.
    void setGains() noexcept;

    // tick without zeroing ahead of the clear (tickRun zeros ahead of a whole run).
    PLUVO_INLINE Frame tickFrame(float left, float right) noexcept;
    // tickFrame over the chunkFrames frames x, stepped by step (a ChunkStep
    // whose writes do not wrap): line by line over the chunk where the
    // frame-by-frame code goes frame by frame over the lines. No read reaches
    // a frame of its own chunk (chunked), so every line's reads of a chunk
    // come before its writes, each a run of neighbouring samples.
    template <typename Step>
    PLUVO_INLINE void tickChunk(const Step& step, Stereo* x) noexcept;
    // The shelves of lines first onwards (one per lane of V) over count
    // frames x, in the order count - 1 down to 0.
    template <typename V>
    PLUVO_INLINE void shelve(int first, V* x, int count) noexcept;
    // The delay of swinging line i (0 or 5) for the oscillator value sine.
    template <typename V>
    PLUVO_INLINE V swingDelay(int i, const V& sine) const noexcept
    {
        return delayTime(lanes.lineDelay[i]) * (1.0f + sine * swingDepth);
    }
    // The whole part of swinging line n * 5's delay at the frame frames
    // from now (1: the next frame).
    int32_t swingAhead(int n, int32_t frames) const noexcept;
    // The output rings, stepped by step, from the early outputs taps and
    // middle and the lines' new outputs out; their delayed sound is mixed
    // into the dry left and right (in place). Floats for one frame, or lanes
    // of frames.
    template <typename V, typename Step>
    PLUVO_INLINE void outputRings(const Step& step, const V* taps, const V* middle, const V* out, V& left,
                                  V& right) noexcept;
    // reset apart from the rings.
    void restart() noexcept;
    // f(ring) for every ring of this half: lines, allpasses, output rings.
    template <typename F>
    PLUVO_INLINE void forEachRing(const F& f)
    {
        for (int i = 0; i < 10; ++i)
        {
            f(lines[i]);
            f(allpasses[0][i]);
            f(allpasses[1][i]);
        }
        for (Ring* ring : { &earlyLeft, &earlyRight, &lateLeft, &lateRight })
            f(*ring);
    }
    // Before the next frames frames: zeros what they can read of the rings'
    // samples older than the last clear, while any read can still reach one.
    PLUVO_INLINE void zeroAhead(int32_t frames) noexcept
    {
        if (sinceClear < clearSpan)
            zeroAheadOfClear(frames);
    }
    // zeroAhead while some read can reach: the rings with fixed reads by
    // Ring::zeroAhead, the swinging lines just around their moving reads.
    void zeroAheadOfClear(int32_t frames) noexcept;
    // After a clear, frame w reads swinging line n * 5's old samples at
    // indices m - w and one above, m the whole part of its delay (which
    // moves by less than a sample a frame, so these only fall); the line is
    // zero from swingZeroedFrom[n] up to its first read after the clear.
    int32_t swingZeroedFrom[2] = {};
    int32_t sinceClear = 0; // frames since the last clear, up to clearSpan
    // Frames back the farthest read of any ring can go, with a margin.
    int32_t clearSpan = 0;

public:
    // The engine's test seam (Probe.h): whether clears zero at once, and
    // what the lazy ones have zeroed.
    Probe probe;
    // True when every read of a ring reaches at least a chunk of frames back,
    // so that tickRun takes them a chunk at a time; fixed by prepare.
    bool chunked = false;
};

extern const float fdnTimes[10];
extern const int32_t permutation[10];
extern const float allpass1Times[10];
extern const float allpass2Times[10];
extern const float lateMatrix[10][10];
} // namespace pluvo::reverb
