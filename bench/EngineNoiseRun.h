#pragma once

#include <memory>
#include <random>
#include <vector>

#include "Engine.h"

// The engine as the engine benchmarks run it: 48 kHz stereo, blocks of 512
// frames of the same seeded noise, 120 beats per minute, one path.
struct EngineNoiseRun
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    std::vector<float> noiseL, noiseR, left, right;
    std::unique_ptr<pluvo::Engine> engine = std::make_unique<pluvo::Engine>();
    double amount;

    EngineNoiseRun(pluvo::EnginePath path, double runAmount)
        : noiseL(block), noiseR(block), left(block), right(block), amount(runAmount)
    {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> dist(-0.25f, 0.25f);
        for (int i = 0; i < block; ++i)
        {
            noiseL[i] = dist(rng);
            noiseR[i] = dist(rng);
        }
        engine->path = path;
        engine->prepare(rate);
        // Warm up: builds the shared tables and finishes any crossfade.
        for (int b = 0; b < 16; ++b)
            processBlock();
    }

    // One block of the noise through the engine, into left and right.
    void processBlock()
    {
        left = noiseL;
        right = noiseR;
        engine->process(left.data(), right.data(), block, amount, 120.0);
    }
};
