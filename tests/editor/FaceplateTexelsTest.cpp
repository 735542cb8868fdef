// The faceplate's texture data: the row walk gives the very bytes of the
// per-pixel reference, for every picture format and for the real picture.
#include <gtest/gtest.h>

#include <vector>

#include "FaceplateTexels.h"

namespace
{
std::vector<std::uint8_t> texelsOf (const juce::Image& picture, void (*convert) (const juce::Image&, std::uint8_t*))
{
    std::vector<std::uint8_t> texels ((size_t) picture.getWidth() * (size_t) picture.getHeight() * 4, 0xA5);
    convert (picture, texels.data());
    return texels;
}

// A picture of every alpha with colours up to it (premultiplied where the
// format has alpha), seeded so that every run sees the same pixels.
juce::Image noisePicture (juce::Image::PixelFormat format, int w, int h)
{
    juce::Image image (format, w, h, true);
    juce::Random random (1234);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = (juce::uint8) ((x + y * w) % 256);
            auto* p = bitmap.getPixelPointer (x, y);
            if (format == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (p)->setARGB (a, (juce::uint8) random.nextInt (a + 1),
                                                                (juce::uint8) random.nextInt (a + 1), (juce::uint8) random.nextInt (a + 1));
            else if (format == juce::Image::RGB)
                reinterpret_cast<juce::PixelRGB*> (p)->setARGB (255, (juce::uint8) random.nextInt (256),
                                                               (juce::uint8) random.nextInt (256), a);
            else
                *p = a;
        }
    return image;
}

TEST (FaceplateTexels, RowWalkEqualsThePerPixelReference)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE ((int) format);
        const auto picture = noisePicture (format, 37, 23);
        EXPECT_EQ (texelsOf (picture, straightTexels), texelsOf (picture, straightTexelsPerPixel));
    }

    // A clipped picture: lines longer than its width.
    const auto part = noisePicture (juce::Image::ARGB, 64, 40).getClippedImage ({ 5, 3, 30, 20 });
    EXPECT_EQ (texelsOf (part, straightTexels), texelsOf (part, straightTexelsPerPixel));

    const juce::File installed (juce::File (OMBRIN_ARTWORK_DIR).getChildFile ("faceplate.png"));
    if (installed.existsAsFile())
    {
        const auto picture = juce::ImageFileFormat::loadFrom (installed);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (texelsOf (picture, straightTexels), texelsOf (picture, straightTexelsPerPixel));
    }
}
} // namespace
