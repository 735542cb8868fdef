// Preparation for sample rates the engine cannot serve, and when memory runs out.
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ProcessMemory.h"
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

#ifndef OMBRIN_SANITIZER_RESERVES_ADDRESS_SPACE
TEST(Preparation, MemoryRunningOutPassesThroughAndThrowsNothing)
{
    // Address space for this process is limited to a little more than it has,
    // far less than the 270 MB that 768 kHz needs.
    const long now = ombrin_test_memory::addressSpaceBytes();
    ASSERT_GT(now, 0);
    std::unique_ptr<PluvoProcessor> p;
    bool passed = false;
    {
        ombrin_test_memory::AddressSpaceLimit limit(now + (64L << 20));
        ASSERT_TRUE(limit.isActive());
        p = std::make_unique<PluvoProcessor>();
        EXPECT_NO_THROW(passed = passesThrough(*p, 768000.0));
    }
    EXPECT_TRUE(passed);

    PluvoProcessor fresh;
    EXPECT_EQ(firstBlockAt48k(*p), firstBlockAt48k(fresh));
}
#endif
