#include "LegacySinc.h"

#include "Radians.h"

#include <cmath>

namespace pluvo
{
namespace
{
// Modified Bessel function I0 by the polynomial approximations of
// Abramowitz and Stegun 9.8.1 (below 3.75) and 9.8.2 (from 3.75 up).
double besselI0(double z)
{
    if (z < 3.75)
    {
        const double t = z / 3.75;
        const double y = t * t;
        return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    const double y = 3.75 / z;
    const double poly = 0.39894228 + y * (0.01328592 + y * (0.00225319 + y * (-0.00157565 + y * (0.00916281 + y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377)))))));
    return (std::exp(z) / std::sqrt(z)) * poly;
}
} // namespace

LegacySinc::LegacySinc()
{
    for (int r = 0; r <= 256; ++r)
    {
        for (int k = 0; k < 16; ++k)
        {
            // Distance from the wanted position to tap k, -8 to 8.
            const double x = ((double) r / 256.0 + (double) (8 - k)) - 1.0;

            // Kaiser window, beta = 5 pi, normalised by I0(5 pi); x + 8 lies in [0, 16].
            const double w = ((x + 8.0) * 2.0) * 0.0625 - 1.0;
            const double z = 15.707963267948966 * std::sqrt(1.0 - w * w);
            const double window = besselI0(z) / 673451.068241614;

            // sinc with its cutoff at 0.95 of Nyquist, in single precision.
            const float y = (float) (0.95 * x);
            float sinc = 1.0f;
            if (y != 0.0f)
            {
                const float a = y * pi;
                sinc = (float) std::sin((double) a) / a;
            }

            coefficients[r][k] = (float) ((window * 0.95) * (double) sinc);
        }
    }
}

const LegacySinc& legacySinc()
{
    static const LegacySinc table;
    return table;
}
} // namespace pluvo
