#include "Compressor.h"

#include "Amount.h"
#include "LegacyTables.h"

#include <algorithm>
#include <cmath>

namespace pluvo
{
float thresholdNormalized(float amount)
{
    // Fader positions of 0 dB and -30 dB, the ends of the amount range.
    static const float minimum = legacyFader().toNormalized(1.0f);
    static const float maximum = legacyFader().toNormalized(0.031622775f);

    const float t = amountFraction(amount);
    return (1.0f - t) * minimum + t * maximum;
}

void Compressor::prepare(double sampleRate)
{
    const double samplesPerMs = (double) ((float) sampleRate * 0.001f);
    attack = std::exp(-1.0 / (samplesPerMs * 4.0));
    release = std::exp(-1.0 / (samplesPerMs * 3.3333334922790527));
    smoothing = std::exp(-1.0 / (samplesPerMs * 24.0));

    // Build the shared tables here, off the audio thread.
    legacyExp2(0.0f);
    legacyLog2(1.0f);
    legacyFader();
    thresholdNormalized(0.0f);

    gain = 0.0f;
    envelope = 0.0;
    smoothedEnvelope = 0.0;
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
    makeupGain = legacyExp2(makeupLog2 * 0.7f);
    // 0 dB to -3 dB across the amount range.
    const float trimDb = (float) (limited / fullAmount) * -3.0f;
    outputGain = (float) std::pow(10.0, (double) (trimDb * 0.05f));
}

} // namespace pluvo
