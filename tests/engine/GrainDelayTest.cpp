#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The side-by-side cosines of the run code are tested here directly.
#define PLUVO_BLOCK_PATH
#include "GrainDelayRun.h"

namespace
{
pluvo::GrainDelay prepared(double rate)
{
    pluvo::GrainDelay delay;
    delay.prepare(rate);
    return delay;
}

// The grain delay's generator is the minimal-standard one; the library's own
// minstd_rand serves as an independent reference. Returns the scaled draw.
float referenceDraw(std::minstd_rand& rng)
{
    return static_cast<float>(static_cast<double>(rng()) / 2147483647.0);
}
} // namespace

TEST(GrainDelay, PrepareSetsRateDependentFieldsAndStartValues)
{
    struct Case
    {
        double rate;
        size_t length;
    };
    // Five seconds of line plus 8 samples.
    const Case cases[] = { { 44100.0, 220508 }, { 48000.0, 240008 }, { 96000.0, 480008 }, { 22050.5, 110260 } };
    for (const Case& c : cases)
    {
        pluvo::GrainDelay delay;
        delay.spreadMs = 123.0f;
        delay.dry = 0.75f;
        delay.wet = 0.25f;
        delay.delayMs = 99.0f;
        delay.prepare(c.rate);
        EXPECT_EQ(delay.bufferLeft.size(), c.length) << c.rate;
        EXPECT_EQ(delay.bufferRight.size(), c.length) << c.rate;
        EXPECT_EQ(delay.samplesPerMs, static_cast<float>(c.rate) * 0.001f);
        EXPECT_EQ(delay.delayMs, 250.0f);
        EXPECT_EQ(delay.randomState, 219751272u);
        EXPECT_TRUE(delay.needsInit);
        EXPECT_EQ(delay.phase, 0.0f);
        EXPECT_EQ(delay.grainIndex, 0);
        // Settings survive preparation.
        EXPECT_EQ(delay.spreadMs, 123.0f);
        EXPECT_EQ(delay.dry, 0.75f);
        EXPECT_EQ(delay.wet, 0.25f);
    }

    const pluvo::GrainDelay at48k = prepared(48000.0);
    EXPECT_EQ(at48k.samplesPerMs, 48.000004f);
    EXPECT_EQ(at48k.phaseIncrement, 0.1746282f);
}

TEST(GrainDelay, SettingsFromTempoAndAmount)
{
    const std::pair<float, float> tempos[] = { { 120.0f, 250.0f }, { 20.0f, 1500.0f }, { 400.0f, 75.0f }, { 90.0f, 333.33334f } };
    for (auto [tempo, ms] : tempos)
    {
        pluvo::GrainDelay delay;
        delay.setTempo(tempo);
        EXPECT_EQ(delay.delayMs, ms) << tempo;
    }

    struct Case
    {
        double amount;
        float spreadMs, dry, wet;
    };
    const Case cases[] = {
        { 127.0, 500.0f, 0.5f, 0.5f },
        { 63.5, 125.0f, 0.85355339f, 0.14644661f },
        { 1.0 + 1e-9, 0.031000062f, 0.99996173f, 0.0000382f },
    };
    for (const Case& c : cases)
    {
        pluvo::GrainDelay delay;
        delay.amount(c.amount);
        EXPECT_FLOAT_EQ(delay.spreadMs, c.spreadMs) << c.amount;
        EXPECT_NEAR(delay.dry, c.dry, 1e-7) << c.amount;
        EXPECT_NEAR(delay.wet, c.wet, 1e-7) << c.amount;
        EXPECT_NEAR(delay.dry + delay.wet, 1.0f, 1.2e-7) << c.amount;
    }
}

TEST(GrainDelay, FirstTickDrawsFourTapsInRenewalOrder)
{
    pluvo::GrainDelay delay = prepared(48000.0);
    // With no base delay and a spread of 1 ms every tap holds its draw.
    delay.delayMs = 0.0f;
    delay.spreadMs = 1.0f;
    delay.tick({ 0.0, 0.0 });
    EXPECT_FALSE(delay.needsInit);
    EXPECT_EQ(delay.baseMs[0], 0.86055684f);
    EXPECT_EQ(delay.baseMs[2], 0.9390165f);
    EXPECT_EQ(delay.baseMs[1], 0.26684237f);
    EXPECT_EQ(delay.baseMs[3], 0.74746007f);
    EXPECT_EQ(delay.randomState, 1605158240u);

    std::minstd_rand rng(219751272u);
    EXPECT_EQ(rng(), 1191918179u); // discarded
    EXPECT_EQ(rng(), 1848031732u);
    EXPECT_EQ(rng(), 2016522639u);
    EXPECT_EQ(rng(), 573039600u);
    EXPECT_EQ(rng(), 1605158240u);
}

TEST(GrainDelay, EachWrapRenewsOneTapAfterDiscardingOneDraw)
{
    pluvo::GrainDelay delay = prepared(48000.0);
    delay.delayMs = 100.0f;
    delay.spreadMs = 400.0f;
    std::minstd_rand rng(219751272u);
    for (int i = 0; i < 5; ++i)
        rng();

    const int expectedTaps[] = { 2, 1, 3, 0, 2, 1, 3, 0 };
    std::vector<int> wrapSamples;
    int32_t lastIndex = 0;
    int wraps = 0;
    for (int n = 0; n < 8 * 2940 && wraps < 8; ++n)
    {
        float before[4];
        std::copy(std::begin(delay.baseMs), std::end(delay.baseMs), before);
        delay.tick({ 0.0, 0.0 });
        ASSERT_GE(delay.phase, 0.0f);
        ASSERT_LT(delay.phase, 512.0f);
        if (n == 0)
            continue; // initial draws
        if (delay.grainIndex == lastIndex)
        {
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(delay.baseMs[k], before[k]) << "sample " << n;
            continue;
        }
        EXPECT_EQ(delay.grainIndex, (lastIndex + 1) & 3);
        lastIndex = delay.grainIndex;
        wrapSamples.push_back(n);
        const int tap = expectedTaps[wraps++];
        rng(); // discarded
        const auto state = rng();
        const float u = static_cast<float>(static_cast<double>(state) / 2147483647.0);
        EXPECT_EQ(delay.baseMs[tap], 100.0f + 400.0f * u) << "wrap " << wraps;
        EXPECT_EQ(delay.randomState, state);
        for (int k = 0; k < 4; ++k)
        {
            if (k != tap)
            {
                EXPECT_EQ(delay.baseMs[k], before[k]);
            }
        }
    }
    ASSERT_EQ(wraps, 8);
    // The grain clock wraps about every 2932 samples at 48 kHz (61.08 ms).
    for (size_t w = 0; w < wrapSamples.size(); ++w)
        EXPECT_NEAR(wrapSamples[w] + 1, 2932.0 * (double) (w + 1), 2.0) << w;
}

TEST(GrainDelay, NewTempoReachesEachTapOnlyAtItsRenewal)
{
    pluvo::GrainDelay delay = prepared(48000.0);
    delay.spreadMs = 0.0f;
    delay.tick({ 0.0, 0.0 });
    for (float ms : delay.baseMs)
        EXPECT_EQ(ms, 250.0f);

    delay.setTempo(60.0f); // 500 ms
    int renewed = 0;
    int32_t lastIndex = delay.grainIndex;
    for (int n = 0; n < 5 * 2940; ++n)
    {
        delay.tick({ 0.0, 0.0 });
        if (delay.grainIndex != lastIndex)
        {
            lastIndex = delay.grainIndex;
            ++renewed;
        }
        const int following = (int) std::count(std::begin(delay.baseMs), std::end(delay.baseMs), 500.0f);
        ASSERT_EQ(following, std::min(renewed, 4)) << "sample " << n;
    }
}

TEST(GrainDelay, PingPongImpulseResponse)
{
    // All four taps at 10 ms (480.00004 samples at 48 kHz): weights sum to one,
    // so each echo is the impulse interpolated at the fractional delay.
    pluvo::GrainDelay delay = prepared(48000.0);
    delay.setTempo(3000.0f); // 10 ms
    delay.spreadMs = 0.0f;
    delay.dry = 0.0f;
    delay.wet = 1.0f;
    const int n = 2000;
    std::vector<float> left(n), right(n);
    for (int i = 0; i < n; ++i)
    {
        const pluvo::Stereo y = delay.tick({ i == 0 ? 1.0 : 0.0, 0.0 });
        left[i] = (float) y.left;
        right[i] = (float) y.right;
    }
    const float fb = delay.feedback;
    const float frac = 480.00004f - 480.0f;
    // Left echo at 480, fed straight into the right line (another 480), whose
    // output feeds the left line one frame later.
    EXPECT_NEAR(left[480], 1.0f - frac, 1e-6f);
    EXPECT_NEAR(left[481], frac, 1e-6f);
    EXPECT_NEAR(right[960], fb * (1.0f - frac) * (1.0f - frac), 1e-5f);
    EXPECT_NEAR(left[1441], fb * fb * (1.0f - frac) * (1.0f - frac) * (1.0f - frac), 1e-5f);
    float elsewhere = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (i != 480 && i != 481 && i != 1441 && i != 1442)
            elsewhere = std::max(elsewhere, std::fabs(left[i]));
        if (i != 960 && i != 961 && i != 1921 && i != 1922)
            elsewhere = std::max(elsewhere, std::fabs(right[i]));
    }
    EXPECT_LT(elsewhere, 1e-6f);
}

TEST(GrainDelay, ZeroDelayReadsThisFramesSample)
{
    pluvo::GrainDelay delay = prepared(48000.0);
    delay.delayMs = 0.0f;
    delay.spreadMs = 0.0f;
    delay.dry = 0.0f;
    delay.wet = 1.0f;
    const float fb = delay.feedback;
    // Left gets the input at once, right gets fb times the left of the same
    // frame; the left line hears the right one frame later.
    pluvo::Stereo y = delay.tick({ 1.0, 0.0 });
    EXPECT_EQ((float) y.left, 1.0f);
    EXPECT_EQ((float) y.right, fb * 1.0f);
    y = delay.tick({ 0.0, 0.0 });
    EXPECT_EQ((float) y.left, fb * fb);
    EXPECT_EQ((float) y.right, fb * (fb * fb));
}

TEST(GrainDelay, DelaysBeyondTheLineAreLimited)
{
    // Huge, negative and exactly-too-long delays stay inside the line.
    const float delays[] = { 1.0e9f, 5000.0f, 4999.9f, -250.0f, 1.0e30f };
    for (float ms : delays)
    {
        pluvo::GrainDelay delay = prepared(8000.0);
        delay.delayMs = ms;
        delay.spreadMs = 0.0f;
        delay.dry = 0.0f;
        delay.wet = 1.0f;
        float peak = 0.0f;
        for (int i = 0; i < 100000; ++i)
        {
            const pluvo::Stereo y = delay.tick({ std::sin(i * 0.01), std::cos(i * 0.013) });
            ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << ms;
            peak = std::max(peak, (float) std::fabs(y.left));
        }
        EXPECT_LT(peak, 10.0f) << ms;
        EXPECT_LT(delay.write, delay.bufferLeft.size());
    }

    // A negative delay reads as zero delay.
    pluvo::GrainDelay delay = prepared(48000.0);
    delay.delayMs = -10.0f;
    delay.spreadMs = 0.0f;
    delay.dry = 0.0f;
    delay.wet = 1.0f;
    EXPECT_EQ((float) delay.tick({ 0.5, 0.0 }).left, 0.5f);
}

TEST(GrainDelay, ResetSilencesLinesAndRedrawsFromContinuingSequence)
{
    pluvo::GrainDelay delay = prepared(44100.0);
    delay.amount(101.6); // t = 0.8
    for (int i = 0; i < 30000; ++i)
        delay.tick({ std::sin(i * 0.05), std::sin(i * 0.07) });
    const float phase = delay.phase;
    const uint32_t state = delay.randomState;
    ASSERT_NE(delay.lastRight, 0.0f);
    // Old history all over the lines, where the first reads after the reset reach.
    std::fill(delay.bufferLeft.begin(), delay.bufferLeft.end(), 1.0f);
    std::fill(delay.bufferRight.begin(), delay.bufferRight.end(), 1.0f);

    delay.reset();
    EXPECT_TRUE(delay.needsInit);
    EXPECT_EQ(delay.write, 0u);
    EXPECT_EQ(delay.grainIndex, 0);
    EXPECT_EQ(delay.lastRight, 0.0f);
    EXPECT_EQ(delay.phase, phase);
    EXPECT_EQ(delay.randomState, state);
    EXPECT_EQ(delay.bufferLeft.size(), 220508u);

    // Silence in, silence out (the lines' old samples, left in place, read as
    // 0); the four taps are redrawn from the ongoing sequence.
    std::minstd_rand rng(state);
    rng();
    const float u[4] = { referenceDraw(rng), referenceDraw(rng), referenceDraw(rng), referenceDraw(rng) };
    for (int i = 0; i < 20000; ++i)
    {
        const pluvo::Stereo y = delay.tick({ 0.0, 0.0 });
        ASSERT_EQ(y.left, 0.0);
        ASSERT_EQ(y.right, 0.0);
        if (i == 0)
        {
            EXPECT_EQ(delay.baseMs[0], delay.delayMs + delay.spreadMs * u[0]);
            EXPECT_EQ(delay.baseMs[2], delay.delayMs + delay.spreadMs * u[1]);
            EXPECT_EQ(delay.baseMs[1], delay.delayMs + delay.spreadMs * u[2]);
            EXPECT_EQ(delay.baseMs[3], delay.delayMs + delay.spreadMs * u[3]);
            EXPECT_EQ(delay.phase, phase + delay.phaseIncrement);
        }
    }
}

TEST(GrainDelay, CosineIsTheCorrectlyRoundedSinglePrecisionCosine)
{
    // Every argument the stage uses lies in [0, 2 pi]; compare against the
    // double-precision cosine rounded once, over a dense stride of all floats
    // in [0, 7] and at the floats around each multiple of pi / 2.
    auto reference = [](float x) { return static_cast<float>(std::cos(static_cast<double>(x))); };
    uint32_t bits = 0;
    const float top = 7.0f;
    uint32_t topBits;
    std::memcpy(&topBits, &top, sizeof topBits);
    size_t mismatches = 0;
    for (; bits <= topBits; bits += 97)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        if (pluvo::GrainDelay::cosine(x) != reference(x))
            ++mismatches;
    }
    for (int k = 0; k <= 4; ++k)
    {
        float x = static_cast<float>(k * M_PI / 2.0);
        for (int step = 0; step < 64; ++step)
            x = std::nextafter(x, 0.0f);
        for (int step = 0; step < 128; ++step, x = std::nextafter(x, 8.0f))
            EXPECT_EQ(pluvo::GrainDelay::cosine(x), reference(x)) << x;
    }
    EXPECT_EQ(mismatches, 0u);
    // Outside its fast range it still gives the right value.
    for (float x : { -1.0f, 7.5f, 100.0f, -1000.0f })
        EXPECT_EQ(pluvo::GrainDelay::cosine(x), reference(x)) << x;
}

TEST(GrainDelay, CosinesSideBySideEqualTheCosine)
{
    // Runs of every length up to 64 (partial vectors included), over the
    // stage's range around each multiple of pi / 2, with out-of-range values
    // mixed into some runs.
    std::vector<float> x;
    for (int k = 0; k <= 4; ++k)
    {
        float v = static_cast<float>(k * M_PI / 2.0);
        for (int step = 0; step < 40; ++step)
            v = std::nextafter(v, 0.0f);
        for (int step = 0; step < 80; ++step, v = std::nextafter(v, 8.0f))
            x.push_back(v);
    }
    for (uint32_t i = 0; i < 4000; ++i)
        x.push_back(7.0f * static_cast<float>(i) / 4000.0f);
    x.push_back(7.0f);
    for (float outside : { -1.0f, 7.5f, -0.0f, 100.0f })
        x.push_back(outside);
    float out[64];
    for (size_t start = 0; start < x.size(); start += 37)
    {
        const int count = static_cast<int>(std::min<size_t>(1 + start % 64, x.size() - start));
        pluvo::GrainDelay::cosines(x.data() + start, out, count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out[i], pluvo::GrainDelay::cosine(x[start + static_cast<size_t>(i)])) << x[start + static_cast<size_t>(i)];
    }
}
