// The plug-in window: opening size, geometry and the stored width, knob
// settings, painting of faceplate, overlay, knob and number through a real
// offscreen GL renderer, the missing/incomplete messages and artwork sharing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EditorTestSupport.h"

using namespace edtest;

namespace
{
// Each case opens a fresh processor and window. A stored width of 0 makes the Window constructor
// skip setEditorWidth, so the editor's own opening width of 520 applies. In every case the height
// is the width times 1.2, for example 400 gives 480 and 620 gives 744.
TEST (EditorGeometry, OpensAtTheStoredWidth)
{
    // Knob rectangles are x, y, width, height. They scale with the window: 88 of 520 and 68 of 400
    // are both about 0.17 of the width.
    const struct { int stored; int w, h; juce::Rectangle<int> knob; } cases[] = {
        { 0, 520, 624, { 88, 150, 343, 408 } },   // nothing stored: 520
        { 520, 520, 624, { 88, 150, 343, 408 } },
        { 400, 400, 480, { 68, 115, 264, 314 } },
        { 620, 620, 744, { 105, 179, 409, 486 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        Window win (fixtureArtwork(), c.stored);
        EXPECT_EQ (win.editor->getWidth(), c.w);
        EXPECT_EQ (win.editor->getHeight(), c.h);
        EXPECT_EQ (win.editor->plateArea, juce::Rectangle<int> (0, 0, c.w, c.h));
        EXPECT_EQ (win.editor->knob.getBounds(), c.knob);
        EXPECT_TRUE (win.editor->ready);
        // Only the test's setEditorWidth call writes the editorWidth property, so a case with
        // nothing stored must leave the state without it after the editor opens.
        EXPECT_EQ (win.storesWidth(), c.stored > 0); // opening stores nothing
    }
}

TEST (EditorGeometry, ResizesPlaceTheFaceplateAndStoreItsWidth)
{
    const struct { int w, h; juce::Rectangle<int> plate; juce::Rectangle<int> knob; int stored; } cases[] = {
        { 620, 700, { 19, 0, 583, 700 }, { 118, 168, 385, 457 }, 583 },
        { 500, 700, { 0, 50, 500, 600 }, { 85, 194, 330, 392 }, 500 },
        { 450, 540, { 0, 0, 450, 540 }, { 76, 130, 297, 353 }, 450 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        // A fresh window per case means storesWidth can only become true through this case's
        // setSize.
        Window win (fixtureArtwork());
        win.editor->setSize (c.w, c.h);
        EXPECT_EQ (win.editor->plateArea, c.plate);
        EXPECT_EQ (win.editor->knob.getBounds(), c.knob);
        // The stored width is the faceplate's width, not the window's: 583 for the 620-wide
        // window.
        EXPECT_EQ (win.processor.editorWidth(), c.stored);
        EXPECT_TRUE (win.storesWidth());
    }
}

// The limits are 400 x 480 to 620 x 744. At 700 x 500 only the width is clamped, and the faceplate
// fits the 500 height: 417 wide (416.7 rounded), at x 102 ((620 - 417) / 2 = 101.5). At 400 x
// 100000 the height is clamped to 744, and the 400 x 480 faceplate sits at y 132 ((744 - 480) /
// 2). At 0 x 0 the window grows to the minimum.
TEST (EditorGeometry, SizeBeyondTheLimitsIsLimitedToThem)
{
    // A host's wrapper sets the window's bounds as they are, whatever size
    // the host asked for: the window keeps to its limits, at its largest in
    // a larger area, and lays out nothing at the size it was given.
    const struct { int w, h; juce::Rectangle<int> bounds, plate, knob; } cases[] = {
        { 3840, 2160, { 0, 0, 620, 744 }, { 0, 0, 620, 744 }, { 105, 179, 409, 486 } },
        { 20000, 20000, { 0, 0, 620, 744 }, { 0, 0, 620, 744 }, { 105, 179, 409, 486 } },
        { 700, 500, { 0, 0, 620, 500 }, { 102, 0, 417, 500 }, { 173, 120, 275, 327 } },
        { 400, 100000, { 0, 0, 400, 744 }, { 0, 132, 400, 480 }, { 68, 247, 264, 314 } },
        { 300, 300, { 0, 0, 400, 480 }, { 0, 0, 400, 480 }, { 68, 115, 264, 314 } },
        { 0, 0, { 0, 0, 400, 480 }, { 0, 0, 400, 480 }, { 68, 115, 264, 314 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        Window win (fixtureArtwork());
        win.editor->setSize (c.w, c.h);
        EXPECT_EQ (win.editor->getBounds(), c.bounds);
        EXPECT_EQ (win.editor->plateArea, c.plate);
        EXPECT_EQ (win.editor->knob.getBounds(), c.knob);
        // Every case stores the faceplate width, including the clamped and letterboxed ones.
        EXPECT_EQ (win.processor.editorWidth(), c.plate.getWidth());
    }
}

// The scale is read back from the editor's transform. A fresh window starts at a scale of 1, so 1
// is what a rejected value leaves.
TEST (EditorGeometry, HostScaleIsLimited)
{
    // The host's display scale as the window takes it: 1/4 to 4, and
    // anything but a positive number leaves the scale as it was.
    const float inf = std::numeric_limits<float>::infinity();
    // Large finite values such as 1e30 are clamped to 4, but positive infinity is rejected like 0,
    // negatives and NaN, so it stays at 1.
    const struct { float scale, taken; } cases[] = {
        { 2.0f, 2.0f }, { 0.5f, 0.5f }, { 50.0f, 4.0f }, { 1e30f, 4.0f }, { 0.01f, 0.25f },
        { 0.0f, 1.0f }, { -2.0f, 1.0f }, { inf, 1.0f }, { std::nanf (""), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        Window win (fixtureArtwork());
        win.editor->setScaleFactor (c.scale);
        // Both diagonal entries are compared exactly, so the scale must be applied unchanged and
        // the same on both axes.
        EXPECT_EQ (win.editor->getTransform().mat00, c.taken);
        EXPECT_EQ (win.editor->getTransform().mat11, c.taken);
    }
}

TEST (EditorGeometry, ResizingIsConstrainedToTheFaceplateShape)
{
    Window win (fixtureArtwork());
    auto& ed = *win.editor;
    EXPECT_TRUE (ed.isResizable());
    auto* c = ed.getConstrainer();
    ASSERT_NE (c, nullptr);
    // The ratio is width over height, close to 5/6 (1 to 1.2). It is compared to the last digit,
    // so any change in how it is computed shows here.
    EXPECT_EQ (c->getFixedAspectRatio(), 0.8333333002196431);
    EXPECT_EQ (c->getMinimumWidth(), 400);
    EXPECT_EQ (c->getMinimumHeight(), 480);
    EXPECT_EQ (c->getMaximumWidth(), 620);
    EXPECT_EQ (c->getMaximumHeight(), 744);

    // The corner resizer is a child of the window.
    bool hasCorner = false;
    for (auto* child : ed.getChildren())
        hasCorner |= (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr);
    EXPECT_TRUE (hasCorner);

    // A 900 x 900 request lands on the maximum, 620 x 744, and a constrained set of bounds also
    // stores the new width.
    ed.setBoundsConstrained ({ 0, 0, 900, 900 });
    EXPECT_EQ (ed.getWidth(), 620);
    EXPECT_EQ (ed.getHeight(), 744);
    EXPECT_EQ (win.processor.editorWidth(), 620);
}

TEST (EditorGeometry, FaceplateCoversTheWindowAtConstrainedSizes)
{
    // Every size the constrainer gives a corner drag or a host lands on a
    // faceplate that covers the window: a rounding pixel left over is
    // stretched over, a real letterbox is kept.
    Window win (fixtureArtwork());
    // For every width from 380 to 640 and each height within 3 of width times 1.2, the constrainer
    // adjusts the bounds, and the laid-out faceplate must then cover the whole window. ASSERT
    // stops at the first failure instead of reporting hundreds.
    auto& ed = *win.editor;
    auto* c = ed.getConstrainer();
    for (int w = 380; w <= 640; ++w)
        for (int h = juce::roundToInt (w * 1.2) - 3; h <= juce::roundToInt (w * 1.2) + 3; ++h)
        {
            auto r = juce::Rectangle<int> (0, 0, w, h);
            // The flags say the top and left edges stay put and the bottom and right move: the
            // bounds a bottom-right corner drag would produce.
            c->checkBounds (r, ed.getBounds(), {}, false, false, true, true);
            ed.setSize (r.getWidth(), r.getHeight());
            ASSERT_EQ (PluvoEditor::pictureArea (ed.plateArea, ed.getLocalBounds()), ed.getLocalBounds())
                << w << " x " << h << " constrained to " << r.toString();
        }
    // A letterbox of 37 pixels (620 - 583) or of 100 pixels (700 - 600) comes back from
    // pictureArea unchanged, not stretched.
    EXPECT_EQ (PluvoEditor::pictureArea ({ 19, 0, 583, 700 }, { 0, 0, 620, 700 }), juce::Rectangle<int> (19, 0, 583, 700));
    EXPECT_EQ (PluvoEditor::pictureArea ({ 0, 50, 500, 600 }, { 0, 0, 500, 700 }), juce::Rectangle<int> (0, 50, 500, 600));

    // The sizes seen on screen: no edge pixel shows the bare background.
    const juce::Colour background (0xFF141610);
    for (auto [w, h] : { std::pair { 477, 573 }, std::pair { 617, 741 }, std::pair { 584, 700 }, std::pair { 451, 542 } })
    {
        SCOPED_TRACE (testing::Message() << w << " x " << h);
        ed.setSize (w, h);
        const auto img = snapshot (ed);
        int bare = 0;
        // The top and bottom rows and the left and right columns are all counted, so the corners
        // are counted twice.
        for (int x = 0; x < w; ++x)
            bare += (img.getPixelAt (x, 0) == background) + (img.getPixelAt (x, h - 1) == background);
        for (int y = 0; y < h; ++y)
            bare += (img.getPixelAt (0, y) == background) + (img.getPixelAt (w - 1, y) == background);
        EXPECT_EQ (bare, 0);
    }
}

// 63.5 is half of the 0 to 127 range, so the box shows "50". The check runs at the minimum,
// opening and maximum widths, each at the 1.2 shape.
TEST (EditorKnob, ValueBoxWhileEditingKeepsItsColoursAndWholeDigits)
{
    Window win (fixtureArtwork());
    auto& ed = *win.editor;
    win.setValue (63.5f);
    for (int width : { 400, 520, 620 })
    {
        SCOPED_TRACE (width);
        ed.setSize (width, juce::roundToInt ((float) width * 1.2f));
        ed.knob.showTextBox();
        // The last Label among the knob's children is taken as the value box.
        juce::Label* box = nullptr;
        for (auto* child : ed.knob.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                box = l;
        ASSERT_NE (box, nullptr);
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);

        // The open text box must keep the slider's laid-out text box bounds, and the editor must
        // fill the label completely.
        EXPECT_EQ (box->getBounds(), ed.knobStyle.getSliderLayout (ed.knob).textBoxBounds);
        EXPECT_EQ (editor->getBounds(), box->getLocalBounds());
        EXPECT_EQ (editor->getText(), "50");
        EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), inkColour);
        EXPECT_EQ (editor->findColour (juce::TextEditor::highlightedTextColourId), inkColour);
        // Background and both outline colours must be fully transparent, so only the digits are
        // drawn over the faceplate.
        for (int id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                        juce::TextEditor::focusedOutlineColourId })
            EXPECT_EQ (editor->findColour (id).getAlpha(), 0) << std::hex << id;

        // The digits lie wholly inside the editor's visible area.
        const auto text = editor->getTextBounds ({ 0, editor->getTotalNumChars() }).getBounds();
        const auto visible = editor->getBorder().subtractedFrom (editor->getLocalBounds());
        EXPECT_GE (text.getY(), visible.getY());
        EXPECT_LE (text.getBottom(), visible.getBottom());
        // The integer 9 / 10 makes this "taller than 90 percent of the editor". It catches digits
        // drawn at a small size inside a large box.
        EXPECT_GT (text.getHeight(), editor->getHeight() * 9 / 10);

        // On screen: ink digits (selected, as the editor opens) over the
        // faceplate, no opaque box and no white.
        const auto img = snapshot (ed);
        const auto area = box->getBounds() + ed.knob.getPosition();
        int ink = 0, black = 0, white = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = img.getPixelAt (x, y);
                ink += p == inkColour;
                black += p == juce::Colours::black;
                // White here means all three channels above 230, so a near-white box counts too.
                white += p.getRed() > 230 && p.getGreen() > 230 && p.getBlue() > 230;
            }
        EXPECT_GT (ink, 40);
        EXPECT_EQ (black, 0);
        EXPECT_EQ (white, 0);
        // Passing true discards the edit, so the next width opens the box on the same value.
        ed.knob.hideTextBox (true);
    }
}

// 3.926991 and 8.63938 are 1.25π and 2.75π, a 270 degree sweep from lower left to lower right that
// stops at both ends.
TEST (EditorKnob, SettingsAndBinding)
{
    Window win (fixtureArtwork());
    win.setValue (63.5f);
    auto& k = win.editor->knob;

    EXPECT_EQ (k.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = k.getRotaryParameters();
    EXPECT_EQ (rotary.startAngleRadians, 3.926991f);
    EXPECT_EQ (rotary.endAngleRadians, 8.63938f);
    EXPECT_TRUE (rotary.stopAtEnd);
    EXPECT_EQ (k.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (k.isTextBoxEditable());
    EXPECT_TRUE (k.isDoubleClickReturnEnabled());
    // The double-click value 0 is the bottom of the range, the "dry" setting the description
    // names.
    EXPECT_EQ (k.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (k.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xFF141414));
    EXPECT_EQ (k.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (k.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (k.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0xFFDCED87));
    EXPECT_EQ (&k.getLookAndFeel(), &win.editor->knobStyle);
    EXPECT_EQ (&win.editor->getLookAndFeel(), &win.editor->plateStyle);
    EXPECT_EQ (k.getTitle(), "Pluvo amount");
    EXPECT_EQ (k.getDescription(),
               "Pluvo amount from 0 to 100 percent. Drag to turn; Shift for fine control; double-click for dry.");
    EXPECT_TRUE (k.getWantsKeyboardFocus());
    EXPECT_TRUE (k.isVisible());
    // The slider runs over the parameter's raw 0 to 127 range but shows percent: 63.5 reads as
    // "50" and "100" reads back as 127.
    EXPECT_EQ (k.getMinimum(), 0.0);
    EXPECT_EQ (k.getMaximum(), 127.0);
    EXPECT_EQ (k.getValue(), 63.5);
    EXPECT_EQ (k.getTextFromValue (k.getValue()), "50");
    EXPECT_EQ (k.getValueFromText ("100"), 127.0);
}

// The half-way values 0.5, 63.5 and 126.5 go to 0, 64 and 126, the even neighbour each time. So
// halves are not all rounded the same way, and whole values map to their own frame.
TEST (EditorPaint, FaceplateFrameIndexForTheKnobValue)
{
    const struct { double value; int frame; } cases[] = {
        { 63.5, 64 }, { 0.5, 0 }, { 126.5, 126 }, { 127.0, 127 }, { 0.0, 0 }, { 1.0, 1 }, { 64.0, 64 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluvoEditor::plateFrameIndex (c.value), c.frame) << c.value;
}

// Window pixel of a faceplate-picture pixel (1280 x 1536 drawn into plateArea).
juce::Point<int> onPlate (const PluvoEditor& ed, float px, float py)
{
    // Picture coordinates are scaled into plateArea and truncated. At the opening 520 x 624
    // faceplate, picture point 640, 200 becomes window pixel 260, 81.
    const auto a = ed.plateArea.toFloat();
    return { (int) (a.getX() + px * a.getWidth() / 1280.0f), (int) (a.getY() + py * a.getHeight() / 1536.0f) };
}

TEST (EditorPaint, WindowShowsFaceplateOverlayKnobAndNumber)
{
    // 126.5 shows 99, not 100 (126.5 / 127 is 99.6 percent). Only 127 itself shows 100.
    const struct { float value; int plateFrame; int knobFrame; int number; } cases[] = {
        { 63.5f, 64, 64, 50 }, { 0.5f, 0, 0, 0 }, { 126.5f, 126, 126, 99 }, { 127.0f, 127, 127, 100 },
    };

    Window win (fixtureArtwork());
    auto& ed = *win.editor;
    auto& art = *ed.artwork;
    ASSERT_TRUE (art.complete);
    // plateReady is false when no offscreen GL renderer can open, and the test stops there instead
    // of comparing pixels.
    ASSERT_TRUE (art.plateReady()) << "no offscreen GL renderer";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        win.setValue (c.value);
        const auto img = snapshot (ed);

        // Faceplate: an area clear of the overlay and the knob shows the
        // rendered frame of the value, not its neighbours.
        const auto plateAt = onPlate (ed, 640.0f, 200.0f);
        // The expected colour comes from the renderer's own frame at the same picture point, so
        // the check is of which frame is shown, not of the shader.
        const auto expected = art.plate.frame (c.plateFrame).getPixelAt (640, 200);
        EXPECT_EQ (describe (img.getPixelAt (plateAt.x, plateAt.y)), describe (expected));
        // The neighbouring frames must differ at this point, or the check above could not tell
        // them apart. Neighbours outside 0 to 127 do not exist and are skipped.
        for (int other : { c.plateFrame - 1, c.plateFrame + 1 })
        {
            if (other < 0 || other > 127)
                continue;
            EXPECT_NE (describe (art.plate.frame (other).getPixelAt (640, 200)), describe (expected));
        }

        // Overlay block over the faceplate.
        const auto block = overlayBlock().toFloat();
        const auto overlayAt = onPlate (ed, block.getCentreX(), block.getCentreY());
        EXPECT_EQ (describe (img.getPixelAt (overlayAt.x, overlayAt.y)), describe (overlayColour()));
        const auto besideOverlay = onPlate (ed, block.getRight() + 40.0f, block.getCentreY());
        // 40 picture pixels right of the block the overlay is transparent, so the faceplate frame
        // shows through unchanged.
        EXPECT_EQ (describe (img.getPixelAt (besideOverlay.x, besideOverlay.y)), describe (expected));

        // Knob frame in the middle of the knob square.
        const auto k = ed.knob.getBounds();
        // The sample is taken at width / 2 down as well as across. That is the centre of the
        // square top part of the knob, whose bounds are taller to hold the text box below. The
        // fixture disc is opaque there.
        EXPECT_EQ (describe (img.getPixelAt (k.getX() + k.getWidth() / 2, k.getY() + k.getWidth() / 2)),
                   describe (frameColour (c.knobFrame)));

        // The number, in the middle of where the atlas cell is drawn.
        const auto box = ed.knob.getLookAndFeel().getSliderLayout (ed.knob).textBoxBounds + k.getPosition();
        // In the fixture each atlas cell is one flat colour, so a single pixel in the box
        // identifies which number's cell was drawn.
        EXPECT_EQ (describe (img.getPixelAt (box.getCentreX(), box.getY() + box.getHeight() / 2)),
                   describe (atlasColour (c.number)));
    }
}

TEST (EditorPaint, StaticFaceplateWhenTheRendererCannotOpen)
{
    // The copied folder has every file but a shader that fails to compile. The artwork still
    // counts as complete, but the renderer is not ready.
    Window win (staticFaceplateArtwork());
    auto& art = *win.editor->artwork;
    ASSERT_FALSE (art.plateReady());
    ASSERT_TRUE (art.complete);
    for (float v : { 0.0f, 100.0f })
    {
        // These are raw parameter values, 0 and 100 of 127. The static picture must look the same
        // at both.
        win.setValue (v);
        const auto img = snapshot (*win.editor);
        const auto at = onPlate (*win.editor, 640.0f, 200.0f);
        EXPECT_EQ (describe (img.getPixelAt (at.x, at.y)), describe (faceplateColour()));
    }
}

// The message as the window must show it: white, height 18, fitted into the
// bounds less 30 on each side, centred, at most 4 lines.
juce::Image referenceMessage (int w, int h, const juce::String& text)
{
    // The fill matches the window background, and the message rectangle is fixed, matching the 400
    // x 480 window the test opens.
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    g.fillAll (juce::Colour (0xFF141610));
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    g.drawFittedText (text, { 30, 30, 340, 420 }, juce::Justification::centred, 4, 0.0f);
    return img;
}

// Pixels are compared for exact equality, with no tolerance.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

TEST (EditorPaint, MissingAndIncompleteMessages)
{
    const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The random suffix keeps parallel or repeated runs from sharing or reusing the folder.
    const auto emptyFolder = tmp.getChildFile ("ombrin-empty-artwork-" + juce::String (juce::Random().nextInt64()));
    emptyFolder.createDirectory();

    const juce::String missing ("Korvane Ombrin artwork is missing.\nPlease run the Korvane Ombrin installer again.");
    const juce::String incomplete ("Korvane Ombrin artwork is incomplete.\nPlease run the Korvane Ombrin installer again.");

    // A folder that does not exist must give the missing message. A folder that exists but is
    // empty must give the incomplete one. The other message is kept to prove the two renderings
    // differ.
    const struct { juce::File folder; const juce::String& shown; const juce::String& other; } cases[] = {
        { tmp.getChildFile ("ombrin-no-such-folder"), missing, incomplete },
        { emptyFolder, incomplete, missing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder.getFullPathName());
        // A stored width of 400 opens the window at 400 x 480, the size the reference message is
        // drawn at.
        Window win (c.folder, 400);
        ASSERT_FALSE (win.editor->artwork->complete);
        EXPECT_FALSE (win.editor->knob.isVisible());
        ASSERT_EQ (win.editor->getWidth(), 400);
        ASSERT_EQ (win.editor->getHeight(), 480);

        const auto img = snapshot (*win.editor);
        const juce::Rectangle<int> clearOfCorner (0, 0, 400, 460); // the resize corner sits bottom right
        // The snapshot must match the reference exactly and differ from the other message in more
        // than 50 pixels, so the comparison can tell the two texts apart.
        EXPECT_EQ (differingPixels (img, referenceMessage (400, 480, c.shown), clearOfCorner), 0);
        EXPECT_GT (differingPixels (img, referenceMessage (400, 480, c.other), clearOfCorner), 50);

        // Nothing is drawn outside the message rectangle but the background.
        int outside = 0;
        // Only the top 460 rows are scanned, as in clearOfCorner, so the resize corner is left
        // out.
        for (int y = 0; y < 460; ++y)
            for (int x = 0; x < 400; ++x)
                if (! juce::Rectangle<int> (30, 30, 340, 420).contains (x, y))
                    outside += img.getPixelAt (x, y) != juce::Colour (0xFF141610) ? 1 : 0;
        EXPECT_EQ (outside, 0);
    }
    emptyFolder.deleteRecursively();
}

TEST (EditorPaint, ResizeCornerStrokes)
{
    // The resizer is drawn straight into an 18 x 18 image, with mouse-over and dragging both true,
    // so no window painting is involved.
    Window win (fixtureArtwork(), 400);
    juce::Image img (juce::Image::ARGB, 18, 18, true);
    {
        juce::Graphics g (img);
        win.editor->plateStyle.drawCornerResizer (g, 18, 18, true, true);
    }
    // Three diagonal strokes across the corner in faint ink; the far corner stays empty.
    for (auto [x, y] : { std::pair { 14, 14 }, std::pair { 11, 13 }, std::pair { 9, 11 } })
    {
        // Each sampled stroke pixel must be visible (alpha over 20) but no more opaque than ink at
        // 35 percent.
        EXPECT_GT (img.getPixelAt (x, y).getAlpha(), 20) << x << "," << y;
        EXPECT_LE (img.getPixelAt (x, y).getAlpha(), (int) inkColour.withAlpha (0.35f).getAlpha());
        EXPECT_NEAR (img.getPixelAt (x, y).getRed(), inkColour.getRed(), 6); // unpremultiplied from a faint alpha
    }
    EXPECT_EQ (img.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (img.getPixelAt (17, 17).getAlpha(), 0);
}

// The editor's artwork is one shared object. Its address shows whether two windows hold the same
// set.
TEST (EditorArtwork, WindowsShareOneSetUntilTheLastCloses)
{
    const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto first = std::make_unique<Window> (fixtureArtwork());
    OmbrinArtwork* shared = &first->editor->artwork.getObject();
    const auto firstFolder = shared->folder;

    {
        // A window opened while the set lives shares it, whatever the search says now.
        ScopedArtworkFolder elsewhere { tmp.getChildFile ("ombrin-elsewhere") };
        PluvoProcessor p2;
        auto second = std::make_unique<PluvoEditor> (p2);
        EXPECT_EQ (&second->artwork.getObject(), shared);
        EXPECT_EQ (second->artwork->folder, firstFolder);
        first.reset();
        // Closing the first window must not release the set while the second still holds it.
        EXPECT_EQ (second->artwork->folder, firstFolder); // still alive with one window left
        second.reset();
    }

    // Both closed: the next window searches and loads afresh.
    ScopedArtworkFolder elsewhere { tmp.getChildFile ("ombrin-elsewhere") };
    PluvoProcessor p3;
    PluvoEditor third (p3);
    // The third window sees the folder the search now names. That folder does not exist, so the
    // freshly loaded set is not complete.
    EXPECT_EQ (third.artwork->folder, tmp.getChildFile ("ombrin-elsewhere"));
    EXPECT_FALSE (third.artwork->complete);
}

TEST (EditorArtwork, InstalledArtworkFromTheGenerator)
{
    // OMBRIN_ARTWORK_DIR names where the generated artwork is. Without its frame bank the test is
    // skipped, not failed.
    const juce::File installed (OMBRIN_ARTWORK_DIR);
    if (! installed.getChildFile ("dark_matter_fine.oframes").existsAsFile())
        GTEST_SKIP() << "generated artwork not present in " << installed.getFullPathName();

    Window win (installed);
    auto& ed = *win.editor;
    auto& art = *ed.artwork;
    ASSERT_TRUE (art.complete);
    EXPECT_TRUE (art.plateReady());
    win.setValue (63.5f);
    const auto img = snapshot (ed);

    // Over-compositing of premultiplied colours, as the renderer does.
    auto over = [] (juce::Colour top, juce::Colour below)
    {
        // getPixelARGB gives premultiplied pixels, and blend puts the top one over the bottom one.
        auto t = top.getPixelARGB(), b = below.getPixelARGB();
        b.blend (t);
        return juce::Colour (b.getInARGBMaskOrder());
    };
    // A source pixel where the picture is flat around it, so resampling keeps it.
    auto flatAt = [] (const juce::Image& src, int x, int y, juce::Colour& out)
    {
        // A pixel counts only if it lies at least 6 pixels inside the picture and every pixel of
        // the 13 x 13 block around it is within 1 of it on each channel. Filtering at any scale
        // then leaves it nearly unchanged.
        if (! src.isValid() || x < 6 || y < 6 || x >= src.getWidth() - 6 || y >= src.getHeight() - 6)
            return false;
        out = src.getPixelAt (x, y);
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                if (! near (src.getPixelAt (x + dx, y + dy), out, 1))
                    return false;
        return true;
    };

    // Frame 64 is the frame for the value 63.5, as the frame-index test shows.
    const auto plate = art.faceplateFrame (64);
    const auto knobFrame = art.frameBank.frame (64);
    const auto k = ed.knob.getBounds();
    int checkedPlate = 0, checkedKnob = 0;

    // Every seventh pixel is sampled, skipping a 4-pixel border and the bottom 20 rows where the
    // resize corner is drawn.
    for (int wy = 4; wy < ed.getHeight() - 20; wy += 7)
        for (int wx = 4; wx < ed.getWidth() - 4; wx += 7)
        {
            // Window pixels are mapped into the 1280 x 1536 picture without subtracting
            // plateArea's origin. That holds at the opening 520 x 624 size, where plateArea starts
            // at 0, 0.
            const float px = ((float) wx + 0.5f) * 1280.0f / (float) ed.plateArea.getWidth();
            const float py = ((float) wy + 0.5f) * 1536.0f / (float) ed.plateArea.getHeight();
            juce::Colour base, overlay, frame;
            const juce::Point<int> w (wx, wy);

            // A 4-pixel ring around the knob is skipped, and so is the text box below the knob
            // square, because there the pictures mix.
            if (! k.expanded (4).contains (w))
            {
                if (! flatAt (plate, (int) px, (int) py, base) || ! flatAt (art.signatureOverlay, (int) px, (int) py, overlay))
                    continue;
                // The expected colour stacks the overlay on the faceplate frame on the window
                // background.
                const auto expected = over (overlay, over (base, juce::Colour (0xFF141610)));
                EXPECT_TRUE (near (img.getPixelAt (wx, wy), expected, 3))
                    << "faceplate at " << wx << "," << wy << ": " << describe (img.getPixelAt (wx, wy)) << " vs " << describe (expected);
                ++checkedPlate;
            }
            else if (juce::Rectangle<int> (k.getX(), k.getY(), k.getWidth(), k.getWidth()).reduced (4).contains (w))
            {
                // The knob square is mapped onto the 1024-pixel frame. Only opaque frame pixels
                // are checked, because translucent ones let the faceplate through.
                const int fx = (int) (((float) (wx - k.getX()) + 0.5f) * 1024.0f / (float) k.getWidth());
                const int fy = (int) (((float) (wy - k.getY()) + 0.5f) * 1024.0f / (float) k.getWidth());
                if (! flatAt (knobFrame, fx, fy, frame) || frame.getAlpha() != 255)
                    continue;
                EXPECT_TRUE (near (img.getPixelAt (wx, wy), frame, 3))
                    << "knob at " << wx << "," << wy << ": " << describe (img.getPixelAt (wx, wy)) << " vs " << describe (frame);
                ++checkedKnob;
            }
        }

    // These counts keep the test from passing when flatAt has rejected almost every sample.
    EXPECT_GT (checkedPlate, 20);
    EXPECT_GT (checkedKnob, 20);

    // The number "50" is drawn from its atlas cell at its place: across the
    // drawn rectangle, the window's brightness follows the coverage of cell
    // 50 far better than that of any other cell.
    const auto box = ed.knob.getLookAndFeel().getSliderLayout (ed.knob).textBoxBounds + k.getPosition();
    // The text box is taken as 0.42 of the 1280-pixel picture width. This scale turns atlas pixels
    // into window pixels, with each cell 220 x 112 atlas pixels.
    const float scale = (float) box.getWidth() / 0.42f / 1280.0f; // atlas pixels to window pixels
    // dx is the left margin that centres the scaled cell in the box.
    const float dx = ((float) box.getWidth() - 220.0f * scale) * 0.5f;
    // This is the Pearson correlation between cell alpha and window brightness over the drawn
    // cell, one pixel in from each edge. Its absolute value counts dark digits on a light
    // faceplate as a match, and either variance being zero gives 0.
    auto correlation = [&] (int n)
    {
        const auto cell = art.numberAtlas.getClippedImage (PluvoEditor::KnobStyle::atlasCell (n));
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        int count = 0;
        for (int wy = box.getY() + 1; wy < box.getY() + (int) (112.0f * scale) - 1; ++wy)
            for (int wx = box.getX() + (int) dx + 1; wx < box.getX() + (int) (dx + 220.0f * scale) - 1; ++wx)
            {
                const int ax = (int) (((float) (wx - box.getX()) + 0.5f - dx) / scale);
                const int ay = (int) (((float) (wy - box.getY()) + 0.5f) / scale);
                const double a = cell.getPixelAt (ax, ay).getAlpha();
                const double b = img.getPixelAt (wx, wy).getPerceivedBrightness();
                sa += a; sb += b; saa += a * a; sbb += b * b; sab += a * b;
                ++count;
            }
        const double cov = sab / count - (sa / count) * (sb / count);
        const double va = saa / count - (sa / count) * (sa / count);
        const double vb = sbb / count - (sb / count) * (sb / count);
        return va > 0 && vb > 0 ? std::abs (cov / std::sqrt (va * vb)) : 0.0;
    };
    const double match = correlation (50);
    double bestOther = 0;
    int bestOtherCell = -1;
    // The best-matching other cell is recorded for the failure message. Its correlation is
    // computed again when stored.
    for (int n = 0; n <= 100; ++n)
        if (n != 50 && correlation (n) > bestOther)
        {
            bestOther = correlation (n);
            bestOtherCell = n;
        }
    // RecordProperty adds the value to the test's XML report, so the match strength can be
    // followed between runs.
    RecordProperty ("numberCorrelation", juce::String (match, 3).toStdString());
    EXPECT_GT (match, 0.9);
    // Cell 50 must beat every other cell by at least 0.02 as well as exceed 0.9, so a similar
    // digit pair cannot pass by accident.
    EXPECT_GT (match, bestOther + 0.02) << "cell " << bestOtherCell << " matches " << bestOther;

    // Keep the picture as a test artifact.
    const auto out = juce::File (EDITOR_FIXTURE_ROOT).getSiblingFile ("editor-snapshot.png");
    writePng (img, out);
}
} // namespace
