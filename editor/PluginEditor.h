#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "FramePrefetcher.h"
#include "OmbrinArtwork.h"
#include "OmbrinSlider.h"

#include <memory>

class PluvoProcessor;

// The editor's ink: value text, knob arcs, focus ring and resize corner.
extern const juce::Colour inkColour;

// The plug-in window: the faceplate for the knob's value with the signature
// overlay, the knob bound to "pluvo", or a message when the artwork is
// missing or incomplete. Keeps to its size limits whatever bounds it is
// given, keeps a 1 : 1.2 faceplate centred in its bounds and stores the
// faceplate width in the plug-in state.
class PluvoEditor : public juce::AudioProcessorEditor
{
public:
    // Look-and-feel of the knob and its value box: the knob square with the
    // value box below it, arcs under the pre-rendered knob frame, the value
    // drawn from the number atlas, and the focus ring.
    class KnobStyle : public juce::LookAndFeel_V4
    {
    public:
        explicit KnobStyle (OmbrinArtwork* artworkSet);
        ~KnobStyle() override;

        void drawLabel (juce::Graphics& g, juce::Label& label) override;
        juce::Font getLabelFont (juce::Label& label) override;
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                               float startAngle, float endAngle, juce::Slider& slider) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
        juce::Label* createSliderTextBox (juce::Slider& slider) override;

        // The number atlas cell of the number n, 0 to 100.
        static juce::Rectangle<int> atlasCell (int n);
        // The whole number a label text starts with, limited to 0 to 100.
        static int numberForText (const juce::String& text);

        OmbrinArtwork* artwork;
        // Knob frames decoded ahead of painting; null when there are none.
        FramePrefetcher* prepared = nullptr;
    };

    // The window's own look-and-feel; draws the resize corner.
    class PlateStyle : public juce::LookAndFeel_V4
    {
    public:
        PlateStyle() = default;
        ~PlateStyle() override;

        void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    };

    explicit PluvoEditor (PluvoProcessor& p);
    ~PluvoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The host's display scale, limited to 1/4 to 4; a scale that is not a
    // positive number changes nothing.
    void setScaleFactor (float newScale) override;

    // Where the faceplate picture is drawn: `plate`, widened to the window's
    // edge along a side where only a rounding pixel is left over.
    static juce::Rectangle<int> pictureArea (juce::Rectangle<int> plate, juce::Rectangle<int> bounds);

    // The window's backdrop: the background, then the faceplate picture and
    // the overlay stretched into `area` (null pictures draw nothing).
    static void paintBackdrop (juce::Graphics& g, const juce::Image& picture, const juce::Image& overlay,
                               juce::Rectangle<float> area);

    // The faceplate frame painted for a knob value.
    static int plateFrameIndex (double knobValue);

    static constexpr const char* missingMessage =
        "Korvane Ombrin artwork is missing.\nPlease run the Korvane Ombrin installer again.";
    static constexpr const char* incompleteMessage =
        "Korvane Ombrin artwork is incomplete.\nPlease run the Korvane Ombrin installer again.";

    PluvoProcessor& processor;
    juce::SharedResourcePointer<OmbrinArtwork> artwork;
    KnobStyle knobStyle;
    PlateStyle plateStyle;
    OmbrinSlider knob;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;
    juce::Rectangle<int> plateArea;
    bool ready = false;
    // Prepares the pictures around the knob's value while the window is open.
    std::unique_ptr<FramePrefetcher> prefetcher;

private:
    FramePrefetcher::Layout layout() const;
    void followKnob();
    void showPreparedNow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluvoEditor)
};
