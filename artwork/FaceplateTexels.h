#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// The faceplate picture as texture data: straight (not premultiplied) red,
// green, blue and alpha bytes per pixel, top row first, each pixel the
// colour that juce::Image::BitmapData::getPixelColour gives for it.
// `texels` holds width x height x 4 bytes.
void straightTexels (const juce::Image& picture, std::uint8_t* texels);

// The same, one getPixelColour call per pixel: the reference that the fast
// conversion above must equal.
void straightTexelsPerPixel (const juce::Image& picture, std::uint8_t* texels);
