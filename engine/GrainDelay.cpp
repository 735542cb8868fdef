#include "GrainDelay.h"

namespace pluvo
{
void GrainDelay::prepare(double newSampleRate)
{
    const float sampleRate = static_cast<float>(newSampleRate);
    samplesPerMs = sampleRate * 0.001f;
    phaseIncrement = (512.0f / sampleRate) * 16.371393f;

    const size_t length = static_cast<size_t>(sampleRate * 5.0f) + 8; // five seconds of delay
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
    delayMs = 30000.0f / tempo; // half a beat in milliseconds
}

void GrainDelay::setAmount(float t)
{
    spreadMs = (500.0f * t) * t;
    dry = (cosine((0.5f * t) * grain::pi) + 1.0f) * 0.5f;
    wet = (cosine((0.5f * t + 1.0f) * grain::pi) + 1.0f) * 0.5f;
}

} // namespace pluvo
