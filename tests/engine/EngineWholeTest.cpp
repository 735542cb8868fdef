#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "EngineTestSupport.h"

namespace
{
using enginetest::run;

// Quieter noise than the default keeps the chain far from its limits.
struct Block : enginetest::Block
{
    Block(int n, unsigned seed, float level = 0.3f) : enginetest::Block(n, seed, level) {}
    Block(enginetest::Block block) : enginetest::Block(std::move(block)) {}
};

std::unique_ptr<pluvo::Engine> preparedEngine(double rate) { return enginetest::prepared<pluvo::Engine>(rate); }

float draw(std::minstd_rand& rng)
{
    return static_cast<float>(static_cast<double>(rng()) / 2147483647.0);
}
} // namespace

TEST(EngineWhole, AmountAndTempoSettingsReachGrainDelayAndEnvelopeFilter)
{
    struct Case
    {
        double amount, tempo;
        float delayMs, spreadMs, baseNote, depth;
    };
    const Case cases[] = {
        { 127.0, 120.0, 250.0f, 500.0f, 82.77478f, 25.796875f },
        { 63.5, 10.0, 1500.0f, 125.0f, 51.38739f, 12.8984375f },
        { 300.0, 1000.0, 75.0f, 500.0f, 82.77478f, 25.796875f },
        { 63.5, 4.9e-324, 1500.0f, 125.0f, 51.38739f, 12.8984375f },
        { 127.0, NAN, 250.0f, 500.0f, 82.77478f, 25.796875f },
        { 127.0, 90.0, 333.33334f, 500.0f, 82.77478f, 25.796875f },
    };
    for (const Case& c : cases)
    {
        auto engine = preparedEngine(48000.0);
        run(*engine, Block(64, 1), c.amount, c.tempo);
        EXPECT_EQ(engine->grainDelay.delayMs, c.delayMs) << c.amount << " " << c.tempo;
        EXPECT_FLOAT_EQ(engine->grainDelay.spreadMs, c.spreadMs) << c.amount;
        EXPECT_NEAR(engine->grainDelay.dry + engine->grainDelay.wet, 1.0f, 1.2e-7f);
        EXPECT_FLOAT_EQ(engine->envelopeFilter.baseNote, c.baseNote) << c.amount;
        EXPECT_FLOAT_EQ(engine->envelopeFilter.depth, c.depth) << c.amount;
        EXPECT_TRUE(engine->envelopeFilter.initialised);
        EXPECT_EQ(engine->envelopeFilter.updateCounter, 64 % 10);
    }

    // An idle call changes the tempo setting but neither stage runs.
    auto engine = preparedEngine(48000.0);
    run(*engine, Block(64, 1), 0.5, 60.0);
    EXPECT_EQ(engine->grainDelay.delayMs, 500.0f);
    EXPECT_TRUE(engine->grainDelay.needsInit);
    EXPECT_EQ(engine->envelopeFilter.updateCounter, 0);
    EXPECT_FALSE(engine->envelopeFilter.initialised);
}

TEST(EngineWhole, IdleThenActiveAtSameAmountRedrawsOnlyTheGrainTaps)
{
    auto engine = preparedEngine(48000.0);
    const Block in(4096, 2);
    run(*engine, in, 90.0);
    run(*engine, in, 90.0);
    const float tapsBefore[4] = { engine->grainDelay.baseMs[0], engine->grainDelay.baseMs[1],
                                  engine->grainDelay.baseMs[2], engine->grainDelay.baseMs[3] };
    const uint32_t state = engine->grainDelay.randomState;

    // The idle call flushes the stages but keeps the amount bookkeeping.
    run(*engine, in, 0.0);
    EXPECT_EQ(engine->lastAmount, 90.0);
    EXPECT_TRUE(engine->grainDelay.needsInit);
    EXPECT_FALSE(engine->envelopeFilter.initialised);

    // The amount's settings are still those of 90: they are not computed
    // again, so a mark in one of them stays.
    pluvo::LowShelf expected;
    expected.prepare(48000.0);
    expected.amount(90.0);
    EXPECT_EQ(engine->lowShelf.b0, expected.b0);
    engine->lowShelf.b0 = 0.5;

    const float phase = engine->grainDelay.phase;
    run(*engine, Block(1, 3), 90.0);
    EXPECT_EQ(engine->lowShelf.b0, 0.5);
    EXPECT_EQ(engine->lowShelf.a2, expected.a2);
    EXPECT_EQ(engine->lastAmount, 90.0);

    // Four fresh taps from the continuing random sequence (one discarded draw first).
    const pluvo::GrainDelay& grain = engine->grainDelay;
    std::minstd_rand rng(state);
    rng();
    const float u[4] = { draw(rng), draw(rng), draw(rng), draw(rng) };
    const int order[4] = { 0, 2, 1, 3 };
    const bool wrapped = grain.phase < phase;
    ASSERT_FALSE(wrapped); // one frame from this phase cannot reach 512
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(grain.baseMs[order[k]], grain.delayMs + grain.spreadMs * u[k]) << k;
        EXPECT_NE(grain.baseMs[order[k]], tapsBefore[order[k]]) << k;
    }
    EXPECT_EQ(grain.phase, phase + grain.phaseIncrement);
}

TEST(EngineWhole, FirstActiveOutputAfterResetDiffersFromAfterPrepare)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        const Block in(2048, 4);
        auto engine = preparedEngine(rate);
        const Block afterPrepare = run(*engine, in, 110.0);
        for (int i = 0; i < 20; ++i)
            run(*engine, Block(1000, 5 + i), 110.0);

        // Reset keeps the grain clock, the random sequence and the compressor's
        // smoothed gain, so the same input gives another output.
        engine->reset();
        const Block afterReset = run(*engine, in, 110.0);
        EXPECT_FALSE(afterReset == afterPrepare) << rate;

        // Preparing again starts everything afresh: same output as the first time.
        engine->prepare(rate);
        EXPECT_TRUE(run(*engine, in, 110.0) == afterPrepare) << rate;
        auto fresh = preparedEngine(rate);
        EXPECT_TRUE(run(*fresh, in, 110.0) == afterPrepare) << rate;
    }
}

TEST(EngineWhole, AmountChangeTakesEffectOnFrameZero)
{
    const double amounts[] = { 10.0, 50.0, 50.0, 127.0, 1.5, 90.0, 90.0, 33.3 };
    auto engine = preparedEngine(96000.0);
    double previous = -1.0;
    int call = 0;
    for (double amount : amounts)
    {
        // Marks in every stage's amount settings (in both engines): computed
        // exactly when the amount changes, each mark stays while it does not.
        engine->grainDelay.wet = 0.25f;
        engine->envelopeFilter.depth = 3.0f;
        engine->lowShelf.b0 = 0.5;
        engine->filterDelay.gainLeft[0] = 0.25f;
        engine->compressor.outputGain = 0.5f;
        const auto marks = [](const pluvo::Engine& e) {
            return (e.grainDelay.wet == 0.25f) + (e.envelopeFilter.depth == 3.0f) + (e.lowShelf.b0 == 0.5)
                   + (e.filterDelay.gainLeft[0] == 0.25f) + (e.compressor.outputGain == 0.5f);
        };

        // A copy that already holds the settings for this amount must give the
        // same output from frame 0 on as the engine that computes them itself.
        pluvo::Engine primed = *engine;
        const bool changes = amount != previous;
        if (changes)
        {
            primed.grainDelay.amount(amount);
            primed.envelopeFilter.amount(amount);
            primed.lowShelf.amount(amount);
            primed.filterDelay.amount(amount);
            primed.compressor.amount(amount);
            primed.lastAmount = amount;
        }

        const Block in(512, 100 + call);
        const Block out = run(*engine, in, amount);
        EXPECT_TRUE(out == run(primed, in, amount)) << "call " << call;
        EXPECT_EQ(engine->lastAmount, amount);
        EXPECT_EQ(marks(*engine), changes ? 0 : 5) << "call " << call;
        if (changes)
        {
            pluvo::LowShelf expected;
            expected.prepare(96000.0);
            expected.amount(amount);
            EXPECT_EQ(engine->lowShelf.b0, expected.b0);
            EXPECT_EQ(engine->lowShelf.a2, expected.a2);
        }
        previous = amount;
        ++call;
    }
}

namespace
{
struct SweepStep
{
    int frames;
    double amount;
    double tempo;
};

// Amount 0 -> 127 -> 0 in uneven blocks, with tempo changes (some invalid or
// out of range), a long hold at full amount, repeated crossings of the
// threshold and a long idle tail.
std::vector<SweepStep> sweep(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> frames(1, 1024);
    const double tempos[] = { 120.0, 60.0, 400.0, 20.0, 93.5, 0.0, 1000.0, 174.0, NAN };
    std::vector<SweepStep> steps;
    int t = 0;
    auto tempo = [&](int i) { return tempos[(i / 7 + t) % 9]; };
    const int ramp = 80;
    for (int i = 0; i <= ramp; ++i)
        steps.push_back({ frames(rng), 127.0 * i / ramp, tempo(i) });
    for (int i = 0; i < 40; ++i)
        steps.push_back({ frames(rng), 127.0, tempo(i) });
    t = 3;
    for (int i = ramp; i >= 0; --i)
        steps.push_back({ frames(rng), 127.0 * i / ramp, tempo(i) });
    for (double a : { 1.0, 1.0000001, 1.0, 2.0, 0.0, 127.0, 0.0 })
        steps.push_back({ frames(rng), a, 120.0 });
    for (int i = 0; i < 30; ++i)
        steps.push_back({ frames(rng), i % 2 == 0 ? 0.0 : 1.0, 140.0 });
    return steps;
}

// Input: noise with loud bursts and a low sine, so every stage has work.
Block input(int frames, unsigned seed)
{
    Block block(frames, seed, 0.2f);
    std::mt19937 rng(seed * 7 + 1);
    const bool burst = rng() % 4 == 0;
    for (int i = 0; i < frames; ++i)
    {
        const float s = 0.3f * (float) std::sin(0.01 * (i + seed * 1000));
        block.left[i] += s;
        block.right[i] -= s;
        if (burst && i < 64)
        {
            block.left[i] = (i & 1) ? 1.0f : -1.0f;
            block.right[i] = 1.0f;
        }
    }
    return block;
}
} // namespace

TEST(EngineWhole, SweepsStayFiniteDeterministicAndPassThroughOnceIdle)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int fadeLength = std::max(1, (int) (static_cast<float>(rate) * 0.001f));
        auto a = preparedEngine(rate);
        auto b = preparedEngine(rate);

        int idleFrames = 0; // idle frames since the last active frame
        bool everActive = false;
        size_t passThroughFrames = 0;
        unsigned seed = 1;
        for (const SweepStep& step : sweep((unsigned) rate))
        {
            const Block in = input(step.frames, seed++);
            const Block outA = run(*a, in, step.amount, step.tempo);
            const Block outB = run(*b, in, step.amount, step.tempo);
            ASSERT_TRUE(outA == outB) << "rate " << rate << " amount " << step.amount;

            const bool active = step.amount > 1.0;
            for (int i = 0; i < step.frames; ++i)
            {
                ASSERT_TRUE(std::isfinite(outA.left[i]) && std::isfinite(outA.right[i]))
                    << "rate " << rate << " amount " << step.amount << " frame " << i;
                ASSERT_LT(std::fabs(outA.left[i]), 100.0f);
                ASSERT_LT(std::fabs(outA.right[i]), 100.0f);
                if (active)
                {
                    idleFrames = 0;
                    everActive = true;
                    continue;
                }
                // Past the reverb's fade-out the input comes back bit for bit.
                if (!everActive || idleFrames >= fadeLength)
                {
                    ASSERT_EQ(std::memcmp(&outA.left[i], &in.left[i], sizeof(float)), 0)
                        << "rate " << rate << " idle frame " << idleFrames;
                    ASSERT_EQ(std::memcmp(&outA.right[i], &in.right[i], sizeof(float)), 0);
                    ++passThroughFrames;
                }
                ++idleFrames;
            }
        }
        EXPECT_TRUE(everActive);
        EXPECT_GT(passThroughFrames, 10000u) << rate;
    }
}

TEST(EngineWhole, ActiveAndIdleCallsDoNotAllocate)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        auto engine = preparedEngine(rate);
        std::vector<Block> inputs;
        const std::vector<SweepStep> steps = sweep(7);
        for (size_t i = 0; i < steps.size(); ++i)
            inputs.push_back(input(steps[i].frames, (unsigned) i + 1));

        allocation_counter::Scope scope;
        for (size_t i = 0; i < steps.size(); ++i)
        {
            Block& block = inputs[i];
            engine->process(block.left.data(), block.right.data(), steps[i].frames, steps[i].amount, steps[i].tempo);
            if (i % 50 == 25)
                engine->reset();
        }
        EXPECT_EQ(scope.allocations(), 0u) << rate;
    }
}
