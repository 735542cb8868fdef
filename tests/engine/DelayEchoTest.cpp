// The two delays heard from an impulse: where their echoes fall for the tempo
// and by how much each echo is weaker than the one before. The figures are
// the delays' own (beat fractions, feedback, band centres), written here
// independently of the stages' code; the tempo reaches the stages through
// the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "EngineTestSupport.h"

namespace
{
// An engine prepared for the rate whose delays hold the tempo's settings: a
// call without frames sets them and runs nothing.
std::unique_ptr<pluvo::Engine> engineAtTempo(double rate, double tempo)
{
    auto engine = enginetest::prepared<pluvo::Engine>(rate);
    float left = 0.0f, right = 0.0f;
    engine->process(&left, &right, 0, 0.0, tempo);
    return engine;
}

struct Response
{
    std::vector<double> left, right;
};

// A unit impulse on the left or the right input at frame 0 through a stage.
template <typename Stage>
Response impulseResponse(Stage& stage, long frames, bool onLeft)
{
    Response r { std::vector<double>(frames), std::vector<double>(frames) };
    for (long n = 0; n < frames; ++n)
    {
        const double x = n == 0 ? 1.0 : 0.0;
        const pluvo::Stereo y = stage.tick(onLeft ? pluvo::Stereo { x, 0.0 } : pluvo::Stereo { 0.0, x });
        r.left[n] = y.left;
        r.right[n] = y.right;
    }
    return r;
}

// One echo of the grain delay: a run of frames on one channel.
struct Echo
{
    bool left;
    double sum;    // of its samples
    double centre; // frame of its centre of mass
};

// The runs of non-zero frames on either channel, in order of their centres.
std::vector<Echo> echoesOf(const Response& r)
{
    std::vector<Echo> echoes;
    for (bool left : { true, false })
    {
        const std::vector<double>& y = left ? r.left : r.right;
        for (std::size_t n = 0; n < y.size(); ++n)
        {
            if (y[n] == 0.0)
                continue;
            double sum = 0.0, moment = 0.0;
            for (; n < y.size() && y[n] != 0.0; ++n)
            {
                sum += y[n];
                moment += y[n] * static_cast<double>(n);
            }
            echoes.push_back({ left, sum, moment / sum });
        }
    }
    std::sort(echoes.begin(), echoes.end(), [](const Echo& a, const Echo& b) { return a.centre < b.centre; });
    return echoes;
}

// A stretch of a signal at one frequency (radians per frame): the sum of
// y[m] e^(-i w m) over frames from to to, m counted from the impulse.
std::complex<double> atFrequency(const std::vector<double>& y, long from, long to, double w)
{
    std::complex<double> sum = 0.0;
    for (long m = from; m < to; ++m)
        sum += y[m] * std::polar(1.0, -w * static_cast<double>(m));
    return sum;
}

struct Tempo
{
    double rate;
    double given;   // as the host reports it
    double limited; // within 20 to 400 beats per minute
};
} // namespace

TEST(GrainDelay, EchoesPingPongEveryHalfBeatEachWeakerByTheFeedback)
{
    const double feedback = 0.6753906;
    const Tempo tempos[] = {
        { 48000.0, 120.0, 120.0 }, { 44100.0, 400.0, 400.0 }, { 96000.0, 1000.0, 400.0 },
        { 48000.0, 10.0, 20.0 },   { 22050.0, 97.5, 97.5 },
    };
    for (const Tempo& t : tempos)
    {
        auto engine = engineAtTempo(t.rate, t.given);
        pluvo::GrainDelay& delay = engine->grainDelay;
        // Every tap at the base delay (no spread, so the grains' crossfades
        // change nothing) and the taps alone at the output: each echo is the
        // impulse spread over neighbouring frames by the taps' linear
        // interpolation, which keeps its sum and puts its centre on the delay.
        delay.spreadMs = 0.0f;
        delay.dry = 0.0f;
        delay.wet = 1.0f;
        const double halfBeat = 30000.0 / t.limited * t.rate / 1000.0; // frames
        const int count = 5;
        const long frames = static_cast<long>((count + 0.5) * (halfBeat + 1.0));
        const std::vector<Echo> echoes = echoesOf(impulseResponse(delay, frames, true));

        ASSERT_EQ(echoes.size(), static_cast<std::size_t>(count)) << "rate " << t.rate << ", tempo " << t.given;
        double previous = 0.0; // the impulse's frame
        for (int k = 0; k < count; ++k)
        {
            // Left, right, left...: the right line hears the left output at
            // once, the left line the right output one frame later.
            const double spacing = halfBeat + (k % 2 == 0 && k > 0 ? 1.0 : 0.0);
            EXPECT_EQ(echoes[k].left, k % 2 == 0) << "echo " << k << ", rate " << t.rate << ", tempo " << t.given;
            EXPECT_NEAR(echoes[k].centre - previous, spacing, 0.02)
                << "echo " << k << ", rate " << t.rate << ", tempo " << t.given;
            // The first echo is the impulse itself; only rounding in single
            // precision separates the later ratios from the feedback.
            EXPECT_NEAR(echoes[k].sum / (k == 0 ? 1.0 : echoes[k - 1].sum), k == 0 ? 1.0 : feedback, 1e-5)
                << "echo " << k << ", rate " << t.rate << ", tempo " << t.given;
            previous = echoes[k].centre;
        }
    }
}

TEST(FilterDelay, EchoesRecurEveryDelayPlusOneFrameEachWeakerByTheFeedback)
{
    struct Path
    {
        double beats;    // delay, in beats
        double feedback; // the part of each echo that recirculates, sign reversed
        double centreHz; // the loop's band-pass: two octaves either side of it
        bool leftInput;  // an impulse on this input reaches the path
    };
    const Path paths[] = {
        { 0.75, 0.21, 704.0, true },
        { 1.0, 0.5, 449.0, true }, // fed from both inputs
        { 1.25, 0.24, 918.0, false },
    };
    // At its centre the band-pass is two second-order Butterworth sections
    // two octaves from their corners: each passes 1 / sqrt(1 + 4^-4).
    const double bandGain = 1.0 / (1.0 + std::pow(4.0, -4.0));
    const Tempo tempos[] = { { 48000.0, 120.0, 120.0 }, { 44100.0, 400.0, 400.0 }, { 96000.0, 1000.0, 400.0 },
                             { 22050.0, 10.0, 20.0 } };
    enginetest::FlushDenormals flush; // the loops' filters ring down between the echoes
    for (const Tempo& t : tempos)
    {
        auto engine = engineAtTempo(t.rate, t.given);
        pluvo::FilterDelay& delay = engine->filterDelay;
        for (int k = 0; k < 3; ++k)
        {
            const Path& p = paths[k];
            delay.reset();
            // Path k alone on the left output.
            for (int j = 0; j < 3; ++j)
                delay.gainLeft[j] = delay.gainRight[j] = 0.0f;
            delay.gainLeft[k] = 1.0f;

            const double d = p.beats * 60000.0 / t.limited * t.rate / 1000.0; // the delay in frames
            const double loop = d + 1.0; // the fed-back output is a frame old
            const int count = 4;
            const long frames = static_cast<long>(d + count * loop);
            const std::vector<double> y = impulseResponse(delay, frames, p.leftInput).left;

            // The first echo's largest sample follows the delay by the
            // band-pass's own delay, well under 0.2 ms.
            long peak = 1;
            for (long m = 1; m < static_cast<long>(d + loop / 2); ++m)
                if (std::fabs(y[m]) > std::fabs(y[peak]))
                    peak = m;
            EXPECT_GE(static_cast<double>(peak), d) << "path " << k << ", rate " << t.rate << ", tempo " << t.given;
            EXPECT_LE(static_cast<double>(peak), d + 0.0002 * t.rate)
                << "path " << k << ", rate " << t.rate << ", tempo " << t.given;

            // Each later echo is the one before, band-passed, delayed by a
            // loop and times -feedback. At the band's centre the band-pass
            // passes bandGain and turns the phase by about a tenth of a
            // frame's worth at most, so there the ratio of successive echoes
            // (each summed from just before it to just before the next)
            // shows the loop's length in its phase, where a frame more or
            // less would be four times the tolerance, and the feedback in its
            // size, to within 0.1 % for the filters' warping and single-
            // precision design and the interpolator's ripple.
            const double w = 2.0 * 3.14159265358979323846 * p.centreHz / t.rate;
            std::complex<double> before;
            for (int n = 0; n < count; ++n)
            {
                const long from = static_cast<long>(d + n * loop) - 16;
                const std::complex<double> echo = atFrequency(y, from, static_cast<long>(from + loop), w);
                if (n > 0)
                {
                    const std::complex<double> ratio = echo / before;
                    const std::complex<double> unturned = -ratio * std::polar(1.0, w * loop);
                    EXPECT_NEAR(std::abs(ratio), p.feedback * bandGain, p.feedback * 1e-3)
                        << "path " << k << ", echo " << n << ", rate " << t.rate << ", tempo " << t.given;
                    EXPECT_NEAR(std::arg(unturned) / w, 0.0, 0.25)
                        << "path " << k << ", echo " << n << ", rate " << t.rate << ", tempo " << t.given;
                }
                before = echo;
            }
        }
    }
}
