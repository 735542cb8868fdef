// A reset (transport stop, bypass) and the clear when the amount falls to 1 or
// below leave the delay lines' old samples in place, to read as 0 until they
// are overwritten. Every path of such an engine against one that zeroes every
// line at once, bit for bit, over random sequences of those events, tempo
// changes (also while the old history is still partly in place), amounts
// through 1, rates and block sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Engine.h"
#include "EngineTestSupport.h"

namespace
{
using enginetest::Block;
using pluvo::EnginePath;

// One call: optionally a reset first, then a block at an amount and tempo.
struct Call
{
    bool resetBefore;
    double amount;
    double tempo;
    int frames;
};

// Amounts on both sides of 1 (the effect runs above it), tempos over the
// whole range, out of it and invalid, short and long stretches between the
// events so that reads reach behind the clear and past it, within the
// stretch and across its end.
std::vector<Call> randomCalls(double rate, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&rng](auto const& table) { return table[rng() % (sizeof table / sizeof table[0])]; };
    const double amounts[] = { 0.0, 0.5, 1.0, 1.0000001, 2.0, 30.0, 60.0, 90.0, 127.0 };
    const double tempos[] = { 20.0, 60.0, 120.0, 133.3, 300.0, 400.0, 10.0, 900.0, 0.0, -1.0,
                              std::numeric_limits<double>::quiet_NaN() };
    const int blockSizes[] = { 1, 3, 37, 64, 65, 256, 512, 1000, 4096 };
    // Each stretch is a share of a second, so the same sequence covers the
    // same span of time at every rate.
    const double stretches[] = { 0.0, 0.01, 0.05, 0.1, 0.2, 0.4, 0.8 };

    std::vector<Call> calls;
    double amount = 60.0, tempo = 120.0;
    for (int event = 0; event < 40; ++event)
    {
        bool reset = false;
        switch (rng() % 4)
        {
        case 0: reset = true; break;             // transport stop or bypass
        case 1: amount = pick(amounts); break;   // the knob, often through 1
        case 2: tempo = pick(tempos); break;
        default: reset = true; tempo = pick(tempos); break;
        }
        const int stretch = static_cast<int>(pick(stretches) * rate);
        const int blockSize = pick(blockSizes);
        int frames = 0;
        do
        {
            calls.push_back({ reset && frames == 0, amount, tempo, blockSize });
            // Now and then the tempo moves while the stretch runs.
            if (rng() % 16 == 0)
                tempo = pick(tempos);
            frames += blockSize;
        } while (frames < stretch);
    }
    return calls;
}

TEST(EngineLazyClear, EveryPathEqualsAnEngineThatZeroesEveryLineAtOnce)
{
    std::vector<EnginePath> paths;
    for (EnginePath path : { EnginePath::plain, EnginePath::blocks, EnginePath::avx2, EnginePath::avx512 })
    {
        if (pluvo::pathSupported(path))
            paths.push_back(path);
        else
            std::printf("path %d not supported here, not tested\n", static_cast<int>(path));
    }

    struct Case
    {
        double rate;
        unsigned seed;
    };
    const Case cases[] = { { 44100.0, 1 }, { 48000.0, 2 }, { 96000.0, 3 }, { 192000.0, 4 }, { 22050.0, 5 } };
    for (const Case& c : cases)
    {
        auto reference = enginetest::prepared<pluvo::Engine>(c.rate);
        reference->path = EnginePath::plain;
        reference->probe().eagerClear = true;
        std::vector<std::unique_ptr<pluvo::Engine>> engines;
        for (EnginePath path : paths)
        {
            engines.push_back(enginetest::prepared<pluvo::Engine>(c.rate));
            engines.back()->path = path;
        }

        // The lines are full of the effect's sound before the first clear.
        const auto calls = randomCalls(c.rate, c.seed);
        std::vector<Call> all = { { false, 127.0, 120.0, static_cast<int>(c.rate) * 6 } };
        all.insert(all.end(), calls.begin(), calls.end());

        int failures = 0;
        for (std::size_t n = 0; n < all.size() && failures == 0; ++n)
        {
            const Call& call = all[n];
            const Block in(call.frames, static_cast<unsigned>(n) + c.seed * 1000u);
            if (call.resetBefore)
                reference->reset();
            const Block expected = enginetest::run(*reference, in, call.amount, call.tempo);
            for (std::size_t e = 0; e < engines.size(); ++e)
            {
                if (call.resetBefore)
                    engines[e]->reset();
                if (enginetest::run(*engines[e], in, call.amount, call.tempo) != expected)
                {
                    ADD_FAILURE() << "rate " << c.rate << ", path " << static_cast<int>(paths[e]) << ", call " << n
                                  << " (amount " << call.amount << ", tempo " << call.tempo << ", "
                                  << call.frames << " frames" << (call.resetBefore ? ", after a reset" : "") << ")";
                    ++failures;
                }
            }
        }
    }
}

TEST(EngineLazyClear, EagerResetAndPrepareLeaveEveryLineZero)
{
    // The eager clears the reference relies on: after an eager reset (and prepare)
    // every sample of every line is 0 and counts as written.
    auto engine = enginetest::prepared<pluvo::Engine>(48000.0);
    const auto lines = [&engine] {
        std::vector<const std::vector<float>*> all = { &engine->grainDelay.bufferLeft, &engine->grainDelay.bufferRight };
        for (const auto& path : engine->filterDelay.paths)
            all.push_back(&path.buffer);
        return all;
    };
    const auto allZero = [&] {
        for (const auto* line : lines())
            for (float v : *line)
                if (v != 0.0f || std::signbit(v))
                    return false;
        return true;
    };
    EXPECT_TRUE(allZero());
    enginetest::run(*engine, Block(48000), 127.0);
    ASSERT_FALSE(allZero());
    engine->reset();
    EXPECT_FALSE(allZero()); // left in place, read as 0
    EXPECT_EQ(engine->grainDelay.fresh.count, 0u);
    engine->probe().eagerClear = true;
    engine->reset();
    EXPECT_TRUE(allZero());
    EXPECT_EQ(engine->grainDelay.fresh.count, engine->grainDelay.bufferLeft.size());
    for (const auto& path : engine->filterDelay.paths)
        EXPECT_EQ(path.fresh.count, path.buffer.size());
}
} // namespace
