#pragma once

#include "Inline.h"
#include "Stereo.h"

namespace pluvo
{
// 10 to the power e, correctly rounded, for e in -1 / ln 10 .. 1 / ln 10
// (the library's pow may miss by one unit in the last place).
double exp10Rounded(double e);

// Low-shelf biquad of the engine, one record per channel, transposed direct
// form II in double precision. Construction values make it an identity.
struct LowShelf
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0; // feedback coefficients, a0 normalised to 1
    double a2 = 0.0;
    double s1 = 0.0; // transposed direct form II states
    double s2 = 0.0;

    // Cookbook low shelf: -15 dB at DC for amount 127 (linear in dB with the
    // amount), half the gain at 219.411713 Hz, Q 0.321867615.
    void setCoefficients(double amount, double sampleRate);

    void clear()
    {
        s1 = 0.0;
        s2 = 0.0;
    }

    // One step of the filter: for one channel's double, or for lanes of them
    // side by side.
    template <typename D>
    PLUVO_INLINE static D step(D x, D b0, D b1, D b2, D a1, D a2, D& s1, D& s2)
    {
        const D y = b0 * x + s1;
        s1 = s2 + (b1 * x - a1 * y);
        s2 = b2 * x - a2 * y;
        return y;
    }

    PLUVO_INLINE double tick(double x)
    {
        return step(x, b0, b1, b2, a1, a2, s1, s2);
    }

    // tick of each channel's record over count frames, the two channels side
    // by side, each output rounded to single precision into left and right.
    PLUVO_INLINE static void tickRun(LowShelf (&channels)[2], const Stereo* x, float* left, float* right, int count);

};
} // namespace pluvo
