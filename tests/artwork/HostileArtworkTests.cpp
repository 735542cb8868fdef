// Damaged and hostile artwork files against the file reading, the frame bank
// and the artwork set, with real files made here: FIFOs, device links,
// oversized and truncated files, pictures whose headers lie about their size,
// animated and bare WebP frames.
#include "ArtworkFiles.h"
#include "ArtworkFixtures.h"
#include "HostileFiles.h"
#include "OmbrinArtwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace fixtures;
namespace files = ombrin::artworkfiles;

namespace
{
    Bytes pngBytes (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        const auto* p = static_cast<const std::uint8_t*> (out.getData());
        return Bytes (p, p + out.getDataSize());
    }

    Bytes jpegBytes (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream (image, out);
        const auto* p = static_cast<const std::uint8_t*> (out.getData());
        return Bytes (p, p + out.getDataSize());
    }

    juce::Image flat (int w, int h)
    {
        juce::Image image (juce::Image::RGB, w, h, false);
        image.clear (image.getBounds(), juce::Colour (0xff336699));
        return image;
    }

    // A GIF of `w` x `h` (a logical screen of 1 x 1) with a global palette,
    // a graphic control extension whose first block is empty, a comment
    // extension holding ',' bytes, and one image of a single LZW code stream.
    Bytes gif (int w, int h)
    {
        Bytes b { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0 };
        b.insert (b.end(), { 0, 0, 0, 0xff, 0xff, 0xff });                    // 2-colour palette
        b.insert (b.end(), { '!', 0xf9, 0, 4, 0, 0, 0, 0, 0 });               // control: empty block first
        b.insert (b.end(), { '!', 0xfe, 3, ',', ',', ',', 0 });               // comment
        b.insert (b.end(), { ',', 0, 0, 0, 0, (std::uint8_t) w, (std::uint8_t) (w >> 8),
                             (std::uint8_t) h, (std::uint8_t) (h >> 8), 0 });
        b.insert (b.end(), { 2, 2, 0x44, 0x01, 0, ';' });                     // LZW: clear, 0, end
        return b;
    }

    // The lossless plain frame's VP8L chunk (header and payload) out of its RIFF container.
    Bytes vp8lChunk()
    {
        const auto file = plainLossless();
        return Bytes (file.begin() + 12, file.end());
    }

    void putLE (Bytes& b, std::uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back ((std::uint8_t) (v >> (8 * i)));
    }

    void putTag (Bytes& b, const char* tag) { b.insert (b.end(), tag, tag + 4); }

    // An animated WebP of 1024 x 1024 with one frame: VP8X, ANIM and ANMF chunks.
    Bytes animatedFrame()
    {
        const auto frame = vp8lChunk();
        Bytes body;
        putTag (body, "WEBP");
        putTag (body, "VP8X");
        putLE (body, 10, 4);
        putLE (body, 0x02, 4);                                // animation flag, reserved bytes
        putLE (body, 1023, 3);
        putLE (body, 1023, 3);
        putTag (body, "ANIM");
        putLE (body, 6, 4);
        putLE (body, 0, 4);                                   // background colour
        putLE (body, 0, 2);                                   // loop count
        putTag (body, "ANMF");
        putLE (body, (std::uint32_t) (16 + frame.size()), 4);
        putLE (body, 0, 3);
        putLE (body, 0, 3);                                   // offset
        putLE (body, 1023, 3);
        putLE (body, 1023, 3);                                // size
        putLE (body, 100, 3);                                 // duration
        body.push_back (0);                                   // flags
        body.insert (body.end(), frame.begin(), frame.end());

        Bytes riff;
        putTag (riff, "RIFF");
        putLE (riff, (std::uint32_t) body.size(), 4);
        riff.insert (riff.end(), body.begin(), body.end());
        return riff;
    }

    struct SetOutcome
    {
        bool complete, plateReady, faceplate, bankReady, atlas;
    };

    SetOutcome loadSet (const juce::File& folder)
    {
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", folder.getFullPathName().toRawUTF8());
        OmbrinArtwork artwork;
        return { artwork.complete, artwork.plateReady(), artwork.faceplate().isValid(), artwork.frameBank.ready,
                 artwork.numberAtlas.isValid() };
    }
}

TEST (ArtworkFileRead, OnlyRegularFilesWithinTheirCap)
{
    TempFolder temp;
    const juce::MemoryBlock nine ("123456789", 9);
    ASSERT_TRUE (writeBlock (temp.file ("nine"), nine));
    ASSERT_TRUE (hostile::makeLink (temp.file ("link"), temp.file ("nine").getFullPathName().toRawUTF8()));
    ASSERT_TRUE (hostile::makeLink (temp.file ("zero"), "/dev/zero"));
    ASSERT_TRUE (hostile::makeLink (temp.file ("dangling"), temp.file ("absent").getFullPathName().toRawUTF8()));
    ASSERT_TRUE (hostile::makeFifo (temp.file ("fifo")));
    ASSERT_TRUE (temp.file ("empty").create());
    ASSERT_TRUE (temp.file ("folder").createDirectory());

    const struct { const char* name; size_t cap; bool accepted; size_t size; } cases[] = {
        { "nine",     9,  true,  9 },    // exactly at the cap
        { "nine",     8,  false, 0 },    // one byte over
        { "link",     64, true,  9 },    // a link to a regular file
        { "empty",    64, true,  0 },
        { "zero",     64, false, 0 },    // a character device, through a link
        { "fifo",     64, false, 0 },    // would block a plain open
        { "folder",   64, false, 0 },
        { "absent",   64, false, 0 },
        { "dangling", 64, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " cap " + juce::String ((int) c.cap));
        juce::MemoryBlock contents ("stale", 5);
        EXPECT_EQ (files::readRegularFile (temp.file (c.name), c.cap, contents), c.accepted);
        EXPECT_EQ (contents.getSize(), c.size);

        if (c.accepted && c.size == 9)
        {
            EXPECT_EQ (contents, nine);
        }
    }
}

TEST (ArtworkPicture, HeaderDimensionsAreTheDecodedOnes)
{
    // A real PNG: the header's dimensions are the decoded picture's.
    const Bytes png = pngBytes (flat (37, 23));
    int w = 0, h = 0;
    ASSERT_TRUE (files::pictureDimensions (png.data(), png.size(), w, h));
    EXPECT_EQ (w, 37);
    EXPECT_EQ (h, 23);

    const auto decoded = juce::ImageFileFormat::loadFrom (png.data(), png.size());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getWidth(), 37);
    EXPECT_EQ (decoded.getHeight(), 23);

    // Cut-short headers and other formats give no dimensions, even those
    // the framework decodes.
    const Bytes pictureGif = gif (3, 2), jpeg = jpegBytes (flat (41, 19));
    const Bytes unknown { 'B', 'M', 0, 0, 0, 0, 0, 0 };
    EXPECT_FALSE (files::pictureDimensions (png.data(), 23, w, h));
    EXPECT_FALSE (files::pictureDimensions (pictureGif.data(), pictureGif.size(), w, h));
    EXPECT_FALSE (files::pictureDimensions (jpeg.data(), jpeg.size(), w, h));
    EXPECT_FALSE (files::pictureDimensions (unknown.data(), unknown.size(), w, h));
    EXPECT_FALSE (files::pictureDimensions (nullptr, 0, w, h));
}

TEST (ArtworkPicture, OnlyPngsAreDecoded)
{
    // Pictures that the framework takes for images it can decode, under a
    // picture's name: only the PNG loads. (Only the format is asked for: the
    // framework's GIF decoder reads before its buffer on every GIF.)
    const struct { const char* name; Bytes bytes; bool loads; } cases[] = {
        { "PNG",  pngBytes (flat (5, 5)),  true  },
        { "JPEG", jpegBytes (flat (5, 5)), false },
        { "GIF",  gif (3, 2),              false },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        ASSERT_NE (juce::ImageFileFormat::findImageFormatForStream (stream), nullptr);
        const auto file = temp.file ("faceplate.png");
        ASSERT_TRUE (hostile::writeBytes (file, c.bytes));
        EXPECT_EQ (files::loadPicture (file).isValid(), c.loads);
    }
}

TEST (ArtworkPicture, DamagedPngsDecodeSafelyWithinTheirHeaderDimensions)
{
    // Every cut and every single byte set to 0x00 or 0xff, fed to the decoder
    // when the header check admits it: the process lives through libpng's
    // error path, and whatever decodes has no side larger than the header
    // check found.
    const struct { const char* name; Bytes bytes; } pictures[] = {
        { "RGB PNG",  pngBytes (flat (37, 23)) },
        { "ARGB PNG", pngBytes (juce::Image (juce::Image::ARGB, 19, 7, true)) },
    };

    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.name);
        std::vector<Bytes> damaged;

        for (size_t n = 5; n < p.bytes.size(); ++n)
            damaged.emplace_back (p.bytes.begin(), p.bytes.begin() + (long) n);

        for (size_t i = 0; i < p.bytes.size(); ++i)
            for (const std::uint8_t value : { 0x00, 0xff })
            {
                damaged.push_back (p.bytes);
                damaged.back()[i] = value;
            }

        int decodedCount = 0;

        for (const auto& bytes : damaged)
        {
            // As loadPicture does: only what the header check admits reaches the decoder.
            int w = 0, h = 0;

            if (! files::pictureDimensions (bytes.data(), bytes.size(), w, h)
                 || w > files::maxPictureSide || h > files::maxPictureSide)
                continue;

            const auto decoded = juce::ImageFileFormat::loadFrom (bytes.data(), bytes.size());

            if (decoded.isNull())
                continue;

            ++decodedCount;
            EXPECT_GE (w, decoded.getWidth());
            EXPECT_GE (h, decoded.getHeight());
        }

        EXPECT_GT (decodedCount, 0);
    }
}

TEST (ArtworkPicture, PicturesLargerThanTheWindowUsesAreRefusedBeforeDecoding)
{
    TempFolder temp;

    // JPEGs with a frame header announcing 60000 x 50000: the only one, a
    // second one after the picture data, or only inside an application
    // segment, where the decoder never looks.
    const Bytes hugeFrameHeader { 0xff, 0xc0, 0, 11, 8, 50000 >> 8, 50000 & 0xff, 60000 >> 8, 60000 & 0xff, 1, 1, 0x11, 0 };
    const auto small = jpegBytes (flat (8, 8));
    auto hugeJpeg = small;
    for (size_t i = 0; i + 9 <= hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xff && hugeJpeg[i + 1] == 0xc0)
            std::copy (hugeFrameHeader.begin() + 5, hugeFrameHeader.begin() + 9, hugeJpeg.begin() + (long) i + 5);

    auto secondHeader = small;
    secondHeader.insert (secondHeader.end() - 2, hugeFrameHeader.begin(), hugeFrameHeader.end());

    auto inApplicationData = small;
    Bytes app1 { 0xff, 0xe1, 0, (std::uint8_t) (2 + hugeFrameHeader.size()) };
    app1.insert (app1.end(), hugeFrameHeader.begin(), hugeFrameHeader.end());
    inApplicationData.insert (inApplicationData.begin() + 2, app1.begin(), app1.end());

    const int side = files::maxPictureSide;
    const struct { const char* name; Bytes bytes; bool loads; } cases[] = {
        { "widest accepted",            pngBytes (flat (side, 1)),         true  },
        { "tallest accepted",           pngBytes (flat (1, side)),         true  },
        { "one pixel too wide",         pngBytes (flat (side + 1, 1)),     false },
        { "one pixel too tall",         pngBytes (flat (1, side + 1)),     false },
        { "PNG of 1,000,000 squared",   hostile::pngAnnouncing (1000000, 1000000), false },
        { "PNG of 2^31 x 1",            hostile::pngAnnouncing (0x80000000u, 1), false },
        // Not PNGs: refused whatever their sizes.
        { "JPEG of 60000 x 50000",      hugeJpeg,                          false },
        { "JPEG, second frame header",  secondHeader,                      false },
        { "JPEG, header in APP1 data",  inApplicationData,                 false },
        { "GIF image of 65535 squared", gif (65535, 65535),                false },
        { "GIF within the limit",       gif (side, 2),                     false },
        { "GIF image of no width",      gif (0, 2),                        false },
        { "GIF image of no height",     gif (3, 0),                        false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file ("picture");
        ASSERT_TRUE (hostile::writeBytes (file, c.bytes));
        EXPECT_EQ (files::loadPicture (file).isValid(), c.loads);
    }

    // The 1,000,000-pixel-square PNG is small: only its header is hostile.
    EXPECT_LT (hostile::pngAnnouncing (1000000, 1000000).size(), 4000u);
}

TEST (ArtworkShader, TextIsCappedAndReadOnlyFromRegularFiles)
{
    TempFolder temp;
    const auto shader = ombrin::artgen::liquidLightShader();

    // Padded with spaces to exactly the cap: still a shader.
    juce::String padded = shader;
    padded << juce::String::repeatedString (" ", (int) files::maxShaderBytes - (int) shader.getNumBytesAsUTF8());
    ASSERT_TRUE (temp.file ("at-cap.glsl").replaceWithText (padded, false, false, nullptr));
    ASSERT_TRUE (temp.file ("over-cap.glsl").replaceWithText (padded + " ", false, false, nullptr));
    ASSERT_TRUE (temp.file ("bom.glsl").replaceWithText (shader, false, true, nullptr));

    EXPECT_EQ (files::loadShaderText (temp.file ("at-cap.glsl")), padded);
    EXPECT_TRUE (files::loadShaderText (temp.file ("over-cap.glsl")).isEmpty());

    // The text decodes as juce::File::loadFileAsString decodes it.
    EXPECT_EQ (files::loadShaderText (temp.file ("bom.glsl")), temp.file ("bom.glsl").loadFileAsString());

    // A link to an endless device is refused at once, not read until memory runs out.
    ASSERT_TRUE (hostile::makeLink (temp.file ("zero.glsl"), "/dev/zero"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE (files::loadShaderText (temp.file ("zero.glsl")).isEmpty());
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
}

TEST (ArtworkSet, DamagedFilesTakeTheUnreadablePath)
{
    TempFolder temp;
    const auto huge = hostile::pngAnnouncing (1000000, 1000000);

    using Damage = std::function<bool (const juce::File& folder)>;
    const auto replaceBy = [] (const char* name, Bytes bytes) -> Damage
    {
        return [name, bytes] (const juce::File& f) { return hostile::writeBytes (f.getChildFile (name), bytes); };
    };
    const auto fifo = [] (const char* name) -> Damage
    {
        return [name] (const juce::File& f) { return hostile::makeFifo (f.getChildFile (name)); };
    };
    const auto cut = [] (const char* name, size_t bytes) -> Damage
    {
        return [name, bytes] (const juce::File& f) { return hostile::truncateInPlace (f.getChildFile (name), (off_t) bytes); };
    };
    const auto zero = [] (const char* name) -> Damage
    {
        return [name] (const juce::File& f) { return hostile::makeLink (f.getChildFile (name), "/dev/zero"); };
    };

    const struct { const char* name; Damage damage; SetOutcome expected; } cases[] = {
        //                                                         complete plate  static bank   atlas
        { "faceplate of 1,000,000 squared", replaceBy ("faceplate.png", huge),    { false, false, false, true,  true  } },
        { "atlas of 1,000,000 squared",     replaceBy ("number_atlas.png", huge), { false, true,  false, true,  false } },
        { "overlay of 1,000,000 squared",   replaceBy ("signature_overlay.png", huge), { false, true, false, true, true } },
        { "frame bank is a FIFO",           fifo ("dark_matter_fine.oframes"),    { false, true,  false, false, true  } },
        { "faceplate is a FIFO",            fifo ("faceplate.png"),               { false, false, false, true,  true  } },
        { "shader is a FIFO",               fifo ("liquid_light.glsl"),           { true,  false, true,  true,  true  } },
        { "atlas is a FIFO",                fifo ("number_atlas.png"),            { false, true,  false, true,  false } },
        { "faceplate cut short",            cut ("faceplate.png", 20000),         { false, false, false, true,  true  } },
        { "atlas cut short",                cut ("number_atlas.png", 5000),       { false, true,  false, true,  false } },
        { "shader links to /dev/zero",      zero ("liquid_light.glsl"),           { true,  false, true,  true,  true  } },
        { "faceplate links to /dev/zero",   zero ("faceplate.png"),               { false, false, false, true,  true  } },
        { "frame bank links to /dev/zero",  zero ("dark_matter_fine.oframes"),    { false, true,  false, false, true  } },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = temp.file (juce::String (n++));
        copyArtwork (folder);
        ASSERT_TRUE (c.damage (folder));

        const auto start = std::chrono::steady_clock::now();
        const auto got = loadSet (folder);
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (20));

        EXPECT_EQ (got.complete, c.expected.complete);
        EXPECT_EQ (got.plateReady, c.expected.plateReady);
        EXPECT_EQ (got.faceplate, c.expected.faceplate);
        EXPECT_EQ (got.bankReady, c.expected.bankReady);
        EXPECT_EQ (got.atlas, c.expected.atlas);
    }
}

TEST (FrameBankFile, TruncatedOrRewrittenInPlaceWhileInUse)
{
    TempFolder temp;
    const auto file = temp.file ("bank.oframes");

    std::vector<Bytes> frames (128, plainLossless());
    frames[5] = plainLossy();
    ASSERT_TRUE (writeBlock (file, ombrin::artgen::buildFrameBank (frames)));

    OmbrinFrameBank bank;
    ASSERT_TRUE (bank.open (file));

    // The way an in-place copy starts: the same file cut to nothing, then
    // written again with other contents.
    ASSERT_TRUE (hostile::truncateInPlace (file, 0));

    for (int i = 1; i < 128; i += 9)
        EXPECT_TRUE (bank.frame (i).isValid()) << i;

    const auto lossy = bank.frame (5);
    ASSERT_TRUE (lossy.isValid());
    EXPECT_NEAR (pixelAt (lossy, 10, 10).getBlue(), 0xcc, 4);

    const auto other = bankOf (losslessFrame (0xff000000u));
    ASSERT_TRUE (hostile::rewriteInPlace (file, other.getData(), other.getSize()));

    // Frames decoded now still come from the bytes validated at open.
    const auto later = bank.frame (126);
    ASSERT_TRUE (later.isValid());
    EXPECT_EQ (pixelAt (later, 3, 3).getAlpha(), 0x80);
}

TEST (FrameBankOpen, RefusesAnimatedAndBareFrames)
{
    const auto animated = animatedFrame();

    // The crafted animation passes the plain header check with 1024 x 1024,
    // and never decodes: only a check for animation can keep it out.
    EXPECT_TRUE (passesHeaderCheckButNeverDecodes (animated));

    // Each bitstream is cut from one kept copy: iterators of two different
    // temporaries make no range.
    const auto losslessChunk = vp8lChunk();
    const auto lossyFile = plainLossy();
    const auto bareLossless = Bytes (losslessChunk.begin() + 8, losslessChunk.end());
    const auto bareLossy = Bytes (lossyFile.begin() + 20, lossyFile.end());

    const struct { const char* name; Bytes frame; } cases[] = {
        { "animated frame",                 animated },
        { "bare lossless bitstream",        bareLossless },
        { "bare lossy bitstream",           bareLossy },
        { "RIFF container of another kind", [] { auto b = plainLossless(); b[8] = 'A'; b[9] = 'V'; b[10] = 'I'; b[11] = ' '; return b; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<Bytes> frames (128, plainLossless());
        frames[5] = c.frame;

        TempFolder temp;
        ASSERT_TRUE (writeBlock (temp.file ("bank.oframes"), ombrin::artgen::buildFrameBank (frames)));
        OmbrinFrameBank bank;
        EXPECT_FALSE (bank.open (temp.file ("bank.oframes")));
        EXPECT_FALSE (bank.ready);
        EXPECT_TRUE (bank.frame (5).isNull());
    }
}

TEST (FrameBankFile, FifoAndOversizedBanksAreRefused)
{
    TempFolder temp;

    ASSERT_TRUE (hostile::makeFifo (temp.file ("fifo.oframes")));
    OmbrinFrameBank fromFifo;
    EXPECT_FALSE (fromFifo.open (temp.file ("fifo.oframes")));

    // A sparse file one byte over the cap: refused from its size alone.
    const auto big = temp.file ("big.oframes");
    ASSERT_TRUE (writeBlock (big, bankOf (plainLossless())));
    ASSERT_TRUE (hostile::truncateInPlace (big, (off_t) files::maxFrameBankBytes + 1));
    OmbrinFrameBank oversized;
    EXPECT_FALSE (oversized.open (big));
    EXPECT_EQ (oversized.contents->getSize(), 0u);
}
