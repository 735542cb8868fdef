#include "Compressor.h"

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

    const float t = amount < 0.0f ? 0.0f : std::min(amount, 127.0f) / 127.0f;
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
    const double limited = a < 0.0 ? 0.0 : (a > 127.0 ? 127.0 : a);
    const float position = thresholdNormalized((float) limited);
    const float thresholdGain = legacyFader().fromNormalized(position);
    thresholdLog2 = legacyLog2(thresholdGain);
    makeupLog2 = thresholdLog2 * -0.6666666f;
    makeupGain = legacyExp2(makeupLog2 * 0.7f);
    // 0 dB to -3 dB across the amount range.
    const float trimDb = (float) (limited / 127.0) * -3.0f;
    outputGain = (float) std::pow(10.0, (double) (trimDb * 0.05f));
}

Stereo Compressor::tick(Stereo x)
{
    const float l = std::clamp((float) x.left, -10.0f, 10.0f);
    const float r = std::clamp((float) x.right, -10.0f, 10.0f);

    // Cube of the mean square, so that log2 / 6 below is log2 of the RMS.
    const float p = (l * l + r * r) * 0.5f;
    const double e = (double) std::fabs(p * (p * p));

    const double k = envelope > e ? release : attack;
    envelope = (envelope - e) * k + e;
    smoothedEnvelope = envelope + (smoothedEnvelope - envelope) * smoothing;

    // log2 rounded once to single precision; the 1e-28 floor keeps silence finite.
    const float floored = (float) smoothedEnvelope + 1e-28f;
    const float level = (float) std::log2((double) floored) * 0.16666667f;

    // Above the threshold: the excess reduced 3:1, 70 % of the full-scale reduction given back.
    float target;
    if (level <= thresholdLog2)
        target = makeupGain;
    else
        target = legacyExp2(std::min(level * -0.6666666f, 10.0f) + makeupLog2 * -0.3f);

    // Time constant of 200 samples at any rate.
    gain = gain * 0.995f + std::min(target, 10.0f) * 0.005f;

    return { (double) ((l * gain) * outputGain), (double) ((r * gain) * outputGain) };
}
} // namespace pluvo
