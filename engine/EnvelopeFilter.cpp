#include "EnvelopeFilter.h"

#include "Amount.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pluvo
{
namespace
{
// Ladder coefficient f at normalised cutoffs 0, 0.1, ... 1.0.
constexpr float tuning[11] = { 0.0015f, 0.27f, 0.4802f, 0.6495f, 0.7906f, 0.9018f,
                               0.9979f, 1.0765f, 1.1156f, 1.1378f, 1.16f };

// The follower's times in ms, single-precision figures: attack, release and
// the smoother after it.
constexpr float attackMs = 0.1f;
constexpr float releaseMs = 85.79286f;
constexpr float smoothingMs = 0.6f;

// The settings at amount 0 and how far they move at the full amount: the
// cutoff note at zero envelope (a MIDI note number), the resonance, and the
// depth in semitones per unit of smoothed envelope (from 0).
constexpr float lowestNote = 20.0f;
constexpr float noteRange = 62.77478f;
constexpr float lowestResonance = 0.2f;
constexpr float resonanceRange = 1.5531249f;
constexpr float depthRange = 25.796875f;
} // namespace

const std::array<EnvelopeFilter::Segment, 61> EnvelopeFilter::saturationSegments = [] {
    std::array<Segment, 61> t {};
    for (int k = 0; k < 61; ++k)
        t[static_cast<size_t>(k)] = Segment { saturationPoint(k), saturationPoint(k + 1) - saturationPoint(k) };
    return t;
}();

void EnvelopeFilter::prepare(double sampleRate)
{
    const float rate = static_cast<float>(sampleRate);
    inverseNyquist = 1.0f / (rate * 0.5f);
    const double samplesPerMs = static_cast<double>(rate * 0.001f);
    attack = std::exp(-1.0 / (samplesPerMs * static_cast<double>(attackMs)));
    release = std::exp(-1.0 / (samplesPerMs * static_cast<double>(releaseMs)));
    smoothing = std::exp(-1.0 / (samplesPerMs * static_cast<double>(smoothingMs)));
    reset();
}

void EnvelopeFilter::reset()
{
    left = Channel {};
    right = Channel {};
    updateCounter = 0;
    initialised = false;
}

void EnvelopeFilter::amount(double a)
{
    const float t = static_cast<float>(a / fullAmount);
    baseNote = t * noteRange + lowestNote;
    resonance = t * resonanceRange + lowestResonance;
    depth = t * depthRange;
}

float EnvelopeFilter::frequency(float note)
{
    // 2^((n - 1200) / 60) for n = 0 to 2400 (2^-20 to 2^20): five entries per semitone.
    static const std::array<float, 2401> table = [] {
        std::array<float, 2401> t {};
        for (int n = 0; n <= 2400; ++n)
        {
            const float exponent = static_cast<float>(static_cast<double>(n - 1200) / 60.0);
            t[static_cast<size_t>(n)] = static_cast<float>(std::exp2(static_cast<double>(exponent)));
        }
        return t;
    }();

    // Note 0 sits at 1200 + 60 * log2(8.1758 Hz) in table steps.
    const float pos = note * 5.0f + 1381.8816f;
    if (!(pos < 2400.0f))
        return table[2400];
    if (pos <= -1.0f)
        return 0.0f; // truncates below 0
    const int i = static_cast<int>(pos);
    const size_t k = static_cast<size_t>(i);
    return table[k] + (pos - static_cast<float>(i)) * (table[k + 1] - table[k]);
}

float EnvelopeFilter::ladderTuning(float fc)
{
    const int j = std::clamp(static_cast<int>(fc * 10.0f), 0, 9);
    const float r = (fc - static_cast<float>(j) * 0.1f) * 10.0f;
    return tuning[j] + (tuning[j + 1] - tuning[j]) * r;
}

float EnvelopeFilter::highPassTuning(float fc)
{
    // In double precision, on the single-precision figures widened.
    const double wide = static_cast<double>(fc);
    double h;
    if (wide <= 0.2)
        h = (static_cast<double>(fc * -5.0f) + 1.0) * static_cast<double>(0.08f) + static_cast<double>(1.92f);
    else
        h = (1.0 - wide) * static_cast<double>(-0.1f) + 2.0;
    return static_cast<float>(h - static_cast<double>(fc + fc));
}

void EnvelopeFilter::update(Channel& channel, bool snap)
{
    float note = baseNote + depth * static_cast<float>(channel.smoothedEnvelope);
    note = std::min(note, 135.0f);

    const float hz = frequency(note);
    float fc = hz * inverseNyquist;
    if (!snap)
        fc = channel.cutoff * 0.9f + fc * 0.1f;
    fc = std::min(fc, 0.98f);
    channel.cutoff = fc;

    const float f = ladderTuning(fc);
    const float k = (resonance * 0.25f) * (f * (f * (f * (f * -0.4f))) + 3.26f);
    const float g = ((f * (f * 0.350127f)) * f) * f;
    const float h = highPassTuning(fc);

    // In the order of Coefficient.
    const float targets[numCoefficients] = { 1.0f - f, k, g, 1.0f - h, resonance, ((h * h) * h) * h * 0.0625f };

    for (int c = 0; c < numCoefficients; ++c)
    {
        channel.increments[c] = snap ? 0.0f : (targets[c] - channel.coefficients[c]) * 0.1f;
        if (snap)
            channel.coefficients[c] = targets[c];
    }
}

} // namespace pluvo
