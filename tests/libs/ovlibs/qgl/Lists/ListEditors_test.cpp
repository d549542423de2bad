// The default list's in-place editors in "List2": opening the text editor over a clicked cell,
// writing what it and the value editor report back into the cell, the value editor's range by
// cell kind, parking the editors when an edit ends, and value cells as drag sources.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../Controls/ControlTestSupport.h"
#include "ListEvents.h"
#include "qgl/Controls/TextEditControl.h"
#include "qgl/Controls/ValueEditControl.h"
#include "qgl/Lists/ListControlDefImpl.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using OV::GP::Point;
using OV::GP::Rect;
using Base = DETAIL::ListControlBase;
using DefImpl = DETAIL::ListControlDefImpl;

namespace {

using Heard = QGLTest::ListHeard;

// Listens to the list alone: every event is cast to the list's event data and read without a null
// check, so it must not be attached to a control that sends other data. Tests clear heard between
// steps to isolate the events of one action.
class Ear : public ControlListener {
public:
    bool onControlEvent(std::uint32_t, std::uint32_t id, ControlEventData* data) override
    {
        auto* d = static_cast<Base::ListControlEventData*>(data);
        heard.push_back({id, d->getRow(), d->getCol()});
        // This id alone is taken to carry EditorEventData, so the second cast has to stay behind
        // the check.
        if (id == DefImpl::kEventEditorOpened)
            editors.push_back(static_cast<DefImpl::EditorEventData*>(data)->m_pEditor);
        return false;
    }
    std::vector<std::uint32_t> ids() const { return QGLTest::idsOf(heard); }
    std::vector<Heard> heard;
    std::vector<Control*> editors;
};

// Column 0 shows names, column 1 is edited as text, column 2 as a value.
class ListEditors : public QGLTest::FormFixture {
protected:
    // The base set-up runs first because m_form comes from it. The listener is added last, so
    // filling the list leaves nothing in ear.
    void SetUp() override
    {
        FormFixture::SetUp();
        list = new ListControl2;
        list->setID(9);
        list->setPosition({10, 10, 310, 210});
        list->setNumCols(3);
        for (int c = 0; c < 3; ++c)
            list->setDispHeader(c, "", 80);
        list->setCellType(1, Base::eCellTextEdit);
        list->setCellType(2, Base::eCellValueEdit);
        for (const char* name : {"a", "b", "c"}) {
            const int row = list->addEntry();
            list->setString(row, 0, name, nullptr);
            list->setString(row, 1, (std::string(name) + "-text").c_str(), nullptr);
            // Written straight into the cell, which gives column 2 the integers 1, 2 and 3 instead
            // of texts.
            cell(row, 2).setNumber(Value(row + 1, eInt));
        }
        m_form->addControl(list);
        list->addEventListener(&ear);
    }
    // Gives a live reference into the row, so tests can change a cell without going through the
    // list. The row must exist, as the entry is not checked for null.
    DETAIL::ListRow::Cell& cell(int row, int col) { return list->getEntry(row)->m_cells[std::size_t(col)]; }
    // Cell rectangles are relative to the list's content, while mouse events use the form's
    // coordinates, so the list's position and origin are added. With an origin of 0, a cell from
    // 80 to 160 in a list at 10 is hit at 10 + 120 = 130.
    Point cellPoint(int row, int col) const
    {
        const Rect r = list->getCellPos(row, col);
        const Point o = list->getOrigin();
        return {list->getPosition().left + o.x + (r.left + r.right) / 2,
                list->getPosition().top + o.y + (r.top + r.bottom) / 2};
    }
    void mouse(Point p, std::uint32_t action)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = p.x;
        data.y = p.y;
        data.action = action;
        list->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    void click(Point p)
    {
        mouse(p, OV::UIA::MouseButtonEventData::kPress);
        mouse(p, OV::UIA::MouseButtonEventData::kRelease);
    }
    // Where an editor of this size belongs after an edit: the same width and height, moved to the
    // corner. An editor 80 wide and 20 high gives {0, 0, 80, 20}. The size is taken from the
    // editor itself, so comparing with this checks the corner only.
    static Rect parked(const Control& editor)
    {
        const Rect& r = editor.getPosition();
        return {0, 0, r.right - r.left, r.bottom - r.top};
    }

    ListControl2* list = nullptr;
    Ear ear;
};

TEST_F(ListEditors, EditorsWaitHiddenOnTheEmbeddedForm)
{
    TextEditControl* text = list->getTextEditor();
    ValueEditControl* value = list->getValueEditor();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(text->getID(), DefImpl::kTextEditorID);
    EXPECT_EQ(value->getID(), DefImpl::kValueEditorID);
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(value->isVisible());
    // The starting drag mode matters to the later tests: with 1, a value cell is no drag source
    // for its row and the value editor opens without text entry.
    EXPECT_EQ(value->getDragMode(), 1);
    // The editors sit on the list's embedded form, which is why their positions can be compared
    // with getCellPos directly, without the offsets that cellPoint adds.
    EXPECT_EQ(text->getForm(), list->getEmbeddedForm());
}

TEST_F(ListEditors, ClickOnSelectedTextCellEditsItAndReturnWritesTheCell)
{
    // The first click only selects the row. The press that follows finds it selected and opens the
    // editor, with no release needed.
    click(cellPoint(1, 1));
    ASSERT_TRUE(list->getRowSelected(1));
    ear.heard.clear();
    mouse(cellPoint(1, 1), OV::UIA::MouseButtonEventData::kPress);

    TextEditControl* text = list->getTextEditor();
    ASSERT_TRUE(list->isInEditMode());
    EXPECT_TRUE(text->isVisible());
    EXPECT_TRUE(text->isEnabled());
    EXPECT_EQ(text->getPosition(), list->getCellPos(1, 1));
    EXPECT_EQ(text->getText(), "b-text");
    EXPECT_NE(text->getState(), TextEditControl::eIdle);
    const auto range = text->getSelectedRange();
    EXPECT_EQ(range.location, 0u);
    EXPECT_EQ(range.length, 6u) << "the whole text is selected for typing over";
    // The opened event comes last, after the two events of the press, so a listener receives the
    // editor when it is already placed and filled.
    const std::vector<std::uint32_t> opening{100101, 100109, DefImpl::kEventEditorOpened};
    EXPECT_EQ(ear.ids(), opening);
    ASSERT_EQ(ear.editors.size(), 1u);
    EXPECT_EQ(ear.editors[0], text);

    // The whole text is selected at this point, so the input replaces "b-text" instead of being
    // added to it.
    text->processInputString("typed", false);
    ear.heard.clear();
    // Return goes to the editor itself, not to the list. The editor's 100001 makes the list write
    // the cell, and 100110 follows once the edit ends; both carry row 1 and column 1.
    OV::UIA::KeyEventData ret;
    ret.key = OV::UIA::KeyCode::kReturn;
    text->onEvent(OV::UIA::EventId::kKeyDown, &ret);

    EXPECT_EQ(list->getString(1, 1), "typed");
    EXPECT_EQ(cell(1, 1).m_eCellType, Base::eCellTextEdit);
    EXPECT_EQ(ear.heard, (std::vector<Heard>{{100001, 1, 1}, {100110, 1, 1}}));
    EXPECT_FALSE(list->isInEditMode());
    EXPECT_FALSE(text->isVisible());
    EXPECT_FALSE(text->isEnabled());
    EXPECT_EQ(text->getPosition(), parked(*text));
}

// Ending the edit from outside with commit reports 100111 and no 100001. Since it is 100001 that
// brings the editor's text into the cell, "a-text" stays.
TEST_F(ListEditors, EndingWithCommitKeepsTheTypedTextOutOfTheCell)
{
    list->setSelection(0, true, false, false);
    ASSERT_TRUE(list->startEditMode(0, 1));
    TextEditControl* text = list->getTextEditor();
    text->processInputString("lost", false);
    ear.heard.clear();
    list->endEditMode(true);
    EXPECT_EQ(ear.heard, (std::vector<Heard>{{100111, 0, 1}}));
    EXPECT_EQ(list->getString(0, 1), "a-text");
    EXPECT_FALSE(text->isVisible());

    // Leaving without commit is silent as well.
    ASSERT_TRUE(list->startEditMode(0, 1));
    ear.heard.clear();
    list->leaveEditMode(false, 0, nullptr);
    EXPECT_TRUE(ear.heard.empty());
    EXPECT_FALSE(text->isVisible());
}

// The range follows the cell's kind and not the editor's mode: a channel cell keeps 1 to 16
// although the editor is set to eFloat, and a note keeps 0 to 127 in an integer editor.
TEST_F(ListEditors, ValueEditorTakesTheRangeOfTheCellKind)
{
    struct Case {
        const char* name;
        Value cell;
        eValueMode editorMode;
        double min;
        double max;
    };
    const Case cases[] = {
        {"float", Value(0.5f), eFloat, double(std::numeric_limits<float>::lowest()),
         double(std::numeric_limits<float>::max())},
        {"integer", Value(-7, eInt), eInt, -2147483648.0, 2147483647.0},
        {"note", Value(60, eNote), eInt, 0, 127},
        {"channel", Value(3, eChannel), eFloat, 1, 16},
        {"double", Value::fromDouble(2.25), eDouble, std::numeric_limits<double>::lowest(),
         std::numeric_limits<double>::max()},
    };
    ValueEditControl* value = list->getValueEditor();
    list->setSelection(2, true, false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        value->setValueMode(c.editorMode);
        cell(2, 2).setNumber(c.cell);
        ear.editors.clear();
        ASSERT_TRUE(list->startEditMode(2, 2));
        // Bounds are compared as doubles so that one check serves every kind; the float and 32-bit
        // integer limits convert without loss.
        EXPECT_EQ(value->getValueMin().getDouble(), c.min);
        EXPECT_EQ(value->getValueMax().getDouble(), c.max);
        EXPECT_EQ(value->getValue().getDouble(), c.cell.getDouble());
        EXPECT_TRUE(value->m_textEntry);
        EXPECT_TRUE(value->isVisible());
        EXPECT_EQ(value->getPosition(), list->getCellPos(2, 2));
        EXPECT_EQ(value->getEditState(), ValueEditControl::eIdle) << "a draggable value starts no text entry";
        EXPECT_EQ(ear.editors, (std::vector<Control*>{value}));
        // Closes the editor so that the next case opens it afresh and takes a new range from the
        // changed cell.
        list->leaveEditMode(false, 0, nullptr);
        EXPECT_FALSE(value->isVisible());
    }
}

// The cell decides how a reported value is stored. An integer cell rounds 7.6 to 8 and stays an
// integer, though the editor works in floats. A text cell stays text and takes the six-decimal
// form of the value.
TEST_F(ListEditors, ValueEditorChangesWriteIntoTheCellByItsKind)
{
    struct Case {
        const char* name;
        bool textCell;
        Value edited;
        const char* expected;
    };
    const Case cases[] = {
        {"a number cell keeps its kind", false, Value(7.6f), "8"},
        // A text cell's range is 0 to 0, so whatever is dragged reads 0.
        {"a text cell takes the value's text", true, Value(7.5f), "0.000000"},
    };
    ValueEditControl* value = list->getValueEditor();
    value->setValueMode(eFloat);
    list->setSelection(0, true, false, false);
    for (const Case& c : cases) {
        // The cell is filled before the edit starts, because opening the editor derives its range
        // from what the cell holds then.
        SCOPED_TRACE(c.name);
        if (c.textCell)
            cell(0, 2).setString("x");
        else
            cell(0, 2).setNumber(Value(1, eInt));
        ASSERT_TRUE(list->startEditMode(0, 2));
        ear.heard.clear();
        // The only change after the log was cleared, so the single 100001 comes from this call and
        // the cell is written before it returns.
        value->setValue(c.edited, true, 0, nullptr, true);
        EXPECT_EQ(ear.heard, (std::vector<Heard>{{100001, 0, 2}}));
        EXPECT_EQ(cell(0, 2).getKind(), c.textCell ? AlphaNumericalValue::kText : std::int32_t(eInt));
        EXPECT_EQ(cell(0, 2).getString(), c.expected);
        EXPECT_EQ(cell(0, 2).m_eCellType, Base::eCellValueEdit);
        list->leaveEditMode(false, 0, nullptr);
    }
}

// The event 100001 alone must not touch a cell while no editor is open. Row 7 lies outside the
// three rows and must neither be reached nor created.
TEST_F(ListEditors, AValueChangeWithoutAnEditorWritesNothing)
{
    Base::ListControlEventData bare(100001, nullptr, 0, 1);
    list->fireEvent(100001, &bare);
    EXPECT_EQ(list->getString(0, 1), "a-text");
    Base::ListControlEventData outside(100001, nullptr, 7, 1);
    list->fireEvent(100001, &outside);
    EXPECT_EQ(list->getNumEntries(), 3);
}

TEST_F(ListEditors, ValueCellsDragOnlyWhenTheirValueIsNotDragged)
{
    // Two switches are at work: drag mode 0 makes the value cell a source by itself, before
    // enableDragSource is called, while the text cell in column 1 becomes one only through
    // enableDragSource.
    ValueEditControl* value = list->getValueEditor();
    EXPECT_FALSE(list->isCellDragSource(0, 2)) << "drag mode 1: the value is dragged, not the row";
    EXPECT_FALSE(list->isCellDragSource(0, 1));
    value->setDragMode(0);
    EXPECT_TRUE(list->isCellDragSource(0, 2));
    list->enableDragSource(true);
    EXPECT_TRUE(list->isCellDragSource(0, 1));

    // Without dragging, the value editor opens its text entry at once.
    list->setSelection(1, true, false, false);
    ASSERT_TRUE(list->startEditMode(1, 2));
    // The counterpart of drag mode 1, where the same call leaves the editor idle.
    EXPECT_NE(value->getEditState(), ValueEditControl::eIdle);
    list->leaveEditMode(false, 0, nullptr);
}

TEST_F(ListEditors, DisplayCellsOpenNoEditor)
{
    list->setCellType(0, Base::eCellDisplay);
    list->setSelection(0, true, false, false);
    // A refused start returns false, sends no opened event and leaves the text editor hidden,
    // although the row is selected.
    EXPECT_FALSE(list->startEditMode(0, 0));
    EXPECT_TRUE(ear.editors.empty());
    EXPECT_FALSE(list->getTextEditor()->isVisible());
}

} // namespace
