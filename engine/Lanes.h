#pragma once

#include <cstring>

namespace pluvo
{
// Four single-precision lanes (GCC/Clang vector extension). Every operation
// acts on each lane on its own with ordinary IEEE rounding, so a lane gives
// exactly the result of the same scalar expression.
typedef float Lanes4 __attribute__((vector_size(16)));

inline Lanes4 loadLanes(const float* p) noexcept
{
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storeLanes(float* p, Lanes4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

inline Lanes4 broadcast(float x) noexcept
{
    return Lanes4 { x, x, x, x };
}

// Lanes q to q + 3 of a set of ten, lane i holding value(i); lanes 10 and 11
// are 0. Building the vector from the separate values (rather than storing
// them to an array and loading it whole) spares the processor a wide load of
// memory just written by narrow stores, which it cannot forward.
template <typename Value>
inline Lanes4 tenLanes(int q, Value value) noexcept
{
    return Lanes4 { value(q), value(q + 1), q + 2 < 10 ? value(q + 2) : 0.0f, q + 3 < 10 ? value(q + 3) : 0.0f };
}

// A ten-by-ten matrix times a vector, four rows at a time: out[i] is the sum
// of columns[j][i] * value(j), added in column order j = 0 .. 9. Lanes 10 and
// 11 of each column and of out are padding.
template <typename Value>
inline void mixTen(const float (&columns)[10][12], Value value, float (&out)[12]) noexcept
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
} // namespace pluvo
