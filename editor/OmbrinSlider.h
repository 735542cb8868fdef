#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The window's rotary knob. It replaces the framework slider's mouse and
// keyboard handling: a relative drag where up and right turn the knob up,
// Shift for fine control, a double-click to the double-click value and
// keyboard steps, every change wrapped in a host gesture.
class OmbrinSlider : public juce::Slider
{
public:
    OmbrinSlider() = default;
    ~OmbrinSlider() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (juce::Component::FocusChangeType cause) override;
    void focusLost (juce::Component::FocusChangeType cause) override;

    // Draw the keyboard-focus ring; read by the knob's look-and-feel.
    bool focusRing = false;
    // Position, in knob coordinates, of the press or of the last drag event.
    juce::Point<float> lastDragPos;
    // The host gesture of the running press-and-drag; empty when idle.
    std::unique_ptr<juce::Slider::ScopedDragNotification> gesture;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OmbrinSlider)
};
