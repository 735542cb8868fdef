#pragma once

namespace pluvo
{
// Table-driven 2^x, linear between points 1/512 apart; meant for x in [-32, 32].
// At or below -32 it yields 2^-32, at or above 32 it yields 2^32.
float legacyExp2(float x);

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
};

// The process-wide fader, built on the first call and read-only afterwards.
const LegacyFader& legacyFader();
} // namespace pluvo
