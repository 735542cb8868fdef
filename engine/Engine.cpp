#include "Engine.h"

#include "EnginePaths.h"
// The reverb's per-frame code for the plain path.
#include "ReverbTick.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

namespace pluvo
{
namespace
{
// Decided on the bits: with denormals-are-zero set (as the host's audio thread
// usually has it) a positive subnormal tempo would compare equal to 0.
bool isFiniteAndPositive(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Sign bit clear, exponent below all ones, and not +0.
    return bits != 0 && bits < 0x7FF0000000000000u;
}

// Limits samples to [-Engine::inputBound, Engine::inputBound], as std::clamp
// does (NaN stays NaN), four at a time: the SSE maximum and minimum return
// their second operand, the sample, when it is NaN. The compiler does not
// use them for std::clamp, whose loop takes three times the instructions.
void limitInput(float* samples, int numSamples)
{
    const __m128 low = _mm_set1_ps(-Engine::inputBound);
    const __m128 high = _mm_set1_ps(Engine::inputBound);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps(samples + i, _mm_min_ps(high, _mm_max_ps(low, _mm_loadu_ps(samples + i))));
    for (; i < numSamples; ++i)
        samples[i] = std::clamp(samples[i], -Engine::inputBound, Engine::inputBound);
}

// The plain path: the active chain (or the reverb's fade) one frame at a time.
void runPlain(Engine& e, float* left, float* right, int numSamples, bool active)
{
    for (int i = 0; i < numSamples; ++i)
    {
        Stereo x { static_cast<double>(left[i]), static_cast<double>(right[i]) };
        if (active)
        {
            x = e.grainDelay.tick(x);
            x = e.envelopeFilter.tick(x);
        }
        x = e.rackReverb.tick(x);
        if (active)
        {
            x = e.lowShelf.tick(x);
            x = e.filterDelay.tick(x);
            x = e.compressor.tick(x);
        }
        left[i] = static_cast<float>(x.left);
        right[i] = static_cast<float>(x.right);
    }
}

using Runner = void (*)(Engine&, float*, float*, int, bool);
// Indexed by EnginePath.
const Runner runners[] = { runPlain, blocks::runBlocks, avx2::runBlocks, avx512::runBlocks };
} // namespace

bool pathSupported(EnginePath path) noexcept
{
    switch (path)
    {
    case EnginePath::plain:
    case EnginePath::blocks:
        return true;
    case EnginePath::avx2:
        return __builtin_cpu_supports("avx2");
    case EnginePath::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    }
    return false;
}

EnginePath fastestPath() noexcept
{
    for (EnginePath path : { EnginePath::avx512, EnginePath::avx2 })
        if (pathSupported(path))
            return path;
    return EnginePath::blocks;
}

void Engine::applySettings(double a, double tempo, bool active)
{
    if (tempo != lastTempo)
    {
        const float limited = static_cast<float>(tempo < 20.0 ? 20.0 : (tempo > 400.0 ? 400.0 : tempo));
        grainDelay.setTempo(limited);
        filterDelay.setTempo(limited);
        lastTempo = tempo;
    }

    if (firstBlock)
    {
        compressor.amount(a);
        compressor.reset();
        firstBlock = false;
    }

    rackReverb.amount(a);
    // The amount is the same for every frame of a call, and nothing else
    // writes the stages' amount settings: they are computed when it changes
    // (after prepare or a reset lastAmount is none).
    if (! active || a == lastAmount)
        return;
    grainDelay.amount(a);
    envelopeFilter.amount(a);
    lowShelf.amount(a);
    filterDelay.amount(a);
    compressor.amount(a);
    lastAmount = a;
}

void Engine::prepare(double newSampleRate)
{
    grainDelay.prepare(newSampleRate);
    envelopeFilter.prepare(newSampleRate);
    lowShelf.prepare(newSampleRate);
    filterDelay.prepare(newSampleRate);
    compressor.prepare(newSampleRate);
    rackReverb.prepare(static_cast<float>(newSampleRate));
    firstBlock = true;
    wasProcessing = false;
    lastAmount = -1.0;
    lastTempo = -1.0;
}

void Engine::clearStages(bool eager)
{
    if (eager)
    {
        grainDelay.zeroAll();
        filterDelay.zeroAll();
    }
    else
    {
        grainDelay.reset();
        filterDelay.reset();
    }
    envelopeFilter.reset();
    lowShelf.clear();
    compressor.reset();
}

void Engine::clear(bool eager)
{
    clearStages(eager);
    if (eager)
        rackReverb.zeroAll();
    else
        rackReverb.reset();
    firstBlock = true;
    wasProcessing = false;
    lastAmount = -1.0;
}

void Engine::reset()
{
    clear(probe().eagerClear);
}

void Engine::process(float* left, float* right, int numSamples, double amount, double tempoBpm)
{
    // Limited to 0 to 127, infinities included; a NaN counts as 0, as the
    // processor counts a parameter value that is not finite.
    const double a = amount >= 0.0 ? std::min(amount, fullAmount) : 0.0;
    // Positive subnormal tempos are valid; they are limited when applied.
    const double tempo = isFiniteAndPositive(tempoBpm) ? tempoBpm : 120.0;
    const bool active = isActive(a);
    const bool processing = active && numSamples > 0;
    applySettings(a, tempo, processing);

    // Switched off with the reverb idle, every stage would hand each frame
    // back unchanged: skip them. The round trip through double stays, so the
    // output is exactly what the full path gives (a denormals-are-zero mode
    // flushes subnormal input in both).
    const bool passThrough = ! active && rackReverb.passesThrough();
    for (int i = 0; passThrough && i < numSamples; ++i)
    {
        left[i] = static_cast<float>(static_cast<double>(left[i]));
        right[i] = static_cast<float>(static_cast<double>(right[i]));
    }

    // Only the active chain keeps anything of its input; switched off, the
    // audio passes through unlimited (the reverb's fade-out holds what it
    // takes for a millisecond and is cleared before it is heard again).
    if (active)
    {
        limitInput(left, numSamples);
        limitInput(right, numSamples);
    }
    if (! passThrough)
        runners[static_cast<int>(pathSupported(path) ? path : EnginePath::plain)](*this, left, right, numSamples, active);

    if (wasProcessing && ! processing)
        clearStages(probe().eagerClear);
    wasProcessing = processing;
}
} // namespace pluvo
