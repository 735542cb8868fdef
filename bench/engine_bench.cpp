// Reports the engine's cost as a multiple of real time: 48 kHz stereo,
// blocks of 512, at several amounts, on every processing path this processor
// supports. Higher is faster. Each amount is timed
// several times on a fresh engine; the best run is the least disturbed by
// other work on a shared machine, the median shows the spread.
//
// Usage: engine_bench [seconds of audio per run, default 60] [runs, default 3]
//                     [amounts..., default 0 1 64 127]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Engine.h"
#include "EngineNoiseRun.h"

namespace
{
double realTimeFactor(pluvo::EnginePath path, double amount, double seconds)
{
    EngineNoiseRun run(path, amount);
    const int blocks = (int) (seconds * EngineNoiseRun::rate / EngineNoiseRun::block);
    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        run.processBlock();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double audio = (double) blocks * EngineNoiseRun::block / EngineNoiseRun::rate;
    return audio / elapsed;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int runs = std::max(argc > 2 ? std::atoi(argv[2]) : 3, 1);
    std::printf("engine, 48 kHz stereo, blocks of 512, %.0f s of audio per run, %d runs per amount\n", seconds, runs);
    std::vector<double> amounts { 0.0, 1.0, 64.0, 127.0 };
    if (argc > 3)
    {
        amounts.clear();
        for (int i = 3; i < argc; ++i)
            amounts.push_back(std::atof(argv[i]));
    }
    const std::pair<pluvo::EnginePath, const char*> paths[] = { { pluvo::EnginePath::plain, "plain" },
                                                                { pluvo::EnginePath::blocks, "blocks" },
                                                                { pluvo::EnginePath::avx2, "avx2" },
                                                                { pluvo::EnginePath::avx512, "avx512" } };
    for (const auto& [path, name] : paths)
    {
        if (! pluvo::pathSupported(path))
        {
            std::printf("path %-6s: not supported by this processor\n", name);
            continue;
        }
        for (double amount : amounts)
        {
            std::vector<double> factors;
            for (int r = 0; r < runs; ++r)
                factors.push_back(realTimeFactor(path, amount, seconds));
            std::sort(factors.begin(), factors.end());
            std::printf("path %-6s amount %6.1f: %10.1f x real time (best), %10.1f x (median)\n", name, amount,
                        factors.back(), factors[factors.size() / 2]);
        }
    }
    return 0;
}
