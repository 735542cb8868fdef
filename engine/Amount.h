#pragma once

namespace pluvo
{
// The effect runs while the amount (0 to 127) is strictly above 1; at 1 or
// below the input passes through.
inline constexpr double activeAbove = 1.0;

inline constexpr bool isActive(double amount) noexcept
{
    return amount > activeAbove;
}
} // namespace pluvo
