// Scrollable forms: clicks pass to the controls by the origin and stop at the bars, invalid
// regions come back in viewport coordinates cut to the work area, and a resizable form's content
// follows a growing and shrinking viewport.

#include "CoreFixture.h"

#include "qgl/ScrollableForm.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using qgltest::ProbeControl;

namespace {

// These tests drive a scrollable form without a window: they set a content size, a smaller or
// larger viewport and an origin, then send events or read sizes and regions. A point in the
// viewport becomes a content point by subtracting the origin, and an invalid region goes the other
// way. The derived class opens up the inherited size fields, so that content size and viewport
// size can be compared as two separate values.
class Scrolled : public ScrollableForm {
public:
    Scrolled(bool resizable, OV::GP::Point minimum)
    {
        // The inherited fields are written directly, so no resize or layout runs before the test
        // asks for one.
        m_resizable = resizable;
        m_minimumSize = minimum;
    }
    OV::GP::Point contentSize() const { return m_size; }
};

class ScrollableForms : public qgltest::ToolkitTest {};

} // namespace

TEST_F(ScrollableForms, ClicksReachControlsThroughTheOriginButNotThroughTheBars)
{
    Scrolled form(false, {0, 0});
    // The content is larger than the viewport in both directions and the form is not resizable, so
    // setVisibleSize leaves 200 by 400 as it is.
    form.resize({200, 400});
    form.setVisibleSize({100, 100});
    ProbeControl* probe = qgltest::makeProbe(1, {0, 0, 200, 400});
    form.addControl(probe);
    probe->setEnable(true);
    probe->setVisible(true);
    form.init();
    // A negative origin moves the content up: content row 40 is now the top row of the viewport.
    form.setOrigin({0, -40}, false);
    ASSERT_EQ(form.getOrigin(), (OV::GP::Point{0, -40}));
    ASSERT_TRUE(form.isVertScrollbarShown());

    OV::UIA::MouseButtonEventData press;
    press.x = 10, press.y = 10;
    form.sendEvent(OV::UIA::EventId::kMouseButton, &press);
    ASSERT_EQ(probe->count(OV::UIA::EventId::kMouseButton), 1u);
    EXPECT_EQ(probe->events.back().x, 10);
    // Viewport row 10 minus the origin of -40 is content row 50. The x origin is 0, so x stays 10.
    EXPECT_EQ(probe->events.back().y, 50);
    // The form translates a copy for the control; the caller's event data keeps its viewport
    // coordinates.
    EXPECT_EQ(press.y, 10);

    const OV::GP::Rect bar = form.vertTrack().rect;
    press.x = bar.left + 1, press.y = bar.bottom - 2;
    // The probe covers the whole content, so the unchanged count below shows that the bar took the
    // press before the controls were asked.
    EXPECT_TRUE(form.sendEvent(OV::UIA::EventId::kMouseButton, &press));
    EXPECT_EQ(probe->count(OV::UIA::EventId::kMouseButton), 1u);
    // The release ends the scrolling that the press on the bar began.
    press.action = OV::UIA::MouseButtonEventData::kRelease;
    form.sendEvent(OV::UIA::EventId::kMouseButton, &press);
}

TEST_F(ScrollableForms, InvalidRegionsComeBackInViewportCoordinates)
{
    Scrolled form(false, {0, 0});
    form.resize({100, 400});
    form.setVisibleSize({100, 100});
    // Content 400 high in a viewport of 100 would bring up the vertical bar, which would narrow
    // the work area and cut the right edge of the expected region below 100.
    form.setVertScrollbarVisibility(DETAIL::ScrollablePane::eNever);
    ProbeControl* probe = qgltest::makeProbe(1, {0, 50, 100, 60});
    form.addControl(probe);
    probe->setVisible(true);
    form.init();
    form.setOrigin({0, -40}, false);
    // Clears what the setup and the origin change have marked, leaving the probe's own
    // invalidation as the sole source of the region.
    form.resetInvalidRegion();
    probe->invalidate(0);
    OV::GP::Region region;
    ASSERT_TRUE(form.getInvalidRegion(region, 0));
    // Content rows 50 to 60 with an origin of -40 come back as rows 10 to 20.
    EXPECT_EQ(region.extents(), (OV::GP::Rect{0, 10, 100, 20}));
}

TEST_F(ScrollableForms, ResizableContentFollowsTheViewport)
{
    struct Step {
        OV::GP::Point viewport;
        OV::GP::Point resizable;
        OV::GP::Point fixed;
    };
    const Step steps[] = {
        {{400, 500}, {400, 500}, {300, 200}},
        {{350, 250}, {350, 250}, {300, 200}},
    };
    Scrolled stretchy(true, {100, 100});
    Scrolled fixed(false, {0, 0});
    for (Scrolled* form : {&stretchy, &fixed}) {
        // Two different sizes in a row: the optimal size must be that of the latest resize, 300 by
        // 200, not the first or the larger.
        form->resize({320, 240});
        form->resize({300, 200});
        ASSERT_EQ(form->getOptimalSize(), (OV::GP::Point{300, 200}));
    }
    // Both forms keep their state between steps, so the second step shrinks a form that the first
    // one has grown. The fixed form stays at 300 by 200 whether the viewport is larger or smaller
    // in width.
    for (const Step& s : steps) {
        stretchy.setVisibleSize(s.viewport);
        fixed.setVisibleSize(s.viewport);
        EXPECT_EQ(stretchy.contentSize(), s.resizable);
        EXPECT_EQ(fixed.contentSize(), s.fixed);
        EXPECT_EQ(stretchy.getVisibleSize(), s.viewport);
    }
}
