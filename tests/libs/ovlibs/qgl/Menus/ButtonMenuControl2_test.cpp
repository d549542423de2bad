// The button of a popup menu control: where it opens, the events around a choice, the selected
// entry and caption, Escape, and its record.

#include "OverlayFixture.h"

#include "../Controls/ControlTestSupport.h"
#include "qgl/Menus/ButtonMenu.h"

using OV::QGL::ButtonMenuControl2;
using OV::QGL::PopupMenuControlBase;
using OV::QGL::SwitchControl;
using OV::QGL::DETAIL::CommonMenuEntry;
using OV::QGL::DETAIL::MenuEntry;
using OV::QGL::DETAIL::MenuPath;
using OV::QGL::DETAIL::SeparatorMenuEntry;
using OV::QGL::DETAIL::SubMenuMenuEntry;
using QGLTest::PathLog;
using QGLTest::RecordStream;

namespace {

// The button's events; those relayed from the popup keep their path.
struct ButtonLog : OV::QGL::ControlListener {
    // The cast to MenuEventData is valid only for the three ids tested here. Other events, such as
    // 100101, are recorded with an empty path, which looks the same as the path of the top level.
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        MenuPath path;
        if (data != nullptr && (eventId == 100001 || eventId == 100102 || eventId == 100103))
            path = static_cast<const PopupMenuControlBase::MenuEventData*>(data)->getPath();
        heard.push_back({eventId, path});
        return false;
    }
    std::vector<PathLog::Heard> heard;
};

// Works for entry types that can be built without arguments and have m_strText. The new entry goes
// to appendEntry as a raw pointer.
template <class EntryT>
EntryT* entry(const char* text)
{
    auto* e = new EntryT;
    e->m_strText = text;
    return e;
}

// Each test starts with a closed menu of two levels: Plain at {0}, Sub at {1} and Inner at {1, 0}.
// The caption follows the selected entry.
class ButtonMenuControl2Test : public QGLTest::OverlayFixture {
protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        button = new ButtonMenuControl2;
        button->setID(42);
        button->setPosition({100, 50, 160, 70});
        button->setUseMenuItemAsCaption(true);
        OV::QGL::EasyPopupMenuControl& popup = button->getPopup();
        popup.setStandardFontID(QGLTest::kMenuFont);
        // The first argument is the path of the parent, with {} for the top level. Sub has to be
        // in place as entry 1 before Inner can be appended under {1}.
        popup.appendEntry({}, entry<CommonMenuEntry>("Plain"));
        popup.appendEntry({}, entry<SubMenuMenuEntry>("Sub"));
        popup.appendEntry({1}, entry<CommonMenuEntry>("Inner"));
        m_form->addControl(button);
        button->addEventListener(&log);
    }
    // The point (110, 60) lies inside the button's rectangle of 100 to 160 by 50 to 70. The action
    // keeps its default, which serves as a press.
    bool press()
    {
        OV::UIA::MouseButtonEventData data;
        data.x = 110;
        data.y = 60;
        return button->onEvent(OV::UIA::EventId::kMouseButton, &data);
    }
    // Levels count from 0 for the top one. A missing level throws, so the test fails with a
    // message instead of going on with a null reference.
    PopupMenuControlBase::LevelControl& level(std::uint32_t id)
    {
        PopupMenuControlBase::LevelControl* found = button->getPopup().getLevel(id);
        if (found == nullptr)
            throw std::runtime_error("level not open");
        return *found;
    }

    ButtonMenuControl2* button = nullptr;
    ButtonLog log;
};

} // namespace

TEST_F(ButtonMenuControl2Test, APressOpensTheMenuAtTheBottomLeftCorner)
{
    press();
    OV::QGL::EasyPopupMenuControl& popup = button->getPopup();
    ASSERT_TRUE(popup.isOpen());
    EXPECT_TRUE(popup.isActive());
    // The button spans {100, 50, 160, 70}, so its bottom left corner is (100, 70).
    EXPECT_EQ(popup.getPosition().left, 100);
    EXPECT_EQ(popup.getPosition().top, 70);
    EXPECT_EQ(button->getValue(), 1u);
    // Guards the two indexed reads below; further events may follow them.
    ASSERT_GE(log.heard.size(), 2u);
    EXPECT_EQ(log.heard[0], (PathLog::Heard{100101, {}}));
    EXPECT_EQ(log.heard[1], (PathLog::Heard{100102, {}}));

    // Escape closes it, and the closing of the top level brings the value back to 0.
    EXPECT_TRUE(key(*button, OV::UIA::KeyCode::kEscape));
    EXPECT_FALSE(popup.isOpen());
    EXPECT_EQ(button->getValue(), 0u);
    EXPECT_EQ(log.heard.back(), (PathLog::Heard{100103, {}}));
}

// The choice is made by a release over the sub-menu, after the press on the button has opened the
// first level and hovering the second.
TEST_F(ButtonMenuControl2Test, AChoiceInASubMenuSelectsTheFirstTopLevelEntry)
{
    press();
    hover(button->getPopup(), level(0), 1);
    // Hovering alone does not open the sub-menu; it appears after a delay that these ticks run
    // down. Without them level(1) would throw.
    ticks(10);
    ASSERT_EQ(button->getPopup().getNumOpenLevels(), 2u);
    hover(button->getPopup(), level(1), 0);
    const OV::GP::Point at = rowCentre(button->getPopup(), level(1), 0);
    log.heard.clear();
    OV::UIA::MouseButtonEventData release;
    release.x = at.x;
    release.y = at.y;
    release.action = OV::UIA::MouseButtonEventData::kRelease;
    // Sent through the manager, not to the button, since the point lies over the open menu and has
    // to be routed there.
    m_manager.sendEvent(OV::UIA::EventId::kMouseButton, &release);

    // The choice is reported first with its full path, then the levels close from the inside out:
    // {1} before {}.
    const std::vector<PathLog::Heard> expected{{100001, {1, 0}}, {100103, {1}}, {100103, {}}};
    EXPECT_EQ(log.heard, expected);
    EXPECT_FALSE(button->getPopup().isOpen());
    // The caption is that of top-level entry 0, although the entry chosen is Inner at {1, 0}.
    EXPECT_EQ(button->getText(), "Plain");
    EXPECT_EQ(button->getValue(), 0u);
    EXPECT_EQ(button->getSelectedEntry(), nullptr) << "cleared as the levels close";
}

TEST_F(ButtonMenuControl2Test, SelectedEntryCaptionAndTheAnswerTo100005)
{
    struct Case {
        unsigned index;
        const char* caption;
        bool selected;
    };
    // A sub-menu entry is selected but gives no caption; past the last, nothing is selected.
    const Case cases[] = {{0, "Plain", true}, {1, "Plain", true}, {5, "Plain", false}};
    // The cases share one button and their order counts: "Plain" is set by index 0 and merely
    // stays through 1 and 5. The answer to 100005 is true only when nothing is selected.
    for (const Case& c : cases) {
        button->setSelectedEntry(c.index);
        EXPECT_EQ(button->getSelectedEntry() != nullptr, c.selected) << c.index;
        EXPECT_EQ(button->getText(), c.caption) << c.index;
        OV::QGL::ControlEventData data;
        EXPECT_EQ(button->onControlEvent(42, 100005, &data), !c.selected) << c.index;
    }
    OV::QGL::ControlEventData data;
    // Nothing is selected after the last case, so the button's own id 42 would give true here; the
    // false is due to the id 7.
    EXPECT_FALSE(button->onControlEvent(7, 100005, &data)) << "another control's menu is not ours";
}

TEST_F(ButtonMenuControl2Test, ReadsItsRecordAndWritesWhatItReads)
{
    struct Case {
        const char* name;
        std::uint32_t version;
        std::uint32_t menuVersion;
        bool firstIsSeparator;
        bool ok;
        const char* caption;
    };
    const Case cases[] = {
        {"version 1 has no caption flag", 1, 1, false, true, ""},
        {"caption from the first entry", 2, 1, false, true, "Alpha"},
        {"a separator gives no caption", 2, 0, true, true, ""},
        {"a newer menu is refused", 2, 2, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordStream record;
        // A record starts with the part of the base control, so a default SwitchControl writes it.
        SwitchControl().write(record.stream());
        record.u32(c.version);
        // The caption flag exists from version 2 on. Writing it for version 1 would shift
        // everything after it by one byte.
        if (c.version >= 2)
            record.u8(1);
        record.header({0, 0, 10, 10}).u32(c.menuVersion).u32(2);
        // A separator is its kind byte alone, while a common entry adds a text and a number.
        if (c.firstIsSeparator)
            record.u8(1);
        else
            record.u8(0).str("Alpha").s32(7);
        record.u8(0).str("Beta").s32(8);

        ButtonMenuControl2 read;
        EXPECT_EQ(read.read(record.rewound()), c.ok);
        // After a refused read the control's contents are not examined; only the result counts.
        if (!c.ok)
            continue;
        EXPECT_EQ(read.getValue(), 0u);
        EXPECT_EQ(read.getText(), c.caption);
        EXPECT_EQ(read.getPopup().getNumEntries({}), 2);
        // The entry type is not the byte in the record: byte 0 is reported as type 1, and byte 1,
        // the separator, as type 3.
        EXPECT_EQ(read.getPopup().getMenuEntryType({0}), c.firstIsSeparator ? 3 : 1);
        // Finding "Beta" with 8 here also shows that the first entry, separator or not, was read
        // to its exact end.
        const auto* beta = dynamic_cast<const CommonMenuEntry*>(read.getPopup().getMenuEntry({1}));
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(beta->m_strText, "Beta");
        EXPECT_EQ(beta->m_userData.m_iUserData, 8);

        // What it writes reads back with the same entries.
        RecordStream again;
        // The round trip compares the two controls and not the bytes, so it also holds for a
        // record that came in as version 1.
        ASSERT_TRUE(read.write(again.stream()));
        ButtonMenuControl2 copy;
        ASSERT_TRUE(copy.read(again.rewound()));
        EXPECT_EQ(copy.getPopup().getNumEntries({}), 2);
        EXPECT_EQ(copy.getPopup().getMenuEntryType({0}), read.getPopup().getMenuEntryType({0}));
        EXPECT_EQ(copy.getUseMenuItemAsCaption(), read.getUseMenuItemAsCaption());
    }
}
