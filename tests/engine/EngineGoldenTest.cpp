// Golden output of the whole engine: a long, deterministic script of input,
// amounts, tempos, block sizes and resets at three sample rates, reduced to a
// 64-bit FNV-1a hash over the bits of every output sample. The constants were
// recorded from the reference implementation; any change of a single output
// bit anywhere in the chain changes the hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    double seconds;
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

std::uint64_t runScript(pluvo::Engine& engine, double rate)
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
        while (remaining > 0)
        {
            const int size = static_cast<int>(
                std::min<long>(remaining, blockSizes[blockIndex++ % std::size(blockSizes)]));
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
} // namespace

TEST(EngineGolden, WholeEngineOutputIsBitIdenticalToReference)
{
    struct Case
    {
        double rate;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { 44100.0, 0xfd2a83830301ab78ull },
        { 48000.0, 0x12b12734ae34fdc2ull },
        { 96000.0, 0x60ad38c2d3f5522aull },
    };

    // One engine re-prepared for each rate: preparation must leave nothing behind.
    auto engine = std::make_unique<pluvo::Engine>();
    for (const Case& c : cases)
    {
        const std::uint64_t got = runScript(*engine, c.rate);
        EXPECT_EQ(got, c.expected) << "rate " << c.rate << ": got 0x" << std::hex << got;
    }

    // A fresh engine gives the same result as a re-prepared one.
    auto fresh = std::make_unique<pluvo::Engine>();
    EXPECT_EQ(runScript(*fresh, 48000.0), cases[1].expected);
}
