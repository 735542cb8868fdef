#include "FilterDelay.h"

#include "Amount.h"
#include "LegacyTables.h"
#include "Radians.h"

#include <algorithm>
#include <cmath>

namespace pluvo
{
namespace
{
// Each path's high-pass and low-pass corners: band-passes two octaves
// either side of 704 Hz, 449 Hz and 918 Hz.
constexpr float highPassOmega[3] = { radiansPerSecond(176.00001), radiansPerSecond(112.25), radiansPerSecond(229.5) };
constexpr float lowPassOmega[3] = { radiansPerSecond(2816.0002), radiansPerSecond(1796.0), radiansPerSecond(3672.0) };
// Both filters' 2Q, for Q = 0.707.
constexpr float twoQ = 1.414f;
// The highest corner a filter takes: 0.99 of the Nyquist frequency, as w0.
constexpr float highestW0 = 0.99f * pi;

// Milliseconds-times-tempo of each path's delay: 3/4, 1 and 5/4 of a beat.
constexpr float beatFractionMs[3] = { 45000.0f, 60000.0f, 75000.0f };

// Cookbook high-pass or low-pass with Q = 0.707, single precision throughout.
void setFilter(FilterDelay::Biquad& f, float omega, float sampleRate, bool highPass)
{
    float w0 = (1.0f / sampleRate) * omega;
    w0 = std::min(w0, highestW0);
    const float sn = (float) std::sin((double) w0);
    const float cs = (float) std::cos((double) w0);
    const float alpha = sn / twoQ;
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

void FilterDelay::amount(double a)
{
    const float g = static_cast<float>(delayGain(a));
    // Constant-power placement: left, centre, right; the near-zero weight is
    // the single-precision cosine of pi/2. The centre's two weights are 1/√2
    // spelt two ways, the float nearest it on the left and one unit in the
    // last place above on the right: the right echo is that much louder, and
    // the output keeps it bit for bit. (The centre path's input, 0.707 a
    // channel, and the filters' 2Q, 1.414, are the rounder figures again.)
    constexpr float centreLeft = 0.70710677f;
    constexpr float centreRight = 0.7071068f;
    gainLeft[0] = g;
    gainLeft[1] = g * centreLeft;
    gainLeft[2] = g * cosHalfPi;
    gainRight[0] = g * cosHalfPi;
    gainRight[1] = g * centreRight;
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
