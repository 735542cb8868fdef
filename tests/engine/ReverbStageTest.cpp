#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ReverbTick.h"

#include "AllocationCounter.h"
#include "Engine.h"
#include "EngineTestSupport.h"

using pluvo::RackReverb;
using pluvo::Stereo;

namespace
{
std::unique_ptr<RackReverb> preparedStage(float rate) { return enginetest::prepared<RackReverb>(rate); }

std::vector<Stereo> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-0.5, 0.5);
    std::vector<Stereo> v(n);
    for (auto& x : v)
        x = { dist(rng), dist(rng) };
    return v;
}

std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

bool sameBits(Stereo a, Stereo b)
{
    return bitsOf(a.left) == bitsOf(b.left) && bitsOf(a.right) == bitsOf(b.right);
}

// A channel rounded to single precision, through a volatile float: GCC 12
// turns the two channels' (double) (float) conversions into one two-lane
// vector round trip and folds it away (wrong code), returning the input
// unrounded; sanitizer builds of the crossfade test met that.
double roundedToFloat(double v)
{
    const volatile float f = static_cast<float>(v);
    return f;
}

Stereo rounded(Stereo x)
{
    return { roundedToFloat(x.left), roundedToFloat(x.right) };
}

struct Block
{
    std::vector<float> left, right;

    Block(int n, unsigned seed) : left(n), right(n)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (int i = 0; i < n; ++i)
        {
            left[i] = dist(rng);
            right[i] = dist(rng);
        }
    }
};
// The stage's tick with the amount set first, as the engine runs it.
Stereo tickAt(RackReverb& stage, Stereo x, double amount)
{
    stage.amount(amount);
    return stage.tick(x);
}

// A network's frame at mix.
pluvo::reverb::Network::Frame wetAt(pluvo::reverb::Network& network, float left, float right, float mix)
{
    network.setMix(mix);
    return network.tick(left, right);
}

// Fade-in weight of the network's output on frame n of a crossfade of N frames.
float fadeWeight(int n, int N)
{
    return 0.5f - 0.5f * (float) std::cos((double) (((float) n * 3.1415927f) / (float) N));
}
} // namespace

TEST(ReverbStage, FadeLengthIsAboutOneMillisecond)
{
    struct Case
    {
        float rate;
        int frames;
    };
    for (const auto& c : { Case { 44100.0f, 44 }, Case { 48000.0f, 48 }, Case { 96000.0f, 96 }, Case { 22050.0f, 22 },
                           Case { 999.0f, 1 }, Case { 192000.0f, 192 } })
    {
        auto stage = preparedStage(c.rate);
        EXPECT_EQ(stage->fadeLength, c.frames) << c.rate;
        EXPECT_EQ(stage->fadeCounter, c.frames) << c.rate;
        EXPECT_FALSE(stage->initialised);
    }
}

TEST(ReverbStage, OffFromTheFirstTickPassesThroughWithoutRunningTheNetwork)
{
    auto stage = preparedStage(48000.0f);
    const auto in = noise(2000, 4);
    for (double amount : { 0.0, 0.5, 1.0 })
        for (const auto& x : in)
            ASSERT_TRUE(sameBits(tickAt(*stage, x, amount), x)) << amount;
    // The network was never run: its first output ring is still untouched.
    EXPECT_EQ(stage->network.earlyLeft.position, 0);
}

TEST(ReverbStage, FirstActiveTickAfterPrepareOrResetHasNoFade)
{
    const auto in = noise(500, 6);
    pluvo::reverb::Network reference;
    reference.prepare(48000.0f);
    const float mix = ((float) 127.0 / 127.0f) * 0.5f;

    auto stage = preparedStage(48000.0f);
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto& x : in)
        {
            const auto wet = wetAt(reference, (float) x.left, (float) x.right, mix);
            const Stereo y = tickAt(*stage, x, 127.0);
            ASSERT_EQ(y.left, (double) wet.left);
            ASSERT_EQ(y.right, (double) wet.right);
        }
        // reset takes the on state at once as well.
        stage->reset();
        reference.reset();
    }
}

TEST(ReverbStage, ThresholdIsStrictlyAboveOne)
{
    for (double amount : { 1.0, std::nextafter(1.0, 2.0) })
    {
        auto stage = preparedStage(48000.0f);
        const Stereo x { 0.25, -0.125 };
        const Stereo y = tickAt(*stage, x, amount);
        EXPECT_EQ(stage->wasActive, amount > 1.0);
        // On: the network's dry weight is a hair below 1, so the output changes.
        EXPECT_EQ(sameBits(y, x), amount <= 1.0) << amount;
    }
}

// Crossfades checked against a network run alongside with the same history.
TEST(ReverbStage, CrossfadesRunExactlyFadeLengthFrames)
{
    for (float rate : { 48000.0f, 999.0f })
    {
        SCOPED_TRACE(rate);
        auto stage = preparedStage(rate);
        pluvo::reverb::Network reference;
        reference.prepare(rate);
        const int N = stage->fadeLength;
        const auto in = noise(4000, 9);
        const float mixOn = (100.0f / 127.0f) * 0.5f;
        const float mixOff = (0.0f / 127.0f) * 0.5f;
        int k = 0;

        // Off at first: plain input.
        for (int n = 0; n < 100; ++n, ++k)
            ASSERT_TRUE(sameBits(tickAt(*stage, in[k], 0.0), in[k]));

        // Switch on: the network starts from cleared state and fades in from the plain (rounded) input.
        for (int n = 0; n < 1500; ++n, ++k)
        {
            const auto wet = wetAt(reference, (float) in[k].left, (float) in[k].right, mixOn);
            const Stereo y = tickAt(*stage, in[k], 100.0);
            if (n == 0)
            {
                ASSERT_TRUE(sameBits(y, rounded(in[k])));
            }
            else if (n >= N)
            {
                ASSERT_EQ(y.left, (double) wet.left) << n;
                ASSERT_EQ(y.right, (double) wet.right) << n;
            }
            else
            {
                // Raised-cosine weight of the network's output, in single precision.
                const float m = fadeWeight(n, N);
                if (2 * n == N)
                    ASSERT_EQ(m, 0.5f); // halfway m is exactly one half
                ASSERT_EQ(y.left, (double) (wet.left * m + (float) in[k].left * (1.0f - m))) << n;
                ASSERT_EQ(y.right, (double) (wet.right * m + (float) in[k].right * (1.0f - m))) << n;
            }
        }

        // Switch off: exactly N frames of fade (network still running), then the plain input.
        for (int n = 0; n < 500; ++n, ++k)
        {
            const Stereo y = tickAt(*stage, in[k], 0.0);
            if (n < N)
            {
                const auto wet = wetAt(reference, (float) in[k].left, (float) in[k].right, mixOff);
                if (n == 0)
                {
                    // m = 1: the network's output alone.
                    ASSERT_EQ(y.left, (double) wet.left);
                    ASSERT_EQ(y.right, (double) wet.right);
                }
                const float m = 1.0f - fadeWeight(n, N);
                ASSERT_EQ(y.left, (double) (wet.left * m + (float) in[k].left * (1.0f - m))) << n;
                ASSERT_EQ(y.right, (double) (wet.right * m + (float) in[k].right * (1.0f - m))) << n;
                ASSERT_FALSE(sameBits(y, in[k])) << n;
            }
            else
            {
                ASSERT_TRUE(sameBits(y, in[k])) << n;
            }
        }
    }
}

TEST(ReverbStage, SwitchingOnClearsTheOldTail)
{
    const auto in = noise(3000, 12);
    // One stage with a long history, off for a few frames (mid fade-out), then on again...
    auto used = preparedStage(48000.0f);
    for (int n = 0; n < 20000; ++n)
        tickAt(*used, in[n % in.size()], 127.0);
    for (int n = 0; n < 10; ++n)
        tickAt(*used, in[n], 0.0);
    // ...and one fresh stage switched on from off: both fade in from the same cleared network.
    auto fresh = preparedStage(48000.0f);
    tickAt(*fresh, in[0], 0.0);
    for (const auto& x : in)
        ASSERT_TRUE(sameBits(tickAt(*used, x, 90.0), tickAt(*fresh, x, 90.0)));

    // Silence after switching on stays silent: no old tail leaks in.
    for (int n = 0; n < 10; ++n)
        tickAt(*used, in[n], 0.0);
    for (int n = 0; n < 60000; ++n)
    {
        const Stereo y = tickAt(*used, { 0.0, 0.0 }, 127.0);
        ASSERT_EQ(y.left, 0.0) << n;
        ASSERT_EQ(y.right, 0.0) << n;
    }
}

TEST(ReverbStage, ResetTakesTheOffStateAtOnce)
{
    auto stage = preparedStage(48000.0f);
    const auto in = noise(3000, 13);
    for (const auto& x : in)
        tickAt(*stage, x, 127.0);
    stage->reset();
    EXPECT_EQ(stage->fadeCounter, stage->fadeLength);
    EXPECT_FALSE(stage->initialised);
    for (const auto& x : in)
        ASSERT_TRUE(sameBits(tickAt(*stage, x, 1.0), x));
}

// During the fade-out the network runs with the idle amount's mix: at amount 1 its
// small wet share makes the fade visible; at 0 the network's output is its dry input.
TEST(ReverbEngine, ActiveThenIdleCallFadesForFadeLengthFramesThenPassesThrough)
{
    for (double idleAmount : { 1.0, 0.0 })
    {
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " idle amount " << idleAmount);
            pluvo::Engine engine;
            engine.prepare(rate);
            const int N = engine.rackReverb.fadeLength;
            Block active(4096, 1);
            engine.process(active.left.data(), active.right.data(), 4096, 127.0, 120.0);

            const Block in(2048, 2);
            Block out = in;
            engine.process(out.left.data(), out.right.data(), 2048, idleAmount, 120.0);
            int differing = 0;
            for (int i = 0; i < 2048; ++i)
            {
                const bool same = std::memcmp(&out.left[i], &in.left[i], sizeof(float)) == 0
                                  && std::memcmp(&out.right[i], &in.right[i], sizeof(float)) == 0;
                if (i >= N)
                    ASSERT_TRUE(same) << i;
                else if (! same)
                    ++differing;
                if (i < N)
                    EXPECT_NEAR(out.left[i], in.left[i], 0.05f) << i;
            }
            // The last fade frames weigh the network by well under 1 %, so a few may round to the input.
            if (idleAmount == 1.0)
                EXPECT_GE(differing, N - N / 16);
        }
    }
}

TEST(ReverbEngine, ImpulseAtFullAmountGivesFiniteDecayingStereoTail)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    const int block = 4800;
    std::vector<double> energy;
    double sideEnergy = 0.0;
    for (int b = 0; b < 40; ++b)
    {
        std::vector<float> left(block, 0.0f), right(block, 0.0f);
        if (b == 0)
            left[0] = right[0] = 1.0f;
        engine.process(left.data(), right.data(), block, 127.0, 120.0);
        double e = 0.0;
        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << b << " " << i;
            e += (double) left[i] * left[i] + (double) right[i] * right[i];
            sideEnergy += ((double) left[i] - right[i]) * ((double) left[i] - right[i]);
        }
        energy.push_back(e);
    }
    EXPECT_GT(energy[5], 0.0);
    EXPECT_LT(energy[39], energy[5] * 1e-2); // at least 20 dB down between 0.5 s and 3.9 s
    EXPECT_LT(energy[39] + energy[38], energy[29] + energy[28]);
    // An identical impulse on both sides comes out different left and right.
    EXPECT_GT(sideEnergy, 1e-3 * (energy[0] + energy[1]));
}

TEST(ReverbEngine, SilenceAfterResetStaysExactlySilent)
{
    pluvo::Engine engine;
    engine.prepare(48000.0);
    Block loud(8192, 5);
    engine.process(loud.left.data(), loud.right.data(), 8192, 127.0, 120.0);
    engine.reset();
    for (int b = 0; b < 20; ++b)
    {
        std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
        engine.process(left.data(), right.data(), 4096, 127.0, 120.0);
        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ(left[i], 0.0f) << b << " " << i;
            ASSERT_EQ(right[i], 0.0f) << b << " " << i;
        }
    }
}

TEST(ReverbEngine, EveryRatePreparesAndRunsWithoutAllocating)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE(rate);
        auto engine = std::make_unique<pluvo::Engine>();
        engine->prepare(rate);
        Block a(1024, 3), b(1024, 4);

        const allocation_counter::Scope scope;
        // Switch on, run, switch off through the fade, switch on again (clears the network), reset.
        for (double amount : { 127.0, 64.0, 1.0, 0.0, 127.0, 30.0 })
        {
            engine->process(a.left.data(), a.right.data(), 1024, amount, 120.0);
            engine->process(b.left.data(), b.right.data(), 1024, amount, 120.0);
        }
        engine->reset();
        engine->process(a.left.data(), a.right.data(), 1024, 127.0, 120.0);
        EXPECT_EQ(scope.allocations(), 0u);

        for (int i = 0; i < 1024; ++i)
            ASSERT_TRUE(std::isfinite(a.left[i]) && std::isfinite(a.right[i]) && std::isfinite(b.left[i])
                        && std::isfinite(b.right[i]));
    }
}
