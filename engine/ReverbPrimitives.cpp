/*
 * Ring sizing and zeroing, plus the scalar helpers the reverb's coefficients use: a rational
 * tangent, a power of two built from the float exponent field, and sine and cosine taken in double
 * and rounded to float.
 */
#include "ReverbPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pluvo::reverb
{
void Ring::resize(int32_t size)
{
    buffer.resize(static_cast<std::size_t>(size));
    // Resizing keeps the samples already held, so zeroing here also clears them and resets the
    // position.
    zeroAll();
}

void Ring::zeroAll()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0;
    zeroedFrom = 0;
}

float fastTan(float w) noexcept
{
    // Approximates tan(w / 2); the cap keeps the half-angle at 1.5669, below π / 2.
    const float x = std::min(w, 3.1337388f) * 0.5f;
    const float t = x * x;
    return x * (0.99999946f - 0.09652461f * t) / (1.0f + t * (-0.42986727f + 0.009981878f * t));
}

float fastExp2(float z) noexcept
{
    // The range keeps i within the eight exponent bits; callers add 127, so z = 127 gives 1.
    z = std::min(std::max(z, 0.0f), 255.0f);
    const int32_t i = static_cast<int32_t>(z);
    const float f = z - static_cast<float>(i);
    // 2^(i - 127) built directly as the exponent field.
    const uint32_t bits = static_cast<uint32_t>(i) << 23;
    float p;
    std::memcpy(&p, &bits, sizeof p);
    return (1.0f + f * (0.6930501f + f * (0.24128748f + f * (0.0521745f + f * 0.013487903f)))) * p;
}

float sinRounded(float x) noexcept
{
    return static_cast<float>(std::sin(static_cast<double>(x)));
}

float cosRounded(float x) noexcept
{
    return static_cast<float>(std::cos(static_cast<double>(x)));
}
} // namespace pluvo::reverb
