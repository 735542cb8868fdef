// The built bundle's window, opened by JUCE's VST3 host under a real X
// server: it opens at its stored size, follows a host resize, stores the new
// width in the state the host saves, and shows its artwork on screen. The
// hosted view is a separate X window embedded by the host, so its pixels are
// read back from the X server; the picture is kept as a test artifact.
#include <cstdlib>
#include <memory>

#include "HostFixture.h"

// Last: it brings in Xlib.
#include "HostWindow.h"

using namespace ombrin_host;

namespace
{
// The processor's own saved state, out of the host's VST3 state blob.
juce::String componentStateXml(juce::AudioPluginInstance& instance)
{
    const auto component = ombrin_host::componentState(instance);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), (int) component.getSize());
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

} // namespace

TEST(HostedEditor, OpensResizesStoresItsWidthAndShowsTheArtwork)
{
    if (windowManagerAtoms.display == nullptr)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    HostedBundle bundle;
    auto instance = bundle.create();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    EXPECT_FALSE(componentStateXml(*instance).contains("editorWidth"));

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 520);
    EXPECT_EQ(editor->getHeight(), 624);

    editor->setTopLeftPosition(20, 20);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pump(1500);
    EXPECT_FALSE(componentStateXml(*instance).contains("editorWidth")); // opening stores nothing

    // The host resizes the window; the plug-in follows and stores its width.
    editor->setSize(400, 480);
    pump(1500);
    EXPECT_EQ(editor->getWidth(), 400);
    EXPECT_EQ(editor->getHeight(), 480);
    EXPECT_TRUE(componentStateXml(*instance).contains("editorWidth=\"400\"")) << componentStateXml(*instance);

    const auto shot = grabScreen(editor->getScreenBounds());
    ASSERT_TRUE(shot.isValid());
    const auto artifact = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                              .getSiblingFile("hosted-editor-400x480.png");
    artifact.deleteFile();
    {
        juce::FileOutputStream out(artifact);
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
    RecordProperty("snapshot", artifact.getFullPathName().toStdString());

    // The faceplate fills the window: the bare background (the missing-artwork
    // look) covers next to nothing, and the picture is not flat.
    EXPECT_LT(shareNear(shot, juce::Colour(0xFF141610)), 0.05);
    EXPECT_LT(shareNear(shot, shot.getPixelAt(200, 40)), 0.9);
    juce::SortedSet<juce::uint32> colours;
    for (int y = 0; y < shot.getHeight(); y += 3)
        for (int x = 0; x < shot.getWidth(); x += 3)
            colours.add(shot.getPixelAt(x, y).getARGB());
    EXPECT_GT(colours.size(), 200);

    // Closing as a host does: the plug-in's view goes first, then the window.
    instance->editorBeingDeleted(editor.get());
    editor.reset();
    pump(200);
}
