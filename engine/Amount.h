#pragma once

#include <algorithm>

namespace pluvo
{
// The top of the amount's range (the knob's 0 to 127).
inline constexpr double fullAmount = 127.0;

// amount / fullAmount in single precision, limited to [0, 1].
inline float amountFraction(float amount) noexcept
{
    constexpr float top = static_cast<float>(fullAmount);
    return amount < 0.0f ? 0.0f : std::min(amount, top) / top;
}

// The effect runs while the amount (0 to 127) is strictly above 1; at 1 or
// below the input passes through.
inline constexpr bool isActive(double amount) noexcept
{
    return amount > 1.0;
}
} // namespace pluvo
