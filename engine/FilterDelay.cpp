#include "FilterDelay.h"

#include "Amount.h"
#include "LegacyTables.h"

#include <algorithm>
#include <cmath>

namespace pluvo
{
namespace
{
// 2 pi f of each path's high-pass and low-pass (rad/s): band-passes two
// octaves either side of 704 Hz, 449 Hz and 918 Hz.
constexpr float highPassOmega[3] = { 1105.8407f, 705.28754f, 1441.9911f };
constexpr float lowPassOmega[3] = { 17693.451f, 11284.601f, 23071.857f };

// Milliseconds-times-tempo of each path's delay: 3/4, 1 and 5/4 of a beat.
constexpr float beatFractionMs[3] = { 45000.0f, 60000.0f, 75000.0f };

// Cookbook high-pass or low-pass with Q = 0.707, single precision throughout.
void setFilter(FilterDelay::Biquad& f, float omega, float sampleRate, bool highPass)
{
    float w0 = (1.0f / sampleRate) * omega;
    w0 = std::min(w0, 3.1101768f); // at most 0.99 pi
    const float sn = (float) std::sin((double) w0);
    const float cs = (float) std::cos((double) w0);
    const float alpha = sn / 1.414f;
    const float norm = 1.0f / (alpha + 1.0f);
    if (highPass)
    {
        f.b0 = ((1.0f + cs) * 0.5f) * norm;
        f.b1 = -(1.0f + cs) * norm;
        f.b2 = f.b0;
    }
    else
    {
        f.b1 = (1.0f - cs) * norm;
        f.b0 = f.b1 * 0.5f;
        f.b2 = f.b0;
    }
    f.a1 = (cs * -2.0f) * norm;
    f.a2 = (1.0f - alpha) * norm;
}
} // namespace

void FilterDelay::prepare(double newSampleRate)
{
    const float sampleRate = (float) newSampleRate;
    samplesPerMs = sampleRate * 0.001f;

    // At least 10 s plus the kernel's reach: the longest delay is 3.75 s.
    const std::size_t needed = (std::size_t) (newSampleRate * 10.0) + 32;
    std::size_t size = 1;
    while (size < needed)
        size <<= 1;

    for (int k = 0; k < 3; ++k)
    {
        Path& path = paths[k];
        path.buffer.resize(size);
        path.mask = size - 1;
        setFilter(path.highPass, highPassOmega[k], sampleRate, true);
        setFilter(path.lowPass, lowPassOmega[k], sampleRate, false);
    }
    zeroAll();
    setTempo(120.0f); // 375, 500 and 625 ms
}

void FilterDelay::reset()
{
    for (Path& path : paths)
    {
        path.writeIndex = 0;
        path.fresh = {};
        path.highPass.clear();
        path.lowPass.clear();
        path.lastOutput = 0.0f;
    }
}

void FilterDelay::zeroAll()
{
    reset();
    for (Path& path : paths)
        path.fresh.zero(path.buffer);
}

void FilterDelay::setTempo(float tempo)
{
    for (int k = 0; k < 3; ++k)
        delaySamples[k] = (double) ((beatFractionMs[k] / tempo) * samplesPerMs);
}

void FilterDelay::setGain(float g)
{
    // Constant-power placement: left, centre, right. The near-zero weight is
    // the single-precision cosine of pi/2.
    constexpr float cosHalfPi = -4.371139e-08f;
    gainLeft[0] = g;
    gainLeft[1] = g * 0.70710677f;
    gainLeft[2] = g * cosHalfPi;
    gainRight[0] = g * cosHalfPi;
    gainRight[1] = g * 0.7071068f;
    gainRight[2] = g;
}

double delayGain(double amount)
{
    // From -70 dB to 0 dB across the amount range.
    const float n = legacyFader().between(0.00031622776f, 1.0f, amountFraction((float) amount));
    const float g = legacyFader().fromNormalized(n);
    return g <= 0.00032f ? 0.0 : (double) g;
}
} // namespace pluvo
