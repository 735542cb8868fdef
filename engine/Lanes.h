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
} // namespace pluvo
