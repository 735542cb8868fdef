#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

// The run code is the block path's; this test runs it directly.
#define PLUVO_BLOCK_PATH
#include "RackReverbRun.h"

#include "EngineTestSupport.h"

using pluvo::reverb::Network;
using pluvo::reverb::Ring;

namespace
{
std::unique_ptr<Network> prepared(float rate) { return enginetest::prepared<Network>(rate); }

std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

Network::Frame tickAt(Network& net, float left, float right, float mix)
{
    net.setMix(mix);
    return net.tick(left, right);
}
} // namespace

TEST(ReverbNetwork, LineAndTapDelaysAtStandardRates)
{
    struct Case
    {
        float rate;
        int lines[10]; // whole samples; zero entries are not checked
        int earlyTap;
        int lateTap;
    };
    const Case cases[] = {
        { 48000.0f, { 1616, 2040, 1296, 1592, 3736, 4312, 2264, 1824, 1384, 7216 }, 8, 1480 },
        { 44100.0f, { 1480, 1880, 1192, 1464, 3432, 3960, 2080, 1680, 1272, 6632 }, 8, 1360 },
        { 96000.0f, {}, 16, 2960 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        const auto net = prepared(c.rate);
        EXPECT_EQ(net->earlyTap, c.earlyTap);
        EXPECT_EQ(net->lateTap, c.lateTap);
        for (int i = 0; i < 10; ++i)
        {
            if (c.lines[i] != 0)
                EXPECT_EQ(net->lanes.lineDelay[i], c.lines[i]) << "line " << i;
            EXPECT_EQ(net->lanes.lineDelay[i] % 8, 0);
        }
    }
}

TEST(ReverbNetwork, AllpassesAndBuffersAt48k)
{
    const int delays[2][10] = { { 544, 1216, 832, 872, 504, 1856, 432, 560, 832, 392 },
                                { 160, 112, 360, 208, 256, 104, 552, 176, 120, 112 } };
    const auto net = prepared(48000.0f);
    const std::size_t size = 48032;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        for (int stage = 0; stage < 2; ++stage)
        {
            EXPECT_EQ(net->lanes.allpassDelay[stage][i], delays[stage][i]);
            EXPECT_EQ(net->lanes.allpassGain[stage][i], 0.82299995f);
            EXPECT_NEAR(net->lanes.allpassDecay[stage][i], std::exp(-2.7805538 * (delays[stage][i] + 0.01) / 48000.0), 1e-5);
        }
        EXPECT_EQ(net->allpasses[0][i].buffer.size(), size);
        EXPECT_EQ(net->allpasses[1][i].buffer.size(), size);
        EXPECT_EQ(net->lines[i].buffer.size(), size);
    }
    for (const auto* ring : { &net->earlyLeft, &net->earlyRight, &net->lateLeft, &net->lateRight })
        EXPECT_EQ(ring->buffer.size(), size);
}

TEST(ReverbNetwork, FeedbackRowsCarryEachLinesDecayAndShelvesTheWholeLength)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        SCOPED_TRACE(rate);
        const auto net = prepared(rate);
        const auto& lanes = net->lanes;
        for (int i = 0; i < 10; ++i)
        {
            SCOPED_TRACE(i);
            // The late matrix is orthonormal, so a row's length is the decay
            // gain of its line.
            const double lineDelay = lanes.lineDelay[i] + 0.01;
            double norm = 0.0;
            for (int j = 0; j < 10; ++j)
            {
                const float v = net->feedbackMix.columns[j][i];
                norm += (double) v * v;
            }
            EXPECT_NEAR(std::sqrt(norm), std::exp(-2.7805538 * lineDelay / rate), 2e-5);

            // The shelf over the line's whole length, as it runs.
            const double total = lineDelay + lanes.allpassDelay[0][i] + 0.01 + lanes.allpassDelay[1][i] + 0.01;
            const double A = std::exp(-2.14005 * total / rate);
            const double g = std::tan(M_PI * 4500.0 / rate) * std::sqrt(std::sqrt(A));
            const double k = 1.4357498;
            EXPECT_NEAR(lanes.highGain[i], A, 1e-5);
            EXPECT_EQ(lanes.lowGain[i], 1.0f);
            EXPECT_EQ(lanes.k[i], 1.4357498f);
            EXPECT_NEAR(lanes.bandGain[i], k * std::sqrt(A), 1e-5);
            EXPECT_NEAR(lanes.g[i], g, 2e-3 * g);
            EXPECT_NEAR(lanes.scale[i], g / (1.0 + g * (g + k)), 2e-3 * g);
            // The lanes hold exactly the coefficients of the shelf function,
            // whose arithmetic the reference model repeats bit for bit.
            using pluvo::reverb::delayTime;
            const pluvo::reverb::Svf shelf = pluvo::reverb::lineShelf(
                rate, delayTime(lanes.lineDelay[i]) + delayTime(lanes.allpassDelay[0][i]) + delayTime(lanes.allpassDelay[1][i]));
            EXPECT_EQ(lanes.g[i], shelf.g);
            EXPECT_EQ(lanes.bandGain[i], shelf.bandGain);
            EXPECT_EQ(lanes.highGain[i], shelf.highGain);
            EXPECT_EQ(lanes.scale[i], shelf.scale());
        }
        EXPECT_NEAR(net->lfoRate[0], 2.0 * std::sin(M_PI * 3.6113462 / rate), 1e-9);
        EXPECT_NEAR(net->lfoRate[1], 2.0 * std::sin(M_PI * 3.5284455 / rate), 1e-9);
    }
}

TEST(ReverbNetwork, AllpassDelaysOneSampleMoreThanItsWholeDelay)
{
    // The allpass step as the network runs it on a ring: read a whole delay
    // plus one back (the position before this frame's step), then write.
    Ring ring;
    ring.resize(64);
    const int whole = 24;
    const auto tick = [&](float x) {
        const pluvo::reverb::RingStep step(ring);
        float written;
        const float y = pluvo::reverb::allpassTick(x, step.read(ring, whole + 1), 0.5f, 1.0f, written);
        step.write(ring, written);
        ring.position = step.position;
        return y;
    };
    std::vector<float> out;
    for (int n = 0; n < 60; ++n)
        out.push_back(tick(n == 0 ? 1.0f : 0.0f));
    EXPECT_EQ(out[0], -0.5f);
    for (int n = 1; n < 25; ++n)
        EXPECT_EQ(out[n], 0.0f) << n;
    EXPECT_EQ(out[25], 0.75f); // (1 - g^2) after whole + 1 frames
    EXPECT_EQ(out[50], 0.375f);

    // Energy is preserved with a decay of 1.
    double energy = 0.0;
    for (int n = 0; n < 5000; ++n)
    {
        const float y = n < 60 ? out[n] : tick(0.0f);
        energy += (double) y * y;
    }
    EXPECT_NEAR(energy, 1.0, 1e-6);
}

TEST(ReverbNetwork, DryWeightAndSilentStart)
{
    const auto in = noise(3000, 21);
    struct Case
    {
        float mix;
        float cosine; // the network's dry weight in single precision
    };
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 0.5f, 0.70710677f }, Case { 1.0f, -4.371139e-08f } })
    {
        SCOPED_TRACE(c.mix);
        auto net = prepared(48000.0f);
        for (int n = 0; n < (int) in.size(); ++n)
        {
            const float l = in[n], r = in[(n + 7) % in.size()];
            const auto out = tickAt(*net, l, r, c.mix);
            if (c.mix == 0.0f || n < net->earlyTap)
            {
                // No wet share at mix 0, and the output rings return zeros for the first frames.
                ASSERT_EQ(out.left, l * c.cosine) << n;
                ASSERT_EQ(out.right, r * c.cosine) << n;
            }
        }
        // The network ran all the same.
        EXPECT_NE(net->lineOut[0], 0.0f);
    }
}

TEST(ReverbNetwork, SilenceGivesSilenceAndResetReplays)
{
    auto net = prepared(48000.0f);
    for (int n = 0; n < 20000; ++n)
    {
        const auto out = tickAt(*net, 0.0f, 0.0f, 0.5f);
        ASSERT_EQ(out.left, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
    }

    const auto in = noise(30000, 8);
    std::vector<Network::Frame> first;
    for (float v : in)
        first.push_back(tickAt(*net, v, -v, 0.3f));

    net->reset();
    for (int n = 0; n < 20000; ++n)
    {
        const auto out = tickAt(*net, 0.0f, 0.0f, 0.5f);
        ASSERT_EQ(out.left, 0.0f) << "old tail after reset at " << n;
        ASSERT_EQ(out.right, 0.0f) << "old tail after reset at " << n;
    }
    net->reset();
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        const auto out = tickAt(*net, in[n], -in[n], 0.3f);
        ASSERT_EQ(out.left, first[n].left) << n;
        ASSERT_EQ(out.right, first[n].right) << n;
    }
}

TEST(ReverbNetwork, ImpulseDecaysAbout26DecibelsPerSecond)
{
    const float rate = 48000.0f;
    auto net = prepared(rate);
    const int window = 4800; // 100 ms
    std::vector<double> energy;
    for (int w = 0; w < 30; ++w)
    {
        double e = 0.0;
        for (int n = 0; n < window; ++n)
        {
            const float x = (w == 0 && n == 0) ? 1.0f : 0.0f;
            const auto out = tickAt(*net, x, x, 0.5f);
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right));
            e += (double) out.left * out.left + (double) out.right * out.right;
        }
        energy.push_back(e);
    }
    // Every half second is quieter than the one before.
    for (int w = 5; w < 30; w += 5)
        EXPECT_LT(energy[w], energy[w - 5]) << w;
    // Slope from 0.5 s to 2.5 s, about 26 dB per second (a reverberation time of about 2.3 s).
    const auto dB = [&](int from) { return 10.0 * std::log10(energy[from] + energy[from + 1] + energy[from + 2]); };
    const double slope = (dB(25) - dB(5)) / 2.0;
    EXPECT_NEAR(slope, -26.0, 3.0);
}

TEST(ReverbNetwork, RunsOfFramesEqualFrameByFrame)
{
    // tickRun takes whole chunks of frames line by line wherever no read reaches
    // into its own chunk, frame by frame elsewhere. Runs of every length and
    // phase against the ring wraps, at rates from the shortest chunked delays
    // (11025 Hz: the early output tap is one chunk back) to the longest ones, and
    // below them where no chunk is possible.
    const int runs[] = { 64, 1, 8, 7, 9, 63, 17, 64, 40, 3, 16, 64, 64, 5 };
    for (const float rate : { 11025.0f, 22050.0f, 48000.0f, 192000.0f, 8000.0f })
    {
        SCOPED_TRACE(rate);
        auto plain = prepared(rate);
        auto chunked = prepared(rate);
        EXPECT_EQ(chunked->chunked, rate > 8000.0f);
        const auto in = noise(static_cast<int>(rate) * 5 / 2, 11);
        std::vector<pluvo::Stereo> x(64);
        std::size_t done = 0;
        for (int call = 0; done < in.size(); ++call)
        {
            if (call == 200)
            {
                plain->reset();
                chunked->reset();
            }
            const float mix = call % 50 < 25 ? 0.5f : 0.25f;
            const std::size_t n = std::min<std::size_t>(runs[call % std::size(runs)], in.size() - done);
            for (std::size_t j = 0; j < n; ++j)
                x[j] = pluvo::Stereo { in[done + j], 0.5 * in[done + n - 1 - j] };
            chunked->setMix(mix);
            chunked->tickRun(x.data(), static_cast<int>(n));
            for (std::size_t j = 0; j < n; ++j)
            {
                const float right = 0.5f * in[done + n - 1 - j];
                const Network::Frame out = tickAt(*plain, in[done + j], right, mix);
                const float runLeft = static_cast<float>(x[j].left);
                const float runRight = static_cast<float>(x[j].right);
                ASSERT_EQ(std::memcmp(&runLeft, &out.left, sizeof runLeft), 0) << "frame " << done + j;
                ASSERT_EQ(std::memcmp(&runRight, &out.right, sizeof runRight), 0) << "frame " << done + j;
            }
            done += n;
        }
        EXPECT_NE(plain->lineOut[0], 0.0f);
    }
}
