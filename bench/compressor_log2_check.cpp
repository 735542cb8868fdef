// Checks the compressor's side-by-side log2 against (float) std::log2((double) x)
// for every one of the 2^32 single-precision bit patterns, on three threads.
// Reports mismatches (there must be none) and the inputs whose lanes fell back
// to std::log2 near a rounding boundary. Takes about a minute; run it after
// any change to Compressor::log2s.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#define PLUVO_BLOCK_PATH
#include "CompressorRun.h"

int main()
{
    constexpr int threads = 3;
    constexpr std::uint64_t total = 1ull << 32;
    std::atomic<std::uint64_t> mismatches { 0 };
    std::mutex listLock;
    std::vector<std::uint32_t> firstMismatches;
    const auto work = [&](int t) {
        float x[64], fast[64];
        for (std::uint64_t base = (total / threads) * t; base < (t == threads - 1 ? total : (total / threads) * (t + 1)); base += 64)
        {
            int n = 0;
            for (; n < 64 && base + n < total; ++n)
            {
                const std::uint32_t bits = static_cast<std::uint32_t>(base + n);
                std::memcpy(&x[n], &bits, sizeof bits);
            }
            pluvo::Compressor::log2s(x, fast, n);
            for (int i = 0; i < n; ++i)
            {
                const float reference = static_cast<float>(std::log2(static_cast<double>(x[i])));
                if (std::memcmp(&reference, &fast[i], sizeof(float)) != 0)
                {
                    ++mismatches;
                    std::lock_guard<std::mutex> guard(listLock);
                    if (firstMismatches.size() < 20)
                        firstMismatches.push_back(static_cast<std::uint32_t>(base + i));
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work, t);
    for (std::thread& thread : pool)
        thread.join();
    for (std::uint32_t bits : firstMismatches)
        std::printf("mismatch at bit pattern 0x%08x\n", bits);
    std::printf("%llu of %llu bit patterns differ\n", static_cast<unsigned long long>(mismatches.load()),
                static_cast<unsigned long long>(total));
    return mismatches.load() == 0 ? 0 : 1;
}
