// Stacked forms: which page is shown as pages come, get selected and go, where pages are placed
// and how sizes pass between the stacked form and its pages; events reach the selected page.

#include "CoreFixture.h"

#include <memory>
#include <vector>

#include "qgl/StackedForm.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using qgltest::ProbeControl;

namespace {

// A page with a form id of its own.
class Page : public Form {
public:
    // The id is what selectForm looks pages up by, and the size is stored without a resize call,
    // so the stack meets the page with its size already set.
    explicit Page(std::uint32_t id, OV::GP::Point size = {100, 50}, bool resizable = false)
    {
        m_resourceId = id;
        m_size = size;
        setResizable(resizable, {0, 0});
    }
};

// The fixture owns the pages and the stack gets raw pointers. A page taken out of the stack
// therefore stays alive, and its visibility can still be checked.
class StackedForms : public qgltest::ToolkitTest {
protected:
    // The stack has to be visible, since a hidden one moves its selection without showing or
    // hiding pages.
    void SetUp() override
    {
        ToolkitTest::SetUp();
        stacked.setVisible(true);
    }
    // One flag per page in order of creation, including pages that have been removed from the
    // stack.
    std::vector<bool> shown() const
    {
        std::vector<bool> out;
        for (const auto& page : pages)
            out.push_back(page->isVisible());
        return out;
    }
    // The n-th call fills pages[n - 1]. The vector holds pointers, so the returned address stays
    // valid while it grows.
    Page* page(std::uint32_t id, OV::GP::Point size = {100, 50}, bool resizable = false)
    {
        pages.push_back(std::make_unique<Page>(id, size, resizable));
        return pages.back().get();
    }
    StackedForm stacked;
    std::vector<std::unique_ptr<Page>> pages;
};

} // namespace

TEST_F(StackedForms, SelectingAndRemovingPagesShowsTheRightOne)
{
    // The second argument asks for selection: page 2 joins without disturbing page 1, then page 3
    // takes over from it.
    stacked.addForm(page(1), true);
    stacked.addForm(page(2), false);
    stacked.addForm(page(3), true);
    EXPECT_EQ(stacked.getSelectedForm(), pages[2].get());
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));

    // The argument is a form id, not an index: id 1 is pages[0].
    stacked.selectForm(1);
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(stacked.getPreviousFormID(), 3);
    stacked.selectForm(99); // no such page
    EXPECT_EQ(stacked.getSelectedForm(), pages[0].get());

    // Removing the selected page falls back to page 3, which was shown before page 1, and not to
    // page 2, although that comes first among those left.
    stacked.removeForm(pages[0].get());
    EXPECT_EQ(stacked.getSelectedForm(), pages[2].get());
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, true}));
    // Page 2 is the last one left and becomes selected although nobody had ever selected it.
    stacked.removeForm(pages[2].get());
    EXPECT_EQ(stacked.getSelectedForm(), pages[1].get());
    stacked.removeForm(pages[1].get());
    EXPECT_EQ(stacked.getSelectedForm(), nullptr);
    EXPECT_EQ(stacked.getFormCount(), 0u);
    EXPECT_TRUE(stacked.isFullyInvalid());
}

TEST_F(StackedForms, HiddenStackMovesOnlyTheSelection)
{
    stacked.addForm(page(1), true);
    stacked.addForm(page(2), false);
    // The qualified call runs the version in Form and bypasses virtual dispatch, so the stack is
    // hidden while page 1 keeps its own visible flag.
    stacked.Form::setVisible(false);
    stacked.selectForm(2);
    EXPECT_EQ(stacked.getSelectedForm(), pages[1].get());
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
}

TEST_F(StackedForms, SizesAndPlacesOfPages)
{
    stacked.addForm(page(1, {400, 300}), true);
    // The stack takes its size from its first page.
    EXPECT_EQ(stacked.getVisibleSize(), (OV::GP::Point{400, 300}));
    stacked.addForm(page(2, {50, 20}), false);
    EXPECT_EQ(pages[1]->getVisibleSize(), (OV::GP::Point{50, 20}));
    // Page 2 is placed below the first, starting at row 300, and keeps its own 50 by 20.
    EXPECT_EQ(stacked.findEntry(*pages[1])->position, (OV::GP::Rect{0, 300, 50, 320}));
    stacked.addForm(page(3, {10, 10}, true), false);
    // A resizable page is stretched to the size of the stack on being added, so its own 10 by 10
    // is not used.
    EXPECT_EQ(pages[2]->getVisibleSize(), (OV::GP::Point{400, 300}));
    stacked.resize({400, 300}); // the same size still reaches every page
    // An explicit resize also sets the viewport of page 2, which is not resizable and had kept 50
    // by 20 until now.
    EXPECT_EQ(pages[1]->getVisibleSize(), (OV::GP::Point{400, 300}));
}

TEST_F(StackedForms, EventsAndDrawingGoToTheSelectedPage)
{
    // With no page to pass it to, an event is reported as not handled, even with null data.
    EXPECT_FALSE(stacked.sendEvent(OV::UIA::EventId::kKeyDown, nullptr));
    stacked.addForm(page(1), true);
    stacked.addForm(page(2), false);
    auto* probe = qgltest::makeProbe(5, {0, 0, 20, 20});
    probe->handles = {OV::UIA::EventId::kMouseButton};
    pages[0]->addControl(probe);
    probe->setEnable(true);
    probe->setVisible(true);
    OV::UIA::MouseButtonEventData press;
    press.x = 5, press.y = 5;
    EXPECT_TRUE(stacked.sendEvent(OV::UIA::EventId::kMouseButton, &press));
    stacked.selectForm(2);
    // The same press at the same point now goes to page 2, which has no controls. The count below
    // stays at 1, so the hidden page 1 was not asked.
    EXPECT_FALSE(stacked.sendEvent(OV::UIA::EventId::kMouseButton, &press));
    EXPECT_EQ(probe->count(OV::UIA::EventId::kMouseButton), 1u);
    // A stack holds pages instead of controls: it cannot be built from a form id, and its control
    // list stays empty.
    EXPECT_FALSE(stacked.create(1));
    stacked.addControl(qgltest::makeProbe(6, {0, 0, 1, 1})); // dropped
    EXPECT_TRUE(stacked.getControls().empty());
}
