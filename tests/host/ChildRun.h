#pragma once

#include <cstdlib>

#include <juce_core/juce_core.h>

// A case that could crash or hang its host runs only inside the child process
// HostedStateTest.cpp starts for it; anywhere else it is skipped.
#define OMBRIN_CHILD_PROCESS_ONLY()                    \
    if (std::getenv("OMBRIN_HOSTED_CHILD") == nullptr) \
        GTEST_SKIP() << "run alone in a child process by HostedStateTest"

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
} // namespace ombrin_host
