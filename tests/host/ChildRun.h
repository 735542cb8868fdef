#pragma once

#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// A case that could crash or hang its host runs only inside the child process
// its runner starts for it (runCaseAlone below); anywhere else it is skipped.
#define OMBRIN_CHILD_PROCESS_ONLY()                    \
    if (std::getenv("OMBRIN_HOSTED_CHILD") == nullptr) \
        GTEST_SKIP() << "run alone in a child process by its runner"

namespace ombrin_host
{
struct ChildResult
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

// Runs a program with its arguments, reading its output while it runs (so a
// talkative child can't block on a full pipe); kills it after timeoutMs.
inline ChildResult runChild(const juce::StringArray& arguments, int timeoutMs)
{
    ChildResult result;
    juce::ChildProcess child;
    if (! child.start(arguments))
        return result;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    char buffer[4096];
    while (juce::Time::getMillisecondCounter() < end)
    {
        const int n = child.readProcessOutput(buffer, sizeof buffer);
        if (n > 0)
            result.output += juce::String::fromUTF8(buffer, n);
        else if (! child.isRunning())
            break;
        else
            juce::Thread::sleep(5);
    }
    result.finished = ! child.isRunning();
    if (! result.finished)
        child.kill();
    else
        result.exitCode = (int) child.getExitCode();
    return result;
}

// Far beyond any case's time: only a hang reaches it.
constexpr int caseTimeoutMs = 120000;

// Runs one case of this very program alone in a child process, with the
// given environment variables besides its own; ends it after timeoutMs.
inline ChildResult runCaseAlone(const juce::String& testName, const juce::StringPairArray& environment = {},
                                int timeoutMs = caseTimeoutMs)
{
    juce::StringArray arguments { "/usr/bin/env", "OMBRIN_HOSTED_CHILD=1" };
    for (const auto& key : environment.getAllKeys())
        arguments.add(key + "=" + environment[key]);
    arguments.add(juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName());
    arguments.add("--gtest_filter=" + testName);
    return runChild(arguments, timeoutMs);
}

// The child finished in time, and its one case ran and passed.
inline void expectPassedAlone(const ChildResult& r, const juce::String& what)
{
    EXPECT_TRUE(r.finished) << what << ": still running at the time limit (a hang)\n" << r.output;
    EXPECT_EQ(r.exitCode, 0) << what << ": crashed or failed\n" << r.output;
    EXPECT_TRUE(r.output.contains("[  PASSED  ] 1 test") && ! r.output.contains("[  FAILED  ]")
                && ! r.output.contains("[  SKIPPED ]"))
        << what << "\n" << r.output;
}
} // namespace ombrin_host
