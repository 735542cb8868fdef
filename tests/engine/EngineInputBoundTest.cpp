// The engine's input bound: while the effect runs, input samples beyond
// Engine::inputBound (+60 dBFS) are limited to it, so that any finite input
// leaves no more behind than one at the bound does, and its tail rings out
// like any other. The finiteness cases feed 2^100, the processor's own limit
// (PluvoProcessor::inputLimit), and 2^112 over all amounts, several rates and
// tempos, and the signals below.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "EngineTestSupport.h"
#include "TailWindows.h"

namespace
{
constexpr float processorLimit = 0x1p100f;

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
        { 44100.0, 20.0, processorLimit }, { 44100.0, 400.0, 0x1p112f }, { 96000.0, 120.0, processorLimit },
        { 192000.0, 20.0, 0x1p112f },  { 192000.0, 400.0, processorLimit }, { 22050.0, 60.0, 0x1p112f },
    };
    for (const auto& c : settings)
        for (const Signal s : { Signal::square1kHz, Signal::nyquist, Signal::dc, Signal::impulses })
            for (const int amount : { 0, 20, 127 })
                ASSERT_TRUE(staysFinite(c.rate, amount, c.tempo, s, c.level, 1.0))
                    << c.rate << " Hz, " << c.tempo << " bpm, amount " << amount << ", signal " << (int) s;
}

namespace
{
const pluvo::EnginePath allPaths[] = { pluvo::EnginePath::plain, pluvo::EnginePath::blocks, pluvo::EnginePath::avx2,
                                       pluvo::EnginePath::avx512 };

// Half a second of noise at 48 kHz with loud samples of the given level in
// it, one on each channel in one call and one on both in a later call,
// through an engine on the given path in calls of 512 frames; the output.
std::vector<float> noiseWithLoudSamples(pluvo::EnginePath path, double amount, float level)
{
    auto engine = enginetest::prepared<pluvo::Engine>(48000.0);
    engine->path = path;
    std::vector<float> out;
    for (int b = 0; b < 47; ++b)
    {
        enginetest::Block block(512, 100 + (unsigned) b, 0.25f);
        if (b == 1)
        {
            block.left[100] = level;
            block.right[101] = -level;
        }
        if (b == 9)
            block.left[7] = block.right[7] = -level;
        const auto result = enginetest::run(*engine, block, amount);
        out.insert(out.end(), result.left.begin(), result.left.end());
        out.insert(out.end(), result.right.begin(), result.right.end());
    }
    return out;
}

// One sample (left and right) or a second of a 1 kHz square wave at the
// given level, then silence, through an engine at 48 kHz on its fastest
// path; the silent part's windows.
ombrin_test_signals::TailWindows tailAfter(double amount, float level, bool burst)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto engine = enginetest::prepared<pluvo::Engine>(rate);
    ombrin_test_signals::TailWindows tail(rate);
    const long loud = burst ? (long) rate : 1;
    const long total = loud + tail.framesNeeded();
    std::vector<float> left(block), right(block);
    for (long start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const long n = start + i;
            const float square = (n / 24) % 2 ? -level : level;
            left[i] = right[i] = n < loud ? square : 0.0f;
        }
        engine->process(left.data(), right.data(), block, amount, 120.0);
        for (int i = 0; i < block; ++i)
            if (start + i >= loud && start + i < total)
                tail.add(left[i], right[i]);
    }
    return tail;
}
} // namespace

TEST(EngineInputBound, OnEveryPathAnInputBeyondTheBoundActsAsTheBound)
{
    enginetest::FlushDenormals flush;
    const float bound = pluvo::Engine::inputBound;
    for (const auto path : allPaths)
    {
        if (! pluvo::pathSupported(path))
            continue;
        for (const double amount : { 10.0, 64.0, 127.0 })
        {
            const auto atTheBound = noiseWithLoudSamples(path, amount, bound);
            for (const float level : { std::nextafter(bound, 2.0f * bound), 1e4f, 1e9f, processorLimit,
                                       std::numeric_limits<float>::max() })
            {
                const auto out = noiseWithLoudSamples(path, amount, level);
                EXPECT_EQ(std::memcmp(out.data(), atTheBound.data(), out.size() * sizeof(float)), 0)
                    << "path " << (int) path << ", amount " << amount << ", level " << level;
            }
        }
    }
}

TEST(EngineInputBound, AnAbsurdInputRingsOutAsATail)
{
    enginetest::FlushDenormals flush;
    for (const float level : { 1e9f, std::numeric_limits<float>::max() })
        for (const bool burst : { false, true })
            for (const double amount : { 10.0, 127.0 })
                EXPECT_EQ(tailAfter(amount, level, burst).fault(), "")
                    << (burst ? "a second" : "one sample") << " of " << level << " at amount " << amount;
}
