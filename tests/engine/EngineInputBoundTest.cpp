// The engine's input bound: the processor limits input samples to 2^100
// (PluvoProcessor::inputLimit) before they reach the engine. A search over all
// amounts, sample rates, tempos and the signals below found every stage finite
// up to inputs of 2^123; these cases hold the engine to finite output at the
// bound and at 2^112, 4096 times beyond it.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineTestSupport.h"

namespace
{
constexpr float inputBound = 0x1p100f;

enum class Signal { noise, square10Hz, square1kHz, nyquist, dc, impulses };

float sample(Signal s, long t, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    switch (s)
    {
        case Signal::noise: return d(rng);
        case Signal::square10Hz: return (t / 2400) % 2 ? 1.0f : -1.0f;
        case Signal::square1kHz: return (t / 24) % 2 ? 1.0f : -1.0f;
        case Signal::nyquist: return t % 2 ? 1.0f : -1.0f;
        case Signal::dc: return 1.0f;
        case Signal::impulses: return t % 4800 == 0 ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// Runs the engine over the signal at the given level (left, and right inverted
// or independent noise); true if every output sample is finite.
bool staysFinite(double rate, double amount, double tempo, Signal s, float level, double seconds)
{
    auto engine = std::make_unique<pluvo::Engine>();
    engine->prepare(rate);
    constexpr int block = 512;
    std::vector<float> left(block), right(block);
    std::mt19937 rng(5);
    long t = 0;
    for (int b = 0; b < (int) (seconds * rate / block); ++b)
    {
        for (int i = 0; i < block; ++i, ++t)
        {
            left[i] = sample(s, t, rng) * level;
            right[i] = (s == Signal::noise ? sample(s, t, rng) : -sample(s, t, rng)) * level;
        }
        engine->process(left.data(), right.data(), block, amount, tempo);
        for (int i = 0; i < block; ++i)
            if (! std::isfinite(left[i]) || ! std::isfinite(right[i]))
                return false;
    }
    return true;
}

} // namespace

TEST(EngineInputBound, EveryAmountStaysFiniteBeyondTheBound)
{
    enginetest::FlushDenormals flush;
    for (const Signal s : { Signal::noise, Signal::square10Hz })
        for (int amount = 0; amount <= 127; ++amount)
            ASSERT_TRUE(staysFinite(48000.0, amount, 120.0, s, 0x1p112f, 0.5))
                << "amount " << amount << ", signal " << (int) s;
}

TEST(EngineInputBound, RatesTemposAndSignalsStayFiniteAtAndBeyondTheBound)
{
    enginetest::FlushDenormals flush;
    const struct { double rate, tempo; float level; } settings[] = {
        { 44100.0, 20.0, inputBound }, { 44100.0, 400.0, 0x1p112f }, { 96000.0, 120.0, inputBound },
        { 192000.0, 20.0, 0x1p112f },  { 192000.0, 400.0, inputBound }, { 22050.0, 60.0, 0x1p112f },
    };
    for (const auto& c : settings)
        for (const Signal s : { Signal::square1kHz, Signal::nyquist, Signal::dc, Signal::impulses })
            for (const int amount : { 0, 20, 127 })
                ASSERT_TRUE(staysFinite(c.rate, amount, c.tempo, s, c.level, 1.0))
                    << c.rate << " Hz, " << c.tempo << " bpm, amount " << amount << ", signal " << (int) s;
}
