// One damaged-artwork case of the hosted window, run in its own process so
// that a crash or a hang shows in the caller as a signal or a time-out:
//
//   hosted_artwork_case CASE FOLDER
//
// Works inside FOLDER, an empty folder that the caller removes afterwards
// whatever happened here. Copies the built bundle, damages the copy's artwork as CASE says, points
// the user's folders at an empty place, opens the copy's window through
// JUCE's VST3 hosting on the X server, turns the knob through the host and
// closes the window as a host does. Prints the share of the window that shows
// the bare background, then "closed"; exits 0 unless the set-up fails.
#include "HostFixture.h"
#include "HostileFiles.h"
#include "ShaderCode.h"

#include <pthread.h>

#include <iostream>

// Last: it brings in Xlib.
#include "HostWindow.h"

using namespace ombrin_host;

namespace
{
// Damages the copy's artwork folder before the window opens; false when the
// case is unknown or the damage could not be done.
bool damage(const juce::String& name, const juce::File& artwork)
{
    const auto file = [&artwork](const char* child) { return artwork.getChildFile(child); };

    if (name == "huge-faceplate")
        return hostile::writeBytes(file("faceplate.png"), hostile::pngAnnouncing(1000000, 1000000));
    if (name == "huge-atlas")
        return hostile::writeBytes(file("number_atlas.png"), hostile::pngAnnouncing(1000000, 1000000));
    if (name == "cut-faceplate")
        return hostile::truncateInPlace(file("faceplate.png"), 20000);
    if (name == "fifo-bank")
        return hostile::makeFifo(file("dark_matter_fine.oframes"));
    if (name == "fifo-faceplate")
        return hostile::makeFifo(file("faceplate.png"));
    if (name == "fifo-shader")
        return hostile::makeFifo(file("liquid_light.glsl"));
    if (name == "zero-shader")
        return hostile::makeLink(file("liquid_light.glsl"), "/dev/zero");
    // Pictures that are not PNGs, under picture names: JPEGs whose headers
    // overrun the JPEG library's tables, GIFs whose code size overruns the
    // GIF reader's.
    if (name == "jpeg-scan-faceplate")
        return hostile::writeBytes(file("faceplate.png"), hostile::jpegScanListing(255));
    if (name == "jpeg-scan-atlas")
        return hostile::writeBytes(file("number_atlas.png"), hostile::jpegScanListing(255));
    if (name == "jpeg-frame-faceplate")
        return hostile::writeBytes(file("faceplate.png"), hostile::jpegSecondFrame(255));
    if (name == "gif14-overlay")
        return hostile::writeBytes(file("signature_overlay.png"), hostile::gifOfCodeSize(14));
    if (name == "gif20-faceplate")
        return hostile::writeBytes(file("faceplate.png"), hostile::gifOfCodeSize(20));
    if (name == "slow-shader")
        return file("liquid_light.glsl").replaceWithText(hostile::shaderReading(20000));
    // Shader code at the renderer's limit, one token over it, a file of
    // 112 KB chaining 4,000 sines, and macros that expand a few hundred
    // bytes into 2^13 chained statements.
    const auto limit = (int) ombrin::shadercode::maxTokens;
    if (name == "shader-at-limit")
        return file("liquid_light.glsl").replaceWithText(hostile::shaderOfDepth(hostile::DeepCode::chain, limit));
    if (name == "shader-over-limit")
        return file("liquid_light.glsl").replaceWithText(hostile::shaderOfDepth(hostile::DeepCode::chain, limit + 1));
    if (name == "shader-of-sines")
        return file("liquid_light.glsl").replaceWithText(hostile::shaderOfSines(4000));
    if (name == "shader-of-macros")
        return file("liquid_light.glsl").replaceWithText(hostile::shaderOfDoubling(hostile::Doubling::macros, 13));
    return name == "truncated-bank" || name == "intact";
}

int run(const juce::String& name, const juce::File& root)
{
    // Empty user folders, and no folder named by the environment: the
    // bundle's own artwork is the one used.
    const auto home = root.getChildFile("home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("KORVANE_OMBRIN_UI_ASSETS");

    const auto bundle = root.getChildFile(bundlePath().getFileName());
    const auto artwork = bundle.getChildFile("Contents/Resources/Artwork-v2");
    if (! bundlePath().copyDirectoryTo(bundle) || ! damage(name, artwork))
    {
        std::cerr << "could not prepare the case " << name << "\n";
        return 2;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    juce::String error;
    auto instance = types.size() == 1 ? format.createInstanceFromDescription(*types[0], 48000.0, 512, error) : nullptr;
    auto* pluvo = instance != nullptr ? findParameter(*instance, "Pluvo") : nullptr;
    if (pluvo == nullptr)
    {
        std::cerr << "could not load the copied bundle " << error << "\n";
        return 3;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    // Clear of the other hosted-window test's place at the top left: tests
    // share one X server and the screen is read back.
    editor->setTopLeftPosition(740, 380);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pump(800);

    // An in-place copy over the installed bundle while the window is open.
    if (name == "truncated-bank")
        hostile::truncateInPlace(artwork.getChildFile("dark_matter_fine.oframes"), 0);

    // Every step paints a knob frame not drawn before.
    for (const float value : { 0.1f, 0.3f, 0.55f, 0.8f, 1.0f })
    {
        pluvo->setValueNotifyingHost(value);
        pump(150);
    }

    const auto shot = grabScreen(editor->getScreenBounds());
    std::cout << "background share: " << (shot.isValid() ? shareNear(shot, juce::Colour(0xFF141610)) : -1.0) << "\n";
    // The hostile shader's colour: only a rendered frame of it shows magenta.
    std::cout << "magenta share: " << (shot.isValid() ? shareNear(shot, juce::Colour(0xFFFF00FF)) : -1.0) << "\n";

    instance->editorBeingDeleted(editor.get());
    editor.reset();
    pump(200);
    instance.reset();
    std::cout << "closed" << std::endl;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || windowManagerAtoms.display == nullptr || ! juce::File::isAbsolutePath(argv[2]))
    {
        std::cerr << "usage: hosted_artwork_case CASE FOLDER (with an X display)\n";
        return 2;
    }

    // The shader cases run as in a host whose threads get 512 KiB stacks by
    // default, as secondary threads on macOS do: far less than the GL
    // compiler needs for code at the renderer's limit. Every shader is
    // compiled afresh, not taken from the GL's cache of earlier runs.
    if (juce::String(argv[1]).startsWith("shader-"))
    {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, (size_t) 512 << 10);
        const int set = pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
        if (set != 0)
            return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return run(argv[1], juce::File(argv[2]));
}
