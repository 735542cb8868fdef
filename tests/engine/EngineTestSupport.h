#pragma once

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "Engine.h"

namespace enginetest
{
// Flush-to-zero and denormals-are-zero while in scope: the host's audio
// thread usually has them, and the processor sets them too.
struct FlushDenormals
{
    unsigned int saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

// A stereo block of seeded noise, compared bit for bit.
struct Block
{
    std::vector<float> left, right;

    explicit Block(int n, unsigned seed = 11, float level = 0.5f) : left(n), right(n)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-level, level);
        for (int i = 0; i < n; ++i)
        {
            left[i] = dist(rng);
            right[i] = dist(rng);
        }
    }

    bool operator==(const Block& other) const
    {
        return left.size() == other.left.size()
               && std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0
               && std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
    bool operator!=(const Block& other) const { return ! (*this == other); }
};

// Runs one engine call on a copy of the block and returns the result.
inline Block run(pluvo::Engine& engine, Block block, double amount, double tempo = 120.0)
{
    engine.process(block.left.data(), block.right.data(), (int) block.left.size(), amount, tempo);
    return block;
}

// Engines and reverb parts are large: keep them on the heap, prepared.
template <typename Stage, typename Rate>
std::unique_ptr<Stage> prepared(Rate rate)
{
    auto stage = std::make_unique<Stage>();
    stage->prepare(rate);
    return stage;
}
} // namespace enginetest
