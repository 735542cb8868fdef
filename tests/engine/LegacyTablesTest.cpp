#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LegacyTables.h"

namespace
{
// Single-precision value correctly rounded from an extended-precision result.
float roundedExp2(long double x) { return (float) exp2l(x); }
} // namespace

TEST(LegacyExp2, EdgesAndLimits)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 1.0f },
        { 1.0f, 2.0f },
        { -1.0f, 0.5f },
        { -32.0f, std::ldexp(1.0f, -32) },
        { -40.0f, std::ldexp(1.0f, -32) },
        { -1e30f, std::ldexp(1.0f, -32) },
        { 32.0f, std::ldexp(1.0f, 32) },
        { 40.0f, std::ldexp(1.0f, 32) },
        { std::numeric_limits<float>::infinity(), std::ldexp(1.0f, 32) },
        { -std::numeric_limits<float>::infinity(), std::ldexp(1.0f, -32) },
    };
    for (auto [x, expected] : cases)
        EXPECT_EQ(pluvo::legacyExp2(x), expected) << "x = " << x;
}

TEST(LegacyExp2, NodesAreCorrectlyRoundedPowers)
{
    // On a table point the fraction is 0, so the lookup returns the entry itself.
    for (int i = 0; i <= 32768; ++i)
    {
        const float x = (float) i / 512.0f - 32.0f;
        ASSERT_EQ(pluvo::legacyExp2(x), roundedExp2((long double) i / 512.0L - 32.0L)) << "i = " << i;
    }
}

TEST(LegacyExp2, LinearInterpolationStaysClose)
{
    // Steps of 1/512 keep the linear interpolation within about 2.3e-7 relative;
    // the single-precision position adds up to 1/256 of a step near the top.
    for (float x = -31.99f; x < 31.99f; x += 0.0137f)
    {
        const double exact = std::exp2((double) x);
        const double got = pluvo::legacyExp2(x);
        ASSERT_NEAR(got / exact, 1.0, 4e-6) << "x = " << x;
    }
}

TEST(LegacyExp2, NanDoesNotReadOutsideTheTable)
{
    EXPECT_EQ(pluvo::legacyExp2(std::numeric_limits<float>::quiet_NaN()), std::ldexp(1.0f, -32));
}

TEST(LegacyLog2, StatedValues)
{
    const std::pair<float, float> cases[] = {
        { 1.0f, -9.886571e-08f },
        { 0.5f, -0.99999994f },
    };
    for (auto [x, expected] : cases)
        EXPECT_EQ(pluvo::legacyLog2(x), expected) << "x = " << x;
}

TEST(LegacyLog2, CubicStaysCloseOverTheUsedRange)
{
    // The compressor passes threshold gains from -30 dB to 0 dB.
    for (float x = 0.0316f; x <= 1.0f; x *= 1.0031f)
        ASSERT_NEAR(pluvo::legacyLog2(x), std::log2((double) x), 2e-5) << "x = " << x;
    for (float x = 0.01f; x <= 9.99f; x += 0.0173f)
        ASSERT_NEAR(pluvo::legacyLog2(x), std::log2((double) x), 2e-4) << "x = " << x;
}

TEST(LegacyLog2, OutOfRangeInputsStayInsideTheTable)
{
    // The limited index is combined with the unlimited fraction: not a logarithm
    // any more, but every read stays within the table.
    for (float x : { 0.0f, -5.0f, 1e-9f, 10.5f, 1e6f, 1e30f, -1e30f, std::numeric_limits<float>::infinity() })
        (void) pluvo::legacyLog2(x);
    EXPECT_TRUE(std::isnan(pluvo::legacyLog2(std::numeric_limits<float>::quiet_NaN())));
}

TEST(LegacyFader, CurvePoints)
{
    const pluvo::LegacyFader& fader = pluvo::legacyFader();
    EXPECT_EQ(&fader, &pluvo::legacyFader());

    for (int j = 1; j <= 100; ++j)
        EXPECT_LT(fader.gains[j - 1], fader.gains[j]) << "j = " << j;
    EXPECT_EQ(fader.gains[0], 0.00031622776f);
    EXPECT_EQ(fader.gains[85], 1.0f);
    EXPECT_EQ(fader.gains[100], 1.9952624f);

    // Telling points of the dB curve (point k is gains[100 - k]): the gain is
    // the single-precision power of ten of dB * 0.05.
    const std::pair<int, float> points[] = {
        { 0, 6.0f },           { 14, 0.39999923f },   { 15, 0.0f },          { 16, -0.4f },
        { 60, -17.999992f },   { 61, -18.439993f },   { 96, -59.039993f },   { 97, -60.919994f },
        { 98, -63.37333f },    { 99, -66.399994f },   { 100, -70.0f },
    };
    for (auto [k, dB] : points)
        EXPECT_EQ(fader.gains[100 - k], (float) std::pow(10.0, (double) (dB * 0.05f))) << "point " << k;
}

TEST(LegacyFader, ToNormalized)
{
    const pluvo::LegacyFader& fader = pluvo::legacyFader();
    const std::pair<float, float> cases[] = {
        { 1.0f, 0.85f },
        { 0.031622775f, 0.23843887f },
        { 0.00031622776f, 0.0f },
        { 0.0001f, 0.0f },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { 1.9952624f, 1.0f },
        { 5.0f, 1.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (auto [gain, expected] : cases)
        EXPECT_EQ(fader.toNormalized(gain), expected) << "gain = " << gain;

    // A gain on a curve point has fraction 0.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(fader.toNormalized(fader.gains[i]), (float) (i * 0.01)) << "i = " << i;
}

TEST(LegacyFader, FromNormalized)
{
    const pluvo::LegacyFader& fader = pluvo::legacyFader();
    const std::pair<float, float> cases[] = {
        { -1.0f, fader.gains[0] },
        { 0.0f, fader.gains[0] },
        { 1.0f, fader.gains[100] },
        { 2.0f, fader.gains[100] },
        { 0.85f, 1.0f },
        { 0.23843887f, 0.031622775f },
        { std::numeric_limits<float>::quiet_NaN(), fader.gains[0] },
    };
    for (auto [position, expected] : cases)
        EXPECT_EQ(fader.fromNormalized(position), expected) << "position = " << position;

    // Whole hundredths in single precision land exactly on the curve points.
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(fader.fromNormalized((float) (i * 0.01)), fader.gains[i]) << "i = " << i;
}

TEST(LegacyFader, RoundTrips)
{
    const pluvo::LegacyFader& fader = pluvo::legacyFader();
    for (float position = 0.0f; position <= 1.0f; position += 0.00097f)
    {
        const float gain = fader.fromNormalized(position);
        ASSERT_NEAR(fader.toNormalized(gain), position, 2e-6f) << "position = " << position;
    }
    for (float gain = 0.0004f; gain < 1.99f; gain *= 1.013f)
    {
        const float position = fader.toNormalized(gain);
        ASSERT_NEAR(fader.fromNormalized(position) / gain, 1.0f, 2e-6f) << "gain = " << gain;
    }
}
