#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "FilterDelay.h"
#include "LegacySinc.h"

namespace
{
// Delays as the single-precision values they are stored from.
void expectDelays(const pluvo::FilterDelay& fd, float d0, float d1, float d2)
{
    EXPECT_EQ(fd.delaySamples[0], (double) d0);
    EXPECT_EQ(fd.delaySamples[1], (double) d1);
    EXPECT_EQ(fd.delaySamples[2], (double) d2);
}

// Kaiser window (beta 5 pi, I0 by its power series) times the sinc with its
// cutoff at 0.95 of Nyquist, all in double precision.
double besselI0Series(double z)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 100; ++k)
    {
        term *= (z * 0.5) * (z * 0.5) / ((double) k * k);
        sum += term;
    }
    return sum;
}

double idealKernel(int row, int tap)
{
    const double pi = 3.14159265358979323846;
    const double x = row / 256.0 + 7.0 - tap;
    const double w = std::clamp(x / 8.0, -1.0, 1.0);
    const double window = besselI0Series(5.0 * pi * std::sqrt(1.0 - w * w)) / besselI0Series(5.0 * pi);
    const double y = 0.95 * x;
    const double sinc = y == 0.0 ? 1.0 : std::sin(pi * y) / (pi * y);
    return window * 0.95 * sinc;
}

struct Response
{
    std::vector<double> left, right;
};

// Runs an impulse (on the left and/or right channel at frame 0) through the stage.
Response impulse(pluvo::FilterDelay& fd, int frames, double left, double right)
{
    Response r { std::vector<double>(frames), std::vector<double>(frames) };
    for (int n = 0; n < frames; ++n)
    {
        const pluvo::Stereo y = fd.tick(n == 0 ? pluvo::Stereo { left, right } : pluvo::Stereo {});
        r.left[n] = y.left;
        r.right[n] = y.right;
    }
    return r;
}
} // namespace

TEST(FilterDelay, PrepareSizesLinesAndSetsDelaysFor120)
{
    const std::pair<double, std::size_t> sizes[] = {
        { 44100.0, 524288 }, { 48000.0, 524288 }, { 96000.0, 1048576 }, { 192000.0, 2097152 }, { 8000.0, 131072 },
    };
    for (auto [rate, size] : sizes)
    {
        pluvo::FilterDelay fd;
        fd.prepare(rate);
        for (const auto& path : fd.paths)
        {
            EXPECT_EQ(path.buffer.size(), size) << rate;
            EXPECT_EQ(path.mask, size - 1) << rate;
            EXPECT_EQ(path.writeIndex, 0u);
        }
        EXPECT_EQ(fd.samplesPerMs, (float) rate * 0.001f);
    }

    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    expectDelays(fd, 18000.002f, 24000.002f, 30000.002f);
    fd.prepare(44100.0);
    expectDelays(fd, 16537.5f, 22050.002f, 27562.502f);
}

TEST(FilterDelay, DelaysFollowTheTempo)
{
    struct Case
    {
        double rate;
        float tempo, d0, d1, d2;
    };
    const Case cases[] = {
        { 48000.0, 120.0f, 18000.002f, 24000.002f, 30000.002f },
        { 48000.0, 20.0f, 108000.01f, 144000.02f, 180000.02f },
        { 48000.0, 400.0f, 5400.0005f, 7200.0005f, 9000.001f },
        { 44100.0, 120.0f, 16537.5f, 22050.002f, 27562.502f },
    };
    for (const Case& c : cases)
    {
        pluvo::FilterDelay fd;
        fd.prepare(c.rate);
        fd.setTempo(c.tempo);
        expectDelays(fd, c.d0, c.d1, c.d2);
    }

    // The longest delay at every rate still fits its line with the kernel's reach.
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        pluvo::FilterDelay fd;
        fd.prepare(rate);
        fd.setTempo(20.0f);
        EXPECT_LT(fd.delaySamples[2] + 8.0, (double) fd.paths[2].buffer.size()) << rate;
    }
}

TEST(FilterDelay, FilterCoefficientsAt48k)
{
    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    const auto& hp = fd.paths[0].highPass;
    const auto& lp = fd.paths[0].lowPass;
    EXPECT_EQ(hp.b0, 0.98383904f);
    EXPECT_EQ(hp.b1, -1.9676781f);
    EXPECT_EQ(hp.b2, 0.98383904f);
    EXPECT_EQ(hp.a1, -1.9674169f);
    EXPECT_EQ(hp.a2, 0.96793914f);
    EXPECT_EQ(lp.b0, 0.026765555f);
    EXPECT_EQ(lp.b1, 0.05353111f);
    EXPECT_EQ(lp.b2, 0.026765555f);
    EXPECT_EQ(lp.a1, -1.4867857f);
    EXPECT_EQ(lp.a2, 0.5938479f);

    // Every path is a band-pass: nothing at 0 Hz, nothing at Nyquist.
    for (double rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
    {
        fd.prepare(rate);
        for (const auto& path : fd.paths)
        {
            const auto& h = path.highPass;
            const auto& l = path.lowPass;
            EXPECT_NEAR((h.b0 + h.b1 + h.b2) / (1.0 + h.a1 + h.a2), 0.0, 1e-3) << rate;
            EXPECT_NEAR((l.b0 - l.b1 + l.b2) / (1.0 - l.a1 + l.a2), 0.0, 1e-6) << rate;
        }
    }
}

TEST(FilterDelay, WetGainFollowsTheFader)
{
    const std::pair<double, float> cases[] = {
        { 127.0, 1.0f }, { 200.0, 1.0f }, { 63.5, 0.14129132f }, { 2.0, 0.0005461883f }, { 1.0, 0.00042492244f },
        { 0.0, 0.0f }, { -5.0, 0.0f }, { 0.03, 0.0f },
    };
    for (auto [amount, expected] : cases)
        EXPECT_EQ(pluvo::delayGain(amount), (double) expected) << "amount " << amount;
    EXPECT_GT(pluvo::delayGain(0.04), 0.0);
    for (double a = 1.0; a < 127.0; a += 0.5)
        EXPECT_LT(pluvo::delayGain(a), pluvo::delayGain(a + 0.5)) << a;

    pluvo::FilterDelay fd;
    fd.amount(63.5);
    const float g = 0.14129132f; // delayGain(63.5)
    EXPECT_EQ(fd.gainLeft[0], g);
    EXPECT_EQ(fd.gainLeft[1], g * 0.70710677f);
    EXPECT_EQ(fd.gainLeft[2], g * -4.371139e-08f);
    EXPECT_EQ(fd.gainRight[0], g * -4.371139e-08f);
    EXPECT_EQ(fd.gainRight[1], g * 0.7071068f);
    EXPECT_EQ(fd.gainRight[2], g);
    // The two centre weights are one unit in the last place apart.
    EXPECT_EQ(std::nextafter(0.70710677f, 1.0f), 0.7071068f);
}

TEST(LegacySinc, KernelRows)
{
    const pluvo::LegacySinc& kernel = pluvo::legacySinc();
    EXPECT_EQ(&kernel, &pluvo::legacySinc());
    const auto& c = kernel.coefficients;

    EXPECT_EQ(c[0][7], 0.95f);
    EXPECT_EQ(c[0][6], 0.044199347f);
    EXPECT_EQ(c[0][8], 0.044199347f);
    EXPECT_EQ(c[0][5], -0.030360434f);
    EXPECT_EQ(c[0][9], -0.030360434f);
    EXPECT_EQ(c[0][0], 1.7783601e-05f);
    EXPECT_EQ(c[0][15], -5.6190174e-08f);
    EXPECT_EQ(c[128][7], 0.61607623f);
    EXPECT_EQ(c[128][8], 0.61607623f);
    EXPECT_EQ(c[128][6], -0.15759929f);
    EXPECT_EQ(c[128][9], -0.15759929f);

    // Row 256 is row 0 one tap later.
    for (int k = 1; k < 16; ++k)
        EXPECT_EQ(c[256][k], c[0][k - 1]) << k;

    // Each row sums to 1 (unity gain at 0 Hz), up to the polynomial Bessel
    // approximation and the single-precision sinc; it follows the ideal
    // Kaiser-windowed sinc and mirrors the row across the centre.
    for (int r = 0; r <= 256; ++r)
    {
        double sum = 0.0;
        for (int k = 0; k < 16; ++k)
        {
            sum += c[r][k];
            EXPECT_NEAR(c[r][k], idealKernel(r, k), 3e-7) << "row " << r << " tap " << k;
        }
        EXPECT_NEAR(sum, 1.0, 3e-7) << "row " << r;
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(c[r][k], c[256 - r][15 - k], 1e-7) << "row " << r << " tap " << k;
    }
}

TEST(FilterDelay, ReadQuantisesTheFractionAndWraps)
{
    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    const auto& c = pluvo::legacySinc().coefficients;
    auto& path = fd.paths[0];

    // p = 20000 - 18000.001953125 = 1999.998046875: whole 1999, row 255.
    path.writeIndex = 20000;
    path.buffer[1999 - 7 + 3] = 1.0f;
    EXPECT_EQ(path.read(18000.001953125), c[255][3]);
    path.buffer[1999 - 7 + 3] = 0.0f;

    // Below the write position the taps wrap to the end of the line:
    // p = -5.5, whole -6, row 128; tap 12 reads index -1.
    path.writeIndex = 0;
    path.buffer[path.mask] = 1.0f;
    EXPECT_EQ(path.read(5.5), c[128][12]);
    path.buffer[path.mask] = 2.0f;
    path.buffer[path.mask - 3] = -1.0f; // tap 9
    EXPECT_EQ(path.read(5.5), 2.0f * c[128][12] + -1.0f * c[128][9]);
}

TEST(FilterDelay, WithoutGainTheOutputIsTheDryInput)
{
    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    fd.setTempo(400.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int n = 0; n < 30000; ++n)
    {
        const pluvo::Stereo x { dist(rng), dist(rng) };
        const pluvo::Stereo y = fd.tick(x);
        ASSERT_EQ(y.left, (double) (float) x.left) << n;
        ASSERT_EQ(y.right, (double) (float) x.right) << n;
    }
    // The loops still ran.
    EXPECT_NE(fd.paths[1].lastOutput, 0.0f);
}

TEST(FilterDelay, EchoesArePlacedAndTimed)
{
    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    fd.delaySamples[0] = 1000.0;
    fd.delaySamples[1] = 3000.0;
    fd.delaySamples[2] = 5000.0;
    fd.amount(127.0); // wet gain 1

    const Response r = impulse(fd, 12000, 1.0, 0.0);

    // Nothing before the kernel's reach around the first echo (8 taps early).
    EXPECT_EQ(r.left[0], 1.0);
    for (int n = 1; n < 1000 - 8; ++n)
        ASSERT_EQ(r.left[n], 0.0) << n;

    // Path 0 alone between its first and second echo: hard left, with the
    // cosine-of-pi/2 leak on the right.
    double energy0 = 0.0;
    for (int n = 992; n < 2000 - 8; ++n)
    {
        energy0 += r.left[n] * r.left[n];
        ASSERT_NEAR(r.right[n], r.left[n] * -4.371139e-08, 1e-13 + std::fabs(r.left[n]) * 1e-7) << n;
    }
    EXPECT_GT(energy0, 1e-4);

    // The band-passed echo centres on the delay: its largest sample lies just after it.
    int peak = 992;
    for (int n = 992; n < 1400; ++n)
        if (std::fabs(r.left[n]) > std::fabs(r.left[peak]))
            peak = n;
    EXPECT_GE(peak, 1000);
    EXPECT_LT(peak, 1020);

    // The loop recirculates after delay + 1 frames with the opposite sign,
    // weaker (times 0.21 and filtered again).
    double cross = 0.0, energy1 = 0.0;
    for (int n = 992; n < 1992; ++n)
    {
        cross += r.left[n] * r.left[n + 1001];
        energy1 += r.left[n + 1001] * r.left[n + 1001];
    }
    EXPECT_LT(cross, 0.0);
    EXPECT_LT(energy1, energy0 * 0.21 * 0.21);
    EXPECT_GT(energy1, energy0 * 0.21 * 0.21 * 0.1);

    // Centre path: half of 0.707 * 0.707 on each side, one ulp apart in weight.
    const Response centre = [] {
        pluvo::FilterDelay f;
        f.prepare(48000.0);
        f.delaySamples[0] = 9000.0;
        f.delaySamples[1] = 3000.0;
        f.delaySamples[2] = 9000.0;
        f.amount(127.0);
        return impulse(f, 4000, 1.0, 0.0);
    }();
    double l = 0.0, rr = 0.0;
    for (int n = 2992; n < 4000; ++n)
    {
        l += centre.left[n] * centre.left[n];
        rr += centre.right[n] * centre.right[n];
    }
    EXPECT_GT(l, 1e-5);
    EXPECT_NEAR(std::sqrt(rr / l), 0.7071068 / 0.70710677, 1e-6);
}

TEST(FilterDelay, ResetSilencesTheLoopsAndKeepsTheSettings)
{
    pluvo::FilterDelay fd;
    fd.prepare(48000.0);
    fd.setTempo(300.0f);
    fd.amount(100.0);
    impulse(fd, 20000, 1.0, -1.0);
    const double d1 = fd.delaySamples[1];
    const float gl = fd.gainLeft[1];
    // Old history all over the lines, where the first reads after the reset reach.
    for (auto& path : fd.paths)
        std::fill(path.buffer.begin(), path.buffer.end(), 1.0f);

    fd.reset();
    EXPECT_EQ(fd.delaySamples[1], d1);
    EXPECT_EQ(fd.gainLeft[1], gl);
    for (const auto& path : fd.paths)
    {
        EXPECT_EQ(path.writeIndex, 0u);
        EXPECT_EQ(path.lastOutput, 0.0f);
        EXPECT_EQ(path.highPass.x1, 0.0f);
        EXPECT_EQ(path.lowPass.y2, 0.0f);
    }

    // Dry until the shortest echo forms: the lines' old samples, left in
    // place, read as 0.
    const Response r = impulse(fd, (int) fd.delaySamples[0] - 8, 0.5, 0.25);
    EXPECT_EQ(r.left[0], 0.5);
    EXPECT_EQ(r.right[0], 0.25);
    for (std::size_t n = 1; n < r.left.size(); ++n)
    {
        ASSERT_EQ(r.left[n], 0.0) << n;
        ASSERT_EQ(r.right[n], 0.0) << n;
    }
}
