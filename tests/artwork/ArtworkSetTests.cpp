#include "ArtworkFixtures.h"
#include "OffscreenGL.h"
#include "OmbrinArtwork.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace
{
    juce::File placeBank (const juce::File& folder)
    {
        folder.createDirectory();
        folder.getChildFile ("dark_matter_fine.oframes").replaceWithText ("present");
        return folder;
    }
}

TEST (ArtworkLocate, SearchPlacesInOrder)
{
    TempFolder temp;
    const auto bundle = temp.file ("bundle"), user = temp.file ("user"), common = temp.file ("common");

    // Nothing anywhere: the bundle's folder, existing or not.
    EXPECT_EQ (OmbrinArtwork::chooseFolder (bundle, user, common), bundle);

    placeBank (common);
    EXPECT_EQ (OmbrinArtwork::chooseFolder (bundle, user, common), common);

    placeBank (user);
    EXPECT_EQ (OmbrinArtwork::chooseFolder (bundle, user, common), user);

    // A folder named like the frame-bank file does not count.
    bundle.getChildFile ("dark_matter_fine.oframes").createDirectory();
    EXPECT_EQ (OmbrinArtwork::chooseFolder (bundle, user, common), user);

    bundle.getChildFile ("dark_matter_fine.oframes").deleteRecursively();
    placeBank (bundle);
    EXPECT_EQ (OmbrinArtwork::chooseFolder (bundle, user, common), bundle);
}

TEST (ArtworkLocate, EnvironmentVariableAndUserFolder)
{
    TempFolder temp;
    const auto named = temp.file ("named");

    {
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", named.getFullPathName().toRawUTF8());
        EXPECT_EQ (OmbrinArtwork::locate(), named);   // not tested for existence
    }

    // Empty: ignored. HOME decides the user's application-data folder.
    ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", "");
    ScopedEnv home ("HOME", temp.folder.getFullPathName().toRawUTF8());

    const auto user = OmbrinArtwork::userArtworkFolder();
    EXPECT_TRUE (user.isAChildOf (temp.folder));
    EXPECT_TRUE (user.getFullPathName().endsWith ("Application Support/Korvane/Ombrin/Artwork-v2"));
    EXPECT_TRUE (OmbrinArtwork::bundleArtworkFolder().getFullPathName().endsWith ("Contents/Resources/Artwork-v2"));
    EXPECT_TRUE (OmbrinArtwork::commonArtworkFolder().getFullPathName().endsWith ("Application Support/Korvane/Ombrin/Artwork-v2"));

    if (! OmbrinArtwork::bundleArtworkFolder().getChildFile ("dark_matter_fine.oframes").existsAsFile())
    {
        EXPECT_EQ (OmbrinArtwork::locate(), OmbrinArtwork::chooseFolder (OmbrinArtwork::bundleArtworkFolder(), user,
                                                                        OmbrinArtwork::commonArtworkFolder()));
        placeBank (user);
        EXPECT_EQ (OmbrinArtwork::locate(), user);
    }
}

TEST (ArtworkSet, CompletenessFollowsTheFiles)
{
    TempFolder temp;

    const struct
    {
        const char* name;
        juce::StringArray leaveOut;
        const char* shader;            // replaces the generated shader when set
        bool complete, plateReady, faceplateLoaded;
    } cases[] = {
        { "everything",                      {},                           nullptr,                 true,  true,  false },
        { "renderer fails, static picture",  {},                           "#error no\n",           true,  false, true  },
        { "renderer fails, no picture",      { "faceplate.png" },          nullptr,                 false, false, false },
        { "only the atlas missing",          { "number_atlas.png" },       nullptr,                 false, true,  false },
        { "only the overlay missing",        { "signature_overlay.png" },  nullptr,                 false, true,  false },
        { "no frame bank",                   { "dark_matter_fine.oframes" }, nullptr,               false, true,  false },
        { "no shader",                       { "liquid_light.glsl" },      nullptr,                 true,  false, true  },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = temp.file (juce::String (n++));
        copyArtwork (folder, c.leaveOut);

        if (c.shader != nullptr)
            folder.getChildFile ("liquid_light.glsl").replaceWithText (c.shader);

        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", folder.getFullPathName().toRawUTF8());
        OmbrinArtwork artwork;

        EXPECT_EQ (artwork.folder, folder);
        EXPECT_EQ (artwork.complete, c.complete);
        EXPECT_EQ (artwork.plateReady(), c.plateReady);
        EXPECT_EQ (artwork.faceplate().isValid(), c.faceplateLoaded);
        EXPECT_EQ (artwork.frameBank.ready, ! c.leaveOut.contains ("dark_matter_fine.oframes"));

        if (c.complete)
        {
            EXPECT_TRUE (artwork.frameBank.frame (64).isValid());
            EXPECT_EQ (artwork.numberAtlas.getWidth(), 2420);
            EXPECT_EQ (artwork.numberAtlas.getHeight(), 1120);
            EXPECT_EQ (artwork.plate.frame (64).isValid(), c.plateReady);
        }
    }
}

TEST (ArtworkSet, MissingAndIncompleteFolders)
{
    TempFolder temp;

    {
        // The variable names a path that does not exist: missing artwork.
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("nowhere").getFullPathName().toRawUTF8());
        OmbrinArtwork artwork;
        EXPECT_FALSE (artwork.complete);
        EXPECT_FALSE (artwork.folder.isDirectory());
    }
    {
        // An existing folder without the frame bank is used all the same.
        copyArtwork (temp.file ("nobank"), { "dark_matter_fine.oframes" });
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("nobank").getFullPathName().toRawUTF8());
        OmbrinArtwork artwork;
        EXPECT_FALSE (artwork.complete);
        EXPECT_TRUE (artwork.folder.isDirectory());
        EXPECT_EQ (artwork.folder, temp.file ("nobank"));
    }
    {
        // An invalid frame bank is chosen, and the set is incomplete.
        copyArtwork (temp.file ("badbank"));
        temp.file ("badbank").getChildFile ("dark_matter_fine.oframes").replaceWithText ("OMBRWEB1 but nothing else");
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("badbank").getFullPathName().toRawUTF8());
        OmbrinArtwork artwork;
        EXPECT_FALSE (artwork.complete);
        EXPECT_TRUE (artwork.plateReady());
    }
}

TEST (ArtworkSet, SharedBetweenHoldersAndReloadedAfterTheLast)
{
    TempFolder temp;
    copyArtwork (temp.file ("first"));
    copyArtwork (temp.file ("second"));

    const OmbrinArtwork* firstSet = nullptr;
    {
        ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("first").getFullPathName().toRawUTF8());
        juce::SharedResourcePointer<OmbrinArtwork> a;
        juce::SharedResourcePointer<OmbrinArtwork> b;
        EXPECT_EQ (&a.get(), &b.get());
        EXPECT_EQ (a->folder, temp.file ("first"));
        firstSet = &a.get();

        {
            // A holder made while the set lives shares it, whatever the variable says now.
            ScopedEnv other ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("second").getFullPathName().toRawUTF8());
            juce::SharedResourcePointer<OmbrinArtwork> c;
            EXPECT_EQ (&c.get(), firstSet);
            EXPECT_EQ (c->folder, temp.file ("first"));
        }
    }

    ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("second").getFullPathName().toRawUTF8());
    juce::SharedResourcePointer<OmbrinArtwork> fresh;
    EXPECT_EQ (fresh->folder, temp.file ("second"));   // searched and loaded again
    EXPECT_TRUE (fresh->complete);
}

TEST (ArtworkSet, RendererSetUpThreadEndsWithTheSetAlsoMidWay)
{
    TempFolder temp;
    copyArtwork (temp.file ("art"));
    ScopedEnv env ("KORVANE_OMBRIN_UI_ASSETS", temp.file ("art").getFullPathName().toRawUTF8());

    // The GL platform's own threads start with its display and stay for
    // the process: started first, so that only the set's threads count. The
    // context stays taken through the loop, so that the first set makes a
    // new one.
    namespace gl = ombrin::offscreen;
    auto* format = gl::choosePreferredPixelFormat();
    gl::Context* platform = gl::createContext (format);
    gl::destroyPixelFormat (format);
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    const int before = threads();

    // The first set builds on a context never used before (its texture made
    // by a helper thread meanwhile), the later ones on the context given back.
    for (int delay : { 0, 0, 2, 10, 40 })
    {
        SCOPED_TRACE (delay);
        {
            OmbrinArtwork artwork;
            EXPECT_TRUE (artwork.complete);
            juce::Thread::sleep (delay);
        }   // mid-way through the renderer's set-up for the short delays
        EXPECT_EQ (threads(), before);
    }

    gl::destroyContext (platform);

    // And one that finished still renders afterwards.
    OmbrinArtwork artwork;
    EXPECT_TRUE (artwork.plateReady());
    EXPECT_TRUE (artwork.faceplateFrame (64).isValid());
    EXPECT_FALSE (artwork.faceplate().isValid());
}
