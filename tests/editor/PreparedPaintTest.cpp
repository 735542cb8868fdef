// Pictures prepared ahead by the window's workers: a window painted with
// them has the very pixels of one painted the plain way, and closing a
// window while they work leaves no thread behind.
#include <gtest/gtest.h>

#include <cstring>

#include "EditorTestSupport.h"

using namespace edtest;

namespace
{
// The generated artwork when it was built, else the small fixture.
juce::File richestArtwork()
{
    const juce::File installed (OMBRIN_ARTWORK_DIR);
    return installed.getChildFile ("dark_matter_fine.oframes").existsAsFile() ? installed : fixtureArtwork();
}

FramePrefetcher::Layout layoutOf (const PluvoEditor& ed)
{
    return { ed.getLocalBounds(), PluvoEditor::pictureArea (ed.plateArea, ed.getLocalBounds()) };
}

// Waits until the knob frame and the backdrop of the window's value are prepared.
bool preparedForValue (PluvoEditor& ed)
{
    const int position = PluvoEditor::plateFrameIndex (ed.knob.getValue());
    for (int waited = 0; waited < 20000; waited += 5)
    {
        if (ed.prefetcher->knobFrame (position).isValid() && ed.prefetcher->backdrop (position, layoutOf (ed)).isValid())
            return true;
        juce::Thread::sleep (5);
    }
    return false;
}

juce::Image paintInto (PluvoEditor& ed, juce::Image::PixelFormat format)
{
    juce::Image image (format, ed.getWidth(), ed.getHeight(), true);
    juce::Graphics g (image);
    ed.paintEntireComponent (g, true);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return -1;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), (size_t) da.pixelStride) != 0 ? 1 : 0;
    return n;
}

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

TEST (PreparedPaint, EqualsThePlainDrawingForASweepOfValuesAndSizes)
{
    const auto artwork = richestArtwork();
    Window prepared (artwork), plain (artwork);
    ASSERT_TRUE (prepared.editor->artwork->complete);
    ASSERT_TRUE (prepared.editor->artwork->plateReady()) << "no offscreen GL renderer";
    ASSERT_NE (prepared.editor->prefetcher, nullptr);

    // The plain window draws everything itself, from the same artwork set.
    plain.editor->prefetcher->stop();
    plain.editor->knobStyle.prepared = nullptr;
    plain.editor->prefetcher.reset();

    const std::pair<int, int> sizes[] = { { 520, 624 }, { 400, 480 }, { 617, 741 }, { 620, 700 } };
    const float values[] = { 0.0f, 0.5f, 13.2f, 63.5f, 64.0f, 100.3f, 126.5f, 127.0f };

    for (auto [w, h] : sizes)
        for (float v : values)
        {
            SCOPED_TRACE (testing::Message() << w << " x " << h << ", value " << v);
            for (auto* win : { &prepared, &plain })
            {
                win->editor->setSize (w, h);
                win->setValue (v);
            }
            ASSERT_TRUE (preparedForValue (*prepared.editor));

            for (auto format : { juce::Image::ARGB, juce::Image::RGB })
            {
                const auto withPrepared = paintInto (*prepared.editor, format);
                const auto drawnPlain = paintInto (*plain.editor, format);
                EXPECT_EQ (differingPixels (withPrepared, drawnPlain), 0) << "format " << (int) format;
            }
            EXPECT_EQ (differingPixels (snapshot (*prepared.editor), snapshot (*plain.editor)), 0);
        }
}

TEST (PreparedPaint, LaterWindowsRenderTheSameFaceplate)
{
    // A later window's renderer may start on the context an earlier one gave
    // back; its frames must not differ from the first window's.
    const auto artwork = richestArtwork();
    juce::Image first[3];
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        Window win (artwork);
        ASSERT_TRUE (win.editor->artwork->plateReady());
        for (int i = 0; i < 3; ++i)
        {
            const auto frame = win.editor->artwork->plate.frame (i * 60).createCopy();
            ASSERT_TRUE (frame.isValid());
            if (round == 0)
                first[i] = frame;
            else
                EXPECT_EQ (differingPixels (frame, first[i]), 0) << "frame " << i * 60;
        }
    }
}

TEST (PreparedPaint, FirstWindowPaintedWhileTheRendererIsBuiltEqualsALaterOne)
{
    // Windows painted at once, while the renderer is still being set up on
    // the artwork set's thread (the process's first on a new context, its
    // texture made by a helper thread meanwhile), show the pixels of a
    // window painted long after its set-up, the plain way.
    const auto artwork = richestArtwork();
    const float values[] = { 63.5f, 0.0f, 127.0f };
    juce::Image first[3];
    for (int i = 0; i < 3; ++i)
    {
        Window win (artwork);
        win.setValue (values[i]);
        first[i] = snapshot (*win.editor);
    }

    Window later (artwork);
    ASSERT_TRUE (later.editor->artwork->plateReady()) << "no offscreen GL renderer";
    later.editor->prefetcher->stop();
    later.editor->knobStyle.prepared = nullptr;
    later.editor->prefetcher.reset();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (values[i]);
        later.setValue (values[i]);
        EXPECT_EQ (differingPixels (first[i], snapshot (*later.editor)), 0);
    }
}

TEST (PreparedPaint, ClosingTheWindowWhileItsWorkersRunLeavesNoThread)
{
    const auto artwork = richestArtwork();

    // Open and close once so that everything made once per process exists.
    {
        Window warmUp (artwork);
        ASSERT_TRUE (warmUp.editor->artwork->complete);
        ASSERT_TRUE (preparedForValue (*warmUp.editor));
    }
    const int before = threadCount();

    for (int delay : { 0, 1, 5, 20, 60 })
    {
        SCOPED_TRACE (delay);
        Window win (artwork);
        for (float v : { 30.0f, 90.0f, 10.0f })
        {
            win.setValue (v);
            juce::Thread::sleep (delay);
        }
        win.editor.reset(); // mid-render for the short delays
        EXPECT_EQ (win.editor, nullptr);
    }
    EXPECT_EQ (threadCount(), before);
}
} // namespace
