// Popup menu controls and their levels: paths to entries, where levels open, the hover delay of
// sub-menus, choosing by pointer and keys, the event orders, and closing by a press outside.

#include "OverlayFixture.h"

#include "qgl/Menus/PopupMenuControl.h"
#include "uia/Picture.h"

#include <algorithm>
#include <stdexcept>
#include <string>

using OV::GP::Point;
using OV::QGL::EasyPopupMenuControl;
using OV::QGL::PopupMenuControl;
using OV::QGL::PopupMenuControlBase;
using OV::QGL::DETAIL::CheckboxMenuEntry;
using OV::QGL::DETAIL::CommonMenuEntry;
using OV::QGL::DETAIL::MenuEntry;
using OV::QGL::DETAIL::MenuPath;
using OV::QGL::DETAIL::SeparatorMenuEntry;
using OV::QGL::DETAIL::SubMenuMenuEntry;
using QGLTest::PathLog;

namespace {

// Works for entry types that have a text. Separators are made by their own helper below.
template <class EntryT>
EntryT* entry(const char* text)
{
    auto* e = new EntryT;
    e->m_strText = text;
    return e;
}

// Both flags are cleared so that the separator can be neither chosen nor reached by the arrow
// keys.
MenuEntry* separator()
{
    auto* e = new SeparatorMenuEntry;
    e->m_bEnabled = false;
    e->m_bSelectable = false;
    return e;
}

// Open, a separator, More (Deep, Deeper (Bottom)), Check, and the disabled Off.
void fill(PopupMenuControl& popup, int* opened)
{
    auto* open = entry<CommonMenuEntry>("Open");
    // The action keeps the pointer, so the counter has to exist for as long as the entry can be
    // chosen.
    open->m_action = [opened] { ++*opened; };
    ASSERT_TRUE(popup.appendEntry({}, open));
    ASSERT_TRUE(popup.appendEntry({}, separator()));
    ASSERT_TRUE(popup.appendEntry({}, entry<SubMenuMenuEntry>("More")));
    // The separator takes index 1, which puts "More" at {2} and "Deeper" at {2, 1}. These paths
    // hold only for this order of appending.
    ASSERT_TRUE(popup.appendEntry({2}, entry<CommonMenuEntry>("Deep")));
    ASSERT_TRUE(popup.appendEntry({2}, entry<SubMenuMenuEntry>("Deeper")));
    ASSERT_TRUE(popup.appendEntry({2, 1}, entry<CommonMenuEntry>("Bottom")));
    ASSERT_TRUE(popup.appendEntry({}, entry<CheckboxMenuEntry>("Check")));
    auto* off = entry<CommonMenuEntry>("Off");
    off->m_bEnabled = false;
    ASSERT_TRUE(popup.appendEntry({}, off));
}

// Keeps a filled popup as a plain member that is in no form until popup() places it in the
// manager's overlay. The pointer helpers go through the form manager, while keys are sent straight
// to a level.
class PopupMenuControlTest : public QGLTest::OverlayFixture {
protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        fill(popup, &opened);
        // This font comes from the resources that the base fixture has just set up, so the base
        // has to run first. Its 12 pixel height is the lower limit for the row height checked
        // later.
        popup.setStandardFontID(QGLTest::kMenuFont);
        popup.addEventListener(&log);
    }
    void TearDown() override
    {
        // While open, the popup is a control of the overlay form, so it is closed before the base
        // takes the manager and form apart.
        popup.close();
        OverlayFixture::TearDown();
    }
    // Throws when the level is not open, which ends the test with a readable message instead of
    // using a null pointer.
    PopupMenuControlBase::LevelControl& level(std::uint32_t id)
    {
        PopupMenuControlBase::LevelControl* found = popup.getLevel(id);
        if (found == nullptr)
            throw std::runtime_error("level " + std::to_string(id) + " is not open");
        return *found;
    }
    // Releases the button over the middle of a row without a press before it. The point is in
    // overlay coordinates and reaches the popup through the form manager.
    void release(const PopupMenuControlBase::LevelControl& at, int row)
    {
        const Point p = rowCentre(popup, at, row);
        button(p.x, p.y, OV::UIA::MouseButtonEventData::kRelease);
    }

    EasyPopupMenuControl popup;
    PathLog log;
    int opened = 0;
};

} // namespace

TEST_F(PopupMenuControlTest, PathsAddressTheEntriesOfTheTree)
{
    struct Case {
        MenuPath path;
        std::int32_t type;
        const char* text;
        std::int32_t children;
    };
    // The empty path addresses the whole menu, with type 0 and 5 children. The last cases leave
    // the tree in different ways: an index past the end, one past the end of a sub-menu, a
    // negative one, and a child of the childless "Open".
    const Case cases[] = {
        {{}, 0, nullptr, 5},           {{0}, 1, "Open", 0},        {{1}, 3, nullptr, 0},  {{2}, 2, "More", 2},
        {{2, 1}, 2, "Deeper", 1},      {{2, 1, 0}, 1, "Bottom", 0}, {{3}, 4, "Check", 0}, {{5}, 0, nullptr, 0},
        {{2, 7}, 0, nullptr, 0},       {{-1}, 0, nullptr, 0},       {{0, 0}, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(popup.getMenuEntryType(c.path), c.type);
        EXPECT_EQ(popup.getNumEntries(c.path), c.children);
        const auto* common = dynamic_cast<const CommonMenuEntry*>(popup.getMenuEntry(c.path));
        // A null text marks cases without a CommonMenuEntry, which are the root, the separator and
        // the paths outside.
        if (c.text != nullptr) {
            ASSERT_NE(common, nullptr);
            EXPECT_EQ(common->m_strText, c.text);
        }
    }
    // Paths outside are refused and change nothing; a removal keeps the order of the others.
    EXPECT_FALSE(popup.appendEntry({9}, entry<CommonMenuEntry>("lost")));
    EXPECT_FALSE(popup.removeEntry({}));
    EXPECT_FALSE(popup.removeEntry({2, 5}));
    EXPECT_EQ(popup.getNumEntries({}), 5);
    EXPECT_TRUE(popup.removeEntry({2, 0}));
    EXPECT_EQ(popup.getNumEntries({2}), 1);
    // "Deep" was at {2, 0}. After its removal "Deeper" takes that place, which its sub-menu type
    // shows.
    EXPECT_EQ(popup.getMenuEntryType({2, 0}), MenuEntry::eSubMenuEntry);
}

TEST_F(PopupMenuControlTest, TheTopLevelOpensAtThePointInTheOverlay)
{
    popup.popup({20, 30}, &m_manager);
    ASSERT_EQ(popup.getNumOpenLevels(), 1u);
    EXPECT_EQ(m_manager.getOverlayForm().getControl(popup.getID()), &popup);
    // With the capture the popup also hears the mouse outside its own rectangle, which closing by
    // a press elsewhere depends on.
    EXPECT_EQ(m_manager.getOverlayForm().getCaptureControl(), &popup);
    // One opening event with an empty path, since the top level belongs to no entry.
    EXPECT_EQ(log.heard, (std::vector<PathLog::Heard>{{100101, {}}}));

    PopupMenuControlBase::LevelControl& top = level(0);
    EXPECT_EQ(top.getNumRows(), 5);
    EXPECT_EQ(top.getRowHeight(0), top.getLineHeight());
    EXPECT_GE(top.getRowHeight(0), 12) << "rows take the font's height";
    EXPECT_EQ(top.getRowHeight(1), 1) << "a separator row is one pixel high";
    // The popup spans its level exactly.
    const OV::GP::Rect& p = popup.getPosition();
    const OV::GP::Rect& l = top.getPosition();
    EXPECT_EQ(p.left, 20);
    EXPECT_EQ(p.top, 30);
    // The popup's position is in overlay coordinates and the level's is relative to the popup. The
    // level must therefore start at (0, 0) and have the popup's width and height.
    EXPECT_EQ((OV::GP::Rect{0, 0, p.right - p.left, p.bottom - p.top}), l);
    // Check-box and sub-menu entries without pictures widen the text borders by 20 on each side.
    auto* standard = dynamic_cast<OV::QGL::DETAIL::StandardMenuControl*>(&top);
    ASSERT_NE(standard, nullptr);
    EXPECT_TRUE(standard->hasCheckBoxEntries());
    EXPECT_TRUE(standard->hasSubMenuEntries());
    // "Open" at {0} has no children, so a level made for it has neither check boxes nor sub-menus
    // and gives the text borders without the extra 20 pixels.
    const OV::QGL::DETAIL::StandardMenuControl plain(popup, {0}, 0);
    EXPECT_EQ(standard->getListTextBorderLeft(), plain.getListTextBorderLeft() + 20);
    EXPECT_EQ(standard->getListTextBorderRight(), plain.getListTextBorderRight() + 20);
}

TEST_F(PopupMenuControlTest, ALevelIsKeptInsideTheOverlayArea)
{
    struct Case {
        Point at;
        bool flushRight;
        bool flushBottom;
    };
    // At x 390 only 10 pixels are left and at y 295 only 5, so the level is pushed back until it
    // touches the 400 or 300 edge. The negative point must be moved to 0 or more on both axes.
    const Case cases[] = {{{390, 10}, true, false}, {{10, 295}, false, true}, {{-5, -5}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.at.x) + "," + testing::PrintToString(c.at.y));
        popup.popup(c.at, &m_manager);
        const OV::GP::Rect& p = popup.getPosition();
        EXPECT_GE(p.left, 0);
        EXPECT_GE(p.top, 0);
        EXPECT_LE(p.right, 400);
        EXPECT_LE(p.bottom, 300);
        if (c.flushRight) {
            EXPECT_EQ(p.right, 400);
        }
        if (c.flushBottom) {
            EXPECT_EQ(p.bottom, 300);
        }
        // Closed before the next round so that every case opens the popup afresh.
        popup.close();
    }
}

TEST_F(PopupMenuControlTest, AHoveredSubMenuOpensOnTheTenthTick)
{
    popup.popup({20, 30}, &m_manager);
    hover(popup, level(0), 2);
    EXPECT_EQ(level(0).getHighlightedRow(), 2);
    // The highlight event carries the path of the hovered entry.
    EXPECT_EQ(log.heard.back(), (PathLog::Heard{100103, {2}}));
    // The sub-menu must still be closed after nine ticks. The single tick that follows separates a
    // delay of ten from a shorter one.
    ticks(9);
    EXPECT_EQ(popup.getNumOpenLevels(), 1u);
    ticks(1);
    ASSERT_EQ(popup.getNumOpenLevels(), 2u);
    // The opening event of a deeper level names the entry it hangs on, {2}, where the top level's
    // path is empty.
    EXPECT_EQ(log.heard.back(), (PathLog::Heard{100101, {2}}));
    PopupMenuControlBase::LevelControl& sub = level(1);
    EXPECT_EQ(sub.getNumRows(), 2);
    // The sub-menu overlaps its parent's right edge and starts 10 pixels above the row's bottom.
    const OV::GP::Rect& parent = level(0).getPosition();
    EXPECT_LT(sub.getPosition().left, parent.right);
    EXPECT_GT(sub.getPosition().right, parent.right);
    const OV::GP::Rect row = level(0).getCellPos(2, 0);
    // Both positions are relative to the popup, but the row's cell is relative to its level, so
    // the parent's top has to be added.
    EXPECT_EQ(sub.getPosition().top, parent.top + row.bottom - 10);
    // No level has a negative coordinate inside the popup.
    EXPECT_GE(std::min(sub.getPosition().top, parent.top), 0);
    EXPECT_GE(std::min(sub.getPosition().left, parent.left), 0);

    // Into the sub-menu: the row leading to it stays highlighted.
    hover(popup, sub, 0);
    EXPECT_EQ(sub.getHighlightedRow(), 0);
    EXPECT_EQ(level(0).getHighlightedRow(), 2);
    // Back to a common entry: the deeper level closes when the countdown runs out.
    hover(popup, level(0), 0);
    // Leaving for another row starts the same countdown of ten ticks, this time to close the
    // deeper level.
    ticks(10);
    EXPECT_EQ(popup.getNumOpenLevels(), 1u);
}

TEST_F(PopupMenuControlTest, ChoosingAnEntrySendsTheEventOrderAndCloses)
{
    struct Case {
        const char* name;
        bool inSub;
        // Just the end of the log is compared, because hovering and opening a sub-menu add events
        // of their own before it.
        std::vector<PathLog::Heard> tail;
    };
    // The choice is sent before the closing events, and the levels close from the deepest up: {2}
    // first, then the empty path of the top level.
    const Case cases[] = {
        {"common", false, {{100103, {0}}, {100001, {0}}, {100102, {}}}},
        {"in a sub-menu", true, {{100103, {2, 0}}, {100001, {2, 0}}, {100102, {2}}, {100102, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.heard.clear();
        popup.popup({20, 30}, &m_manager);
        PopupMenuControlBase::LevelControl* target = &level(0);
        if (c.inSub) {
            hover(popup, level(0), 2);
            ticks(10);
            // level(1) exists only after the ten ticks, so it is fetched here and not earlier.
            target = &level(1);
        }
        hover(popup, *target, 0);
        release(*target, 0);
        // Keeps the start of the range below from lying before the beginning of the log.
        ASSERT_GE(log.heard.size(), c.tail.size());
        EXPECT_EQ(std::vector<PathLog::Heard>(log.heard.end() - std::ptrdiff_t(c.tail.size()), log.heard.end()), c.tail);
        EXPECT_FALSE(popup.isOpen());
        // Closing the popup also hides the overlay form that held it.
        EXPECT_FALSE(m_manager.getOverlayForm().isVisible());
    }
    // Both cases choose row 0, but only the first is "Open". "Deep" in the second has no action,
    // so the counter stays at 1.
    EXPECT_EQ(opened, 1) << "the chosen entry's action runs once";
}

TEST_F(PopupMenuControlTest, KeysMoveTheHighlightAndStepThroughSubMenus)
{
    popup.popup({20, 30}, &m_manager);
    // This reference is used for as long as the popup stays open. After reopening, the level is
    // fetched again.
    PopupMenuControlBase::LevelControl& top = level(0);
    // Separators and disabled entries are skipped; the walk wraps around once.
    struct Step {
        std::uint32_t key;
        int highlighted;
    };
    namespace Key = OV::UIA::KeyCode;
    // Rows 1 (separator) and 4 ("Off") are skipped: Down goes 0, 2, 3 and then past 4 back to 0,
    // and Up goes from 0 past 4 to 3. Right on the common entry "Open" is consumed but moves
    // nothing.
    const Step steps[] = {{Key::kDown, 0}, {Key::kDown, 2}, {Key::kDown, 3}, {Key::kDown, 0},
                          {Key::kUp, 3},   {Key::kUp, 2},   {Key::kUp, 0},   {Key::kRight, 0}};
    for (const Step& s : steps) {
        EXPECT_TRUE(key(top, s.key));
        EXPECT_EQ(top.getHighlightedRow(), s.highlighted) << "after key " << s.key;
    }
    const std::vector<std::uint32_t> ids = log.ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 100103u), 0) << "arrow keys send no highlight event";

    // Right on a sub-menu entry chooses it; it opens on the next tick.
    key(top, Key::kDown);
    ASSERT_EQ(top.getHighlightedRow(), 2);
    key(top, Key::kRight);
    // An entry with a sub-menu sends the same choice event as a common one, but the popup stays
    // open.
    EXPECT_EQ(log.heard.back(), (PathLog::Heard{100001, {2}}));
    // One tick is enough here, against ten for a hovered entry.
    ticks(1);
    ASSERT_EQ(popup.getNumOpenLevels(), 2u);
    EXPECT_TRUE(key(top, Key::kLeft));
    EXPECT_EQ(popup.getNumOpenLevels(), 2u) << "Left on the top level does nothing";
    // Left closes the level that receives the key, so it has to be sent to level 1 and not to the
    // top.
    EXPECT_TRUE(key(level(1), Key::kLeft));
    EXPECT_EQ(popup.getNumOpenLevels(), 1u);

    // Return chooses the highlighted common entry; Escape closes.
    key(top, Key::kUp);
    // Up from row 2 passes over the separator at row 1.
    ASSERT_EQ(top.getHighlightedRow(), 0);
    key(top, Key::kReturn);
    EXPECT_FALSE(popup.isOpen());
    EXPECT_EQ(opened, 1);
    popup.popup({20, 30}, &m_manager);
    EXPECT_TRUE(key(level(0), Key::kEscape));
    EXPECT_FALSE(popup.isOpen());
}

TEST_F(PopupMenuControlTest, HoverTrackingArmsOnlyAfterFivePixels)
{
    popup.popup({20, 30}, &m_manager);
    const Point at = rowCentre(popup, level(0), 0);
    // The distance counts from the first move: 0 and 3 pixels are too little, 6 is enough and
    // highlights row 0 at once. An expected -1 means no highlighted row.
    const Point moves[] = {at, {at.x + 3, at.y}, {at.x + 6, at.y}};
    const int expected[] = {-1, -1, 0};
    for (int i = 0; i < 3; ++i) {
        move(moves[i].x, moves[i].y);
        EXPECT_EQ(level(0).getHighlightedRow(), expected[i]) << "move " << i;
    }
    // Leaving with no sub-menu open clears the highlight.
    OV::UIA::MouseMoveEventData leave;
    // Sent straight to the level, since no pointer move is needed to test the leaving.
    level(0).onEvent(OV::UIA::EventId::kMouseLeave, &leave);
    EXPECT_EQ(level(0).getHighlightedRow(), -1);
}

TEST_F(PopupMenuControlTest, APressOutsideClosesAndOnlyTheEasyPopupConsumesIt)
{
    PopupMenuControl plain;
    fill(plain, &opened);
    struct Case {
        PopupMenuControlBase* menu;
        bool consumed;
    };
    // Both menus close on the press. They differ in the result: the plain one reports the press as
    // not handled, the easy one as handled.
    const Case cases[] = {{&plain, false}, {&popup, true}};
    for (const Case& c : cases) {
        c.menu->popup({20, 30}, &m_manager);
        ASSERT_TRUE(c.menu->isOpen());
        OV::UIA::MouseButtonEventData press;
        press.x = 350;
        press.y = 250;
        EXPECT_EQ(c.menu->onEvent(OV::UIA::EventId::kMouseButton, &press), c.consumed);
        EXPECT_FALSE(c.menu->isOpen());
    }
    // A cancel closes too.
    popup.popup({20, 30}, &m_manager);
    OV::UIA::EventData cancel;
    popup.onEvent(OV::QGL::QGLEvent::kCancel, &cancel);
    EXPECT_FALSE(popup.isOpen());
}

TEST_F(PopupMenuControlTest, OnlyOneCascadeIsOpenAtATime)
{
    PopupMenuControl other;
    fill(other, &opened);
    popup.popup({20, 30}, &m_manager);
    // From here on the log holds just what opening the second menu does to the first.
    log.heard.clear();
    other.popup({100, 100}, &m_manager);
    EXPECT_FALSE(popup.isOpen());
    // The listener is on the first popup only, so the one event is its closing.
    EXPECT_EQ(log.heard, (std::vector<PathLog::Heard>{{100102, {}}}));
    EXPECT_TRUE(other.isOpen());
    EXPECT_EQ(m_manager.getOverlayForm().getControl(other.getID()), &other);
    // This menu is local and is destroyed before TearDown runs, so it has to leave the overlay
    // form here.
    other.close();
}

TEST_F(PopupMenuControlTest, LevelsDrawIntoTheWindowPicture)
{
    popup.popup({20, 30}, &m_manager);
    OV::UIA::Picture picture;
    picture.setSize(400, 300, true);
    // A marker colour: a pixel that still has it afterwards was not drawn on.
    picture.clear(0xFF123456u);
    const OV::GP::Region whole(OV::GP::Rect{0, 0, 400, 300});
    m_manager.onDraw(picture, whole, OV::QGL::FormManager::eDrawOverlay);
    // The separator is a black row; the level's background white.
    const Point sep = rowCentre(popup, level(0), 1);
    // The picture is 400 pixels wide, so the pixel (x, y) is at y * 400 + x.
    EXPECT_EQ(picture.getData()[sep.y * 400 + sep.x], 0xFF000000u);
    const OV::GP::Rect& p = popup.getPosition();
    // A point 2 pixels below the top and 3 from the right edge, which must have lost the marker
    // colour.
    EXPECT_NE(picture.getData()[(p.top + 2) * 400 + p.right - 3], 0xFF123456u);
    EXPECT_EQ(picture.getData()[5 * 400 + 5], 0xFF123456u) << "nothing drawn outside the menu";
}
