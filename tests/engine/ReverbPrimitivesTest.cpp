#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ReverbPrimitives.h"

using namespace pluvo::reverb;

namespace
{
// A frame's write to a ring on its own, stepped as the networks step theirs.
void writeFrame(Ring& ring, float x)
{
    const RingStep step(ring);
    step.write(ring, x);
    ring.position = step.position;
}

// The sample written n frames before the newest.
float readBack(const Ring& ring, int n)
{
    return ring.buffer[(static_cast<std::size_t>(ring.position) + static_cast<std::size_t>(n)) % ring.buffer.size()];
}

// Steady-state magnitude of a filter's response to a sine of the given
// frequency, measured by running it (so the real per-sample code is tested).
template <typename Filter>
double measuredGain(Filter filter, double frequency, double rate)
{
    const double w = 2.0 * M_PI * frequency / rate;
    const int settle = 20000, measure = 40000;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const float x = static_cast<float>(std::sin(w * n));
        const float y = filter.tick(x, filter.scale());
        if (n >= settle)
        {
            inEnergy += (double) x * x;
            outEnergy += (double) y * y;
        }
    }
    return std::sqrt(outEnergy / inEnergy);
}
} // namespace

TEST(ReverbApproximations, FastTanFollowsHalfAngleTangentAndIsCappedBelowPi)
{
    // Accurate over the audio band; looser only within a few hundredths of pi.
    double worstBelow3 = 0.0, worstAbove3 = 0.0;
    for (float w = 0.0005f; w < 3.12f; w += 0.0005f)
    {
        const double exact = std::tan(0.5 * w);
        double& worst = w < 3.0f ? worstBelow3 : worstAbove3;
        worst = std::max(worst, std::fabs(fastTan(w) - exact) / exact);
    }
    EXPECT_LT(worstBelow3, 1e-3);
    EXPECT_LT(worstAbove3, 1e-2);
    EXPECT_EQ(fastTan(0.0f), 0.0f);

    // Arguments at or beyond pi give the value at the cap, which is large but finite.
    const float atCap = fastTan(3.1337388f);
    for (float w : { 3.1337389f, 3.1415927f, 4.0f, 100.0f })
        EXPECT_EQ(fastTan(w), atCap) << w;
    EXPECT_TRUE(std::isfinite(atCap));
    EXPECT_GT(atCap, 100.0f);
}

TEST(ReverbApproximations, FastExp2IsExactAtWholeArgumentsAndLimitedTo0To255)
{
    struct Case
    {
        float z;
        float expected;
    };
    const Case cases[] = {
        { 127.0f, 1.0f },  { 128.0f, 2.0f },       { 126.0f, 0.5f }, { 137.0f, 1024.0f },
        { 1.0f, std::ldexp(1.0f, -126) },            { 0.0f, 0.0f },   { -3.0f, 0.0f },
        { 255.0f, std::numeric_limits<float>::infinity() }, { 400.0f, std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fastExp2(c.z), c.expected) << "z = " << c.z;

    double worst = 0.0;
    for (float z = 1.0f; z < 254.0f; z += 0.0173f)
    {
        const double exact = std::exp2((double) z - 127.0);
        worst = std::max(worst, std::fabs(fastExp2(z) - exact) / exact);
    }
    EXPECT_LT(worst, 1e-5);
}

TEST(ReverbApproximations, DecayGainThroughFastExp2MatchesExponential)
{
    // exp(-r t) as used for every decay gain of the reverb.
    for (float rt : { 0.001f, 0.05f, 0.3f, 1.0f, 5.0f })
        EXPECT_NEAR(fastExp2(127.0f - rt * log2e), std::exp(-(double) rt), 1e-5 * std::exp(-(double) rt)) << rt;
}

TEST(ReverbRing, WritesBackwardsAndReadsWholeSampleDelays)
{
    Ring ring;
    ring.resize(5);
    ASSERT_EQ(ring.buffer.size(), 5u);
    EXPECT_EQ(ring.position, 0);

    // The first write wraps to the last index and walks down from there.
    writeFrame(ring, 1.0f);
    EXPECT_EQ(ring.position, 4);
    EXPECT_EQ(ring.buffer[4], 1.0f);

    for (int v = 2; v <= 12; ++v)
    {
        writeFrame(ring, (float) v);
        for (int n = 0; n < 5 && v - n >= 1; ++n)
            EXPECT_EQ(readBack(ring, n), (float) (v - n)) << "after writing " << v << ", delay " << n;
    }

    ring.zeroAll();
    EXPECT_EQ(ring.buffer.size(), 5u);
    EXPECT_EQ(ring.position, 0);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(readBack(ring, n), 0.0f);
}

TEST(ReverbRing, LazyClearReadsZeroForEverySampleOlderThanTheClear)
{
    // A ring full of old samples is cleared lazily, then written in runs of
    // frames, zeroAhead before each run; every read within the ring's stated
    // distances gives exactly what a ring zeroed at once gives. Single
    // distances and spans, runs of one frame and longer than the farthest
    // read, and a second clear in the middle of the first.
    struct Case
    {
        int nearest;
        int farthest;
        int run;
    };
    const Case cases[] = { { 24, 24, 1 }, { 24, 24, 7 }, { 0, 40, 3 }, { 17, 61, 8 }, { 5, 30, 64 }, { 0, 0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.nearest << " to " << c.farthest << ", runs of " << c.run);
        Ring lazy;
        Ring eager;
        for (Ring* ring : { &lazy, &eager })
        {
            ring->resize(67);
            ring->setReach(c.nearest, c.farthest);
            for (int v = 0; v < 150; ++v)
                writeFrame(*ring, 1000.0f + (float) v);
        }
        lazy.clear();
        eager.zeroAll();
        int written = 0;
        for (int frame = 0; frame < 200; ++frame)
        {
            if (frame == 31)
            {
                lazy.clear();
                eager.zeroAll();
                written = 0;
            }
            if (frame % c.run == 0 || frame == 31)
                lazy.zeroAhead(written, c.run);
            writeFrame(lazy, (float) frame);
            writeFrame(eager, (float) frame);
            ++written;
            for (int n = c.nearest; n <= c.farthest; ++n)
                ASSERT_EQ(readBack(lazy, n), readBack(eager, n)) << "frame " << frame << ", delay " << n;
        }
    }
}

TEST(ReverbRing, SizeIsOneSecondPlus32)
{
    struct Case
    {
        float rate;
        int size;
    };
    for (const auto& c : { Case { 44100.0f, 44132 }, Case { 48000.0f, 48032 }, Case { 22050.0f, 22082 },
                           Case { 999.9f, 1031 } })
        EXPECT_EQ(ringSize(c.rate), c.size) << c.rate;
}

TEST(ReverbSvf, WeightedOutputsGiveLowPassHighPassAndShelf)
{
    const double rate = 48000.0;
    const double cutoff = 1000.0;
    const float g = fastTan((float) (2.0 * M_PI * cutoff / rate));

    // Low-pass, Q = 2: unity at DC, Q at the cutoff, falling 12 dB per octave above.
    const Svf lowPass { 0.0f, 0.0f, g, 0.5f, 1.0f, 0.0f, 0.0f };
    EXPECT_NEAR(measuredGain(lowPass, 20.0, rate), 1.0, 1e-3);
    EXPECT_NEAR(measuredGain(lowPass, cutoff, rate), 2.0, 2e-3 * 2.0);
    EXPECT_LT(measuredGain(lowPass, 8000.0, rate), 1.0 / 50.0);

    // High-pass, Q = 0.5: unity near Nyquist, half at the cutoff.
    const Svf highPass { 0.0f, 0.0f, g, 2.0f, 0.0f, 0.0f, 1.0f };
    EXPECT_NEAR(measuredGain(highPass, cutoff, rate), 0.5, 1e-3);
    EXPECT_NEAR(measuredGain(highPass, 20000.0, rate), 1.0, 2e-3);

    // The high shelf of the late lines: gain 1 low, A high.
    const float A = 0.25f;
    const Svf shelf { 0.0f, 0.0f, g * std::sqrt(std::sqrt(A)), 1.4357498f, 1.0f, 1.4357498f * std::sqrt(A), A };
    EXPECT_NEAR(measuredGain(shelf, 20.0, rate), 1.0, 1e-3);
    EXPECT_NEAR(measuredGain(shelf, 23000.0, rate), A, 2e-3);
    EXPECT_NEAR(measuredGain(shelf, cutoff, rate), std::sqrt(A), 0.01); // midpoint in dB
}

TEST(ReverbSvf, ClearKeepsCoefficients)
{
    Svf f { 0.0f, 0.0f, 0.3f, 1.0f, 1.0f, 0.5f, 0.25f };
    const float first = f.tick(1.0f, f.scale());
    f.tick(-0.5f, f.scale());
    f.clear();
    EXPECT_EQ(f.ic1, 0.0f);
    EXPECT_EQ(f.ic2, 0.0f);
    EXPECT_EQ(f.g, 0.3f);
    EXPECT_EQ(f.tick(1.0f, f.scale()), first);
}
