#include "LowShelf.h"

#include "Amount.h"

#include <cmath>

namespace pluvo
{
namespace
{
// Double-double arithmetic (about 106 bits), exact error-free steps without
// fused multiply-add.
struct DoubleDouble
{
    double hi, lo;
};

DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    const double err = (a - (s - bb)) + (b - bb);
    return { s, err };
}

DoubleDouble quickTwoSum(double a, double b)
{
    const double s = a + b;
    return { s, b - (s - a) };
}

DoubleDouble twoProduct(double a, double b)
{
    // Dekker's split into 26-bit halves.
    constexpr double splitter = 134217729.0; // 2^27 + 1
    const double p = a * b;
    const double ta = splitter * a;
    const double ah = ta - (ta - a);
    const double al = a - ah;
    const double tb = splitter * b;
    const double bh = tb - (tb - b);
    const double bl = b - bh;
    const double err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return { p, err };
}

DoubleDouble add(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    s.lo += t.hi;
    s = quickTwoSum(s.hi, s.lo);
    s.lo += t.lo;
    return quickTwoSum(s.hi, s.lo);
}

DoubleDouble multiply(DoubleDouble a, DoubleDouble b)
{
    DoubleDouble p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quickTwoSum(p.hi, p.lo);
}

DoubleDouble divide(DoubleDouble a, double n)
{
    const double q1 = a.hi / n;
    const DoubleDouble p = twoProduct(q1, n);
    DoubleDouble r = twoSum(a.hi, -p.hi);
    r.lo = r.lo - p.lo + a.lo;
    const double q2 = (r.hi + r.lo) / n;
    return quickTwoSum(q1, q2);
}
} // namespace

// exp(e ln 10) summed as a Taylor series in double-double arithmetic, then
// rounded once to double. The shelf's exponents lie in -0.375 .. 0, so
// |e ln 10| < 1 and the series needs no range reduction.
double exp10Rounded(double e)
{
    // ln 10 to double-double precision.
    const DoubleDouble ln10 { 0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53 };
    const DoubleDouble y = multiply({ e, 0.0 }, ln10);
    DoubleDouble sum { 1.0, 0.0 };
    DoubleDouble term { 1.0, 0.0 };
    for (int n = 1; n < 60; ++n)
    {
        term = divide(multiply(term, y), (double) n);
        if (term.hi == 0.0 || (term.hi < 0 ? -term.hi : term.hi) < 0x1p-110)
            break;
        sum = add(sum, term);
    }
    return sum.hi + sum.lo;
}
void LowShelf::setCoefficients(double amount, double sampleRate)
{
    const double A = exp10Rounded(((amount / fullAmount) * -15.0) / 40.0);
    const double w0 = 1378.604451344704 / sampleRate; // 2 pi 219.411713 Hz / rate
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    const double beta = std::sqrt(A) * sn / 0.321867615;
    const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
    b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
    b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
    b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
    a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
    a2 = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
}
} // namespace pluvo
