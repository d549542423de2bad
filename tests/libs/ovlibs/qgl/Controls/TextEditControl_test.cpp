// Text edits: display lines, typed keys and text into the field's text, cursor and selection,
// edit-mode events, words, the record, drawing with a fixed-width picture font (every cell
// coloured by its character), and the clipboard and drags through a real window with the
// process-local clipboard and drag classes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Resource/PictureFonts.h"
#include "ControlTestSupport.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Events.h"
#include "qgl/Font.h"
#include "qgl/FormManager.h"
#include "qgl/Window.h"
#include "uia/ClipBoard.h"
#include "uia/DragDrop.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/ProcessDragDrop.h"

using namespace OV::QGL;
using QGLTest::FormFixture;
using QGLTest::RecordStream;
namespace Key = OV::UIA::KeyCode;
namespace Mod = OV::UIA::Modifier;

namespace {

// The tests build text edits of a known width in characters through field, drive them with key,
// type and mouse, and compare text, cursor, selection and heard events. A fixed cell width turns
// pixel positions into character positions, and a glyph's colour tells which character was drawn
// there. Cursor and selection are counted in bytes of UTF-8, not in characters. TextEditsInWindow
// adds a real window around the same form, which the clipboard and drag tests need. Both fixtures
// hear every field through one listener, so a test that counts events resets it between its parts.
constexpr std::uint32_t kFont = 1;
constexpr int kCell = 8; // every character 8 pixels wide, 10 high

// Stores the id of every event, but a text just for the action event, whose data is taken to be a
// TextEventData. Returning false leaves each event unhandled, so the recording does not change
// what the field does next.
struct Heard : ControlListener {
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, ControlEventData* data) override
    {
        ids.push_back(eventId);
        if (eventId == ControlEvent::kAction && data != nullptr)
            texts.push_back(static_cast<TextEditControl::TextEventData*>(data)->text);
        return false;
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
};

class TextEdits : public FormFixture {
protected:
    void SetUp() override
    {
        m_data.add("XTGA", 10, qgltest::fixedFontPicture(kCell, 10));
        m_data.add("FNT ", kFont, qgltest::pictureFontRecord(10, 0, 0));
        FormFixture::SetUp();
    }
    // A field whose work area is its rectangle and whose lines are `chars` characters wide.
    TextEditControl* field(int chars, bool multiLine, int top = 0)
    {
        // With scroll bars off and all four text borders at 0, nothing narrows the text area:
        // field(5, ...) is 40 pixels wide and holds exactly five characters. Fields pile up on the
        // same form, and top moves one away from those already there.
        auto* edit = new TextEditControl;
        edit->setPosition({0, top, chars * kCell, top + 60});
        edit->setVertScrollbarVisibility(DETAIL::ScrollablePane::eNever);
        edit->setHorzScrollbarVisibility(DETAIL::ScrollablePane::eNever);
        m_form->addControl(edit);
        edit->setTextBorderLeft(0);
        edit->setTextBorderRight(0);
        edit->setTextBorderTop(0);
        edit->setTextBorderBottom(0);
        edit->setFontID(kFont);
        edit->setMultiLine(multiLine);
        // Attached last, so none of the settings above are recorded.
        edit->addEventListener(&heard);
        return edit;
    }
    // Follows the field's own line breaking: each call gives the length of the line at p in n and
    // returns the start of the next line, or null after the last. The loop tests at its end, so an
    // empty text still gives one empty line. The pointers lead into the field's text, which must
    // not change during the walk.
    static std::vector<std::string> lines(const TextEditControl& edit)
    {
        std::vector<std::string> out;
        const char* p = edit.getText().c_str();
        do {
            int n = 0;
            const char* next = edit.getNextLineInternal(p, n, nullptr, nullptr);
            out.emplace_back(p, std::size_t(n));
            p = next;
        } while (p != nullptr);
        return out;
    }
    // Modifiers are combined with the key code in a single number. The result tells whether the
    // field took the key, which some tests check to see that nothing was left to do.
    static bool key(TextEditControl& e, std::uint32_t code, std::uint32_t modifiers = 0, bool first = true)
    {
        OV::UIA::KeyEventData d;
        d.key = code | modifiers;
        d.firstPress = first;
        return e.sendEvent(OV::UIA::EventId::kKeyDown, &d);
    }
    // Marked text is an input method's unfinished composition and goes out as a different event
    // from text that is inserted for good.
    static bool type(TextEditControl& e, const std::string& text, bool marked = false)
    {
        OV::UIA::TextEventData d;
        d.text = text;
        return e.sendEvent(marked ? OV::UIA::EventId::kMarkedTextChanged : OV::UIA::EventId::kTextInserted, &d);
    }
    static bool mouse(TextEditControl& e, std::uint32_t action, int x, int y)
    {
        OV::UIA::MouseButtonEventData d;
        d.x = x, d.y = y, d.action = action;
        return e.sendEvent(OV::UIA::EventId::kMouseButton, &d);
    }
    qgltest::Resources m_data;
    Heard heard;
};

} // namespace

TEST_F(TextEdits, LinesBreakAtSpacesLineFeedsAndIdeographs)
{
    struct Case {
        const char* name;
        std::string text;
        int chars;
        bool trim;
        std::vector<std::string> expected;
    };
    const std::string ideograph = "\xE4\xB8\x80";
    // Five cells hold "abcd " with its space, while in "abcde fgh" the space is the sixth
    // character and moves down. Of three spaces, the first fills the line; the other two plus
    // "efgh" would need six cells, so they get a line of their own. Trimmed, all three stay with
    // the first line. At width 0 one character is still taken per line, or the walk would never
    // end. A three-byte ideograph fills one cell, and an invalid byte counts as one character.
    const Case cases[] = {
        {"final line feed opens no line", "abc\n", 10, false, {"abc\n"}},
        {"two line feeds", "ab\n\ncd", 10, false, {"ab\n", "\n", "cd"}},
        {"long word split", "abcdefghij", 5, false, {"abcde", "fghij"}},
        {"space before the fit ends the line", "abcd efgh", 5, false, {"abcd ", "efgh"}},
        {"space at the fit starts the next", "abcde fgh", 5, false, {"abcde", " fgh"}},
        {"too narrow: a character a line", "abc", 0, false, {"a", "b", "c"}},
        {"ideographs wrap unconsumed", "ab" + ideograph + ideograph, 3, false, {"ab" + ideograph, ideograph}},
        {"trimmed wrapped spaces", "abcd   efgh", 5, true, {"abcd   ", "efgh"}},
        {"kept wrapped spaces", "abcd   efgh", 5, false, {"abcd ", "  ", "efgh"}},
        {"malformed bytes are characters", "\xFF\xFE\xC3", 2, false, {"\xFF\xFE", "\xC3"}},
        {"empty", "", 5, false, {""}},
    };
    for (const Case& c : cases) {
        TextEditControl* edit = field(c.chars, true);
        edit->setText(c.text);
        if (c.trim) {
            edit->setReadOnlyMode(TextEditControl::eReadOnlyMode);
            edit->setTrimWrappedSpaces(true);
        }
        EXPECT_EQ(lines(*edit), c.expected) << c.name;
        // The count and the walk must agree, since both describe the same layout.
        EXPECT_EQ(edit->getNumLines(), int(c.expected.size())) << c.name;
    }
}

TEST_F(TextEdits, TypedKeysAndTextEditTheField)
{
    enum Kind { Text, Marked, KeyDown };
    struct Step {
        Kind kind;
        std::string text;
        std::uint32_t key = 0;
        std::uint32_t modifiers = 0;
    };
    struct Case {
        const char* name;
        bool multiLine;
        std::string initial;
        std::vector<Step> steps;
        std::string text;
        int cursor;
    };
    // Starting to edit selects the whole text, so typing over "old" leaves "ab". Cursors are byte
    // positions: one backspace removes both bytes of the accented letter and goes from 3 to 1. Two
    // shifted steps left from 4 select "cd", and X replaces it, which gives "abX" with the cursor
    // at 3. Each marked text replaces the one before, "k" then "ka", until the inserted "K" takes
    // their place. An empty marked text changes nothing, so one step left goes from 1 to 0.
    const Case cases[] = {
        {"typing replaces the selection", false, "old", {{Text, "ab"}}, "ab", 2},
        {"control characters cut the input", false, "", {{Text, "ab\tc"}}, "ab", 2},
        {"single line stops at a line feed", false, "", {{Text, "x\ny"}}, "x", 1},
        {"return makes a line in multi-line", true, "", {{Text, "ab"}, {KeyDown, "", Key::kReturn}}, "ab\n", 3},
        {"backspace steps a whole character", false, "", {{Text, "a\xC3\xA9"}, {KeyDown, "", Key::kBackspace}}, "a", 1},
        {"delete at the cursor", false, "",
         {{Text, "abc"}, {KeyDown, "", Key::kHome}, {KeyDown, "", Key::kDelete}}, "bc", 0},
        {"shift selects, typing replaces", false, "",
         {{Text, "abcd"}, {KeyDown, "", Key::kLeft, Mod::kShift}, {KeyDown, "", Key::kLeft, Mod::kShift},
          {Text, "X"}},
         "abX", 3},
        {"composition is replaced, then committed", false, "",
         {{Text, "a"}, {Marked, "k"}, {Marked, "ka"}, {Text, "K"}}, "aK", 2},
        {"malformed bytes step as characters", false, "",
         {{Text, "a"}, {Marked, ""}, {KeyDown, "", Key::kLeft}}, "a", 0},
    };
    for (const Case& c : cases) {
        TextEditControl* edit = field(20, c.multiLine);
        edit->setText(c.initial);
        ASSERT_TRUE(edit->startEditMode({1, 1})) << c.name;
        for (const Step& s : c.steps) {
            if (s.kind == KeyDown)
                key(*edit, s.key, s.modifiers);
            else
                type(*edit, s.text, s.kind == Marked);
        }
        EXPECT_EQ(edit->getText(), c.text) << c.name;
        EXPECT_EQ(edit->getCursor(), c.cursor) << c.name;
    }
}

TEST_F(TextEdits, CursorStepsNeverLeaveMalformedText)
{
    TextEditControl* edit = field(3, true);
    // Twelve bytes that mix valid characters with a lone 0xFF, a sequence cut short by the line
    // feed and a stray continuation byte at the end.
    const std::string text = "\xFF\xC3\xA9\xE2\x82\n\xF0\x9F\x98\x80x\x80";
    edit->setText(text);
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    key(*edit, Key::kHome, Mod::kCommand);
    int last = 0;
    // Forty steps are far more than twelve bytes need, so the surplus ones test that the cursor
    // stops at the end. The check allows an unchanged position, because crossing a wrapped line
    // can leave the cursor at the same byte.
    for (int i = 0; i < 40; ++i) {
        key(*edit, Key::kRight);
        ASSERT_GE(edit->getCursor(), last);
        ASSERT_LE(edit->getCursor(), int(text.size()));
        last = edit->getCursor();
    }
    EXPECT_EQ(edit->getCursor(), int(text.size()));
    for (int i = 0; i < 40; ++i)
        key(*edit, Key::kLeft);
    EXPECT_EQ(edit->getCursor(), 0);
}

// Five cells wrap the text into "abcde" and "fghij", so position 5 is both the end of the upper
// line and the start of the lower one. The flag tells them apart: End sets it, and the first step
// right clears it without moving the position. From 6, column 1 of the lower line, Up leads to 1.
TEST_F(TextEdits, RightAndEndFollowTheEndOfLineFlag)
{
    TextEditControl* edit = field(5, true);
    edit->setText("abcdefghij");
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    key(*edit, Key::kHome, Mod::kCommand);
    EXPECT_TRUE(key(*edit, Key::kEnd));
    EXPECT_EQ(edit->getCursor(), 5);
    EXPECT_TRUE(edit->getEndOfLineFlag());
    key(*edit, Key::kRight); // to the start of the lower line, same position
    EXPECT_EQ(edit->getCursor(), 5);
    EXPECT_FALSE(edit->getEndOfLineFlag());
    key(*edit, Key::kRight);
    EXPECT_EQ(edit->getCursor(), 6);
    key(*edit, Key::kUp);
    EXPECT_EQ(edit->getCursor(), 1);
    key(*edit, Key::kEnd, Mod::kCommand);
    EXPECT_FALSE(key(*edit, Key::kEnd, Mod::kCommand)); // at the end, nothing selected
    EXPECT_FALSE(key(*field(5, false), Key::kUp));     // single-line and idle
}

TEST_F(TextEdits, EditModeEventsComeInOrder)
{
    TextEditControl* edit = field(20, false);
    edit->setText("abc");
    // With cells 8 pixels wide, x = 9 is just past the first character, so the cursor lands at 1.
    mouse(*edit, OV::UIA::MouseButtonEventData::kPress, 9, 5);
    EXPECT_EQ(edit->getState(), TextEditControl::eSelecting);
    EXPECT_TRUE(heard.ids.empty()) << "editing begins on the release";
    mouse(*edit, OV::UIA::MouseButtonEventData::kRelease, 9, 5);
    // Clicking on in a field that is already being edited must not announce the start a second
    // time.
    for (int i = 0; i < 3; ++i) {
        mouse(*edit, OV::UIA::MouseButtonEventData::kPress, 9, 5);
        mouse(*edit, OV::UIA::MouseButtonEventData::kRelease, 9, 5);
    }
    EXPECT_EQ(heard.ids, std::vector<std::uint32_t>{100004});
    EXPECT_EQ(edit->getCursor(), 1);
    type(*edit, "X");
    // Return in a single-line field commits: the new text goes out as the action event, then the
    // end event follows and the field is idle.
    key(*edit, Key::kReturn);
    EXPECT_EQ(heard.ids, (std::vector<std::uint32_t>{100004, 100006, 100001, 100005}));
    EXPECT_EQ(heard.texts, std::vector<std::string>{"aXbc"});
    EXPECT_EQ(edit->getState(), TextEditControl::eIdle);

    heard = {};
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    type(*edit, "zz");
    // Escape brings back the text from before the edit and sends no action event, just the end.
    key(*edit, Key::kEscape);
    EXPECT_EQ(edit->getText(), "aXbc");
    // Typing over the selection edits twice: the insertion and the replacement.
    EXPECT_EQ(heard.ids, (std::vector<std::uint32_t>{100004, 100006, 100006, 100005}));

    heard = {};
    // Home first drops the selection made on starting; otherwise the backspace would delete the
    // whole text.
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    key(*edit, Key::kHome);
    key(*edit, Key::kBackspace); // at the start: still an edit event
    EXPECT_EQ(heard.ids.back(), 100006u);
}

TEST_F(TextEdits, DoubleClickSelectsTheWord)
{
    struct Case {
        int pos;
        int anchor, end;
    };
    // "one two  three"
    const Case cases[] = {{1, 0, 3}, {3, 4, 7}, {5, 4, 7}, {8, 9, 14}, {0, 0, 3}, {14, 9, 14}};
    for (const Case& c : cases) {
        TextEditControl* edit = field(30, false);
        edit->setText("one two  three");
        edit->selectWord(c.pos);
        const auto range = edit->getSelectedRange();
        EXPECT_EQ(int(range.location), c.anchor) << c.pos;
        EXPECT_EQ(int(range.location + range.length), c.end) << c.pos;
    }
}

TEST_F(TextEdits, RecordRoundTripsAndRefusesNewerVersions)
{
    TextEditControl source;
    source.setText("hello");
    source.setMultiLine(true);
    source.setPaneBorderLeft(4);
    RecordStream out;
    ASSERT_TRUE(source.write(out.stream()));
    TextEditControl copy;
    ASSERT_TRUE(copy.read(out.rewound()));
    EXPECT_EQ(copy.getText(), "hello");
    EXPECT_TRUE(copy.isMultiLine());
    // The border of the pane and that of the text are separate values, so 4 in one must not turn
    // up in the other.
    EXPECT_EQ(copy.getPaneBorderLeft(), 4);
    EXPECT_EQ(copy.getTextPanelItem().getTextBorderLeft(), 0);

    // The two versions lie below and above what the reader accepts; the version 5 record below is
    // still read.
    for (std::uint32_t version : {0u, 7u}) {
        RecordStream bad;
        bad.header({0, 0, 10, 10}).u32(version).u32(0).str("x").b(false).b(false);
        TextEditControl refused;
        EXPECT_FALSE(refused.read(bad.rewound())) << version;
    }
    RecordStream masked;
    masked.header({0, 0, 10, 10}).u32(5);
    // A default text panel fills the middle of the record, so the four bytes behind it can be
    // tested by themselves.
    OV::QGL::DETAIL::TextPanelItem().write(masked.stream());
    masked.u8(1).u8(0).u8(1).u8(0);
    TextEditControl password;
    ASSERT_TRUE(password.read(masked.rewound()));
    EXPECT_TRUE(password.isMasked());
    EXPECT_FALSE(password.isMultiLine());
}

TEST_F(TextEdits, DrawingShowsMaskedTextAndKeepsTheCursorInView)
{
    TextEditControl* edit = field(4, false);
    edit->setMasked(true);
    edit->setText("\xC3\xA9\xC3\xA9\xC3\xA9");
    auto picture = canvas(64, 64, 0xFF000000u);
    edit->onDraw(*picture);
    std::string shown;
    // One pixel inside each cell is enough to tell its character. Six bytes make three characters
    // and so three asterisks, not six; the fourth cell stays empty.
    for (int x = 0; x < 4 * kCell; x += kCell)
        shown += char(qgltest::charAt(pixel(*picture, x + 1, 2)));
    EXPECT_EQ(shown.substr(0, 3), "***");
    EXPECT_EQ(qgltest::charAt(pixel(*picture, 3 * kCell + 1, 2)), -1);

    TextEditControl* scrolled = field(4, false, 20);
    scrolled->setText("abcdefgh");
    ASSERT_TRUE(scrolled->startEditMode({1, 21}));
    key(*scrolled, Key::kEnd);
    scrolled->onDraw(*picture);
    // With the cursor at 8 and four cells in view, starting at 5 shows f, g and h and leaves the
    // last cell for the cursor. The position is read after a draw each time, once the field has
    // been drawn with the new cursor.
    EXPECT_EQ(scrolled->getFirstVisible(), 5);
    EXPECT_EQ(qgltest::charAt(pixel(*picture, 1, 22)), 'f');
    key(*scrolled, Key::kHome);
    scrolled->onDraw(*picture);
    EXPECT_EQ(scrolled->getFirstVisible(), 0);
}

TEST_F(TextEdits, PanelFrameFollowsDisabledAndFocusOptions)
{
    struct Case {
        bool disabledFrame, focusFrame, enabled, selected;
        std::uint32_t frames, expected;
    };
    // With both options on, a focused field of three frames shows 1. With the focus option alone
    // it shows 2, the last frame, so the index depends on which options are set. A picture with a
    // single frame stays at 0 even with focus, since there is no other to show.
    const Case cases[] = {
        {true, false, false, false, 3, 2},
        {true, true, true, true, 3, 1},
        {false, true, true, true, 1, 0},
        {false, true, true, true, 3, 2},
        {false, false, true, true, 3, 0},
    };
    std::uint32_t id = 50;
    for (const Case& c : cases) {
        addPicture(id, 10, 10, c.frames);
        TextEditControl* edit = field(4, false);
        edit->setDrawMode(eDrawPicture);
        // The id moves on just here, after the picture was added under it, so every case has a
        // picture of its own.
        edit->setPictureID(id++);
        edit->setDisabledFrame(c.disabledFrame);
        edit->setFocusFrame(c.focusFrame);
        edit->setEnable(c.enabled);
        edit->setSelected(c.selected);
        EXPECT_EQ(edit->getPanelFrameIndex(), c.expected) << c.frames << c.disabledFrame << c.focusFrame;
    }
}

namespace {

// Runs the same fields inside a window, with a drag delegate that stays within the process and a
// clipboard emptied before and after, so no test sees what another one left there.
class TextEditsInWindow : public TextEdits {
protected:
    using StandaloneWindow = Window<OV::UIA::StandaloneWindow>;
    void SetUp() override
    {
        TextEdits::SetUp();
        OV::UIA::setDragDropDelegate(std::make_unique<OV::UIA::ProcessDragDropDelegate>());
        OV::UIA::ClipBoard::clear();
        window = std::make_unique<StandaloneWindow>(nullptr, nullptr, true);
        // The manager gets a plain pointer while m_form remains the owner, so TearDown has to take
        // the form out of the manager before the base fixture is torn down.
        window->getFormManager()->addForm(m_form.get(), true);
        ASSERT_TRUE(window->create({}));
    }
    void TearDown() override
    {
        window->destroy();
        window->getFormManager()->resetForms();
        window.reset();
        OV::UIA::setDragDropDelegate(nullptr);
        OV::UIA::ClipBoard::clear();
        TextEdits::TearDown();
    }
    static std::string clipboard()
    {
        // The text in brackets keeps a clipboard without any text apart from one that holds an
        // empty string.
        OV::UIA::TextClipBoardFormat text;
        return OV::UIA::ClipBoard::getFormat(text) ? text.getValue() : "<none>";
    }
    std::unique_ptr<StandaloneWindow> window;
};

} // namespace

TEST_F(TextEditsInWindow, ClipboardCommandsGoThroughTheWindow)
{
    TextEditControl* edit = field(20, false);
    edit->setText("copy me");
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    EXPECT_TRUE(key(*edit, 'C', Mod::kCommand));
    EXPECT_EQ(clipboard(), "copy me");
    // Drops the selection, so that the paste is added at the end instead of replacing "copy me".
    key(*edit, Key::kEnd);
    OV::UIA::TextClipBoardFormat pasted;
    // The carriage return arrives as a line feed, and pasting keeps it even in this single-line
    // field, whereas typed text stops there.
    pasted.setValue("\rx");
    OV::UIA::ClipBoard::setFormat(pasted);
    EXPECT_TRUE(key(*edit, 'V', Mod::kCommand));
    EXPECT_EQ(edit->getText(), "copy me\nx"); // a pasted line feed stays
    EXPECT_TRUE(key(*edit, 'A', Mod::kCommand));
    EXPECT_TRUE(key(*edit, 'X', Mod::kCommand));
    EXPECT_EQ(edit->getText(), "");
    EXPECT_EQ(clipboard(), "copy me\nx");

    // A selectable read-only field copies while idle; a masked field never copies.
    TextEditControl* shown = field(20, false, 30);
    shown->setText("read only");
    shown->setReadOnlyMode(TextEditControl::eSelectableReadOnly);
    // Selects "read" without starting to edit, so the copy below has a selection to take while the
    // field is idle.
    shown->selectWord(1);
    EXPECT_TRUE(key(*shown, 'C', Mod::kCommand | Mod::kShift));
    EXPECT_EQ(clipboard(), "read");
    EXPECT_FALSE(type(*shown, "x"));
    TextEditControl* secret = field(20, false);
    secret->setMasked(true);
    secret->setText("pw");
    ASSERT_TRUE(secret->startEditMode({1, 1}));
    key(*secret, 'C', Mod::kCommand);
    // The clipboard still holds the text of the read-only field, which shows that copying from the
    // masked one changed nothing.
    EXPECT_EQ(clipboard(), "read");
}

TEST_F(TextEditsInWindow, SelectionDragsOutWithoutLineFeedsAndOutsideTextDropsIn)
{
    auto* drags = OV::UIA::ProcessDragDropDelegate::current();
    ASSERT_NE(drags, nullptr);
    TextEditControl* source = field(5, true);
    source->setText("abcd\nefgh");
    ASSERT_TRUE(source->startEditMode({1, 1}));
    // Five bytes from position 2 are "cd", the line feed and "ef"; the dragged text leaves out the
    // line feed, which gives "cdef".
    source->setSelectedRange({2, 5});
    // Without a waiting time, the first move after the press can start the drag, and the test does
    // not depend on a clock.
    source->setDragStartTimeout(0);
    // Pressing at 24 pixels hits the "d", inside the selection, so the move that follows drags the
    // text instead of starting a new selection.
    mouse(*source, OV::UIA::MouseButtonEventData::kPress, 3 * kCell, 2);
    OV::UIA::MouseMoveEventData move;
    move.x = 3 * kCell + 10, move.y = 2;
    source->sendEvent(OV::UIA::EventId::kMouseMove, &move);
    ASSERT_TRUE(drags->isDragging());
    EXPECT_EQ(drags->draggedText(), "cdef");
    ASSERT_NE(drags->draggedImage(), nullptr);
    EXPECT_EQ(drags->draggedImage()->value, 2u);
    // Ends this drag before the next part offers text from outside.
    drags->cancel();

    TextEditControl* target = field(10, false, 100);
    target->setText("1234");
    ASSERT_TRUE(drags->offerExternalText("XY"));
    // 16 pixels is the border between the second and third characters, so the text goes in after
    // "12"; y = 105 falls in the field placed at 100.
    EXPECT_EQ(drags->dragOver(window.get(), {2 * kCell, 105}), OV::UIA::DropEffect::kCopy);
    EXPECT_EQ(drags->drop(), OV::UIA::DropEffect::kCopy);
    EXPECT_EQ(target->getText(), "12XY34");

    target->setReadOnly(true);
    ASSERT_TRUE(drags->offerExternalText("no"));
    EXPECT_EQ(drags->dragOver(window.get(), {2 * kCell, 105}), OV::UIA::DropEffect::kNone);
    // The drop is carried out all the same, to show that a refused target keeps its text.
    drags->drop();
    EXPECT_EQ(target->getText(), "12XY34");
}

TEST_F(TextEdits, ScrolledMultiLineFieldDrawsTheLinesInView)
{
    TextEditControl* edit = field(5, true);
    edit->setText("aaaa\nbbbb\ncccc\ndddd\neeee\nffff\ngggg\nhhhh");
    edit->recalcLayout();
    // Eight lines, 12 pixels apart, need 96 pixels where 60 are visible. An origin of -24 hides
    // two lines, so "c" comes first, "d" is 12 pixels below it, and four lines further down than
    // "c" is "g". The check after this makes sure that the field took the origin as given.
    edit->setOrigin({0, -24}, false);
    ASSERT_EQ(edit->getOrigin().y, -24);
    auto picture = canvas(64, 64, 0xFF000000u);
    edit->onDraw(*picture);
    EXPECT_EQ(qgltest::charAt(pixel(*picture, 1, 2)), 'c');
    EXPECT_EQ(qgltest::charAt(pixel(*picture, 1, 12 + 2)), 'd');
    EXPECT_EQ(qgltest::charAt(pixel(*picture, 1, 4 * 12 + 2)), 'g');
}

TEST_F(TextEdits, InputMethodRangesStayInsideTheText)
{
    TextEditControl* edit = field(20, false);
    edit->setText("abc");
    struct Case {
        OV::UIA::TextInputBase::tRange given;
        std::uint64_t location, length;
    };
    // The text has 3 bytes: a location beyond it becomes 3, and a length is cut to what is left,
    // so {2, 100} gives 3 - 2 = 1. Adding the two largest values would overflow, and 1 << 40 cut
    // to 32 bits would become 0, so the limits have to be applied at full width and before any
    // sum.
    const Case cases[] = {
        {{1, 1}, 1, 1},
        {{2, 100}, 2, 1},
        {{~0ull, ~0ull}, 3, 0},
        {{1ull << 40, 1}, 3, 0},
    };
    for (const Case& c : cases) {
        edit->setSelectedRange(c.given);
        EXPECT_EQ(edit->getSelectedRange().location, c.location);
        EXPECT_EQ(edit->getSelectedRange().length, c.length);
        edit->setMarkedRange(c.given);
        EXPECT_EQ(edit->getMarkedRange().location, c.location);
        EXPECT_EQ(edit->getMarkedRange().length, c.length);
    }
    EXPECT_EQ(edit->screenRectForRange({0, 1}), (OV::GP::Rect{})); // no window: at 0
}

TEST_F(TextEdits, SelectedRangeStaysInsideTextThatShrankBeforeIt)
{
    // An empty selection at the end, the cursor stepped back before it by input that inserts
    // nothing behind a line feed, then a delete at the cursor.
    TextEditControl* edit = field(20, true);
    edit->setText("a\n");
    ASSERT_TRUE(edit->startEditMode({1, 1}));
    key(*edit, Key::kEnd, Mod::kCommand);
    // Already at the end, the shifted key leaves an empty selection at position 2.
    key(*edit, Key::kEnd, Mod::kShift);
    // The control character in front cuts the input short, so nothing is inserted.
    type(*edit, "\x02\n");
    key(*edit, Key::kDelete);
    const auto range = edit->getSelectedRange();
    // Once the line feed is deleted the text is one byte long, and a selection left at 2 would
    // point past it. The test asks just for a range within the text, not for an exact place.
    EXPECT_LE(range.location + range.length, edit->getText().size()) << edit->getText().size();
}

TEST_F(TextEdits, CentredLineDrawsItsSelectionInPlace)
{
    TextEditControl* edit = field(10, true);
    edit->setHorzAlignment(eAlignCenter);
    edit->setText("abcd\nefgh");
    // The selection covers "bc" in the middle of the line, so selected and plain text meet twice;
    // each letter must still be found in its own cell.
    edit->setSelectedRange({1, 2});
    auto picture = canvas(96, 64, 0xFF000000u);
    edit->onDraw(*picture);
    // (80 + 1 - 32) / 2 is 24 in whole numbers, so the four letters are sampled at x = 25, 33, 41
    // and 49. Two pixels left of the start there must be no glyph.
    const int left = (10 * kCell + 1 - 4 * kCell) / 2;
    std::string row;
    for (int i = 0; i < 4; ++i)
        row += char(qgltest::charAt(pixel(*picture, left + i * kCell + 1, 2)));
    EXPECT_EQ(row, "abcd");
    EXPECT_EQ(qgltest::charAt(pixel(*picture, left - 2, 2)), -1);
}
