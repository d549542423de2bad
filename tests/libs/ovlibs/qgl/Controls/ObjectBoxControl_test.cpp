// The object box as a control: typed texts open the drop-down with the ranked matches, Up and
// Down move the selection, Return, Escape and a click on an entry end the edit.

#include "../Menus/OverlayFixture.h"

#include "qgl/Controls/ObjectBoxControl.h"
#include "qgl/Controls/SubFormControl.h"

#include <algorithm>
#include <string>
#include <vector>

using OV::QGL::ObjectBoxControl;
using OV::QGL::TextEditControl;

namespace {

// Keeps the number of every event, but texts only from 100001, the event whose data is read as
// text data. A null text is logged as an empty one, so the count of entries still equals the count
// of such events that had data.
struct TextLog : OV::QGL::ControlListener {
    bool onControlEvent(std::uint32_t, std::uint32_t eventId, OV::QGL::ControlEventData* data) override
    {
        ids.push_back(eventId);
        if (eventId == 100001 && data != nullptr) {
            const char* text = static_cast<const TextEditControl::TextEventData*>(data)->text;
            texts.push_back(text != nullptr ? text : "");
        }
        return false;
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::string> texts;
};

class ObjectBoxControlTest : public QGLTest::OverlayFixture {
protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        box = new ObjectBoxControl;
        box->setID(5);
        box->setPosition({50, 40, 200, 60});
        // With false the matches are listed alphabetically: "abc", "ab", "abd" in the vector
        // appear as "ab", "abc", "abd".
        box->useList(&names, false);
        box->getDropDown().setStandardFontID(QGLTest::kMenuFont);
        m_form->addControl(box);
        box->addEventListener(&log);
    }
    void type(const std::string& text)
    {
        // Editing starts only from the idle state, so a second call during an edit continues it.
        // The point lies inside the box, which spans 50 to 200 and 40 to 60.
        if (box->getState() == TextEditControl::eIdle)
            box->startEditMode({60, 50});
        OV::UIA::TextEventData data;
        data.text = text;
        box->onEvent(OV::UIA::EventId::kTextInserted, &data);
    }
    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        // The empty path addresses the top level and {i} its i-th entry. The cast relies on these
        // entries being common menu entries, which hold the text.
        ObjectBoxControl::tDropDown& list = box->getDropDown();
        for (int i = 0; i < list.getNumEntries({}); ++i)
            out.push_back(static_cast<const OV::QGL::DETAIL::CommonMenuEntry*>(list.getMenuEntry({i}))->m_strText);
        return out;
    }
    std::string selectedName() const
    {
        // getSelectedItem gives an index into names, whereas getSelected gives a row of the
        // drop-down. After typing "ab" the selected row is 0 and the item is 1. A negative item
        // means that nothing is selected.
        const std::int64_t item = box->getSelectedItem();
        return item >= 0 ? names[std::size_t(item)] : std::string("-");
    }

    std::vector<std::string> names{"abc", "ab", "abd", "Xylo", "cab"};
    ObjectBoxControl* box = nullptr;
    TextLog log;
};

} // namespace

TEST_F(ObjectBoxControlTest, TypedTextsShowTheRankedMatches)
{
    struct Case {
        const char* typed;
        bool inside;
        std::vector<std::string> shown;
        const char* selected;
    };
    // "x" finds "Xylo", so case is ignored. "cab" matches "ab" only when matching inside is on. "b
    // c" is two words, and a name qualifies if both occur anywhere in it, even with inside
    // matching off.
    const Case cases[] = {
        {"ab", false, {"ab", "abc", "abd"}, "ab"},
        {"abd", false, {"abd"}, "abd"},
        {"x", false, {"Xylo"}, "Xylo"},
        {"zz", false, {}, "-"},
        {"ab", true, {"ab", "abc", "abd", "cab"}, "ab"},
        {"b c", false, {"abc", "cab"}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.inside ? " inside" : ""));
        // One box serves all the cases, so its text is emptied first; otherwise the typed text
        // would be added to the previous one.
        box->setText("");
        box->setSubstringMatching(c.inside);
        type(c.typed);
        EXPECT_EQ(box->getText(), c.typed);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(selectedName(), c.selected);
        // The list is open exactly when there is a match, so "zz" has to close the list left by
        // the case before it.
        EXPECT_EQ(box->getDropDown().isOpen(), !c.shown.empty());
        if (!c.shown.empty()) {
            ASSERT_NE(box->getDropDown().m_pLevelControl, nullptr);
            EXPECT_EQ(box->getDropDown().m_pLevelControl->getHighlightedRow(), box->getSelected());
            // The list opens at the box's bottom-left corner.
            EXPECT_EQ(box->getDropDown().getPosition().left, 50);
            // The box spans (50, 40) to (200, 60), which makes 50 and 60 its left and bottom
            // edges.
            EXPECT_EQ(box->getDropDown().getPosition().top, 60);
        }
    }
}

TEST_F(ObjectBoxControlTest, UpAndDownMoveTheSelectionAndReturnEndsWithTheTypedText)
{
    type("ab");
    ASSERT_EQ(box->getSelected(), 0);
    namespace Key = OV::UIA::KeyCode;
    struct Step {
        std::uint32_t key;
        std::int32_t selected;
    };
    // Three matches give rows 0 to 2. The selection stops at both ends instead of wrapping, and
    // the key is still consumed when it cannot move.
    const Step steps[] = {{Key::kDown, 1}, {Key::kDown, 2}, {Key::kDown, 2}, {Key::kUp, 1}, {Key::kUp, 0}, {Key::kUp, 0}};
    for (const Step& s : steps) {
        EXPECT_TRUE(key(*box, s.key));
        EXPECT_EQ(box->getSelected(), s.selected);
        EXPECT_EQ(box->getDropDown().m_pLevelControl->getHighlightedRow(), s.selected);
    }
    key(*box, Key::kDown);
    EXPECT_TRUE(key(*box, Key::kReturn));
    EXPECT_FALSE(box->getDropDown().isOpen());
    EXPECT_EQ(box->getState(), TextEditControl::eIdle);
    // The single 100001 comes with Return and carries the typed "ab", although row 1, "abc", is
    // selected by then. Whoever needs the chosen name has to ask for the selected item.
    EXPECT_EQ(log.texts, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(selectedName(), "abc");
}

TEST_F(ObjectBoxControlTest, EscapeKeepsTheTextAndSendsNoEndOfEdit)
{
    type("ab");
    ASSERT_TRUE(box->getDropDown().isOpen());
    EXPECT_TRUE(key(*box, OV::UIA::KeyCode::kEscape));
    EXPECT_FALSE(box->getDropDown().isOpen());
    EXPECT_EQ(box->getText(), "ab");
    EXPECT_TRUE(log.texts.empty());
    // 100005 is the end-of-edit event. Escape closes the list and sends neither this nor a text.
    EXPECT_EQ(std::count(log.ids.begin(), log.ids.end(), 100005u), 0);
    // No match: the list stays closed and the arrows are still consumed.
    type("zz");
    EXPECT_FALSE(box->getDropDown().isOpen());
    EXPECT_TRUE(key(*box, OV::UIA::KeyCode::kDown));
    EXPECT_EQ(box->getSelected(), -1);
}

TEST_F(ObjectBoxControlTest, ClickingAnEntrySelectsItAndEndsTheEdit)
{
    type("ab");
    ObjectBoxControl::tDropDown& list = box->getDropDown();
    ASSERT_NE(list.m_pLevelControl, nullptr);
    hover(list, *list.m_pLevelControl, 2);
    EXPECT_EQ(box->getSelected(), 2) << "a highlighted row becomes the selection";
    // The centre is worked out while the list is open, because it is read from the level control
    // and the release closes the list.
    const OV::GP::Point at = rowCentre(list, *list.m_pLevelControl, 2);
    // A release alone, without a press before it, is enough to choose the entry under the pointer.
    button(at.x, at.y, OV::UIA::MouseButtonEventData::kRelease);
    EXPECT_FALSE(list.isOpen());
    EXPECT_EQ(selectedName(), "abd");
    // The reported text remains what was typed, even though the chosen entry is "abd".
    EXPECT_EQ(log.texts, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(list.getNumEntries({}), 0) << "the entries go with the list";
}

TEST_F(ObjectBoxControlTest, APresetIsShownInItsOwnOrder)
{
    // The numbers are indices into names: 4 is "cab" and 0 is "abc". They are shown in this order
    // and not alphabetically, and the typed "x" does not filter them, or "Xylo" would appear.
    box->setPreset({4, 0});
    type("x");
    EXPECT_TRUE(box->isShowingPreset());
    EXPECT_EQ(shown(), (std::vector<std::string>{"cab", "abc"}));
    EXPECT_EQ(selectedName(), "cab");
}

TEST_F(ObjectBoxControlTest, InASubFormAListWithoutRoomBelowOpensAboveTheBox)
{
    auto* sub = new OV::QGL::SubFormControl;
    sub->setID(9);
    // The sub-form sits at the origin, so positions inside it equal those outside and the edges
    // below can be compared directly.
    sub->setPosition({0, 0, 400, 300});
    m_form->addControl(sub);
    ASSERT_NE(sub->getEmbeddedForm(), nullptr);
    auto* low = new ObjectBoxControl;
    low->setID(6);
    // Only 5 pixels remain between the box's bottom at 295 and the sub-form's at 300, too little
    // for a list with the three matches of "ab".
    low->setPosition({50, 280, 200, 295});
    low->useList(&names, false);
    low->getDropDown().setStandardFontID(QGLTest::kMenuFont);
    sub->getEmbeddedForm()->addControl(low);

    low->startEditMode({60, 285});
    OV::UIA::TextEventData typed;
    typed.text = "ab";
    low->onEvent(OV::UIA::EventId::kTextInserted, &typed);
    ASSERT_TRUE(low->getDropDown().isOpen());
    const OV::GP::Rect& list = low->getDropDown().getPosition();
    EXPECT_EQ(list.bottom, 280) << "the list ends at the box's top edge";
    EXPECT_GE(list.top, 0);
    EXPECT_EQ(list.left, 50);
    // Closed by hand so that the test does not end with the drop-down open.
    low->getDropDown().close();
}

TEST_F(ObjectBoxControlTest, LosingTheFocusLeavesEditModeOnlyWithTheListClosed)
{
    type("ab");
    ASSERT_TRUE(box->getDropDown().isOpen());
    // Losing the focus while the list is open must not end the edit. The same call after close()
    // does end it, silently and with the text kept.
    box->onReleaseKeyFocus();
    EXPECT_NE(box->getState(), TextEditControl::eIdle) << "the list is open: still editing";
    box->getDropDown().close();
    box->onReleaseKeyFocus();
    EXPECT_EQ(box->getState(), TextEditControl::eIdle);
    EXPECT_EQ(box->getText(), "ab");
    EXPECT_TRUE(log.texts.empty()) << "no end-of-edit event";
}
