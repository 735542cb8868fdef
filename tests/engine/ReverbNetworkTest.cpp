#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "EngineTestSupport.h"
#include "ReverbNetwork.h"

using pluvo::reverb::Allpass;
using pluvo::reverb::Network;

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

// The levels the reverb stage runs the network with.
constexpr float earlyLevel = 0.03f;
constexpr float lateLevel = 1.9953f;
} // namespace

TEST(ReverbNetwork, LineAndTapDelaysAtStandardRates)
{
    struct Case
    {
        float rate;
        int lines[10]; // lineDelay minus 0.01; zero entries are not checked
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
                EXPECT_EQ(net->lineDelay[i], (float) c.lines[i] + 0.01f) << "line " << i;
            EXPECT_EQ(std::fmod(std::trunc(net->lineDelay[i]), 8.0f), 0.0f);
        }
    }
}

TEST(ReverbNetwork, AllpassesAndBuffersAt48k)
{
    const int first[10] = { 544, 1216, 832, 872, 504, 1856, 432, 560, 832, 392 };
    const int second[10] = { 160, 112, 360, 208, 256, 104, 552, 176, 120, 112 };
    const auto net = prepared(48000.0f);
    const std::size_t size = 48032;
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(net->allpass1[i].delay, (float) first[i] + 0.01f);
        EXPECT_EQ(net->allpass2[i].delay, (float) second[i] + 0.01f);
        for (const Allpass* ap : { &net->allpass1[i], &net->allpass2[i] })
        {
            EXPECT_EQ(ap->gain, 0.82299995f);
            EXPECT_NEAR(ap->decay, std::exp(-2.7805538 * ap->delay / 48000.0), 1e-5);
            EXPECT_EQ(ap->buffer.size(), size);
        }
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
        for (int i = 0; i < 10; ++i)
        {
            // The late matrix is orthonormal, so a row's length is the decay gain of its line.
            double norm = 0.0;
            for (float v : net->feedbackMatrix[i])
                norm += (double) v * v;
            EXPECT_NEAR(std::sqrt(norm), std::exp(-2.7805538 * net->lineDelay[i] / rate), 2e-5) << "row " << i;

            const double total = (double) net->lineDelay[i] + net->allpass1[i].delay + net->allpass2[i].delay;
            const double A = std::exp(-2.14005 * total / rate);
            const auto& shelf = net->shelves[i];
            EXPECT_NEAR(shelf.highGain, A, 1e-5);
            EXPECT_EQ(shelf.lowGain, 1.0f);
            EXPECT_EQ(shelf.k, 1.4357498f);
            EXPECT_NEAR(shelf.bandGain, 1.4357498 * std::sqrt(A), 1e-5);
            EXPECT_NEAR(shelf.g, std::tan(M_PI * 4500.0 / rate) * std::sqrt(std::sqrt(A)), 2e-3 * shelf.g);
        }
        EXPECT_NEAR(net->lfoRate[0], 2.0 * std::sin(M_PI * 3.6113462 / rate), 1e-9);
        EXPECT_NEAR(net->lfoRate[1], 2.0 * std::sin(M_PI * 3.5284455 / rate), 1e-9);
    }
}

TEST(ReverbNetwork, AllpassDelaysOneSampleMoreThanItsWholeDelay)
{
    Allpass ap;
    ap.buffer.assign(64, 0.0f);
    ap.delay = 24.01f;
    ap.gain = 0.5f;
    ap.decay = 1.0f;
    std::vector<float> out;
    for (int n = 0; n < 60; ++n)
        out.push_back(ap.tick(n == 0 ? 1.0f : 0.0f));
    EXPECT_EQ(out[0], -0.5f);
    for (int n = 1; n < 25; ++n)
        EXPECT_EQ(out[n], 0.0f) << n;
    EXPECT_EQ(out[25], 0.75f); // (1 - g^2) after trunc(delay) + 1 frames
    EXPECT_EQ(out[50], 0.375f);

    // Energy is preserved with a decay of 1.
    double energy = 0.0;
    for (int n = 0; n < 5000; ++n)
    {
        const float y = n < 60 ? out[n] : ap.tick(0.0f);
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
            const auto out = net->tick(l, r, earlyLevel, lateLevel, c.mix);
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
        const auto out = net->tick(0.0f, 0.0f, earlyLevel, lateLevel, 0.5f);
        ASSERT_EQ(out.left, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
    }

    const auto in = noise(30000, 8);
    std::vector<Network::Frame> first;
    for (float v : in)
        first.push_back(net->tick(v, -v, earlyLevel, lateLevel, 0.3f));

    net->reset();
    for (int n = 0; n < 20000; ++n)
    {
        const auto out = net->tick(0.0f, 0.0f, earlyLevel, lateLevel, 0.5f);
        ASSERT_EQ(out.left, 0.0f) << "old tail after reset at " << n;
        ASSERT_EQ(out.right, 0.0f) << "old tail after reset at " << n;
    }
    net->reset();
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        const auto out = net->tick(in[n], -in[n], earlyLevel, lateLevel, 0.3f);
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
            const auto out = net->tick(x, x, earlyLevel, lateLevel, 0.5f);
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
            chunked->tickRun(x.data(), static_cast<int>(n), earlyLevel, lateLevel, mix);
            for (std::size_t j = 0; j < n; ++j)
            {
                const float right = 0.5f * in[done + n - 1 - j];
                const Network::Frame out = plain->tick(in[done + j], right, earlyLevel, lateLevel, mix);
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
