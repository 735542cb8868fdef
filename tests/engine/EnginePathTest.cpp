// Every processing path against the plain frame-by-frame one, bit for bit:
// amount sweeps across the threshold, tempo changes (the filter delay's
// shortest and longest delays), resets, odd block sizes, rates that make
// the reverb's rings and the filter delay's lines wrap many times, and low
// rates whose short delays send the block paths to their frame-by-frame
// fallbacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "EngineTestSupport.h"

namespace
{
using pluvo::EnginePath;

const EnginePath fastPaths[] = { EnginePath::blocks, EnginePath::avx2, EnginePath::avx512 };

std::string name(EnginePath path)
{
    const char* names[] = { "plain", "blocks", "avx2", "avx512" };
    return names[static_cast<int>(path)];
}

struct Step
{
    double amount;
    double tempo;
    int frames; // 0: one call without frames
    bool resetBefore;
};

// Amounts creep, jump and cross the threshold; tempos cover the limits and
// invalid values; the long steps let every line wrap. A call without frames
// clears both delays and restarts their lines (see Engine::process), so such
// calls come only between steps: at 400 bpm a second holds five echoes of
// every filter delay and several of the grain delay, whose feedback and wet
// gains the paths must then agree on too.
std::vector<Step> script(double rate)
{
    const int second = static_cast<int>(rate);
    std::vector<Step> steps = {
        { 127.0, 120.0, second / 4, false }, { 0.0, 120.0, second / 10, false }, { 64.0, 400.0, second, false },
        { 1.0, 400.0, second / 10, false },  { 1.5, 20.0, second / 2, false },   { 127.0, -1.0, second / 3, false },
        { 90.5, 133.3, second / 5, true },   { 127.0, 400.0, 0, false },          { 127.0, 400.0, 12 * second, false },
    };
    for (int k = 0; k <= 16; ++k) // a sweep over the whole range
    {
        if (k == 9)
            steps.push_back({ k * 127.0 / 16.0, 60.0 + 20.0 * k, 0, false });
        steps.push_back({ k * 127.0 / 16.0, 60.0 + 20.0 * k, second / 8, false });
    }
    return steps;
}

// Block sizes cycle through tiny, odd and large values.
const int blockSizes[] = { 512, 1, 37, 64, 65, 1000, 3, 4096, 777 };

// The whole script through one engine; choosePath picks the path before each
// call. With subnormalInput every eighth input sample is subnormal.
template <typename ChoosePath>
std::vector<float> run(double rate, ChoosePath choosePath, bool subnormalInput = false)
{
    auto engine = std::make_unique<pluvo::Engine>();
    engine->prepare(rate);
    std::uint64_t noise = 0x9E3779B97F4A7C15ull;
    std::vector<float> out, left(4096), right(4096);
    int call = 0;
    for (const Step& step : script(rate))
    {
        if (step.resetBefore)
            engine->reset();
        if (step.frames == 0)
            engine->process(left.data(), right.data(), 0, step.amount, step.tempo);
        for (int done = 0; done < step.frames; ++call)
        {
            const int n = std::min(step.frames - done, blockSizes[call % std::size(blockSizes)]);
            for (int i = 0; i < n; ++i)
            {
                noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
                left[i] = static_cast<float>(static_cast<std::int32_t>(noise >> 32)) * 2.0e-10f;
                right[i] = static_cast<float>(static_cast<std::int32_t>(noise)) * 2.0e-10f;
                if (subnormalInput && (noise & 7) == 0)
                    left[i] = right[i] = static_cast<float>(static_cast<std::int16_t>(noise >> 16)) * 0x1p-140f;
            }
            engine->path = choosePath(call);
            engine->process(left.data(), right.data(), n, step.amount, step.tempo);
            out.insert(out.end(), left.begin(), left.begin() + n);
            out.insert(out.end(), right.begin(), right.begin() + n);
            done += n;
        }
    }
    return out;
}

// Index of the first differing sample, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<long>(i);
    return -1;
}
} // namespace

TEST(EnginePath, EverySupportedPathEqualsThePlainOne)
{
    for (double rate : { 48000.0, 44100.0, 96000.0, 8000.0, 500.0 })
    {
        const std::vector<float> plain = run(rate, [](int) { return EnginePath::plain; });
        for (EnginePath path : fastPaths)
        {
            if (! pluvo::pathSupported(path))
            {
                std::printf("path %s not supported here, not tested\n", name(path).c_str());
                continue;
            }
            EXPECT_EQ(firstDifference(run(rate, [path](int) { return path; }), plain), -1)
                << "path " << name(path) << ", rate " << rate;
        }
    }
}

TEST(EnginePath, EverySupportedPathEqualsThePlainOneWithDenormalsFlushed)
{
    // As the processor runs the engine: subnormal input samples count as 0
    // wherever they enter arithmetic, whichever path carries them there.
    enginetest::FlushDenormals flush;
    const std::vector<float> plain = run(48000.0, [](int) { return EnginePath::plain; }, true);
    for (EnginePath path : fastPaths)
        if (pluvo::pathSupported(path))
            EXPECT_EQ(firstDifference(run(48000.0, [path](int) { return path; }, true), plain), -1) << "path " << name(path);
}

TEST(EnginePath, PathsCanChangeBetweenCalls)
{
    // The paths share the engine's state: switching on every call changes nothing.
    std::vector<EnginePath> supported;
    for (EnginePath path : { EnginePath::plain, EnginePath::blocks, EnginePath::avx2, EnginePath::avx512 })
        if (pluvo::pathSupported(path))
            supported.push_back(path);
    const std::vector<float> plain = run(48000.0, [](int) { return EnginePath::plain; });
    const auto cycling = [&](int call) { return supported[static_cast<std::size_t>(call) % supported.size()]; };
    EXPECT_EQ(firstDifference(run(48000.0, cycling), plain), -1);
}

TEST(EnginePath, FastestPathIsSupportedAndTheDefault)
{
    EXPECT_TRUE(pluvo::pathSupported(pluvo::fastestPath()));
    EXPECT_TRUE(pluvo::pathSupported(EnginePath::plain));
    EXPECT_TRUE(pluvo::pathSupported(EnginePath::blocks));
    EXPECT_EQ(pluvo::Engine {}.path, pluvo::fastestPath());
}
