// processBlock must not touch the heap once prepareToPlay has run. This file
// replaces the global allocation functions of the test program with counting
// ones; counting is switched on only on the thread and around the call under test.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void count()
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(size_t size)
{
    count();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(size_t size, std::align_val_t align)
{
    count();
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), (size_t) align), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

// JUCE's buffers allocate with malloc/calloc/realloc, so those are counted too;
// they forward to glibc's own allocator, which free() still matches.
extern "C" void* malloc(size_t size)
{
    count();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
    count();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    count();
    return __libc_realloc(p, size);
}

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { count(); return __libc_malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { count(); return __libc_malloc(size == 0 ? 1 : size); }
void* operator new(size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

using namespace ombrin_test;

namespace
{
long allocationsDuring(PluvoProcessor& p, juce::AudioBuffer<float>& buffer, bool bypassed)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    if (bypassed)
        p.processBlockBypassed(buffer, midi);
    else
        p.processBlock(buffer, midi);
    counting = false;
    return allocations.load();
}
} // namespace

TEST(Allocation, CountingSeesAnAllocation)
{
    // Guards the test itself: a heap allocation inside the window is seen.
    allocations = 0;
    counting = true;
    auto* q = new int(3);
    void* m = std::malloc(16);
    counting = false;
    delete q;
    std::free(m);
    EXPECT_EQ(allocations.load(), 2);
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
