#include "OmbrinArtwork.h"
#include "ArtworkFiles.h"

#include "ConcurrentTasks.h"

namespace
{
    constexpr const char* bundleChild = "Contents/Resources/Artwork-v2";
    constexpr const char* libraryChild = "Application Support/Korvane/Ombrin/Artwork-v2";

    // The plug-in's bundle folder: the ".vst3" folder that holds the loaded
    // plug-in binary.
    juce::File bundleFolder()
    {
       #if JUCE_MAC
        return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
       #else
        // ---- Linux-only ----------------------------------------------------
        // JUCE finds the current executable with dladdr on a symbol of its
        // own, which sits in our shared object, so this is the plug-in's .so:
        //   <bundle>.vst3/Contents/x86_64-linux/<name>.so
        // Outside a bundle (a test program) the binary's folder stands in.
        const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        const auto archFolder = binary.getParentDirectory();
        const auto contents = archFolder.getParentDirectory();
        const auto bundle = contents.getParentDirectory();

        if (contents.getFileName() == "Contents" && bundle.getFileExtension().equalsIgnoreCase (".vst3"))
            return bundle;

        return archFolder;
        // ---------------------------------------------------------------------
       #endif
    }
}

juce::File OmbrinArtwork::bundleArtworkFolder()
{
    return bundleFolder().getChildFile (bundleChild);
}

juce::File OmbrinArtwork::userArtworkFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (libraryChild);
}

juce::File OmbrinArtwork::commonArtworkFolder()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile (libraryChild);
}

juce::File OmbrinArtwork::chooseFolder (const juce::File& bundle, const juce::File& user, const juce::File& common)
{
    for (const auto* candidate : { &bundle, &user, &common })
        if (candidate->getChildFile (frameBankFileName).existsAsFile())
            return *candidate;

    return bundle;
}

juce::File OmbrinArtwork::locate()
{
    const auto named = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});

    if (named.isNotEmpty())
        return juce::File (named);

    return chooseFolder (bundleArtworkFolder(), userArtworkFolder(), commonArtworkFolder());
}

OmbrinArtwork::OmbrinArtwork()
{
    folder = locate();

    // The files are independent of one another: the renderer's setup, the
    // frame bank's check and the picture decodes run side by side, each
    // filling only its own members. Meanwhile the calling (message) thread
    // loads the system's font list, which the window's first text needs: a
    // scan of the font files that only the message thread may make.
    bool bankOpened = false;
    runConcurrently ({
        [] { juce::Font().getTypefacePtr(); },
        [this]
        {
            plateReady = plate.open (folder.getChildFile (faceplateFileName), folder.getChildFile (shaderFileName));

            if (! plateReady)
                faceplate = ombrin::artworkfiles::loadPicture (folder.getChildFile (faceplateFileName));
        },
        [] { OmbrinPlate::prepareContext(); },
        [this, &bankOpened] { bankOpened = frameBank.open (folder.getChildFile (frameBankFileName)); },
        [this] { signatureOverlay = ombrin::artworkfiles::loadPicture (folder.getChildFile (overlayFileName)); },
        [this] { numberAtlas = ombrin::artworkfiles::loadPicture (folder.getChildFile (atlasFileName)); },
    });

    complete = bankOpened
                && (plateReady || faceplate.isValid())
                && signatureOverlay.isValid()
                && numberAtlas.isValid();
}
