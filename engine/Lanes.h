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
} // namespace pluvo
