// The self-drawing popup menu on a form without fonts (rows of 10 + 2 pixels): placement in
// its area, choosing by release with the click guard, check boxes, hovering into sub-menus, the
// chosen path, drawing of rows and frame, and its record.

#include <gtest/gtest.h>

#include "../Controls/ControlTestSupport.h"
#include "qgl/Lib.h"
#include "qgl/Menus/PopupMenu.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <string>

using OV::GP::Point;
using OV::GP::Rect;
using OV::QGL::PopupMenu;
using QGLTest::FormFixture;
using QGLTest::Recorder;
using QGLTest::RecordStream;

namespace {

using Heard = Recorder<PopupMenu::PopupMenuEventData>;

// Keeps one empty menu on the form, to which each test adds its own entries. Mouse, move and timer
// events go straight to this top menu, even when the point lies in a sub-menu.
class PopupMenuTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        menu = new PopupMenu;
        menu->setPosition({0, 0, 20, 20});
        // The form has no fonts, so this width decides how wide the menu is: opened at x 10 it
        // ends at 70.
        menu->setMinWidth(60);
        m_form->addControl(menu);
        menu->addEventListener(&heard);
    }
    void TearDown() override
    {
        // Refused choices and failed assertions leave a menu open, so the cascade is closed before
        // the form goes.
        PopupMenu::closeCascade();
        FormFixture::TearDown();
    }

    // Sends a button event, the left button unless told otherwise, and returns whether the menu
    // consumed it.
    bool mouse(std::uint32_t action, Point p, std::uint32_t button = OV::UIA::MouseButtonEventData::kLeft)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = p.x;
        data.y = p.y;
        data.button = button;
        data.action = action;
        return menu->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    bool move(Point p)
    {
        OV::UIA::MouseMoveEventData data;
        data.x = p.x;
        data.y = p.y;
        return menu->onEvent(OV::UIA::EventId::kMouseMove, &data);
    }
    // The centre of row `row` of an open menu whose rows are all 12 high.
    static Point rowPoint(const PopupMenu& m, int row)
    {
        // Row 1 gives 12 + 6 = 18 pixels below the content's top, the middle of the second row.
        return {m.getContentRect().left + 5, m.getContentRect().top + row * 12 + 6};
    }

    PopupMenu* menu = nullptr;
    Heard heard;
};

} // namespace

TEST_F(PopupMenuTest, PlacementKeepsTheMenuInsideItsArea)
{
    struct Case {
        const char* name;
        Point point;
        Point size;
        Point area;
        std::int32_t maxHeight;
        Rect expected;
        bool scrolling;
    };
    // At (350, 280) a size of 100 x 45 would end at (450, 325), so it moves to (300, 255). With a
    // maximum height of 30 the menu ends at 10 + 30 = 40 and is 16 wider for scrolling, 10 + 100 +
    // 16 = 126. When the area cuts it to 20 as well, the 16 are added only once.
    const Case cases[] = {
        {"fits", {10, 10}, {100, 45}, {400, 300}, -1, {10, 10, 110, 55}, false},
        {"bottom right moves up and left", {350, 280}, {100, 45}, {400, 300}, -1, {300, 255, 400, 300}, false},
        {"wider than the area starts at 0", {50, 10}, {500, 45}, {400, 300}, -1, {0, 10, 400, 55}, false},
        {"above the maximum height scrolls", {10, 10}, {100, 45}, {400, 300}, 30, {10, 10, 126, 40}, true},
        {"the area smaller still widens once", {10, 0}, {100, 45}, {400, 20}, 30, {10, 0, 126, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new menu for each case, so that the scrolling state of one cannot reach the next.
        PopupMenu m;
        m.setMaxHeight(c.maxHeight);
        Point p = c.point;
        EXPECT_EQ(m.calcPopupPos(p, c.size, c.area), c.expected);
        EXPECT_EQ(m.isScrolling(), c.scrolling);
        const Rect content = m.getContentRect();
        EXPECT_EQ(content.left, c.expected.left + 4);
        // The content ends 5 pixels above the bottom, 4 for the border and 1 for the shadow. On
        // the right it is 4, or 4 + 16 = 20 when the menu scrolls.
        EXPECT_EQ(content.bottom, c.expected.bottom - 5);
        EXPECT_EQ(content.right, c.scrolling ? c.expected.right - 20 : c.expected.right - 4);
    }
}

TEST_F(PopupMenuTest, ReleaseChoosesOnlyAfterTheClickGuard)
{
    menu->addEntry("One", nullptr, 10);
    menu->addEntry("Two", nullptr, 20);
    menu->popup({50, 50}, nullptr, false, true);
    ASSERT_TRUE(menu->isOpen());
    // The open menu holds the form's capture, and choosing an entry must give it back.
    EXPECT_EQ(m_form->getCaptureControl(), menu);

    // The release of the click that opened the menu chooses nothing.
    EXPECT_TRUE(mouse(OV::UIA::MouseButtonEventData::kRelease, rowPoint(*menu, 1)));
    // The early release is consumed, yet it neither closes the menu nor sends an event.
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(heard.events.empty());

    for (int tick = 0; tick < 7; ++tick)
        menu->onEvent(OV::UIA::EventId::kTimer, nullptr);
    // Seven ticks bring the guard to 0, and from then on the same release chooses.
    EXPECT_EQ(menu->getClickGuard(), 0);
    EXPECT_TRUE(mouse(OV::UIA::MouseButtonEventData::kRelease, rowPoint(*menu, 1)));
    EXPECT_FALSE(menu->isOpen());
    ASSERT_EQ(heard.ids(), (std::vector<std::uint32_t>{100001, 100101}));
    EXPECT_EQ(heard.events[0].cause, OV::UIA::EventId::kMouseButton);
    // The event carries the index 1 and not the user data 20.
    EXPECT_EQ(heard.events[0].value, 1);
    EXPECT_EQ(menu->getSelectedIndex(), 1);
    EXPECT_EQ(m_form->getCaptureControl(), nullptr);
}

TEST_F(PopupMenuTest, OnlyEnabledLeafEntriesAreChosen)
{
    const int plain = menu->addEntry("Plain", nullptr, 1);
    const int check = menu->addEntry("Check", nullptr, 2);
    // A state of 2 makes this a check box entry, which each choice switches between 2 and 1.
    menu->setState(check, 2);
    const int disabled = menu->addEntry("Off", nullptr, 3);
    menu->disableEntry(disabled, true);
    const int separator = menu->addSeparator();
    const int parent = menu->addEntry("More", nullptr, 4);
    menu->setSubMenu(parent, new PopupMenu);
    struct Case {
        int index;
        bool chosen;
    };
    // Index 7 lies past the five entries. The check box comes twice to show both directions, from
    // 2 to 1 and back to 2.
    const Case cases[] = {{disabled, false}, {separator, false}, {parent, false}, {7, false},
                          {check, true},     {check, true},      {plain, true}};
    int expectedState = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        menu->popup({10, 10}, nullptr, false, false);
        // Cleared after opening, so that the count below covers the choice alone.
        heard.events.clear();
        EXPECT_EQ(menu->selectEntry(menu, c.index, 0, nullptr), c.chosen);
        EXPECT_EQ(menu->isOpen(), !c.chosen); // a refused choice leaves the menu open
        // A choice sends two events, the choice itself and the closing. A refused one sends none.
        EXPECT_EQ(heard.events.size(), c.chosen ? 2u : 0u);
        if (c.index == check) {
            expectedState = expectedState == 2 ? 1 : 2;
            EXPECT_EQ(menu->getState(check), expectedState);
        }
        // Closes the menu that a refused choice left open, before the next round opens it again.
        PopupMenu::closeCascade();
    }
    // Indexes outside the entries are harmless: reading gives 0 and the setters return false.
    EXPECT_EQ(menu->getState(99), 0);
    EXPECT_FALSE(menu->setState(-1, 1));
    EXPECT_FALSE(menu->setString(5, "x", nullptr));
}

TEST_F(PopupMenuTest, HoverOpensSubMenusAtOnceAndClosesThemWhenLeft)
{
    menu->addEntry("A", nullptr, 1);
    const int parent = menu->addEntry("B", nullptr, 2);
    auto* sub = new PopupMenu;
    sub->setMinWidth(60);
    sub->addEntry("B1", nullptr, 21);
    sub->addEntry("B2", nullptr, 22);
    menu->setSubMenu(parent, sub);
    // Hanging the sub-menu in makes the top menu its root.
    EXPECT_EQ(sub->getRootMenu(), menu);
    menu->popup({10, 10}, nullptr, false, true);

    EXPECT_TRUE(move(rowPoint(*menu, 1)));
    ASSERT_TRUE(sub->isOpen());
    // One pixel is left free between the two menus. The sub-menu's top is level with row 1 of its
    // parent: 10 + 4 for the border + 12 for row 0 = 26.
    EXPECT_EQ(sub->getPopupRect().left, menu->getPopupRect().right + 1);
    EXPECT_EQ(sub->getPopupRect().top, menu->getPopupRect().top + 4 + 12);
    // The root's rectangle covers the sub-menu so that it hears the mouse there.
    EXPECT_GE(menu->getPosition().right, sub->getPopupRect().right);

    menu->onEvent(OV::UIA::EventId::kTimer, nullptr);
    for (int tick = 0; tick < 7; ++tick)
        menu->onEvent(OV::UIA::EventId::kTimer, nullptr);
    // The point lies in the sub-menu, but the release goes to the top menu, which passes the
    // choice on and reports it to its own listener.
    EXPECT_TRUE(mouse(OV::UIA::MouseButtonEventData::kRelease, rowPoint(*sub, 1)));
    ASSERT_EQ(heard.ids(), (std::vector<std::uint32_t>{100001, 100101}));
    // The index counts within the sub-menu, so it takes getSelectedMenu to know which menu it
    // refers to.
    EXPECT_EQ(heard.events[0].value, 1);
    EXPECT_EQ(menu->getSelectedMenu(), sub);
    std::string path;
    EXPECT_TRUE(menu->getSelectedMenuAsPath(path));
    // Every level on the way adds a colon and its entry's text.
    EXPECT_EQ(path, ":B:B2");

    menu->popup({10, 10}, nullptr, false, true);
    move(rowPoint(*menu, 1));
    ASSERT_TRUE(sub->isOpen());
    // Row 0 has no sub-menu, so moving there closes the open one without waiting for a tick.
    EXPECT_TRUE(move(rowPoint(*menu, 0)));
    EXPECT_FALSE(sub->isOpen());
}

TEST_F(PopupMenuTest, SelectedPathAndUserDataLookups)
{
    menu->addEntry("Item", nullptr, 1);
    menu->addEntry("", nullptr, 2);
    const int parent = menu->addEntry("Sub", nullptr, 3);
    auto* sub = new PopupMenu;
    sub->setMinWidth(60);
    sub->addEntry("Deep", nullptr, 31);
    menu->setSubMenu(parent, sub);
    struct Case {
        long userData;
        bool found;
        const char* path;
    };
    // 99 comes first, while nothing has been selected yet. It gives the path ":" just as the entry
    // with the empty text does, so only the return value tells the two apart.
    const Case cases[] = {{99, false, ":"}, {1, true, ":Item"}, {2, true, ":"}, {31, true, ":Sub:Deep"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userData);
        EXPECT_EQ(menu->selectCascadeEntryFromUserDataInt(c.userData), c.found);
        // The old content must be gone even when there is no selection.
        std::string path = "stale";
        EXPECT_EQ(menu->getSelectedMenuAsPath(path), c.found);
        EXPECT_EQ(path, c.path);
    }
    // User data 3 belongs to "Sub" at index 2.
    EXPECT_EQ(menu->findIdxFromUserDataInt(3), 2);
    EXPECT_EQ(menu->findIdxFromUserDataInt(31), -1); // sub-menus are not searched
}

TEST_F(PopupMenuTest, DrawsFrameShadowAndHighlightedRow)
{
    menu->addEntry("A", nullptr, 1);
    menu->addEntry("B", nullptr, 2);
    menu->setMinWidth(60);
    menu->popup({10, 10}, nullptr, false, false);
    // Puts the highlight on row 1, which is drawn in the selection colour.
    move(rowPoint(*menu, 1));
    auto picture = canvas(200, 100, 0xFF000001);
    menu->onDraw(*picture);
    const Rect r = menu->getPopupRect(); // (10, 10, 70, 43): 2 rows of 12, borders 4, shadow 1
    ASSERT_EQ(r, (Rect{10, 10, 70, 43}));
    const Rect c = menu->getContentRect();
    struct Case {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    // The rounded corner and the point outside must keep the canvas colour 0xFF000001. Rows 0 and
    // 1 are probed at 6 and 18 pixels below the content's top, one plain and one highlighted.
    const Case cases[] = {
        {"frame", r.left + 1, r.top + 2, PopupMenu::s_colorBackground},
        {"rounded corner", r.left, r.top, 0xFF000001},
        {"right shadow", r.right - 1, r.top + 5, PopupMenu::s_colorShadow},
        {"bottom shadow", r.left + 5, r.bottom - 1, PopupMenu::s_colorShadow},
        {"plain row", c.left + 2, c.top + 6, PopupMenu::s_colorBackground},
        {"highlighted row", c.left + 2, c.top + 18, PopupMenu::s_colorSelection},
        {"outside", 150, 80, 0xFF000001},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(pixel(*picture, k.x, k.y), k.colour);
    }
}

TEST_F(PopupMenuTest, RecordTurnsDisabledEntriesIntoSeparators)
{
    menu->addEntry("Keep", nullptr, 7);
    const int off = menu->addEntry("Gone", nullptr, 8);
    menu->disableEntry(off, true);
    // The cast selects the form of addEntry that takes a pointer as user data.
    menu->addEntry("Ptr", nullptr, static_cast<void*>(menu));
    RecordStream written;
    ASSERT_TRUE(menu->write(written.stream()));
    PopupMenu back;
    ASSERT_TRUE(back.read(written.rewound()));
    ASSERT_EQ(back.getNumEntries(), 3);
    EXPECT_EQ(back.getEntry(0)->m_strText, "Keep");
    EXPECT_EQ(back.getEntry(0)->m_iUserData, 7);
    EXPECT_TRUE(back.getEntry(1)->m_bDisabled);
    // A disabled entry is stored without its text, so "Gone" comes back as a separator.
    EXPECT_TRUE(back.getEntry(1)->m_strText.empty());
    EXPECT_EQ(back.getEntry(2)->m_iUserData, 0); // pointer data is not stored
    EXPECT_TRUE(back.getEntry(0)->m_strSecondaryText.empty());
}

TEST_F(PopupMenuTest, RecordVersions)
{
    struct Case {
        std::uint32_t version;
        bool ok;
    };
    // A version above the reader's ceiling is refused (reported once), not fatal.
    const Case cases[] = {{0, true}, {1, true}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RecordStream record;
        // After the header come the version and the number of entries, 2. The byte 0 starts an
        // entry with text and user data, and the byte 1 stands for a separator with nothing after
        // it.
        record.header({0, 0, 10, 10}).u32(c.version).u32(2);
        record.stream().writeU8(0);
        record.str("X").s32(5);
        record.stream().writeU8(1);
        PopupMenu m;
        m.addEntry("old", nullptr, 1);
        EXPECT_EQ(m.read(record.rewound()), c.ok);
        // The old entry must go either way: a good record leaves its own 2 entries and not 3, a
        // refused one leaves the menu empty.
        EXPECT_EQ(m.getNumEntries(), c.ok ? 2 : 0);
    }
    RecordStream cut;
    // Announces a million entries and then ends, so reading has to stop at the end of the data and
    // return false.
    cut.header({0, 0, 10, 10}).u32(1).u32(1000000);
    PopupMenu m;
    EXPECT_FALSE(m.read(cut.rewound()));
}
