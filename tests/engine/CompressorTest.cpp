#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// The compressor's run code (log2s, tickRun) is tested here directly.
#define PLUVO_BLOCK_PATH
#include "CompressorRun.h"
#include "LegacyTables.h"

namespace
{
pluvo::Compressor prepared(double rate = 48000.0, double amount = 127.0)
{
    pluvo::Compressor c;
    c.prepare(rate);
    c.amount(amount);
    c.reset();
    return c;
}

// Feeds a constant frame long enough for detector and gain to settle.
pluvo::Stereo settle(pluvo::Compressor& c, pluvo::Stereo x, int frames = 48000)
{
    pluvo::Stereo y;
    for (int i = 0; i < frames; ++i)
        y = c.tick(x);
    return y;
}
} // namespace

TEST(Compressor, DetectorCoefficients)
{
    struct Case
    {
        double rate, attack, release, smoothing;
    };
    const Case cases[] = {
        { 48000.0, 0.994805206929608, 0.9937694914131717, 0.9991323211646026 },
        { 44100.0, 0.9943471041393074, 0.9932203657123603, 0.9990556238797165 },
    };
    for (const Case& c : cases)
    {
        pluvo::Compressor comp;
        comp.prepare(c.rate);
        EXPECT_NEAR(comp.attack, c.attack, 2e-16) << c.rate;
        EXPECT_NEAR(comp.release, c.release, 2e-16) << c.rate;
        EXPECT_NEAR(comp.smoothing, c.smoothing, 2e-16) << c.rate;
    }
}

TEST(Compressor, ThresholdPositions)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.85f }, { -4.0f, 0.85f }, { 127.0f, 0.23843887f }, { 200.0f, 0.23843887f },
    };
    for (auto [amount, expected] : cases)
        EXPECT_EQ(pluvo::thresholdNormalized(amount), expected) << "amount " << amount;

    // Linear in the amount between the two ends.
    EXPECT_NEAR(pluvo::thresholdNormalized(63.5f), 0.54421943f, 1e-7f);
    for (float a = 0.0f; a < 127.0f; a += 1.0f)
        EXPECT_GT(pluvo::thresholdNormalized(a), pluvo::thresholdNormalized(a + 1.0f));
}

TEST(Compressor, AmountSettings)
{
    struct Case
    {
        double amount;
        float thresholdLog2, makeupLog2, makeupGain, outputGain;
    };
    const Case cases[] = {
        { 0.0, -9.886571e-08f, 6.591047e-08f, 1.0f, 1.0f },
        { 127.0, -4.982894f, 3.3219292f, 5.0118804f, 0.70794576f },
    };
    for (const Case& c : cases)
    {
        pluvo::Compressor comp;
        comp.amount(c.amount);
        EXPECT_EQ(comp.thresholdLog2, c.thresholdLog2) << c.amount;
        EXPECT_EQ(comp.makeupLog2, c.makeupLog2) << c.amount;
        EXPECT_EQ(comp.makeupGain, c.makeupGain) << c.amount;
        EXPECT_EQ(comp.outputGain, c.outputGain) << c.amount;
    }

    // Half-way: a threshold of -12.23 dB.
    pluvo::Compressor half;
    half.amount(63.5);
    EXPECT_EQ(pluvo::legacyFader().fromNormalized(pluvo::thresholdNormalized(63.5f)), 0.2446536f);
    EXPECT_EQ(half.makeupGain, 1.9290462f);
    EXPECT_EQ(half.outputGain, 0.84139514f);

    // Outside the range the nearer end applies.
    const std::pair<double, double> clamped[] = { { -3.0, 0.0 }, { 500.0, 127.0 } };
    for (auto [given, end] : clamped)
    {
        pluvo::Compressor a, b;
        a.amount(given);
        b.amount(end);
        EXPECT_EQ(a.thresholdLog2, b.thresholdLog2);
        EXPECT_EQ(a.makeupLog2, b.makeupLog2);
        EXPECT_EQ(a.makeupGain, b.makeupGain);
        EXPECT_EQ(a.outputGain, b.outputGain);
    }
}

TEST(Compressor, GainRisesTowardsMakeupBelowThreshold)
{
    // A quiet input stays below the -30 dB threshold: the gain follows
    // makeupGain * (1 - 0.995^n) from 0 after prepare.
    pluvo::Compressor c = prepared();
    const pluvo::Stereo in { 0.001, -0.002 };
    pluvo::Stereo out = c.tick(in);
    EXPECT_EQ(c.gain, 0.005f * c.makeupGain);
    EXPECT_EQ(out.left, (double) ((0.001f * c.gain) * c.outputGain));
    EXPECT_EQ(out.right, (double) ((-0.002f * c.gain) * c.outputGain));
    for (int n = 2; n <= 2000; ++n)
    {
        out = c.tick(in);
        ASSERT_NEAR(c.gain, c.makeupGain * (1.0 - std::pow(0.995, n)), c.makeupGain * 1e-5) << "n = " << n;
    }
}

TEST(Compressor, SilenceStaysSilentAndSettlesAtMakeup)
{
    pluvo::Compressor c = prepared();
    const pluvo::Stereo out = settle(c, { 0.0, 0.0 }, 20000);
    EXPECT_EQ(out.left, 0.0);
    EXPECT_EQ(out.right, 0.0);
    // The single-precision smoother settles within a few units in the last place.
    EXPECT_NEAR(c.gain, c.makeupGain, c.makeupGain * 2e-5f);
}

TEST(Compressor, LimitsInputsToTen)
{
    pluvo::Compressor c = prepared();
    settle(c, { 0.5, 0.5 }, 1000);
    const pluvo::Stereo out = c.tick({ 20.0, -20.0 });
    EXPECT_EQ(out.left, (double) ((10.0f * c.gain) * c.outputGain));
    EXPECT_EQ(out.right, (double) ((-10.0f * c.gain) * c.outputGain));
}

TEST(Compressor, ReducesThreeToOneAboveThreshold)
{
    // Two steady levels above the -30 dB threshold, 6 dB apart, leave 2 dB apart.
    for (double amount : { 64.0, 127.0 })
    {
        pluvo::Compressor loud = prepared(48000.0, amount), soft = prepared(48000.0, amount);
        const double outLoud = settle(loud, { 1.0, 1.0 }).left;
        const double outSoft = settle(soft, { 0.5, 0.5 }).left;
        EXPECT_NEAR(20.0 * std::log10(outLoud / outSoft), 20.0 * std::log10(2.0) / 3.0, 0.01) << amount;
    }

    // Full scale at full amount: 70 % of the full-scale reduction is given back,
    // so the level leaves at 0.3 * (-20 dB) = -6 dB before the -3 dB trim.
    pluvo::Compressor c = prepared();
    const double out = settle(c, { 1.0, 1.0 }).left;
    EXPECT_NEAR(20.0 * std::log10(out), -6.0 - 3.0, 0.05);
}

TEST(Compressor, ResetKeepsGainPrepareDoesNot)
{
    pluvo::Compressor c = prepared();
    settle(c, { 0.3, -0.3 }, 5000);
    const float gain = c.gain;
    ASSERT_GT(gain, 0.0f);
    ASSERT_GT(c.envelope, 0.0);

    c.reset();
    EXPECT_EQ(c.gain, gain);
    EXPECT_EQ(c.envelope, 0.0);
    EXPECT_EQ(c.smoothedEnvelope, 0.0);
    EXPECT_EQ(c.makeupGain, 5.0118804f);

    c.prepare(48000.0);
    EXPECT_EQ(c.gain, 0.0f);
    EXPECT_EQ(c.envelope, 0.0);
    EXPECT_EQ(c.smoothedEnvelope, 0.0);
    // prepare leaves the amount settings alone.
    EXPECT_EQ(c.makeupGain, 5.0118804f);
}

namespace
{
std::uint32_t bitsOf(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float fromBits(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
} // namespace

TEST(Compressor, Log2sEqualTheLibraryLog2RoundedToSinglePrecision)
{
    // (bench/compressor_log2_check compares all 2^32 inputs.) Here: both ends
    // of every binade of both signs (subnormals, zeros, infinities and NaNs
    // included), a spread over all bit patterns, and inputs the detector can
    // see whose double result lies so near a rounding boundary that they
    // take the library's log2.
    std::vector<float> x;
    for (std::uint32_t sign = 0; sign < 2; ++sign)
        for (std::uint32_t exponent = 0; exponent < 256; ++exponent)
            for (std::uint32_t m = 0; m < 48; ++m)
            {
                const std::uint32_t top = (sign << 31) | (exponent << 23);
                x.push_back(fromBits(top | m));
                x.push_back(fromBits(top | (0x7FFFFFu - m)));
            }
    for (std::uint64_t bits = 0; bits < (1ull << 32); bits += 65521)
        x.push_back(fromBits(static_cast<std::uint32_t>(bits)));
    for (std::uint32_t bits : { 0x12be4c4cu, 0x1d974467u, 0x30d54996u, 0x3a2d9642u, 0x3e7a6eb9u, 0x413f64f8u,
                                0x457fc006u, 0x492cccbfu })
        x.push_back(fromBits(bits));

    // Runs of every length up to 64, so that partial groups of four occur.
    float out[64];
    for (std::size_t start = 0, length = 1; start < x.size(); start += length, length = length % 64 + 1)
    {
        const int count = static_cast<int>(std::min(length, x.size() - start));
        pluvo::Compressor::log2s(x.data() + start, out, count);
        for (int i = 0; i < count; ++i)
        {
            const float in = x[start + static_cast<std::size_t>(i)];
            ASSERT_EQ(bitsOf(out[i]), bitsOf(static_cast<float>(std::log2(static_cast<double>(in)))))
                << std::hexfloat << in;
        }
    }
}

TEST(Compressor, RunEqualsFrameByFrame)
{
    // The run's limiting, detector, log2, gain and trim against tick, bit for
    // bit, with inputs beyond the limits, infinities, signed zeros, quiet
    // stretches and bursts, at amounts either side of the threshold's reach.
    for (double amount : { 0.0, 40.0, 127.0 })
    {
        pluvo::Compressor run = prepared(48000.0, amount), frames = prepared(48000.0, amount);
        std::uint32_t noise = 12345u;
        for (int block = 0; block < 300; ++block)
        {
            const int count = 1 + block % 64;
            float left[64], right[64];
            for (int i = 0; i < count; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const float level = (block / 20) % 3 == 0 ? 40.0f : ((block / 20) % 3 == 1 ? 1e-4f : 1.0f);
                left[i] = (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * level;
                right[i] = -left[i] * 0.5f;
            }
            if (block % 7 == 3)
            {
                left[0] = INFINITY;
                right[0] = -INFINITY;
                left[count - 1] = -0.0f;
            }
            float expectedLeft[64], expectedRight[64];
            for (int i = 0; i < count; ++i)
            {
                const pluvo::Stereo y = frames.tick({ left[i], right[i] });
                expectedLeft[i] = static_cast<float>(y.left);
                expectedRight[i] = static_cast<float>(y.right);
            }
            run.tickRun(left, right, count);
            for (int i = 0; i < count; ++i)
            {
                ASSERT_EQ(bitsOf(left[i]), bitsOf(expectedLeft[i])) << "amount " << amount << ", block " << block << ", frame " << i;
                ASSERT_EQ(bitsOf(right[i]), bitsOf(expectedRight[i])) << "amount " << amount << ", block " << block << ", frame " << i;
            }
            ASSERT_EQ(run.gain, frames.gain);
            ASSERT_EQ(run.smoothedEnvelope, frames.smoothedEnvelope);
        }
    }
}
