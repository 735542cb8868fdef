#pragma once

namespace pluvo
{
// 16-tap Kaiser-windowed sinc interpolation kernel (cutoff at 0.95 of the
// Nyquist frequency) for 257 fractional positions: row r is position r / 256.
struct LegacySinc
{
    float coefficients[257][16];

    LegacySinc();
};

// The process-wide kernel, built on the first call and read-only afterwards.
const LegacySinc& legacySinc();
} // namespace pluvo
