// The button of a self-drawing popup menu: the event order of a press, a choice and the
// closing, the caption and value it keeps, Escape, and its record versions.

#include <gtest/gtest.h>

#include "../Controls/ControlTestSupport.h"
#include "qgl/Menus/ButtonMenu.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

using OV::GP::Point;
using OV::QGL::ButtonMenuControl;
using OV::QGL::PopupMenu;
using OV::QGL::SwitchControl;
using QGLTest::FormFixture;
using QGLTest::Recorder;
using QGLTest::RecordStream;

namespace {

// Puts one button at (100, 50) to (160, 70) on the form and fills its built-in menu with two plain
// entries and a third that opens a sub-menu. The tests call onEvent on the button or its menu
// directly, then read the getters and the events collected in heard.
class ButtonMenuTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        button = new ButtonMenuControl;
        button->setID(42);
        button->setPosition({100, 50, 160, 70});
        m_form->addControl(button);
        // Events sent before this line are not recorded, so a test starts with an empty log.
        button->addEventListener(&heard);
        PopupMenu& menu = button->getMenu();
        menu.setMinWidth(60);
        menu.addEntry("First", "1st", 1);
        menu.addEntry("Second", nullptr, 2);
        // addEntry returns the index of the new entry, here 2, and setSubMenu needs it to hang the
        // sub-menu on the right row.
        const int more = menu.addEntry("More", nullptr, 3);
        auto* sub = new PopupMenu;
        sub->setMinWidth(60);
        sub->addEntry("Deep", "", 31);
        menu.setSubMenu(more, sub);
        // Makes sure that "Second" has an empty secondary text, which the caption check for that
        // entry depends on.
        menu.getEntry(1)->m_strSecondaryText.clear();
    }
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the menu open, so the cascade is
        // closed while the form still exists.
        PopupMenu::closeCascade();
        FormFixture::TearDown();
    }
    // Sends a mouse button event at (110, 60), 10 pixels inside the button's top left corner, and
    // returns whether the button consumed it.
    bool press(std::uint32_t action)
    {
        OV::UIA::MouseButtonEventData data;
        data.x = 110;
        data.y = 60;
        data.action = action;
        return button->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    // The top menu hears the mouse over its whole cascade.
    void releaseOnRow(const PopupMenu& target, int row)
    {
        PopupMenu& menu = button->getMenu();
        // Seven timer ticks run the menu's click guard down to 0. Without them the release would
        // count as the end of the opening click and choose nothing.
        for (int tick = 0; tick < 7; ++tick)
            menu.onEvent(OV::UIA::EventId::kTimer, nullptr);
        OV::UIA::MouseButtonEventData data;
        data.x = target.getContentRect().left + 5;
        // Rows are 12 high, so row 1 is hit 1 * 12 + 6 = 18 pixels below the content's top, in its
        // middle.
        data.y = target.getContentRect().top + row * 12 + 6;
        data.action = OV::UIA::MouseButtonEventData::kRelease;
        menu.onEvent(OV::UIA::EventId::kMouseButton, &data);
    }

    ButtonMenuControl* button = nullptr;
    Recorder<SwitchControl::ControlDataEventData> heard;
};

} // namespace

TEST_F(ButtonMenuTest, PressOpensAtTheTopLeftAndAChoiceBecomesValueAndCaption)
{
    PopupMenu& menu = button->getMenu();
    EXPECT_TRUE(press(OV::UIA::MouseButtonEventData::kPress));
    ASSERT_TRUE(menu.isOpen());
    EXPECT_EQ(menu.getPopupRect().left, 100);
    EXPECT_EQ(menu.getPopupRect().top, 50);
    EXPECT_EQ(heard.ids(), (std::vector<std::uint32_t>{100101, 100004}));

    // Drops the two opening events so that the next comparison sees just the choice and the
    // closing.
    heard.events.clear();
    releaseOnRow(menu, 0);
    EXPECT_FALSE(menu.isOpen());
    ASSERT_EQ(heard.ids(), (std::vector<std::uint32_t>{100001, 100005}));
    // The value is the entry's index 0, not its user data 1.
    EXPECT_EQ(heard.events[0].value, 0);
    EXPECT_EQ(heard.events[1].cause, 100101u); // the end comes with the menu's closing
    EXPECT_EQ(button->getValue(), 0u);
    // "1st" is the secondary text of entry 0 and wins over its text "First".
    EXPECT_EQ(button->getText(), "1st");

    // Choices keep the index within their own menu; an empty secondary text shows the text.
    struct Case {
        int row;
        bool inSub;
        std::uint32_t value;
        const char* caption;
    };
    // "Deep" has index 0 in the sub-menu and user data 31. The expected value 0 differs from the 1
    // left by the case before, so a value that was not updated would show.
    const Case cases[] = {{1, false, 1, "Second"}, {0, true, 0, "Deep"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        press(OV::UIA::MouseButtonEventData::kPress);
        ASSERT_TRUE(menu.isOpen());
        PopupMenu* target = &menu;
        if (c.inSub) {
            OV::UIA::MouseMoveEventData over;
            over.x = menu.getContentRect().left + 5;
            // 2 * 12 + 6 = 30 pixels below the content's top lies in row 2, "More". The move opens
            // its sub-menu without any timer tick.
            over.y = menu.getContentRect().top + 2 * 12 + 6;
            menu.onEvent(OV::UIA::EventId::kMouseMove, &over);
            target = menu.getEntry(2)->m_pSubMenu;
            ASSERT_TRUE(target->isOpen());
        }
        releaseOnRow(*target, c.row);
        EXPECT_EQ(button->getValue(), c.value);
        EXPECT_EQ(button->getText(), c.caption);
        // A choice must also end the press, or the button would go on counting itself as pressed.
        EXPECT_EQ(button->getPressCounter(), 0u);
    }
}

TEST_F(ButtonMenuTest, EscapeClosesAnOpenMenuOnly)
{
    OV::UIA::KeyEventData escape;
    escape.key = 1;
    // With the menu closed the button does not consume the key.
    EXPECT_FALSE(button->onEvent(OV::UIA::EventId::kKeyDown, &escape)); // to the switch
    press(OV::UIA::MouseButtonEventData::kPress);
    ASSERT_TRUE(button->getMenu().isOpen());
    // Forgets the opening events, so the last event below can only come from the closing.
    heard.events.clear();
    EXPECT_TRUE(button->onEvent(OV::UIA::EventId::kKeyDown, &escape));
    EXPECT_FALSE(button->getMenu().isOpen());
    EXPECT_EQ(button->getPressCounter(), 0u);
    ASSERT_FALSE(heard.events.empty());
    EXPECT_EQ(heard.events.back().event, 100005u);
    // The press ends with the key event as its cause, whereas a choice ends it with the menu's
    // event 100101.
    EXPECT_EQ(heard.events.back().cause, OV::UIA::EventId::kKeyDown);
}

TEST_F(ButtonMenuTest, RecordVersions)
{
    struct Case {
        std::uint32_t version;
        bool writeFlag;
        bool ok;
        bool flag;
    };
    // Version 1 has no flag byte and keeps the flag; above 2 is refused (reported), not fatal.
    const Case cases[] = {{1, false, true, true}, {2, true, true, false}, {3, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SwitchControl plain;
        PopupMenu entries;
        entries.addEntry("A", nullptr, 9);
        RecordStream record;
        // The record is put together by hand in the order the button reads it: the switch's part,
        // the version, the flag byte if there is one, then the menu.
        ASSERT_TRUE(plain.write(record.stream()));
        record.u32(c.version);
        // The byte written is 0 while a new button has the flag set. A false flag after reading
        // therefore proves that the byte was used, and a true one that it was not.
        if (c.writeFlag)
            record.stream().writeU8(0);
        ASSERT_TRUE(entries.write(record.stream()));
        ButtonMenuControl back;
        EXPECT_EQ(back.read(record.rewound()), c.ok);
        EXPECT_EQ(back.getUseMenuItemAsCaption(), c.flag);
        if (c.ok) {
            ASSERT_EQ(back.getMenu().getNumEntries(), 1);
            EXPECT_EQ(back.getMenu().getEntry(0)->m_iUserData, 9);
        }
    }
    RecordStream round;
    // False differs from a new button's setting, so the value checked after the round trip must
    // come from the record.
    button->setUseMenuItemAsCaption(false);
    ASSERT_TRUE(button->write(round.stream()));
    ButtonMenuControl back;
    ASSERT_TRUE(back.read(round.rewound()));
    EXPECT_FALSE(back.getUseMenuItemAsCaption());
    EXPECT_EQ(back.getMenu().getNumEntries(), 3);
}
