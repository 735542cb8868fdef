// Runs each case of HostedCases.cpp alone in a child process of this very
// program, as a host's project would meet it: a crash, an abort or a hang in
// one case fails that case and hides none of the others.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "ChildRun.h"

namespace
{
using ombrin_host::ChildResult;

// Runs this program with a test filter and extra environment variables; ends it after timeoutMs.
ChildResult runChild(const juce::String& filter, const juce::StringPairArray& environment, int timeoutMs)
{
    for (const auto& key : environment.getAllKeys())
        setenv(key.toRawUTF8(), environment[key].toRawUTF8(), 1);
    setenv("OMBRIN_HOSTED_CHILD", "1", 1);
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    auto result = ombrin_host::runChild(juce::StringArray { self, "--gtest_filter=" + filter }, timeoutMs);
    unsetenv("OMBRIN_HOSTED_CHILD");
    for (const auto& key : environment.getAllKeys())
        unsetenv(key.toRawUTF8());
    return result;
}

void expectPassed(const ChildResult& r, const juce::String& what)
{
    EXPECT_TRUE(r.finished) << what << ": still running at the time limit (a hang)\n" << r.output;
    EXPECT_EQ(r.exitCode, 0) << what << ": crashed or failed\n" << r.output;
    EXPECT_TRUE(r.output.contains("[  PASSED  ]") && ! r.output.contains("[  FAILED  ]")
                && ! r.output.contains("[  SKIPPED ]"))
        << what << "\n" << r.output;
}

constexpr int caseTimeoutMs = 120000; // far beyond any case's time: only a hang reaches it
} // namespace

class HostedCaseAlone : public ::testing::TestWithParam<const char*>
{
};

TEST_P(HostedCaseAlone, PassesInItsOwnProcess)
{
    expectPassed(runChild(GetParam(), {}, caseTimeoutMs), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostedCaseAlone,
    ::testing::Values("DamagedTrailer.SizeThatDoesNotFitKeepsThePluginState",
                      "DamagedTrailer.EverySingleBitFlipOfTheSizeKeepsThePluginState",
                      "DamagedTrailer.IntactTrailerStillRestoresTheBypass",
                      "Levels/DeepNesting.IsRefusedAndChangesNothing/0",
                      "Levels/DeepNesting.IsRefusedAndChangesNothing/1",
                      "PluginText.RecordsAndTextsThatAreRefused",
                      "PluginText.WindowWidthBeyondTheLimitsOpensAtTheNearestLimit",
                      "AbsurdAudio.MonoPassThroughOfAHugeSampleStaysFinite",
                      "AbsurdAudio.HugeSampleAmidNoiseActsAsOneAtPlus60dBFS",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/0",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/1",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/2",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/3",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/4",
                      "Settings/AbsurdSampleTail.EveryLevelRingsOut/5",
                      "HostedProcess.NeverAllocates",
                      "HostedProcess.BlockLongerThanAnnouncedEqualsAnnouncedBlocks",
                      "HostedProcess.LargestAnnouncedBlockLengthIsSetUp",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/0",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/1",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/2",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/3",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/4",
                      "Rates/HostileSampleRate.IsRefusedAndTheAudioPassesThrough/5",
                      "NonFiniteValue.LeavesTheParameterAtItsLastValue",
                      "NonFiniteValue.HostAutomationLeavesTheParameterAtItsLastValue",
                      "ControllerChange.AfterTheInstanceStopsReachesTheSavedState",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/NoInputArray",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/NoOutputArray",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/NeitherArray",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/OutputCountBelowZero",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/OutputChannelsBelowZero",
                      "Buses/HostileBusArrays.AreABlockWithoutAudioOnThatSide/InputChannelsBeyondItsArray",
                      "BusArrangements.CountWithoutItsArrayIsRefused",
                      "Streams/HostileStateStream.IsReadNoFurtherThanARealState/SizeOverstated",
                      "Streams/HostileStateStream.IsReadNoFurtherThanARealState/Endless",
                      "Streams/HostileStateStream.IsReadNoFurtherThanARealState/SaysItReadMore",
                      "Streams/HostileStateStream.IsReadNoFurtherThanARealState/SizeableSaysItReadMore"),
    [](const auto& info)
    {
        auto name = juce::String(info.param).retainCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        return name.toStdString();
    });

// The mutation run: a fixed seed, batches of damaged states each in its own
// process, so one crash is reported with its batch and the rest still run.
constexpr int mutationBatches = 16;
constexpr int mutationsPerBatch = 5000;

class MutationBatch : public ::testing::TestWithParam<int>
{
};

TEST_P(MutationBatch, NoCrashNoHangParameterInRange)
{
    juce::StringPairArray environment;
    environment.set("OMBRIN_MUTATION_BATCH", juce::String(GetParam()));
    environment.set("OMBRIN_MUTATION_COUNT", juce::String(mutationsPerBatch));
    expectPassed(runChild("Mutation.Batch", environment, caseTimeoutMs), "batch " + juce::String(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(DamagedStates, MutationBatch, ::testing::Range(0, mutationBatches));
