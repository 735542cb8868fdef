// The reverb network clears its rings lazily (zeroing only what the frames
// after a clear read). This test drives a lazily clearing stage and one that
// zeros at once through the same random events (the amount through 1, resets,
// mix changes, runs and single frames of every length) and requires the same
// output bit for bit, at rates with and without the chunked run code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// The run code is the block path's; this test runs it directly.
#define PLUVO_BLOCK_PATH
#include "RackReverbRun.h"

#include "EngineTestSupport.h"

using pluvo::RackReverb;
using pluvo::Stereo;

namespace
{
bool sameBits(const Stereo& a, const Stereo& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(ReverbLazyClear, RandomEventsGiveTheOutputOfEagerZeroing)
{
    for (float rate : { 48000.0f, 44100.0f, 192000.0f, 96000.0f, 22050.0f, 8000.0f })
    {
        SCOPED_TRACE(rate);
        auto lazy = enginetest::prepared<RackReverb>(rate);
        auto eager = enginetest::prepared<RackReverb>(rate);
        eager->network.probe.eagerClear = true;
        ASSERT_EQ(lazy->network.chunked, rate > 8000.0f);

        std::mt19937 rng(static_cast<unsigned>(rate));
        std::uniform_real_distribution<double> signal(-0.5, 0.5);
        const double amounts[] = { 0.0, 1.0, 1.0000001, 2.0, 40.0, 127.0, 127.0, 90.0 };
        const int lengths[] = { 1, 3, 8, 64, 64, 96, 333, 512 };
        // Runs long enough after a clear for every ring to be rewritten whole,
        // and events that fall while the rings are still partly cleared.
        const int total = static_cast<int>(rate) * 3;
        std::vector<Stereo> a(512);
        std::vector<Stereo> b(512);
        int frame = 0;
        double amount = 127.0;
        for (int call = 0; frame < total; ++call)
        {
            const int event = static_cast<int>(rng() % 16);
            if (event == 0)
            {
                lazy->reset();
                eager->zeroAll();
            }
            else if (event <= 4)
            {
                amount = amounts[rng() % std::size(amounts)];
            }
            // Mostly short calls; now and then a long stretch of active ones.
            const int length = lengths[rng() % std::size(lengths)];
            const int repeats = event == 15 ? static_cast<int>(rate) / 512 : 1;
            const bool silent = rng() % 4 == 0;
            const bool framewise = rng() % 5 == 0;
            for (int r = 0; r < repeats; ++r, ++call)
            {
                for (int i = 0; i < length; ++i)
                    a[i] = b[i] = silent ? Stereo {} : Stereo { signal(rng), signal(rng) };
                lazy->amount(amount);
                eager->amount(amount);
                // The lazy stage runs frames one by one or in runs; the eager
                // one the other way, so that both kinds of code meet the clears.
                if (framewise)
                {
                    for (int i = 0; i < length; ++i)
                        a[i] = lazy->tick(a[i]);
                    eager->tickRun(b.data(), length);
                }
                else
                {
                    lazy->tickRun(a.data(), length);
                    for (int i = 0; i < length; ++i)
                        b[i] = eager->tick(b[i]);
                }
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE(sameBits(a[i], b[i])) << "frame " << frame + i << ", call " << call;
                frame += length;
            }
        }
    }
}

// After a clear, each run zeroes no more samples than its frames read: per
// frame, ten taps of the input line read two samples each, the ten middle
// lines one, the eight fixed lines one, the two swinging lines two, the
// twenty allpasses one and the four output rings one. Whole ranges of read
// distances zeroed at once (the taps' and swinging lines' swings) break this
// for short runs; checked at the highest rate, where those ranges are widest.
TEST(ReverbLazyClear, EachRunZeroesNoMoreThanItReads)
{
    constexpr int64_t readsPerFrame = 10 * 2 + 10 + 8 + 2 * 2 + 20 + 4;
    const float rate = 192000.0f;
    std::vector<int64_t> totals; // zeroed after each clear, for each run length
    for (int run : { 1, 64, 512 })
    {
        SCOPED_TRACE(run);
        auto stage = enginetest::prepared<RackReverb>(rate);
        pluvo::reverb::Network& network = stage->network;
        network.setMix(0.3f);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> signal(-0.5f, 0.5f);
        std::vector<Stereo> x(512);
        const auto fill = [&] {
            for (int i = 0; i < run; ++i)
                x[i] = Stereo { signal(rng), signal(rng) };
        };
        // Two clears: the second with the oscillators and taps where a
        // second of sound left them.
        for (int clear = 0; clear < 2; ++clear)
        {
            for (int frame = 0; frame < static_cast<int>(rate); frame += run)
            {
                fill();
                network.tickRun(x.data(), run);
            }
            network.reset();
            const int64_t before = network.probe.zeroedSamples;
            for (int frame = 0; frame < static_cast<int>(rate) / 4; frame += run)
            {
                fill();
                const int64_t start = network.probe.zeroedSamples;
                if (run == 1)
                    network.tick(static_cast<float>(x[0].left), static_cast<float>(x[0].right));
                else
                    network.tickRun(x.data(), run);
                ASSERT_LE(network.probe.zeroedSamples - start, readsPerFrame * run) << "frame " << frame;
            }
            totals.push_back(network.probe.zeroedSamples - before);
        }
    }
    // Each clear zeroes the same samples, however the frames after it run.
    ASSERT_EQ(totals.size(), 6u);
    for (std::size_t i = 2; i < totals.size(); ++i)
        EXPECT_EQ(totals[i], totals[i % 2]) << i;
    EXPECT_GT(totals[0], 0);
}
