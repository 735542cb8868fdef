#pragma once

#include "OmbrinFrameBank.h"
#include "OmbrinPlate.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <future>
#include <thread>

// The process-wide artwork set, shared by every open window through
// juce::SharedResourcePointer<OmbrinArtwork>. The constructor finds the
// artwork folder and reads every file; the fields never change afterwards.
// The faceplate renderer's GL set-up goes on on a thread of the set's own
// after the constructor returns: plateReady(), faceplate() and
// faceplateFrame() wait for it, and the destructor joins it.
class OmbrinArtwork
{
public:
    OmbrinArtwork();
    ~OmbrinArtwork();

    OmbrinArtwork (const OmbrinArtwork&) = delete;
    OmbrinArtwork& operator= (const OmbrinArtwork&) = delete;

    // The artwork folder: the environment variable when set and not empty,
    // else the first search place holding the frame-bank file, else the
    // folder inside the bundle.
    static juce::File locate();

    // The search itself over three candidate folders in order of preference:
    // the first whose frame-bank file exists as a file, else the first.
    static juce::File chooseFolder (const juce::File& bundleFolder,
                                    const juce::File& userFolder,
                                    const juce::File& commonFolder);

    // The three search places on this machine, in order.
    static juce::File bundleArtworkFolder();
    static juce::File userArtworkFolder();
    static juce::File commonArtworkFolder();

    static constexpr const char* environmentVariable = "KORVANE_OMBRIN_UI_ASSETS";
    static constexpr const char* frameBankFileName   = "dark_matter_fine.oframes";
    static constexpr const char* faceplateFileName   = "faceplate.png";
    static constexpr const char* shaderFileName      = "liquid_light.glsl";
    static constexpr const char* overlayFileName     = "signature_overlay.png";
    static constexpr const char* atlasFileName       = "number_atlas.png";

    // True when the faceplate is rendered by `plate`.
    bool plateReady() const;
    // The static faceplate picture shown when the renderer can't open; null
    // when the renderer is ready (or the picture does not load).
    juce::Image faceplate() const;
    // The faceplate for a frame index: rendered, else the static picture.
    juce::Image faceplateFrame (int index);

    OmbrinPlate plate;
    OmbrinFrameBank frameBank;
    juce::Image signatureOverlay;
    juce::Image numberAtlas;
    juce::File folder;
    bool complete = false;

private:
    // Settles the renderer's outcome: the picture is kept as the static
    // faceplate unless the renderer is ready.
    void settlePlate (bool ready);

    // The decoded faceplate picture, until the renderer's outcome is known.
    juce::Image picture;
    bool rendered = false;
    juce::Image staticFaceplate;
    std::promise<void> plateSettles;
    std::shared_future<void> plateSettled;
    std::thread plateBuilder;
};
