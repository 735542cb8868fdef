#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Inline.h"

namespace pluvo
{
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
