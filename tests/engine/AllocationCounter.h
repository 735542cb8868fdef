#pragma once

#include <cstddef>

// Counts calls of the global operator new (every form) across the whole test
// executable, so a test can check that a piece of code does not allocate.
namespace allocation_counter
{
// Allocations made so far by any thread.
std::size_t count() noexcept;

// Counts the allocations made while it is alive.
class Scope
{
public:
    Scope() noexcept : start(count()) {}
    std::size_t allocations() const noexcept { return count() - start; }

private:
    std::size_t start;
};
} // namespace allocation_counter
