/*
 * Tests the early reflection network, EarlyNetwork, after it is prepared at a sample rate. It
 * checks the delays, gains and ring sizes the network derives, its middle mix matrix and
 * middle-line low-pass, and its tap oscillators. It also drives tick with silence, scaled,
 * opposite and summed input, an impulse, and input replayed after reset. Each test gets a fresh
 * network from prepared, then reads its fields or compares tick's Output against other networks,
 * often bit for bit. In the oscillator test the spin fields are checked before any tick and again
 * after each reset, so the order of tick and reset calls matters there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ReverbTick.h"

#include "EngineTestSupport.h"

using pluvo::reverb::EarlyNetwork;

namespace
{
// Every call builds a separate network, so tests never share state.
std::unique_ptr<EarlyNetwork> prepared(float rate) { return enginetest::prepared<EarlyNetwork>(rate); }

bool sameBits(const EarlyNetwork::Output& a, const EarlyNetwork::Output& b)
{
    // Compares raw bytes rather than using ==, so 0.0f and -0.0f count as different outputs.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Magnitude of a biquad's transfer function at a frequency.
double biquadGain(const pluvo::reverb::Biquad& f, double frequency, double rate)
{
    // z^-1 on the unit circle; at frequency 0 it is 1, so the result is the DC gain (b0 + b1 + b2)
    // / (1 + a1 + a2).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    // Evaluates H = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), so a1 and a2 are taken
    // with the sign they have in the denominator.
    return std::abs(((double) f.b0 + (double) f.b1 * z1 + (double) f.b2 * z2) / (1.0 + (double) f.a1 * z1 + (double) f.a2 * z2));
}
} // namespace

TEST(ReverbEarly, DelaysGainsAndSizesAtStandardRates)
{
    struct Case
    {
        float rate;
        int tapDelay[10];
        // Every entry in these tables is a multiple of 8, for example 1456 = 8 * 182.
        int middleMultiple[10]; // middleDelay minus 0.01
        // Each ring is the rate plus 32 samples, for example 48032 at 48 kHz, and the input line
        // and all middle lines share that size.
        std::size_t ringSize;
    };
    const Case cases[] = {
        { 48000.0f,
          { 911, 1203, 619, 87, 657, 772, 315, 1055, 446, 234 },
          { 1456, 1064, 1360, 752, 608, 184, 440, 1136, 1088, 944 },
          48032 },
        { 44100.0f,
          { 837, 1105, 568, 79, 603, 709, 290, 969, 409, 215 },
          { 1336, 976, 1248, 688, 560, 168, 408, 1048, 1000, 872 },
          44132 },
    };
    for (const auto& c : cases)
    {
        const auto net = prepared(c.rate);
        EXPECT_EQ(net->inputLine.buffer.size(), c.ringSize);
        for (int i = 0; i < 10; ++i)
        {
            SCOPED_TRACE(testing::Message() << "rate " << c.rate << " index " << i);
            EXPECT_EQ(net->tapDelay[i], (float) c.tapDelay[i]);
            EXPECT_EQ(net->middleDelay[i], c.middleMultiple[i]);
            // The free function must agree with what the network stored.
            EXPECT_EQ(pluvo::reverb::middleDelayAt(c.rate, i), c.middleMultiple[i]);
            EXPECT_EQ(net->middleLines[i].buffer.size(), c.ringSize);
        }
    }
}

TEST(ReverbEarly, TapGainsAt48k)
{
    // Taps 2, 5 and 8 have negative gains; the impulse test below relies on these signs.
    const double expected[10] = { 0.93508, 0.91349, -0.95718, 0.99878, 0.95427, -0.94553, 0.98073, 0.92436, -0.97051, 0.98711 };
    const auto net = prepared(48000.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(net->tapGain[i], expected[i], 6e-6) << i;
}

TEST(ReverbEarly, MiddleMixRowsCarryEachMiddleLinesDecay)
{
    for (float rate : { 44100.0f, 48000.0f })
    {
        SCOPED_TRACE(rate);
        const auto net = prepared(rate);
        for (int i = 0; i < 10; ++i)
        {
            // Row i of the mix is middleMatrix's row i times the decay over
            // middle line i's own delay.
            const double gain = std::exp(-3.8398123 * (net->middleDelay[i] + 0.01) / rate);
            for (int j = 0; j < 10; ++j)
                EXPECT_NEAR(net->middleMix.columns[j][i], pluvo::reverb::middleMatrix[i][j] * gain, 1e-5) << i << ", " << j;
        }
    }
}

TEST(ReverbEarly, MiddleFiltersAreCriticallyDampedLowPassAtScaledCutoff)
{
    const float rate = 48000.0f;
    const auto net = prepared(rate);
    // The shared cutoff is 12 kHz times the last middle line's gain, about 11127.2 Hz,
    // where a critically damped two-pole low-pass is down to one half.
    const float gain = pluvo::reverb::decayGain(pluvo::reverb::earlyDecayRate,
                                                pluvo::reverb::delayTime(net->middleDelay[9]), rate);
    // With middleDelay[9] = 944 at 48 kHz the gain is about 0.9273, and 12000 * 0.9273 gives about
    // 11127.2 Hz.
    const double cutoff = 12000.0 * gain;
    EXPECT_NEAR(cutoff, 11127.2, 0.05);
    const pluvo::reverb::Biquad f = pluvo::reverb::middleLowPass(rate, gain);
    EXPECT_NEAR(biquadGain(f, 0.0, rate), 1.0, 1e-6);
    EXPECT_NEAR(biquadGain(f, cutoff, rate), 0.5, 5e-4);
    // 24 kHz is the Nyquist frequency here, so the numerator must vanish at z = -1.
    EXPECT_NEAR(biquadGain(f, 24000.0, rate), 0.0, 1e-6);
    // Every middle line runs exactly that filter.
    const pluvo::reverb::Biquad& m = net->middleFilter;
    EXPECT_EQ(m.b0, f.b0);
    EXPECT_EQ(m.b1, f.b1);
    EXPECT_EQ(m.b2, f.b2);
    EXPECT_EQ(m.a1, f.a1);
    EXPECT_EQ(m.a2, f.a2);
}

TEST(ReverbEarly, OscillatorsRestartOnResetAndMoveTapsEveryEighthFrame)
{
    auto net = prepared(48000.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);

    // These arrays are read only when frame % 8 != 0, and frame 0 fills them first.
    int previousOffset[10];
    float previousFraction[10];
    for (int pass = 0; pass < 2; ++pass)
    {
        // Values the oscillators restart from, correctly rounded cos and sin of 10 and 90 degrees.
        EXPECT_EQ(net->spinCos[0], 0.9848077f);
        EXPECT_EQ(net->spinSin[0], 0.17364819f);
        EXPECT_EQ(net->spinCos[8], -4.371139e-08f);
        EXPECT_EQ(net->spinSin[8], 1.0f);
        // Together with the check below that frame 0 moves the oscillators, this start value means
        // they update on the first tick and on every eighth tick after it.
        EXPECT_EQ(net->spinCounter, 7);

        for (int frame = 0; frame < 40; ++frame)
        {
            const float oldSin0 = net->spinSin[0];
            net->tick(dist(rng), dist(rng));
            // A change in the first oscillator's sine is the sign that this tick was an update
            // tick.
            const bool moved = net->spinSin[0] != oldSin0;
            EXPECT_EQ(moved, frame % 8 == 0) << "frame " << frame;
            for (int i = 0; i < 10; ++i)
            {
                if (frame % 8 != 0)
                {
                    EXPECT_EQ(net->tapOffset[i], previousOffset[i]);
                    EXPECT_EQ(net->tapFraction[i], previousFraction[i]);
                }
                // The tap delay swings by at most 13.8 % around its centre.
                const float d = (float) net->tapOffset[i] + 1.0f + net->tapFraction[i];
                // The extra sample of slack covers the minus-one offset and rounding.
                EXPECT_LE(std::fabs(d - net->tapDelay[i]), net->tapDelay[i] * 0.1383f + 1.0f);
                previousOffset[i] = net->tapOffset[i];
                previousFraction[i] = net->tapFraction[i];
            }
        }
        // The second pass repeats the start-value checks, which shows that reset restarts the
        // oscillators.
        net->reset();
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ(net->tapOffset[i], 0);
            EXPECT_EQ(net->tapFraction[i], 0.0f);
        }
    }
}

TEST(ReverbEarly, SilenceLinearityAndMonoSum)
{
    const int frames = 4000;
    std::vector<float> left(frames), right(frames);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (int n = 0; n < frames; ++n)
    {
        left[n] = dist(rng);
        right[n] = dist(rng);
    }

    auto single = prepared(48000.0f);
    auto doubled = prepared(48000.0f);
    auto silent = prepared(48000.0f);
    auto opposite = prepared(48000.0f);
    auto summed = prepared(48000.0f);
    bool anyNonZero = false;
    for (int n = 0; n < frames; ++n)
    {
        const auto a = single->tick(left[n], right[n]);
        const auto b = doubled->tick(2.0f * left[n], 2.0f * right[n]);
        const auto s = silent->tick(0.0f, 0.0f);
        // Left and right cancel, so this network sees only zero input.
        const auto o = opposite->tick(left[n], -left[n]);
        // Only the sum of the two inputs enters the network.
        const auto m = summed->tick(left[n] + right[n], 0.0f);
        // Matching a network fed only the sum shows that left and right enter only through their
        // sum.
        EXPECT_TRUE(sameBits(a, m)) << "frame " << n;
        for (int i = 0; i < 10; ++i)
        {
            // Scaling by two is exact in every step, so the outputs double bit for bit.
            EXPECT_EQ(b.taps[i], 2.0f * a.taps[i]);
            EXPECT_EQ(b.middle[i], 2.0f * a.middle[i]);
            EXPECT_EQ(s.taps[i], 0.0f);
            EXPECT_EQ(s.middle[i], 0.0f);
            EXPECT_EQ(o.taps[i], 0.0f);
            EXPECT_EQ(o.middle[i], 0.0f);
            anyNonZero = anyNonZero || a.taps[i] != 0.0f || a.middle[i] != 0.0f;
        }
        // Stops after the first failing frame instead of reporting up to 4000 of them.
        if (testing::Test::HasFailure())
            break;
    }
    // Stops an all-zero network from passing the linearity checks trivially.
    EXPECT_TRUE(anyNonZero);
}

TEST(ReverbEarly, ImpulseReachesEachTapAfterItsDelayWithItsSign)
{
    auto net = prepared(48000.0f);
    // The input filters turn the impulse into a short positive-first pulse; each tap
    // passes it on after about its (modulated) delay with the sign of its gain.
    const int frames = 1500;
    int firstFrame[10];
    float firstValue[10];
    for (int i = 0; i < 10; ++i)
        firstFrame[i] = -1;
    for (int n = 0; n < frames; ++n)
    {
        const auto o = net->tick(n == 0 ? 1.0f : 0.0f, 0.0f);
        for (int i = 0; i < 10; ++i)
            if (firstFrame[i] < 0 && std::fabs(o.taps[i]) > 1e-3f)
            {
                firstFrame[i] = n;
                firstValue[i] = o.taps[i];
            }
    }
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_GE(firstFrame[i], 0);
        // The pulse is expected at delay minus one frames; the window allows 14 % modulation plus
        // 2 frames for the pulse shape. For example, a delay of 87 gives 86 ± 14.18.
        EXPECT_NEAR(firstFrame[i], net->tapDelay[i] - 1.0f, net->tapDelay[i] * 0.14f + 2.0f);
        // Only taps with negative gains (2, 5 and 8) start negative.
        EXPECT_EQ(firstValue[i] < 0.0f, i == 2 || i == 5 || i == 8);
    }
}

TEST(ReverbEarly, ResetReplaysTheSameOutput)
{
    auto net = prepared(44100.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> in(6000);
    for (auto& v : in)
        v = dist(rng);

    std::vector<EarlyNetwork::Output> first;
    for (float v : in)
        first.push_back(net->tick(v, 0.25f * v));
    net->reset();
    for (std::size_t n = 0; n < in.size(); ++n)
        ASSERT_TRUE(sameBits(net->tick(in[n], 0.25f * in[n]), first[n])) << "frame " << n;
}

TEST(ReverbEarly, VeryLowRateKeepsOffsetsAtZeroForShortTaps)
{
    // At 300 Hz the shortest taps are a sample or two long; a modulated delay below 1 reads offset 0.
    auto net = prepared(300.0f);
    for (int n = 0; n < 64; ++n)
    {
        const auto o = net->tick(n == 0 ? 1.0f : 0.0f, 0.0f);
        for (int i = 0; i < 10; ++i)
        {
            // Rebuilds the modulated delay from the current oscillator sine and depth.
            const float d = net->tapDelay[i] * (1.0f + net->spinSin[i] * net->spinDepth);
            // A delay below 1 gives offset 0 rather than -1; d = 2.4 gives offset 1 and fraction
            // 0.4.
            EXPECT_EQ(net->tapOffset[i], d < 1.0f ? 0 : (int) std::floor(d) - 1);
            EXPECT_EQ(net->tapFraction[i], d - std::floor(d));
            EXPECT_TRUE(std::isfinite(o.taps[i]) && std::isfinite(o.middle[i]));
        }
    }
}
