#include "GrainDelay.h"

#include "Amount.h"

namespace pluvo
{
namespace
{
// The grain clock's cycles per second: each cycle of 512 steps starts a grain.
constexpr float grainRate = 16.371393f;
// The lines' length in seconds, and the longest spread of the tap delays in ms.
constexpr float lineSeconds = 5.0f;
constexpr float spreadRangeMs = 500.0f;
// Half a beat in ms at a tempo T is halfBeatMsTimesTempo / T.
constexpr float halfBeatMsTimesTempo = 30000.0f;
} // namespace

void GrainDelay::prepare(double newSampleRate)
{
    const float sampleRate = static_cast<float>(newSampleRate);
    samplesPerMs = sampleRate * 0.001f;
    phaseIncrement = (512.0f / sampleRate) * grainRate;

    const size_t length = static_cast<size_t>(sampleRate * lineSeconds) + 8;
    bufferLeft.resize(length);
    bufferRight.resize(length);
    zeroAll();
    setTempo(120.0f);
    phase = 0.0f;
    randomState = grain::seed;
}

void GrainDelay::reset()
{
    write = 0;
    fresh = {};
    grainIndex = 0;
    lastRight = 0.0f;
    needsInit = true;
}

void GrainDelay::zeroAll()
{
    reset();
    fresh.zero(bufferLeft);
    fresh.zero(bufferRight);
}

void GrainDelay::setTempo(float tempo)
{
    delayMs = halfBeatMsTimesTempo / tempo;
}

void GrainDelay::amount(double a)
{
    const float t = static_cast<float>(a / fullAmount);
    spreadMs = (spreadRangeMs * t) * t;
    dry = (cosine((0.5f * t) * pi) + 1.0f) * 0.5f;
    wet = (cosine((0.5f * t + 1.0f) * pi) + 1.0f) * 0.5f;
}

} // namespace pluvo
