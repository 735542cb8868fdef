#pragma once

#include <algorithm>

#include "Inline.h"

namespace pluvo
{
// The points legacyExp2 reads, 2^(i/512 - 32) for i = 0 to 32770: -32 to +32
// plus two guard points. Built on the first call, read-only afterwards.
const float* legacyExp2Table();

// Table-driven 2^x on the points of legacyExp2Table(), linear between points
// 1/512 apart; meant for x in [-32, 32]. At or below -32 it yields 2^-32, at
// or above 32 it yields 2^32. Inline for every processing path.
PLUVO_INLINE float legacyExp2(float x, const float* table = legacyExp2Table())
{
    // Written so that a NaN takes position 0 like any value below the range.
    float p = 0.0f;
    if (x >= -32.0f)
        p = (std::min(x, 32.0f) + 32.0f) * 512.0f;
    const int i = (int) p;
    const float f = p - (float) i;
    return table[i] + f * (table[i + 1] - table[i]);
}

// Table-driven log2 x with a 4-point cubic between 8192 points over [1e-6, 10];
// meant for x in [1e-6, 10].
float legacyLog2(float x);

// 101-point fader curve from -70 dB to +6 dB: a fader position in [0, 1]
// to a linear gain and back. 0 dB sits at position 0.85.
struct LegacyFader
{
    float gains[101]; // strictly ascending linear gains, gains[0] = -70 dB, gains[100] = +6 dB

    LegacyFader();

    float toNormalized(float gain) const;
    float fromNormalized(float position) const;
    // The position the fraction t of the way from gain from's to gain to's.
    float between(float from, float to, float t) const;
};

// The process-wide fader, built on the first call and read-only afterwards.
const LegacyFader& legacyFader();
} // namespace pluvo
