#pragma once

namespace pluvo
{
// π in double precision.
inline constexpr double piDouble = 3.14159265358979323846;

// π and its kin as the stages compute with them: each the float nearest the
// true value (so pi lies just above π, halfPi just above π / 2).
inline constexpr float pi = 3.14159265358979323846f;
inline constexpr float halfPi = 1.57079632679489661923f;
inline constexpr float twoPi = 6.28318530717958647692f;
// cos(halfPi) in single precision: halfPi lies above π / 2, so its cosine is
// a tiny negative number, not 0. The stages keep it where a quarter turn's
// cosine is meant (a starting phase, a hard-panned weight).
inline constexpr float cosHalfPi = -4.371139e-08f;

// A frequency in Hz as the angular frequency 2π f in radians per second,
// computed in double precision and rounded once. The stages' figures carry
// the digits that give their coefficients' exact bits.
constexpr float radiansPerSecond(double hz)
{
    return static_cast<float>(2.0 * piDouble * hz);
}
} // namespace pluvo
