// The knob's look-and-feel: layout, value-box font, the number drawn from the
// atlas cell, and the knob drawn as arcs under its frame-bank picture.
#include <gtest/gtest.h>

#include <cmath>

#include "EditorTestSupport.h"

using namespace edtest;

namespace
{
class KnobStyleTest : public ::testing::Test
{
protected:
    ScopedArtworkFolder folder { fixtureArtwork() };
    OmbrinArtwork artwork;
    PluvoEditor::KnobStyle style { &artwork };
};

TEST_F (KnobStyleTest, LayoutForTheDefaultKnob)
{
    OmbrinSlider knob;
    knob.setSize (343, 408);
    const auto layout = style.getSliderLayout (knob);
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 0, 343, 343));
    EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (62, 362, 218, 45));
}

TEST_F (KnobStyleTest, ValueBoxIsCentredOnTheFaceplateAndEndsAtTheKnobBottom)
{
    // For every faceplate width the window can have, with the window's knob
    // proportions: the value box spans 0.42 of the faceplate, centred, and
    // ends within a pixel of the bottom of the knob control.
    for (int pw = 400; pw <= 620; ++pw)
    {
        SCOPED_TRACE (pw);
        const int knobX = juce::roundToInt ((float) pw * 0.17f);
        OmbrinSlider knob;
        knob.setSize (juce::roundToInt ((float) pw * 0.66f), juce::roundToInt ((float) pw * 0.78419995f));
        const auto box = style.getSliderLayout (knob).textBoxBounds;
        EXPECT_NEAR (box.getWidth(), 0.42 * pw, 1.0);
        EXPECT_NEAR ((float) knobX + box.toFloat().getCentreX(), (float) pw / 2.0f, 1.0f);
        EXPECT_LE (std::abs (box.getBottom() - knob.getHeight()), 1);
        EXPECT_EQ (style.getSliderLayout (knob).sliderBounds, juce::Rectangle<int> (0, 0, knob.getWidth(), knob.getWidth()));
    }
}

TEST_F (KnobStyleTest, ValueBoxFontScalesWithTheKnob)
{
    OmbrinSlider knob;
    knob.setSize (343, 408);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 220, 46);
    auto* box = dynamic_cast<juce::Label*> (knob.getChildComponent (0));
    ASSERT_NE (box, nullptr);

    const auto font = style.getLabelFont (*box);
    EXPECT_EQ (font.getTypefaceName(), "Impact");
    EXPECT_FLOAT_EQ (font.getHeight(), 343.0f / 0.66f * 0.083f);
    EXPECT_FALSE (font.isBold());

    juce::Label loose;
    loose.setFont (juce::Font (13.0f, juce::Font::italic));
    EXPECT_EQ (style.getLabelFont (loose), loose.getFont());
}

// Paints a value box of the default size and returns its pixels.
juce::Image paintValueBox (juce::LookAndFeel& lf, juce::Label& label, const juce::String& text)
{
    label.setSize (218, 45);
    if (label.getText() != text) // setting the text would close an open editor
        label.setText (text, juce::dontSendNotification);
    juce::Image out (juce::Image::ARGB, 218, 45, true);
    juce::Graphics g (out);
    lf.drawLabel (g, label);
    return out;
}

TEST_F (KnobStyleTest, NumberComesFromItsAtlasCell)
{
    const struct { const char* text; int n; } cases[] = {
        { "100", 100 }, { "50", 50 }, { "49.6063", 49 }, { "-3", 0 }, { "", 0 }, { "250", 100 },
        { "  7abc", 7 }, { "+12", 12 }, { "0.787402", 0 }, { "7.87402e-05", 7 }, { "x5", 0 }, { "99999999999999", 100 },
    };

    juce::Label label;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (PluvoEditor::KnobStyle::numberForText (c.text), c.n);
        const auto img = paintValueBox (style, label, c.text);
        // The number is drawn 89.21 x 45.42 pixels at (64.39, 0).
        EXPECT_EQ (describe (img.getPixelAt (109, 22)), describe (atlasColour (c.n)));
        EXPECT_EQ (describe (img.getPixelAt (66, 2)), describe (atlasColour (c.n)));
        EXPECT_EQ (describe (img.getPixelAt (152, 43)), describe (atlasColour (c.n)));
        EXPECT_EQ (img.getPixelAt (62, 22).getAlpha(), 0);  // nothing left of the number
        EXPECT_EQ (img.getPixelAt (156, 22).getAlpha(), 0); // nor right of it
    }

    EXPECT_EQ (PluvoEditor::KnobStyle::atlasCell (100), juce::Rectangle<int> (220, 1008, 220, 112));
    EXPECT_EQ (PluvoEditor::KnobStyle::atlasCell (50), juce::Rectangle<int> (1320, 448, 220, 112));
    EXPECT_EQ (PluvoEditor::KnobStyle::atlasCell (49), juce::Rectangle<int> (1100, 448, 220, 112));
}

TEST_F (KnobStyleTest, SmallAtlasCutsOrDropsTheCell)
{
    // An atlas short of the full layout: cell 10 is cut at the right edge and
    // stretched into the same place; cells of row 5 lie wholly outside.
    juce::Image small (juce::Image::ARGB, 2300, 560, true);
    for (int n = 0; n < 55; ++n)
        small.clear (PluvoEditor::KnobStyle::atlasCell (n), atlasColour (n));
    artwork.numberAtlas = small;

    juce::Label label;
    auto img = paintValueBox (style, label, "10");
    EXPECT_EQ (describe (img.getPixelAt (109, 22)), describe (atlasColour (10)));
    EXPECT_EQ (describe (img.getPixelAt (152, 22)), describe (atlasColour (10)));

    img = paintValueBox (style, label, "60");
    for (int x = 0; x < img.getWidth(); x += 4)
        EXPECT_EQ (img.getPixelAt (x, 22).getAlpha(), 0) << x;
}

TEST_F (KnobStyleTest, EditingOrNoAtlasUsesTheFrameworkLabelDrawing)
{
    juce::Label label;
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    label.setEditable (true);

    // Atlas drawing paints no background.
    EXPECT_EQ (paintValueBox (style, label, "50").getPixelAt (5, 5).getAlpha(), 0);

    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (describe (paintValueBox (style, label, "50").getPixelAt (109, 22)), describe (juce::Colours::red));
    label.hideEditor (true);

    ScopedArtworkFolder bare { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ombrin-no-such-artwork") };
    OmbrinArtwork empty;
    ASSERT_FALSE (empty.numberAtlas.isValid());
    PluvoEditor::KnobStyle noAtlas { &empty };
    EXPECT_EQ (describe (paintValueBox (noAtlas, label, "50").getPixelAt (109, 22)), describe (juce::Colours::red));
}

// Paints the knob square of side 343 for a position.
juce::Image paintKnob (PluvoEditor::KnobStyle& style, juce::Slider& slider, float position)
{
    juce::Image out (juce::Image::ARGB, 343, 343, true);
    juce::Graphics g (out);
    style.drawRotarySlider (g, 0, 0, 343, 343, position, 0.0f, 1.0f, slider);
    return out;
}

// The pixel on the arc circle at an angle (0 at twelve o'clock, clockwise).
juce::Colour onArc (const juce::Image& img, float angle)
{
    const float r = 343.0f * 0.475f, c = 171.5f;
    return img.getPixelAt ((int) std::floor (c + r * std::sin (angle)), (int) std::floor (c - r * std::cos (angle)));
}

TEST_F (KnobStyleTest, KnobFrameFollowsThePosition)
{
    juce::Slider plain;
    const struct { float position; int frame; } cases[] = {
        { 0.0f, 0 }, { 0.5f, 64 }, { 1.0f, 127 }, { 0.25f, 32 }, { 1.0f / 127.0f, 1 }, { -0.2f, 0 }, { 1.5f, 127 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto img = paintKnob (style, plain, c.position);
        EXPECT_EQ (describe (img.getPixelAt (171, 171)), describe (frameColour (c.frame)));
        EXPECT_EQ (describe (img.getPixelAt (171, 171 - 120)), describe (frameColour (c.frame)));
    }
}

TEST_F (KnobStyleTest, ArcsShowTheTravelOutsideTheFrame)
{
    juce::Slider plain;
    const auto trackAlpha = (int) inkColour.withAlpha (0.22f).getAlpha();

    // Position 0: the track alone, all along the travel, and nothing below it.
    auto img = paintKnob (style, plain, 0.0f);
    for (float a : { -2.2f, -1.0f, 0.0f, 1.0f, 2.2f })
        EXPECT_NEAR (onArc (img, a).getAlpha(), trackAlpha, 40) << a;
    EXPECT_EQ (onArc (img, 3.1415927f).getAlpha(), 0);

    // Position 0.25: the value arc ends at -3pi/4 + 3pi/8.
    img = paintKnob (style, plain, 0.25f);
    EXPECT_GT (onArc (img, -2.0f).getAlpha(), 240);
    EXPECT_GT (onArc (img, -1.35f).getAlpha(), 240);
    EXPECT_NEAR (onArc (img, -0.8f).getAlpha(), trackAlpha, 40);
    EXPECT_NEAR (onArc (img, 1.0f).getAlpha(), trackAlpha, 40);

    // Position 1: the value arc covers the travel and carries the highlight.
    img = paintKnob (style, plain, 1.0f);
    for (float a : { -2.2f, 0.0f, 2.2f })
    {
        const auto px = onArc (img, a);
        EXPECT_GT (px.getAlpha(), 240) << a;
        EXPECT_GT (px.getGreen(), inkColour.getGreen() + 40) << a; // the pale highlight over the ink
    }
}

TEST_F (KnobStyleTest, ArcStrokesHaveTheirWidthsAndColours)
{
    // A knob square of side 2000 (the frame's disc stays well inside the
    // arcs): along the twelve o'clock line the arcs' centre runs at y = 50.
    // Strokes are 12 (track), 22 (value) and 6.4 (highlight) pixels wide.
    juce::Slider plain;
    auto paint = [&] (float position)
    {
        juce::Image out (juce::Image::ARGB, 2000, 2000, true);
        juce::Graphics g (out);
        style.drawRotarySlider (g, 0, 0, 2000, 2000, position, 0.0f, 1.0f, plain);
        return out;
    };
    auto row = [] (const juce::Image& img, int dy) { return img.getPixelAt (1000, 50 + dy); };
    auto expectNear = [] (juce::Colour actual, juce::Colour expected)
    {
        EXPECT_TRUE (near (actual, expected, 1)) << describe (actual) << " vs " << describe (expected);
    };

    // Position 0: the track alone, ink at alpha 0.22, 12 pixels wide.
    auto img = paint (0.0f);
    for (int dy : { -4, 0, 4 })
    {
        // Unpremultiplying a faint pixel loses a little of its colour.
        EXPECT_EQ (row (img, dy).getAlpha(), inkColour.withAlpha (0.22f).getAlpha()) << dy;
        EXPECT_NEAR (row (img, dy).getRed(), inkColour.getRed(), 3) << dy;
    }
    for (int dy : { -8, 7 })
        EXPECT_EQ (row (img, dy).getAlpha(), 0) << dy;

    // Full ink under the value arc, 22 pixels wide, with the highlight in its
    // middle: alpha 0.357 at position 1, 0.5^1.65 x 0.357 at position 0.5.
    const juce::Colour highlight (0xFFF1FFC4);
    for (auto [position, alpha] : { std::pair { 1.0f, 0.357f }, std::pair { 0.5f, 0.11375f } })
    {
        SCOPED_TRACE (position);
        img = paint (position);
        for (int dy : { -3, 0, 2 })
            expectNear (row (img, dy), inkColour.overlaidWith (highlight.withAlpha (alpha)));
        for (int dy : { -9, -6, 6, 8 })
            expectNear (row (img, dy), inkColour);
        for (int dy : { -13, 12 })
            EXPECT_EQ (row (img, dy).getAlpha(), 0) << dy;
    }
}

TEST_F (KnobStyleTest, FocusRingOnlyForAFocusedOmbrinSlider)
{
    OmbrinSlider knob;
    juce::Slider plain;

    auto ringAt = [] (const juce::Image& img) { return img.getPixelAt (171, 1).getAlpha(); };

    EXPECT_EQ (ringAt (paintKnob (style, knob, 0.0f)), 0);
    knob.focusRing = true;
    const auto withRing = paintKnob (style, knob, 0.0f);
    EXPECT_GT (ringAt (withRing), 40);
    EXPECT_GT (withRing.getPixelAt (1, 171).getAlpha(), 40);
    EXPECT_EQ (ringAt (paintKnob (style, plain, 0.0f)), 0);
}
} // namespace
