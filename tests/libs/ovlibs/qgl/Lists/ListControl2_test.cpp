// The default list and "List2": defaults and row sizes, selection helpers, sorting rows by header
// clicks, the commit-pending guard, icon indices, and the control record with its old versions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../Controls/ControlTestSupport.h"
#include "qgl/Lib.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "uia/EventData.h"

using namespace OV::QGL;
using OV::GP::Point;
using OV::GP::Rect;
using QGLTest::RecordStream;

namespace {

class Ear : public ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData* data) override
    {
        // The cast is unchecked, so this listener may only be attached to a source whose events
        // carry list data; the tests add it to lists alone.
        auto* d = static_cast<DETAIL::ListControlBase::ListControlEventData*>(data);
        heard.emplace_back(id, d->getRow());
        return false;
    }
    std::vector<std::pair<std::uint32_t, int>> heard;
};

class List2 : public QGLTest::FormFixture {
protected:
    ListControl2* add(const std::vector<std::string>& texts)
    {
        auto* list = new ListControl2;
        list->setID(9);
        list->setPosition({0, 0, 300, 200});
        list->setNumCols(1);
        list->setDispHeader(0, "Name", 100);
        for (const std::string& t : texts) {
            const int row = list->addEntry();
            list->setString(row, 0, t.c_str(), nullptr);
        }
        m_form->addControl(list);
        list->setEnable(true);
        list->setVisible(true);
        // Attached last, so events raised while the rows and cells are being set up do not reach
        // the log.
        list->addEventListener(&ear);
        return list;
    }
    static std::vector<std::string> column0(const ListControl2& list)
    {
        std::vector<std::string> out;
        for (int r = 0; r < list.getNumEntries(); ++r)
            out.push_back(list.getString(r, 0));
        return out;
    }
    Ear ear;
};

TEST_F(List2, DefaultsAndRowSizes)
{
    ListControl2* list = add({"a", "b"});
    EXPECT_EQ(list->getSelectionMode(), eSelectionSingle);
    EXPECT_TRUE(list->hasHeader());
    EXPECT_TRUE(list->isColumnSortable(0));
    EXPECT_FALSE(list->isDragSourceEnabled());
    EXPECT_FALSE(list->isDropTargetEnabled());
    EXPECT_EQ(list->getColumnSpacing(), 2);
    EXPECT_EQ(list->getLineSpacing(), 2);
    EXPECT_EQ(list->getStandardRowHeight(), 10);
    // Row 1 starts after one row height and one line gap: 10 + 2 = 12.
    EXPECT_EQ(list->getRowStart(1), 12);
    // The list holds rows 0 and 1, so row 2 is refused. For a row that does not exist the getter
    // answers -1, and the selection query below answers false.
    EXPECT_FALSE(list->setIcon1Index(2, 2));
    EXPECT_TRUE(list->setIcon1Index(1, 2));
    EXPECT_EQ(list->getIcon1Index(1), 2);
    EXPECT_EQ(list->getIcon1Index(5), -1);
    EXPECT_FALSE(list->getRowSelected(-1));
}

TEST_F(List2, SelectionHelpers)
{
    ListControl2* list = add({"a", "b", "c", "d"});
    list->setSelectionMode(eSelectionMultiple);
    list->setSelection(1, true, false, false);
    EXPECT_EQ(list->getSelectedEntry(), 1);
    list->setSelection(3, true, false, false);
    // The single-row query gives a row only while exactly one is selected. With rows 1 and 3 both
    // selected it returns -1, and the full set has to be fetched as row pointers.
    EXPECT_EQ(list->getSelectedEntry(), -1);
    std::vector<const DETAIL::ListRow*> rows;
    list->getSelectedEntrys(rows);
    EXPECT_EQ(rows.size(), 2u);
    ear.heard.clear();
    list->clearSelection(true);
    // Clearing with true sends one 100108 per deselected row, in ascending row order, and also
    // resets the current cell to -1, -1.
    EXPECT_EQ(ear.heard, (std::vector<std::pair<std::uint32_t, int>>{{100108, 1}, {100108, 3}}));
    EXPECT_EQ(list->getCurrentCell(), (std::pair<int, int>{-1, -1}));
    list->setSelected(true);
    OV::UIA::KeyEventData ret;
    ret.key = OV::UIA::KeyCode::kReturn;
    // With no current cell left, Return has nothing to act on and is reported as not handled, even
    // though the list itself is selected.
    EXPECT_FALSE(list->onKeyDown(&ret));
}

// A plain move to a row deselects exactly the rows flagged at that moment, in row order, whatever
// happened to the rows since they were selected: reordered or cut through the public rows, or a
// flag cleared on the row itself.
TEST_F(List2, PlainMoveDeselectsTheRowsFlaggedNow)
{
    using Heard = std::vector<std::pair<std::uint32_t, int>>;
    struct Case {
        const char* name;
        void (*change)(ListControl2&);
        int target;
        Heard heard;
    };
    // Rows 1 and 3 are selected before each change. Reversing four rows carries their flags to 2
    // and 0, so 0 is reported first. Cutting to two rows leaves only row 1 to deselect. In each
    // case the deselections come before the 100107 for the row being entered.
    const Case cases[] = {
        {"unchanged", [](ListControl2&) {}, 0, {{100108, 1}, {100108, 3}, {100107, 0}}},
        {"rows reversed", [](ListControl2& l) { std::reverse(l.getRows().begin(), l.getRows().end()); }, 1,
         {{100108, 0}, {100108, 2}, {100107, 1}}},
        {"last rows cut", [](ListControl2& l) { l.getRows().resize(2); }, 0, {{100108, 1}, {100107, 0}}},
        {"flag cleared on the row", [](ListControl2& l) { l.getEntry(1)->m_bSelected = false; }, 2,
         {{100108, 3}, {100107, 2}}},
        {"row flagged, then one added", [](ListControl2& l) {
             // The flag is set directly on the row, bypassing the list's selection call, so a
             // remembered selection would miss row 0. The row added next gets index 4 and is the
             // target.
             l.getEntry(0)->m_bSelected = true;
             l.addEntry();
         }, 4, {{100108, 0}, {100108, 1}, {100108, 3}, {100107, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListControl2* list = add({"a", "b", "c", "d"});
        list->setSelectionMode(eSelectionMultiple);
        list->setSelection(1, true, false, false);
        list->setSelection(3, true, false, false);
        c.change(*list);
        ear.heard.clear();
        ASSERT_TRUE(list->onEnterRow(c.target, 0, false, false, false));
        Heard selection;
        // Entering a row may raise other events too; only the selection pair 100107 and 100108 is
        // compared, with its order kept.
        for (const auto& e : ear.heard)
            if (e.first == 100107 || e.first == 100108)
                selection.push_back(e);
        EXPECT_EQ(selection, c.heard);
        std::vector<int> rows;
        list->getSelectedRows(rows);
        EXPECT_EQ(rows, std::vector<int>{c.target});
        EXPECT_EQ(list->getSelectedEntry(), c.target);
        // Every pass adds a list with the same ID 9, so this one has to leave the form before the
        // next is added.
        m_form->removeControl(9);
    }
}

TEST_F(List2, HeaderClicksSortRowHandles)
{
    // The mixed case matters: a plain byte comparison would put "Banana" before "apple", because
    // capitals have lower codes, but the expected order ignores case.
    ListControl2* list = add({"Banana", "apple", "cherry"});
    // The pointer is taken before sorting and compared afterwards, so it shows that the row object
    // itself changed place, rather than texts being swapped between rows that stay put.
    const DETAIL::ListRow* apple = list->getEntry(1);
    list->sortColumn(0, DETAIL::ListControlBase::eSortAscending);
    EXPECT_EQ(column0(*list), (std::vector<std::string>{"apple", "Banana", "cherry"}));
    EXPECT_EQ(list->getEntry(0), apple) << "rows move as handles";
    list->sortColumn(0, DETAIL::ListControlBase::eSortDescending);
    EXPECT_EQ(column0(*list), (std::vector<std::string>{"cherry", "Banana", "apple"}));
}

TEST_F(List2, EndingAnEditWithCommitSilencesTheLateEditorEvents)
{
    ListControl2* list = add({"a"});
    list->setCellType(0, DETAIL::ListControlBase::eCellTextEdit);
    list->setSelection(0, true, false, false);
    ASSERT_TRUE(list->startEditMode(0, 0));
    // This listener calls back into the list from inside the 100111 notification, while the edit
    // is still being ended. That is the moment at which late editor events must be held back.
    struct Closer : ControlListener {
        ListControl2* list;
        std::vector<bool> answers;
        bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData*) override
        {
            if (id == 100111) {
                DETAIL::ListControlBase::ListControlEventData late(0, nullptr, 0, 0);
                answers.push_back(list->fireEvent(100001, &late));
                answers.push_back(list->fireEvent(100110, &late));
            }
            // It answers true to whatever it receives, so the two false results collected above
            // point to the list dropping the events before delivery.
            return true;
        }
    } closer;
    closer.list = list;
    list->addEventListener(&closer);
    // Cleared after editing has started, so the log covers just the ending. A late 100001 or
    // 100110 that got through would appear beside the single 100111.
    ear.heard.clear();
    list->endEditMode(true);
    EXPECT_FALSE(list->isInEditMode());
    EXPECT_EQ(ear.heard, (std::vector<std::pair<std::uint32_t, int>>{{100111, 0}}));
    EXPECT_EQ(closer.answers, (std::vector<bool>{false, false}));
    // The listener is a local object while the list outlives this scope, so it must be detached
    // before it is destroyed.
    list->removeEventListener(&closer);
}

TEST_F(List2, RecordRoundTripAndVersions)
{
    ListControl2* list = add({});
    list->setSelectionMode(eSelectionMultiple);
    list->setHideHeader(true);
    list->setIconSpacing(4);
    RecordStream first;
    ASSERT_TRUE(list->write(first.stream()));
    ListControl2 copy;
    ASSERT_TRUE(copy.read(first.rewound()));
    EXPECT_EQ(copy.getSelectionMode(), eSelectionMultiple);
    EXPECT_FALSE(copy.hasHeader());
    EXPECT_EQ(copy.getIconSpacing(), 4);

    // Versions 8 and 13 are both refused, while version 10 is read further down. A refused read
    // must also leave the selection mode at its default.
    for (std::uint32_t version : {8u, 13u}) {
        RecordStream bad;
        bad.header({0, 0, 10, 10}).u32(version).u32(0xDEADBEEF);
        ListControl2 fresh;
        EXPECT_FALSE(fresh.read(bad.rewound())) << version;
        EXPECT_EQ(fresh.getSelectionMode(), eSelectionSingle);
    }

    RecordStream old;
    // A version 10 record has no field names, so these writes must follow the reader's order
    // exactly: header, version, two text panel items, then the plain values.
    old.header({0, 0, 10, 10}).u32(10);
    DETAIL::TextPanelItem item;
    ASSERT_TRUE(item.write(old.stream()));
    ASSERT_TRUE(item.write(old.stream()));
    // The leading numbers all differ, so a swapped field would show: 3, 4 and 5 must come back as
    // column, line and icon spacing, and the third colour as the selected colour.
    old.s32(2).s32(3).s32(4).s32(5).u32(0x00FFFFFF).u32(0xFF00FF00).u32(0xFFABCDEF).u32(0).u32(0);
    old.b(true).u32(0xFF010101).u32(0).u32(0).b(false).b(true);
    ListControl2 legacy;
    ASSERT_TRUE(legacy.read(old.rewound()));
    EXPECT_EQ(legacy.listItem().getDisabledColour(), 0u);
    EXPECT_EQ(legacy.listItem().getSelectedColour(), 0xFFABCDEFu);
    EXPECT_TRUE(legacy.listItem().getSelectedColourAfter());
    EXPECT_EQ(legacy.backgroundItem().getDrawMode(), eDrawNothing);
    EXPECT_EQ(legacy.getSelectionMode(), eSelectionMultiple);
    EXPECT_EQ(legacy.getColumnSpacing(), 3);
    EXPECT_EQ(legacy.getLineSpacing(), 4);
    EXPECT_EQ(legacy.getIconSpacing(), 5);
    EXPECT_FALSE(legacy.isColumnSortable(0));
}

// A damaged record may hold any spacing; read, it stays within the record coordinates, so the
// pane's layout (header band, borders, work area) cannot overflow, in both record versions.
TEST_F(List2, RecordSpacingsStayWithinRecordCoordinates)
{
    constexpr int kMax = Lib::kMaxRecordCoordinate;
    struct Case {
        std::int32_t stored;
        int held;
    };
    // The first two values lie at the ends of the 32-bit range and are held at minus and plus the
    // limit. The -3 shows that a small negative spacing passes through unchanged and is not raised
    // to zero.
    for (const Case& c : {Case{std::numeric_limits<std::int32_t>::min() + 12, -kMax},
                          Case{std::numeric_limits<std::int32_t>::max(), kMax}, Case{-3, -3}}) {
        SCOPED_TRACE(c.stored);
        ListControl2 source;
        // The value enters the stream through an ordinary list, but the limit is checked on the
        // list that reads the record.
        source.setLineSpacing(c.stored);
        source.setIconSpacing(c.stored);
        RecordStream current;
        ASSERT_TRUE(source.write(current.stream()));
        auto* list = new ListControl2;
        ASSERT_TRUE(list->read(current.rewound()));
        EXPECT_EQ(list->getLineSpacing(), c.held);
        EXPECT_EQ(list->getIconSpacing(), c.held);
        list->setID(20);
        list->setPosition({0, 0, 120, 20});
        m_form->addControl(list); // lays the pane out: overflowed before (seen under UBSan)
        m_form->removeControl(20);

        RecordStream old;
        old.header({0, 0, 10, 10}).u32(10);
        DETAIL::TextPanelItem item;
        ASSERT_TRUE(item.write(old.stream()));
        ASSERT_TRUE(item.write(old.stream()));
        // The same stored value fills all three spacing slots of the old record, so column spacing
        // is covered here as well; the first half checks only line and icon spacing.
        old.s32(1).s32(c.stored).s32(c.stored).s32(c.stored).u32(0).u32(0).u32(0).u32(0).u32(0);
        old.b(false).u32(0).u32(0).u32(0).b(false).b(false);
        ListControl2 legacy;
        ASSERT_TRUE(legacy.read(old.rewound()));
        EXPECT_EQ(legacy.getColumnSpacing(), c.held);
        EXPECT_EQ(legacy.getLineSpacing(), c.held);
        EXPECT_EQ(legacy.getIconSpacing(), c.held);
    }
}

} // namespace
