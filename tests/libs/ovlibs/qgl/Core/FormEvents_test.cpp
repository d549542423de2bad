// Form event dispatch with controls that change the list while they handle events, the
// mouse-over state, invalidation and drawing with cached opaque regions.

#include "CoreFixture.h"

#include <memory>

#include "qgl/Events.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using qgltest::ProbeControl;
using qgltest::makeProbe;

namespace {

// Drives a 100 by 100 Form with recording probes and checks which were reached, in what order and
// how often. A test adds probes, sends events, draws or asks for regions, then compares the
// probes' counters, which add up over the whole test unless cleared. Within one layer the probe
// added last is in front, and a higher layer lies in front of a lower one; event walks go from
// front to back. Hooks change the control list while a walk is running, so the walk's position has
// to be kept right.
constexpr std::uint32_t kKey = OV::UIA::EventId::kKeyDown;
constexpr std::uint32_t kEnter = OV::UIA::EventId::kMouseEnter;
constexpr std::uint32_t kLeave = OV::UIA::EventId::kMouseLeave;
constexpr std::uint32_t kButton = OV::UIA::EventId::kMouseButton;

class FormEventsTest : public qgltest::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        form = std::make_unique<Form>();
        form->resize({100, 100});
        form->init();
    }
    void TearDown() override
    {
        // The form and its probes must be gone before the toolkit and its region pool shut down.
        form.reset();
        ToolkitTest::TearDown();
    }
    // The form takes the probe over; the returned pointer is for looking, and is valid as long as
    // the form or a detached holder keeps the control.
    ProbeControl* add(std::uint32_t id, OV::GP::Rect rect, std::uint32_t layer = 3, bool opaque = false)
    {
        ProbeControl* probe = makeProbe(id, rect, layer, opaque);
        form->addControl(probe);
        return probe;
    }
    std::unique_ptr<Form> form;
};

} // namespace

TEST_F(FormEventsTest, KeyWalkSurvivesControlsRemovedDuringIt)
{
    ProbeControl* a = add(1, {0, 0, 10, 10});
    ProbeControl* b = add(2, {0, 0, 10, 10});
    ProbeControl* c = add(3, {0, 0, 10, 10});
    // Takes ownership of b when it is detached, so b outlives its own running handler and can
    // still be counted afterwards.
    std::unique_ptr<Control> detached;
    // The middle control takes itself out: the walk goes on with the one behind it.
    b->onEventHook = [&](std::uint32_t id) {
        if (id == kKey)
            detached.reset(form->detachControl(2));
    };
    OV::UIA::KeyEventData key;
    EXPECT_FALSE(form->sendEvent(kKey, &key));
    EXPECT_EQ(c->count(kKey), 1u);
    EXPECT_EQ(b->count(kKey), 1u);
    EXPECT_EQ(a->count(kKey), 1u);

    // The front control removes the one the walk would visit next: the walk ends there.
    ProbeControl* d = add(4, {0, 0, 10, 10});
    d->onEventHook = [&](std::uint32_t id) {
        if (id == kKey)
            form->removeControl(3);
    };
    EXPECT_FALSE(form->sendEvent(kKey, &key));
    EXPECT_EQ(d->count(kKey), 1u);
    // Still the 1 from the first walk: d was in front, c vanished from its place behind d, and a
    // was not reached.
    EXPECT_EQ(a->count(kKey), 1u);
}

TEST_F(FormEventsTest, OuterWalkLearnsOfChangesMadeDuringAnInnerWalk)
{
    // Outside 1000 to 1099, the range in which a probe reads its payload as mouse data.
    constexpr std::uint32_t kOther = 5000;
    add(1, {0, 0, 10, 10});
    ProbeControl* b = add(2, {0, 0, 10, 10});
    ProbeControl* c = add(3, {0, 0, 10, 10});
    c->onEventHook = [&](std::uint32_t id) {
        if (id == kKey) {
            OV::UIA::EventData none;
            form->sendEvent(kOther, &none);
        }
    };
    // With probes 1, 2, 3 in the list, the outer walk stands at index 2 on c. Removing probe 1
    // during the inner walk moves c to index 1, just where the outer walk would go next, so its
    // position has to be corrected too for b to follow.
    b->onEventHook = [&](std::uint32_t id) {
        if (id == kOther)
            form->removeControl(1);
    };
    OV::UIA::KeyEventData key;
    form->sendEvent(kKey, &key);
    EXPECT_EQ(c->count(kKey), 1u) << "the outer walk must not step back onto the control it called";
    EXPECT_EQ(b->count(kKey), 1u);
    EXPECT_EQ(form->getControls().size(), 2u);
}

TEST_F(FormEventsTest, HintQueryRestartsAtTheFrontAfterARemoval)
{
    ProbeControl* a = add(1, {0, 0, 10, 10});
    a->setHintText("back");
    ProbeControl* b = add(2, {0, 0, 10, 10});
    ProbeControl* c = add(3, {0, 0, 10, 10});
    std::unique_ptr<Control> detached;
    // c is asked, b leaves the list, and the walk starts over: c a second time, then a, which
    // answers. b is gone by then, so its hook cannot cause another restart.
    b->onEventHook = [&](std::uint32_t id) {
        if (id == QGLEvent::kHintQuery)
            detached.reset(form->detachControl(2));
    };
    HintQueryEventData query;
    query.position = {5, 5};
    EXPECT_TRUE(form->sendEvent(QGLEvent::kHintQuery, &query));
    EXPECT_EQ(query.text, "back");
    EXPECT_EQ(c->count(QGLEvent::kHintQuery), 2u) << "the walk starts again at the frontmost control";

    // Nobody answers: the form's own hint.
    a->setHintText("");
    form->setHintText("form");
    // A fresh query, since the first already carries an answer; (50, 50) also lies outside the
    // small probes still in the form.
    HintQueryEventData again;
    again.position = {50, 50};
    EXPECT_TRUE(form->sendEvent(QGLEvent::kHintQuery, &again));
    EXPECT_TRUE(again.found);
    EXPECT_EQ(again.text, "form");
}

TEST_F(FormEventsTest, MouseReachesEnabledControlsUnderThePointerFrontToBack)
{
    ProbeControl* back = add(1, {0, 0, 50, 50});
    ProbeControl* front = add(2, {20, 20, 70, 70});
    // Layers 6 and 5 put this probe and the next in front of the overlapping pair in layer 3, so
    // both come before that pair in the walk.
    ProbeControl* disabled = add(3, {0, 0, 100, 100}, 6);
    disabled->setEnable(false);
    ProbeControl* invisible = add(4, {0, 0, 100, 100}, 5);
    invisible->setVisible(false);

    auto down = qgltest::press(30, 30);
    EXPECT_FALSE(form->sendEvent(kButton, &down));
    EXPECT_EQ(disabled->events.size(), 0u);
    EXPECT_EQ(invisible->count(kButton), 1u) << "visibility is not consulted for mouse events";
    EXPECT_EQ(front->count(kButton), 1u);
    EXPECT_EQ(back->count(kButton), 1u) << "an unhandled press goes on to the control behind";
    EXPECT_EQ(form->getMouseOverControl(), invisible);

    // A handled press stops the walk; the mouse-over control follows the frontmost hit.
    invisible->setEnable(false);
    front->handles = {kButton};
    back->events.clear();
    EXPECT_TRUE(form->sendEvent(kButton, &down));
    EXPECT_EQ(back->count(kButton), 0u);
    EXPECT_EQ(form->getMouseOverControl(), front);
    EXPECT_EQ(front->count(kEnter), 1u);
}

TEST_F(FormEventsTest, MultiControlMouseOverSendsEnterAndLeaveOnlyForChanges)
{
    form->enableMultiControlMouseOverMode(true);
    ProbeControl* a = add(1, {0, 0, 50, 50});
    ProbeControl* b = add(2, {20, 0, 100, 50});
    // x = 30 lies in both probes (0 to 50 and 20 to 100), x = 80 in b alone, so b stays under the
    // pointer through these moves and gets one enter.
    auto both = qgltest::move(30, 10);
    auto onlyB = qgltest::move(80, 10);
    form->sendEvent(OV::UIA::EventId::kMouseMove, &both);
    EXPECT_EQ(a->count(kEnter), 1u);
    EXPECT_EQ(b->count(kEnter), 1u);

    form->sendEvent(OV::UIA::EventId::kMouseMove, &onlyB);
    EXPECT_EQ(a->count(kLeave), 1u);
    EXPECT_EQ(b->count(kLeave), 0u);
    form->sendEvent(OV::UIA::EventId::kMouseMove, &both);
    EXPECT_EQ(a->count(kEnter), 2u);
    EXPECT_EQ(b->count(kEnter), 1u);
    EXPECT_EQ(form->getMouseOverControls().size(), 2u);

    OV::UIA::MouseEventData out;
    form->sendEvent(kLeave, &out);
    EXPECT_TRUE(form->getMouseOverControls().empty());
    EXPECT_FALSE(form->isMouseInside());
}

TEST_F(FormEventsTest, CaptureControlAloneGetsMouseEventsUntilCancelled)
{
    ProbeControl* holder = add(1, {0, 0, 10, 10});
    ProbeControl* other = add(2, {50, 50, 60, 60});
    auto overOther = qgltest::move(55, 55);
    form->sendEvent(OV::UIA::EventId::kMouseMove, &overOther);
    ASSERT_EQ(form->getMouseOverControl(), other);

    holder->setMouseCapture();
    holder->handles = {OV::UIA::EventId::kMouseMove};
    other->events.clear();
    auto elsewhere = qgltest::move(90, 90);
    EXPECT_TRUE(form->sendEvent(OV::UIA::EventId::kMouseMove, &elsewhere));
    EXPECT_TRUE(other->events.empty());
    // The mouse-over state is frozen during capture: (90, 90) is over neither probe, yet other is
    // not left.
    EXPECT_EQ(form->getMouseOverControl(), other);

    OV::UIA::EventData none;
    EXPECT_TRUE(form->sendEvent(QGLEvent::kCancel, &none));
    EXPECT_EQ(holder->count(QGLEvent::kCancel), 1u);
    EXPECT_FALSE(holder->hasMouseCapture());
}

TEST_F(FormEventsTest, FullyInvalidFormReportsItsRectangleOnceThenOnlyChanges)
{
    ProbeControl* probe = add(1, {10, 10, 20, 20});
    OV::GP::Region region;
    ASSERT_TRUE(form->getInvalidRegion(region, 0xFFFF));
    EXPECT_EQ(qgltest::rectsOf(region), (std::vector<OV::GP::Rect>{{0, 0, 100, 100}}));
    // Reporting the whole form also clears the aspects of the probe inside it; otherwise the next
    // call would report the probe again.
    EXPECT_EQ(probe->getInvalidAspects(), 0u);

    EXPECT_FALSE(form->getInvalidRegion(region, 0xFFFF));
    probe->invalidate();
    form->invalidateRect({60, 60, 70, 65});
    ASSERT_TRUE(form->getInvalidRegion(region, 0xFFFF));
    // 10 x 10 for the probe and 10 x 5 for the rectangle. The region held the whole form before,
    // so the sum also shows that its old content is replaced.
    EXPECT_EQ(qgltest::areaOf(region), 100 + 50);
    EXPECT_EQ(region.testRect({10, 10, 20, 20}), OV::GP::Region::kRectIn);
    EXPECT_EQ(region.testRect({60, 60, 70, 65}), OV::GP::Region::kRectIn);

    // Moving a visible control repaints where it was and where it goes.
    probe->setPosition({30, 10, 40, 20});
    ASSERT_TRUE(form->getInvalidRegion(region, 0xFFFF));
    EXPECT_EQ(qgltest::areaOf(region), 200);
}

TEST_F(FormEventsTest, CachedOpaqueLayersSkipHiddenDrawing)
{
    form->setBackgroundColor(0x80FFFFFF); // a transparent background: the opaque data counts
    ProbeControl* covered = add(1, {10, 10, 20, 20}, 2);
    ProbeControl* cover = add(2, {0, 0, 30, 30}, 4, true);
    ProbeControl* under7 = add(3, {50, 50, 60, 60}, 6);
    ProbeControl* top = add(4, {40, 40, 70, 70}, 7, true);
    ASSERT_EQ(form->getORBMode(), eORBCached);

    OV::UIA::Picture picture;
    picture.setSize(100, 100, true);
    OV::GP::Region all(OV::GP::Rect{0, 0, 100, 100});
    form->onDraw(picture, all);
    EXPECT_EQ(covered->draws, 0);
    EXPECT_EQ(cover->draws, 1);
    EXPECT_EQ(under7->draws, 1) << "layer 7 never hides anything";
    EXPECT_EQ(top->draws, 1);

    OV::GP::Region opaque;
    EXPECT_TRUE(form->getOpaqueRegion(opaque));
    // cover gives 30 x 30 = 900; top would add another 900 if layer 7 counted.
    EXPECT_EQ(qgltest::areaOf(opaque), 900) << "only layers below 7 are counted";

    // Without the cache everything under the region is drawn.
    form->setORBMode(eORBNone);
    form->onDraw(picture, all);
    EXPECT_EQ(covered->draws, 1);
}

TEST_F(FormEventsTest, OpaqueBackgroundCoversTheForm)
{
    form->setBackgroundColor(0xFF123456);
    EXPECT_FALSE(form->isTransparent());
    OV::GP::Region opaque;
    EXPECT_TRUE(form->getOpaqueRegion(opaque));
    EXPECT_EQ(qgltest::rectsOf(opaque), (std::vector<OV::GP::Rect>{{0, 0, 100, 100}}));
}

TEST_F(FormEventsTest, DrawingPaintsBackgroundAndControlsInsideTheRegionOnly)
{
    form->setBackgroundColor(0xFF0000FF);
    ProbeControl* inside = add(1, {10, 10, 30, 30});
    inside->colour = 0xFF00FF00;
    ProbeControl* outside = add(2, {60, 60, 80, 80});
    OV::UIA::Picture picture;
    picture.setSize(100, 100, true);
    // A colour that neither the form nor the inside probe paints, so a pixel they touch outside
    // the region shows.
    picture.clear(0xFF000000);
    OV::GP::Region region(OV::GP::Rect{0, 0, 40, 40});
    form->onDraw(picture, region);
    EXPECT_EQ(outside->draws, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            std::uint32_t expected = 0xFF000000;
            // Right and bottom edges are exclusive: along y = 20, x = 29 is still the probe's
            // green, x = 30 is background, and x = 40 keeps the black from clear().
            if (x < 40 && y < 40)
                expected = (x >= 10 && x < 30 && y >= 10 && y < 30) ? 0xFF00FF00 : 0xFF0000FF;
            ASSERT_EQ(*picture.pixelAddress(x, y), expected) << x << "," << y;
        }
}
