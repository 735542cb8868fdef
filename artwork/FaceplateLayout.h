#pragma once

// Where things sit on the faceplate, shared by the artwork generator, which
// draws the faceplate, its overlay and the number atlas, and by the window,
// which lays its knob and value box over them. Positions and sizes are in
// faceplate widths unless they say pixels.
namespace ombrin::faceplate
{
// The faceplate picture in pixels, as drawn and as rendered. The window keeps
// the same aspect (1.2, height / width).
inline constexpr int width = 1280;
inline constexpr int height = 1536;
inline constexpr float aspect = (float) height / (float) width;

// The knob's square: left and top edges, and side.
inline constexpr float knobLeft = 0.17f;
inline constexpr float knobTop = 0.288f;
inline constexpr float knobSide = 0.66f;

// The value box below the knob, from the knob square's top left corner.
inline constexpr float valueLeft = 0.12f;
inline constexpr float valueTop = 0.69719994f;
inline constexpr float valueWidth = 0.42f;
inline constexpr float valueHeight = 0.087f;

// The number atlas: the numbers 0 to 100 row by row, each in a cell of
// faceplate pixels, shown in the value box at the faceplate's scale.
inline constexpr int cellWidth = 220;
inline constexpr int cellHeight = 112;
inline constexpr int cellColumns = 11;
inline constexpr int cellRows = 10;
} // namespace ombrin::faceplate
