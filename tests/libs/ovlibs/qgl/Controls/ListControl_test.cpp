// The classic list on a form with a fixed-width picture font (4-pixel cells, 12 high): cells,
// row pitch and sizes, column layout and hit tests, sorting, the event order of presses,
// releases and Shift-clicks, the in-place editor and the record.

#include "ControlTestSupport.h"

#include "../Resource/PictureFonts.h"
#include "qgl/Controls/ListControl.h"
#include "qgl/Controls/TextEditControl.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

namespace QGLTest {
namespace {

using OV::GP::Point;
using OV::QGL::ListControl;

constexpr std::uint32_t kFontPicture = 60;
constexpr std::uint32_t kFont = 61;

// What the listener keeps of one event. The defaulted comparison lets a whole sequence be checked
// with one EXPECT_EQ on vectors, so a missing, extra or misplaced event fails the step.
struct Heard {
    std::uint32_t event;
    int row;
    int column;
    bool operator==(const Heard&) const = default;
};

// googletest picks this up by argument-dependent lookup and prints the three numbers of a mismatch
// instead of the raw bytes.
std::ostream& operator<<(std::ostream& os, const Heard& h)
{
    return os << "{" << h.event << ", " << h.row << ", " << h.column << "}";
}

class Listener : public OV::QGL::ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        // The cast is unchecked and the pointer is read at once, so every event that reaches this
        // listener must carry list event data; a null pointer would crash here.
        auto* list = static_cast<ListControl::ListEventData*>(data);
        heard.push_back({eventId, list->row, list->column});
        return false;
    }
    std::vector<Heard> heard;
};

class ListTest : public FormFixture {
protected:
    void SetUp() override
    {
        m_data.add("XTGA", kFontPicture, qgltest::fixedFontPicture(4, 12));
        m_data.add("FNT ", kFont, qgltest::pictureFontRecord(kFontPicture, 0, 0));
        FormFixture::SetUp();
        list = new ListControl;
        list->setID(7);
        list->setPosition({0, 0, 300, 200});
        list->getRowItem().getFontRef().setID(kFont);
        // Column 1 gets no width here. The tests rely on it taking no room, so that column 2
        // starts right behind column 0 and its gap.
        list->columnWidth[0] = 100;
        list->columnWidth[2] = 50;
        m_form->addControl(list);
        list->addEventListener(&listener);
    }
    // Appends one row per text and fills column 0 only. The index returned by addEntry goes
    // straight to setString, and the null sort key leaves the key empty.
    void rows(const std::vector<std::string>& texts)
    {
        for (const std::string& t : texts)
            list->setString(list->addEntry(), 0, t.c_str(), nullptr);
    }
    Point rowPoint(int row, int dx = 5) const
    {
        const OV::GP::Rect& work = list->getWorkArea();
        // The title takes the first line pitch, hence row + 1. With a pitch of 16, row 2 gives
        // work.top + 3 * 16 + 3 = work.top + 51, three pixels into that row. The default dx of 5
        // lies in column 0.
        return {work.left + dx, work.top + (row + 1) * list->getLineHeight() + 3};
    }
    bool mouse(Point p, std::uint32_t action, std::uint32_t modifiers = 0)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = p.x;
        data.y = p.y;
        data.action = action;
        data.modifiers = modifiers;
        // The event goes straight to the list, so the form's own hit test and capture play no
        // part, and the result is the list's own answer.
        return list->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }

    qgltest::Resources m_data;
    ListControl* list = nullptr;
    Listener listener;
};

} // namespace

TEST_F(ListTest, CellsPitchAndSize)
{
    list->addEntry();
    // The single entry makes row 0 the only valid row. Column 48 and row 1 are both refused with
    // false rather than growing the list.
    EXPECT_FALSE(list->setString(0, 48, "x", nullptr));
    EXPECT_FALSE(list->setString(1, 0, "x", nullptr));
    EXPECT_TRUE(list->setString(0, 0, "x", "k"));
    // Null pointers empty the text and the key set just before; they do not mean "leave
    // unchanged".
    EXPECT_TRUE(list->setString(0, 0, nullptr, nullptr));
    EXPECT_EQ(list->getEntry(0)->text[0], "");
    EXPECT_EQ(list->getEntry(0)->sortKey[0], "");
    EXPECT_EQ(list->getEntry(1), nullptr);

    ASSERT_NE(list->getListFont(), nullptr);
    // The font is 12 high and a row adds four pixels to it, so the pitch is 16.
    EXPECT_EQ(list->getLineHeight(), 12 + 1 + 1 + 2);
    list->addEntry();
    list->addEntry();
    int width = 0;
    int height = 0;
    list->getTotalSize(width, height);
    // Three rows and the title make four pitches: 4 * 16 = 64.
    EXPECT_EQ(height, 64);
    // Each visible column adds 3 pixels to its width, giving 156. Column 1 adds neither a width
    // nor a gap.
    EXPECT_EQ(width, 100 + 3 + 50 + 3);
}

TEST_F(ListTest, HiddenColumnsTakeNoRoom)
{
    rows({"a"});
    const int left = list->getWorkArea().left;
    EXPECT_EQ(list->getCellPos(0, 2).left - list->getCellPos(0, 0).left, 103);
    struct Case {
        int dx;
        bool header;
        int column;
    };
    // Column 0 covers offsets 0 to 99, its gap 100 to 102, and column 2 starts at 103. Offset 101
    // therefore hits no column in a row, while in the header the gap still counts as column 0.
    const Case cases[] = {{101, false, -1}, {104, false, 2}, {101, true, 0}, {104, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << (c.header ? " header" : " row"));
        const Point p{left + c.dx, c.header ? list->getWorkArea().top + 2 : rowPoint(0).y};
        int column = 0;
        // Starts as the opposite of what all the cases expect, so the call has to write it to
        // pass.
        bool onIcon = true;
        bool onHeader = false;
        // A header hit returns row -1. A hit in the gap of a row still returns the row, and only
        // the column is -1.
        EXPECT_EQ(list->findFromClick(p, column, onIcon, onHeader), c.header ? -1 : 0);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(onHeader, c.header);
        EXPECT_FALSE(onIcon);
    }
}

TEST_F(ListTest, SortingByTextOrKeys)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> rows; // text, sort key
        int fixed;
        int direction;
        std::vector<std::string> order;
    };
    // Empty keys leave the text to decide. 'A' comes before 'b' with or without regard to case, so
    // these rows do not depend on case handling. One fixed row keeps "b" on top while the rest is
    // sorted below it. Keys compare as text, so "10" comes before "2" and "ten" is first.
    const Case cases[] = {
        {"ascending", {{"b", ""}, {"A", ""}, {"c", ""}}, 0, 1, {"A", "b", "c"}},
        {"descending", {{"b", ""}, {"A", ""}, {"c", ""}}, 0, -1, {"c", "b", "A"}},
        {"a fixed first row", {{"b", ""}, {"A", ""}, {"c", ""}}, 1, 1, {"b", "A", "c"}},
        {"keys as text", {{"two", "2"}, {"ten", "10"}}, 0, 1, {"ten", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->clear();
        for (const auto& [text, key] : c.rows)
            list->setString(list->addEntry(), 0, text.c_str(), key.c_str());
        list->fixedRows = c.fixed;
        // The list is shared by the cases, so the direction and the fixed rows are set anew each
        // time; otherwise the -1 of the descending case would carry over. Sorting through
        // sortByColumn uses the direction as it stands.
        list->sortDirection[0] = c.direction;
        list->sortByColumn(0);
        std::vector<std::string> order;
        for (int r = 0; r < list->getNumEntries(); ++r)
            order.push_back(list->getEntry(r)->text[0]);
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(ListTest, PressesAndReleasesReportInOrder)
{
    rows({"r0", "r1", "r2", "r3", "r4", "r5"});
    list->selectionMode = 2;
    using B = OV::UIA::MouseButtonEventData;
    struct Step {
        const char* name;
        Point point;
        std::uint32_t action;
        std::uint32_t modifiers;
        std::vector<Heard> heard;
    };
    // The steps build on each other. 100101 reports the press with its row and column, then 100106
    // follows for each row that becomes selected and 100107 for each that stops being so, both
    // with column -1. After the Shift-click rows 2 to 5 are selected, so pressing row 4 changes
    // nothing yet, and its release drops 2, 3 and 5. A press below the rows clears the selection
    // with a single 100107 for row -1.
    const std::vector<Step> steps = {
        {"select 2", rowPoint(2), B::kPress, 0, {{100101, 2, 0}, {100106, 2, -1}}},
        {"release", rowPoint(2), B::kRelease, 0, {}},
        {"shift to 5", rowPoint(5), B::kPress, OV::UIA::Modifier::kShift,
         {{100101, 5, 0}, {100106, 3, -1}, {100106, 4, -1}, {100106, 5, -1}}},
        {"release with shift", rowPoint(5), B::kRelease, OV::UIA::Modifier::kShift, {}},
        {"press a selected row", rowPoint(4), B::kPress, 0, {{100101, 4, 0}, {100108, 4, 0}}},
        {"release reduces to it", rowPoint(4), B::kRelease, 0, {{100107, 2, -1}, {100107, 3, -1}, {100107, 5, -1}}},
        {"below the rows clears at once", rowPoint(9), B::kPress, 0, {{100101, -1, -1}, {100107, -1, -1}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        listener.heard.clear();
        EXPECT_TRUE(mouse(s.point, s.action, s.modifiers));
        EXPECT_EQ(listener.heard, s.heard);
    }
    // Row 9 would start at 10 * 16 = 160, well below the six rows, which end at 7 * 16 = 112. Such
    // a press starts the rubber band and the release ends it.
    EXPECT_TRUE(list->rubberBandActive);
    EXPECT_TRUE(mouse(rowPoint(9), B::kRelease));
    EXPECT_FALSE(list->rubberBandActive);

    // In mode 1 the same press reports only itself and starts no rubber band.
    list->selectionMode = 1;
    listener.heard.clear();
    mouse(rowPoint(9), B::kPress);
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{100101, -1, -1}}));
    EXPECT_FALSE(list->rubberBandActive);
}

TEST_F(ListTest, TitleClicksReverseTheDirection)
{
    rows({"b", "A", "c"});
    // 20 pixels into column 0 and 2 pixels down, inside the title line.
    const Point title{list->getWorkArea().left + 20, list->getWorkArea().top + 2};
    // The first click already puts "c" on top, so the direction is reversed before the sort and
    // not after it. The second click reverses it again and brings "A" back.
    for (const char* first : {"c", "A"}) {
        mouse(title, OV::UIA::MouseButtonEventData::kPress);
        mouse(title, OV::UIA::MouseButtonEventData::kRelease);
        EXPECT_EQ(list->getEntry(0)->text[0], first);
    }
}

TEST_F(ListTest, EditorWritesTheCellAndCloses)
{
    rows({"old"});
    // Column 0 is made editable before startEditMode is asked to open the editor there.
    list->columnEditable[0] = 1;
    ASSERT_NE(list->getEditor(), nullptr);
    ASSERT_TRUE(list->startEditMode(0, 0));
    EXPECT_TRUE(list->getEditor()->isVisible());
    EXPECT_EQ(list->getEditor()->getText(), "old");
    list->getEditor()->setText("new");
    listener.heard.clear();
    // The list listens to its own editor, whose sender number is the list's number 7 with the top
    // bit set. The two events are handed over directly: 100001 without data, then 100005, which
    // ends the edit.
    list->onControlEvent(0x80000000u | 7u, 100001, nullptr);
    OV::QGL::ControlEventData end;
    list->onControlEvent(0x80000000u | 7u, 100005, &end);
    EXPECT_EQ(list->getEntry(0)->text[0], "new");
    EXPECT_FALSE(list->getEditor()->isVisible());
    // -1 means that no cell is being edited.
    EXPECT_EQ(list->editRow, -1);
    // One report for the whole edit, carrying the cell's row and column.
    EXPECT_EQ(listener.heard, (std::vector<Heard>{{100109, 0, 0}}));
    EXPECT_FALSE(list->onControlEvent(99, 100001, nullptr)); // another control's events
}

TEST_F(ListTest, RecordVersions)
{
    list->selectionMode = 2;
    list->gridLines = true;
    list->highlightBehind = true;
    RecordStream round;
    ASSERT_TRUE(list->write(round.stream()));
    ListControl back;
    ASSERT_TRUE(back.read(round.rewound()));
    EXPECT_EQ(back.selectionMode, 2);
    EXPECT_TRUE(back.gridLines);
    EXPECT_TRUE(back.highlightBehind);

    struct Case {
        std::uint32_t version;
        bool ok;
    };
    // Version 0 is no record; above the ceiling is refused (reported once), not fatal.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{10, false}}) {
        RecordStream record;
        record.header({0, 0, 50, 50}).u32(c.version);
        ListControl l;
        EXPECT_EQ(l.read(record.rewound()), c.ok) << c.version;
        EXPECT_EQ(l.selectionMode, 1);
    }
}

} // namespace QGLTest

namespace QGLTest {

TEST_F(ListTest, RowsDrawTextThenHighlightFills)
{
    rows({"ab", "cd"});
    list->setSelection(1, true, false, false);
    // Row 1 is both selected and marked before drawing, while row 0 stays plain for comparison.
    list->setMarked(1, true);
    auto picture = canvas(300, 200, 0xFF000001);
    list->onDraw(*picture, OV::GP::Region(OV::GP::Rect{0, 0, 300, 200}));
    const OV::GP::Rect& work = list->getWorkArea();
    const int pitch = list->getLineHeight();
    const int textX = work.left + 1 + 1; // the cell's left border, inside the first character
    // The test font gives each character its own colour, so a single pixel tells which character
    // was drawn: 'a' is 0x61 and has the colour of cell 0x161.
    auto glyph = [](char ch) { return qgltest::cellColour(0x100u + std::uint32_t(ch)); };
    const std::uint32_t background = list->vertTrack().item.getColour(); // fills the control first
    struct Case {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"plain row text", textX, work.top + pitch + 5, glyph('a')},
        {"spacing after the row", textX, work.top + 2 * pitch - 1, background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(*picture, c.x, c.y), c.colour);
    }
    // The selected and marked row is filled over its content: no pure character colour is left.
    EXPECT_NE(pixel(*picture, textX, work.top + 2 * pitch + 5), glyph('c'));
    // Together with the check above, this shows that the row was painted, and neither as bare text
    // nor as bare background.
    EXPECT_NE(pixel(*picture, textX, work.top + 2 * pitch + 5), background);
}

} // namespace QGLTest
