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

    constexpr std::uint8_t pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    // Header dimensions are unsigned 32-bit; anything above INT_MAX is too big anyway.
    int toInt (std::uint32_t v) noexcept { return v > (std::uint32_t) INT_MAX ? INT_MAX : (int) v; }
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

    // The signature, then the IHDR chunk, which the decoder requires first.
    if (b == nullptr || size < 24 || std::memcmp (b, pngSignature, sizeof (pngSignature)) != 0
         || std::memcmp (b + 12, "IHDR", 4) != 0)
        return false;

    width = toInt (bigEndian32 (b + 16));
    height = toInt (bigEndian32 (b + 20));
    return true;
}

juce::Image loadPicture (const juce::File& file)
{
    juce::MemoryBlock contents;
    int width = 0, height = 0;

    // Only PNG bytes reach a decoder, and only PNG's: the framework's JPEG
    // and GIF readers write past their tables on hostile headers. A picture
    // without pixels is nothing to draw.
    if (! readRegularFile (file, maxPictureBytes, contents)
         || ! pictureDimensions (contents.getData(), contents.getSize(), width, height)
         || width < 1 || height < 1 || width > maxPictureSide || height > maxPictureSide)
        return {};

    juce::MemoryInputStream stream (contents, false);
    return juce::PNGImageFormat().decodeImage (stream);
}

juce::String loadShaderText (const juce::File& file)
{
    juce::MemoryBlock contents;

    if (! readRegularFile (file, maxShaderBytes, contents))
        return {};

    return juce::String::createStringFromData (contents.getData(), (int) contents.getSize());
}
}
