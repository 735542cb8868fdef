#pragma once

#include <cstdint>
#include <cstring>

namespace ombrin_test_signals
{
// 64-bit FNV-1a hash over the bits of float samples: any change of a single
// bit of any sample changes it.
struct Fnv1a
{
    std::uint64_t value = 14695981039346656037ull;

    void add(float sample)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, sizeof(bits));
        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};
} // namespace ombrin_test_signals
