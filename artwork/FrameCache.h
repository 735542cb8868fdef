#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// A few pictures kept by frame index, the least recently used one replaced
// first. Every use stamps its entry with the next value of a use clock.
struct FrameCacheEntry
{
    int index = -1;                 // frame held by the entry, -1 when empty
    std::uint64_t lastUse = 0;      // use clock at the last use, 0 when never used
    juce::Image image;              // the picture, null when empty
};

// The held picture of frame `index`, stamped as used; a null image when the
// frame is not held (the cache is then unchanged).
template <std::size_t slots>
juce::Image findCachedFrame (std::array<FrameCacheEntry, slots>& cache, std::uint64_t& useClock, int index)
{
    for (auto& entry : cache)
    {
        if (entry.index == index)
        {
            entry.lastUse = ++useClock;
            return entry.image;
        }
    }
    return {};
}

// Keeps `image` as frame `index` in place of the least recently used entry
// (the first of equals, so empty entries fill in order). Returns the picture
// that the entry held, null when it was empty.
template <std::size_t slots>
juce::Image storeCachedFrame (std::array<FrameCacheEntry, slots>& cache, std::uint64_t& useClock, int index,
                       const juce::Image& image)
{
    std::size_t victim = 0;

    for (std::size_t i = 1; i < cache.size(); ++i)
        if (cache[i].lastUse < cache[victim].lastUse)
            victim = i;

    auto& entry = cache[victim];
    entry.index = index;
    juce::Image replaced = std::exchange (entry.image, image);
    entry.lastUse = ++useClock;
    return replaced;
}
