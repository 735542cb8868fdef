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

#include "EngineTestSupport.h"
// The run code is the block path's; this test runs it directly.
#define PLUVO_BLOCK_PATH
#include "RackReverbRun.h"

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
        eager->eagerClear = true;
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
                lazy->setAmount(amount);
                eager->setAmount(amount);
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
