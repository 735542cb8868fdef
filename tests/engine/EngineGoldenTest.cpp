// Golden output of the whole engine: long, deterministic scripts of input,
// amounts, tempos, block sizes and resets at three sample rates, reduced to a
// 64-bit FNV-1a hash over the bits of every output sample; any change of a
// single output bit anywhere in the chain changes the hash. The first script's
// constants were recorded from the reference implementation; the second
// script's from this engine, once its output had been checked against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "Engine.h"
#include "SampleHash.h"

namespace
{
using ombrin_test_signals::Fnv1a;

// Portable generator (the standard distributions differ between libraries).
struct Noise
{
    std::uint64_t state;

    explicit Noise(std::uint64_t seed) : state(seed) {}

    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    }

    // Uniform in [-level, level).
    float sample(float level)
    {
        const float unit = static_cast<float>(next() >> 8) * (1.0f / 16777216.0f);
        return (unit * 2.0f - 1.0f) * level;
    }
};

enum class Signal
{
    noise,    // full-band noise
    impulses, // sparse clicks, otherwise silence
    quiet,    // very low noise, drives the filters' small-signal paths
    silence   // lets the tails decay towards subnormal range
};

struct Segment
{
    double amount;
    double tempo;
    Signal signal;
    double seconds;   // 0: one call without frames
    bool resetBefore; // a transport stop: clears the engine
};

// Amounts cross the threshold both ways, jump and creep; tempos include
// invalid and out-of-range values; silences let the tails run out.
const Segment script[] = {
    { 0.0, 120.0, Signal::noise, 0.05, false },
    { 1.5, 120.0, Signal::noise, 0.25, false },
    { 64.0, 120.0, Signal::impulses, 0.30, false },
    { 127.0, 97.5, Signal::noise, 0.40, false },
    { 0.5, 97.5, Signal::noise, 0.10, false },
    { 127.0, 240.0, Signal::impulses, 0.30, false },
    { 100.25, 0.0, Signal::quiet, 0.20, false },
    { 1.0, 500.0, Signal::noise, 0.05, false },
    { 2.0, 10.0, Signal::noise, 0.20, false },
    { 127.0, 133.0, Signal::silence, 0.60, false },
    { 33.3, 133.0, Signal::noise, 0.20, true },
    { 127.0, 60.0, Signal::impulses, 0.40, false },
    { 127.0, 60.0, Signal::silence, 1.50, false },
    { 90.0, 175.0, Signal::noise, 0.15, false },
    { 0.0, 175.0, Signal::silence, 0.05, false },
    { 127.0, 175.0, Signal::noise, 0.15, false },
};

// Block sizes cycle through odd, tiny and large values, including zero.
const int blockSizes[] = { 512, 1, 37, 0, 256, 1000, 3, 128, 777 };

// A call without frames clears both delays (see Engine::process), and the
// script above has one every 2714 frames at most (62 ms at 44.1 kHz, 28 ms at
// 96 kHz): less than either delay's shortest echo. Here every active stretch
// outlasts several echoes of both delays (the grain delay's from 75 ms, half
// a beat at 400 bpm, plus up to 500 ms of spread; the filter delays' at 112.5,
// 150 and 187.5 ms at 400 bpm, 375 to 625 ms at 120), so that both loops'
// feedback and wet gains reach the output. The stretches last 1 s, 0.8 s and
// 0.5 s.
const Segment echoScript[] = {
    { 127.0, 400.0, Signal::noise, 0.03, false },    // a burst
    { 127.0, 400.0, Signal::silence, 0.57, false },  // and its echoes at the shortest delays,
    { 64.0, 400.0, Signal::impulses, 0.25, false },  // another amount
    { 64.0, 97.5, Signal::quiet, 0.15, false },      // and another tempo in the same stretch
    { 64.0, 97.5, Signal::noise, 0.0, false },       // a call without frames ends it
    { 127.0, 120.0, Signal::impulses, 0.10, false }, // echoes a beat apart
    { 127.0, 120.0, Signal::silence, 0.70, false },
    { 0.5, 120.0, Signal::noise, 0.05, false },      // idle: the delays stop at once
    { 100.0, 400.0, Signal::noise, 0.05, true },     // after a transport stop
    { 100.0, 400.0, Signal::silence, 0.45, false },
};

// No zeros: calls without frames come only where the script puts them.
const int echoBlockSizes[] = { 512, 1, 37, 256, 1000, 3, 128, 777, 64, 65 };

template <std::size_t Segments, std::size_t Sizes>
std::uint64_t runScript(pluvo::Engine& engine, double rate, const Segment (&script)[Segments],
                        const int (&blockSizes)[Sizes])
{
    engine.prepare(rate);
    Noise noise(0x5EED0000ull + static_cast<std::uint64_t>(rate));
    Fnv1a hash;
    std::vector<float> left(1000), right(1000);
    std::size_t blockIndex = 0;
    long sampleIndex = 0;
    const long impulseSpacing = static_cast<long>(rate * 0.0731);

    for (const Segment& segment : script)
    {
        if (segment.resetBefore)
            engine.reset();

        long remaining = static_cast<long>(segment.seconds * rate);
        if (remaining == 0)
            engine.process(left.data(), right.data(), 0, segment.amount, segment.tempo);
        while (remaining > 0)
        {
            const int size = static_cast<int>(
                std::min<long>(remaining, blockSizes[blockIndex++ % Sizes]));
            for (int i = 0; i < size; ++i, ++sampleIndex)
            {
                switch (segment.signal)
                {
                    case Signal::noise:
                        left[i] = noise.sample(0.5f);
                        right[i] = noise.sample(0.5f);
                        break;
                    case Signal::impulses:
                    {
                        const bool click = sampleIndex % impulseSpacing == 0;
                        left[i] = click ? 0.9f : 0.0f;
                        right[i] = (sampleIndex + 7) % impulseSpacing == 0 ? -0.7f : 0.0f;
                        break;
                    }
                    case Signal::quiet:
                        left[i] = noise.sample(1.0e-4f);
                        right[i] = noise.sample(1.0e-4f);
                        break;
                    case Signal::silence:
                        left[i] = 0.0f;
                        right[i] = 0.0f;
                        break;
                }
            }
            engine.process(left.data(), right.data(), size, segment.amount, segment.tempo);
            for (int i = 0; i < size; ++i)
            {
                hash.add(left[i]);
                hash.add(right[i]);
            }
            remaining -= size;
        }
    }
    return hash.value;
}

// A script's hash at one rate.
struct Case
{
    double rate;
    std::uint64_t expected;
};

// The script through one engine, re-prepared for each case's rate:
// preparation must leave nothing behind.
template <std::size_t Segments, std::size_t Sizes>
void expectHashes(pluvo::Engine& engine, const Case (&cases)[3], const Segment (&script)[Segments],
                  const int (&blockSizes)[Sizes])
{
    for (const Case& c : cases)
    {
        const std::uint64_t got = runScript(engine, c.rate, script, blockSizes);
        EXPECT_EQ(got, c.expected) << "path " << static_cast<int>(engine.path) << ", rate " << c.rate << ": got 0x"
                                   << std::hex << got;
    }
}
} // namespace

TEST(EngineGolden, WholeEngineOutputIsBitIdenticalToReference)
{
    const Case cases[] = {
        { 44100.0, 0xfd2a83830301ab78ull },
        { 48000.0, 0x12b12734ae34fdc2ull },
        { 96000.0, 0x60ad38c2d3f5522aull },
    };

    auto engine = std::make_unique<pluvo::Engine>();
    expectHashes(*engine, cases, script, blockSizes);

    // A fresh engine gives the same result as a re-prepared one.
    auto fresh = std::make_unique<pluvo::Engine>();
    EXPECT_EQ(runScript(*fresh, 48000.0, script, blockSizes), cases[1].expected);
}

TEST(EngineGolden, EchoesOfBothDelaysAreBitIdenticalOnEveryPath)
{
    const Case cases[] = {
        { 44100.0, 0x42693ccb5f70323cull },
        { 48000.0, 0xd9538985ff25a843ull },
        { 96000.0, 0x37926e65184d9761ull },
    };

    auto engine = std::make_unique<pluvo::Engine>();
    for (pluvo::EnginePath path : { pluvo::EnginePath::plain, pluvo::EnginePath::blocks, pluvo::EnginePath::avx2,
                                    pluvo::EnginePath::avx512 })
    {
        if (! pluvo::pathSupported(path))
            continue;
        engine->path = path;
        expectHashes(*engine, cases, echoScript, echoBlockSizes);
    }
}
