#include "OmbrinArtwork.h"
#include "ArtworkFiles.h"

#include "ConcurrentTasks.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    : plateSettled (plateSettles.get_future().share())
{
    folder = locate();

    // The renderer's thread takes the platform's GL context (slow on the
    // first use in a process) while the files are read, then builds the
    // renderer from the picture and shader when both were taken; without
    // them the build only gives the context back.
    std::promise<bool> sourceTaken;
    plateBuilder = std::thread ([this, taken = sourceTaken.get_future()]() mutable
    {
        plate.takeContext();
        const bool withSource = taken.get();
        const bool ready = plate.build();

        if (withSource)
            settlePlate (ready);
    });

    // The files are independent of one another: the frame bank's check and
    // the picture decodes run side by side, each filling only its own
    // members. Meanwhile the calling (message) thread loads the system's
    // font list, which the window's first text needs, and sets up the
    // desktop, which its first component needs: work that only the message
    // thread may do.
    bool bankOpened = false, pictureLoaded = false;
    runConcurrently ({
        []
        {
            juce::Font().getTypefacePtr();

            if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
                messages != nullptr && messages->isThisTheMessageThread())
                juce::Desktop::getInstance();
        },
        [this, &pictureLoaded, &sourceTaken]
        {
            picture = ombrin::artworkfiles::loadPicture (folder.getChildFile (faceplateFileName));
            pictureLoaded = picture.isValid();
            const bool taken = pictureLoaded
                                && plate.setSource (picture, ombrin::artworkfiles::loadShaderText (folder.getChildFile (shaderFileName)));

            // Without a source there is nothing to build: the static picture
            // stands. Either way the renderer's thread goes on at once, not
            // after the other files.
            if (! taken)
                settlePlate (false);

            sourceTaken.set_value (taken);
        },
        [this, &bankOpened] { bankOpened = frameBank.open (folder.getChildFile (frameBankFileName)); },
        [this] { signatureOverlay = ombrin::artworkfiles::loadPicture (folder.getChildFile (overlayFileName)); },
        [this] { numberAtlas = ombrin::artworkfiles::loadPicture (folder.getChildFile (atlasFileName)); },
    });

    // The renderer shows the picture, or the picture stands in for it.
    complete = bankOpened
                && pictureLoaded
                && signatureOverlay.isValid()
                && numberAtlas.isValid();
}

OmbrinArtwork::~OmbrinArtwork()
{
    plateBuilder.join();
}

void OmbrinArtwork::settlePlate (bool ready)
{
    rendered = ready;

    if (! ready)
        staticFaceplate = picture;

    picture = {};
    plateSettles.set_value();
}

bool OmbrinArtwork::plateReady() const
{
    plateSettled.wait();
    return rendered;
}

juce::Image OmbrinArtwork::faceplate() const
{
    plateSettled.wait();
    return staticFaceplate;
}

juce::Image OmbrinArtwork::faceplateFrame (int index)
{
    return plateReady() ? plate.frame (index) : faceplate();
}
