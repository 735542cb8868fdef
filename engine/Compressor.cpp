#include "Compressor.h"

#include "Amount.h"
#include "LegacyTables.h"

#include <cmath>

namespace pluvo
{
namespace
{
// The detector's times in ms: attack, release (the float just above 10 / 3)
// and the smoother after it.
constexpr double attackMs = 4.0;
constexpr double releaseMs = static_cast<double>(3.3333335f);
constexpr double smoothingMs = 24.0;
// The share of a full-scale signal's reduction the make-up gain gives back,
// and the output trim at the full amount.
constexpr float makeupShare = 0.7f;
constexpr float trimRangeDb = -3.0f;
} // namespace

float thresholdNormalized(float amount)
{
    // From 0 dB to -30 dB across the amount range.
    return legacyFader().between(1.0f, 0.031622775f, amountFraction(amount));
}

void Compressor::prepare(double sampleRate)
{
    const double samplesPerMs = (double) ((float) sampleRate * 0.001f);
    attack = std::exp(-1.0 / (samplesPerMs * attackMs));
    release = std::exp(-1.0 / (samplesPerMs * releaseMs));
    smoothing = std::exp(-1.0 / (samplesPerMs * smoothingMs));

    // Build the shared tables here, off the audio thread.
    legacyExp2(0.0f);
    legacyLog2(1.0f);
    legacyFader();

    gain = 0.0f;
    reset();
}

void Compressor::reset()
{
    envelope = 0.0;
    smoothedEnvelope = 0.0;
}

void Compressor::amount(double a)
{
    const double limited = a < 0.0 ? 0.0 : (a > fullAmount ? fullAmount : a);
    const float position = thresholdNormalized((float) limited);
    const float thresholdGain = legacyFader().fromNormalized(position);
    thresholdLog2 = legacyLog2(thresholdGain);
    makeupLog2 = thresholdLog2 * reductionSlope;
    makeupGain = legacyExp2(makeupLog2 * makeupShare);
    const float trimDb = (float) (limited / fullAmount) * trimRangeDb;
    outputGain = (float) std::pow(10.0, (double) (trimDb * 0.05f));
}

} // namespace pluvo
