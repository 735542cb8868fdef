/*
 * Shared helpers for the artwork tests: a temporary folder deleted with its contents on
 * destruction, WebP frames encoded once and then reused, banks of 128 copies of one frame, file
 * writers, a copy of the generated artwork set with chosen files left out, and an environment
 * variable set for one scope and then restored. Frames and banks come from the ombrin::artgen
 * encoders. The check of header against decode calls libwebp directly.
 */
#include "ArtworkFixtures.h"

#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>

namespace fixtures
{
    namespace
    {
        // A new folder of this process's own: made and named in one step, so
        // that test programs running side by side never share one.
        juce::File newTempFolder()
        {
            auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ombrin_artwork_test_XXXXXX")
                            .getFullPathName()
                            .toStdString();
            // mkdtemp replaces the trailing XXXXXX in place and creates the folder in the same
            // call; if it fails the process stops, since no test can run without its folder.
            if (mkdtemp (path.data()) == nullptr)
            {
                std::perror ("mkdtemp");
                std::abort();
            }
            return juce::File (path);
        }
    }

    TempFolder::TempFolder() : folder (newTempFolder()) {}

    TempFolder::~TempFolder() { folder.deleteRecursively(); }

    Bytes losslessFrame (std::uint32_t fillBGRA)
    {
        // On a little-endian machine each 32-bit value lies in memory as B, G, R, A, so
        // 0x80326496u gives blue 0x96, green 0x64, red 0x32 and alpha 0x80, which the bank tests
        // check after premultiplying.
        std::vector<std::uint32_t> pixels (1024 * 1024, fillBGRA);
        return ombrin::artgen::encodeWebPBGRA (reinterpret_cast<const std::uint8_t*> (pixels.data()), 1024, 1024,
                                               ombrin::artgen::WebPMode::lossless, 0.0f, 0);
    }

    const Bytes& plainLossless()
    {
        // Encoded on the first call only; later calls return the same bytes, so the 1024 x 1024
        // encode runs once per process.
        static const Bytes frame = losslessFrame (0x80326496u);
        return frame;
    }

    const Bytes& plainLossy()
    {
        static const Bytes frame = []
        {
            juce::Image image (juce::Image::RGB, 1024, 1024, false);
            image.clear (image.getBounds(), juce::Colour (0xff3366cc));
            return ombrin::artgen::encodeWebP (image, ombrin::artgen::WebPMode::lossy, 90.0f, 0);
        }();
        return frame;
    }

    ::testing::AssertionResult passesHeaderCheckButNeverDecodes (const Bytes& frame)
    {
        int w = 0, h = 0;

        if (WebPGetInfo (frame.data(), frame.size(), &w, &h) == 0)
            return ::testing::AssertionFailure() << "the header check refuses it";

        if (w != 1024 || h != 1024)
            return ::testing::AssertionFailure() << "the header announces " << w << " x " << h;

        // A non-null result means libwebp decoded the data, so the frame cannot serve as an
        // undecodable one.
        if (WebPDecodeBGRA (frame.data(), frame.size(), &w, &h) != nullptr)
            return ::testing::AssertionFailure() << "it decodes";

        return ::testing::AssertionSuccess();
    }

    juce::MemoryBlock bankOf (const Bytes& frame, const ombrin::artgen::BankLayout& layout)
    {
        return ombrin::artgen::buildFrameBank (std::vector<Bytes> (128, frame), layout);
    }

    bool writeBlock (const juce::File& f, const juce::MemoryBlock& block)
    {
        return f.replaceWithData (block.getData(), block.getSize());
    }

    bool writePng (const juce::Image& image, const juce::File& f)
    {
        // Deleted first because a juce::FileOutputStream writes after any existing contents;
        // without this, an older PNG would stay in front of the new one.
        f.deleteFile();
        juce::FileOutputStream out (f);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    juce::File generatedArtwork() { return juce::File (OMBRIN_ARTWORK_DIR); }

    void copyArtwork (const juce::File& into, const juce::StringArray& leaveOut)
    {
        static const juce::StringArray allFiles { "dark_matter_fine.oframes", "faceplate.png", "liquid_light.glsl",
                                                  "signature_overlay.png", "number_atlas.png" };
        into.createDirectory();

        for (const auto& name : allFiles)
        {
            if (! leaveOut.contains (name))
            {
                // ASSERT_TRUE inside a helper returns only from the helper; the calling test
                // carries on and is marked failed.
                ASSERT_TRUE (generatedArtwork().getChildFile (name).copyFileTo (into.getChildFile (name)));
            }
        }
    }

    ScopedEnv::ScopedEnv (const char* n, const char* value) : name (n)
    {
        if (const char* v = std::getenv (n))
        {
            had = true;
            old = v;
        }

        // A null value removes the variable; any other value, an empty one included, is set.
        if (value == nullptr)
            unsetenv (n);
        else
            setenv (n, value, 1);
    }

    ScopedEnv::~ScopedEnv()
    {
        // Puts back the value saved at construction, or removes the variable if it had none.
        if (had)
            setenv (name.toRawUTF8(), old.toRawUTF8(), 1);
        else
            unsetenv (name.toRawUTF8());
    }

    juce::PixelARGB pixelAt (const juce::Image& image, int x, int y)
    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);
        // The bytes at (x, y) are read as a juce::PixelARGB whatever the image's format, so the
        // result only makes sense for ARGB images.
        return *reinterpret_cast<const juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
    }
}
