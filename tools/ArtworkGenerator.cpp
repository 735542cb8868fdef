/*
 * Draws the plug-in's artwork with JUCE graphics and writes it to a folder: a knob frame for each
 * pointer position, each encoded to WebP and packed into one frame bank file, plus a faceplate, a
 * signature overlay, a seven-segment number atlas and the body of a GLSL fragment shader.
 * writeArtwork spreads the knob frames over worker threads, which share an atomic counter that
 * hands out frame indices and a failure flag. After the workers finish, it builds the bank and
 * writes the other files in a fixed order, stopping at the first write that fails. A bank is an
 * 8-byte tag, four little-endian 32-bit header words, a table of 64-bit offsets with one entry
 * more than there are frames, and then the frame bytes. writeFuzzSeeds builds small banks from a
 * flat picture, including one with a cut-short frame and one cut to a fixed length.
 */
#include "ArtworkGenerator.h"

#include "FaceplateLayout.h"

#include <webp/encode.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ombrin::artgen
{
namespace
{
    // Dark colour shared by the scale ticks, header band, screws, digits, signature and frame.
    const juce::Colour ink (0xff141414);
    // Pale colour used for the knob pointer and its glow.
    const juce::Colour highlight (0xfff1ffc4);

    constexpr double pi = 3.14159265358979323846;

    // Example: angle 0 gives (cx, cy − r), straight up, and π/2 gives (cx + r, cy), to the right.
    juce::Point<float> polar (juce::Point<float> centre, float radius, double angle)
    {
        // Clockwise from twelve o'clock, screen y pointing down.
        return { centre.x + radius * (float) std::sin (angle),
                 centre.y - radius * (float) std::cos (angle) };
    }

    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    void writeLE32 (std::uint8_t* p, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (std::uint8_t) (v >> (8 * i));
    }

    void writeLE64 (std::uint8_t* p, std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            p[i] = (std::uint8_t) (v >> (8 * i));
    }

    // Returns an empty vector on any failure, so callers treat an empty result as a failed encode.
    // Rows are read `stride` bytes apart.
    std::vector<std::uint8_t> encodeBGRA (const std::uint8_t* bgra, int width, int height, int stride,
                                          WebPMode mode, float quality, int method)
    {
        WebPConfig config;

        // Sets the defaults for the given quality and returns false on failure, before the fields
        // below are overridden.
        if (! WebPConfigPreset (&config, WEBP_PRESET_DEFAULT, quality))
            return {};

        config.method = method;
        config.lossless = mode == WebPMode::lossless ? 1 : 0;
        config.exact = 1;               // keep colours under transparent pixels exactly
        config.alpha_quality = 100;

        WebPPicture picture;

        if (! WebPPictureInit (&picture))
            return {};

        picture.width = width;
        picture.height = height;
        picture.use_argb = 1;

        // Import allocates the picture's own ARGB copy, so it is freed on this path as well as
        // after encoding.
        if (! WebPPictureImportBGRA (&picture, bgra, stride))
        {
            WebPPictureFree (&picture);
            return {};
        }

        // The memory writer collects the encoded bytes in a growing buffer. Its contents are
        // copied into the vector and then released with WebPMemoryWriterClear.
        WebPMemoryWriter writer;
        WebPMemoryWriterInit (&writer);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &writer;

        const bool ok = WebPEncode (&config, &picture) != 0;
        WebPPictureFree (&picture);

        std::vector<std::uint8_t> result;

        if (ok)
            result.assign (writer.mem, writer.mem + writer.size);

        WebPMemoryWriterClear (&writer);
        return result;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // JUCE's FileOutputStream appends to a file that already exists, so the old file is
        // removed first to get a fresh PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (! out.openedOk())
            return false;

        juce::PNGImageFormat png;
        // Succeeds only if the encoder reports success and the stream saw no write error.
        return png.writeImageToStream (image, out) && out.getStatus().wasOk();
    }

    // Seven-segment layout: segments a..g as (x0, y0, x1, y1) in a unit cell
    // of width 1 and height 2, and which segments each digit lights.
    constexpr float segmentLines[7][4] = {
        { 0, 0, 1, 0 },   // a: top
        { 1, 0, 1, 1 },   // b: upper right
        { 1, 1, 1, 2 },   // c: lower right
        { 0, 2, 1, 2 },   // d: bottom
        { 0, 1, 0, 2 },   // e: lower left
        { 0, 0, 0, 1 },   // f: upper left
        { 0, 1, 1, 1 },   // g: middle
    };

    // Bit k lights segment k, with a as bit 0. Example: 1 is 0b0000110, so b and c, and 7 is
    // 0b0000111, so a, b and c.
    constexpr std::uint8_t digitSegments[10] = {
        0b0111111, 0b0000110, 0b1011011, 0b1001111, 0b1100110,
        0b1101101, 0b1111101, 0b0000111, 0b1111111, 0b1101111,
    };

    // One segment as a bevelled bar between two points.
    juce::Path segmentShape (juce::Point<float> a, juce::Point<float> b, float thickness)
    {
        // Builds a hexagon. Each end is pulled in by the gap and then tapers to a point over half
        // the thickness, so two segments that meet at a corner leave a small gap between their
        // tips.
        const auto half = thickness * 0.5f;
        const auto length = a.getDistanceFrom (b);
        const auto dir = (b - a) / length;
        const juce::Point<float> normal (-dir.y, dir.x);
        const auto gap = thickness * 0.35f;   // keeps neighbouring segments apart

        const auto start = a + dir * gap;
        const auto end = b - dir * gap;

        juce::Path p;
        p.startNewSubPath (start);
        p.lineTo (start + dir * half + normal * half);
        p.lineTo (end - dir * half + normal * half);
        p.lineTo (end);
        p.lineTo (end - dir * half - normal * half);
        p.lineTo (start + dir * half - normal * half);
        p.closeSubPath();
        return p;
    }
}

double pointerAngle (int index, int frameCount)
{
    // t runs from 0 at the first frame to 1 at the last. With one frame or none, it stays 0.
    const double t = frameCount > 1 ? (double) index / (double) (frameCount - 1) : 0.0;
    // The travel is 3π/2, from 5π/4 (lower left) to 11π/4, which is 3π/4 (lower right). Example:
    // with 101 frames, index 50 gives t = 0.5 and 2π, straight up.
    return 5.0 * pi / 4.0 + t * (3.0 * pi / 2.0);
}

juce::Image drawKnobFrame (int index, int size)
{
    // Transparent ARGB, so only the knob and its shadow are opaque when laid over the faceplate.
    // The layers below are painted in order, each over the last.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    const float s = (float) size;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    // Uses pointerAngle's default frame count, so the index must lie inside that range.
    const double angle = pointerAngle (index);

    // Soft shadow under the knob, offset downwards.
    {
        juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.55f), c.x, c.y + s * 0.03f,
                                     juce::Colours::transparentBlack, c.x + s * 0.45f, c.y + s * 0.03f, true);
        g.setGradientFill (shadow);
        g.fillEllipse (juce::Rectangle<float> (s * 0.9f, s * 0.9f).withCentre (c.translated (0, s * 0.03f)));
    }

    // Body radius is 40% of the frame side; the shadow takes 45% and the cap 78% of the body.
    const float body = s * 0.40f;

    // Body: dark with a light source at the upper left.
    {
        juce::ColourGradient fill (juce::Colour (0xff3b3e44), c.x - body * 0.5f, c.y - body * 0.6f,
                                   juce::Colour (0xff0c0d0f), c.x + body * 0.7f, c.y + body * 0.8f, true);
        g.setGradientFill (fill);
        g.fillEllipse (juce::Rectangle<float> (body * 2, body * 2).withCentre (c));
    }

    // Knurled edge: fine ridges that turn with the pointer.
    {
        juce::Path ridges;
        constexpr int count = 72;

        for (int i = 0; i < count; ++i)
        {
            // 72 ridges at 5° steps, offset by the pointer angle. Frames therefore differ in the
            // knurling as well as in the pointer.
            const double a = angle + 2.0 * pi * i / count;
            ridges.addLineSegment ({ polar (c, body * 0.90f, a), polar (c, body * 0.985f, a) }, s * 0.0045f);
        }

        g.setColour (juce::Colour (0xff5a5e66).withAlpha (0.75f));
        g.fillPath (ridges);
    }

    // Rim highlight.
    {
        juce::ColourGradient rim (juce::Colour (0xff8a8f98), c.x - body, c.y - body,
                                  juce::Colour (0xff1a1b1e), c.x + body, c.y + body, false);
        g.setGradientFill (rim);
        g.drawEllipse (juce::Rectangle<float> (body * 2, body * 2).withCentre (c).reduced (s * 0.002f), s * 0.006f);
    }

    // Cap: a slightly domed centre, lit from above.
    const float cap = body * 0.78f;
    {
        juce::ColourGradient fill (juce::Colour (0xff2e3136), c.x, c.y - cap,
                                   juce::Colour (0xff111214), c.x, c.y + cap, false);
        g.setGradientFill (fill);
        g.fillEllipse (juce::Rectangle<float> (cap * 2, cap * 2).withCentre (c));

        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (juce::Rectangle<float> (cap * 2, cap * 2).withCentre (c), s * 0.004f);
    }

    // Pointer: a light bar from near the centre out to the rim, with a glow.
    {
        const auto inner = polar (c, cap * 0.35f, angle);
        const auto outer = polar (c, body * 0.86f, angle);

        // The wide, faint stroke is drawn first as a glow. The narrow, opaque stroke on top forms
        // the bar itself.
        juce::Path bar;
        bar.startNewSubPath (inner);
        bar.lineTo (outer);
        g.setColour (highlight.withAlpha (0.16f));
        g.strokePath (bar, juce::PathStrokeType (s * 0.045f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        g.setColour (highlight);
        g.strokePath (bar, juce::PathStrokeType (s * 0.018f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return image;
}

juce::Image drawFaceplate()
{
    const int w = faceplate::width, h = faceplate::height;
    // Opaque RGB, since the plate is the bottom layer and needs no alpha.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);

    // Pale warm base, lighter at the top.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4e0d5), 0, 0,
                                             juce::Colour (0xffc3beb1), 0, (float) h, false));
    g.fillAll();

    // Fine grain from a fixed seed, so every build draws the same plate.
    {
        // With a fixed seed, the 60000 grain dots fall in the same places on every run.
        juce::Random random (0x0b5eed);

        for (int i = 0; i < 60000; ++i)
        {
            const float x = random.nextFloat() * (float) w;
            const float y = random.nextFloat() * (float) h;
            g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f));
            g.fillRect (x, y, 1.5f, 1.5f);
        }
    }

    // Knob well, under the window's knob square.
    const float knob = (float) w * faceplate::knobSide;
    // Both coordinates scale by the width, because the layout's fractions are fractions of the
    // plate width.
    const juce::Point<float> centre ((float) w * (faceplate::knobLeft + faceplate::knobSide * 0.5f),
                                     (float) w * (faceplate::knobTop + faceplate::knobSide * 0.5f));

    {
        const float r = knob * 0.5f;
        juce::ColourGradient well (juce::Colour (0xffb7b2a5), centre.x, centre.y - r,
                                   juce::Colour (0xffdcd8cc), centre.x, centre.y + r, false);
        g.setGradientFill (well);
        g.fillEllipse (juce::Rectangle<float> (r * 2, r * 2).withCentre (centre));

        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawEllipse (juce::Rectangle<float> (r * 2, r * 2).withCentre (centre).reduced (-2.0f), 2.0f);
    }

    // Scale ticks outside the knob's arcs, over its travel of ±3π/4.
    {
        juce::Path ticks;

        for (int i = 0; i <= 10; ++i)
        {
            // −0.75π equals 5π/4 less 2π, so the 11 ticks span the same arc as pointerAngle. Tick
            // 5 lands at 0, straight up.
            const double a = -0.75 * pi + 1.5 * pi * i / 10.0;
            // Ticks 0, 5 and 10 reach further out, so the ends and the middle of the travel stand
            // out.
            const float outer = knob * (i % 5 == 0 ? 0.545f : 0.53f);
            ticks.addLineSegment ({ polar (centre, knob * 0.51f, a), polar (centre, outer, a) }, 4.0f);
        }

        g.setColour (ink.withAlpha (0.7f));
        g.fillPath (ticks);
    }

    // Header band and readout window.
    g.setColour (ink.withAlpha (0.08f));
    g.fillRoundedRectangle (80.0f, 90.0f, (float) w - 160.0f, 190.0f, 24.0f);

    {
        // Around the window's value box: a hundredth of the width wider on
        // either side, 8 pixels above and below.
        using namespace faceplate;
        constexpr float margin = 0.01f;
        // The window is placed by the same width-based fractions as the knob well. Its top is 8 px
        // above the value box and its height is 16 px more than the box.
        const float top = (float) w * (knobTop + valueTop);
        const juce::Rectangle<float> window ((float) w * (knobLeft + valueLeft - margin), top - 8.0f,
                                             (float) w * (valueWidth + 2.0f * margin), (float) w * valueHeight + 16.0f);
        g.setColour (juce::Colour (0xfff0ede4));
        g.fillRoundedRectangle (window, 18.0f);
        g.setColour (ink.withAlpha (0.25f));
        g.drawRoundedRectangle (window, 18.0f, 2.0f);
    }

    // Corner screws.
    for (auto p : { juce::Point<float> (48, 48), juce::Point<float> ((float) w - 48, 48),
                    juce::Point<float> (48, (float) h - 48), juce::Point<float> ((float) w - 48, (float) h - 48) })
    {
        g.setColour (juce::Colour (0xff9e998c));
        // Each screw is a 26 px disc centred 48 px in from a corner, with a diagonal slot 18 px
        // across.
        g.fillEllipse (juce::Rectangle<float> (26, 26).withCentre (p));
        g.setColour (ink.withAlpha (0.5f));
        g.drawLine (p.x - 9, p.y - 9, p.x + 9, p.y + 9, 3.0f);
    }

    return image;
}

juce::Image drawSignatureOverlay()
{
    const int w = faceplate::width, h = faceplate::height;
    // Transparent ARGB, so only the strokes cover the faceplate beneath it. Coordinates are
    // absolute pixels on the plate.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);

    // A hand-drawn looking signature in the header band.
    juce::Path signature;
    signature.startNewSubPath (150, 220);
    signature.cubicTo (190, 120, 250, 110, 240, 190);
    signature.cubicTo (232, 250, 300, 250, 330, 170);
    signature.cubicTo (350, 120, 380, 140, 370, 200);
    signature.cubicTo (362, 250, 430, 230, 460, 160);
    signature.cubicTo (480, 120, 510, 140, 500, 190);
    signature.cubicTo (495, 230, 560, 215, 600, 175);
    signature.cubicTo (660, 120, 720, 240, 790, 185);
    signature.cubicTo (840, 150, 900, 170, 1120, 150);

    g.setColour (ink.withAlpha (0.85f));
    g.strokePath (signature, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A thin engraved frame around the plate.
    g.setColour (ink.withAlpha (0.3f));
    // The frame sits 20 px inside the plate's edges.
    g.drawRoundedRectangle (juce::Rectangle<float> ((float) w, (float) h).reduced (20.0f), 28.0f, 3.0f);

    return image;
}

void drawSegmentNumber (juce::Graphics& g, int number, juce::Rectangle<float> area, juce::Colour colour)
{
    // Each character of the decimal text indexes digitSegments, so the number's digits pick the
    // segments.
    const auto text = juce::String (number);
    const float digitHeight = area.getHeight() * 0.72f;
    const float digitWidth = digitHeight * 0.5f;
    const float thickness = digitHeight * 0.11f;
    const float spacing = digitWidth * 0.6f;
    const float slant = 0.08f;   // a slight italic lean

    // Example: an area 100 px high gives 72 px digits, each 36 wide with 21.6 px between. "42" is
    // then 2·36 + 21.6 = 93.6 px wide and centred in the area.
    const float totalWidth = (float) text.length() * digitWidth + (float) (text.length() - 1) * spacing;
    float x = area.getCentreX() - totalWidth * 0.5f;
    const float y = area.getCentreY() - digitHeight * 0.5f;

    juce::Path path;

    for (auto ch : text)
    {
        const int digit = (int) (ch - '0');
        const float unit = digitHeight * 0.5f;

        for (int seg = 0; seg < 7; ++seg)
        {
            if ((digitSegments[digit] >> seg & 1) == 0)
                continue;

            auto place = [&] (float ux, float uy)
            {
                const float px = x + ux * digitWidth;
                const float py = y + uy * unit;
                // The shear is measured from the digit's bottom. The bottom edge stays put and the
                // top moves right by digitHeight·0.08, which is 5.76 px for a 72 px digit.
                return juce::Point<float> (px + (y + digitHeight - py) * slant, py);
            };

            const auto* l = segmentLines[seg];
            // Every segment of every digit goes into one path, which is filled once at the end.
            path.addPath (segmentShape (place (l[0], l[1]), place (l[2], l[3]), thickness));
        }

        x += digitWidth + spacing;
    }

    g.setColour (colour);
    g.fillPath (path);
}

juce::Image drawNumberAtlas()
{
    using namespace faceplate;
    // The grid must have at least 101 cells, since every value from 0 to 100 gets a cell.
    juce::Image image (juce::Image::ARGB, cellWidth * cellColumns, cellHeight * cellRows, true);
    juce::Graphics g (image);

    for (int n = 0; n <= 100; ++n)
    {
        // Row-major order: with 10 columns, for instance, 37 goes to column 7 of row 3.
        const juce::Rectangle<float> cell ((float) (cellWidth * (n % cellColumns)),
                                           (float) (cellHeight * (n / cellColumns)),
                                           (float) cellWidth, (float) cellHeight);
        drawSegmentNumber (g, n, cell, ink);
    }

    return image;
}

// Returns only the text after that prefix, so whatever compiles it must put the prefix first. It
// samples `source` at flipped y. At an amount of 0, the bend, glow, tint and orange terms all
// vanish, leaving only the effects.w darkening.
juce::String liquidLightShader()
{
    // Completes "#version 150\nin vec2 uv;out vec4 color;". The faceplate
    // warms and ripples around the knob as the amount rises.
    return
        "\n"
        "uniform sampler2D source;\n"
        "uniform float amount;\n"
        "uniform float time;\n"
        "uniform float effectTime;\n"
        "uniform float strength;\n"
        "uniform float effectStrength;\n"
        "uniform float layers[6];\n"
        "uniform vec4 effects;\n"
        "\n"
        "void main()\n"
        "{\n"
        "    vec2 p = vec2(uv.x, 1.0 - uv.y);              // picture coordinates, top-left origin\n"
        "    vec2 centre = vec2(0.5, 0.515);               // the knob's centre on the plate\n"
        "    vec2 d = (p - centre) * vec2(1.0, 1.2);       // square aspect around the knob\n"
        "    float r = length(d);\n"
        "    float a = clamp(amount, 0.0, 1.0);\n"
        "\n"
        "    float wave = sin(r * 46.0 - a * 9.0 + time + effectTime) * exp(-r * 2.5);\n"
        "    vec2 bend = d / max(r, 1e-4) * wave * 0.006 * a * effectStrength;\n"
        "    vec3 base = texture(source, p + bend).rgb;\n"
        "\n"
        "    vec3 light = vec3(0.945, 1.0, 0.769);\n"
        "    float glow = exp(-r * r * 6.0) * a * layers[5];\n"
        "    vec3 tinted = mix(base, base * vec3(1.05, 1.0, 0.78), a * layers[0] * 0.6);\n"
        "    vec3 col = mix(tinted, tinted * light * 1.2, glow * strength);\n"
        "    col += light * glow * 0.22 * effects.x;\n"
        "    col += vec3(0.9, 0.6, 0.2) * layers[2] * a * a * (0.5 + 0.5 * wave);\n"
        "    col *= 1.0 - effects.w * (0.4 + a) * smoothstep(0.4, 1.0, r);\n"
        "    color = vec4(clamp(col, 0.0, 1.0), 1.0);\n"
        "}\n";
}

std::vector<std::uint8_t> encodeWebP (const juce::Image& image, WebPMode mode, float quality, int method)
{
    if (! image.isValid())
        return {};

    const int w = image.getWidth(), h = image.getHeight();
    // A tightly packed buffer, w·4 bytes per row, which matches the stride passed below.
    std::vector<std::uint8_t> bgra ((size_t) w * (size_t) h * 4);

    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // getPixelColour gives straight (unpremultiplied) colour.
            const auto c = bitmap.getPixelColour (x, y);
            // Pixel (x, y) starts at byte (y·w + x)·4, with blue first.
            auto* p = bgra.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
            p[0] = c.getBlue();
            p[1] = c.getGreen();
            p[2] = c.getRed();
            p[3] = c.getAlpha();
        }
    }

    return encodeBGRA (bgra.data(), w, h, w * 4, mode, quality, method);
}

std::vector<std::uint8_t> encodeWebPBGRA (const std::uint8_t* bgra, int width, int height, WebPMode mode,
                                          float quality, int method)
{
    // Assumes tightly packed rows, with no padding beyond width·4 bytes.
    return encodeBGRA (bgra, width, height, width * 4, mode, quality, method);
}

juce::MemoryBlock buildFrameBank (const std::vector<std::vector<std::uint8_t>>& frames, const BankLayout& layout)
{
    // The extra entry holds the end offset of the last frame, so frame i spans entry i to entry i
    // + 1. An empty frame gets the same offset as the frame after it.
    const size_t entries = frames.size() + 1;
    const size_t tableEnd = offsetEntryPosition ((int) entries);
    // A firstOffset that falls inside the table is ignored. Any space between the table's end and
    // a larger firstOffset stays zero.
    const size_t dataStart = juce::jmax ((size_t) layout.firstOffset, tableEnd);

    size_t total = dataStart;

    for (const auto& f : frames)
        total += f.size();

    // The block starts zeroed, so the padding and the trailingBytes after the data are zeros.
    juce::MemoryBlock block (total + layout.trailingBytes, true);
    auto* bytes = static_cast<std::uint8_t*> (block.getData());

    std::memcpy (bytes, "OMBRWEB1", 8);
    // The header fields come from layout, not from frames.size(). The frame count written can
    // therefore differ from the number of frames packed.
    writeLE32 (bytes + 8, layout.width);
    writeLE32 (bytes + 12, layout.height);
    writeLE32 (bytes + 16, layout.frameCount);
    writeLE32 (bytes + 20, layout.version);

    // Example: frames of 100, 200 and 50 bytes from a data start D get entries D, D + 100, D + 300
    // and, last, D + 350.
    std::uint64_t offset = dataStart;

    for (size_t i = 0; i < frames.size(); ++i)
    {
        writeLE64 (bytes + offsetEntryPosition ((int) i), offset);

        if (! frames[i].empty())
            std::memcpy (bytes + offset, frames[i].data(), frames[i].size());

        offset += frames[i].size();
    }

    writeLE64 (bytes + offsetEntryPosition ((int) frames.size()), offset);
    return block;
}

bool writeArtwork (const juce::File& folder, int threads)
{
    if (! folder.createDirectory())
        return false;

    // One slot per knob position. Each index is claimed by exactly one thread through `next`, so
    // no two threads write the same slot. The slots are read only after every thread has joined.
    std::vector<std::vector<std::uint8_t>> frames ((size_t) knobPositions);
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };

    auto worker = [&]
    {
        // next++ is an atomic fetch-and-add. A thread stops once the index it draws is past the
        // last position.
        for (int i = next++; i < knobPositions; i = next++)
        {
            frames[(size_t) i] = encodeWebP (drawKnobFrame (i), WebPMode::lossy, 82.0f, 0);

            if (frames[(size_t) i].empty())
                failed = true;
        }
    };

    std::vector<std::thread> pool;

    // threads − 1 extra threads are started, and the calling thread works as well. A count of 1 or
    // less draws every frame on the calling thread.
    for (int t = 1; t < juce::jmax (1, threads); ++t)
        pool.emplace_back (worker);

    worker();

    for (auto& t : pool)
        t.join();

    // A single failed encode means nothing is written, because the bank would otherwise hold an
    // empty frame.
    if (failed)
        return false;

    const auto bank = buildFrameBank (frames);

    // && stops at the first failed write, and later files are not attempted. The shader is written
    // without a byte-order mark and with "\n" line endings.
    return folder.getChildFile ("dark_matter_fine.oframes").replaceWithData (bank.getData(), bank.getSize())
        && writePng (drawFaceplate(), folder.getChildFile ("faceplate.png"))
        && folder.getChildFile ("liquid_light.glsl").replaceWithText (liquidLightShader(), false, false, "\n")
        && writePng (drawSignatureOverlay(), folder.getChildFile ("signature_overlay.png"))
        && writePng (drawNumberAtlas(), folder.getChildFile ("number_atlas.png"));
}

bool writeFuzzSeeds (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    // Small frames: a flat lossless picture compresses to a few dozen bytes.
    juce::Image flat (juce::Image::ARGB, knobFrameSize, knobFrameSize, false);
    // A flat colour at half alpha, so both colour and alpha channels are exercised.
    flat.clear (flat.getBounds(), juce::Colour (0x80c86432));

    const auto lossless = encodeWebP (flat, WebPMode::lossless, 0.0f, 0);
    const auto lossy = encodeWebP (flat, WebPMode::lossy, 10.0f, 0);

    if (lossless.empty() || lossy.empty())
        return false;

    // Lossy frames are a few kilobytes each, so only some frames of a seed
    // are lossy, keeping every seed within the fuzzer's input length.
    std::vector<std::vector<std::uint8_t>> framesLossless ((size_t) knobPositions, lossless);
    std::vector<std::vector<std::uint8_t>> framesMixed ((size_t) knobPositions, lossless);
    // knobRangeEnd must be a valid index below knobPositions for this and the cut frame below.
    framesMixed[0] = framesMixed[2] = framesMixed[knobRangeEnd] = lossy;

    // The last frame's header is whole but its picture data is cut short: it
    // passes every check at open and fails to decode.
    std::vector<std::vector<std::uint8_t>> framesCut ((size_t) knobPositions, lossless);
    // Keeps at most the first 48 bytes of the lossy encoding.
    framesCut[knobRangeEnd].assign (lossy.begin(), lossy.begin() + (std::ptrdiff_t) juce::jmin ((size_t) 48, lossy.size()));

    BankLayout padded;
    // With a firstOffset larger than the table, zeros lie between the table and the first frame.
    padded.firstOffset = 1100;

    const auto a = buildFrameBank (framesLossless);
    const auto b = buildFrameBank (framesMixed, padded);
    const auto c = buildFrameBank (framesCut);

    // The last seed reuses the lossless bank's first 1056 bytes, so that bank must be at least
    // that long.
    return folder.getChildFile ("valid_lossless.oframes").replaceWithData (a.getData(), a.getSize())
        && folder.getChildFile ("valid_mixed_padded.oframes").replaceWithData (b.getData(), b.getSize())
        && folder.getChildFile ("undecodable_last.oframes").replaceWithData (c.getData(), c.getSize())
        && folder.getChildFile ("header_only.oframes").replaceWithData (a.getData(), 1056);
}
}
