#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EnvelopeFilter.h"

namespace
{
using EF = pluvo::EnvelopeFilter;

// Runs one active frame the way the engine does: both channels, then the
// shared counter advances.
void frame(EF& filter, float l, float r, float* outL = nullptr, float* outR = nullptr)
{
    const float yL = filter.tickChannel(filter.left, l);
    const float yR = filter.tickChannel(filter.right, r);
    if (outL)
        *outL = yL;
    if (outR)
        *outR = yR;
    filter.initialised = true;
    filter.updateCounter = filter.updateCounter + 1 == 10 ? 0 : filter.updateCounter + 1;
}

void expectCleared(const EF::Channel& c)
{
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(c.highPassInputs[s], 0.0f);
        EXPECT_EQ(c.lowPassInputs[s], 0.0f);
        EXPECT_EQ(c.highPassOutputs[s], 0.0f);
        EXPECT_EQ(c.lowPassOutputs[s], 0.0f);
    }
    for (int i = 0; i < EF::numCoefficients; ++i)
    {
        EXPECT_EQ(c.coefficients[i], 0.0f);
        EXPECT_EQ(c.increments[i], 0.0f);
    }
    EXPECT_EQ(c.envelope, 0.0);
    EXPECT_EQ(c.smoothedEnvelope, 0.0);
    EXPECT_EQ(c.cutoff, 0.05f);
}
} // namespace

TEST(EnvelopeFilter, PrepareDerivesFollowerCoefficients)
{
    EF filter;
    EXPECT_EQ(filter.inverseNyquist, 4.1666666e-05f);
    filter.baseNote = 50.0f;
    filter.prepare(48000.0);
    EXPECT_NEAR(filter.attack, 0.81193636, 5e-9);
    EXPECT_NEAR(filter.release, 0.99975720, 5e-9);
    EXPECT_NEAR(filter.smoothing, 0.96587368, 5e-9);
    EXPECT_EQ(filter.inverseNyquist, 1.0f / 24000.0f);
    EXPECT_EQ(filter.baseNote, 50.0f); // settings survive preparation
    EXPECT_EQ(filter.updateCounter, 0);
    EXPECT_FALSE(filter.initialised);
    expectCleared(filter.left);
    expectCleared(filter.right);

    // The follower times in ms are independent of the rate.
    for (double rate : { 44100.0, 96000.0 })
    {
        filter.prepare(rate);
        EXPECT_NEAR(-1.0 / std::log(filter.attack) / rate * 1000.0, 0.1, 1e-6) << rate;
        EXPECT_NEAR(-1.0 / std::log(filter.release) / rate * 1000.0, 85.79286, 1e-4) << rate;
        EXPECT_NEAR(-1.0 / std::log(filter.smoothing) / rate * 1000.0, 0.6, 1e-6) << rate;
    }
}

TEST(EnvelopeFilter, SettingsFromAmount)
{
    struct Case
    {
        double amount;
        float baseNote, resonance, depth;
    };
    const Case cases[] = {
        { 127.0, 82.77478f, 1.7531249f, 25.796875f },
        { 63.5, 51.38739f, 0.97656245f, 12.8984375f },
        { 1.0 + 1e-9, 20.494291f, 0.21222932f, 0.20312500f },
    };
    for (const Case& c : cases)
    {
        EF filter;
        filter.amount(c.amount);
        EXPECT_FLOAT_EQ(filter.baseNote, c.baseNote) << c.amount;
        EXPECT_FLOAT_EQ(filter.resonance, c.resonance) << c.amount;
        EXPECT_FLOAT_EQ(filter.depth, c.depth) << c.amount;
    }
}

TEST(EnvelopeFilter, FrequencyLookup)
{
    const std::pair<float, float> cases[] = {
        { 69.0f, 440.003f }, { 20.0f, 25.9567f }, { 135.0f, 19912.3f }, { 57.0f, 220.0015f }, { 81.0f, 880.006f },
    };
    for (auto [note, hz] : cases)
        EXPECT_NEAR(EF::frequency(note), hz, hz * 5e-6) << note;

    // Between table points the result is linear; far outside it holds the ends.
    EXPECT_EQ(EF::frequency(-300.0f), 0.0f);
    EXPECT_EQ(EF::frequency(1000.0f), 1048576.0f);
    EXPECT_EQ(EF::frequency(INFINITY), 1048576.0f);
    EXPECT_EQ(EF::frequency(-INFINITY), 0.0f);
    // Rising everywhere in the stage's note range.
    float previous = 0.0f;
    for (float note = 20.0f; note <= 135.0f; note += 0.03f)
    {
        const float hz = EF::frequency(note);
        ASSERT_GE(hz, previous) << note;
        previous = hz;
    }
}

TEST(EnvelopeFilter, SaturationLookup)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 0.0f },          { 1.0f, 0.761594f },     { 0.15f, 0.148522f },   { -0.15f, -0.149502f },
        { 5.05f, 0.995502f },    { 3.05f, 0.995502f },    { -5.05f, -0.995601f }, { -3.05f, -0.995601f },
        { -2.0f, -0.964028f },   { 3.0f, 0.995055f },
    };
    for (auto [x, y] : cases)
        EXPECT_NEAR(EF::saturate(x), y, 1.5e-6) << x;
    // Past the ends the last segment repeats (equal up to the rounding of r).
    EXPECT_NEAR(EF::saturate(5.05f), EF::saturate(3.05f), 1e-7);
    EXPECT_NEAR(EF::saturate(-5.05f), EF::saturate(-3.05f), 1e-7);
    // Far past the ends the fraction still comes from the true truncation: these
    // are whole tenths in single precision, so they sit on the end points.
    const std::pair<float, float> far[] = {
        { 1.5e8f, 3.0f }, { 2.5e8f, 3.0f }, { -1.5e8f, -3.0f }, { -2.5e8f, -3.0f },
    };
    for (auto [x, end] : far)
        EXPECT_EQ(EF::saturate(x), EF::saturate(end)) << x;
    // Huge arguments stay on the end segments and finite.
    EXPECT_TRUE(std::isfinite(EF::saturate(1.0e20f)));
    EXPECT_TRUE(std::isfinite(EF::saturate(-1.0e20f)));
}

TEST(EnvelopeFilter, SaturationSegmentsGiveTheTableInterpolation)
{
    // The lookup as the table states it: the segment from the truncated
    // x * 10 limited to -30 .. 30, the fraction from the true truncation, the
    // step taken between the two points.
    const auto reference = [](float x) {
        const float whole = std::trunc(x * 10.0f);
        const float r = (x + whole * -0.1f) * 10.0f;
        const int i = whole >= 30.0f ? 30 : (whole >= -30.0f ? static_cast<int>(whole) : -30);
        const int k = i + 30;
        return EF::saturationPoint(k) + r * (EF::saturationPoint(k + 1) - EF::saturationPoint(k));
    };
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::vector<float> x;
    for (uint64_t bits = 0; bits < (1ull << 32); bits += 4099) // every sign and binade, NaNs and infinities
    {
        float v;
        const uint32_t b = static_cast<uint32_t>(bits);
        std::memcpy(&v, &b, sizeof v);
        x.push_back(v);
    }
    for (float edge : { -3.1f, -3.0f, -2.9f, -0.1f, 0.0f, 0.1f, 2.9f, 3.0f, 3.1f })
    {
        float v = edge;
        for (int step = 0; step < 3000; ++step)
            v = std::nextafter(v, -10.0f);
        for (int step = 0; step < 6000; ++step, v = std::nextafter(v, 10.0f))
            x.push_back(v);
    }
    for (float v : x)
        ASSERT_TRUE(same(EF::saturate(v), reference(v))) << std::hexfloat << v;
}

TEST(EnvelopeFilter, TuningOfLadderAndHighPass)
{
    struct Case
    {
        float fc, f, h;
    };
    const Case cases[] = {
        { 0.0f, 0.0015f, 2.0f },
        { 0.2f, 0.4802f, 1.52f },
        { 0.98f, 1.15556f, 0.038f },
        { 0.05f, 0.13575f, 1.88f },
        { 0.5f, 0.9018f, 0.95f },
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(EF::ladderTuning(c.fc), c.f, 2e-6) << c.fc;
        EXPECT_NEAR(EF::highPassTuning(c.fc), c.h, 4e-7) << c.fc;
    }
    EXPECT_EQ(EF::ladderTuning(0.2f), 0.4802f);
    EXPECT_EQ(EF::ladderTuning(0.0f), 0.0015f);
    EXPECT_EQ(EF::highPassTuning(0.0f), 2.0f);
    // Both branches of h meet at 0.2.
    EXPECT_NEAR(EF::highPassTuning(std::nextafter(0.2f, 0.0f)), EF::highPassTuning(0.2f), 3e-7);
}

TEST(EnvelopeFilter, FirstUpdateSnapsThenLaterUpdatesRamp)
{
    EF filter;
    filter.prepare(48000.0);
    filter.amount(76.2); // t = 0.6
    // Garbage in the states must be gone after a clear.
    filter.left.coefficients[2] = 7.0f;
    filter.left.lowPassOutputs[3] = 3.0f;
    filter.updateCounter = 4;
    filter.initialised = true;
    filter.reset();
    expectCleared(filter.left);
    EXPECT_EQ(filter.updateCounter, 0);
    EXPECT_FALSE(filter.initialised);
    EXPECT_FLOAT_EQ(filter.baseNote, 0.6f * 62.77478f + 20.0f);

    // First active frame: coefficients at their targets at once, on both channels.
    frame(filter, 0.0f, 0.0f);
    const float fc = EF::frequency(filter.baseNote) * filter.inverseNyquist;
    for (EF::Channel* c : { &filter.left, &filter.right })
    {
        EXPECT_EQ(c->cutoff, fc);
        const float f = EF::ladderTuning(fc);
        const float h = EF::highPassTuning(fc);
        EXPECT_EQ(c->coefficients[EF::lowPassPole], 1.0f - f);
        EXPECT_EQ(c->coefficients[EF::highPassPole], 1.0f - h);
        EXPECT_EQ(c->coefficients[EF::resonanceMix], filter.resonance);
        EXPECT_NEAR(c->coefficients[EF::inputGain], 0.350127 * std::pow((double) f, 4.0), 1e-7);
        EXPECT_NEAR(c->coefficients[EF::highPassGain], std::pow((double) h, 4.0) / 16.0, 1e-6);
        EXPECT_NEAR(c->coefficients[EF::feedbackGain], filter.resonance * 0.25 * (3.26 - 0.4 * std::pow((double) f, 4.0)), 1e-6);
        for (float inc : c->increments)
            EXPECT_EQ(inc, 0.0f);
    }

    // Nine more silent frames: no update, nothing moves.
    for (int i = 0; i < 9; ++i)
        frame(filter, 0.0f, 0.0f);
    EXPECT_EQ(filter.updateCounter, 0);

    // A new base note: the next update moves the cutoff 10 % of the way and
    // ramps each coefficient a tenth of the way per sample.
    filter.amount(127.0);
    const float oldPole = filter.left.coefficients[EF::lowPassPole];
    frame(filter, 0.0f, 0.0f);
    const float target = std::min(EF::frequency(filter.baseNote) * filter.inverseNyquist, 0.98f);
    EXPECT_EQ(filter.left.cutoff, fc * 0.9f + target * 0.1f);
    const float targetPole = 1.0f - EF::ladderTuning(filter.left.cutoff);
    EXPECT_EQ(filter.left.increments[EF::lowPassPole], (targetPole - oldPole) * 0.1f);
    EXPECT_EQ(filter.left.coefficients[EF::lowPassPole], oldPole + filter.left.increments[EF::lowPassPole]);
    for (int i = 0; i < 9; ++i)
        frame(filter, 0.0f, 0.0f);
    EXPECT_NEAR(filter.left.coefficients[EF::lowPassPole], targetPole, 1e-6);
    EXPECT_NEAR(filter.left.coefficients[EF::resonanceMix], filter.resonance, 1e-6);

    // Cutoff keeps closing in on the new target by 10 % per update.
    float previous = filter.left.cutoff;
    for (int update = 0; update < 5; ++update)
    {
        for (int i = 0; i < 10; ++i)
            frame(filter, 0.0f, 0.0f);
        EXPECT_EQ(filter.left.cutoff, std::min(previous * 0.9f + target * 0.1f, 0.98f));
        EXPECT_GT(filter.left.cutoff, previous);
        previous = filter.left.cutoff;
    }
}

TEST(EnvelopeFilter, CutoffIsCappedBelowNyquist)
{
    // At 32 kHz note 135 lies at 1.2445 of the Nyquist frequency.
    EF filter;
    filter.prepare(32000.0);
    EXPECT_NEAR(EF::frequency(135.0f) * filter.inverseNyquist, 1.2445f, 1e-4f);
    filter.baseNote = 150.0f; // the note itself is capped at 135 too
    filter.depth = 0.0f;
    frame(filter, 0.1f, 0.1f);
    EXPECT_EQ(filter.left.cutoff, 0.98f);
    EXPECT_EQ(filter.left.coefficients[EF::highPassPole], 1.0f - EF::highPassTuning(0.98f));
}

TEST(EnvelopeFilter, LevelStepOpensCutoffGradually)
{
    EF filter;
    filter.prepare(48000.0);
    filter.amount(127.0);
    for (int i = 0; i < 100; ++i)
        frame(filter, 0.0f, 0.0f);
    const float closed = filter.left.cutoff;

    // A loud input raises the smoothed envelope; each update moves the cutoff
    // only a tenth of the way, so it rises steadily over many updates.
    std::vector<float> cutoffs;
    for (int i = 0; i < 2000; ++i)
    {
        frame(filter, (i & 1) ? 0.5f : -0.5f, 0.0f);
        if (filter.updateCounter == 1)
            cutoffs.push_back(filter.left.cutoff);
    }
    ASSERT_GE(cutoffs.size(), 100u);
    // The first update after the step still sees the old envelope.
    EXPECT_GT(cutoffs[1], closed);
    for (size_t i = 2; i < 20; ++i)
        EXPECT_GT(cutoffs[i], cutoffs[i - 1]) << i;
    EXPECT_LT(cutoffs[1] - closed, 0.1f * (cutoffs.back() - closed));
    EXPECT_EQ(filter.right.cutoff, closed); // channels keep their own envelopes
    EXPECT_GT(filter.left.smoothedEnvelope, 0.45);
}

TEST(EnvelopeFilter, BlocksDcAndPassesNyquist)
{
    // The high-pass chain has unity gain at the Nyquist frequency (its input
    // gain undoes the stages' 2 / h each, the x0.1 and x10 cancel) and none at DC.
    for (double amount : { 1.27, 63.5, 127.0 })
    {
        EF filter;
        filter.prepare(48000.0);
        filter.amount(amount);
        float peakNyquist = 0.0f, lastDc = 1.0f;
        for (int i = 0; i < 48000; ++i)
        {
            float yL = 0.0f, yR = 0.0f;
            frame(filter, (i & 1) ? 0.25f : -0.25f, 0.25f, &yL, &yR);
            ASSERT_TRUE(std::isfinite(yL) && std::isfinite(yR));
            if (i >= 47000)
                peakNyquist = std::max(peakNyquist, std::fabs(yL));
            lastDc = yR;
        }
        EXPECT_NEAR(peakNyquist, 0.25f, 0.02f) << amount;
        EXPECT_NEAR(lastDc, 0.0f, 1e-4f) << amount;
    }
}
