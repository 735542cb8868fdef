#pragma once

#include <cstring>

#include "Inline.h"

namespace pluvo
{
// Four single-precision lanes (GCC/Clang vector extension). Every operation
// acts on each lane on its own with ordinary IEEE rounding, so a lane gives
// exactly the result of the same scalar expression.
typedef float Lanes4 __attribute__((vector_size(16)));

PLUVO_INLINE Lanes4 loadLanes(const float* p) noexcept
{
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

PLUVO_INLINE void storeLanes(float* p, Lanes4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

PLUVO_INLINE Lanes4 broadcast(float x) noexcept
{
    return Lanes4 { x, x, x, x };
}

// Lanes q to q + 3 of a set of ten, lane i holding value(i); lanes 10 and 11
// are 0. Building the vector from the separate values (rather than storing
// them to an array and loading it whole) spares the processor a wide load of
// memory just written by narrow stores, which it cannot forward.
template <typename Value>
PLUVO_INLINE Lanes4 tenLanes(int q, Value value) noexcept
{
    return Lanes4 { value(q), value(q + 1), q + 2 < 10 ? value(q + 2) : 0.0f, q + 3 < 10 ? value(q + 3) : 0.0f };
}

// A ten-by-ten matrix times a vector, four rows at a time: out[i] is the sum
// of columns[j][i] * value(j), added in column order j = 0 .. 9. Lanes 10 and
// 11 of each column and of out are padding.
template <typename Value>
PLUVO_INLINE void mixTen(const float (&columns)[10][12], Value value, float (&out)[12]) noexcept
{
    Lanes4 sum0 {}, sum1 {}, sum2 {};
    for (int j = 0; j < 10; ++j)
    {
        const Lanes4 v = broadcast(value(j));
        sum0 = sum0 + loadLanes(&columns[j][0]) * v;
        sum1 = sum1 + loadLanes(&columns[j][4]) * v;
        sum2 = sum2 + loadLanes(&columns[j][8]) * v;
    }
    storeLanes(&out[0], sum0);
    storeLanes(&out[4], sum1);
    storeLanes(&out[8], sum2);
}

// Sixteen single-precision lanes: one vector on AVX-512, two on AVX2, four
// on the baseline; lane by lane the same arithmetic either way.
typedef float Lanes16 __attribute__((vector_size(64)));

// Always inlined, so the calling convention for wide vectors never applies.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

PLUVO_INLINE Lanes16 loadLanes16(const float* p) noexcept
{
    Lanes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

PLUVO_INLINE void storeLanes16(float* p, const Lanes16& v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}
#pragma GCC diagnostic pop
} // namespace pluvo
