#include "PluginEditor.h"

#include "FaceplateLayout.h"
#include "KnobPositions.h"
#include "PluginProcessor.h"

#include <cmath>

const juce::Colour inkColour { 0xFF141414 };

namespace
{
namespace plate = ombrin::faceplate;

constexpr float knobTravel = 2.3561945f;   // 3 pi / 4: the knob turns from -travel to +travel
constexpr float knobSweep = 4.712389f;     // 3 pi / 2: the whole travel
constexpr float valueTextHeight = 0.083f;  // the value's font height, in faceplate widths
constexpr int stretchToFit = juce::RectanglePlacement::stretchToFit;

// The picture of the artwork's set for a knob position from 0 to 1.
int frameIndex (float position)
{
    return juce::jlimit (0, ombrin::knobRangeEnd, juce::roundToInt (position * (float) ombrin::knobRangeEnd));
}

// The window's height for a faceplate width.
int heightForWidth (int width)
{
    return juce::roundToInt ((float) width * plate::aspect);
}

// The window's background under the faceplate.
const juce::Colour backgroundColour { 0xFF141610 };
// The highlight stroked over the value arc.
const juce::Colour highlightColour { 0xFFF1FFC4 };
} // namespace

//==============================================================================
PluvoEditor::KnobStyle::KnobStyle (OmbrinArtwork* artworkSet) : artwork (artworkSet) {}

PluvoEditor::KnobStyle::~KnobStyle() = default;

juce::Rectangle<int> PluvoEditor::KnobStyle::atlasCell (int n)
{
    return { plate::cellWidth * (n % plate::cellColumns), plate::cellHeight * (n / plate::cellColumns),
             plate::cellWidth, plate::cellHeight };
}

int PluvoEditor::KnobStyle::numberForText (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    // Digits beyond 100 cannot change the limited result, so stop growing there.
    int n = 0;
    while (p.isDigit())
    {
        if (n <= 100)
            n = n * 10 + (int) (*p - '0');
        ++p;
    }

    if (negative)
        n = -n;
    return juce::jlimit (0, 100, n);
}

juce::Slider::SliderLayout PluvoEditor::KnobStyle::getSliderLayout (juce::Slider& slider)
{
    const int w = slider.getWidth();
    const float P = (float) w / plate::knobSide; // the faceplate width the knob belongs to

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, w, w };
    layout.textBoxBounds = { juce::roundToInt (plate::valueLeft * P), juce::roundToInt (plate::valueTop * P),
                             juce::roundToInt (plate::valueWidth * P), juce::roundToInt (plate::valueHeight * P) };
    return layout;
}

juce::Label* PluvoEditor::KnobStyle::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);

    // While the value is typed, the box keeps the knob's text-box colours:
    // the framework would make its editor opaque and take the editing text,
    // selected text and outline colours from its own colour scheme.
    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    const auto background = slider.findColour (juce::Slider::textBoxBackgroundColourId);
    const auto outline = slider.findColour (juce::Slider::textBoxOutlineColourId);
    box->setColour (juce::TextEditor::backgroundColourId, background);
    box->setColour (juce::TextEditor::highlightedTextColourId, text);
    box->setColour (juce::Label::textWhenEditingColourId, text);
    box->setColour (juce::Label::backgroundWhenEditingColourId, background);
    box->setColour (juce::Label::outlineWhenEditingColourId, outline);

    // The value font fills nearly the whole box height; the editor's default
    // border and top indent would push the digits' lower part out of view.
    box->onEditorShow = [box]
    {
        if (auto* editor = box->getCurrentTextEditor())
        {
            editor->setBorder ({});
            editor->setIndents (editor->getLeftIndent(), 0);
        }
    };
    return box;
}

juce::Font PluvoEditor::KnobStyle::getLabelFont (juce::Label& label)
{
    if (auto* parent = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        return juce::Font ("Impact", (float) parent->getWidth() / plate::knobSide * valueTextHeight, juce::Font::plain);

    return label.getFont();
}

void PluvoEditor::KnobStyle::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const juce::Image atlas = artwork != nullptr ? artwork->numberAtlas : juce::Image();

    if (label.isBeingEdited() || ! atlas.isValid())
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }

    const int n = numberForText (label.getText (false));

    const float lw = (float) label.getWidth();
    const float P = lw / plate::valueWidth; // the faceplate width, from the value box's share of it
    const float dw = P * (float) plate::cellWidth / (float) plate::width;
    const float dh = P * (float) plate::cellHeight / (float) plate::width;
    const float dx = (lw - dw) * 0.5f;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (atlas.getClippedImage (atlasCell (n)), { dx, 0.0f, dw, dh },
                 juce::RectanglePlacement (stretchToFit), false);
}

void PluvoEditor::KnobStyle::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float position, float, float, juce::Slider& slider)
{
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const float cx = fx + fw / 2.0f;
    const float cy = fy + fh / 2.0f;
    const float r = fw * 0.475f;
    const float p = juce::jlimit (0.0f, 1.0f, position);

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, -knobTravel, knobTravel, true);
    g.setColour (inkColour.withAlpha (0.22f));
    g.strokePath (track, juce::PathStrokeType (fw * 0.006f, joint, cap), juce::AffineTransform());

    if (p > 0.0f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, r, r, 0.0f, -knobTravel, -knobTravel + p * knobSweep, true);
        g.setColour (inkColour);
        g.strokePath (value, juce::PathStrokeType (fw * 0.011f, joint, cap), juce::AffineTransform());

        const float glow = (float) std::pow ((double) p, (double) 1.65f) * 0.7f * 0.6f * 0.85f;
        g.setColour (highlightColour.withAlpha (glow));
        g.strokePath (value, juce::PathStrokeType (fw * 0.0032f, joint, cap), juce::AffineTransform());
    }

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (artwork != nullptr)
    {
        juce::Image picture = prepared != nullptr ? prepared->knobFrame (frameIndex (p)) : juce::Image();
        if (! picture.isValid())
            picture = artwork->frameBank.frame (frameIndex (p));
        if (picture.isValid())
            g.drawImage (picture, { fx, fy, fw, fh }, juce::RectanglePlacement (stretchToFit), false);
    }

    if (auto* knob = dynamic_cast<OmbrinSlider*> (&slider); knob != nullptr && knob->focusRing)
    {
        g.setColour (inkColour.withAlpha (0.65f));
        g.drawEllipse ({ fx + 1.0f, fy + 1.0f, juce::jmax (fw - 2.0f, 0.0f), juce::jmax (fh - 2.0f, 0.0f) }, 1.0f);
    }
}

//==============================================================================
PluvoEditor::PlateStyle::~PlateStyle() = default;

void PluvoEditor::PlateStyle::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    const float fw = (float) w, fh = (float) h;
    g.setColour (inkColour.withAlpha (0.35f));
    g.drawLine (fw - 4.5f, fh - 2.0f, fw - 2.0f, fh - 4.5f, 1.0f);
    g.drawLine (fw - 9.0f, fh - 2.0f, fw - 2.0f, fh - 9.0f, 1.0f);
    g.drawLine (fw - 13.5f, fh - 2.0f, fw - 2.0f, fh - 13.5f, 1.0f);
}

//==============================================================================
PluvoEditor::PluvoEditor (PluvoProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      knobStyle (&artwork.getObject()),
      attachment (p.parameters, "pluvo", knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRotaryParameters (3.926991f, 8.63938f, true);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 220, 46);
    knob.setDoubleClickReturnValue (true, 0.0);
    knob.setColour (juce::Slider::textBoxTextColourId, inkColour);
    knob.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0xFFDCED87));
    knob.setLookAndFeel (&knobStyle);
    knob.setTitle ("Pluvo amount");
    knob.setDescription ("Pluvo amount from 0 to 100 percent. Drag to turn; Shift for fine control; double-click for dry.");
    knob.setWantsKeyboardFocus (true);
    knob.onValueChange = [this]
    {
        repaint();
        followKnob();
        showPreparedNow();
    };

    addAndMakeVisible (knob);
    knob.setVisible (artwork->complete);

    setLookAndFeel (&plateStyle);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio (1.0 / (double) plate::aspect);
    setResizeLimits (PluvoProcessor::minEditorWidth, heightForWidth (PluvoProcessor::minEditorWidth),
                     PluvoProcessor::maxEditorWidth, heightForWidth (PluvoProcessor::maxEditorWidth));

    const int w = processor.editorWidth();
    setSize (w, heightForWidth (w));

    ready = true;

    if (artwork->complete)
    {
        OmbrinArtwork* set = &artwork.getObject();
        prefetcher = std::make_unique<FramePrefetcher> (
            [set] (int position, const FramePrefetcher::Layout&, juce::Image) { return set->frameBank.frame (position); },
            [set] (int position, const FramePrefetcher::Layout& l, juce::Image spare)
            {
                const juce::Image picture = set->plateReady() ? set->plate.frame (position) : juce::Image();
                if (! picture.isValid())
                    return juce::Image(); // painted the plain way, which tries again
                // The backdrop starts with an opaque fill of the whole picture,
                // so a spare's old content never shows.
                const bool fits = spare.isValid() && spare.getBounds() == l.bounds.withZeroOrigin();
                juce::Image backdrop = fits ? spare : juce::Image (juce::Image::ARGB, l.bounds.getWidth(), l.bounds.getHeight(), false);
                juce::Graphics g (backdrop);
                paintBackdrop (g, picture, set->signatureOverlay, l.pictureArea.toFloat());
                return backdrop;
            });
        knobStyle.prepared = prefetcher.get();
        followKnob();
    }
}

PluvoEditor::~PluvoEditor()
{
    // No background work may outlive the window or reach the artwork after it.
    if (prefetcher != nullptr)
        prefetcher->stop();
    knobStyle.prepared = nullptr;

    setLookAndFeel (nullptr);
    knob.setLookAndFeel (nullptr);

    // A drag still running when the window closes must end its host gesture
    // while the attachment can still pass the end on to the parameter.
    knob.gesture.reset();
}

juce::Rectangle<int> PluvoEditor::pictureArea (juce::Rectangle<int> plate, juce::Rectangle<int> bounds)
{
    // The constrainer keeps the window at 1 : 1.2 only to the nearest pixel,
    // so the rounded faceplate can fall one pixel short of an edge; stretch
    // the picture over such a remainder rather than leave a strip of
    // background. A real letterbox (more than a pixel) stays.
    if (bounds.getWidth() - plate.getWidth() <= 1)
        plate = plate.withX (bounds.getX()).withWidth (bounds.getWidth());
    if (bounds.getHeight() - plate.getHeight() <= 1)
        plate = plate.withY (bounds.getY()).withHeight (bounds.getHeight());
    return plate;
}

int PluvoEditor::plateFrameIndex (double knobValue)
{
    return frameIndex ((float) (knobValue / (double) ombrin::knobRangeEnd));
}

FramePrefetcher::Layout PluvoEditor::layout() const
{
    return { getLocalBounds(), pictureArea (plateArea, getLocalBounds()) };
}

void PluvoEditor::followKnob()
{
    if (prefetcher != nullptr)
        prefetcher->follow (plateFrameIndex (knob.getValue()), layout());
}

void PluvoEditor::showPreparedNow()
{
    // The framework paints at the next display refresh, up to a frame later.
    // When the new value's pictures are prepared the paint is a copy, so it
    // is done at once; otherwise it waits for the refresh as usual, letting
    // a fast drag's changes gather into one costly paint.
    auto* peer = getPeer();
    const int position = plateFrameIndex (knob.getValue());

    if (peer != nullptr && prefetcher != nullptr && prefetcher->knobFrame (position).isValid()
         && prefetcher->backdrop (position, layout()).isValid())
        peer->performAnyPendingRepaintsNow();
}

void PluvoEditor::paintBackdrop (juce::Graphics& g, const juce::Image& picture, const juce::Image& overlay,
                                 juce::Rectangle<float> area)
{
    g.fillAll (backgroundColour);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const juce::RectanglePlacement placement (stretchToFit);

    if (picture.isValid())
        g.drawImage (picture, area, placement, false);
    if (overlay.isValid())
        g.drawImage (overlay, area, placement, false);
}

void PluvoEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    if (artwork->complete)
    {
        const int index = plateFrameIndex (knob.getValue());

        // A backdrop prepared at this size is copied pixel for pixel; under a
        // scaling transform it would not equal the plain drawing.
        if (prefetcher != nullptr && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
        {
            const auto prepared = prefetcher->backdrop (index, layout());
            if (prepared.isValid())
            {
                g.drawImageAt (prepared, 0, 0);
                return;
            }
        }

        const juce::Image picture = artwork->faceplateFrame (index);
        paintBackdrop (g, picture, artwork->signatureOverlay, pictureArea (plateArea, bounds).toFloat());
        return;
    }

    g.fillAll (backgroundColour);
    g.setColour (juce::Colours::white);
    g.setFont (18.0f);
    const juce::String text (artwork->folder.isDirectory() ? incompleteMessage : missingMessage);
    const juce::Rectangle<int> messageArea (bounds.getX() + 30, bounds.getY() + 30,
                                            juce::jmax (bounds.getWidth() - 60, 0),
                                            juce::jmax (bounds.getHeight() - 60, 0));
    g.drawFittedText (text, messageArea, juce::Justification (juce::Justification::centred), 4, 0.0f);
}

void PluvoEditor::setScaleFactor (float newScale)
{
    // The window's pixels grow with the square of the scale. At 4 the largest
    // window is already taller than a 4K screen; beyond it the host's number
    // would size the window's memory without a bound.
    if (newScale > 0.0f && std::isfinite (newScale))
        juce::AudioProcessorEditor::setScaleFactor (juce::jlimit (0.25f, 4.0f, newScale));
}

void PluvoEditor::resized()
{
    // A host may set a size beyond the window's limits without asking first:
    // the window keeps to its limits (at its largest in a larger host area),
    // and nothing is laid out or prepared at the size it was given.
    const auto* limits = getConstrainer();
    const int allowedWidth = juce::jlimit (limits->getMinimumWidth(), limits->getMaximumWidth(), getWidth());
    const int allowedHeight = juce::jlimit (limits->getMinimumHeight(), limits->getMaximumHeight(), getHeight());
    if (allowedWidth != getWidth() || allowedHeight != getHeight())
    {
        setSize (allowedWidth, allowedHeight);
        return;
    }

    const auto bounds = getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    int pw = w;
    int ph = heightForWidth (w);
    if (ph > h)
    {
        pw = juce::roundToInt ((float) h / plate::aspect);
        ph = h;
    }

    plateArea = { x + w / 2 - pw / 2, y + h / 2 - ph / 2, pw, ph };

    const float fpw = (float) pw;
    knob.setBounds (plateArea.getX() + juce::roundToInt (fpw * plate::knobLeft),
                    plateArea.getY() + juce::roundToInt (fpw * plate::knobTop),
                    juce::roundToInt (fpw * plate::knobSide),
                    juce::roundToInt (fpw * (plate::valueTop + plate::valueHeight)));

    if (ready)
        processor.setEditorWidth (pw);

    followKnob();
}
