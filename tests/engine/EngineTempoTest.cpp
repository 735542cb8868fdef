/*
 * Checks how the engine treats its tempo and amount inputs, observed through public fields of its
 * filter delay, grain delay and compressor stages. Each test prepares fresh engines and drives
 * them with enginetest::run on seeded noise blocks. Outputs are compared bit for bit against a
 * second engine, or a copy, fed an equivalent input. The tempo tests pin down four things: how
 * invalid and out-of-range tempos are mapped, the delay lengths that follow, what lastTempo
 * records, and which settings reset keeps and prepare discards. The dynamics tests cover the
 * amount-driven gains, the flushing of the filter delay when idle, and the compressor gain's life
 * across reset and prepare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "EngineTestSupport.h"

namespace
{
using enginetest::Block;
using enginetest::run;

// Equal delay lengths on all three filter-delay paths show that both engines derived the same
// tempo settings.
void expectSameDelays(const pluvo::Engine& a, const pluvo::Engine& b)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a.filterDelay.delaySamples[k], b.filterDelay.delaySamples[k]) << "path " << k;
}

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();
} // namespace

TEST(EngineTempo, InvalidAndOutOfRangeTemposMapToTheirEquivalents)
{
    struct Case
    {
        double given, equivalent, lastTempo;
    };
    // The smallest positive double is valid but far below the range, so it maps to 20 while
    // lastTempo keeps it as given.
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Zero, negative and non-finite tempos behave as 120 and are recorded as 120; finite tempos
    // outside 20 to 400 behave as the nearer limit but are recorded as given.
    const Case cases[] = {
        { 0.0, 120.0, 120.0 },  { -120.0, 120.0, 120.0 }, { notANumber, 120.0, 120.0 },  { infinite, 120.0, 120.0 },
        { -infinite, 120.0, 120.0 }, { 10.0, 20.0, 10.0 },     { 1000.0, 400.0, 1000.0 }, { tiny, 20.0, tiny },
    };
    for (const Case& c : cases)
    {
        pluvo::Engine a, b;
        a.prepare(48000.0);
        b.prepare(48000.0);
        // Long enough at tempo 400 for the filter delay's echoes to reach the output.
        Block inA(12000), inB(12000);
        // The second call repeats the same tempo, so it also checks that the stored tempo leads
        // both engines to the same state with nothing recomputed differently.
        for (int call = 0; call < 2; ++call)
        {
            const Block outA = run(a, inA, 100.0, c.given);
            const Block outB = run(b, inB, 100.0, c.equivalent);
            EXPECT_TRUE(outA == outB) << "tempo " << c.given << " call " << call;
        }
        expectSameDelays(a, b);
        EXPECT_EQ(a.lastTempo, c.lastTempo) << "tempo " << c.given;
    }
}

TEST(EngineTempo, DelaysForTheLimitedTempo)
{
    struct Case
    {
        double rate, tempo;
        float d0, d1, d2;
    };
    // The delays follow (45000 / tempo) ms times rate / 1000 for path 0, with paths 1 and 2 at 4/3
    // and 5/3 of it; at 48 kHz and tempo 120: 375 ms * 48 = 18000 samples. Tempo 5 gives 108000
    // (tempo 20), 4000 gives 5400 (tempo 400), and NaN at 44.1 kHz gives 375 * 44.1 = 16537.5
    // (tempo 120).
    const Case cases[] = {
        { 48000.0, 120.0, 18000.002f, 24000.002f, 30000.002f },
        { 48000.0, 5.0, 108000.01f, 144000.02f, 180000.02f },
        { 48000.0, 4000.0, 5400.0005f, 7200.0005f, 9000.001f },
        { 44100.0, notANumber, 16537.5f, 22050.002f, 27562.502f },
    };
    for (const Case& c : cases)
    {
        pluvo::Engine engine;
        engine.prepare(c.rate);
        // Amount 0 makes this an idle call.
        run(engine, Block(16), 0.0, c.tempo); // idle calls set the tempo too
        EXPECT_EQ(engine.filterDelay.delaySamples[0], (double) c.d0) << c.tempo;
        EXPECT_EQ(engine.filterDelay.delaySamples[1], (double) c.d1) << c.tempo;
        EXPECT_EQ(engine.filterDelay.delaySamples[2], (double) c.d2) << c.tempo;
    }
}

TEST(EngineTempo, ChangeAbove400RecomputesTheSameSettings)
{
    pluvo::Engine a, b;
    a.prepare(48000.0);
    b.prepare(48000.0);
    const Block in(8000);
    EXPECT_TRUE(run(a, in, 90.0, 500.0) == run(b, in, 90.0, 400.0));
    // Tempos 500 and 600 both map to 400, so the longest delay must not move between these calls.
    const double before = a.filterDelay.delaySamples[2];
    EXPECT_TRUE(run(a, in, 90.0, 600.0) == run(b, in, 90.0, 400.0));
    EXPECT_EQ(a.lastTempo, 600.0);
    EXPECT_EQ(a.filterDelay.delaySamples[2], before);
    expectSameDelays(a, b);
}

TEST(EngineTempo, ResetKeepsTheTempoSettings)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    run(engine, Block(256), 64.0, 90.0);
    const double d0 = engine.filterDelay.delaySamples[0];
    // At tempo 90: 45000 / 90 = 500 ms, times 48 samples per ms = 24000 samples, computed in float
    // as the engine does.
    EXPECT_EQ(d0, (double) ((45000.0f / 90.0f) * (48000.0f * 0.001f)));

    engine.reset();
    EXPECT_EQ(engine.lastTempo, 90.0);
    EXPECT_EQ(engine.filterDelay.delaySamples[0], d0);

    // An unchanged tempo after reset recomputes nothing: a mark in one of
    // the tempo's settings stays.
    const float delayMs = engine.grainDelay.delayMs;
    engine.grainDelay.delayMs = 100.0f;
    run(engine, Block(256), 64.0, 90.0);
    EXPECT_EQ(engine.grainDelay.delayMs, 100.0f);
    EXPECT_EQ(engine.filterDelay.delaySamples[0], d0);
    // A changed tempo does recompute.
    run(engine, Block(256), 64.0, 91.0);
    EXPECT_NE(engine.grainDelay.delayMs, 100.0f);
    EXPECT_NE(engine.grainDelay.delayMs, delayMs);
    EXPECT_EQ(engine.filterDelay.delaySamples[0], (double) ((45000.0f / 91.0f) * (48000.0f * 0.001f)));

    // prepare forgets the tempo and starts again from 120.
    engine.prepare(48000.0);
    // -1 is no valid tempo, so the next call counts as a change, while the delays already hold the
    // tempo-120 values.
    EXPECT_EQ(engine.lastTempo, -1.0);
    EXPECT_EQ(engine.filterDelay.delaySamples[0], (double) 18000.002f);
}

TEST(EngineDynamics, AmountChangesSetGainsAndCompressor)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);

    // The first call sets the compressor's amount even while idle.
    run(engine, Block(64), 0.5, 120.0);
    pluvo::Compressor expected;
    expected.amount(0.5);
    EXPECT_EQ(engine.compressor.thresholdLog2, expected.thresholdLog2);
    EXPECT_EQ(engine.filterDelay.gainLeft[0], 0.0f);

    // Pairs of amount and the expected filter-delay gain; the right gain of path 1 is that gain
    // times 0.7071068.
    const std::pair<double, float> cases[] = { { 127.0, 1.0f }, { 63.5, 0.14129132f }, { 2.0, 0.0005461883f } };
    for (auto [amount, gain] : cases)
    {
        run(engine, Block(64), amount, 120.0);
        EXPECT_EQ(engine.filterDelay.gainLeft[0], gain) << amount;
        EXPECT_EQ(engine.filterDelay.gainRight[2], gain) << amount;
        EXPECT_EQ(engine.filterDelay.gainRight[1], gain * 0.7071068f) << amount;
        expected.amount(amount);
        EXPECT_EQ(engine.compressor.makeupGain, expected.makeupGain) << amount;
        EXPECT_EQ(engine.compressor.outputGain, expected.outputGain) << amount;
    }
}

TEST(EngineDynamics, FilterDelayStopsAtOnceAndDoesNotRingOut)
{
    pluvo::Engine engine, zeroing;
    engine.prepare(48000.0);
    zeroing.prepare(48000.0);
    // eagerClear zeroes the delay lines at once and serves as the reference for lines emptied by
    // the flush.
    zeroing.probe().eagerClear = true; // empties the lines at once
    // Tempo 400: echoes after 5400 to 9000 frames, so the loops are full.
    for (int call = 0; call < 4; ++call)
    {
        run(engine, Block(4096, 20 + call), 127.0, 400.0);
        run(zeroing, Block(4096, 20 + call), 127.0, 400.0);
    }
    bool loopsFull = false;
    for (const auto& path : engine.filterDelay.paths)
        loopsFull = loopsFull || path.lastOutput != 0.0f;
    ASSERT_TRUE(loopsFull);

    // Idle from here: once the reverb stage's crossfade is over, the output
    // is the input bit for bit, in this call and in every later one.
    const int fade = engine.rackReverb.fadeLength;
    for (int call = 0; call < 8; ++call)
    {
        const Block in(4096, 40 + call);
        // Amounts 1.0 and 0.0 are both idle; alternating them checks that neither value leaves the
        // idle state.
        const Block out = run(engine, in, call % 2 == 0 ? 1.0 : 0.0, 400.0);
        run(zeroing, in, call % 2 == 0 ? 1.0 : 0.0, 400.0);
        // Only the first idle call contains the reverb crossfade, so only its first fadeLength
        // frames are skipped.
        const int from = call == 0 ? fade : 0;
        ASSERT_EQ(std::memcmp(in.left.data() + from, out.left.data() + from, (4096 - from) * sizeof(float)), 0) << call;
        ASSERT_EQ(std::memcmp(in.right.data() + from, out.right.data() + from, (4096 - from) * sizeof(float)), 0) << call;

        // The flush after the first idle call emptied every loop.
        for (const auto& path : engine.filterDelay.paths)
        {
            // A flushed path has silent output and its write position back at 0.
            ASSERT_EQ(path.lastOutput, 0.0f);
            ASSERT_EQ(path.writeIndex, 0u);
        }
        ASSERT_EQ(engine.compressor.envelope, 0.0);
        ASSERT_EQ(engine.compressor.smoothedEnvelope, 0.0);
    }

    // Switched on again, nothing of the old loops comes back: the same sound
    // as from lines that were zeroed.
    for (int call = 0; call < 4; ++call)
    {
        const Block in(4096, 60 + call);
        // Bit-equal output with the eagerly cleared engine proves that no old loop content
        // survives the idle stretch.
        ASSERT_TRUE(run(engine, in, 127.0, 400.0) == run(zeroing, in, 127.0, 400.0)) << call;
    }
}

TEST(EngineDynamics, CompressorGainSurvivesResetButNotPrepare)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    const Block in(4096);
    run(engine, in, 127.0, 120.0);
    const float gain = engine.compressor.gain;
    // A positive gain after one loud call makes the reset-versus-prepare comparison meaningful.
    ASSERT_GT(gain, 0.0f);

    engine.reset();
    EXPECT_EQ(engine.compressor.gain, gain);
    // reset clears the envelope followers but keeps the smoothed gain.
    EXPECT_EQ(engine.compressor.envelope, 0.0);
    EXPECT_EQ(engine.compressor.smoothedEnvelope, 0.0);
    const Block afterReset = run(engine, in, 127.0, 120.0);

    engine.prepare(48000.0);
    EXPECT_EQ(engine.compressor.gain, 0.0f);
    const Block afterPrepare = run(engine, in, 127.0, 120.0);

    // After prepare the gain starts from 0, after reset from where it was.
    EXPECT_NE(afterReset.left[0], afterPrepare.left[0]);
    // Starting from gain 0, the compressor's first output sample is quieter after prepare than
    // after reset.
    EXPECT_LT(std::fabs(afterPrepare.left[0]), std::fabs(afterReset.left[0]));
}
