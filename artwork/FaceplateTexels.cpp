/*
 * Turns a picture into straight RGBA bytes, four per pixel and top row first. straightTexels walks
 * ARGB pictures row by row through line pointers, unpremultiplying each pixel; any other format
 * goes to straightTexelsPerPixel, which reads each pixel's colour and is the reference the row
 * walk must match.
 */
#include "FaceplateTexels.h"

void straightTexelsPerPixel (const juce::Image& picture, std::uint8_t* texels)
{
    const int w = picture.getWidth();
    const int h = picture.getHeight();
    const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto c = bitmap.getPixelColour (x, y);
            // Pixel (x, y) starts at byte (y * w + x) * 4, computed in size_t; with w = 1280, x =
            // 2 and y = 1 that is 5128.
            auto* t = texels + ((size_t) y * (size_t) w + (size_t) x) * 4;
            t[0] = c.getRed();
            t[1] = c.getGreen();
            t[2] = c.getBlue();
            t[3] = c.getAlpha();
        }
    }
}

void straightTexels (const juce::Image& picture, std::uint8_t* texels)
{
    // Pictures with alpha come premultiplied; the row walk below undoes it
    // exactly as getPixelColour does. Other formats take the reference path.
    if (picture.getFormat() != juce::Image::ARGB)
    {
        straightTexelsPerPixel (picture, texels);
        return;
    }

    const int w = picture.getWidth();
    const int h = picture.getHeight();
    const juce::Image::BitmapData bitmap (picture, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        const auto* source = bitmap.getLinePointer (y);
        // Output rows are packed at w * 4 bytes, whatever the bitmap's own line stride.
        auto* t = texels + (size_t) y * (size_t) w * 4;

        // The source advances by the bitmap's pixel stride, not by a fixed 4 bytes.
        for (int x = 0; x < w; ++x, source += bitmap.pixelStride, t += 4)
        {
            const auto p = reinterpret_cast<const juce::PixelARGB*> (source)->getUnpremultiplied();
            t[0] = p.getRed();
            t[1] = p.getGreen();
            t[2] = p.getBlue();
            t[3] = p.getAlpha();
        }
    }
}
