#include "OmbrinFrameBank.h"
#include "ArtworkFiles.h"
#include "KnobPositions.h"

#include <webp/decode.h>

#include <cstring>

namespace
{
    constexpr int expectedWidth = 1024;
    constexpr int expectedHeight = 1024;
    constexpr int expectedFrameCount = ombrin::knobPositions;
    constexpr int expectedVersion = 1;

    // End of the offset table: 24 header bytes plus 129 entries of 8 bytes.
    constexpr std::uint64_t tableEnd = 24 + (expectedFrameCount + 1) * 8;
    constexpr std::uint64_t minimumHeaderSize = 32;

    std::uint32_t readLE32 (const std::uint8_t* p) noexcept
    {
        return (std::uint32_t) p[0]
             | ((std::uint32_t) p[1] << 8)
             | ((std::uint32_t) p[2] << 16)
             | ((std::uint32_t) p[3] << 24);
    }

    std::uint64_t readLE64 (const std::uint8_t* p) noexcept
    {
        return (std::uint64_t) readLE32 (p) | ((std::uint64_t) readLE32 (p + 4) << 32);
    }

    // A complete WebP file (RIFF container) holding one still picture of the
    // given size, judged from its headers alone.
    bool isStillFrame (const std::uint8_t* frame, size_t length, int width, int height)
    {
        WebPBitstreamFeatures features;

        return length >= 12
            && std::memcmp (frame, "RIFF", 4) == 0
            && std::memcmp (frame + 8, "WEBP", 4) == 0
            && WebPGetFeatures (frame, length, &features) == VP8_STATUS_OK
            && features.has_animation == 0
            && features.width == width
            && features.height == height;
    }
}

bool OmbrinFrameBank::open (const juce::File& file)
{
    // A bank is opened once; a second call cannot make it consistent with a
    // cache filled from another file, so it is refused.
    if (contents != nullptr)
        return false;

    // The whole file is read once and decoded from memory afterwards, so a
    // file changed on disk while in use can't pull validated bytes away.
    contents = std::make_unique<juce::MemoryBlock>();

    if (! ombrin::artworkfiles::readRegularFile (file, ombrin::artworkfiles::maxFrameBankBytes, *contents))
        return false;

    const auto size = (std::uint64_t) contents->getSize();

    if (size < minimumHeaderSize)
        return false;

    data = static_cast<const std::uint8_t*> (contents->getData());

    if (std::memcmp (data, "OMBRWEB1", 8) != 0)
        return false;

    width = (int) readLE32 (data + 8);
    height = (int) readLE32 (data + 12);
    frameCount = (int) readLE32 (data + 16);

    if (width != expectedWidth || height != expectedHeight || frameCount != expectedFrameCount)
        return false;

    if (size < tableEnd || (int) readLE32 (data + 20) != expectedVersion)
        return false;

    offsets.reserve ((size_t) frameCount + 1);

    for (int i = 0; i <= frameCount; ++i)
    {
        const auto entry = readLE64 (data + 24 + (size_t) i * 8);

        if (entry < tableEnd || entry > size || (i > 0 && entry <= offsets.back()))
            return false;

        offsets.push_back (entry);
    }

    if (offsets.back() != size)
        return false;

    for (int i = 0; i < frameCount; ++i)
        if (! isStillFrame (data + offsets[(size_t) i], (size_t) (offsets[(size_t) i + 1] - offsets[(size_t) i]),
                            width, height))
            return false;

    ready = true;
    return frame (0).isValid();
}

juce::Image OmbrinFrameBank::frame (int index)
{
    const juce::ScopedLock sl (lock);

    if (! ready)
        return {};

    index = index < 0 ? 0 : juce::jmin (index, frameCount - 1);

    if (auto held = findCachedFrame (cache, useClock, index); held.isValid())
        return held;

    juce::Image image (juce::Image::ARGB, width, height, false);

    {
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        if (bitmap.pixelStride != 4 || bitmap.lineStride != width * 4)
            return {};

        const auto start = offsets[(size_t) index];
        const auto length = (size_t) (offsets[(size_t) index + 1] - start);

        if (WebPDecodeBGRAInto (data + start, length, bitmap.data,
                                (size_t) bitmap.lineStride * (size_t) height, bitmap.lineStride) == nullptr)
            return {};

        // Straight to premultiplied colour: A * c / 255 rounded to nearest,
        // exactly, with integers only.
        for (int y = 0; y < height; ++y)
        {
            std::uint8_t* p = bitmap.data + (size_t) y * (size_t) bitmap.lineStride;

            for (int x = 0; x < width; ++x, p += 4)
            {
                const std::uint32_t a = p[3];
                p[0] = (std::uint8_t) (((a * p[0] + 127u) * 32897u) >> 23);
                p[1] = (std::uint8_t) (((a * p[1] + 127u) * 32897u) >> 23);
                p[2] = (std::uint8_t) (((a * p[2] + 127u) * 32897u) >> 23);
            }
        }
    }

    storeCachedFrame (cache, useClock, index, image);
    return image;
}
