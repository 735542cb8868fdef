/*
 * Tests OmbrinFrameBank. Each bank is built with ombrin::artgen::buildFrameBank, sometimes damaged
 * byte by byte, written to a temporary folder and opened. The tests then check which files open,
 * how pixels are premultiplied, and how the cache of decoded frames fills and reuses its slots.
 * The cases expect width, height, count and version as little-endian 32-bit fields at bytes 8, 12,
 * 16 and 20, then 129 little-endian 64-bit offsets from byte 24, so the table ends at byte 1056.
 * Opening decodes frame 0 into slot 0, and each later frame() call stamps its slot from useClock.
 */
#include "ArtworkFixtures.h"
#include "OmbrinFrameBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace fixtures;
using ombrin::artgen::BankLayout;

namespace
{
    void putLE32 (juce::MemoryBlock& b, size_t at, std::uint32_t v)
    {
        // Writes v least significant byte first over the four bytes starting at at; the bytes are
        // overwritten, not appended, so the block must already be long enough.
        for (int i = 0; i < 4; ++i)
            b[(int) (at + (size_t) i)] = (char) (v >> (8 * i));
    }

    void putLE64 (juce::MemoryBlock& b, size_t at, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b[(int) (at + (size_t) i)] = (char) (v >> (8 * i));
    }

    std::uint64_t getLE64 (const juce::MemoryBlock& b, size_t at)
    {
        std::uint64_t v = 0;
        // Reads from the highest byte down, shifting the earlier ones up, so the byte at at ends
        // up least significant; this undoes putLE64.
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | (std::uint8_t) b[(int) (at + (size_t) i)];
        return v;
    }

    // A frame whose WebP header announces 1024 x 1024 but whose data does not
    // decode: a lossy frame cut short inside its first partition.
    Bytes undecodableFrame()
    {
        Bytes frame (plainLossy().begin(), plainLossy().begin() + 48);
        return frame;
    }

    Bytes frame1024x512()
    {
        // Same width as the other frames but half the height, so only a check of each frame's size
        // can refuse a bank that holds it.
        std::vector<std::uint32_t> pixels (1024 * 512, 0xff808080u);
        return ombrin::artgen::encodeWebPBGRA (reinterpret_cast<const std::uint8_t*> (pixels.data()), 1024, 512,
                                               ombrin::artgen::WebPMode::lossless, 0.0f, 0);
    }

    struct OpenedBank
    {
        // The bank file goes into this object's own temporary folder; temp is declared before
        // bank, so the bank is destroyed before the folder is deleted.
        explicit OpenedBank (const juce::MemoryBlock& block)
        {
            EXPECT_TRUE (writeBlock (temp.file ("bank.oframes"), block));
            opened = bank.open (temp.file ("bank.oframes"));
        }

        TempFolder temp;
        OmbrinFrameBank bank;
        bool opened = false;
    };
}

TEST (FrameBankFixtures, HeaderCheckPassesForTheUndecodableFrameButDecodeFails)
{
    EXPECT_TRUE (passesHeaderCheckButNeverDecodes (undecodableFrame()));
}

TEST (FrameBankOpen, RejectsEveryMalformedFile)
{
    using Mutate = std::function<juce::MemoryBlock (juce::MemoryBlock)>;

    // Every case damages a copy of this well-formed bank of 128 lossless frames; size is its
    // length in bytes, used by the offset cases.
    const auto valid = bankOf (plainLossless());
    const auto size = (std::uint64_t) valid.getSize();

    // Entry k of the offset table sits at 24 + 8 * k. Each case must be refused: a file that ends
    // before the table does, a bad magic, a size other than 1024 x 1024, a count other than 128
    // (0xffffff80u read as signed is -128), version 2, offsets that do not strictly rise or that
    // point past the file, a last offset other than the file size, and a frame whose first byte is
    // changed.
    const struct { const char* name; Mutate mutate; } cases[] = {
        { "empty file",            [] (juce::MemoryBlock) { return juce::MemoryBlock(); } },
        { "31 bytes",              [] (juce::MemoryBlock b) { b.setSize (31); return b; } },
        { "header only, 32 bytes", [] (juce::MemoryBlock b) { b.setSize (32); return b; } },
        { "1055 bytes",            [] (juce::MemoryBlock b) { b.setSize (1055); return b; } },
        { "magic",                 [] (juce::MemoryBlock b) { b[7] = '2'; return b; } },
        { "lower-case magic",      [] (juce::MemoryBlock b) { b[0] = 'o'; return b; } },
        { "width 1023",            [] (juce::MemoryBlock b) { putLE32 (b, 8, 1023); return b; } },
        { "height 1025",           [] (juce::MemoryBlock b) { putLE32 (b, 12, 1025); return b; } },
        { "count 127",             [] (juce::MemoryBlock b) { putLE32 (b, 16, 127); return b; } },
        { "negative count",        [] (juce::MemoryBlock b) { putLE32 (b, 16, 0xffffff80u); return b; } },
        { "version 2",             [] (juce::MemoryBlock b) { putLE32 (b, 20, 2); return b; } },
        { "first offset 1055",     [] (juce::MemoryBlock b) { putLE64 (b, 24, 1055); return b; } },
        { "offset above size",     [size] (juce::MemoryBlock b) { putLE64 (b, 24 + 8 * 5, size + 1); return b; } },
        { "huge offset",           [] (juce::MemoryBlock b) { putLE64 (b, 24 + 8 * 5, ~0ull); return b; } },
        { "equal offsets",         [] (juce::MemoryBlock b) { putLE64 (b, 24 + 8 * 3, getLE64 (b, 24 + 8 * 2)); return b; } },
        { "decreasing offsets",    [] (juce::MemoryBlock b) { putLE64 (b, 24 + 8 * 3, getLE64 (b, 24 + 8 * 2) - 1); return b; } },
        { "trailing byte",         [] (juce::MemoryBlock b) { b.append ("\0", 1); return b; } },
        { "last offset short",     [size] (juce::MemoryBlock b) { putLE64 (b, 24 + 8 * 128, size - 1); return b; } },
        { "frame not WebP",        [] (juce::MemoryBlock b) { const auto at = (size_t) getLE64 (b, 24 + 8 * 9); b[(int) at] = 'X'; return b; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // c.mutate takes valid by value, so each case starts from the unchanged bank.
        OpenedBank opened (c.mutate (valid));
        EXPECT_FALSE (opened.opened);
        EXPECT_FALSE (opened.bank.ready);
        // A refused bank must give null images for any index, never stale or partial frames.
        EXPECT_TRUE (opened.bank.frame (0).isNull());
        EXPECT_TRUE (opened.bank.frame (64).isNull());
    }
}

TEST (FrameBankOpen, RejectsMissingFileAndFrameOfOtherSize)
{
    {
        TempFolder temp;
        OmbrinFrameBank bank;
        EXPECT_FALSE (bank.open (temp.file ("absent.oframes")));
        EXPECT_TRUE (bank.frame (0).isNull());
    }
    {
        TempFolder temp;
        OmbrinFrameBank bank;
        EXPECT_FALSE (bank.open (temp.folder));   // a folder is not a bank
    }
    {
        std::vector<Bytes> frames (128, plainLossless());
        // One 1024 x 512 frame among 127 of 1024 x 1024 is enough to refuse the whole bank.
        frames[77] = frame1024x512();
        OpenedBank opened (ombrin::artgen::buildFrameBank (frames));
        EXPECT_FALSE (opened.opened);
        EXPECT_FALSE (opened.bank.ready);
    }
}

TEST (FrameBankOpen, AcceptsPaddingAfterTheTableAndMixedEncodings)
{
    BankLayout layout;
    // The smallest first offset is 1056, where the 129-entry table ends; 1100 leaves 44 bytes of
    // padding that the bank must skip.
    layout.firstOffset = 1100;

    std::vector<Bytes> frames (128, plainLossy());
    // Frame 0 is lossy and frame 1 lossless, so one bank holds both encodings.
    frames[1] = plainLossless();

    OpenedBank opened (ombrin::artgen::buildFrameBank (frames, layout));
    ASSERT_TRUE (opened.opened);
    EXPECT_EQ (opened.bank.offsets.size(), 129u);
    EXPECT_EQ (opened.bank.offsets.front(), 1100u);

    // Frame 0 is decoded into slot 0 with stamp 1.
    EXPECT_EQ (opened.bank.cache[0].index, 0);
    EXPECT_EQ (opened.bank.cache[0].lastUse, 1u);
    EXPECT_EQ (opened.bank.useClock, 1u);

    // Lossy without alpha decodes opaque, close to the encoded colour.
    const auto lossy = opened.bank.frame (0);
    ASSERT_TRUE (lossy.isValid());
    EXPECT_EQ (lossy.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (lossy.getWidth(), 1024);
    EXPECT_EQ (lossy.getHeight(), 1024);
    const auto p = pixelAt (lossy, 512, 512);
    EXPECT_EQ (p.getAlpha(), 255);
    // The tolerance of 4 allows for lossy compression of plainLossy's 0xff3366cc fill.
    EXPECT_NEAR (p.getRed(), 0x33, 4);
    EXPECT_NEAR (p.getGreen(), 0x66, 4);
    EXPECT_NEAR (p.getBlue(), 0xcc, 4);

    // Lossless with alpha 0x80: colour 0x326496 premultiplied.
    const auto lossless = opened.bank.frame (1);
    ASSERT_TRUE (lossless.isValid());
    const auto q = pixelAt (lossless, 3, 1000);
    EXPECT_EQ (q.getAlpha(), 0x80);
    // 0x32 is 50, and 50 * 128 / 255 is 25.1, so the expected red is 25.
    EXPECT_EQ (q.getRed(), (int) std::lround (0x32 * 128 / 255.0));
    EXPECT_EQ (q.getGreen(), (int) std::lround (0x64 * 128 / 255.0));
    EXPECT_EQ (q.getBlue(), (int) std::lround (0x96 * 128 / 255.0));
}

TEST (FrameBankDecode, PremultipliesEveryAlphaAndColourPairExactly)
{
    // Rows 0..255 carry alpha = row; columns 0..255 carry colour values.
    std::vector<std::uint8_t> bgra (1024 * 1024 * 4, 0);

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            // Byte offset of pixel (x, y) in a BGRA buffer 1024 pixels wide; every pixel outside
            // the 256 x 256 pattern stays all zero.
            auto* p = bgra.data() + ((size_t) y * 1024 + (size_t) x) * 4;
            p[0] = (std::uint8_t) x;
            p[1] = (std::uint8_t) (255 - x);
            p[2] = (std::uint8_t) ((x * 7) & 255);
            p[3] = (std::uint8_t) y;
        }

    // The worked example: B 100, G 200, R 255, A 128 -> B 50, G 100, R 128.
    const std::uint8_t example[4] = { 100, 200, 255, 128 };
    // Row 300 lies outside the 256-row pattern, so this pixel overwrites nothing the loop checks.
    std::memcpy (bgra.data() + ((size_t) 300 * 1024 + 300) * 4, example, 4);

    const auto frame = ombrin::artgen::encodeWebPBGRA (bgra.data(), 1024, 1024,
                                                       ombrin::artgen::WebPMode::lossless, 0.0f, 0);
    ASSERT_FALSE (frame.empty());

    // Every index holds this frame; frame 5 is read so that the check runs on a fresh decode
    // rather than on frame 0, which open decoded.
    OpenedBank opened (bankOf (frame));
    ASSERT_TRUE (opened.opened);
    const auto image = opened.bank.frame (5);
    ASSERT_TRUE (image.isValid());

    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
    int mismatches = 0;

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
        {
            const auto* src = bgra.data() + ((size_t) y * 1024 + (size_t) x) * 4;
            // The decoded bytes are compared in the same B, G, R, A order as the source buffer.
            const auto* out = bitmap.getPixelPointer (x, y);

            for (int c = 0; c < 3; ++c)
                mismatches += out[c] != (std::uint8_t) std::lround (src[c] * src[3] / 255.0);

            mismatches += out[3] != src[3];
        }

    EXPECT_EQ (mismatches, 0);

    const auto* ex = bitmap.getPixelPointer (300, 300);
    EXPECT_EQ (ex[0], 50);
    EXPECT_EQ (ex[1], 100);
    EXPECT_EQ (ex[2], 128);
    EXPECT_EQ (ex[3], 128);

    // Alpha 0 gives four zero bytes although the stored colour was not zero.
    const auto* clear = bitmap.getPixelPointer (200, 0);
    EXPECT_EQ (clear[0] | clear[1] | clear[2] | clear[3], 0);

    // Alpha 255 leaves the colours as they are.
    const auto* opaque = bitmap.getPixelPointer (77, 255);
    EXPECT_EQ (opaque[0], 77);
    EXPECT_EQ (opaque[1], 255 - 77);
    EXPECT_EQ (opaque[2], (77 * 7) & 255);
}

TEST (FrameBankCache, FollowsLeastRecentlyUsedOrder)
{
    // Runs twice: once filling the cache in order, and once reading frame 0 again before the next
    // decode, which changes which slot holds the oldest stamp.
    for (const bool reuseFrame0 : { false, true })
    {
        SCOPED_TRACE (reuseFrame0 ? "frame 0 reused" : "plain fill");
        OpenedBank opened (bankOf (plainLossless()));
        ASSERT_TRUE (opened.opened);
        auto& bank = opened.bank;

        for (int i = 1; i <= 7; ++i)
        {
            // Open already put frame 0 in slot 0 with stamp 1, so frame i lands in slot i with
            // stamp i + 1.
            ASSERT_TRUE (bank.frame (i).isValid());
            EXPECT_EQ (bank.cache[(size_t) i].index, i);
            EXPECT_EQ (bank.cache[(size_t) i].lastUse, (std::uint64_t) i + 1);
        }

        if (reuseFrame0)
        {
            ASSERT_TRUE (bank.frame (0).isValid());
            EXPECT_EQ (bank.cache[0].lastUse, 9u);
        }

        // Frame 8 must replace the slot with the lowest stamp: slot 0 (stamp 1) in the plain run,
        // or slot 1 (stamp 2) once frame 0 has been restamped to 9. Frame 8's own stamp is then 9
        // or 10.
        ASSERT_TRUE (bank.frame (8).isValid());
        const size_t victim = reuseFrame0 ? 1 : 0;
        EXPECT_EQ (bank.cache[victim].index, 8);
        EXPECT_EQ (bank.cache[victim].lastUse, reuseFrame0 ? 10u : 9u);
        EXPECT_EQ (bank.cache[reuseFrame0 ? 0 : 1].index, reuseFrame0 ? 0 : 1);
    }
}

TEST (FrameBankCache, HitsSharePixelsAndLimitTheIndex)
{
    OpenedBank opened (bankOf (plainLossless()));
    ASSERT_TRUE (opened.opened);
    auto& bank = opened.bank;

    const auto first = bank.frame (0);
    // -5 is clamped to 0, a hit that shares frame 0's pixels. The two hits raise useClock from 1
    // to 3 without decoding.
    const auto clamped = bank.frame (-5);
    EXPECT_EQ (first.getPixelData(), clamped.getPixelData());
    EXPECT_EQ (bank.cache[1].index, -1);   // nothing decoded for the hit
    EXPECT_EQ (bank.useClock, 3u);

    // 500 is clamped to 127, the last frame, which is decoded into the empty slot 1.
    const auto last = bank.frame (500);
    ASSERT_TRUE (last.isValid());
    EXPECT_EQ (bank.cache[1].index, 127);
    EXPECT_EQ (last.getPixelData(), bank.frame (127).getPixelData());

    // A caller's copy keeps its pixels after its slot is reused.
    const auto kept = bank.frame (10);
    const auto keptPixel = pixelAt (kept, 1, 1).getNativeARGB();
    // Twenty more decodes cycle through the cache, so the slot that held frame 10 is reused while
    // kept still refers to its own pixels.
    for (int i = 20; i < 40; ++i)
        bank.frame (i);
    EXPECT_EQ (pixelAt (kept, 1, 1).getNativeARGB(), keptPixel);
}

TEST (FrameBankDecode, UndecodableFramesGiveNullAndLeaveTheCache)
{
    {
        // Frame 0 fails: open reports false, but the bank stays ready.
        std::vector<Bytes> frames (128, plainLossless());
        frames[0] = undecodableFrame();
        OpenedBank opened (ombrin::artgen::buildFrameBank (frames));
        EXPECT_FALSE (opened.opened);
        EXPECT_TRUE (opened.bank.ready);
        // The failed decode of frame 0 during open leaves useClock at 0 and slot 0 empty, so frame
        // 1 takes slot 0.
        EXPECT_EQ (opened.bank.useClock, 0u);
        EXPECT_TRUE (opened.bank.frame (0).isNull());
        EXPECT_TRUE (opened.bank.frame (1).isValid());
        EXPECT_EQ (opened.bank.cache[0].index, 1);
    }
    {
        std::vector<Bytes> frames (128, plainLossless());
        frames[42] = undecodableFrame();
        OpenedBank opened (ombrin::artgen::buildFrameBank (frames));
        ASSERT_TRUE (opened.opened);

        // Tried twice to show that a failure is not cached: each call decodes again and returns
        // null, leaving useClock at the 1 that open set and slot 1 empty with stamp 0.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            EXPECT_TRUE (opened.bank.frame (42).isNull());
            EXPECT_EQ (opened.bank.useClock, 1u);
            EXPECT_EQ (opened.bank.cache[1].index, -1);
            EXPECT_EQ (opened.bank.cache[1].lastUse, 0u);
        }
    }
}

TEST (FrameBankOpen, RefusesASecondOpen)
{
    OpenedBank opened (bankOf (plainLossless()));
    ASSERT_TRUE (opened.opened);
    // A second open on a ready bank returns false and leaves the frames already there usable.
    EXPECT_FALSE (opened.bank.open (opened.temp.file ("bank.oframes")));
    EXPECT_TRUE (opened.bank.ready);
    EXPECT_TRUE (opened.bank.frame (3).isValid());
}

TEST (FrameBankGenerated, KnobPointerTurnsClockwiseThroughTheTop)
{
    OmbrinFrameBank bank;
    // Opens the generated artwork rather than a bank built in the test, so this checks the drawing
    // itself.
    ASSERT_TRUE (bank.open (generatedArtwork().getChildFile ("dark_matter_fine.oframes")));

    // Brightness along the pointer's direction for a frame.
    auto brightnessAt = [&] (int index, double angle)
    {
        const auto image = bank.frame (index);
        // Samples at 1024 * 0.40 * 0.7 = 286.72 pixels from the centre (512, 512). The angle runs
        // clockwise from straight up, since x grows with sin and y falls with cos.
        const double r = 1024 * 0.40 * 0.7;
        const int x = (int) std::lround (512 + r * std::sin (angle));
        const int y = (int) std::lround (512 - r * std::cos (angle));
        const auto p = pixelAt (image, x, y);
        return (p.getRed() + p.getGreen() + p.getBlue()) / 3;
    };

    const double pi = juce::MathConstants<double>::pi;
    // Frame 0 points at 5 pi / 4 and frame 127 at 11 pi / 4, 1.5 pi further on; frame i lies i /
    // 127 of that sweep past frame 0.
    const struct { int index; double angle; } pointers[] = {
        { 0, 5 * pi / 4 }, { 127, 11 * pi / 4 }, { 42, 5 * pi / 4 + 42.0 / 127 * 1.5 * pi }, { 85, 5 * pi / 4 + 85.0 / 127 * 1.5 * pi },
    };

    for (const auto& p : pointers)
    {
        SCOPED_TRACE (p.index);
        EXPECT_GT (brightnessAt (p.index, p.angle), 180);                 // the light pointer
        // The spot a quarter turn clockwise from the pointer must be dark, so a frame that is
        // bright all over fails.
        EXPECT_LT (brightnessAt (p.index, p.angle + pi * 0.5), 90);       // dark body a quarter turn away
    }

    // The corners are transparent so the arcs under the knob show.
    EXPECT_EQ (pixelAt (bank.frame (0), 5, 5).getAlpha(), 0);
}
