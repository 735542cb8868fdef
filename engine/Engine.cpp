#include "Engine.h"

#include "EnginePaths.h"
// The reverb's per-frame code for the plain path.
#include "ReverbTick.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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
        ++settingsComputed.tempo;
    }

    if (firstBlock)
    {
        compressor.amount(a);
        compressor.reset();
        firstBlock = false;
    }

    rackReverb.setAmount(a);
    rackReverb.eagerClear = eagerClear; // the reference clears the reverb at once too
    if (! active)
        return;
    // The amount is the same for every frame of a call, so the grain delay's
    // and envelope filter's amount settings are written once per call; the
    // others when the amount changes.
    const float t = static_cast<float>(a / fullAmount);
    grainDelay.setAmount(t);
    envelopeFilter.setAmount(t);
    if (a == lastAmount)
        return;
    lowShelf.setCoefficients(a, sampleRate);
    filterDelay.setGain(static_cast<float>(delayGain(a)));
    compressor.amount(a);
    lastAmount = a;
    ++settingsComputed.amount;
}

void Engine::prepare(double newSampleRate)
{
    grainDelay.prepare(newSampleRate);
    envelopeFilter.prepare(newSampleRate);
    sampleRate = newSampleRate;
    lowShelf.clear();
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
    clear(eagerClear);
}

void Engine::zeroAll()
{
    clear(true);
}

void Engine::process(float* left, float* right, int numSamples, double amount, double tempoBpm)
{
    // NaN never reaches here (the processor replaces it), but keep it harmless.
    const double a = std::clamp(amount, 0.0, fullAmount);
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

    if (! passThrough)
        runners[static_cast<int>(pathSupported(path) ? path : EnginePath::plain)](*this, left, right, numSamples, active);

    if (wasProcessing && ! processing)
        clearStages(eagerClear);
    wasProcessing = processing;
}
} // namespace pluvo
