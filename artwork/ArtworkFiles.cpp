#include "ArtworkFiles.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrin::artworkfiles
{
namespace
{
    // Closes a descriptor on every path.
    struct Descriptor
    {
        explicit Descriptor (int d) noexcept : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;
        int fd;
    };

    std::uint32_t bigEndian32 (const std::uint8_t* p) noexcept
    {
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
    }

    int bigEndian16 (const std::uint8_t* p) noexcept { return (p[0] << 8) | p[1]; }
    int littleEndian16 (const std::uint8_t* p) noexcept { return p[0] | (p[1] << 8); }

    // Header dimensions are unsigned 32-bit; anything above INT_MAX is too big anyway.
    int toInt (std::uint32_t v) noexcept { return v > (std::uint32_t) INT_MAX ? INT_MAX : (int) v; }

    // PNG: the signature, then the IHDR chunk, which the decoder requires first.
    bool pngDimensions (const std::uint8_t* b, std::size_t size, int& width, int& height)
    {
        static constexpr std::uint8_t signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        if (size < 24 || std::memcmp (b, signature, 8) != 0 || std::memcmp (b + 12, "IHDR", 4) != 0)
            return false;

        width = toInt (bigEndian32 (b + 16));
        height = toInt (bigEndian32 (b + 20));
        return true;
    }

    // JPEG: the decoder takes the dimensions from a start-of-frame marker
    // (C0 to CF but for C4, C8 and CC). Its error handler here returns
    // instead of stopping, so a duplicate marker, even one after the image
    // data, still overwrites them: the markers are walked like the decoder's
    // marker reader does, to the end, and the largest sides of any of them
    // count. Segments are skipped by their length; between them, stray bytes
    // and entropy-coded data (where 0xff is always followed by 0 or a restart
    // code) are passed over byte by byte.
    bool jpegDimensions (const std::uint8_t* b, std::size_t size, int& width, int& height)
    {
        bool found = false;
        width = height = 0;

        for (std::size_t pos = 2; pos < size;)
        {
            if (b[pos++] != 0xff)
                continue;

            while (pos < size && b[pos] == 0xff)
                ++pos;                                  // fill bytes

            if (pos >= size)
                break;

            const int code = b[pos++];

            if (code == 0 || code == 0x01 || (code >= 0xd0 && code <= 0xd8))
                continue;                               // stuffed byte or a marker without a segment

            if (code == 0xd9)
                break;                                  // end of image

            if (size - pos < 2)
                break;

            const auto length = (std::size_t) bigEndian16 (b + pos);

            if (length < 2)
                return false;

            if ((code & 0xf0) == 0xc0 && code != 0xc4 && code != 0xc8 && code != 0xcc)
            {
                // Segment length (2), sample precision (1), height (2), width (2).
                if (size - pos < 7)
                    return false;

                height = juce::jmax (height, bigEndian16 (b + pos + 3));
                width = juce::jmax (width, bigEndian16 (b + pos + 5));
                found = true;
            }

            pos += length;
        }

        return found;
    }

    // GIF: the decoder sizes its picture from the first image descriptor
    // that it reaches, walking the file as below; a cut-short read ends the
    // walk without a picture.
    bool gifDimensions (const std::uint8_t* b, std::size_t size, int& width, int& height)
    {
        if (size < 13 || (std::memcmp (b, "GIF87a", 6) != 0 && std::memcmp (b, "GIF89a", 6) != 0)
             || littleEndian16 (b + 6) == 0 || littleEndian16 (b + 8) == 0)
            return false;

        std::size_t pos = 13;   // signature, screen size, flags, background, aspect

        if ((b[10] & 0x80) != 0)
            pos += 3 * (std::size_t) (2 << (b[10] & 7));   // global colour table

        // One data block: its length byte and the bytes; false when cut short.
        const auto skipBlock = [&] (bool& last)
        {
            if (pos >= size)
                return false;

            const std::size_t n = b[pos++];
            last = n == 0;

            if (size - pos < n)
                return false;

            pos += n;
            return true;
        };

        while (pos < size)
        {
            const std::uint8_t introducer = b[pos++];

            if (introducer == ';')
                return false;

            if (introducer == '!')
            {
                if (pos >= size)
                    return false;

                const bool control = b[pos++] == 0xf9;   // the extension's label
                bool last = false;

                // A graphic control extension's first block is read on its
                // own, even an empty one; then blocks up to an empty one.
                if (control && ! skipBlock (last))
                    return false;

                do
                {
                    if (! skipBlock (last))
                        return false;
                }
                while (! last);

                continue;
            }

            if (introducer != ',')
                continue;   // the decoder skips stray bytes

            if (size - pos < 9)
                return false;

            width = littleEndian16 (b + pos + 4);
            height = littleEndian16 (b + pos + 6);
            return true;
        }

        return false;
    }
}

bool readRegularFile (const juce::File& file, std::size_t maxBytes, juce::MemoryBlock& contents)
{
    contents.reset();

    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

    // Only a regular file is opened at all: opening a device can have effects
    // of its own. The check is repeated on the open descriptor, since the
    // path may change in between.
    struct stat before {};

    if (::stat (path.toRawUTF8(), &before) != 0 || ! S_ISREG (before.st_mode))
        return false;

    // Non-blocking, so that a FIFO put in place meanwhile cannot stall the open.
    const Descriptor opened (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (opened.fd < 0)
        return false;

    struct stat info {};

    if (::fstat (opened.fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
         || (std::uint64_t) info.st_size > (std::uint64_t) maxBytes)
        return false;

    const auto expected = (std::size_t) info.st_size;
    contents.setSize (expected, false);

    std::size_t got = 0;

    while (got < expected)
    {
        const auto n = ::read (opened.fd, static_cast<char*> (contents.getData()) + got, expected - got);

        if (n > 0)
            got += (std::size_t) n;
        else if (n == 0)
            break;                  // the file shrank since fstat
        else if (errno != EINTR)
        {
            contents.reset();
            return false;
        }
    }

    contents.setSize (got, false);
    return true;
}

bool pictureDimensions (const void* data, std::size_t size, int& width, int& height)
{
    const auto* b = static_cast<const std::uint8_t*> (data);
    width = height = 0;

    if (b == nullptr || size < 4)
        return false;

    // The same recognition order and tests as the framework's formats.
    if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return pngDimensions (b, size, width, height);

    if (size >= 24 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff)
        return jpegDimensions (b, size, width, height);

    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
        return gifDimensions (b, size, width, height);

    return false;
}

juce::Image loadPicture (const juce::File& file)
{
    juce::MemoryBlock contents;
    int width = 0, height = 0;

    // A picture without pixels is nothing to draw, and the GIF reader writes
    // past such an image.
    if (! readRegularFile (file, maxPictureBytes, contents)
         || ! pictureDimensions (contents.getData(), contents.getSize(), width, height)
         || width < 1 || height < 1 || width > maxPictureSide || height > maxPictureSide)
        return {};

    return juce::ImageFileFormat::loadFrom (contents.getData(), contents.getSize());
}

juce::String loadShaderText (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (! readRegularFile (file, maxShaderBytes, contents))
        return {};

    return juce::String::createStringFromData (contents.getData(), (int) contents.getSize());
}
}
