#pragma once

// Counts the allocations made on one thread. The program that links
// ThreadAllocations.cpp has its malloc, calloc, realloc and operator new
// replaced by counting ones; a plug-in loaded into the program reaches them too.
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
