// The built bundle's window, opened by JUCE's VST3 host under a real X
// server: it opens at its stored size, follows a host resize, stores the new
// width in the state the host saves, and shows its artwork on screen. The
// hosted view is a separate X window embedded by the host, so its pixels are
// read back from the X server; the picture is kept as a test artifact.
#include <cstdlib>
#include <memory>

#include "HostFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

// After JUCE and GoogleTest: Xlib's macros (None, Bool, Status) clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace juce
{
// The message loop's single step (juce_events); this program is built without
// modal loops, so it drives the loop itself as a host's main loop does.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace ombrin_host;

namespace
{
// JUCE looks up several window-manager atoms only if they already exist and
// then uses them unchecked; on a bare X server (Xvfb without a window
// manager) they do not, and creating a window fails with BadAtom. They are
// created before JUCE starts, on a connection kept open so that the server
// does not reset and drop them.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr || (display = XOpenDisplay(nullptr)) == nullptr)
            return;
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
        constexpr int count = (int) (sizeof(names) / sizeof(names[0]));
        Atom atoms[count];
        XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
        XSync(display, False);
    }

    Display* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;

void pump(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

// The screen's pixels in an area, as the X server shows them.
juce::Image grabScreen(juce::Rectangle<int> area)
{
    Display* display = windowManagerAtoms.display;
    if (display == nullptr)
        return {};
    XSync(display, False);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                             (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto p = XGetPixel(shot, x, y);
            image.setPixelAt(x, y, juce::Colour((juce::uint8) ((p & shot->red_mask) >> 16),
                                                (juce::uint8) ((p & shot->green_mask) >> 8),
                                                (juce::uint8) (p & shot->blue_mask)));
        }
    XDestroyImage(shot);
    return image;
}

// The processor's own saved state, out of the host's VST3 state blob.
juce::String componentStateXml(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto host = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (host == nullptr || host->getChildByName("IComponent") == nullptr)
        return {};

    juce::MemoryBlock component;
    component.fromBase64Encoding(host->getChildByName("IComponent")->getAllSubText());
    const auto xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), (int) component.getSize());
    return xml != nullptr ? xml->toString(juce::XmlElement::TextFormat().singleLine()) : juce::String();
}

// Share of pixels within a few steps of a colour.
double shareNear(const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            n += std::abs(c.getRed() - colour.getRed()) + std::abs(c.getGreen() - colour.getGreen())
                         + std::abs(c.getBlue() - colour.getBlue()) < 12 ? 1 : 0;
        }
    return (double) n / (double) (image.getWidth() * image.getHeight());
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
