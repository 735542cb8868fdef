#pragma once

// Reading of the artwork folder's files. The folder may be written by anyone
// (an installer, the user, another program), so every file is opened only
// when it is a regular file, without blocking, and is bounded before any
// memory is set aside for it; a picture must be a PNG, and its dimensions are
// read from its header and bounded before it is decoded.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace ombrin::artworkfiles
{
    // 36 times the shipped frame bank (about 7 MB): 2 MiB a frame on average,
    // half the size of a decoded frame.
    constexpr std::size_t maxFrameBankBytes = (std::size_t) 256 << 20;

    // Above an uncompressed 8-bit RGBA PNG of the largest accepted picture.
    constexpr std::size_t maxPictureBytes = (std::size_t) 128 << 20;

    // A fragment shader is text of a few kilobytes; what bounds the
    // compiler's work is the size of its code (ombrin::shadercode), in
    // which comments and white space are free. The bytes are bounded for
    // the rest: the GL compiler's preprocessor takes time growing with the
    // square of the backslash-newlines in a row, 5 s for a MiB of them and
    // 0.2 s for 256 KiB.
    constexpr std::size_t maxShaderBytes = (std::size_t) 256 << 10;

    // Longest accepted picture side in pixels: the window's faceplate is at
    // most 620 x 744 points, 2480 x 2976 pixels even at a display scale of 4,
    // and the number atlas's cells end at 2420 x 1120 pixels.
    constexpr int maxPictureSide = 4096;

    // Reads the whole of `file` into `contents` when it is a regular file of
    // at most `maxBytes` bytes; false (and `contents` empty) when it is
    // missing, not a regular file (a folder, FIFO, socket or device, also
    // through a link), larger than that, or unreadable. Never blocks on the
    // file's kind. A file that shrinks while being read gives what was read.
    bool readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& contents);

    // The pixel dimensions in a PNG's header, which its decoder allocates.
    // False unless the bytes start with the PNG signature and an image
    // header: pictures are PNG files, whatever else the framework reads.
    bool pictureDimensions (const void* data, std::size_t size, int& width, int& height);

    // The PNG picture in `file`, or a null image when the file is refused by
    // readRegularFile, is not a PNG (pictureDimensions), its dimensions are
    // zero or above maxPictureSide, or it does not decode.
    juce::Image loadPicture (const juce::File& file);

    // The text of `file` as juce::File::loadFileAsString decodes it, or an
    // empty string when the file is refused (maxShaderBytes).
    juce::String loadShaderText (const juce::File& file);
}
