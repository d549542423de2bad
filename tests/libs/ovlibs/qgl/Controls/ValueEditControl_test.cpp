// Values and value edits: conversions and rounding, clamping into the range, the shown text of
// each mode, typed text, format normalisation, mode switches, drags, keys, editing with its
// events, and the record.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Events.h"
#include "qgl/Lib.h"
#include "qgl/Value.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using QGLTest::FormFixture;
using QGLTest::RecordStream;

TEST(Value, ReadersConvertAndRoundTiesToEven)
{
    struct Case {
        Value value;
        int asInt;
        float asFloat;
    };
    // A tie goes to the even neighbour, so 3.5 gives 4 but 2.5 gives 2. Values beyond int stop at
    // its maximum, not a number reads as 0, and an unknown mode reads as 0 whatever is stored.
    const Case cases[] = {
        {Value(3.5f), 4, 3.5f},
        {Value(2.5f), 2, 2.5f},
        {Value(-2.5f), -2, -2.5f},
        {Value::fromDouble(1e30), std::numeric_limits<int>::max(), 1e30f},
        {Value(std::nanf("")), 0, std::nanf("")},
        {Value(7, eNote), 7, 7.f},
        {Value(3, static_cast<eValueMode>(9)), 0, 0.f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.getInt(), c.asInt) << c.value.getDouble();
        // Not a number never compares equal, even to itself, so the float check would fail for
        // that case.
        if (!std::isnan(c.asFloat)) {
            EXPECT_EQ(c.value.getFloat(), c.asFloat);
        }
    }
    // Assigning converts into the mode of the target instead of taking over the mode of the
    // source: 300 as a note stops at 127, and -4 as a channel at 0.
    Value note(0, eNote);
    note.setValue(Value(300.f));
    EXPECT_EQ(note.getInt(), 127);
    Value channel(0, eChannel);
    channel.setValue(Value(-4, eInt));
    EXPECT_EQ(channel.getInt(), 0);
    // The direct setter limits as well, with 16 as the highest channel.
    channel.setChannel(40);
    EXPECT_EQ(channel.getInt(), 16);
}

namespace {

// Keeps the ids of all events, but value, final flag and cause for action events only. Those three
// lists therefore run in step with each other and not with ids.
struct Heard : ControlListener {
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, ControlEventData* data) override
    {
        ids.push_back(eventId);
        // The wider data type is assumed for action events alone, so the id must be checked before
        // the cast.
        if (eventId == ControlEvent::kAction && data != nullptr) {
            const auto* value = static_cast<ValueEditControl::ControlDataEventData*>(data);
            values.push_back(value->value.getDouble());
            finals.push_back(value->final);
            causes.push_back(data->eventId);
        }
        return false;
    }
    std::vector<std::uint32_t> ids;
    std::vector<double> values;
    std::vector<bool> finals;
    std::vector<std::uint32_t> causes;
};

class ValueEdits : public FormFixture {
protected:
    // Each call puts another edit on the same form, at the same place and with the same listener.
    // Loops must therefore clear heard themselves when they look at events. The mode is set last
    // and brings its own range, so tests change the limits afterwards.
    ValueEditControl* onForm(eValueMode mode = eFloat)
    {
        auto* edit = new ValueEditControl;
        edit->setPosition({10, 10, 60, 30});
        m_form->addControl(edit);
        edit->addEventListener(&heard);
        edit->setValueMode(mode);
        return edit;
    }
    static void button(ValueEditControl& e, std::uint32_t action, int y = 20, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseButtonEventData d;
        // x = 20 and y = 20 lie inside the control placed at 10, 10. Only y varies, as drags are
        // vertical.
        d.x = 20, d.y = y, d.action = action, d.modifiers = modifiers;
        e.sendEvent(OV::UIA::EventId::kMouseButton, &d);
    }
    static void move(ValueEditControl& e, int y, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseMoveEventData d;
        d.x = 20, d.y = y, d.modifiers = modifiers;
        e.sendEvent(OV::UIA::EventId::kMouseMove, &d);
    }
    static bool key(ValueEditControl& e, std::uint32_t code, std::uint32_t modifiers = 0)
    {
        OV::UIA::KeyEventData d;
        // Key events carry the modifiers in the same number as the key code, unlike mouse events,
        // which have a field of their own for them.
        d.key = code | modifiers;
        return e.sendEvent(OV::UIA::EventId::kKeyDown, &d);
    }
    static void type(ValueEditControl& e, const std::string& text)
    {
        OV::UIA::TextEventData d;
        // The whole string arrives as one insertion, not character by character.
        d.text = text;
        e.sendEvent(OV::UIA::EventId::kTextInserted, &d);
    }
    Heard heard;
};

} // namespace

TEST_F(ValueEdits, ValuesAreClampedConvertedAndShown)
{
    struct Case {
        const char* name;
        eValueMode mode;
        Value min, max, set;
        double stored;
        const char* shown;
    };
    // Notes count twelve to an octave from C-2 at 0: 60 is 5 * 12, so C3, and 127 is 10 * 12 + 7,
    // so G8. Channel 0 is shown as a word, the others as numbers.
    const Case cases[] = {
        {"float above the range", eFloat, Value(0.f), Value(1.f), Value(1.5f), 1.0, "1"},
        {"integer rounds up", eInt, Value(0, eInt), Value(10, eInt), Value(3.5f), 4, "4"},
        {"integer ties to even", eInt, Value(0, eInt), Value(10, eInt), Value(2.5f), 2, "2"},
        {"channel omni", eChannel, Value(0, eInt), Value(16, eInt), Value(0, eInt), 0, "omni"},
        {"channel 16", eChannel, Value(0, eInt), Value(16, eInt), Value(16, eInt), 16, "16"},
        {"note name", eNote, Value(0, eInt), Value(127, eInt), Value(60, eInt), 60, "C3"},
        {"highest note", eNote, Value(0, eInt), Value(127, eInt), Value(127, eInt), 127, "G8"},
        {"lowest note", eNote, Value(0, eInt), Value(127, eInt), Value(1, eInt), 1, "C#-2"},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(c.mode);
        // The range goes in before the value, because the value is clamped against the range at
        // the moment it is set: 1.5 is stored as 1.
        edit->setValueMin(c.min);
        edit->setValueMax(c.max);
        edit->setValue(c.set, false, 0, nullptr, true);
        EXPECT_EQ(edit->getValue().getDouble(), c.stored) << c.name;
        EXPECT_EQ(edit->getText(), c.shown) << c.name;
    }
    ValueEditControl* blank = onForm(eFloat);
    // Only a zero is blanked. It is still stored as zero, and the next other value shows up again.
    blank->setBlankZero(true);
    blank->setValue(Value(0.f), false, 0, nullptr, true);
    EXPECT_EQ(blank->getText(), "");
    blank->setValue(Value(0.25f), false, 0, nullptr, true);
    EXPECT_EQ(blank->getText(), "0.25");
}

TEST_F(ValueEdits, TypedTextSetsTheValueOrRestoresTheText)
{
    struct Case {
        eValueMode mode;
        const char* typed;
        bool accepted;
        double value;
    };
    // Typed numbers out of range are clamped and accepted: 20 gives channel 16, 200 gives note
    // 127. Names ignore case, and c#3 is 5 * 12 + 1 = 61. Blanks around a number are ignored, but
    // trailing letters, an empty text or a fraction in integer mode refuse the whole input. The
    // value column counts only for accepted cases.
    const Case cases[] = {
        {eChannel, "OMNI", true, 0}, {eChannel, "20", true, 16},    {eNote, "c#3", true, 61},
        {eNote, "200", true, 127},   {eFloat, " 0.5 ", true, 0.5},  {eFloat, "12abc", false, 0.25},
        {eFloat, "", false, 0.25},   {eInt, "7.5", false, 1},       {eDouble, "0.125", true, 0.125},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(c.mode);
        // The start value differs from every accepted result, so an accepted text is a real change
        // and has to be reported.
        edit->setValue(c.mode == eFloat ? Value(0.25f) : Value(c.mode == eChannel ? 5 : 1, eInt), false, 0, nullptr,
                       true);
        const std::string before = edit->getText();
        heard.values.clear();
        EXPECT_EQ(edit->trySetValue(c.typed, 1100, nullptr), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(edit->getValue().getDouble(), c.value) << c.typed;
            // One typed text makes exactly one action event, even where the value was clamped on
            // the way.
            EXPECT_EQ(heard.values.size(), 1u) << c.typed;
        } else {
            // A refusal puts the old text back and stays silent, so listeners never hear of the
            // attempt.
            EXPECT_EQ(edit->getText(), before) << c.typed;
            EXPECT_TRUE(heard.values.empty()) << c.typed;
        }
    }
}

TEST_F(ValueEdits, FormatsFollowTheMode)
{
    struct Case {
        eValueMode mode;
        const char* format;
        const char* stored;
    };
    // Only the conversion is adapted; the text around it stays. Integer mode keeps the width and
    // drops the precision, so %5.2f becomes %5d. Float mode turns %3d into %3.1f. A conversion
    // that is not for numbers ends as %?, and note mode leaves the format alone.
    const Case cases[] = {
        {eInt, "%.2f", "%d"},           {eInt, "%5.2f", "%5d"},      {eFloat, "%3d", "%3.1f"},
        {eFloat, "%d dB", "%f dB"},     {eFloat, "%s", "%?"},        {eFloat, "gain %+.1f", "gain %+.1f"},
        {eFloat, "no percent", "no percent"}, {eNote, "%.2f", "%.2f"}, {eDouble, "%lf", "%lf"},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(c.mode);
        edit->setValueFormat(c.format);
        EXPECT_EQ(edit->getValueFormat(), c.stored) << c.format;
    }
    ValueEditControl* edit = onForm(eFloat);
    edit->setValueFormat("%s");
    edit->setValue(Value(0.5f), false, 0, nullptr, true);
    EXPECT_EQ(edit->getText(), "???"); // a malformed format shows no number and throws nothing
}

TEST_F(ValueEdits, ModeSwitchesSetTheirRanges)
{
    struct Case {
        eValueMode mode;
        double min, max;
    };
    // The mode alone decides these limits, so a mode set after custom limits can replace them.
    const Case cases[] = {
        {eInt, 0, 100},
        {eNote, 0, 127},
        {eChannel, 0, 16},
        {eDouble, 0, 1},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(c.mode);
        EXPECT_EQ(edit->getValueMin().getDouble(), c.min);
        EXPECT_EQ(edit->getValueMax().getDouble(), c.max);
    }
    ValueEditControl* wide = onForm(eFloat);
    // These are the limits of float itself and stand for "no limit". Switching to double must
    // widen them to the limits of double; a plain conversion would leave them near 3.4e38.
    wide->setValueMin(Value(-3.4028235e38f));
    wide->setValueMax(Value(3.4028235e38f));
    wide->setValueMode(eDouble);
    EXPECT_EQ(wide->getValueMin().getDouble(), std::numeric_limits<double>::lowest());
    EXPECT_EQ(wide->getValueMax().getDouble(), std::numeric_limits<double>::max());
}

TEST_F(ValueEdits, DragsMoveTheValueLinearlyOrLogarithmically)
{
    struct Case {
        const char* name;
        std::int32_t dragMode;
        float speed, min, max, start;
        int dy;
        std::uint32_t modifiers;
        float expected;
    };
    // Moving up raises the value. Linear: 10 pixels * 0.2 = 2, so 50 becomes 52, and Shift cuts
    // this to a fifth, 0.4. Logarithmic: pixels * speed is the power of ten, so 100 * 0.01 = 1
    // takes 100 to 1000. A move of 1000 pixels would be ten decades and stops at the maximum.
    const Case cases[] = {
        {"up", 1, 0.2f, 0, 100, 50, -10, 0, 52.f},
        {"down", 1, 0.2f, 0, 100, 50, 10, 0, 48.f},
        {"fine", 1, 0.2f, 0, 100, 50, -10, OV::UIA::Modifier::kShift, 50.4f},
        {"log decade", 2, 0.01f, 1, 10000, 100, -100, 0, 1000.f},
        {"log clamps", 2, 0.01f, 1, 10000, 100, -1000, 0, 10000.f},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(eFloat);
        // Both limits come before the start value, which would otherwise be clamped to the range
        // of the mode.
        edit->setValueMax(Value(c.max));
        edit->setValueMin(Value(c.min));
        edit->setValue(Value(c.start), false, 0, nullptr, true);
        edit->setDragMode(c.dragMode);
        edit->m_dragSpeed = c.speed;
        // Drops whatever the set-up may have reported, so the first and last entries belong to
        // this drag.
        heard = {};
        button(*edit, OV::UIA::MouseButtonEventData::kPress, 20, c.modifiers);
        if (c.modifiers != 0)
            move(*edit, 20, c.modifiers); // Shift re-anchors where it was pressed
        // The distance counts from the press at y = 20, so the pointer goes to 20 + dy.
        move(*edit, 20 + c.dy, c.modifiers);
        EXPECT_NEAR(edit->getValue().getFloat(), c.expected, 1e-3) << c.name;
        button(*edit, OV::UIA::MouseButtonEventData::kRelease);
        // Listeners can rely on this frame: a start, values marked as not final while dragging, a
        // final one on release, then the end.
        EXPECT_EQ(heard.ids.front(), ControlEvent::kInteractionStart) << c.name;
        EXPECT_EQ(heard.ids.back(), ControlEvent::kInteractionEnd) << c.name;
        EXPECT_FALSE(heard.finals.front()) << c.name;
        EXPECT_TRUE(heard.finals.back()) << c.name;
        EXPECT_EQ(edit->getEditState(), ValueEditControl::eIdle) << c.name;
    }
}

TEST_F(ValueEdits, DoubleClickResetsABipolarValue)
{
    ValueEditControl* edit = onForm(eFloat);
    // With a negative minimum, zero lies inside the range and is the value a double click returns
    // to.
    edit->setValueMin(Value(-1.f));
    edit->setValue(Value(0.5f), false, 0, nullptr, true);
    edit->setDragMode(0);
    button(*edit, OV::UIA::MouseButtonEventData::kDoubleClick);
    EXPECT_EQ(edit->getValue().getFloat(), 0.f);
    EXPECT_EQ(heard.values, std::vector<double>{0.0});
    button(*edit, OV::UIA::MouseButtonEventData::kDoubleClick);
    // The second double click finds zero already set, so nothing more is reported.
    EXPECT_EQ(heard.values.size(), 1u);
}

TEST_F(ValueEdits, TypingCommitsOnReturnAndEscapeRestores)
{
    ValueEditControl* edit = onForm(eFloat);
    edit->setValueMax(Value(10.f));
    ASSERT_TRUE(edit->startEditMode({20, 20}));
    type(*edit, "1");
    EXPECT_EQ(edit->getText(), "1"); // everything was selected and is replaced
    key(*edit, OV::UIA::KeyCode::kReturn);
    EXPECT_EQ(edit->getValue().getFloat(), 1.f);
    // The value is sent between the start and the end of the interaction. After Escape, only those
    // two remain.
    EXPECT_EQ(heard.ids, (std::vector<std::uint32_t>{100004, 100001, 100005}));

    heard = {};
    ASSERT_TRUE(edit->startEditMode({20, 20}));
    // The accented letter takes two bytes in UTF-8. Everything from it on is dropped, including
    // the plain x behind it.
    type(*edit, "9\xC3\xA9x"); // cut before the accented letter
    EXPECT_EQ(edit->getText(), "9");
    key(*edit, OV::UIA::KeyCode::kEscape);
    // Escape goes back to the last committed value, here the 1 from the first round, and not to an
    // empty text.
    EXPECT_EQ(edit->getText(), "1");
    EXPECT_EQ(heard.ids, (std::vector<std::uint32_t>{100004, 100005}));
    // The point lies outside the control at 10, 10, so editing does not start.
    EXPECT_FALSE(edit->startEditMode({0, 0}));
}

TEST_F(ValueEdits, EditingKeysStepOverWholeCharacters)
{
    ValueEditControl* edit = onForm(eFloat);
    ASSERT_TRUE(edit->startEditMode({20, 20}));
    // Typing replaces the selected text and leaves the caret behind the 2, where the End key has
    // nothing to do and reports the key as not handled.
    type(*edit, "12");
    EXPECT_FALSE(key(*edit, OV::UIA::KeyCode::kEnd)); // at the end, nothing selected
    // Shift keeps the old caret position as the other end of the selection, which therefore covers
    // only the 2.
    EXPECT_TRUE(key(*edit, OV::UIA::KeyCode::kLeft, OV::UIA::Modifier::kShift));
    std::int32_t s, e;
    edit->getSelection(s, e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 2);
    // With a selection, Backspace removes just that and not the character before it as well.
    EXPECT_TRUE(key(*edit, OV::UIA::KeyCode::kBackspace));
    EXPECT_EQ(edit->getText(), "1");
    EXPECT_TRUE(key(*edit, OV::UIA::KeyCode::kHome));
    EXPECT_TRUE(key(*edit, OV::UIA::KeyCode::kHome)); // at the start: still true
    EXPECT_TRUE(key(*edit, OV::UIA::KeyCode::kDelete));
    EXPECT_EQ(edit->getText(), "");
    edit->onReleaseKeyFocus(); // commits: an empty text fails and shows the value again
    EXPECT_EQ(edit->getText(), "0");
}

TEST_F(ValueEdits, KeyControlStepsTheSelectedValue)
{
    struct Case {
        std::uint32_t key;
        double expected;
    };
    // Home jumps to the maximum and End to the minimum. The arrows move by one note, the page keys
    // by an octave of twelve: 60 becomes 72 or 48.
    const Case cases[] = {
        {OV::UIA::KeyCode::kHome, 127}, {OV::UIA::KeyCode::kEnd, 0},       {OV::UIA::KeyCode::kUp, 61},
        {OV::UIA::KeyCode::kPageUp, 72}, {OV::UIA::KeyCode::kPageDown, 48}, {OV::UIA::KeyCode::kDown, 59},
    };
    for (const Case& c : cases) {
        ValueEditControl* edit = onForm(eNote);
        edit->setKeyControl(true);
        edit->setValue(Value(60, eInt), false, 0, nullptr, true);
        // Keys act only on a selected edit with key control switched on; the last edit below lacks
        // the selection and leaves the key unhandled.
        edit->setSelected(true);
        EXPECT_TRUE(key(*edit, c.key));
        EXPECT_EQ(edit->getValue().getDouble(), c.expected) << c.key;
    }
    ValueEditControl* unselected = onForm(eNote);
    unselected->setKeyControl(true);
    EXPECT_FALSE(key(*unselected, OV::UIA::KeyCode::kUp));
}

TEST_F(ValueEdits, RecordRoundTripsAndNewerVersionsAreRefused)
{
    ValueEditControl source;
    // The mode has to come first: it sets a range of its own, and the format is adapted to the
    // mode in force when it is set.
    source.setValueMode(eInt);
    source.setValueMin(Value(-5, eInt));
    source.setValueMax(Value(50, eInt));
    source.setValueFormat("%d ms");
    source.m_textEntry = true;
    RecordStream out;
    ASSERT_TRUE(source.write(out.stream()));
    ValueEditControl copy;
    ASSERT_TRUE(copy.read(out.rewound()));
    EXPECT_EQ(copy.getValueMode(), eInt);
    EXPECT_EQ(copy.getValueMin().getInt(), -5);
    EXPECT_EQ(copy.getValueMax().getInt(), 50);
    EXPECT_EQ(copy.getValueFormat(), "%d ms");
    EXPECT_TRUE(copy.m_textEntry);

    // One number below and one above the known versions. Both must make read() return false.
    for (std::uint32_t version : {0u, 6u}) {
        RecordStream bad;
        bad.header({0, 0, 10, 10}).u32(version).panel(0, 0, 0);
        ValueEditControl refused;
        EXPECT_FALSE(refused.read(bad.rewound())) << version;
    }
    // Version 3: range, format and flags, then the mode.
    RecordStream old;
    old.header({0, 0, 10, 10}).u32(3);
    // The panel part is written by the current class, while the fields around it are spelled out
    // by hand. The order must match version 3 exactly, since the record has no field names: 8 is
    // read as the maximum and the first flag as text entry.
    OV::QGL::DETAIL::TextPanelItem().write(old.stream());
    old.f32(2).f32(8).str("%.1f").b(true).b(false).s32(1).f32(0.5f).b(false).u32(0);
    ValueEditControl older;
    ASSERT_TRUE(older.read(old.rewound()));
    EXPECT_EQ(older.getValueMax().getFloat(), 8.f);
    EXPECT_EQ(older.getValueFormat(), "%.1f");
    EXPECT_TRUE(older.m_textEntry);
}
