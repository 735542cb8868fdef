#pragma once

#include "OmbrinFrameBank.h"
#include "OmbrinPlate.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The process-wide artwork set, shared by every open window through
// juce::SharedResourcePointer<OmbrinArtwork>. The constructor finds the
// artwork folder and loads everything; the fields never change afterwards.
class OmbrinArtwork
{
public:
    OmbrinArtwork();
    ~OmbrinArtwork() = default;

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

    OmbrinPlate plate;
    OmbrinFrameBank frameBank;
    juce::Image signatureOverlay;
    juce::Image numberAtlas;
    juce::Image faceplate;
    juce::File folder;
    bool complete = false;
    bool plateReady = false;
};
