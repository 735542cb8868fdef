// Preparation for sample rates the engine cannot serve, and when memory runs out.
#include <cstdio>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ThreadAllocations.h"

using namespace ombrin_test;

namespace
{
// Prepares at the rate and runs one block of noise at full amount; true when
// the block came out as it went in.
bool passesThrough(PluvoProcessor& p, double sampleRate)
{
    p.prepareToPlay(sampleRate, 256);
    setAmount(p, 127.0f);
    const auto input = noise(2, 600, 3); // longer than the block limit
    juce::AudioBuffer<float> buffer;
    buffer.makeCopyOf(input);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        if (! sameBits(buffer.getReadPointer(c), input.getReadPointer(c), 600))
            return false;
    return true;
}

// The first channel of one block of noise at full amount after a fresh
// preparation at 48 kHz.
std::vector<float> firstBlockAt48k(PluvoProcessor& p)
{
    p.prepareToPlay(48000.0, 256);
    setAmount(p, 127.0f);
    auto buffer = noise(2, 256, 5);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    return { buffer.getReadPointer(0), buffer.getReadPointer(0) + 256 };
}
} // namespace

TEST(Preparation, RatesOutsideTheServedRangeAreRefused)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    PluvoProcessor fresh;
    const auto served48k = firstBlockAt48k(fresh);

    for (const double rate : { 0.0, -0.0, 1e-300, 1.0, 999.0, 768000.5, 1e7, -48000.0, nan, inf, -inf })
    {
        SCOPED_TRACE(rate);
        PluvoProcessor p;
        ASSERT_FALSE(passesThrough(p, 48000.0));
        {
            // The memory of the earlier preparation is given back; nothing is taken.
            thread_allocations::Scope count;
            p.prepareToPlay(rate, 256);
            EXPECT_EQ(count.count(), 0);
        }
        EXPECT_TRUE(passesThrough(p, rate));
        // A served rate afterwards works as on a processor that never saw the refused one.
        EXPECT_EQ(firstBlockAt48k(p), served48k);
    }
    for (const double rate : { 1000.0, 8000.0, 768000.0 })
    {
        SCOPED_TRACE(rate);
        PluvoProcessor p;
        EXPECT_FALSE(passesThrough(p, rate));
    }
}

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__) // they reserve vast address space
TEST(Preparation, MemoryRunningOutPassesThroughAndThrowsNothing)
{
    // Address space for this process is limited to a little more than it has,
    // far less than the 270 MB that 768 kHz needs.
    long pages = 0;
    if (auto* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = (rlim_t) pages * (rlim_t) sysconf(_SC_PAGESIZE) + (64u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);

    PluvoProcessor p;
    bool passed = false;
    EXPECT_NO_THROW(passed = passesThrough(p, 768000.0));
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_TRUE(passed);

    PluvoProcessor fresh;
    EXPECT_EQ(firstBlockAt48k(p), firstBlockAt48k(fresh));
}
#endif
