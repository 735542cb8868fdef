#include "ReverbNetwork.h"

#include "Radians.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pluvo::reverb
{
namespace
{
// The damping shelf of every line: its corner (about 4500 Hz), its 1 / Q
// (Q about 0.6965) and the decay rate (per second) of what lies above it.
constexpr float shelfCorner = radiansPerSecond(4500.0044);
constexpr float shelfDamping = 1.4357498f;
constexpr float shelfDecayRate = 2.14005f;

// Delay times in ms: the lines' (fdnTimes) and the allpasses' (allpass1Times,
// allpass2Times) stretched by a size, and by a share of it each.
constexpr float lineSize = 1.8036587f;
constexpr float lineShare = 0.5f;
constexpr float allpassSize = 0.7214635f;
constexpr float allpassShares[2] = { 0.75f, 0.395f };
// One unit in the last place below the float nearest 0.823.
constexpr float allpassGain = 0.82299995f;

// Delays of the early and late output rings, in seconds (0.10395 ms and
// 30.833 ms).
constexpr float earlyRingSeconds = 0.000103950006f;
constexpr float lateRingSeconds = 0.030833332f;

// The rates (Hz) of the oscillators that swing lines 0 and 5; they start a
// quarter turn apart.
constexpr float swingRate[2] = { 3.6113462f, 3.5284455f };

// The early sound's share of the early level.
constexpr float earlyShare = 0.45f;
} // namespace

const float fdnTimes[10] = { 37.206055f, 99.55492f, 47.12482f, 29.92951f, 36.662224f,
                             86.29361f, 52.22928f, 42.125343f, 31.930193f, 166.69135f };
const int32_t permutation[10] = { 0, 5, 1, 2, 3, 4, 6, 7, 8, 9 };
const float allpass1Times[10] = { 20.798279f, 46.70788f, 31.977379f, 33.346848f, 19.311337f,
                                  71.45382f, 16.599924f, 21.3321f, 31.78176f, 15.093197f };
const float allpass2Times[10] = { 11.744622f, 7.875598f, 26.195496f, 14.690815f, 18.488249f,
                                  7.319806f, 39.93852f, 12.569792f, 8.563391f, 8.066002f };

const float lateMatrix[10][10] = {
    { -0.3481331f, 0.10257196f, -0.19050686f, 0.14260991f, 0.003139747f, 0.5347352f, -0.05490947f, -0.3286559f, 0.43126848f, 0.47820294f },
    { 0.38572773f, 0.24139315f, -0.50148463f, -0.106313f, -0.18207037f, -0.110773556f, -0.462886f, -0.13876519f, 0.39028135f, -0.3144758f },
    { 0.0056937425f, -0.39203498f, 0.13743392f, 0.5394324f, -0.28067052f, 0.3750282f, -0.45749474f, 0.10964312f, -0.1738421f, -0.25580183f },
    { -0.41688868f, 0.4354378f, 0.33089873f, -0.43580535f, -0.037533563f, 0.12732518f, -0.5122096f, 0.06553627f, -0.20321156f, -0.10774243f },
    { -0.12970208f, -0.1487812f, -0.4349359f, -0.024152907f, 0.4376707f, 0.023319045f, -0.12768148f, -0.49431917f, -0.55290365f, -0.11328293f },
    { -0.10748579f, 0.25763384f, -0.09700536f, 0.3313684f, -0.50195193f, -0.48470923f, -0.110030666f, -0.17032817f, -0.30912352f, 0.42341703f },
    { -0.3191147f, -0.4303781f, -0.48562196f, -0.3154683f, -0.13357098f, -0.090879805f, -0.13848047f, 0.53138036f, -0.01192869f, 0.2231747f },
    { -0.5313044f, -0.27290225f, 0.07727972f, -0.06120722f, -0.2929169f, -0.2759448f, 0.19168134f, -0.37663993f, 0.2833977f, -0.46115294f },
    { 0.085718386f, 0.20113236f, -0.25025034f, -0.21213812f, -0.52523756f, 0.47272563f, 0.44703537f, 4.3053904e-05f, -0.32705015f, -0.19602014f },
    { 0.3692517f, -0.44636828f, 0.28431123f, -0.47831875f, -0.25224668f, 0.039606277f, -0.16399057f, -0.39853114f, -0.038649507f, 0.31996256f },
};

Svf lineShelf(float sr, float length) noexcept
{
    const float g0 = fastTan(shelfCorner / sr);
    const float A = fastExp2(((1.0f / sr) * length) * -shelfDecayRate * log2e + 127.0f);
    const float rootA = std::sqrt(A);
    return Svf { 0.0f, 0.0f, g0 * std::sqrt(rootA), shelfDamping, 1.0f, shelfDamping * rootA, A };
}

void Network::prepare(float sr)
{
    early.prepare(sr);
    forEachRing([&](Ring& ring) { ring.resize(ringSize(sr)); });
    earlyTap = wholeDelay(sr, earlyRingSeconds);
    lateTap = wholeDelay(sr, lateRingSeconds);
    earlyLeft.setReach(earlyTap, earlyTap);
    earlyRight.setReach(earlyTap, earlyTap);
    lateLeft.setReach(lateTap, lateTap);
    lateRight.setReach(lateTap, lateTap);
    // The chunked code needs every read of a ring to reach back a chunk at
    // least (the swinging lines' by their narrowest swing).
    chunked = *std::min_element(std::begin(early.middleDelay), std::end(early.middleDelay)) >= chunkFrames
              && earlyTap >= chunkFrames && lateTap >= chunkFrames;
    clearSpan = std::max({ early.reach, earlyTap, lateTap });

    const float lineScale = sr * lineSize * lineShare * 0.001f;
    for (int i = 0; i < 10; ++i)
        lanes.lineDelay[permutation[i]] = wholeDelay(lineScale, fdnTimes[i]);
    const float allpassScale[2] = { sr * allpassSize * allpassShares[0] * 0.001f, sr * allpassSize * allpassShares[1] * 0.001f };
    const float* allpassTimes[2] = { allpass1Times, allpass2Times };
    for (int i = 0; i < 10; ++i)
    {
        // Each row carries the decay of its own line's delay.
        float length = delayTime(lanes.lineDelay[i]);
        feedbackMix.setRow(i, lateMatrix[i], decayGain(lateDecayRate, length, sr));
        // Lines 0 and 5 swing by 2.75 % (the oscillators stay within 1, with
        // 5 % to spare) and are zeroed around their moving reads (swingZeroedFrom).
        if (i != 0 && i != 5)
            lines[i].setReach(lanes.lineDelay[i], lanes.lineDelay[i]);
        chunked = chunked && static_cast<int32_t>(length * 0.95f) - 1 >= chunkFrames;
        clearSpan = std::max(clearSpan, static_cast<int32_t>(length * 1.05f) + 2);

        for (int stage = 0; stage < 2; ++stage)
        {
            const float delay = roundedDelay(allpassScale[stage], allpassTimes[stage][i]);
            const int32_t whole = static_cast<int32_t>(delay);
            lanes.allpassDelay[stage][i] = whole;
            lanes.allpassGain[stage][i] = allpassGain;
            lanes.allpassDecay[stage][i] = fastExp2(127.0f - (delay / sr) * lateDecayRate * log2e);
            allpasses[stage][i].setReach(whole + 1, whole + 1);
            chunked = chunked && whole + 1 >= chunkFrames;
            clearSpan = std::max(clearSpan, whole + 2);
            length += delayTime(whole);
        }

        // High-frequency damping over the line's whole length.
        const Svf shelf = lineShelf(sr, length);
        lanes.g[i] = shelf.g;
        lanes.k[i] = shelf.k;
        lanes.scale[i] = shelf.scale();
        lanes.lowGain[i] = shelf.lowGain;
        lanes.bandGain[i] = shelf.bandGain;
        lanes.highGain[i] = shelf.highGain;
    }

    for (int n = 0; n < 2; ++n)
        lfoRate[n] = 2.0f * sinRounded((swingRate[n] / sr) * pi);
    setGains();
    restart();
    sinceClear = clearSpan;
}

void Network::setMix(float newMix) noexcept
{
    if (newMix != mix)
    {
        mix = newMix;
        setGains();
    }
}

void Network::setGains() noexcept
{
    const float angle = mix * halfPi;
    const float s = sinRounded(angle);
    dryGain = cosRounded(angle);
    earlyGain = s * (((earlyLevel * levels[0]) / levelReference) * earlyShare);
    lateGain = s * ((lateLevel * levels[1]) / levelReference);
}

void Network::restart() noexcept
{
    lfoCos[0] = 1.0f;
    lfoCos[1] = cosHalfPi;
    lfoSin[0] = 0.0f;
    lfoSin[1] = 1.0f;
    std::fill(std::begin(lineOut), std::end(lineOut), 0.0f);
    std::fill(std::begin(lanes.ic1), std::end(lanes.ic1), 0.0f);
    std::fill(std::begin(lanes.ic2), std::end(lanes.ic2), 0.0f);
}

void Network::reset()
{
    early.reset();
    restart();
    forEachRing([](Ring& ring) { ring.clear(); });
    // The first frame reads swinging line n * 5's old samples up to index m.
    for (int n = 0; n < 2; ++n)
        swingZeroedFrom[n] = swingAhead(n, 1) + 1;
    sinceClear = 0;
}

void Network::zeroAll()
{
    early.zeroAll();
    restart();
    forEachRing([](Ring& ring) { ring.zeroAll(); });
    swingZeroedFrom[0] = swingZeroedFrom[1] = 0;
    sinceClear = clearSpan;
}

void Network::zeroAheadOfClear(int32_t frames) noexcept
{
    int32_t zeroed = early.zeroAhead(sinceClear, frames);
    forEachRing([&](Ring& ring) { zeroed += ring.zeroAhead(sinceClear, frames); });
    // The lowest read of each swinging line is the last frame's nearer sample.
    for (int n = 0; n < 2; ++n)
        if (swingZeroedFrom[n] > 0)
            zeroed += lines[n * 5].zeroDown(swingZeroedFrom[n], swingAhead(n, frames) - (sinceClear + frames));
    probe.zeroedSamples += zeroed;
    sinceClear = std::min(sinceClear + frames, clearSpan);
}

int32_t Network::swingAhead(int n, int32_t frames) const noexcept
{
    float c = lfoCos[n];
    float sine = lfoSin[n];
    for (int32_t j = 0; j < frames; ++j)
        oscillatorStep(c, sine, lfoRate[n]);
    return wholePart(swingDelay(n * 5, sine));
}
} // namespace pluvo::reverb
