#pragma once

// The reverb's per-frame code, the ten lines of each network side by side
// in vector lanes: for the engine's own sources only (the plain path, the
// block path's run headers), so that Engine.h's includers compile no
// vector code.

#include <cstring>

#include "Lanes.h"
#include "RackReverb.h"
#include "Radians.h"

namespace pluvo::reverb
{
// Filters with two states side by side, one per lane of V, over count
// frames x in the order count - 1 down to 0: step(x[l], s1, s2) filters
// x[l] in place, with the states loaded from state1 and state2 and stored
// back after. (Vectors pass by reference only, never by value or as a
// result, so no calling convention for them applies.)
template <typename V, typename Step>
PLUVO_INLINE void runLanes(float* state1, float* state2, V* x, int count, const Step& step) noexcept
{
    V s1 = loadAs<V>(state1);
    V s2 = loadAs<V>(state2);
    for (int l = count - 1; l >= 0; --l)
        step(x[l], s1, s2);
    storeFrom(state1, s1);
    storeFrom(state2, s2);
}

// x in every lane of V (x - 0 is x for every x, -0 included).
template <typename V>
PLUVO_INLINE V splat(float x) noexcept
{
    return x - V {};
}

// The per-frame code, inline for every processing path.
PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tick(float left, float right) noexcept
{
    const RingStep step(inputLine);
    const Output out = tickWith(step, left, right);
    inputLine.position = step.position; // the lines' shared position
    return out;
}

PLUVO_INLINE void EarlyNetwork::spinTaps(int32_t moves, float (&c)[16], float (&s)[16], int32_t (&offset)[16],
                                         float (&fraction)[16]) const noexcept
{
    Lanes16 cosine = loadAs<Lanes16>(c);
    Lanes16 sine = loadAs<Lanes16>(s);
    for (int32_t m = 0; m < moves; ++m)
        oscillatorStep(cosine, sine, loadAs<Lanes16>(spinRate));
    storeFrom(c, cosine);
    storeFrom(s, sine);
    // The delays are never negative, so truncation gives their floor.
    const Lanes16 d = loadAs<Lanes16>(tapDelay) * (1.0f + sine * spinDepth);
    const Lanes16 fl = __builtin_convertvector(__builtin_convertvector(d, Mask16), Lanes16);
    const Lanes16 one = broadcast16(1.0f);
    const Mask16 whole = __builtin_convertvector((fl < one ? one : fl) - one, Mask16);
    std::memcpy(offset, &whole, sizeof offset);
    storeFrom(fraction, d - fl);
}

PLUVO_INLINE EarlyNetwork::Output EarlyNetwork::tickWith(const RingStep& step, float left, float right) noexcept
{
    const float y = filterInput(left, right);

    if (spinCounter++ >= 7)
    {
        spinCounter = 0;
        spinTaps(1, spinCos, spinSin, tapOffset, tapFraction);
    }

    // The input line and the middle lines step together.
    step.write(inputLine, y);

    // The ten taps side by side.
    Output out;
    const Lanes16 a = tenLanes([&](int i) { return step.read(inputLine, tapOffset[i]); });
    const Lanes16 b = tenLanes([&](int i) { return step.read(inputLine, tapOffset[i] + 1); });
    storeFirst(out.taps, tapValue(loadAs<Lanes16>(tapGain), loadAs<Lanes16>(tapFraction), a, b), 10);

    // Each middle line's input sums the taps in column order.
    alignas(64) float feed[16];
    mixTen(middleMix.columns, [&](int j) { return out.taps[j]; }, feed);

    for (int i = 0; i < 10; ++i)
        step.write(middleLines[i], feed[i]);

    // Each middle line's filter, all ten side by side.
    Lanes16 in = tenLanes([&](int i) { return step.read(middleLines[i], middleDelay[i]); });
    filter(0, &in, 1);
    storeFirst(out.middle, in, 10);
    return out;
}

template <typename V>
PLUVO_INLINE void EarlyNetwork::filter(int first, V* x, int count) noexcept
{
    const V b0 = splat<V>(middleFilter.b0);
    const V b1 = splat<V>(middleFilter.b1);
    const V b2 = splat<V>(middleFilter.b2);
    const V a1 = splat<V>(middleFilter.a1);
    const V a2 = splat<V>(middleFilter.a2);
    runLanes(middleState[0] + first, middleState[1] + first, x, count,
             [&](V& y, V& s1, V& s2) { y = biquadTick(y, s1, s2, b0, b1, b2, a1, a2); });
}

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
PLUVO_INLINE Network::Frame Network::tick(float left, float right) noexcept
{
    zeroAhead(1);
    return tickFrame(left, right);
}

PLUVO_INLINE Network::Frame Network::tickFrame(float left, float right) noexcept
{
    const RingStep step(lines[0]);
    const EarlyNetwork::Output o = early.tickWith(step, left, right);

    for (int n = 0; n < 2; ++n)
        oscillatorStep(lfoCos[n], lfoSin[n], lfoRate[n]);

    // Each line's input sums its feeds (early taps, middle lines and the line
    // outputs of the previous frame) in column order.
    alignas(64) float input[16];
    mixTen(feedbackMix.columns, [&](int j) { return o.taps[j] + o.middle[j] + lineOut[j]; }, input);

    // The lines, allpasses and output rings all step together.
    float newOut[10];
    for (int i = 0; i < 10; ++i)
    {
        step.write(lines[i], input[i]);
        newOut[i] = step.read(lines[i], lanes.lineDelay[i]);
    }
    for (int n = 0; n < 2; ++n)
        newOut[n * 5] = interpolatedRead(swingDelay(n * 5, lfoSin[n]), [&](int32_t m, int k) { return step.read(lines[n * 5], m + k); });

    // Each line's shelf, all ten side by side.
    Lanes16 y = tenLanes([&](int i) { return newOut[i]; });
    shelve(0, &y, 1);

    // Each allpass of every line, all ten side by side. The read uses the
    // position before this frame's step, one sample further back.
    const auto allpassStage = [&](int stage) PLUVO_INLINE_LAMBDA {
        const auto delayed = tenLanes([&](int i) { return step.read(allpasses[stage][i], lanes.allpassDelay[stage][i] + 1); });
        Lanes16 w;
        y = allpassTick(y, delayed, loadAs<Lanes16>(lanes.allpassGain[stage]), loadAs<Lanes16>(lanes.allpassDecay[stage]), w);
        alignas(64) float written[16];
        storeFrom(written, w);
        for (int i = 0; i < 10; ++i)
            step.write(allpasses[stage][i], written[i]);
    };
    allpassStage(0);
    allpassStage(1);
    storeFirst(lineOut, y, 10);

    outputRings(step, o.taps, o.middle, lineOut, left, right);
    lines[0].position = step.position; // every ring's position
    return { left, right };
}

template <typename V, typename Step>
PLUVO_INLINE void Network::outputRings(const Step& step, const V* taps, const V* middle, const V* out, V& left,
                                       V& right) noexcept
{
    step.write(earlyLeft, earlySide(taps, middle, 0));
    step.write(lateLeft, sideSum(out, 0));
    step.write(earlyRight, earlySide(taps, middle, 1));
    step.write(lateRight, sideSum(out, 1));
    const V A = step.read(earlyLeft, earlyTap);
    const V B = step.read(earlyRight, earlyTap);
    const V C = step.read(lateLeft, lateTap);
    const V D = step.read(lateRight, lateTap);

    const V wetL = earlyGain * A + lateGain * C;
    const V wetR = earlyGain * B + lateGain * D;
    left = left * dryGain + (wetL * levels[2] + wetR * levels[3]);
    right = right * dryGain + (wetR * levels[2] + wetL * levels[3]);
}

template <typename V>
PLUVO_INLINE void Network::shelve(int first, V* x, int count) noexcept
{
    const V g = loadAs<V>(lanes.g + first);
    const V k = loadAs<V>(lanes.k + first);
    const V a = loadAs<V>(lanes.scale + first);
    const V lowGain = loadAs<V>(lanes.lowGain + first);
    const V bandGain = loadAs<V>(lanes.bandGain + first);
    const V highGain = loadAs<V>(lanes.highGain + first);
    runLanes(lanes.ic1 + first, lanes.ic2 + first, x, count,
             [&](V& y, V& ic1, V& ic2) { y = svfTick(y, ic1, ic2, g, k, a, lowGain, bandGain, highGain); });
}
} // namespace pluvo::reverb

namespace pluvo
{
PLUVO_INLINE Stereo RackReverb::tick(Stereo x) noexcept
{
    if (! initialised)
    {
        // The first tick takes the on/off state at once, without a fade.
        wasActive = active;
        initialised = true;
    }
    else if (active != wasActive)
    {
        if (active)
        {
            // No old tail survives into the fade-in.
            if (network.probe.eagerClear)
                network.zeroAll();
            else
                network.reset();
        }
        fadeCounter = 0;
        wasActive = active;
    }

    if (! active && fadeCounter >= fadeLength)
        return x;

    const float l = static_cast<float>(x.left);
    const float r = static_cast<float>(x.right);
    const reverb::Network::Frame wet = network.tick(l, r);

    if (fadeCounter < fadeLength)
    {
        float m = 0.5f - 0.5f * reverb::cosRounded(static_cast<float>(fadeCounter) * pi / static_cast<float>(fadeLength));
        if (! wasActive)
            m = 1.0f - m; // fading out
        ++fadeCounter;
        return { static_cast<double>(wet.left * m + l * (1.0f - m)), static_cast<double>(wet.right * m + r * (1.0f - m)) };
    }
    return { static_cast<double>(wet.left), static_cast<double>(wet.right) };
}
} // namespace pluvo
