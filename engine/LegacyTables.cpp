#include "LegacyTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pluvo
{
namespace
{
// Keeps a running dB value that lands on zero exactly instead of drifting past it.
float snapToZero(float v)
{
    return std::fabs(v) < 0.0001f ? 0.0f : v;
}
} // namespace

const float* legacyExp2Table()
{
    static const std::array<float, 32771> table = [] {
        std::array<float, 32771> t {};
        // The argument is exact; the power is rounded once to single precision.
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (float) std::exp2((double) i / 512.0 - 32.0);
        return t;
    }();
    return table.data();
}

float legacyLog2(float x)
{
    // log2 of x_i = (i * 2^-13) * 9.999999 + 1e-6 for i = 0 to 8194 (x_8192 = 10).
    static const std::array<float, 8195> table = [] {
        std::array<float, 8195> t {};
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = (float) std::log2((double) (((float) i * 0.0001220703125f) * 9.999999f + 1e-6f));
        return t;
    }();

    const float p = (x + (-1e-6f)) * 819.2001f;
    const float whole = std::trunc(p);
    const float f = p - whole;
    // The index is limited to 1..8192 before conversion, so an out-of-range
    // (or NaN) position can never index outside the table.
    int i = 1;
    if (whole >= 8192.0f)
        i = 8192;
    else if (whole >= 1.0f)
        i = (int) whole;

    const float* e = table.data();
    const float p0 = e[i - 1];
    const float p1 = e[i];
    const float p2 = e[i + 1];
    const float p3 = e[i + 2];
    const float c1 = (p2 - p0) * 0.5f;
    const float c2 = (p0 + (p2 + p2)) - (p1 * 5.0f + p3) * 0.5f;
    const float c3 = (p3 + ((p1 - p2) * 3.0f - p0)) * 0.5f;
    return p1 + f * (c1 + f * (c2 + f * c3));
}

LegacyFader::LegacyFader()
{
    float dB[101];

    // +6 dB down to -18 dB in 0.4 dB steps, then steps growing by 0.04 dB.
    float v = 6.0f;
    float step = 0.4f;
    for (int k = 0; k <= 96; ++k)
    {
        v = snapToZero(v);
        dB[k] = v;
        if (k >= 60)
            step = step + 0.04f;
        v = v - step;
    }

    // Three more steps that keep growing evenly and land exactly on -70 dB.
    const float s = step;
    const float b = (s * 3.0f + (-70.0f - v)) / 6.0f;
    dB[97] = snapToZero(v);
    dB[98] = snapToZero(dB[97] - (s - b));
    dB[99] = snapToZero((b - (s - b)) + dB[98]);
    dB[100] = -70.0f;

    for (int j = 0; j <= 100; ++j)
    {
        const float exponent = dB[100 - j] * 0.05f;
        gains[j] = (float) std::pow(10.0, (double) exponent);
    }
}

float LegacyFader::toNormalized(float gain) const
{
    const int p = (int) (std::upper_bound(gains, gains + 101, gain) - gains);
    if (p == 0)
        return 0.0f;
    if (p == 101)
        return 1.0f;
    const int i = p - 1;
    const double above = (double) (gain - gains[i]);
    const double span = (double) (gains[i + 1] - gains[i]);
    return (float) ((above / span + (double) i) * 0.01);
}

float LegacyFader::fromNormalized(float position) const
{
    // NaN falls to 0 with the values below the range.
    const float limited = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;
    const double x = (double) limited * 100.0;
    const unsigned i = (unsigned) x;
    if (i >= 100)
        return gains[100];

    // Within 2^-17 of a curve point counts as on it, so whole hundredths in
    // single precision give the point's gain exactly.
    double f = x - (double) i;
    if (f <= 7.62939453125e-06)
        f = 0.0;
    else if (f >= 0.99999237060546875)
        f = 1.0;
    return (float) ((1.0 - f) * (double) gains[i] + f * (double) gains[i + 1]);
}

float LegacyFader::between(float from, float to, float t) const
{
    return (1.0f - t) * toNormalized(from) + t * toNormalized(to);
}

const LegacyFader& legacyFader()
{
    static const LegacyFader fader;
    return fader;
}
} // namespace pluvo
