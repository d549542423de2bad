// The selector: values and steps, the three mouse modes, the default gestures, keys, the wheel
// gesture and its end on timer events, the event sequence of a drag, where the handle and the
// animation frame are drawn, and the records of versions 7 to 12.

#include "ControlTestSupport.h"

#include "qgl/Controls/SelectorControl.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <cmath>
#include <vector>

namespace QGLTest {
namespace {

using OV::QGL::SelectorControl;
using Heard = Recorder<SelectorControl::ControlDataEventData>;

// Modifier bits in the top of the word. They are passed as event modifiers, and the key test also
// joins kShift to a key code.
constexpr std::uint32_t kShift = 0x10000000;
constexpr std::uint32_t kCommand = 0x20000000;

class Selectors : public FormFixture {
protected:
    // Puts a new selector on the form with the recorder attached. The pointer is good until
    // removeAllControls, which the row loops call before making the next control. The recorder is
    // shared, so tests that reuse it clear it first.
    SelectorControl* onForm(const Rect& r)
    {
        auto* control = new SelectorControl;
        control->setPosition(r);
        m_form->addControl(control);
        control->addEventListener(&m_heard);
        return control;
    }
    static bool button(SelectorControl& s, std::uint32_t action, std::int32_t x, std::int32_t y,
                       std::uint32_t which = OV::UIA::MouseButtonEventData::kLeft, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = x;
        data.y = y;
        data.button = which;
        data.action = action;
        data.modifiers = modifiers;
        // The events go straight to the selector and skip the form's hit test, so points outside
        // its rectangle can be sent as well.
        return s.sendEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    static bool move(SelectorControl& s, std::int32_t x, std::int32_t y, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseMoveEventData data;
        data.x = x;
        data.y = y;
        data.modifiers = modifiers;
        return s.sendEvent(OV::UIA::EventId::kMouseMove, &data);
    }
    static bool wheel(SelectorControl& s, std::int32_t delta, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseWheelEventData data;
        data.delta = delta;
        data.modifiers = modifiers;
        return s.sendEvent(OV::UIA::EventId::kMouseWheel, &data);
    }
    static bool key(SelectorControl& s, std::uint32_t code)
    {
        OV::UIA::KeyEventData data;
        data.key = code;
        return s.sendEvent(OV::UIA::EventId::kKeyDown, &data);
    }

    Heard m_heard;
};

constexpr std::uint32_t kPress = OV::UIA::MouseButtonEventData::kPress;
constexpr std::uint32_t kRelease = OV::UIA::MouseButtonEventData::kRelease;
constexpr std::uint32_t kDouble = OV::UIA::MouseButtonEventData::kDoubleClick;

TEST_F(Selectors, ValuesAreStepValues)
{
    SelectorControl s;
    s.setSteps(100);
    s.setValue(0.5f);
    EXPECT_EQ(s.getIndex(), 50u);
    EXPECT_FLOAT_EQ(s.getValue(), 0.5f);
    // The difference is 0.00004, below the threshold, so the stored position stays exactly 0.5 and
    // can be compared without a tolerance.
    s.setValue(0.50004f);
    EXPECT_EQ(s.getPositionValue(), 0.5f) << "within 0.0001 nothing changes";

    struct Row {
        std::uint32_t steps;
        float min, max, set;
        std::uint32_t index;
        float value;
    };
    // The index is the position times the steps, rounded. For -2 to 2 with 4 steps, 0.3 is at
    // position 0.575, which gives 2.3, index 2 and value 0. For 37 of 100 with 10 steps, 3.7
    // becomes index 4, value 40. Above the range the index runs on, 15 for 150, while the value is
    // held at the maximum; 1e20 saturates the index.
    const Row rows[] = {
        {1, 0, 1, 0.49f, 0, 0},        {1, 0, 1, 0.5f, 1, 1},       {4, -2, 2, 0.3f, 2, 0},
        {10, 0, 100, 37.0f, 4, 40},    {10, 0, 100, 150.0f, 15, 100}, // beyond the range: clamped value
        {10, 0, 100, -30.0f, 0, 0},    // below the range: the minimum, not a wrapped index
        {10, 0, 100, -1e9f, 0, 0},
        {10, 0, 100, 1e20f, 0xFFFFFFFF, 100},
    };
    for (const Row& row : rows) {
        SelectorControl c;
        // Steps and range come before the value, since the expected index depends on all of them.
        c.setSteps(row.steps);
        c.setMinValue(row.min);
        c.setMaxValue(row.max);
        c.setValue(row.set);
        EXPECT_EQ(c.getIndex(), row.index) << "set " << row.set;
        EXPECT_FLOAT_EQ(c.getValue(), row.value) << "set " << row.set;
    }
    SelectorControl c;
    c.setSteps(8);
    c.setIndex(3);
    EXPECT_FLOAT_EQ(c.getPositionValue(), 0.375f);
    // Index 3 of 8 is position 0.375. Index 20 lies beyond the 8 steps, and the position is held
    // at 1.
    c.setIndex(20);
    EXPECT_FLOAT_EQ(c.getPositionValue(), 1.0f);
}

TEST_F(Selectors, DefaultValueStaysInTheRange)
{
    SelectorControl s;
    s.setMinValue(-1);
    // The default is limited when it is set and again when either end of the range moves: 5
    // becomes 1, then 0.5 with the new maximum; -3 becomes -1, then -0.5 with the new minimum.
    s.setDefaultValue(5);
    EXPECT_FLOAT_EQ(s.getDefaultValue(), 1);
    s.setMaxValue(0.5f);
    EXPECT_FLOAT_EQ(s.getDefaultValue(), 0.5f);
    s.setDefaultValue(-3);
    EXPECT_FLOAT_EQ(s.getDefaultValue(), -1);
    s.setMinValue(-0.5f);
    EXPECT_FLOAT_EQ(s.getDefaultValue(), -0.5f);
}

TEST_F(Selectors, DragMovesByPixelsOverTheLength)
{
    struct Row {
        const char* name;
        std::uint32_t modifiers;
        float expected;
    };
    // From y 99 up to 0 are 99 pixels, and a length of 100 counts as 99, so the plain drag covers
    // the whole range from 0 to 1. Shift scales the same way down to 0.2.
    for (const Row& row : {Row{"plain", 0, 1.0f}, Row{"shift", kShift, 0.2f}}) {
        SelectorControl* s = onForm({0, 0, 10, 100});
        s->setSteps(1000);
        button(*s, kPress, 5, 99);
        move(*s, 5, 0, row.modifiers);
        EXPECT_FLOAT_EQ(s->getPositionValue(), row.expected) << row.name;
        m_form->removeAllControls();
    }
    // Beyond the end the position stays at 1, and moving back changes it again as soon as the
    // pointer passes the last coordinate that was in range.
    SelectorControl* s = onForm({0, 0, 100, 10});
    s->setVertical(false);
    button(*s, kPress, 50, 5);
    // 99 pixels from the press at 50 reach position 1 at x 149, already outside the control, which
    // is 100 wide.
    move(*s, 149, 5);
    EXPECT_FLOAT_EQ(s->getPositionValue(), 1.0f);
    move(*s, 200, 5);
    EXPECT_FLOAT_EQ(s->getPositionValue(), 1.0f);
    move(*s, 149, 5);
    EXPECT_FLOAT_EQ(s->getPositionValue(), 1.0f);
    move(*s, 140, 5);
    // The way back counts from 149, the last point in range, and not from 200: 149 - 140 = 9
    // pixels of 99.
    EXPECT_NEAR(s->getPositionValue(), 1.0f - 9.0f / 99.0f, 1e-6);
    // This selector is new and has had no press, so the move is refused with false.
    EXPECT_FALSE(move(*onForm({0, 0, 5, 5}), 1, 1)) << "moves without the capture are not taken";
}

TEST_F(Selectors, ClickModeLeavesTheMarginsOut)
{
    struct Row {
        std::int32_t x;
        float position;
    };
    SelectorControl* s = onForm({0, 0, 100, 10});
    s->setVertical(false);
    s->setMouseMode(SelectorControl::eMouseClick);
    s->setSteps(1000);
    // The first and last 8 pixels are margins, so x 8 is position 0 and x 91 is position 1, 83
    // pixels apart. Points in the margins are held at the nearer end.
    for (const Row& row : {Row{8, 0.0f}, Row{91, 1.0f}, Row{0, 0.0f}, Row{99, 1.0f}}) {
        button(*s, kPress, row.x, 5);
        EXPECT_FLOAT_EQ(s->getPositionValue(), row.position) << "x " << row.x;
        button(*s, kRelease, row.x, 5);
    }
    button(*s, kPress, 8, 5);
    // The integer division gives 41, so the pointer is at x 49. The expected 41/83 is about
    // 0.493976 and differs from the step value 0.494 by more than the tolerance, so the position
    // is not rounded to a step while the button is down.
    move(*s, 8 + 83 / 2, 5);
    EXPECT_NEAR(s->getPositionValue(), 41.0f / 83.0f, 1e-6) << "moves follow the pointer";
}

TEST_F(Selectors, CircularModeRunsClockwiseFromTheBottom)
{
    // A 32 x 32 knob with the default offsets: its centre is at (14, 14).
    struct Row {
        const char* name;
        std::int32_t x, y;
        double angle;
    };
    // The bottom is 0, and a quarter turn clockwise leads to the left at 0.25. The last point is 6
    // left of the centre and 14 below it; divided by the half size 16 these are 0.375 and 0.875,
    // and the angle is about 0.064 of a turn.
    const Row rows[] = {
        {"left", -2, 14, 0.25},
        {"top", 14, -2, 0.5},
        {"right", 30, 14, 0.75},
        {"left of the bottom", 8, 28, std::acos(0.875 / std::sqrt(0.875 * 0.875 + 0.375 * 0.375)) / (2 * M_PI)},
    };
    for (const Row& row : rows) {
        SelectorControl* s = onForm({0, 0, 32, 32});
        s->setMouseMode(SelectorControl::eMouseCircular);
        // Endless, so a press may jump from the initial position to any angle; the loop further
        // down shows how a jump is held back otherwise.
        s->setEndless(true);
        s->setSteps(10000);
        button(*s, kPress, row.x, row.y);
        EXPECT_NEAR(s->getPositionValue(), row.angle, 1e-5) << row.name;
        m_form->removeAllControls();
    }
    // Not endless: from 0.9 the pointer cannot jump across the bottom to about 0.06.
    for (bool endless : {false, true}) {
        SelectorControl* s = onForm({0, 0, 32, 32});
        s->setMouseMode(SelectorControl::eMouseCircular);
        s->setEndless(endless);
        s->setValue(0.9f);
        // The position is asked for directly, without a press. When not endless, the present 0.9
        // comes back instead of the new angle.
        EXPECT_FLOAT_EQ(s->calculateMouseCirclePos(8, 28), endless ? float(rows[3].angle) : 0.9f);
        m_form->removeAllControls();
    }
}

TEST_F(Selectors, ADragIsOneInteraction)
{
    // A height of 101 makes 100 pixels the full range, so one pixel is 0.01.
    SelectorControl* s = onForm({0, 0, 10, 101});
    s->setSteps(4);
    button(*s, kPress, 5, 100);
    EXPECT_EQ(m_form->getCaptureControl(), s);
    // 0.3 of 4 steps is 1.2, reported as step 1 with value 0.25. The later 0.4 is 1.6 and gives
    // step 2 with 0.5.
    move(*s, 5, 70); // 0.3
    move(*s, 5, 70); // unchanged: no notification
    move(*s, 5, 60); // 0.4
    button(*s, kRelease, 5, 60);
    // 100004 opens the interaction and 100005 closes it, with the 100001 changes in between. The
    // second number is the cause, 1000 for the button and 1002 for a move. Press and release each
    // send a change of their own, even where the value stays the same.
    const std::vector<HeardEvent> expected = {
        {100004, 1000}, {100001, 1000, 0, 0}, {100001, 1002, 0.25, 1}, {100001, 1002, 0.5, 2},
        {100001, 1000, 0.5, 2}, {100005, 1000},
    };
    EXPECT_EQ(m_heard.events, expected);
    EXPECT_FLOAT_EQ(s->getPositionValue(), 0.5f) << "the release snaps to the step";
    // The capture is taken by the press and must be given back by the release, together with the
    // press counter.
    EXPECT_EQ(m_form->getCaptureControl(), nullptr);
    EXPECT_EQ(s->getPressCounter(), 0u);

    m_heard.events.clear();
    button(*s, kPress, 5, 50);
    // Sent to the selector in the middle of a drag, this event ends the interaction: the end is
    // reported with 100001 as its cause, no further change is sent, and the capture is released.
    EXPECT_TRUE(s->sendEvent(100001, nullptr));
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001, 100005}));
    EXPECT_EQ(m_heard.events.back().cause, 100001u);
    EXPECT_EQ(m_form->getCaptureControl(), nullptr);
}

TEST_F(Selectors, DefaultGestures)
{
    struct Row {
        const char* name;
        std::uint32_t gesture;
        float min;
        std::uint32_t button, action, modifiers;
        bool restores;
        float value;
    };
    constexpr std::uint32_t L = OV::UIA::MouseButtonEventData::kLeft;
    constexpr std::uint32_t R = OV::UIA::MouseButtonEventData::kRight;
    // Gesture 0 restores zero and gestures 2 to 4 the default value, each on its own button
    // action; gesture 4 also reacts to the right double click. With a minimum of 0 zero lies on
    // the edge of the range, and that is not enough for gesture 0.
    const Row rows[] = {
        {"zero on double click", 0, -1, L, kDouble, 0, true, 0},
        {"no zero outside the range", 0, 0, L, kDouble, 0, false, 0},
        {"none", 1, -1, L, kDouble, 0, false, 0},
        {"default on double click", 2, -1, L, kDouble, 0, true, 0.5f},
        {"default on command press", 3, -1, R, kPress, kCommand, true, 0.5f},
        {"default on right press", 4, -1, R, kPress, 0, true, 0.5f},
        {"default on right double click", 4, -1, R, kDouble, 0, true, 0.5f},
        {"right press without the gesture", 2, -1, R, kPress, 0, false, 0},
    };
    for (const Row& row : rows) {
        SelectorControl* s = onForm({0, 0, 10, 100});
        s->setSteps(20);
        s->setMinValue(row.min);
        s->setDefaultValue(0.5f);
        s->setDefaultGesture(row.gesture);
        // The value starts at the maximum, which differs from both 0 and the default 0.5, so a
        // restore always shows. The recorder is cleared afterwards so that only the gesture's
        // events are compared.
        s->setValue(1.0f);
        m_heard.events.clear();
        // The button event is consumed even where nothing is restored.
        EXPECT_TRUE(button(*s, row.action, 5, 5, row.button, row.modifiers)) << row.name;
        if (row.restores) {
            ASSERT_EQ(m_heard.events.size(), 3u) << row.name;
            EXPECT_EQ(m_heard.events[0], (HeardEvent{100004, 1000})) << row.name;
            // With a range of -1 to 1 and 20 steps, the default 0.5 is index 15 and zero is index
            // 10.
            EXPECT_EQ(m_heard.events[1], (HeardEvent{100001, 1000, row.value, s->getIndex()})) << row.name;
            EXPECT_EQ(m_heard.events[2], (HeardEvent{100005, 1000})) << row.name;
        } else {
            EXPECT_TRUE(m_heard.events.empty()) << row.name;
        }
        EXPECT_FLOAT_EQ(s->getValue(), row.restores ? row.value : 1.0f) << row.name;
        EXPECT_EQ(m_form->getCaptureControl(), nullptr) << "no drag begins, " << row.name;
        m_form->removeAllControls();
    }
}

TEST_F(Selectors, KeysMoveBySteps)
{
    struct Row {
        std::uint32_t key;
        float value;
    };
    // 50 steps over 0 to 100 make one step 2, so Up and Down give 52 and 48. The page keys move by
    // 20, ten steps here. Home goes to the maximum and End to the minimum. The Shift bit in the
    // key code changes nothing.
    const Row rows[] = {
        {OV::UIA::KeyCode::kHome, 100}, {OV::UIA::KeyCode::kEnd, 0},   {OV::UIA::KeyCode::kPageUp, 70},
        {OV::UIA::KeyCode::kPageDown, 30}, {OV::UIA::KeyCode::kUp, 52}, {OV::UIA::KeyCode::kDown, 48},
        {OV::UIA::KeyCode::kUp | kShift, 52},
    };
    for (const Row& row : rows) {
        SelectorControl* s = onForm({0, 0, 10, 100});
        s->setMaxValue(100);
        s->setSteps(50);
        s->setValue(50);
        s->setKeyControl(true);
        s->setSelected(true);
        m_heard.events.clear();
        EXPECT_TRUE(key(*s, row.key)) << row.key;
        EXPECT_FLOAT_EQ(s->getValue(), row.value) << row.key;
        EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001, 100005})) << row.key;
        // 1100 is the cause carried by changes from the keyboard.
        EXPECT_EQ(m_heard.events[1].cause, 1100u);
        m_form->removeAllControls();
    }
    SelectorControl* s = onForm({0, 0, 10, 100});
    s->setKeyControl(true);
    s->setSelected(true);
    m_heard.events.clear();
    // A key that cannot change the value is not consumed, unlike the keys in the rows above.
    EXPECT_FALSE(key(*s, OV::UIA::KeyCode::kEnd)) << "already at the minimum";
    EXPECT_FALSE(key(*s, OV::UIA::KeyCode::kLeft));
    s->setSelected(false);
    m_heard.events.clear();
    EXPECT_FALSE(key(*s, OV::UIA::KeyCode::kHome)) << "not selected";
    EXPECT_TRUE(m_heard.events.empty());
}

TEST_F(Selectors, WheelGestureEndsTwentyFiveTimerEventsAfterItsLastStep)
{
    SelectorControl* s = onForm({0, 0, 10, 100});
    s->setSteps(1000);
    s->setDragScale(0.5f);
    // 2 delta units times a tenth of 0.5 move the position by 0.1.
    EXPECT_TRUE(wheel(*s, 2));
    EXPECT_NEAR(s->getPositionValue(), 0.1f, 1e-6) << "a tenth of the drag scale per delta unit";
    // One unit back with Shift is the full 0.5, more than the 0.1 available, so the position stops
    // at 0. Without Shift it would be 0.05.
    wheel(*s, -1, kShift);
    EXPECT_NEAR(s->getPositionValue(), 0.0f, 1e-6) << "Shift takes the whole drag scale";
    wheel(*s, 1);
    // Three wheel steps form one gesture: a single start, three changes, and no end yet.
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001, 100001, 100001}));
    m_heard.events.clear();
    OV::UIA::TimerEventData timer;
    // 24 timer events pass in silence and the 25th sends the end, with the timer event 2 as its
    // cause.
    for (int i = 0; i < 24; ++i)
        s->sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_TRUE(m_heard.events.empty());
    s->sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_EQ(m_heard.events, (std::vector<HeardEvent>{{100005, 2}}));
    for (int i = 0; i < 30; ++i)
        s->sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_EQ(m_heard.events.size(), 1u) << "sent once";

    // Through the form: the wheel timer fires on every second form tick.
    m_heard.events.clear();
    wheel(*s, 1);
    // At every second form tick, 49 ticks are only 24 timer events for the selector. The 50th tick
    // brings the 25th and with it the end.
    for (int i = 0; i < 49; ++i)
        m_form->sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001}));
    m_form->sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_EQ(m_heard.ids().back(), 100005u);
}

TEST_F(Selectors, WheelDuringADragSendsNoSecondStart)
{
    SelectorControl* s = onForm({0, 0, 10, 100});
    button(*s, kPress, 5, 50);
    wheel(*s, 1);
    button(*s, kRelease, 5, 50);
    // The wheel step adds only its change between those of press and release. The drag's start and
    // end serve for both, so listeners see one interaction.
    EXPECT_EQ(m_heard.ids(), (std::vector<std::uint32_t>{100004, 100001, 100001, 100001, 100005}));
}

// --- drawing ----------------------------------------------------------------------------------

TEST_F(Selectors, HandleTravelsAlongTheSlider)
{
    addPicture(4, 10, 10, 2);
    SelectorControl* s = onForm({20, 0, 24, 100});
    // The picture has two frames; with this flag the second one is drawn while the control is
    // disabled.
    s->setHasDisabledState(true);
    s->setPictureID(4);
    EXPECT_EQ(s->getPosition(), (Rect{20, 0, 30, 100})) << "a vertical slider takes the handle's width";
    s->setSteps(1000);
    struct Row {
        float position;
        std::int32_t handleTop;
    };
    // y = top + T - trunc(position x (T - 1)) with T = 100 - 10.
    for (const Row& row : {Row{0, 90}, Row{1, 1}, Row{0.5f, 46}}) {
        s->setValue(row.position);
        auto target = canvas(40, 100, 0xFF000000);
        s->onDraw(*target);
        EXPECT_EQ(s->getHandlePosition(), (OV::GP::Point{20, row.handleTop})) << row.position;
        EXPECT_EQ(pixel(*target, 25, row.handleTop), frameColour(0)) << row.position;
        EXPECT_EQ(pixel(*target, 25, row.handleTop + 9), frameColour(0)) << row.position;
        // At position 0 the handle ends at the canvas's lower edge, so there is no pixel below it
        // to look at.
        if (row.handleTop + 10 < 100) {
            EXPECT_EQ(pixel(*target, 25, row.handleTop + 10), 0xFF000000u) << row.position;
        }
        EXPECT_EQ(pixel(*target, 25, row.handleTop - 1), 0xFF000000u) << row.position;
    }
    s->setEnable(false);
    auto target = canvas(40, 100, 0xFF000000);
    s->onDraw(*target);
    EXPECT_EQ(pixel(*target, 25, 50), frameColour(1)) << "the disabled handle";

    // A move invalidates the union of the old and new handle, across the slider.
    s->setEnable(true);
    s->setValue(0.0f);
    // Drawing fixes the old handle place, top 90 to bottom 100. The value set next moves the
    // handle to 46 to 56, and the area to repaint runs from 46 to 100. Without this draw the old
    // place would not be position 0.
    s->onDraw(*target);
    s->setValue(0.5f);
    EXPECT_EQ(s->getMovedArea(), (Rect{20, 46, 30, 100}));
    OV::GP::Region opaque;
    ASSERT_TRUE(s->getOpaqueRegion(opaque)) << "an opaque handle";
    // Only the handle counts as opaque; the rest of the slider still needs what lies behind it.
    EXPECT_EQ(opaque.extents(), (Rect{20, 46, 30, 56}));
}

TEST_F(Selectors, AnimationShowsTheFrameOfThePosition)
{
    addPicture(6, 12, 12, 5);
    SelectorControl* s = onForm({0, 0, 3, 3});
    s->setAnimationMode(true);
    s->setPictureID(6);
    // The control takes the size of one frame, whatever size it was given.
    EXPECT_EQ(s->getPosition(), (Rect{0, 0, 12, 12}));
    struct Row {
        float position;
        bool disabledState, enabled;
        std::uint32_t frame;
    };
    // Five frames give 0 to 4, so 0.5 shows frame 2 and 1.0 frame 4. With a disabled state the
    // last frame is set aside: 1.0 then shows frame 3, and a disabled control shows frame 4
    // whatever its position. Without that state a disabled control still follows its position, 0.6
    // giving frame 2.
    const Row rows[] = {
        {0.5f, false, true, 2}, {1.0f, false, true, 4}, {1.0f, true, true, 3},
        {0.1f, true, false, 4}, {0.6f, false, false, 2},
    };
    for (const Row& row : rows) {
        s->setHasDisabledState(row.disabledState);
        s->setEnable(row.enabled);
        s->setValue(row.position);
        auto target = canvas(12, 12, 0xFF000000);
        s->onDraw(*target);
        EXPECT_EQ(s->getAnimationFrame(), row.frame) << row.position;
        EXPECT_EQ(pixel(*target, 6, 6), frameColour(row.frame)) << row.position;
    }
    EXPECT_FALSE(s->isTransparent()) << "an opaque animation";
}

// --- records ----------------------------------------------------------------------------------

TEST_F(Selectors, RecordWrittenAndReadBack)
{
    SelectorControl s;
    s.setPosition({1, 2, 11, 52});
    s.getBackground().setDrawMode(OV::QGL::eDrawColour);
    s.getBackground().setColour(0xFF445566);
    s.setMinValue(-3);
    s.setMaxValue(9);
    s.setSteps(24);
    s.setAnimationMode(true);
    s.setKeyControl(true);
    s.setHasDisabledState(true);
    s.setMouseMode(SelectorControl::eMouseCircular);
    s.setDragScale(2.5f);
    s.setClickMargin(3);
    s.setCircleOffsets(-4, 5);
    s.setEndless(true);
    s.setShiftFactor(0.125f);
    // Set after the range, because the default is limited to the range; with the initial maximum
    // of 1 it would be cut.
    s.setDefaultValue(1.5f);
    s.setDefaultGesture(4);
    s.setPictureID(77);
    RecordStream written;
    ASSERT_TRUE(s.write(written.stream()));
    SelectorControl copy;
    ASSERT_TRUE(copy.read(written.rewound()));
    EXPECT_EQ(copy.getPosition(), (Rect{1, 2, 11, 52}));
    EXPECT_EQ(copy.getBackground().getDrawMode(), OV::QGL::eDrawColour);
    EXPECT_EQ(copy.getBackground().getColour(), 0xFF445566u);
    EXPECT_EQ(copy.getMinValue(), -3);
    EXPECT_EQ(copy.getMaxValue(), 9);
    EXPECT_EQ(copy.getSteps(), 24u);
    EXPECT_TRUE(copy.getAnimationMode());
    // Never set above, so this checks that the initial direction survives the round trip as well.
    EXPECT_TRUE(copy.getVertical());
    EXPECT_TRUE(copy.getKeyControl());
    EXPECT_TRUE(copy.getHasDisabledState());
    EXPECT_EQ(copy.getMouseMode(), SelectorControl::eMouseCircular);
    EXPECT_EQ(copy.getDragScale(), 2.5f);
    EXPECT_EQ(copy.getClickMargin(), 3u);
    EXPECT_EQ(copy.getCircleXOffset(), -4);
    EXPECT_EQ(copy.getCircleYOffset(), 5);
    EXPECT_TRUE(copy.getEndless());
    EXPECT_EQ(copy.getShiftFactor(), 0.125f);
    EXPECT_EQ(copy.getDefaultValue(), 1.5f);
    EXPECT_EQ(copy.getDefaultGesture(), 4u);
    EXPECT_EQ(copy.getPictureID(), 77u);
}

TEST_F(Selectors, OlderRecords)
{
    // Fields 5 to 17 of versions 10 to 12.
    const auto common = [](RecordStream& r) {
        // Thirteen fields in record order: minimum, maximum, steps, four flags, mouse mode, drag
        // scale, click margin, the two circle offsets and the endless flag. The third flag is the
        // only one of the four read as true besides the last, and the direction is false.
        r.f32(-1).f32(1).u32(8).b(false).b(false).b(true).b(true).u32(1).f32(0.75f).u32(4).s32(6).s32(7).b(true);
    };
    {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(11).u32(1).u32(12).panel(1, 0xFF000001, 0);
        common(r);
        SelectorControl s;
        // Version 11 has no field for the gesture. A value set beforehand shows that reading
        // resets it instead of keeping what the object had.
        s.setDefaultGesture(3);
        ASSERT_TRUE(s.read(r.rewound()));
        EXPECT_EQ(s.getBackground().getColour(), 0xFF000001u);
        EXPECT_EQ(s.getDefaultGesture(), 0u) << "reset before reading";
        EXPECT_EQ(s.getMouseMode(), 1u);
        EXPECT_FALSE(s.getVertical());
        EXPECT_EQ(s.getClickMargin(), 4u);
        EXPECT_EQ(s.getPictureID(), 12u);
    }
    {
        RecordStream r;
        // In version 10 the common fields follow the picture number directly, with no panel
        // between them, so the background ends up drawing nothing.
        r.header({0, 0, 4, 4}).u32(10).u32(1).u32(12);
        common(r);
        SelectorControl s;
        ASSERT_TRUE(s.read(r.rewound()));
        EXPECT_EQ(s.getSteps(), 8u);
        EXPECT_EQ(s.getBackground().getDrawMode(), OV::QGL::eDrawNothing);
        EXPECT_TRUE(s.getEndless());
    }
    // Version 9: the mouse style picks mode and direction.
    struct StyleRow {
        std::uint32_t style;
        bool reads;
        std::uint32_t mode;
        bool vertical;
    };
    // Styles 0 and 1 give mode 1, styles 2 and 3 mode 0, the even one of each pair vertical. Style
    // 4 gives mode 2 and is not vertical. Style 5 is unknown and the whole read fails.
    for (const StyleRow& row : {StyleRow{0, true, 1, true}, StyleRow{1, true, 1, false}, StyleRow{2, true, 0, true},
                                StyleRow{3, true, 0, false}, StyleRow{4, true, 2, false}, StyleRow{5, false, 0, true}}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(9).f32(0).f32(10).u32(10).u32(0).b(false).u32(0).s32(1).s32(2);
        r.u32(row.style).b(false).b(false).b(true).u32(0).u32(5).f32(0.5f);
        SelectorControl s;
        EXPECT_EQ(s.read(r.rewound()), row.reads) << "style " << row.style;
        // A refused record has no mode or direction to compare; those columns of its row are
        // fillers.
        if (!row.reads)
            continue;
        EXPECT_EQ(s.getMouseMode(), row.mode) << "style " << row.style;
        EXPECT_EQ(s.getVertical(), row.vertical) << "style " << row.style;
        EXPECT_EQ(s.getClickMargin(), 5u);
        EXPECT_EQ(s.getDragScale(), 0.5f);
        EXPECT_EQ(s.getCircleYOffset(), 2);
    }
    // Version 8: circular and drag flags.
    struct FlagRow {
        bool animation, circular, drag;
        std::uint32_t mode;
        bool vertical;
    };
    // The circular flag gives mode 2 only together with the animation flag; a slider with it set
    // gets mode 1. An animation that is not circular gets mode 0 even without the drag flag. The
    // direction follows the animation flag: vertical for an animation, horizontal for a slider.
    for (const FlagRow& row : {FlagRow{true, true, false, 2, true}, FlagRow{true, false, false, 0, true},
                               FlagRow{false, true, false, 1, false}, FlagRow{false, false, true, 0, false}}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(8).f32(0).f32(10).u32(10).u32(0).b(row.animation).u32(0).s32(1).s32(2);
        r.b(row.circular).b(false).b(false).b(true).u32(0).u32(5).b(row.drag);
        SelectorControl s;
        ASSERT_TRUE(s.read(r.rewound()));
        EXPECT_EQ(s.getMouseMode(), row.mode);
        EXPECT_EQ(s.getVertical(), row.vertical);
    }
    // Version 7: twenty-five words; the animation or the slider set is used.
    for (bool animation : {true, false}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(7);
        // Both sets are filled with different numbers, so a mix-up shows: picture 31 and 12 steps
        // for the animation, 32 and 6 for the slider. The first word chooses between them. The -3
        // is stored as its unsigned bit pattern and has to come back as a signed offset.
        const std::uint32_t words[25] = {animation, 0, 31, 0, 12, 0, 0, 0, std::uint32_t(-3), 4, 0, 0, 0,
                                         0,         0, 1,  1, 32, 0, 0, 1, 6, 9, 0, 0};
        for (std::uint32_t w : words)
            r.u32(w);
        SelectorControl s;
        ASSERT_TRUE(s.read(r.rewound()));
        EXPECT_EQ(s.getPictureID(), animation ? 31u : 32u);
        EXPECT_EQ(s.getSteps(), animation ? 12u : 6u);
        EXPECT_EQ(s.getMouseMode(), animation ? 2u : 1u);
        EXPECT_EQ(s.getVertical(), animation);
        // From here on the expected values are the same for both sets.
        EXPECT_EQ(s.getCircleXOffset(), -3);
        EXPECT_TRUE(s.getEndless());
        EXPECT_TRUE(s.getHasDisabledState());
        EXPECT_EQ(s.getClickMargin(), 9u);
    }
    // The body is laid out like the version 11 record that reads correctly above, so the refusal
    // comes from the version number alone: below 7 or above 12.
    for (std::uint32_t version : {0u, 6u, 13u}) {
        RecordStream r;
        r.header({0, 0, 4, 4}).u32(version).u32(1).u32(12).panel(1, 0xFF000001, 0);
        common(r);
        SelectorControl s;
        EXPECT_FALSE(s.read(r.rewound())) << "version " << version;
    }
}

} // namespace
} // namespace QGLTest
