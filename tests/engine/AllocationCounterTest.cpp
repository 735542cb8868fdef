// Guards the no-allocation tests: each form of operator new the engine could
// reach is counted, in every build of the tests (a sanitizer's runtime brings
// allocation functions of its own).
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "AllocationCounter.h"

namespace
{
// Where each case leaves its pointer, so that no allocation can be left out.
void* volatile sink = nullptr;

struct alignas(64) Wide
{
    float lanes[16];
};
} // namespace

TEST(AllocationCounter, CountsEveryFormOfNew)
{
    const struct
    {
        const char* form;
        void (*allocate)();
    } cases[] = {
        { "new", [] { auto* p = new int(1); sink = p; delete p; } },
        { "new[]", [] { auto* p = new int[7]; sink = p; delete[] p; } },
        { "nothrow new", [] { auto* p = new (std::nothrow) int(1); sink = p; delete p; } },
        { "over-aligned new", [] { auto* p = new Wide; sink = p; delete p; } },
        { "over-aligned new[]", [] { auto* p = new Wide[3]; sink = p; delete[] p; } },
        { "a vector's storage", [] { std::vector<float> v(100); sink = v.data(); } },
    };
    for (const auto& c : cases)
    {
        const allocation_counter::Scope scope;
        c.allocate();
        EXPECT_EQ(scope.allocations(), 1u) << c.form;
    }
}
