// processBlock must not touch the heap once prepareToPlay has run. The test
// program's allocation functions count; counting is switched on only on the
// thread and around the call under test.
#include <cstdlib>
#include <iterator>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"
#include "ThreadAllocations.h"

using namespace ombrin_test;

namespace
{
long allocationsDuring(PluvoProcessor& p, juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::MidiBuffer midi;
    thread_allocations::Scope scope;
    if (bypassed)
        p.processBlockBypassed(buffer, midi);
    else
        p.processBlock(buffer, midi);
    return scope.count();
}
} // namespace

TEST(Allocation, CountingSeesAnAllocation)
{
    // Guards the test itself: a heap allocation inside the window is seen.
    long seen = 0;
    int* volatile q; // volatile: the compiler may not drop the allocations
    void* volatile m;
    {
        thread_allocations::Scope scope;
        q = new int(3);
        m = std::malloc(16);
        seen = scope.count();
    }
    delete q;
    std::free(m);
    EXPECT_EQ(seen, 2);
}

TEST(Allocation, ProcessBlockNeverAllocatesAfterPreparation)
{
    // The process-wide lookup tables are built once, by the first active frame
    // of any engine; build them here so that only per-block work is counted.
    {
        PluvoProcessor warm;
        warm.prepareToPlay(48000.0, 512);
        setAmount(warm, 127.0f);
        auto buffer = noise(2, 512);
        juce::MidiBuffer midi;
        warm.processBlock(buffer, midi);
    }

    for (int channels : { 2, 1 })
        for (float amount : { 0.0f, 127.0f, 64.0f })
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, amount " << amount);
            PluvoProcessor p;
            if (channels == 1)
            {
                juce::AudioProcessor::BusesLayout mono;
                mono.inputBuses.add(juce::AudioChannelSet::mono());
                mono.outputBuses.add(juce::AudioChannelSet::mono());
                ASSERT_TRUE(p.setBusesLayout(mono));
            }
            FakePlayHead head;
            head.bpm = 97.0;
            p.setPlayHead(&head);
            p.prepareToPlay(48000.0, 128);
            setAmount(p, amount);

            // Full blocks, a block longer than the limit, a short one, an empty
            // one, a transport stop, a tempo change and a bypass episode.
            const int lengths[] = { 128, 128, 300, 17, 0, 128, 128, 128, 128 };
            for (size_t i = 0; i < std::size(lengths); ++i)
            {
                head.playing = i < 4;
                if (i == 6)
                    head.bpm = 140.0;
                auto buffer = noise(channels, lengths[i], (unsigned) i);
                EXPECT_EQ(allocationsDuring(p, buffer, i == 7), 0) << "block " << i;
            }
        }
}
