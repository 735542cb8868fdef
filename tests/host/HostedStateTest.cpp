// Runs each case of HostedCases.cpp and HostCallCases.cpp alone in a child process of this very
// program, as a host's project would meet it: a crash, an abort or a hang in
// one case fails that case and hides none of the others.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "ChildRun.h"

using ombrin_host::expectPassedAlone;
using ombrin_host::runCaseAlone;

// Each parameter is the full name of one case, as Google Test reports it: suite, with any
// instantiation prefix, then test, then any parameter suffix.
class HostedCaseAlone : public ::testing::TestWithParam<const char*>
{
};

TEST_P(HostedCaseAlone, PassesInItsOwnProcess)
{
    // The case's name doubles as the label, so a failure says which case crashed, aborted or hung.
    expectPassedAlone(runCaseAlone(GetParam()), GetParam());
}

// Each string must match one case's full name exactly, including its prefix and its "/0" or named
// suffix; every instantiated parameter of a case is listed separately.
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
        // Google Test only accepts letters, digits and underscores in parameter names, so the dots
        // and slashes are dropped: "Levels/DeepNesting.IsRefusedAndChangesNothing/0" becomes
        // "LevelsDeepNestingIsRefusedAndChangesNothing0". Dropped separators could make two
        // entries collide; the entries listed here all stay distinct.
        auto name = juce::String(info.param).retainCharacters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
        return name.toStdString();
    });

// The mutation run: a fixed seed, batches of damaged states each in its own
// process, so one crash is reported with its batch and the rest still run.
constexpr int mutationBatches = 16;
// With 16 batches this makes 80000 damaged states in one run.
constexpr int mutationsPerBatch = 5000;

// The parameter is the batch number, from 0 up to mutationBatches - 1.
class MutationBatch : public ::testing::TestWithParam<int>
{
};

// A single case, Mutation.Batch, serves every batch; only the environment tells the child which
// batch to run.
TEST_P(MutationBatch, NoCrashNoHangParameterInRange)
{
    juce::StringPairArray environment;
    // The batch number goes to the child so that each batch can work on its own share of the
    // states.
    environment.set("OMBRIN_MUTATION_BATCH", juce::String(GetParam()));
    // The count goes with it, so changing mutationsPerBatch here changes what each child runs.
    environment.set("OMBRIN_MUTATION_COUNT", juce::String(mutationsPerBatch));
    // The label carries the batch number, so a failure names its batch, such as "batch 3".
    expectPassedAlone(runCaseAlone("Mutation.Batch", environment), "batch " + juce::String(GetParam()));
}

// Range excludes its end, so this yields batches 0 through 15.
INSTANTIATE_TEST_SUITE_P(DamagedStates, MutationBatch, ::testing::Range(0, mutationBatches));
