/*
 * Checks that the shared lookup tables returned by legacyFader() and legacySinc() are built once,
 * even when two engines race to build them first. It also checks that the built tables match a
 * freshly constructed copy and that the first active frame builds them without any heap
 * allocation. Each check runs inside EXPECT_EXIT in a child process and reports only through its
 * exit code, so each child starts with no table built yet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "Engine.h"
#include "LegacySinc.h"
#include "LegacyTables.h"

namespace
{
struct Result
{
    std::vector<float> left, right;
    const void* fader = nullptr;
    const void* kernel = nullptr;
};

void runEngine(Result& result, std::atomic<int>& ready)
{
    // Start both threads together so they race for the first-use builds.
    ready.fetch_add(1);
    // Spin until both threads have arrived, so both engines reach their first-use builds at nearly
    // the same moment.
    while (ready.load() < 2)
    {
    }

    auto engine = std::make_unique<pluvo::Engine>();
    engine->prepare(48000.0);
    result.left.assign(24000, 0.0f);
    result.right.assign(24000, 0.0f);
    for (int i = 0; i < 24000; ++i)
    {
        // Deterministic input in [-0.5, 0.5). For example, i = 1 gives 7919 % 1000 = 919, so
        // 0.419. Both threads get the same input, so equal outputs mean they saw the same tables.
        result.left[i] = (float) (((long) i * 7919) % 1000) / 1000.0f - 0.5f;
        result.right[i] = (float) (((long) i * 104729) % 997) / 997.0f - 0.5f;
    }
    for (int offset = 0; offset < 24000; offset += 500)
        engine->process(result.left.data() + offset, result.right.data() + offset, 500, 110.0, 400.0);
    result.fader = &pluvo::legacyFader();
    result.kernel = &pluvo::legacySinc();
}

bool sameTableAsFreshBuild()
{
    const auto fader = std::make_unique<pluvo::LegacyFader>();
    const auto kernel = std::make_unique<pluvo::LegacySinc>();
    // Byte-for-byte comparison, so any difference from a fresh build in either table fails the
    // check.
    return std::memcmp(fader.get(), &pluvo::legacyFader(), sizeof(pluvo::LegacyFader)) == 0
           && std::memcmp(kernel.get(), &pluvo::legacySinc(), sizeof(pluvo::LegacySinc)) == 0;
}

// Runs in a fresh process, where no table has been built yet.
void twoEnginesTogether()
{
    std::atomic<int> ready { 0 };
    Result a, b;
    std::thread ta([&] { runEngine(a, ready); });
    std::thread tb([&] { runEngine(b, ready); });
    ta.join();
    tb.join();

    // Equal addresses show that both threads got the same single instance of each table.
    const bool same = a.left == b.left && a.right == b.right && a.fader == b.fader && a.kernel == b.kernel;
    std::exit(same && sameTableAsFreshBuild() ? 0 : 1);
}

// Runs in a fresh process: the first active frame builds the interpolation
// kernel and the wet-gain positions on the audio path, without the heap.
void firstActiveFrameDoesNotAllocate()
{
    auto engine = std::make_unique<pluvo::Engine>();
    engine->prepare(44100.0);
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    std::size_t allocations = 0;
    {
        allocation_counter::Scope scope;
        engine->process(left.data(), right.data(), 256, 127.0, 133.0);
        engine->reset();
        engine->process(left.data(), right.data(), 256, 0.0, 133.0);
        // This count covers both blocks and the reset between them. Any heap allocation makes the
        // child exit with 1.
        allocations = scope.allocations();
    }
    std::exit(allocations == 0 ? 0 : 1);
}
} // namespace

TEST(SharedTablesDeathTest, TwoEnginesInTwoThreadsShareOneBuild)
{
    // The threadsafe style runs the child from a fresh start of the test program, so no table has
    // been built beforehand.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(twoEnginesTogether(), ::testing::ExitedWithCode(0), "");
}

TEST(SharedTablesDeathTest, FirstActiveFrameBuildsWithoutAllocating)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstActiveFrameDoesNotAllocate(), ::testing::ExitedWithCode(0), "");
}
