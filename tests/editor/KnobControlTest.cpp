// The knob control as the user drives it: real mouse input dispatched through
// the window's peer, key presses and focus changes, with the parameter's
// gestures counted as a host would see them.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

using namespace edtest;

namespace
{
// A window with complete artwork, on the desktop so that mouse input is
// dispatched by the framework exactly as from the windowing system.
class KnobControl : public ::testing::Test
{
protected:
    // Builds the editor on the fixture artwork and puts it on the desktop. It must have a peer,
    // because send() dispatches every mouse event through getPeer(). Complete artwork is required
    // before anything else is checked.
    void SetUp() override
    {
        editor = std::make_unique<PluvoEditor> (processor);
        ASSERT_TRUE (editor->artwork->complete);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        // The log is made only once the window exists, so each test starts from an empty record.
        // setParameter() clears it again after moving the value.
        log = std::make_unique<GestureLog> (pluvoParameter (processor));
    }

    // send() writes the global modifier state, so it is reset here; otherwise a held button or
    // Shift would carry over into the next test.
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        log.reset();
        editor.reset();
    }

    OmbrinSlider& knob() { return editor->knob; }

    // Takes a raw value on the knob's scale (0 to 127 in these tests) and converts it to the
    // parameter's 0..1 range before setting it. The knob follows the parameter, as the tests read
    // knob().getValue() straight after. The log is cleared so that this set-up change never
    // appears in a summary.
    void setParameter (float raw)
    {
        auto& p = pluvoParameter (processor);
        p.setValueNotifyingHost (p.convertTo0to1 (raw));
        log->clear();
    }

    // Window coordinates of a point given in the knob's own coordinates.
    juce::Point<float> inKnob (float x, float y) const
    {
        // The knob's position is relative to the editor, and the editor is the peer's component,
        // so the sum is in the coordinates handleMouseEvent expects.
        return editor->knob.getPosition().toFloat() + juce::Point<float> (x, y);
    }

    juce::Point<float> knobCentre() const
    {
        // The knob square is the control's full width at its top, so its centre is at half the
        // width on both axes.
        const float side = (float) editor->knob.getWidth();
        return inKnob (side * 0.5f, side * 0.5f);
    }

    // One raw event as the windowing layer would deliver it. The peer works out down, drag or up
    // from how the buttons in mods differ from the last event. Each event is 20 ms after the
    // previous one, which keeps the times in order.
    void send (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        // Keyboard modifiers reach mouse events through the global state,
        // as the windowing layer keeps it.
        juce::ModifierKeys::currentModifiers = mods;
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation, clock);
        clock += 20;
    }

    static juce::ModifierKeys left (bool shift = false)
    {
        // For example, left(true) is the left button with Shift held.
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    }

    // A buttonless move to pos comes first, so the button goes down where the pointer already is
    // rather than after a jump from the last position.
    void press (juce::Point<float> pos, juce::ModifierKeys mods = left())
    {
        send (pos, juce::ModifierKeys());
        send (pos, mods);
    }
    // No buttons held, so the peer treats this as the mouse-up.
    void release (juce::Point<float> pos) { send (pos, juce::ModifierKeys()); }

    // Starts a click well apart in time from any earlier one.
    void pause() { clock += 5000; }

    // Declared first, so the artwork folder is in place before the processor is constructed and
    // still in place while the editor is destroyed.
    ScopedArtworkFolder folder { fixtureArtwork() };
    PluvoProcessor processor;
    std::unique_ptr<PluvoEditor> editor;
    std::unique_ptr<GestureLog> log;
    // The event clock starts at the real time and only moves forward through send() and pause().
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// A start value and expected result, both on the raw 0..127 scale, with the moves made while the
// left button is held.
struct DragCase
{
    float start;
    std::vector<juce::Point<float>> moves; // successive offsets from the press point
    bool shift;
    double expected;
};

TEST_F (KnobControl, DragsTurnTheKnobInsideOneGesture)
{
    // The rates come from the cases: 0.65 per pixel vertically and 0.1625 per pixel horizontally,
    // or 0.08 and 0.02 with Shift. Up 10 and right 4 gives 6.5 + 0.65 = 7.15; with Shift, 0.8 +
    // 0.08 = 0.88. Moving to -4 and then to -14 adds 2.6 and then 6.5, giving 9.1.
    const DragCase cases[] = {
        { 60.0f, { { 4.0f, -10.0f } }, false, 60.0 + 7.15 },          // up 10, right 4
        { 60.0f, { { 4.0f, -10.0f } }, true, 60.0 + 0.88 },           // the same with Shift
        { 60.0f, { { 0.0f, 10.0f } }, false, 60.0 - 6.5 },            // down lowers
        { 60.0f, { { -8.0f, 0.0f } }, false, 60.0 - 1.3 },            // left lowers a quarter as fast
        { 60.0f, { { 0.0f, -4.0f }, { 0.0f, -14.0f } }, false, 60.0 + 9.1 }, // relative to the last event
        { 127.0f, { { 0.0f, 200.0f } }, false, 0.0 },                 // clamped at the bottom
        { 0.0f, { { 0.0f, -400.0f } }, false, 127.0 },                // clamped at the top
    };

    // Each case pauses first, so its press is not taken as a second click of the previous case's
    // press.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.start << " shift " << c.shift);
        setParameter (c.start);
        pause();
        const auto origin = knobCentre();
        press (origin);
        for (auto offset : c.moves)
            send (origin + offset, left (c.shift));
        // Before the release, the gesture has begun and carried a value but has not ended.
        EXPECT_EQ (log->summary(), "begin value");
        release (origin + c.moves.back());

        EXPECT_NEAR (knob().getValue(), c.expected, 1.0e-4);
        // The parameter holds the same value as the knob once converted back to the raw scale.
        EXPECT_NEAR (pluvoParameter (processor).convertFrom0to1 (pluvoParameter (processor).getValue()), c.expected, 1.0e-4);
        EXPECT_EQ (log->summary(), "begin value end");
        EXPECT_EQ (log->begins, 1);
        EXPECT_EQ (log->ends, 1);
    }
}

// Each event uses the rate of its own modifiers: 10 pixels up adds 6.5, then 0.8 with Shift, then
// 6.5 again.
TEST_F (KnobControl, ShiftChangesTheRateFromTheNextEvent)
{
    setParameter (60.0f);
    const auto origin = knobCentre();
    press (origin);
    send (origin + juce::Point<float> (0.0f, -10.0f), left (false)); // +6.5
    send (origin + juce::Point<float> (0.0f, -20.0f), left (true));  // +0.8
    send (origin + juce::Point<float> (0.0f, -30.0f), left (false)); // +6.5
    release (origin + juce::Point<float> (0.0f, -30.0f));
    EXPECT_NEAR (knob().getValue(), 60.0 + 6.5 + 0.8 + 6.5, 1.0e-4);
    EXPECT_EQ (log->begins, 1);
    EXPECT_EQ (log->ends, 1);
}

// None of these presses starts a drag, so the moves that follow leave the value and the gesture
// log untouched.
TEST_F (KnobControl, PressesThatDoNotStartADragChangeNothing)
{
    const float side = (float) editor->knob.getWidth();
    const auto valueBox = editor->knob.getLookAndFeel().getSliderLayout (editor->knob).textBoxBounds.toFloat();

    struct Case { const char* what; juce::Point<float> at; juce::ModifierKeys mods; };
    const Case cases[] = {
        { "below the knob square, beside the value box", inKnob (8.0f, side + 20.0f), left() },
        { "on the value box", inKnob (valueBox.getCentreX(), valueBox.getCentreY()), left() },
        { "right button in the knob square", knobCentre(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setParameter (60.0f);
        pause();
        press (c.at, c.mods);
        send (c.at + juce::Point<float> (0.0f, -40.0f), c.mods);
        send (c.at + juce::Point<float> (10.0f, -80.0f), c.mods);
        release (c.at + juce::Point<float> (10.0f, -80.0f));
        editor->knob.hideTextBox (true); // a click on the value box opens its editor

        EXPECT_EQ (knob().getValue(), 60.0);
        EXPECT_EQ (log->summary(), "");
        EXPECT_EQ (knob().gesture, nullptr);
    }
}

// Event positions are rounded to whole pixels, so side - 0.4 lands on the column at side, which
// lies outside the square. side - 1 stays inside.
TEST_F (KnobControl, PressOnTheKnobSquareEdge)
{
    // The knob square is half-open: its last row and column lie outside.
    const float side = (float) editor->knob.getWidth();
    for (auto [pt, starts] : { std::pair { juce::Point<float> (0.0f, 0.0f), true },
                               std::pair { juce::Point<float> (side - 0.4f, side - 0.4f), false }, // rounds to side
                               std::pair { juce::Point<float> (side - 1.0f, side - 1.0f), true } })
    {
        pause();
        log->clear();
        press (inKnob (pt.x, pt.y));
        EXPECT_EQ (knob().gesture != nullptr, starts) << pt.toString();
        release (inKnob (pt.x, pt.y));
    }
}

TEST_F (KnobControl, DoubleClickInTheSquareSetsTheDoubleClickValue)
{
    // The framework delivers the double-click after the second mouse-up, so
    // the second press's gesture has ended and the change gets its own.
    setParameter (90.0f);
    pause();
    const auto c = knobCentre();
    press (c);
    release (c);
    press (c);
    release (c);
    // The double-click value here is 0, reached from 90.
    EXPECT_EQ (knob().getValue(), 0.0);
    EXPECT_EQ (log->summary(), "begin end begin end begin value end");
}

// mouseDoubleClick is called directly while the button is still down. Its change joins the press's
// open gesture, which ends only on release.
TEST_F (KnobControl, DoubleClickDuringAPressGestureChangesInsideIt)
{
    setParameter (90.0f);
    pause();
    const auto c = knobCentre();
    press (c);
    knob().mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c - knob().getPosition().toFloat(),
                                               left(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob(), &knob(), juce::Time(),
                                               {}, juce::Time(), 2, false));
    EXPECT_EQ (knob().getValue(), 0.0);
    EXPECT_EQ (log->summary(), "begin value");
    release (c);
    EXPECT_EQ (log->summary(), "begin value end");
}

// Presses below the square start no gesture, so only the double-click's change is wrapped in one.
TEST_F (KnobControl, DoubleClickOutsideTheSquareMakesAGestureOfItsOwn)
{
    setParameter (90.0f);
    pause();
    const auto at = inKnob (8.0f, (float) editor->knob.getWidth() + 20.0f);
    press (at);
    release (at);
    press (at);
    release (at);
    EXPECT_EQ (knob().getValue(), 0.0);
    EXPECT_EQ (log->summary(), "begin value end");
}

// Two mouseDown calls with no mouseUp between them. The second press begins its gesture before the
// first one ends, and the single mouseUp then ends the second.
TEST_F (KnobControl, SecondPressBeginsTheNewGestureBeforeEndingTheOld)
{
    setParameter (30.0f);
    const auto c = knobCentre();
    knob().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c - knob().getPosition().toFloat(),
                                        left(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob(), &knob(), juce::Time(),
                                        {}, juce::Time(), 1, false));
    knob().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c - knob().getPosition().toFloat(),
                                        left(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob(), &knob(), juce::Time(),
                                        {}, juce::Time(), 1, false));
    EXPECT_EQ (log->summary(), "begin begin end");
    knob().mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &knob(), &knob(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (log->summary(), "begin begin end end");
}

// After focus is lost, the rest of the drag and the release change neither the value nor the log.
TEST_F (KnobControl, FocusLossDuringADragEndsTheGesture)
{
    setParameter (60.0f);
    pause();
    const auto c = knobCentre();
    press (c);
    send (c + juce::Point<float> (0.0f, -10.0f), left());
    knob().focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (log->summary(), "begin value end");

    const double before = knob().getValue();
    send (c + juce::Point<float> (0.0f, -50.0f), left());
    release (c + juce::Point<float> (0.0f, -50.0f));
    EXPECT_EQ (knob().getValue(), before);
    EXPECT_EQ (log->summary(), "begin value end");
}

// Here the log outlives the editor, so the end sent while the window is torn down is recorded.
TEST_F (KnobControl, ClosingTheWindowDuringADragEndsTheHostGesture)
{
    setParameter (60.0f);
    pause();
    press (knobCentre());
    EXPECT_EQ (log->summary(), "begin");
    editor.reset();
    EXPECT_EQ (log->summary(), "begin end");
}

// mods holds raw ModifierKeys flags.
struct KeyCase
{
    float start;
    int key;
    int mods;
    double expected;
};

TEST_F (KnobControl, KeysStepTheValueInsideOneGestureEach)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // Arrows step by 1.27, or 0.127 with Shift, and the page keys step by 12.7. Home and End go to
    // 0 and 127. Every step is clamped at both ends, so 126.5 plus 1.27 gives 127.
    const KeyCase cases[] = {
        { 40.0f, K::homeKey, 0, 0.0 },
        { 40.0f, K::endKey, 0, 127.0 },
        { 60.0f, K::upKey, 0, 61.27 },
        { 60.0f, K::rightKey, 0, 61.27 },
        { 60.0f, K::downKey, 0, 58.73 },
        { 60.0f, K::leftKey, 0, 58.73 },
        { 60.0f, K::pageUpKey, 0, 72.7 },
        { 60.0f, K::pageDownKey, 0, 47.3 },
        { 60.0f, K::upKey, M::shiftModifier, 60.127 },
        { 60.0f, K::leftKey, M::shiftModifier, 59.873 },
        { 60.0f, K::pageUpKey, M::shiftModifier, 72.7 },   // Shift changes only the arrows
        { 60.0f, K::upKey, M::commandModifier, 61.27 },     // other modifiers do not block a match
        { 60.0f, K::homeKey, M::altModifier, 0.0 },
        { 126.5f, K::upKey, 0, 127.0 },
        { 0.5f, K::downKey, 0, 0.0 },
        { 120.0f, K::pageUpKey, 0, 127.0 },
        { 5.0f, K::pageDownKey, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "start " << c.start << " key " << c.key << " mods " << c.mods);
        setParameter (c.start);
        // Cleared first, so the check below shows the key press itself turned the ring on.
        knob().focusRing = false;
        EXPECT_TRUE (knob().keyPressed (juce::KeyPress (c.key, juce::ModifierKeys (c.mods), 0)));
        EXPECT_NEAR (knob().getValue(), c.expected, 1.0e-4);
        EXPECT_TRUE (knob().focusRing);
        EXPECT_EQ (log->summary(), "begin value end");
    }
}

// The wrapper still calls the editor's own handler, so counting runs keeps its behaviour. Home at
// 0 and End at 127 produce a gesture with no value in it and never run the handler.
TEST_F (KnobControl, KeyThatChangesNothingStillMakesAGesture)
{
    int handlerRuns = 0;
    auto original = knob().onValueChange;
    knob().onValueChange = [&] { ++handlerRuns; original(); };

    for (auto [start, key] : { std::pair { 0.0f, juce::KeyPress::homeKey }, std::pair { 127.0f, juce::KeyPress::endKey } })
    {
        setParameter (start);
        handlerRuns = 0;
        knob().focusRing = false;
        EXPECT_TRUE (knob().keyPressed (juce::KeyPress (key)));
        EXPECT_EQ (knob().getValue(), (double) start);
        EXPECT_EQ (log->summary(), "begin end");
        EXPECT_TRUE (knob().focusRing);
        EXPECT_EQ (handlerRuns, 0);
    }
}

// Unhandled keys return false, leaving the value, the log and the focus ring as they were.
TEST_F (KnobControl, OtherKeysGoToTheFrameworkSlider)
{
    setParameter (60.0f);
    knob().focusRing = false;
    EXPECT_FALSE (knob().keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (knob().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (knob().getValue(), 60.0);
    EXPECT_EQ (log->summary(), "");
    EXPECT_FALSE (knob().focusRing);
}

// handlerRuns is zeroed after setParameter in case moving the parameter ran the handler. By the
// time keyPressed returns, the handler has run once and the parameter already reads 61.27.
TEST_F (KnobControl, ValueChangesRunTheHandlerBeforeSetValueReturns)
{
    int handlerRuns = 0;
    auto original = knob().onValueChange;
    knob().onValueChange = [&] { ++handlerRuns; original(); };
    setParameter (60.0f);
    handlerRuns = 0;

    knob().keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (handlerRuns, 1);
    EXPECT_NEAR (pluvoParameter (processor).convertFrom0to1 (pluvoParameter (processor).getValue()), 61.27, 1.0e-4);
}

// A Tab focus shows the ring. A mouse or direct focus hides it, even if it was already on. A key
// press shows it again, and a mouse press hides it.
TEST_F (KnobControl, FocusRingFollowsHowFocusArrived)
{
    knob().focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_TRUE (knob().focusRing);
    knob().focusLost (juce::Component::focusChangedByTabKey);
    EXPECT_FALSE (knob().focusRing);

    knob().focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE (knob().focusRing);
    knob().focusRing = true;
    knob().focusGained (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (knob().focusRing);

    knob().keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_TRUE (knob().focusRing);
    pause();
    press (knobCentre());
    EXPECT_FALSE (knob().focusRing);
    release (knobCentre());
}
} // namespace
