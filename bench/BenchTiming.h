#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Wall-clock helpers shared by the benchmark programs.
namespace benchtiming
{
using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace benchtiming
