/*
 * Handles the knob's own mouse and keyboard input. A left press on the knob's drawn area opens a
 * host gesture held in `gesture`, and drags then move the value relative to the last pointer
 * position. Releasing, losing focus or destroying the knob closes that gesture. Double-clicks and
 * keys change the value inside the running gesture or in a one-off one. Keyboard steps turn the
 * focus ring on, and a press turns it off.
 */
#include "OmbrinSlider.h"

#include "KnobPositions.h"

namespace
{
// Every step is a fixed fraction of the knob's full range.
constexpr double rangeEnd = ombrin::knobRangeEnd;  // raw parameter units
constexpr double pageStep = rangeEnd / 10.0;        // 10 % of the range
constexpr double arrowStep = rangeEnd / 100.0;      // 1 % of the range
constexpr double fineArrowStep = rangeEnd / 1000.0; // 0.1 % of the range, with Shift
} // namespace

OmbrinSlider::~OmbrinSlider()
{
    // Ends a running host gesture while the slider can still notify.
    gesture.reset();
}

void OmbrinSlider::mouseDown (const juce::MouseEvent& event)
{
    // Other buttons do nothing here and are not passed on to the base slider.
    if (! event.mods.isLeftButtonDown())
        return;

    const auto layout = getLookAndFeel().getSliderLayout (*this);
    // Presses outside the knob's bounds, such as on its text box, are ignored.
    if (! layout.sliderBounds.contains (event.getPosition()))
        return;

    hideTextBox (false);
    grabKeyboardFocus();
    focusRing = false;
    lastDragPos = event.position;

    // The new gesture begins before the one it replaces ends.
    auto fresh = std::make_unique<juce::Slider::ScopedDragNotification> (*this);
    // After the swap, `fresh` holds the old gesture, so resetting it ends that one.
    std::swap (gesture, fresh);
    fresh.reset();
}

void OmbrinSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (gesture == nullptr)
        return;

    // Up and right both raise the value; sideways movement counts a quarter.
    const float delta = (lastDragPos.y - event.position.y) + (event.position.x - lastDragPos.x) * 0.25f;
    lastDragPos = event.position;

    // Dragging 10 px up and 4 px right gives a delta of 10 + 1 = 11, which raises the value by
    // 7.15, or by 0.88 with Shift.
    const double factor = event.mods.isShiftDown() ? 0.08 : 0.65; // value units per pixel
    setValue (getValue() + factor * (double) delta, juce::sendNotificationSync);
}

void OmbrinSlider::mouseUp (const juce::MouseEvent&)
{
    gesture.reset();
}

void OmbrinSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    const double v = getDoubleClickReturnValue();

    // A drag gesture is already open, so no second gesture is nested inside it.
    if (gesture != nullptr)
    {
        setValue (v, juce::sendNotificationSync);
        return;
    }

    // This gesture begins and ends around this single change.
    juce::Slider::ScopedDragNotification oneOff (*this);
    setValue (v, juce::sendNotificationSync);
}

bool OmbrinSlider::keyPressed (const juce::KeyPress& key)
{
    const double step = key.getModifiers().isShiftDown() ? fineArrowStep : arrowStep;
    const double v = getValue();
    const int code = key.getKeyCode();

    double target;
    if (code == juce::KeyPress::homeKey)
        target = 0.0;
    else if (code == juce::KeyPress::endKey)
        target = rangeEnd;
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        target = v + step;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        target = v - step;
    else if (code == juce::KeyPress::pageUpKey)
        target = v + pageStep;
    else if (code == juce::KeyPress::pageDownKey)
        target = v - pageStep;
    else
        return juce::Slider::keyPressed (key);

    focusRing = true;
    {
        juce::Slider::ScopedDragNotification oneOff (*this);
        // Home and End jump to the ends of the range; every target is clamped to 0..rangeEnd.
        setValue (juce::jlimit (0.0, rangeEnd, target), juce::sendNotificationSync);
        repaint();
    }
    return true;
}

void OmbrinSlider::focusGained (juce::Component::FocusChangeType cause)
{
    // Only focus reached with the Tab key shows the ring.
    focusRing = (cause == juce::Component::focusChangedByTabKey);
    repaint();
}

void OmbrinSlider::focusLost (juce::Component::FocusChangeType)
{
    focusRing = false;
    // Ending the gesture here makes later drags do nothing until a new press.
    gesture.reset();
    repaint();
}
