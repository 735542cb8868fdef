#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "FrameCache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Reader of one "OMBRWEB1" frame-bank file: a knob frame of 1024 x 1024 for
// each knob position, stored as WebP images. The file is read into memory and validated once by
// open(); frames are decoded on demand into premultiplied ARGB images
// and the eight most recently used ones are kept.
class OmbrinFrameBank
{
public:
    OmbrinFrameBank() = default;
    ~OmbrinFrameBank() = default;

    OmbrinFrameBank (const OmbrinFrameBank&) = delete;
    OmbrinFrameBank& operator= (const OmbrinFrameBank&) = delete;
    OmbrinFrameBank (OmbrinFrameBank&&) = delete;
    OmbrinFrameBank& operator= (OmbrinFrameBank&&) = delete;

    // Reads and validates the file; true when every check passed and frame 0
    // decoded. Meant to be called once, right after construction.
    bool open (const juce::File& file);

    // The premultiplied ARGB picture of frame `index` (limited to the frame
    // range), sharing its pixels with the cache; null when not ready or when
    // the frame does not decode. Callers only read the returned image.
    juce::Image frame (int index);

    static constexpr int cacheSlots = 8;

    std::unique_ptr<juce::MemoryBlock> contents;   // the whole file, read once by open()
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int frameCount = 0;
    bool ready = false;
    std::vector<std::uint64_t> offsets;
    std::array<FrameCacheEntry, cacheSlots> cache;
    std::uint64_t useClock = 0;
    juce::CriticalSection lock;
};
