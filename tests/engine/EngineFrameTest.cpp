#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "EngineTestSupport.h"

using enginetest::Block;
using enginetest::run;

TEST(EngineFrame, PassesThroughBitExactAtOneAndBelow)
{
    for (double amount : { -3.0, 0.0, 0.5, 1.0 })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            pluvo::Engine engine;
            engine.prepare(rate);
            const Block in(1024, 7);
            EXPECT_TRUE(run(engine, in, amount) == in) << "amount " << amount << " rate " << rate;
            EXPECT_FALSE(engine.wasProcessing);
        }
    }
}

TEST(EngineFrame, AmountIsClampedToItsRange)
{
    const Block in(4096, 3);
    const std::pair<double, double> cases[] = { { -5.0, 0.0 }, { 200.0, 127.0 }, { INFINITY, 127.0 }, { -INFINITY, 0.0 } };
    for (auto [given, clamped] : cases)
    {
        pluvo::Engine a, b;
        a.prepare(48000.0);
        b.prepare(48000.0);
        Block outA = in, outB = in;
        for (int block = 0; block < 4; ++block)
        {
            outA = run(a, outA, given);
            outB = run(b, outB, clamped);
        }
        EXPECT_TRUE(outA == outB) << "amount " << given;
        EXPECT_EQ(a.lastAmount, b.lastAmount);
    }
}

TEST(EngineFrame, NanAmountCountsAsZero)
{
    // As the processor counts a parameter value that is not finite. After an
    // active stretch the reverb fades out and the stages clear as at amount
    // 0, every sample finite, on every path.
    for (pluvo::EnginePath path : { pluvo::EnginePath::plain, pluvo::EnginePath::blocks, pluvo::EnginePath::avx2,
                                    pluvo::EnginePath::avx512 })
    {
        if (! pluvo::pathSupported(path))
            continue;
        pluvo::Engine a, b;
        for (pluvo::Engine* e : { &a, &b })
        {
            e->path = path;
            e->prepare(48000.0);
            run(*e, Block(4096, 5), 64.0);
        }
        for (int call = 0; call < 3; ++call)
        {
            const Block in(512, 6 + call);
            const Block outA = run(a, in, NAN);
            const Block outB = run(b, in, 0.0);
            EXPECT_TRUE(outA == outB) << "path " << static_cast<int>(path) << ", call " << call;
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(outA.left[i]) && std::isfinite(outA.right[i])) << "frame " << i;
        }
        // Back above 1, both run on alike.
        EXPECT_TRUE(run(a, Block(512, 9), 64.0) == run(b, Block(512, 9), 64.0));
    }
}

TEST(EngineLowShelf, CoefficientsAtFullAmountAnd48k)
{
    pluvo::LowShelf shelf;
    shelf.prepare(48000.0);
    shelf.amount(127.0);
    EXPECT_NEAR(shelf.b0, 0.962460268, 5e-10);
    EXPECT_NEAR(shelf.b1, -1.870396014, 5e-10);
    EXPECT_NEAR(shelf.b2, 0.908261132, 5e-10);
    EXPECT_NEAR(shelf.a1, -1.869643819, 5e-10);
    EXPECT_NEAR(shelf.a2, 0.871473595, 5e-10);
}

// Amounts for which the library's pow(10, x) misses the shelf gain A by one
// unit in the last place; the expected values use the correctly rounded A
// (computed to 300 bits) and the coefficient steps in double precision.
TEST(EngineLowShelf, GainUsesCorrectlyRoundedPowerOfTen)
{
    struct Case
    {
        double amount, rate, A;
        double coefficients[5]; // b0, b1, b2, a1, a2
    };
    const Case cases[] = {
        { 0x1.ed7d78p+5, 48000.0, 0x1.509bdb138a9dfp-1, { 0x1.f6c4a1363bf41p-1, -0x1.e515a6a5a169cp+0, 0x1.d3aa0949dc824p-1, -0x1.e4ff874e33e2cp+0, 0x1.ca9ae92ef3846p-1 } },
        { 0x1.ed7d78p+5, 44100.0, 0x1.509bdb138a9dfp-1, { 0x1.f5fd6bd3e1a3cp-1, -0x1.e2d1b2405f419p+0, 0x1.cff56889b9e9cp-1, -0x1.e2b79bef8167cp+0, 0x1.c62700ff57412p-1 } },
        { 0x1.bc0284p+6, 48000.0, 0x1.e16f1d7a3b5e0p-2, { 0x1.ef44966903313p-1, -0x1.e0793cfdf87a9p+0, 0x1.d1dd9a55e27c5p-1, -0x1.e04f33ab32119p+0, 0x1.c1764364727f5p-1 } },
        { 0x1.f185fap+0, 48000.0, 0x1.f9477a0a74bb8p-1, { 0x1.ffb56033c2f06p-1, -0x1.e9cb5b70607edp+0, 0x1.d4477259a72d1p-1, -0x1.e9caac705f806p+0, 0x1.d3fe308d6c1a7p-1 } },
        { 0x1.b694c4p+1, 44100.0, 0x1.f435d37c2d96dp-1, { 0x1.ff71428905ed3p-1, -0x1.e7c9d861f48d2p+0, 0x1.d099b3509f57cp-1, -0x1.e7c86c50f8a41p+0, 0x1.d00dcdfb9d172p-1 } },
        { 0x1.e90be8p+6, 48000.0, 0x1.bdf486d0da469p-2, { 0x1.ed852ff33ba6bp-1, -0x1.df51b490cd6e4p+0, 0x1.d14a50853ae96p-1, -0x1.df229c3ee5c15p+0, 0x1.bf2db11c45ea1p-1 } },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(pluvo::exp10Rounded(((c.amount / 127.0) * -15.0) / 40.0), c.A) << c.amount;
        pluvo::LowShelf shelf;
        shelf.prepare(c.rate);
        shelf.amount(c.amount);
        const double got[5] = { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(got[k], c.coefficients[k]) << "amount " << c.amount << " rate " << c.rate << " coefficient " << k;
    }
    // Whole powers of ten and the ends of the shelf's range.
    EXPECT_EQ(pluvo::exp10Rounded(0.0), 1.0);
    EXPECT_EQ(pluvo::exp10Rounded(-0.375), 0x1.afd1354c40d50p-2);
}

namespace
{
// Steady-state gain in dB of the shelf for a sine, measured over whole periods.
double measuredGainDb(double amount, double rate, double frequency)
{
    pluvo::LowShelf shelf;
    shelf.prepare(rate);
    shelf.amount(amount);
    const int settle = (int) rate; // one second
    const int measure = (int) rate;
    double inPower = 0.0, outPower = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double x = frequency == 0.0 ? 1.0 : std::sin(2.0 * M_PI * frequency * n / rate);
        const double y = shelf.tick({ x, x }).left;
        if (n >= settle)
        {
            inPower += x * x;
            outPower += y * y;
        }
    }
    return 10.0 * std::log10(outPower / inPower);
}
} // namespace

TEST(EngineLowShelf, GainAtDcAndMidpointAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        EXPECT_NEAR(measuredGainDb(127.0, rate, 0.0), -15.0, 1e-6) << rate;
        EXPECT_NEAR(measuredGainDb(127.0, rate, 219.411713), -7.5, 0.01) << rate;
        EXPECT_NEAR(measuredGainDb(63.5, rate, 0.0), -7.5, 1e-6) << rate;
    }
    // Just above the threshold the shelf cuts by about 0.12 dB at DC.
    EXPECT_NEAR(measuredGainDb(1.0 + 1e-9, 48000.0, 0.0), -15.0 / 127.0, 1e-6);
}

TEST(EngineFrame, ActiveCallComputesAmountSettingsOnce)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    EXPECT_TRUE(engine.firstBlock);
    EXPECT_EQ(engine.lastAmount, -1.0);
    EXPECT_EQ(engine.lastTempo, -1.0);

    Block in(256, 7);
    run(engine, in, 64.0, 133.0);
    EXPECT_FALSE(engine.firstBlock);
    EXPECT_TRUE(engine.wasProcessing);
    EXPECT_EQ(engine.lastAmount, 64.0);
    EXPECT_EQ(engine.lastTempo, 133.0);
    pluvo::LowShelf expected;
    expected.prepare(48000.0);
    expected.amount(64.0);
    EXPECT_EQ(engine.lowShelf.b0, expected.b0);
    EXPECT_EQ(engine.lowShelf.a2, expected.a2);
}

TEST(EngineFrame, IdleCallAfterActiveFlushesOnceAndKeepsLastAmount)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    Block in(512, 7);
    run(engine, in, 100.0);
    ASSERT_TRUE(engine.wasProcessing);
    ASSERT_NE(engine.lowShelf.s1[0], 0.0);

    // A call with no samples is idle: the arrays stay untouched, the stages are cleared.
    float l = 0.25f, r = -0.25f;
    engine.process(&l, &r, 0, 0.0, 120.0);
    EXPECT_EQ(l, 0.25f);
    EXPECT_EQ(r, -0.25f);
    EXPECT_FALSE(engine.wasProcessing);
    EXPECT_EQ(engine.lowShelf.s1[0], 0.0);
    EXPECT_EQ(engine.lowShelf.s2[1], 0.0);
    EXPECT_EQ(engine.lastAmount, 100.0);

    // Poke a state: a second idle call must not clear it again.
    engine.lowShelf.s1[0] = 0.5;
    engine.process(&l, &r, 1, 0.0, 120.0);
    EXPECT_EQ(engine.lowShelf.s1[0], 0.5);

    // Negative sample counts are idle too and process nothing.
    engine.process(&l, &r, -4, 50.0, 120.0);
    EXPECT_FALSE(engine.wasProcessing);
}

TEST(EngineFrame, ResetAndPrepareBookkeeping)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    Block in(128, 7);
    run(engine, in, 90.0, 140.0);

    engine.reset();
    EXPECT_TRUE(engine.firstBlock);
    EXPECT_FALSE(engine.wasProcessing);
    EXPECT_EQ(engine.lastAmount, -1.0);
    EXPECT_EQ(engine.lastTempo, 140.0); // reset keeps the tempo settings
    EXPECT_EQ(engine.lowShelf.s1[0], 0.0);
    EXPECT_EQ(engine.lowShelf.sampleRate, 48000.0);

    run(engine, in, 90.0, 140.0);
    engine.prepare(96000.0);
    EXPECT_TRUE(engine.firstBlock);
    EXPECT_FALSE(engine.wasProcessing);
    EXPECT_EQ(engine.lastAmount, -1.0);
    EXPECT_EQ(engine.lastTempo, -1.0);
    EXPECT_EQ(engine.lowShelf.sampleRate, 96000.0);
}

// Reset is allowed before the first prepare: it only clears (empty buffers
// are skipped) and a later prepare works as usual.
TEST(EngineFrame, ResetBeforePrepareOnlyClears)
{
    auto engine = std::make_unique<pluvo::Engine>();
    engine->reset();
    EXPECT_TRUE(engine->firstBlock);
    EXPECT_EQ(engine->lastTempo, -1.0);
    EXPECT_EQ(engine->lowShelf.b0, 1.0);
    engine->prepare(48000.0);
    const Block in(256, 7);
    EXPECT_TRUE(run(*engine, in, 1.0) == in);
    EXPECT_TRUE(run(*engine, in, 127.0) != in);
}

TEST(EngineFrame, TempoIsValidatedBeforeBookkeeping)
{
    const std::pair<double, double> cases[] = {
        { 0.0, 120.0 }, { -120.0, 120.0 }, { NAN, 120.0 }, { INFINITY, 120.0 },
        { 10.0, 10.0 }, { 1000.0, 1000.0 }, { 4.9e-324, 4.9e-324 },
    };
    for (auto [given, stored] : cases)
    {
        pluvo::Engine engine;
        engine.prepare(44100.0);
        Block in(16, 7);
        run(engine, in, 0.0, given);
        EXPECT_EQ(engine.lastTempo, stored) << given;
    }
}
