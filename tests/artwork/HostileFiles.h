#pragma once

// Damaged and hostile artwork files, made on the spot: a PNG whose header
// announces any size, JPEGs and GIFs whose headers overrun their decoders'
// tables, FIFOs, links to devices, a file truncated in place.
// Header-only, on JUCE's core alone, so the hosted-window runner shares it.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostile
{
    using Bytes = std::vector<std::uint8_t>;

    inline std::uint32_t crc32 (const std::uint8_t* p, size_t n)
    {
        std::uint32_t c = 0xffffffffu;

        for (size_t i = 0; i < n; ++i)
        {
            c ^= p[i];

            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }

        return c ^ 0xffffffffu;
    }

    inline void putBE32 (Bytes& b, std::uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back ((std::uint8_t) (v >> shift));
    }

    inline void putChunk (Bytes& png, const char* type, const Bytes& payload)
    {
        putBE32 (png, (std::uint32_t) payload.size());
        Bytes typed (type, type + 4);
        typed.insert (typed.end(), payload.begin(), payload.end());
        png.insert (png.end(), typed.begin(), typed.end());
        putBE32 (png, crc32 (typed.data(), typed.size()));
    }

    // A well-formed 8-bit RGBA PNG head announcing `width` x `height`, with a
    // few kilobytes of image data that stop long before the picture would:
    // the decoder sizes its buffers from the header alone.
    inline Bytes pngAnnouncing (std::uint32_t width, std::uint32_t height, size_t imageDataBytes = 3900)
    {
        Bytes png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        Bytes header;
        putBE32 (header, width);
        putBE32 (header, height);
        header.insert (header.end(), { 8, 6, 0, 0, 0 });   // depth 8, RGBA, deflate, no filter, no interlace
        putChunk (png, "IHDR", header);

        // A zlib stream of stored blocks of zero bytes, cut off.
        Bytes data { 0x78, 0x01, 0x00, 0xff, 0xff, 0x00, 0x00 };
        data.resize (imageDataBytes, 0);
        putChunk (png, "IDAT", data);
        putChunk (png, "IEND", {});
        return png;
    }

    // A JPEG head of an 8 x 8 picture of one component (SOI and a baseline
    // frame header), the start of every hostile JPEG below.
    inline Bytes jpegHead()
    {
        return { 0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0 };
    }

    // A JPEG whose scan header lists `components` components (at most 4 are
    // allowed) of a one-component frame, followed by a little scan data.
    inline Bytes jpegScanListing (int components)
    {
        auto b = jpegHead();
        const int length = 6 + 2 * components;
        b.insert (b.end(), { 0xff, 0xda, (std::uint8_t) (length >> 8), (std::uint8_t) length, (std::uint8_t) components });

        for (int i = 0; i < components; ++i)
            b.insert (b.end(), { 1, 0 });                   // component 1, tables 0

        b.insert (b.end(), { 0, 63, 0 });                   // spectral selection, approximation
        b.insert (b.end(), 64, 0x55);
        b.insert (b.end(), { 0xff, 0xd9 });
        return b;
    }

    // A JPEG with a second frame header, of `components` components, after the
    // first one's single component.
    inline Bytes jpegSecondFrame (int components)
    {
        auto b = jpegHead();
        const int length = 8 + 3 * components;
        b.insert (b.end(), { 0xff, 0xc0, (std::uint8_t) (length >> 8), (std::uint8_t) length, 8, 0, 8, 0, 8,
                             (std::uint8_t) components });

        for (int i = 0; i < components; ++i)
            b.insert (b.end(), { (std::uint8_t) (i + 1), 0x11, 0 });

        b.insert (b.end(), { 0xff, 0xd9 });
        return b;
    }

    // A 35-byte GIF of 1 x 1 pixel whose image data declares an LZW minimum
    // code size of `codeSize` bits (at most 8 make sense; 12-bit codes are the
    // format's limit).
    inline Bytes gifOfCodeSize (int codeSize)
    {
        Bytes b { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0 };   // 1 x 1, 2-colour palette
        b.insert (b.end(), { 0, 0, 0, 0xff, 0xff, 0xff });
        b.insert (b.end(), { ',', 0, 0, 0, 0, 1, 0, 1, 0, 0 });              // the image, 1 x 1
        b.insert (b.end(), { (std::uint8_t) codeSize, 2, 0x44, 0x01, 0, ';' });
        return b;
    }

    // A fragment shader, as the artwork's shader file, that reads its texture
    // `reads` times for every pixel and writes opaque magenta: on a software
    // GL, tens of thousands of reads make a faceplate frame take minutes.
    inline juce::String shaderReading (int reads)
    {
        return "\nuniform sampler2D source;\n"
               "void main()\n"
               "{\n"
               "    vec2 p = vec2(uv.x, 1.0 - uv.y);\n"
               "    vec4 sum = vec4(0.0);\n"
               "    for (int i = 0; i < " + juce::String (reads) + "; ++i)\n"
               "        sum += texture(source, p + vec2(float(i) * 1e-6, 0.0));\n"
               "    color = vec4(1.0, 0.0, 1.0, 1.0) + sum * 1e-9;\n"
               "}\n";
    }

    // The end of a fragment shader, as the artwork's shader file: main
    // with `body` working on "float s = uv.x;", then writing opaque magenta,
    // to which `s` adds nothing visible but on which the colour depends, so
    // no compiler can drop the body. "void main() {", the declaration, the
    // colour's statement and "}" are 33 tokens (see shaderOfDepth).
    inline juce::String magentaMain (const juce::String& body)
    {
        return "void main()\n{\n    float s = uv.x;\n" + body
               + "    color = vec4(1.0, 0.0, 1.0, 1.0) + vec4(s * 1e-30);\n}\n";
    }

    // Shapes of shader code that drive a GLSL compiler's recursion deepest
    // for their length: each level of a chain or a nesting is a level of
    // the compiler's recursion over the expression tree.
    enum class DeepCode
    {
        // s = fract(s * 1.0001 + 0.1); repeated: the optimizer grafts them
        // into one tree. Any built-in function makes the same depth; fract
        // costs the picture's pixels little, where sin's cost would refuse
        // the shader as too slow a faceplate.
        chain,
        sum,          // s = s + s + ... + s; one long left-leaning expression
        negations,    // s = - - ... - s;
        nots,         // bool b = ! ! ... ! (s > 0.5);
        nestedSums    // s = s + (s + (... (s)));
    };

    // A shader whose code (with the renderer's prefix "#version 150\nin vec2
    // uv;out vec4 color;") is exactly `tokens` tokens, counting each name,
    // each number and each other character as one: `shape` as deep as
    // fits, then empty statements.
    inline juce::String shaderOfDepth (DeepCode shape, int tokens)
    {
        // The prefix (11 tokens), "void main() {" (5), "float s = uv.x;" (7),
        // the colour's statement and "}" (21).
        constexpr int frame = 11 + 5 + 7 + 21;
        const int room = tokens - frame;

        // Per shape: the tokens besides the levels, per level, and the code.
        const auto repeat = [] (const char* text, int n) { return juce::String::repeatedString (text, std::max (n, 0)); };
        int fixed = 0, perLevel = 1;
        switch (shape)
        {
            case DeepCode::chain:      fixed = 0;  perLevel = 11; break;
            case DeepCode::sum:        fixed = 4;  perLevel = 2;  break;
            case DeepCode::negations:  fixed = 4;  perLevel = 1;  break;
            case DeepCode::nots:       fixed = 17; perLevel = 1;  break;
            case DeepCode::nestedSums: fixed = 4;  perLevel = 4;  break;
        }

        const int levels = (room - fixed) / perLevel;
        const int padding = room - fixed - levels * perLevel;
        juce::String code;

        switch (shape)
        {
            case DeepCode::chain:      code = repeat ("    s = fract(s * 1.0001 + 0.1);\n", levels); break;
            case DeepCode::sum:        code = "    s = s" + repeat (" + s", levels) + ";\n"; break;
            case DeepCode::negations:  code = "    s = " + repeat ("- ", levels) + "s;\n"; break;
            case DeepCode::nots:       code = "    bool b = " + repeat ("!", levels) + "(s > 0.5);\n    s += float(b);\n"; break;
            case DeepCode::nestedSums: code = "    s = " + repeat ("s + (", levels) + "s" + repeat (")", levels) + ";\n"; break;
        }

        return "\n" + magentaMain (code + "    " + repeat (";", padding) + "\n");
    }

    // A shader of a few hundred bytes whose code, once the compiler has
    // expanded it, is 2^`doublings` steps of the chain above: each macro,
    // or each function, uses the one before twice.
    enum class Doubling { macros, functions };

    inline juce::String shaderOfDoubling (Doubling kind, int doublings)
    {
        const bool macros = kind == Doubling::macros;
        const auto name = [macros] (int i) { return (macros ? "A" : "f") + juce::String (i); };
        juce::String text (macros ? "\n#define A0 s = fract(s * 1.0001 + 0.1);\n"
                                  : "\nfloat f0(float x) { return fract(x * 1.0001 + 0.1); }\n");

        for (int i = 1; i <= doublings; ++i)
            text << (macros ? "#define " + name (i) + " " + name (i - 1) + " " + name (i - 1) + "\n"
                            : "float " + name (i) + "(float x) { return " + name (i - 1) + "(" + name (i - 1) + "(x)); }\n");

        return text + magentaMain (macros ? "    " + name (doublings) + "\n" : "    s = " + name (doublings) + "(s);\n");
    }

    // `statements` statements "s = sin(s*1.0001+0.1);", each feeding the
    // next: 4,000 of them make a file of 112 KB.
    inline juce::String shaderOfSines (int statements)
    {
        return "\n" + magentaMain (juce::String::repeatedString ("    s = sin(s*1.0001+0.1);\n", statements));
    }

    inline bool writeBytes (const juce::File& file, const Bytes& bytes)
    {
        return file.replaceWithData (bytes.data(), bytes.size());
    }

    // Replaces `file` by a FIFO that nobody writes to.
    inline bool makeFifo (const juce::File& file)
    {
        file.deleteFile();
        return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    // Replaces `file` by a symbolic link to `target`.
    inline bool makeLink (const juce::File& file, const char* target)
    {
        file.deleteFile();
        return ::symlink (target, file.getFullPathName().toRawUTF8()) == 0;
    }

    // Writes `bytes` over `file` in place, as cp or an installer's copy does:
    // the same file cut to nothing, then written again.
    inline bool rewriteInPlace (const juce::File& file, const void* bytes, size_t size)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool written = ::write (fd, bytes, size) == (ssize_t) size;
        return ::close (fd) == 0 && written;
    }

    // Cuts `file` to `size` bytes in place, as an in-place copy over it does
    // first: the same file, so whoever has it open or mapped sees the change.
    inline bool truncateInPlace (const juce::File& file, off_t size)
    {
        return ::truncate (file.getFullPathName().toRawUTF8(), size) == 0;
    }
}
