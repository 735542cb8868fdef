// Block processing: pieces, mono fold-down, sanitising, tempo, transport and bypass.
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

using namespace ombrin_test;

namespace
{
// Quiet NaN and infinity in float, planted into samples and stored straight into the parameter to
// check how the processor treats values that are not finite.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr float infF = std::numeric_limits<float>::infinity();

// Returns an independent copy, so a test can keep the original input to compare with after
// processBlock has overwritten its buffer in place.
juce::AudioBuffer<float> copyOf(const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> c;
    c.makeCopyOf(b);
    return c;
}

// Gives the processor one mono input bus and one mono output bus. The ASSERT_TRUE here leaves only
// this helper on failure, so the calling test goes on running and its later checks fail as well.
void setMono(PluvoProcessor& p)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    ASSERT_TRUE(p.setBusesLayout(mono));
}

// Mono when channels is 1, then prepared at 48 kHz.
void prepareWithChannels(PluvoProcessor& p, int channels, int blockSize)
{
    // The layout is changed before prepareToPlay, so the preparation already runs with the mono
    // layout in place.
    if (channels == 1)
        setMono(p);
    p.prepareToPlay(48000.0, blockSize);
}

// What the processor must produce: a separate engine run on the same pieces,
// with the mono copy and fold-down done by hand.
juce::AudioBuffer<float> reference(const juce::AudioBuffer<float>& input, int piece, double amount, double tempo)
{
    // Works on a copy of the input and leaves the input untouched for the caller's own
    // comparisons.
    auto out = copyOf(input);
    auto engine = std::make_unique<pluvo::Engine>();
    // Prepared at 48 kHz, the same rate prepareWithChannels uses, so this engine and the
    // processor's engine start from the same state.
    engine->prepare(48000.0);
    const int n = out.getNumSamples();
    // Only the mono path uses the scratch buffer. It needs no more than piece samples, because len
    // never exceeds piece.
    std::vector<float> scratch((size_t) piece);
    for (int pos = 0; pos < n; pos += piece)
    {
        // The last piece takes whatever is left: 300 samples in pieces of 128 give 128, 128 and
        // then 300 - 256 = 44.
        const int len = std::min(piece, n - pos);
        float* left = out.getWritePointer(0, pos);
        float* right = nullptr;
        // For mono, a copy of the left samples acts as the right channel. The engine then gets two
        // separate buffers, and the fold-down can average its two outputs.
        if (out.getNumChannels() == 1)
        {
            std::copy(left, left + len, scratch.begin());
            right = scratch.data();
        }
        else
        {
            right = out.getWritePointer(1, pos);
        }
        engine->process(left, right, len, amount, tempo);
        // The mono fold-down takes the mean of the two engine outputs, (left + right) * 0.5f, and
        // writes it back into the only channel.
        if (out.getNumChannels() == 1)
            for (int i = 0; i < len; ++i)
                left[i] = (left[i] + right[i]) * 0.5f;
    }
    return out;
}

// The shape checks are ASSERTs, so a mismatch leaves this helper before the loop can read past the
// end of the smaller buffer.
void expectSameBuffers(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ(a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < a.getNumChannels(); ++c)
        EXPECT_TRUE(sameBits(a.getReadPointer(c), b.getReadPointer(c), a.getNumSamples())) << "channel " << c;
}

// With amount 0 nothing above the threshold ever runs, so the engine keeps
// lastAmount; only a reset sets it back to -1. A sentinel shows each reset.
constexpr double sentinel = 42.0;
// Reports whether the engine was reset since the previous call (lastAmount back at -1), then puts
// the sentinel back so the next call sees only later resets. Tests call it once after preparation
// to arm it, because preparation resets the engine too.
bool resetSinceSentinel(PluvoProcessor& p)
{
    const bool wasReset = p.engine.lastAmount == -1.0;
    p.engine.lastAmount = sentinel;
    return wasReset;
}
} // namespace

TEST(ProcessBlock, MatchesEngineRunInPiecesOfTheBlockLimit)
{
    // limit is the block size handed to prepareToPlay. Limits 0 and -5 are expected to act as 1,
    // as std::max in the reference call shows.
    const struct { int channels; int limit; int samples; float amount; } cases[] = {
        { 2, 512, 512, 64.0f }, // one piece
        { 2, 128, 512, 64.0f }, // four pieces of 128
        { 2, 128, 300, 127.0f }, // 128, 128, 44
        { 1, 128, 300, 127.0f }, // mono: the scratch is only 128 long
        { 1, 128, 300, 40.0f },
        { 2, 0, 37, 90.0f },    // limit 1: every sample its own piece
        { 1, -5, 37, 90.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, limit " << c.limit << ", " << c.samples << " samples");
        PluvoProcessor p;
        prepareWithChannels(p, c.channels, c.limit);
        setAmount(p, c.amount);
        // noise is used without a seed here, so every case gets the default seed 7.
        const auto input = noise(c.channels, c.samples);
        auto buffer = copyOf(input);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        // The expected tempo is 120, because no play head is set, which TempoFromThePlayHead shows
        // to be the fallback. The amount goes to the engine unchanged, as a double.
        expectSameBuffers(buffer, reference(input, std::max(c.limit, 1), c.amount, 120.0));
    }
}

TEST(ProcessBlock, PassThroughIsBitExactStereoAndMono)
{
    // Amount 0 from the start: the engine passes audio through, so the output
    // equals the sanitised input, also after the mono copy and fold-down.
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        PluvoProcessor p;
        prepareWithChannels(p, channels, 64);
        auto input = noise(channels, 200, 11);
        // Zero, negative zero, a large finite value and a tiny negative value are planted.
        // Sanitising must keep each of them bit for bit. 1e30 stays below the input limit, as the
        // last case of InputBeyondTheLimitIsLimitedToIt shows.
        input.setSample(0, 3, 0.0f);
        input.setSample(0, 4, -0.0f);
        input.setSample(0, 5, 1.0e30f);
        input.setSample(0, 6, -1.0e-30f);
        // Three blocks in a row check that pass-through still holds after the engine has already
        // run.
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = copyOf(input);
            juce::MidiBuffer midi;
            p.processBlock(buffer, midi);
            expectSameBuffers(buffer, input);
        }
    }
}

TEST(ProcessBlock, NonFiniteSamplesBecomeZeroOnThatChannelOnly)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        PluvoProcessor p;
        prepareWithChannels(p, channels, 64);
        // The amount is never set, so it stays 0 and the output should equal the input with only
        // the planted samples zeroed.
        const auto clean = noise(channels, 150, 3);
        auto dirty = copyOf(clean);
        // With block size 64, the 150 samples run in pieces 0-63, 64-127 and 128-149. Positions 0,
        // 5 and 6 fall in the first piece, 70 in the second and 149 in the last.
        const int bad[] = { 0, 5, 6, 70, 149 }; // across piece boundaries
        dirty.setSample(0, bad[0], nanF);
        dirty.setSample(0, bad[1], infF);
        dirty.setSample(0, bad[2], -infF);
        dirty.setSample(0, bad[3], -nanF);
        dirty.setSample(0, bad[4], nanF);
        // For stereo, channel 1 gets one infinity of its own. The expected buffer zeroes just that
        // sample, so a zero that spread to the other channel would show up as a mismatch.
        if (channels == 2)
            dirty.setSample(1, 100, infF);

        auto expected = copyOf(clean);
        for (int i : bad)
            expected.setSample(0, i, 0.0f);
        if (channels == 2)
            expected.setSample(1, 100, 0.0f);

        juce::MidiBuffer midi;
        p.processBlock(dirty, midi);
        expectSameBuffers(dirty, expected);
        // The value written for a non-finite sample must be +0.0. sameBits compares sign bits, so
        // -0.0 would fail here.
        EXPECT_EQ(bits(dirty.getSample(0, 0)), bits(0.0f)); // +0.0, not -0.0
    }
}

TEST(ProcessBlock, InputBeyondTheLimitIsLimitedToIt)
{
    // Amount 0 passes audio through, so the output shows what the engine got.
    const float limit = PluvoProcessor::inputLimit;
    const float max = std::numeric_limits<float>::max();
    // in is what is fed in and out is what is expected. nextafter gives the first float above the
    // limit, which is already expected to be cut back to the limit.
    const struct { float in, out; } cases[] = {
        { limit, limit }, { -limit, -limit }, { std::nextafter(limit, max), limit }, { 1.8e38f, limit },
        { -3e38f, -limit }, { max, limit }, { -max, -limit }, { 1.0e30f, 1.0e30f },
    };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        PluvoProcessor p;
        prepareWithChannels(p, channels, 64);
        // One case for each sample position. Channel 1 gets the negated inputs, so in stereo the
        // limiting is checked in both directions on the second channel.
        juce::AudioBuffer<float> buffer(channels, (int) std::size(cases));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < (int) std::size(cases); ++i)
                buffer.setSample(c, i, c == 0 ? cases[i].in : -cases[i].in);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        for (int i = 0; i < (int) std::size(cases); ++i)
        {
            EXPECT_EQ(bits(buffer.getSample(0, i)), bits(cases[i].out)) << cases[i].in;
            if (channels == 2)
            {
                EXPECT_EQ(bits(buffer.getSample(1, i)), bits(-cases[i].out)) << cases[i].in;
            }
        }
    }
}

TEST(ProcessBlock, NonFiniteEngineStateIsSilencedAndResetForTheNextBlock)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE(channels);
        PluvoProcessor p;
        prepareWithChannels(p, channels, 128);
        setAmount(p, 127.0f);
        juce::MidiBuffer midi;
        // 1024 samples at full amount build up engine state first, so there is state for the NaN
        // to spoil.
        auto warm = noise(channels, 1024, 9);
        p.processBlock(warm, midi);
        // A NaN, handed to the engine behind the processor's back (which
        // would have made it 0), turns the engine's state non-finite.
        float l = nanF, r = nanF;
        p.engine.process(&l, &r, 1, 127.0, 120.0);

        // This block runs on the spoiled state. Every output sample must still be finite, and the
        // engine must be reset once the block is done.
        auto first = noise(channels, 128, 10);
        p.processBlock(first, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 128; ++i)
                ASSERT_TRUE(std::isfinite(first.getSample(c, i))) << c << ", " << i;
        EXPECT_TRUE(resetSinceSentinel(p)); // reset after the block's audio, ready for the next

        // The effect goes on: finite, and not silence.
        for (int block = 0; block < 8; ++block)
        {
            auto next = noise(channels, 128, 11 + (unsigned) block);
            p.processBlock(next, midi);
            double energy = 0.0;
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 128; ++i)
                {
                    ASSERT_TRUE(std::isfinite(next.getSample(c, i))) << block << ", " << c << ", " << i;
                    // Sum of squares over all channels of the 128-sample block. A threshold of
                    // 0.01 tells a running effect apart from output that was silenced and stayed
                    // silent.
                    energy += (double) next.getSample(c, i) * next.getSample(c, i);
                }
            EXPECT_GT(energy, 0.01) << block;
        }
    }
}

TEST(ProcessBlock, TransportStopResetsBeforeTheBlocksAudio)
{
    // Three processors with the same running history at full amount. At the
    // stop, the first stopped block must already come from the reset engine:
    // the same as a processor reset by hand, unlike one that kept running.
    auto history = [](PluvoProcessor& x, FakePlayHead& head)
    {
        // Each processor gets its own play head, and all of them get the same noise seeds 20 to
        // 27, so the three engines reach the same state.
        x.setPlayHead(&head);
        x.prepareToPlay(48000.0, 256);
        setAmount(x, 127.0f);
        head.playing = true;
        for (int b = 0; b < 8; ++b)
        {
            auto buffer = noise(2, 256, 20 + (unsigned) b);
            juce::MidiBuffer midi;
            x.processBlock(buffer, midi);
        }
    };
    PluvoProcessor stopping, resetByHand, running;
    FakePlayHead stoppingHead, resetHead, runningHead;
    history(stopping, stoppingHead);
    history(resetByHand, resetHead);
    history(running, runningHead);

    // resetByHand's head stops as well. After reset() forgets the running transport, that stop
    // causes no second reset, and its block runs on an engine reset exactly once.
    stoppingHead.playing = false;
    resetHead.playing = false;
    resetByHand.reset();

    const auto input = noise(2, 256, 40);
    auto afterStop = copyOf(input), afterReset = copyOf(input), stillRunning = copyOf(input);
    juce::MidiBuffer midi;
    stopping.processBlock(afterStop, midi);
    resetByHand.processBlock(afterReset, midi);
    running.processBlock(stillRunning, midi);
    expectSameBuffers(afterStop, afterReset);
    // The still-running processor must differ, otherwise the equality above would prove nothing
    // about the reset.
    EXPECT_FALSE(sameBits(afterStop.getReadPointer(0), stillRunning.getReadPointer(0), 256));
}

TEST(ProcessBlock, NonFiniteParameterCountsAsZero)
{
    for (float raw : { nanF, infF, -infF })
    {
        SCOPED_TRACE(raw);
        PluvoProcessor p;
        p.prepareToPlay(48000.0, 128);
        // Writes the raw atomic directly, which skips the parameter's range conversion, so the
        // processor reads a NaN or infinite amount.
        p.parameters.getRawParameterValue("pluvo")->store(raw);
        const auto input = noise(2, 256, 5);
        auto buffer = copyOf(input);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        expectSameBuffers(buffer, input); // amount 0 passes through
        // -1 is the reset value set by preparation. Nothing at or above the threshold ran, so it
        // was never overwritten.
        EXPECT_EQ(p.engine.lastAmount, -1.0); // nothing above the threshold ran
    }
}

TEST(ProcessBlock, TempoFromThePlayHead)
{
    const double subnormal = 1e-310;
    // Missing head, missing position or missing bpm all fall back to 120, and so do zero, negative
    // and non-finite bpm. Any positive finite bpm, even 1000 or a subnormal, is handed on
    // unchanged.
    const struct { bool hasHead; bool hasPosition; bool hasBpm; double bpm; double expected; } cases[] = {
        { false, false, false, 0.0, 120.0 },
        { true, false, false, 0.0, 120.0 },
        { true, true, false, 0.0, 120.0 },
        { true, true, true, 90.0, 90.0 },
        { true, true, true, 1000.0, 1000.0 }, // the engine limits it itself
        { true, true, true, 0.0, 120.0 },
        { true, true, true, -90.0, 120.0 },
        { true, true, true, std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { true, true, true, std::numeric_limits<double>::infinity(), 120.0 },
        { true, true, true, -std::numeric_limits<double>::infinity(), 120.0 },
        { true, true, true, subnormal, subnormal },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hasHead << c.hasPosition << c.hasBpm << " bpm " << c.bpm);
        PluvoProcessor p;
        FakePlayHead head;
        head.hasPosition = c.hasPosition;
        if (c.hasBpm)
            head.bpm = c.bpm;
        if (c.hasHead)
            p.setPlayHead(&head);
        p.prepareToPlay(48000.0, 64);
        auto buffer = noise(2, 64);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        // The engine records the validated tempo it was handed; compare with an
        // engine handed the expected tempo directly under the same denormal guard.
        auto direct = std::make_unique<pluvo::Engine>();
        // A fresh engine at the same rate, run at amount 0 with the expected tempo, gives the
        // lastTempo the processor's engine should have recorded.
        direct->prepare(48000.0);
        {
            juce::ScopedNoDenormals guard;
            auto ref = noise(2, 64);
            direct->process(ref.getWritePointer(0), ref.getWritePointer(1), 64, 0.0, c.expected);
        }
        EXPECT_EQ(p.engine.lastTempo, direct->lastTempo);
        // A positive subnormal tempo stays valid under the denormal guard.
        EXPECT_EQ(p.engine.lastTempo, c.expected);
    }
}

TEST(ProcessBlock, TransportStopResetsOnce)
{
    // Each block's play-head answer: playing, recording, stopped, no position (getPosition returns
    // nothing) or no play head at all.
    enum Head { playing, recording, stopped, noPosition, noHead };
    // A reset is expected only on the first block that is stopped after a playing or recording
    // one. Blocks without position neither count as stopped nor clear the remembered running
    // state, as the "block without position between" case shows.
    const struct { const char* name; std::vector<Head> heads; std::vector<bool> resets; } cases[] = {
        { "play then stop", { playing, playing, stopped, stopped, stopped }, { false, false, true, false, false } },
        { "recording counts as running", { recording, stopped, stopped }, { false, true, false } },
        { "stopped from the start", { stopped, stopped, stopped }, { false, false, false } },
        { "block without position between", { playing, noPosition, noPosition, stopped, stopped },
          { false, false, false, true, false } },
        { "no play head at all", { noHead, noHead, noHead }, { false, false, false } },
        { "twice", { playing, stopped, playing, recording, stopped }, { false, true, false, false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int samples : { 64, 0 }) // an empty block still resets at the stop
        {
            SCOPED_TRACE(samples);
            PluvoProcessor p;
            FakePlayHead head;
            head.bpm = 120.0;
            p.prepareToPlay(48000.0, 64);
            // Arms the sentinel after preparation, whose own reset must not be counted against the
            // first block.
            resetSinceSentinel(p);
            for (size_t i = 0; i < c.heads.size(); ++i)
            {
                // Recording sets only recording, so a reset after a recording block shows that
                // recording counts as running.
                head.playing = c.heads[i] == playing;
                head.recording = c.heads[i] == recording;
                head.hasPosition = c.heads[i] != noPosition;
                p.setPlayHead(c.heads[i] == noHead ? nullptr : &head);
                auto buffer = noise(2, samples);
                juce::MidiBuffer midi;
                p.processBlock(buffer, midi);
                EXPECT_EQ(resetSinceSentinel(p), c.resets[i]) << "block " << i;
            }
        }
    }

    // A buffer without channels still follows the transport.
    PluvoProcessor p;
    FakePlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 64);
    // Zero channels but 64 samples: transport handling must still run when there is no audio to
    // process.
    juce::AudioBuffer<float> none(0, 64);
    juce::MidiBuffer midi;
    head.playing = true;
    p.processBlock(none, midi);
    resetSinceSentinel(p);
    head.playing = false;
    p.processBlock(none, midi);
    EXPECT_TRUE(resetSinceSentinel(p));
}

TEST(ProcessBlock, PreparationAndResetForgetTheRunningTransport)
{
    for (bool viaPrepare : { true, false })
    {
        PluvoProcessor p;
        FakePlayHead head;
        p.setPlayHead(&head);
        p.prepareToPlay(48000.0, 64);
        juce::MidiBuffer midi;
        auto buffer = noise(2, 64);
        head.playing = true;
        p.processBlock(buffer, midi);
        // 44100 Hz checks that preparing again at a different rate also clears the remembered
        // playing state.
        if (viaPrepare)
            p.prepareToPlay(44100.0, 64);
        else
            p.reset();
        resetSinceSentinel(p);
        head.playing = false;
        p.processBlock(buffer, midi);
        // The stop arrives after prepareToPlay or reset, which has already forgotten the playing
        // state, so it must not reset the engine again.
        EXPECT_FALSE(resetSinceSentinel(p)) << (viaPrepare ? "prepareToPlay" : "reset");
    }
}

TEST(Bypass, ResetsOncePerEpisodeAndLeavesAudioAlone)
{
    PluvoProcessor p;
    FakePlayHead head;
    p.setPlayHead(&head);
    // The amount is set to 0 before preparation, so the processed blocks in this test pass audio
    // through as well.
    setAmount(p, 0.0f);
    p.prepareToPlay(48000.0, 64);
    resetSinceSentinel(p);
    juce::MidiBuffer midi;

    const auto input = noise(2, 64, 9);
    // Each bypassed block must leave the audio exactly as it came in. The lambda returns whether
    // that block reset the engine.
    auto bypassed = [&]
    {
        auto buffer = copyOf(input);
        p.processBlockBypassed(buffer, midi);
        expectSameBuffers(buffer, input);
        return resetSinceSentinel(p);
    };
    auto processed = [&]
    {
        auto buffer = copyOf(input);
        p.processBlock(buffer, midi);
        return resetSinceSentinel(p);
    };

    // The first bypassed block of an episode resets once. Later bypassed blocks in the same
    // episode do not.
    EXPECT_TRUE(bypassed());
    EXPECT_FALSE(bypassed());
    EXPECT_FALSE(bypassed());
    EXPECT_FALSE(processed());
    EXPECT_TRUE(bypassed()); // a new episode after a processed block
    EXPECT_FALSE(bypassed());
    p.reset();
    resetSinceSentinel(p);
    EXPECT_TRUE(bypassed()); // reset ends the episode
    p.prepareToPlay(48000.0, 64);
    resetSinceSentinel(p);
    EXPECT_TRUE(bypassed()); // so does preparation

    // Bypassed blocks neither read the play head nor change the transport state.
    head.playing = true;
    // The processed block reads the head as playing and stores it, with no reset, because the
    // transport was not running before.
    EXPECT_FALSE(processed());
    head.playing = false;
    // This bypassed block resets only because it starts a new episode. It does not see the stop,
    // so the stored state is still playing when the next processed block runs.
    EXPECT_TRUE(bypassed());
    EXPECT_TRUE(processed()); // the stop is still seen by the next processed block
}

TEST(Bypass, AllowedBeforePreparation)
{
    // This processor is never prepared.
    PluvoProcessor p;
    auto buffer = noise(2, 32);
    juce::MidiBuffer midi;
    p.processBlockBypassed(buffer, midi);
    p.reset();
    p.releaseResources();
    // The engine's firstBlock flag is still set after bypass, reset and release have all been
    // called before any preparation.
    EXPECT_TRUE(p.engine.firstBlock);
}
