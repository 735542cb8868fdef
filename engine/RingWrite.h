#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Inline.h"

namespace pluvo
{
// How much of a line cleared by rewinding rather than zeroing holds samples
// written since the clear: positions [0, count), as a clear starts writing
// at position 0 again. Every other position reads as 0, as zeroed memory
// would, and once the line is rewritten whole, count is its length.
struct WrittenSinceClear
{
    std::size_t count = 0;

    PLUVO_INLINE float read(const float* line, std::size_t position) const
    {
        return position < count ? line[position] : 0.0f;
    }
    // n more samples written from the write position on, in a line of length samples.
    PLUVO_INLINE void add(std::size_t n, std::size_t length) { count = std::min(count + n, length); }
    // Zeroes a whole line, which then reads as written throughout.
    void zero(std::vector<float>& line)
    {
        std::fill(line.begin(), line.end(), 0.0f);
        count = line.size();
    }
};

// Writes count samples (at most the line's length) into a circular line
// from position on, wrapping at its end; returns the position after them.
PLUVO_INLINE std::size_t writeRing(std::vector<float>& line, std::size_t position, const float* values, int count)
{
    const std::size_t length = line.size();
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t first = std::min(n, length - position);
    std::memcpy(line.data() + position, values, first * sizeof(float));
    std::memcpy(line.data(), values + first, (n - first) * sizeof(float));
    return position + n < length ? position + n : position + n - length;
}
} // namespace pluvo
