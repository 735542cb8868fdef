#pragma once

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

// Runs independent pieces of work at the same time and returns when all of
// them have finished: the first on the calling thread, each other on a
// thread of its own that is joined before the call returns, so no thread
// outlives it. The tasks must not touch the same data.
inline void runConcurrently (std::initializer_list<std::function<void()>> tasks)
{
    std::vector<std::thread> helpers;
    helpers.reserve (tasks.size());

    for (auto task = tasks.begin() + (tasks.size() > 0 ? 1 : 0); task != tasks.end(); ++task)
        helpers.emplace_back (*task);

    if (tasks.size() > 0)
        (*tasks.begin())();

    for (auto& helper : helpers)
        helper.join();
}
