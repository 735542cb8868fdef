#pragma once

// Counts the allocations made on one thread, and those of one size made on
// any thread. The program that links ThreadAllocations.cpp has its malloc,
// calloc, realloc and operator new replaced by counting ones, or under a
// sanitizer counts through the sanitizer allocator's hook; a plug-in loaded
// into the program is counted too.
#include <cstddef>

namespace thread_allocations
{
// Counts the allocations the calling thread makes while it is alive.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    long count() const noexcept;

private:
    long start;
};

// Counts the allocations of exactly `bytes` bytes that any thread makes while
// it is alive (one watch at a time): a picture of a known size being made,
// on a thread out of the caller's reach.
class SizeWatch
{
public:
    explicit SizeWatch(size_t bytes) noexcept;
    ~SizeWatch();
    long count() const noexcept;
};
} // namespace thread_allocations
