#pragma once

// Shared fixtures for the window tests: small artwork folders written on the
// fly (a real frame-bank file encoded with libwebp, real PNGs and shaders),
// the artwork-folder environment variable, and a processor/window pair.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace edtest
{
constexpr const char* assetsVariable = "KORVANE_OMBRIN_UI_ASSETS";

// Knob frame i: an opaque disc of this colour, transparent outside it.
inline juce::Colour frameColour (int i) { return juce::Colour ((juce::uint8) (i * 2), (juce::uint8) (255 - i), (juce::uint8) 40); }
constexpr int frameDiscRadius = 400; // of the 1024-pixel frame

// Atlas cell n is filled with this colour.
inline juce::Colour atlasColour (int n) { return juce::Colour ((juce::uint8) (n * 2), (juce::uint8) 60, (juce::uint8) (255 - n)); }

// The overlay is transparent except for this block (faceplate pixels).
inline juce::Colour overlayColour() { return juce::Colour (0xFFFF00FF); }
inline juce::Rectangle<int> overlayBlock() { return { 100, 100, 200, 200 }; }

// The static faceplate picture's colour.
inline juce::Colour faceplateColour() { return juce::Colour (0xFF305070); }

// Fixture shader: the faceplate shows the amount in red.
constexpr const char* amountShader = "uniform float amount;\nvoid main(){color=vec4(amount,0.25,0.5,1.0);}\n";

inline void writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void writeFrameBank (const juce::File& file)
{
    constexpr int side = 1024, count = 128;
    std::vector<juce::uint8> bgra ((size_t) side * side * 4);
    std::vector<std::vector<juce::uint8>> frames;

    for (int i = 0; i < count; ++i)
    {
        const auto c = frameColour (i);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const float dx = (float) x + 0.5f - 512.0f, dy = (float) y + 0.5f - 512.0f;
                const bool inside = dx * dx + dy * dy <= (float) (frameDiscRadius * frameDiscRadius);
                auto* p = bgra.data() + ((size_t) y * side + (size_t) x) * 4;
                p[0] = inside ? c.getBlue() : 0;
                p[1] = inside ? c.getGreen() : 0;
                p[2] = inside ? c.getRed() : 0;
                p[3] = inside ? 255 : 0;
            }

        uint8_t* encoded = nullptr;
        const size_t size = WebPEncodeLosslessBGRA (bgra.data(), side, side, side * 4, &encoded);
        frames.emplace_back (encoded, encoded + size);
        WebPFree (encoded);
    }

    juce::MemoryOutputStream out;
    out.write ("OMBRWEB1", 8);
    out.writeInt (side);
    out.writeInt (side);
    out.writeInt (count);
    out.writeInt (1);
    juce::uint64 offset = 24 + 8 * (count + 1);
    for (int i = 0; i <= count; ++i)
    {
        out.writeInt64 ((juce::int64) offset);
        if (i < count)
            offset += frames[(size_t) i].size();
    }
    for (auto& f : frames)
        out.write (f.data(), f.size());

    file.replaceWithData (out.getData(), out.getDataSize());
}

// Builds a folder once and for all runs: written under a temporary name and
// renamed into place, so concurrent test processes never see half a folder.
template <typename Fill>
juce::File buildOnce (const juce::File& folder, Fill&& fill)
{
    if (folder.getChildFile ("fixture.done").existsAsFile())
        return folder;

    auto scratch = folder.getSiblingFile (folder.getFileName() + "-" + juce::String (juce::Random().nextInt64()));
    scratch.createDirectory();
    fill (scratch);
    scratch.getChildFile ("fixture.done").create();
    if (! scratch.moveFileTo (folder))
        scratch.deleteRecursively(); // another process finished first
    return folder;
}

inline juce::File fixtureRoot() { return juce::File (EDITOR_FIXTURE_ROOT); }

// A complete artwork folder with distinguishable pictures.
inline juce::File fixtureArtwork()
{
    return buildOnce (fixtureRoot().getChildFile ("complete-v1"), [] (const juce::File& dir)
    {
        writeFrameBank (dir.getChildFile ("dark_matter_fine.oframes"));

        juce::Image plate (juce::Image::ARGB, 64, 77, false);
        plate.clear (plate.getBounds(), faceplateColour());
        writePng (plate, dir.getChildFile ("faceplate.png"));

        dir.getChildFile ("liquid_light.glsl").replaceWithText (amountShader);

        juce::Image overlay (juce::Image::ARGB, 1280, 1536, true);
        overlay.clear (overlayBlock(), overlayColour());
        writePng (overlay, dir.getChildFile ("signature_overlay.png"));

        juce::Image atlas (juce::Image::ARGB, 2420, 1120, true);
        for (int n = 0; n <= 100; ++n)
            atlas.clear (PluvoEditor::KnobStyle::atlasCell (n), atlasColour (n));
        writePng (atlas, dir.getChildFile ("number_atlas.png"));
    });
}

// A copy of the fixture whose shader does not compile, so the static
// faceplate picture stands in for the renderer.
inline juce::File staticFaceplateArtwork()
{
    const auto source = fixtureArtwork();
    return buildOnce (fixtureRoot().getChildFile ("static-v1"), [&] (const juce::File& dir)
    {
        for (auto name : { "dark_matter_fine.oframes", "faceplate.png", "signature_overlay.png", "number_atlas.png" })
            source.getChildFile (name).copyFileTo (dir.getChildFile (name));
        dir.getChildFile ("liquid_light.glsl").replaceWithText ("this is not GLSL\n");
    });
}

// Points the artwork search at a folder for the life of the scope.
class ScopedArtworkFolder
{
public:
    explicit ScopedArtworkFolder (const juce::String& path)
    {
        if (const char* old = std::getenv (assetsVariable))
            previous = std::string (old);
        ::setenv (assetsVariable, path.toRawUTF8(), 1);
    }
    explicit ScopedArtworkFolder (const juce::File& f) : ScopedArtworkFolder (f.getFullPathName()) {}

    ~ScopedArtworkFolder()
    {
        if (previous)
            ::setenv (assetsVariable, previous->c_str(), 1);
        else
            ::unsetenv (assetsVariable);
    }

private:
    std::optional<std::string> previous;
};

// Records what a host would see of the parameter: gestures and values.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~GestureLog() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++values; events.add ("value"); }
    void parameterGestureChanged (int, bool starting) override
    {
        (starting ? begins : ends) += 1;
        events.add (starting ? "begin" : "end");
    }

    // The events with runs of value changes folded into one "value".
    juce::String summary() const
    {
        juce::StringArray folded;
        for (auto& e : events)
            if (! (e == "value" && folded.size() > 0 && folded[folded.size() - 1] == "value"))
                folded.add (e);
        return folded.joinIntoString (" ");
    }

    void clear() { events.clear(); begins = ends = values = 0; }

    juce::AudioProcessorParameter& param;
    juce::StringArray events;
    int begins = 0, ends = 0, values = 0;
};

inline juce::RangedAudioParameter& pluvoParameter (PluvoProcessor& p)
{
    return *p.parameters.getParameter ("pluvo");
}

// Snapshot of a component painted with its children.
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

// A processor and its window, opened on an artwork folder, optionally with a
// stored faceplate width.
struct Window
{
    explicit Window (const juce::File& artworkFolder, int storedWidth = 0) : folder (artworkFolder)
    {
        if (storedWidth > 0)
            processor.setEditorWidth (storedWidth);
        editor = std::make_unique<PluvoEditor> (processor);
    }

    void setValue (float raw)
    {
        auto& p = pluvoParameter (processor);
        p.setValueNotifyingHost (p.convertTo0to1 (raw));
    }

    bool storesWidth() const { return processor.parameters.state.hasProperty ("editorWidth"); }

    ScopedArtworkFolder folder;
    PluvoProcessor processor;
    std::unique_ptr<PluvoEditor> editor;
};

inline std::string describe (juce::Colour c) { return c.toDisplayString (true).toStdString(); }
} // namespace edtest
