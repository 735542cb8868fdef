#pragma once

// Generator of the installed artwork: the knob frame bank, the faceplate and
// its shader, the signature overlay and the number atlas. Also used by the
// tests and the fuzz seed corpus to build frame-bank fixtures.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "KnobPositions.h"

#include <cstdint>
#include <vector>

namespace ombrin::artgen
{
    constexpr int knobFrameSize = 1024;

    // Knob pointer angle for a frame, radians clockwise from twelve o'clock:
    // 5π/4 at frame 0 to 11π/4 at the last frame.
    double pointerAngle (int index, int frameCount = knobPositions);

    juce::Image drawKnobFrame (int index, int size = knobFrameSize);
    juce::Image drawFaceplate();
    juce::Image drawSignatureOverlay();
    juce::Image drawNumberAtlas();
    juce::String liquidLightShader();

    // Seven-segment drawing of a whole number, centred in `area`.
    void drawSegmentNumber (juce::Graphics& g, int number, juce::Rectangle<float> area, juce::Colour ink);

    enum class WebPMode { lossy, lossless };

    // Encodes an ARGB (premultiplied) or RGB image as a still WebP file with
    // straight alpha. Empty on failure. `method` 0 is the fastest.
    std::vector<std::uint8_t> encodeWebP (const juce::Image& image, WebPMode mode,
                                          float quality = 80.0f, int method = 0);

    // Encodes straight BGRA bytes (rows of width * 4 bytes) as it stands.
    std::vector<std::uint8_t> encodeWebPBGRA (const std::uint8_t* bgra, int width, int height, WebPMode mode,
                                              float quality = 80.0f, int method = 0);

    // Header fields and layout of a frame-bank file; the defaults make a valid one.
    struct BankLayout
    {
        std::uint32_t width = 1024;
        std::uint32_t height = 1024;
        std::uint32_t frameCount = knobPositions;
        std::uint32_t version = 1;
        std::uint64_t firstOffset = 1056;   // bytes after the table before frame 0 are padding
        size_t trailingBytes = 0;           // bytes appended after the last frame
    };

    // Lays the frames out back to back behind the header and the offset table.
    // The table always has frames.size() + 1 entries.
    juce::MemoryBlock buildFrameBank (const std::vector<std::vector<std::uint8_t>>& frames,
                                      const BankLayout& layout = {});

    // Byte position of offset-table entry `i` in a bank file.
    constexpr size_t offsetEntryPosition (int i) { return 24 + (size_t) i * 8; }

    // Writes the five artwork files into `folder`; frames are drawn and
    // encoded on `threads` threads. False when anything could not be written.
    bool writeArtwork (const juce::File& folder, int threads);

    // Writes a few small frame-bank files as a fuzzing seed corpus.
    bool writeFuzzSeeds (const juce::File& folder);
}
