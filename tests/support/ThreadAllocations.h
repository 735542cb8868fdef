#pragma once

// Counts the allocations made on one thread. The program that links
// ThreadAllocations.cpp has its malloc, calloc, realloc and operator new
// replaced by counting ones, or under a sanitizer counts through the
// sanitizer allocator's hook; a plug-in loaded into the program is counted too.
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
} // namespace thread_allocations
