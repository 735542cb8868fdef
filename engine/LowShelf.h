#pragma once

#include "Inline.h"
#include "Stereo.h"

namespace pluvo
{
// 10 to the power e, correctly rounded, for e in -1 / ln 10 .. 1 / ln 10
// (the library's pow may miss by one unit in the last place).
double exp10Rounded(double e);

// Low-shelf biquad of the engine, transposed direct form II in double
// precision: one set of coefficients for both channels, a state for each.
// Construction values make it an identity.
struct LowShelf
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0; // feedback coefficients, a0 normalised to 1
    double a2 = 0.0;
    double s1[2] = { 0.0, 0.0 }; // transposed direct form II states, left and right
    double s2[2] = { 0.0, 0.0 };
    double sampleRate = 48000.0;

    // Takes the rate and clears the states; the coefficients stay until the
    // next amount.
    void prepare(double newSampleRate)
    {
        sampleRate = newSampleRate;
        clear();
    }

    // Cookbook low shelf for the amount (0 to 127): -15 dB at DC for amount
    // 127 (linear in dB with the amount), half the gain at 219.411713 Hz,
    // Q 0.321867615.
    void amount(double a);

    void clear()
    {
        s1[0] = s1[1] = 0.0;
        s2[0] = s2[1] = 0.0;
    }

    // One step of the filter: for one channel's double, or for lanes of
    // channels side by side.
    template <typename D>
    PLUVO_INLINE D step(D x, D& state1, D& state2) const
    {
        const D y = b0 * x + state1;
        state1 = state2 + (b1 * x - a1 * y);
        state2 = b2 * x - a2 * y;
        return y;
    }

    PLUVO_INLINE Stereo tick(Stereo x)
    {
        return { step(x.left, s1[0], s2[0]), step(x.right, s1[1], s2[1]) };
    }

    // tick over count frames, the two channels side by side, each output
    // rounded to single precision into left and right.
    PLUVO_INLINE void tickRun(const Stereo* x, float* left, float* right, int count);
};
} // namespace pluvo
