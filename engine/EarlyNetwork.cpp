#include "EarlyNetwork.h"

#include "Radians.h"
#include "ReverbTick.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace pluvo::reverb
{
namespace
{
// The input's band: a low-pass at about 7978 Hz (Q 0.707) and a high-pass
// at about 148.6 Hz (Q 0.35), as 2π f and 1 / Q.
constexpr float inputLowPassCorner = radiansPerSecond(7978.237);
constexpr float inputLowPassDamping = static_cast<float>(1.0 / 0.707);
constexpr float inputHighPassCorner = radiansPerSecond(148.64753);
constexpr float inputHighPassDamping = static_cast<float>(1.0 / 0.35);

// The taps' swing: its share of each tap's delay, and the oscillators' rate
// in Hz before each tap's factor (spinRateFactors). They step once every
// spinFrames frames, from angles 10 degrees apart.
constexpr float spinShare = 0.13824196f;
constexpr float spinRateHz = 0.4788311f;
constexpr float spinFrames = 8.0f;
constexpr float spinStartStep = pi / 18.0f;

// Tap i lies earlyTimes[i] x tapSpan - tapLead seconds back (about 39.9 ms
// and 14.9 ms); its gain is the early decay over its delay less gainLead.
constexpr float tapSpan = 0.039942898f;
constexpr float tapLead = 0.014889529f;
constexpr float gainLead = 0.0014961647f;

// Middle line i delays by middleTimes[i] x middleSize ms.
constexpr float middleSize = 33.55085f;
// The middle lines' low-pass at this many Hz times the last middle gain.
constexpr float middleCutoffHz = 12000.0f;
} // namespace

const float earlyTimes[10] = { 0.8481f, 1.0f, 0.6955f, 0.4179f, 0.7152f, 0.7754f, 0.5373f, 0.923f, 0.6052f, 0.495f };
const float earlySigns[10] = { 1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f };
const float middleTimes[10] = { 0.901f, 0.6599f, 0.8422f, 0.463f, 0.3772f, 0.1116f, 0.2712f, 0.7042f, 0.6755f, 0.5851f };
const float spinRateFactors[10] = { 1.015f, 0.9917f, 1.023f, 0.9897f, 1.0071f, 1.03f, 0.9981f, 1.015f, 0.9825f, 1.043f };

const float middleMatrix[10][10] = {
    { 0.19647f, 0.218268f, 0.216943f, 0.221966f, -0.378203f, 0.0006f, -0.164756f, 0.418873f, 0.456678f, -0.513063f },
    { 0.225145f, -0.019889f, -0.332264f, 0.262995f, 0.266832f, 0.23673f, 0.565747f, 0.477858f, -0.257237f, -0.165887f },
    { -0.48371f, -0.181926f, 0.279395f, -0.022888f, -0.097752f, -0.582509f, 0.506973f, 0.085358f, -0.027898f, -0.200957f },
    { 0.338511f, -0.401198f, 0.074299f, -0.352607f, 0.446263f, -0.336102f, -0.174723f, 0.392556f, 0.281773f, 0.135865f },
    { 0.285867f, -0.175048f, -0.398742f, 0.014549f, -0.088438f, -0.418235f, -0.252833f, -0.255696f, -0.375728f, -0.524607f },
    { 0.163736f, 0.299213f, 0.474547f, -0.483987f, -0.06093f, 0.084697f, -0.045673f, 0.222736f, -0.59224f, -0.104366f },
    { -0.14869f, -0.491412f, 0.452224f, 0.487626f, 0.232986f, 0.236974f, -0.305781f, 0.018368f, -0.258319f, -0.152027f },
    { 0.101549f, -0.584529f, -0.001394f, -0.40831f, -0.391015f, 0.437882f, 0.254922f, -0.145162f, 0.126674f, -0.185895f },
    { -0.593091f, 0.099417f, -0.279774f, -0.341755f, 0.343463f, 0.239649f, -0.23853f, 0.150009f, 0.089964f, -0.424733f },
    { 0.263508f, 0.211406f, 0.303286f, -0.030997f, 0.490286f, 0.065221f, 0.289552f, -0.525269f, 0.249623f, -0.355293f },
};

int32_t middleDelayAt(float sr, int i) noexcept
{
    return wholeDelay(sr * middleSize * 0.001f, middleTimes[i]);
}

Biquad middleLowPass(float sr, float gain) noexcept
{
    const float K = 2.0f * fastTan(gain * middleCutoffHz * twoPi / sr);
    const float K2 = K * K;
    const float D = K2 + 4.0f * K + 4.0f;
    return Biquad { K2 / D, 2.0f * K2 / D, K2 / D, (2.0f * K2 - 8.0f) / D, (K2 - 4.0f * K + 4.0f) / D };
}

void EarlyNetwork::prepare(float sr)
{
    inputLowPass = Svf { 0.0f, 0.0f, fastTan(inputLowPassCorner / sr), inputLowPassDamping, 1.0f, 0.0f, 0.0f };
    inputHighPass = Svf { 0.0f, 0.0f, fastTan(inputHighPassCorner / sr), inputHighPassDamping, 0.0f, 0.0f, 1.0f };
    lowPassScale = inputLowPass.scale();
    highPassScale = inputHighPass.scale();

    spinDepth = spinShare;
    inputLine.resize(ringSize(sr));
    reach = 0;
    float middleGain = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        spinRate[i] = 2.0f * sinRounded(((spinRateFactors[i] * spinRateHz) / (sr * (1.0f / spinFrames))) * pi);
        tapDelay[i] = std::floor(sr * (earlyTimes[i] * tapSpan - tapLead) + 0.5f);
        tapGain[i] = earlySigns[i] * fastExp2(127.0f - ((1.0f / sr) * tapDelay[i] - gainLead) * earlyDecayRate * log2e);
        middleDelay[i] = middleDelayAt(sr, i);
        middleGain = decayGain(earlyDecayRate, delayTime(middleDelay[i]), sr);
        middleMix.setRow(i, middleMatrix[i], middleGain);
        middleLines[i].resize(ringSize(sr));
        middleLines[i].setReach(middleDelay[i], middleDelay[i]);
        // The taps swing by spinDepth (the oscillators stay within 1, with 5 % to spare).
        reach = std::max({ reach, static_cast<int32_t>(tapDelay[i] * (1.0f + 1.05f * spinDepth)) + 2, middleDelay[i] + 1 });
    }
    // One filter, scaled by the last middle gain, for all ten middle lines.
    middleFilter = middleLowPass(sr, middleGain);
    restart();
}

void EarlyNetwork::restart() noexcept
{
    inputLowPass.clear();
    inputHighPass.clear();
    std::fill(&middleState[0][0], &middleState[0][0] + 2 * 16, 0.0f);
    spinCounter = 7;
    for (int i = 0; i < 10; ++i)
    {
        const float theta = static_cast<float>(i + 1) * spinStartStep;
        spinCos[i] = cosRounded(theta);
        spinSin[i] = sinRounded(theta);
        tapOffset[i] = 0;
        tapFraction[i] = 0.0f;
    }
}

void EarlyNetwork::reset()
{
    restart();
    forEachLine([](Ring& line) { line.clear(); });
    // The first frame reads tap i's old samples up to index tapOffset[i].
    offsetsAhead(1, tapZeroedFrom);
    for (auto& frontier : tapZeroedFrom)
        ++frontier;
}

void EarlyNetwork::zeroAll()
{
    restart();
    forEachLine([](Ring& line) { line.zeroAll(); });
    std::fill(std::begin(tapZeroedFrom), std::end(tapZeroedFrom), 0);
}

int32_t EarlyNetwork::zeroAhead(int32_t written, int32_t frames) noexcept
{
    int32_t zeroed = 0;
    for (auto& line : middleLines)
        zeroed += line.zeroAhead(written, frames);
    if (*std::max_element(std::begin(tapZeroedFrom), std::end(tapZeroedFrom)) > 0)
    {
        // The lowest read of each tap is the last frame's nearer sample.
        int32_t offsets[10];
        offsetsAhead(frames, offsets);
        for (int i = 0; i < 10; ++i)
            zeroed += inputLine.zeroDown(tapZeroedFrom[i], offsets[i] - (written + frames));
    }
    return zeroed;
}

void EarlyNetwork::offsetsAhead(int32_t frames, int32_t* offsets) const noexcept
{
    // The taps move at the frames where the counter, counting from
    // spinCounter, reaches 7; with no move, placing them anew for the
    // present sines gives the present offsets.
    const int32_t firstMove = 8 - spinCounter;
    const int32_t moves = frames < firstMove ? 0 : 1 + (frames - firstMove) / 8;
    alignas(64) float c[16];
    alignas(64) float s[16];
    alignas(64) int32_t offset[16];
    alignas(64) float fraction[16];
    std::memcpy(c, spinCos, sizeof c);
    std::memcpy(s, spinSin, sizeof s);
    spinTaps(moves, c, s, offset, fraction);
    std::copy(offset, offset + 10, offsets);
}
} // namespace pluvo::reverb
