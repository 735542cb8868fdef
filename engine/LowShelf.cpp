#include "LowShelf.h"

#include "Amount.h"
#include "Radians.h"

#include <array>
#include <cmath>

namespace pluvo
{
// The shelf's depth at the full amount (linear in dB with the amount), the
// frequency where it has half that gain, and its Q.
constexpr double shelfDepthDb = -15.0;
constexpr double shelfMidpoint = 2.0 * piDouble * 219.411713; // rad/s
constexpr double shelfQ = 0.321867615;

// 1 / n! for n = 0 to 31 in quadruple precision (113-bit significand),
// computed by the compiler; constexpr, so internal to this file.
constexpr auto inverseFactorials = [] {
    std::array<__float128, 32> c {};
    c[0] = 1;
    for (int n = 1; n < 32; ++n)
        c[n] = c[n - 1] / n;
    return c;
}();

// exp(e ln 10) as its Taylor series to the 31st power, in quadruple precision
// (Horner's scheme), then rounded once to double. The shelf's exponents lie
// in -0.375 .. 0, so |e ln 10| < 0.87 and the series needs no range
// reduction: its remainder there is below 2^-124.
double exp10Rounded(double e)
{
    // ln 10 to 106 bits, as the sum of two doubles.
    const __float128 y = (__float128) e * ((__float128) 0x1.26bb1bbb55516p+1 + (__float128) -0x1.f48ad494ea3e9p-53);
    __float128 sum = inverseFactorials[31];
    for (int n = 30; n >= 0; --n)
        sum = sum * y + inverseFactorials[n];
    return (double) sum;
}

void LowShelf::amount(double a)
{
    const double A = exp10Rounded(((a / fullAmount) * shelfDepthDb) / 40.0);
    const double w0 = shelfMidpoint / sampleRate;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double beta = std::sqrt(A) * sn / shelfQ;
    const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
    b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
    b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
    a2 = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
}
} // namespace pluvo
