// The reverb network runs its lines, filters and allpasses side by side in
// vector lanes with one shared ring position. This test runs a plain scalar
// model of the same network, one step after another in single precision, and
// requires every output sample to match bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ReverbTick.h"

namespace
{
using pluvo::reverb::fastExp2;
using pluvo::reverb::fastTan;

// Each value is computed in double precision and rounded to float only once, so the result does
// not depend on the platform's single-precision sine or cosine.
float sinF(float x) { return (float) std::sin((double) x); }
float cosF(float x) { return (float) std::cos((double) x); }

// Each write moves the position down by one before storing, so read(0) is the newest sample and
// read(n) is the one written n frames earlier. With size 5, the first write wraps the position
// from 0 to 4.
struct PlainRing
{
    std::vector<float> buffer;
    int position = 0;

    void init(int size)
    {
        buffer.assign((size_t) size, 0.0f);
        position = 0;
    }
    // Re-initialises at the current size, which zeroes every sample and resets the position to 0.
    void clear() { init((int) buffer.size()); }
    void write(float x)
    {
        if (position == 0)
            position = (int) buffer.size();
        --position;
        buffer[(size_t) position] = x;
    }
    // n is taken modulo the size, so a delay of the size or more wraps round to newer samples.
    float read(int n) const { return buffer[(size_t) ((position + n) % (int) buffer.size())]; }
};

// The fields are in the order used by the brace initialisers in prepare: the two integrator
// states, g, k, then the low, band and high output weights.
struct PlainSvf
{
    float ic1 = 0, ic2 = 0, g = 0, k = 0, lowGain = 0, bandGain = 0, highGain = 0;

    float tick(float x)
    {
        const float a = g / (1.0f + g * (g + k));
        const float v = a * ((x - ic2) - (g + k) * ic1);
        const float w = a * (ic1 + g * (x - ic2));
        const float band = ic1 + v;
        const float low = ic2 + w;
        // Each integrator state moves on by twice its increment, and this must happen after band
        // and low are taken from the old states.
        ic1 = ic1 + 2.0f * v;
        ic2 = ic2 + 2.0f * w;
        const float high = x - k * band - low;
        return lowGain * low + bandGain * band + highGain * high;
    }
};

// s1 and s2 carry the pending terms from one call to the next, so y depends only on b0, the input
// and the state left by the previous call.
struct PlainBiquad
{
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;

    float tick(float x)
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The delayed sample is read before the position moves. After the write it lies delay+1 frames
// behind the new input, and it is scaled by decay before it meets the gain.
struct PlainAllpass
{
    std::vector<float> buffer;
    int position = 0;
    float delay = 0, gain = 0, decay = 0;

    float tick(float x)
    {
        const int size = (int) buffer.size();
        // delay is stored as a float ending in .01, so the cast truncates to the intended whole
        // number of samples.
        const float u = buffer[(size_t) ((position + (int) delay) % size)] * decay;
        const float w = x + gain * u;
        if (position == 0)
            position = size;
        --position;
        buffer[(size_t) position] = w;
        return u - gain * w;
    }
};

// Rounds factor*ms to a multiple of 8, upward unless the value is at most 0.9 above one. For
// example, 100 gives floor(107.1/8)*8 = 104 and 96.5 gives 96. The added 0.01 keeps a later int
// cast from dropping to the multiple below.
float roundDelay(float factor, float ms) { return std::floor((factor * ms + 7.1f) * 0.125f) * 8.0f + 0.01f; }

// Early reflections: the summed input is band-limited into one ring, read by ten slowly moving
// interpolated taps, and mixed by a matrix into ten further rings. Each of those rings is read at
// a fixed delay through a biquad.
struct PlainEarly
{
    PlainSvf lowPass, highPass;
    PlainRing input, middle[10];
    PlainBiquad filters[10];
    float spinCos[10], spinSin[10], spinRate[10], tapDelay[10], tapGain[10], tapFraction[10];
    float middleDelay[10], middleGain[10], mix[10][10];
    int tapOffset[10];
    // Starting at 7 makes the first tick after prepare or reset update the tap delays at once.
    // After that they are updated once every 8 ticks.
    int counter = 7;

    void startOscillators()
    {
        for (int i = 0; i < 10; ++i)
        {
            spinCos[i] = cosF((float) (i + 1) * 0.17453294f);
            spinSin[i] = sinF((float) (i + 1) * 0.17453294f);
            tapOffset[i] = 0;
            tapFraction[i] = 0.0f;
        }
        counter = 7;
    }

    void prepare(float sr)
    {
        using namespace pluvo::reverb;
        lowPass = { 0, 0, fastTan(50128.742f / sr), 1.4144272f, 1, 0, 0 };
        highPass = { 0, 0, fastTan(933.98f / sr), 2.857143f, 0, 0, 1 };
        // This is one second plus 32 frames, so a rate of 999 gives 1031.
        const int size = (int) sr + 32;
        input.init(size);
        const float factor = sr * 33.55085f * 0.001f;
        for (int i = 0; i < 10; ++i)
        {
            // The rate is scaled by sr*0.125 because the oscillators advance only once every 8
            // frames.
            spinRate[i] = 2.0f * sinF(((spinRateFactors[i] * 0.4788311f) / (sr * 0.125f)) * 3.1415927f);
            // Each tap delay is rounded to the nearest whole sample.
            tapDelay[i] = std::floor(sr * (earlyTimes[i] * 0.039942898f - 0.014889529f) + 0.5f);
            // fastExp2(127) is 1, so fastExp2(127 - x) is 2 to the power -x, an attenuation that
            // grows with the tap's delay.
            tapGain[i] = earlySigns[i] * fastExp2(127.0f - ((1.0f / sr) * tapDelay[i] - 0.0014961647f) * 3.8398123f * 1.442695f);
            middleDelay[i] = std::floor((factor * middleTimes[i] + 7.1f) * 0.125f) * 8.0f + 0.01f;
            middleGain[i] = fastExp2(127.0f - (3.8398123f / sr) * middleDelay[i] * 1.442695f);
            middle[i].init(size);
            for (int j = 0; j < 10; ++j)
                mix[i][j] = middleMatrix[i][j] * middleGain[i];
        }
        // All ten biquads get the same coefficients, with D as their shared denominator. The
        // cutoff is scaled by the last line's gain.
        const float K = 2.0f * fastTan(middleGain[9] * 12000.0f * 6.2831855f / sr);
        const float D = K * K + 4.0f * K + 4.0f;
        for (auto& f : filters)
            f = { K * K / D, 2.0f * (K * K) / D, K * K / D, (2.0f * (K * K) - 8.0f) / D, (K * K - 4.0f * K + 4.0f) / D, 0, 0 };
        startOscillators();
    }

    void reset()
    {
        lowPass.ic1 = lowPass.ic2 = highPass.ic1 = highPass.ic2 = 0.0f;
        input.clear();
        for (int i = 0; i < 10; ++i)
        {
            middle[i].clear();
            filters[i].s1 = filters[i].s2 = 0.0f;
        }
        startOscillators();
    }

    void tick(float left, float right, float* taps, float* mids)
    {
        const float y = highPass.tick(lowPass.tick(left + right));
        const int before = counter++;
        // counter is already incremented, so it is reset to 0 here and the update repeats every
        // eighth call.
        if (before >= 7)
        {
            counter = 0;
            for (int i = 0; i < 10; ++i)
            {
                spinCos[i] = spinCos[i] - spinRate[i] * spinSin[i];
                // The sine is updated from the cosine just computed rather than the old one, and
                // the reference network must use the same order to match bit for bit.
                spinSin[i] = spinSin[i] + spinRate[i] * spinCos[i];
                const float d = tapDelay[i] * (1.0f + spinSin[i] * 0.13824196f);
                const float fl = std::floor(d);
                // For d = 100.3 the offset is 99 and the fraction 0.3, so the tap blends read(99)
                // and read(100) taken after this frame's write. The clamp keeps the offset from
                // going below 0.
                tapOffset[i] = (int) (std::fmax(fl, 1.0f) - 1.0f);
                tapFraction[i] = d - fl;
            }
        }
        input.write(y);
        for (int i = 0; i < 10; ++i)
            taps[i] = tapGain[i] * ((1.0f - tapFraction[i]) * input.read(tapOffset[i]) + tapFraction[i] * input.read(tapOffset[i] + 1));
        for (int i = 0; i < 10; ++i)
        {
            float sum = 0.0f;
            // Float addition is not associative, so the sum runs over j in a fixed order to give
            // identical bits.
            for (int j = 0; j < 10; ++j)
                sum = sum + mix[i][j] * taps[j];
            middle[i].write(sum);
            mids[i] = filters[i].tick(middle[i].read((int) middleDelay[i]));
        }
    }
};

// Ten feedback lines pass through a matrix, a high shelf and two allpasses each. Separate early
// and late rings per side delay the outputs before the equal-power dry/wet mix.
struct PlainNetwork
{
    PlainEarly early;
    PlainRing lines[10], earlyL, earlyR, lateL, lateR;
    PlainSvf shelves[10];
    PlainAllpass ap1[10], ap2[10];
    float lineDelay[10], lineOut[10], feedback[10][10], lfoCos[2], lfoSin[2], lfoRate[2];
    int earlyTap = 0, lateTap = 0;

    void startOscillators()
    {
        lfoCos[0] = 1.0f;
        // The second oscillator starts with sine 1 and cosine near zero, a quarter turn ahead of
        // the first.
        lfoCos[1] = -4.371139e-08f;
        lfoSin[0] = 0.0f;
        lfoSin[1] = 1.0f;
    }

    void prepare(float sr)
    {
        using namespace pluvo::reverb;
        early.prepare(sr);
        const int size = (int) sr + 32;
        const float lineFactor = ((sr * 1.8036587f) * 0.5f) * 0.001f;
        const float ap1Factor = ((sr * 0.7214635f) * 0.75f) * 0.001f;
        const float ap2Factor = ((sr * 0.7214635f) * 0.395f) * 0.001f;
        for (int i = 0; i < 10; ++i)
        {
            // Delays are assigned through the permutation, so line permutation[i] takes time
            // fdnTimes[i].
            lineDelay[permutation[i]] = roundDelay(lineFactor, fdnTimes[i]);
            PlainAllpass* sections[2] = { &ap1[i], &ap2[i] };
            const float delays[2] = { roundDelay(ap1Factor, allpass1Times[i]), roundDelay(ap2Factor, allpass2Times[i]) };
            for (int s = 0; s < 2; ++s)
            {
                sections[s]->delay = delays[s];
                sections[s]->gain = 0.82299995f;
                sections[s]->decay = fastExp2(127.0f - (delays[s] / sr) * 2.7805538f * 1.442695f);
                sections[s]->buffer.assign((size_t) size, 0.0f);
                sections[s]->position = 0;
            }
            lines[i].init(size);
        }
        const float g0 = fastTan(28274.361f / sr);
        for (int i = 0; i < 10; ++i)
        {
            // Row i of the matrix is scaled by line i's decay, so each line's loss follows its own
            // delay.
            const float decay = fastExp2(127.0f - (2.7805538f / sr) * lineDelay[i] * 1.442695f);
            for (int j = 0; j < 10; ++j)
                feedback[i][j] = lateMatrix[i][j] * decay;
            // The shelf's high-frequency gain depends on the whole loop delay: the line plus both
            // allpasses.
            const float A = fastExp2(((1.0f / sr) * (lineDelay[i] + ap1[i].delay + ap2[i].delay)) * -2.14005f * 1.442695f + 127.0f);
            shelves[i] = { 0, 0, g0 * std::sqrt(std::sqrt(A)), 1.4357498f, 1.0f, 1.4357498f * std::sqrt(A), A };
            lineOut[i] = 0.0f;
        }
        startOscillators();
        lfoRate[0] = 2.0f * sinF((3.6113462f / sr) * 3.1415927f);
        lfoRate[1] = 2.0f * sinF((3.5284455f / sr) * 3.1415927f);
        // The same rounding to a multiple of 8 is used, then truncated to a whole tap.
        earlyTap = (int) (std::floor((sr * 0.000103950006f + 7.1f) * 0.125f) * 8.0f + 0.01f);
        lateTap = (int) (std::floor((sr * 0.030833332f + 7.1f) * 0.125f) * 8.0f + 0.01f);
        for (PlainRing* r : { &earlyL, &earlyR, &lateL, &lateR })
            r->init(size);
    }

    void reset()
    {
        early.reset();
        startOscillators();
        for (int i = 0; i < 10; ++i)
        {
            lineOut[i] = 0.0f;
            lines[i].clear();
            shelves[i].ic1 = shelves[i].ic2 = 0.0f;
            for (PlainAllpass* ap : { &ap1[i], &ap2[i] })
            {
                std::fill(ap->buffer.begin(), ap->buffer.end(), 0.0f);
                ap->position = 0;
            }
        }
        for (PlainRing* r : { &earlyL, &earlyR, &lateL, &lateR })
            r->clear();
    }

    void tick(float left, float right, float earlyLevel, float lateLevel, float mix, float& outL, float& outR)
    {
        float taps[10], mids[10], feed[10], next[10];
        early.tick(left, right, taps, mids);
        // The lines are fed this frame's taps and mids plus the previous frame's line outputs, so
        // the feedback lags by one frame.
        for (int j = 0; j < 10; ++j)
            feed[j] = taps[j] + mids[j] + lineOut[j];
        for (int n = 0; n < 2; ++n)
        {
            lfoCos[n] = lfoCos[n] - lfoRate[n] * lfoSin[n];
            lfoSin[n] = lfoSin[n] + lfoRate[n] * lfoCos[n];
        }
        for (int i = 0; i < 10; ++i)
        {
            float sum = 0.0f;
            for (int j = 0; j < 10; ++j)
                sum = sum + feedback[i][j] * feed[j];
            lines[i].write(sum);
            float x;
            if (i == 0 || i == 5)
            {
                const float d = lineDelay[i] * (1.0f + lfoSin[i / 5] * 0.027506242f);
                const int m = (int) d;
                const float a = lines[i].read(m);
                const float b = lines[i].read(m + 1);
                x = a + (b - a) * (d - (float) m);
            }
            else
            {
                x = lines[i].read((int) lineDelay[i]);
            }
            // The outputs are gathered in next and copied only after the loop, so every line in
            // this frame sees last frame's lineOut.
            next[i] = ap2[i].tick(ap1[i].tick(shelves[i].tick(x)));
        }
        std::memcpy(lineOut, next, sizeof lineOut);

        // Even taps and lines go to the left output and odd ones to the right, with the mids
        // weighted by 1.39.
        earlyL.write((taps[0] + taps[2] + taps[4] + taps[6] + taps[8]) + 1.39f * (mids[0] + mids[2] + mids[4] + mids[6] + mids[8]));
        lateL.write(lineOut[0] + lineOut[2] + lineOut[4] + lineOut[6] + lineOut[8]);
        earlyR.write((taps[1] + taps[3] + taps[5] + taps[7] + taps[9]) + 1.39f * (mids[1] + mids[3] + mids[5] + mids[7] + mids[9]));
        lateR.write(lineOut[1] + lineOut[3] + lineOut[5] + lineOut[7] + lineOut[9]);
        const float A = earlyL.read(earlyTap), C = lateL.read(lateTap);
        const float B = earlyR.read(earlyTap), D = lateR.read(lateTap);

        // s² + c² = 1 gives an equal-power blend. Mix 0 gives s = 0 and c = 1, so the output is
        // dry only.
        const float s = sinF(mix * 1.5707964f), c = cosF(mix * 1.5707964f);
        const float levels[4] = { 0.19311692f, 0.20890516f, 0.9914449f, 0.13052613f };
        const float gE = s * (((earlyLevel * levels[0]) / 1.9953f) * 0.45f);
        // With the late level of 1.9953 used by the test, the division cancels and gL is s times
        // levels[1].
        const float gL = s * ((lateLevel * levels[1]) / 1.9953f);
        const float wetL = gE * A + gL * C;
        const float wetR = gE * B + gL * D;
        // Each side takes its own wet signal at levels[2] and the other side's at levels[3].
        outL = left * c + (wetL * levels[2] + wetR * levels[3]);
        outR = right * c + (wetR * levels[2] + wetL * levels[3]);
    }
};

// Comparing raw bits tells +0 from -0 and compares NaNs by their pattern rather than always
// failing.
uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
} // namespace

// Long enough for the feedback of the longest line (7216 samples at 48 kHz)
// to come round several times; a reset and mix changes fall in the middle.
TEST(ReverbReference, NetworkMatchesPlainScalarModelBitForBit)
{
    // 999 is included as an extreme low rate, where fades and delays are only a few samples long.
    for (float rate : { 48000.0f, 44100.0f, 22050.0f, 96000.0f, 999.0f })
    {
        auto network = std::make_unique<pluvo::reverb::Network>();
        auto model = std::make_unique<PlainNetwork>();
        network->prepare(rate);
        model->prepare(rate);

        // A fixed seed, with both sides given the same l and r, makes every run and every rate
        // repeatable.
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> dist(-0.7f, 0.7f);
        // Each mix is held for 7000 frames in turn, including both ends, 0 and 1.
        const float mixes[] = { 0.5f, 0.25f, (64.0f / 127.0f) * 0.5f, 1.0f, 0.0f };
        const int frames = 40000;
        int mismatches = 0;
        // Checking stops after five mismatches so a broken build does not flood the log.
        for (int n = 0; n < frames && mismatches < 5; ++n)
        {
            if (n == frames / 2)
            {
                network->reset();
                model->reset();
            }
            const float mix = mixes[(n / 7000) % 5];
            // Bursts and silence, so that tails ring out on their own too.
            const bool loud = (n / 3000) % 3 != 2;
            const float l = loud ? dist(rng) : 0.0f;
            const float r = loud ? dist(rng) : 0.0f;
            // The mix is set before every tick because the model takes it as an argument on each
            // call.
            network->setMix(mix);
            const auto out = network->tick(l, r);
            float expectL, expectR;
            model->tick(l, r, 0.03f, 1.9953f, mix, expectL, expectR);
            if (bitsOf(out.left) != bitsOf(expectL) || bitsOf(out.right) != bitsOf(expectR))
            {
                ++mismatches;
                ADD_FAILURE() << "rate " << rate << " frame " << n << ": " << out.left << ", " << out.right
                              << " expected " << expectL << ", " << expectR;
            }
        }
        // The internal line outputs must match too, which catches drift that has not yet reached
        // the outputs.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(bitsOf(network->lineOut[i]), bitsOf(model->lineOut[i])) << "rate " << rate << " line " << i;
    }
}
