// The form manager: stacking layout, size queries, hints, key focus, selection, the overlay
// control, the update region and the fixed table of forms.

#include "CoreFixture.h"

#include <memory>

#include "qgl/Events.h"
#include "qgl/FormManager.h"
#include "qgl/Frame.h"
#include "uia/EventIds.h"

using namespace OV::QGL;
using qgltest::ProbeControl;
using qgltest::makeProbe;

namespace {

// A frame without a native window that records what the form manager asks of it.
class TestFrame : public WindowingFrame {
public:
    // Handing the manager to the base constructor is the only step the tests take to join the two.
    // From then on calls made through a form reach this frame, as the screen translation at the
    // end of the file shows.
    explicit TestFrame(FormManager* manager) : WindowingFrame(nullptr, manager, false) {}
    const OV::UIA::WindowBase* getWindowBase() const override { return nullptr; }
    OV::UIA::WindowBase* getWindowBase() override { return nullptr; }
    bool isFrameNull() const override { return true; }
    void setFrameKeyFocus() override { ++keyFocusRequests; }
    void releaseFrameKeyFocus() override {}
    OV::GP::Point getFrameSize() const override { return {}; }
    void setFrameSize(const OV::GP::Point&) override {}
    void frameToWindow(OV::GP::Point&) const override {}
    // Only x is shifted, by a round 1000, so a translated point shows whether it passed through
    // the frame, and its y still holds just the form's offset in the stack.
    void frameToScreen(OV::GP::Point& point) const override { point.x += 1000; }
    void invalidateFrame() override {}
    void invalidateFrameRect(const OV::GP::Rect&) override {}
    void setFrameCursor(void* cursor) override { this->cursor = cursor; }
    void resetFrameCursor() override { cursor = nullptr; }
    void onShowOverlayControl(OV::GP::Rect&) override {}
    void onHideOverlayControl() override {}

    int keyFocusRequests = 0;
    void* cursor = nullptr;
};

// Replaces the two hint hooks with a log, so the timing can be checked without a window. The
// manager never sets tick; the test advances it, and showHint stamps each entry with its current
// value.
class HintRecorder : public FormManager {
public:
    struct Shown {
        int tick;
        OV::GP::Point position;
        std::string text;
        bool first;
    };
    void showHint(OV::GP::Point position, const std::string& text, bool first) override
    {
        shown.push_back({tick, position, text, first});
    }
    void hideHint() override { ++hides; }
    std::vector<Shown> shown;
    int hides = 0;
    int tick = 0;
};

class FormManagerTest : public qgltest::ToolkitTest {
protected:
    // A form of the given size with its controls, initialised.
    std::unique_ptr<Form> makeForm(OV::GP::Point size)
    {
        // The caller keeps ownership, since addForm gets a raw pointer. In the tests the form is
        // declared after the manager and so is destroyed before it, which is why most of them call
        // resetForms while the form still exists.
        auto form = std::make_unique<Form>();
        form->resize(size);
        form->init();
        return form;
    }
};

// Notes the control's ID and new state in arrival order, so one log shared by several controls
// also shows which of them was told first.
struct SelectionLog : ControlListener {
    std::vector<std::pair<std::uint32_t, bool>> seen;
    bool onControlEvent(std::uint32_t id, std::uint32_t event, ControlEventData* data) override
    {
        // The payload is cast without a runtime check, so the event must be tested first: selected
        // is read only for kSelected.
        if (event == ControlEvent::kSelected)
            seen.emplace_back(id, static_cast<SelectedControlEventData*>(data)->selected);
        return false;
    }
};

} // namespace

TEST_F(FormManagerTest, VisibleFormsAreStackedTopToBottom)
{
    FormManager manager;
    auto first = makeForm({300, 100});
    auto second = makeForm({200, 50});
    manager.addForm(first.get(), false);
    manager.addForm(second.get(), true);
    // The first form was added hidden and takes up no room, so the second starts at y 0 although
    // it comes later in the table.
    EXPECT_EQ(manager.findEntry(*second)->position, (OV::GP::Rect{0, 0, 200, 50}));
    EXPECT_EQ(manager.getSize(), (OV::GP::Point{200, 50}));

    manager.setVisible(*first, true);
    // Position follows the order of adding, not of showing: the form shown last still goes on top
    // and pushes the other down by its height of 100.
    EXPECT_EQ(manager.findEntry(*first)->position, (OV::GP::Rect{0, 0, 300, 100}));
    EXPECT_EQ(manager.findEntry(*second)->position, (OV::GP::Rect{0, 100, 200, 150}));
    // The overlay form spans the whole stack: the wider of 300 and 200, and the heights 100 + 50 =
    // 150.
    EXPECT_EQ(manager.getOverlayForm().getVisibleSize(), (OV::GP::Point{300, 150}));

    // Swapping shows the second in the first's place; hiding a form tells its mouse-over control.
    ProbeControl* hovered = makeProbe(1, {0, 0, 300, 100});
    // The form takes the probe over and destroys it with its other controls, so the raw pointer is
    // valid only as long as the form keeps it.
    first->addControl(hovered);
    auto over = qgltest::move(5, 5);
    manager.sendEvent(OV::UIA::EventId::kMouseMove, &over);
    // Without a control under the mouse the swap would have nobody to notify, and the leave count
    // below would prove nothing.
    ASSERT_EQ(first->getMouseOverControl(), hovered);
    manager.swapVisibility(*first, *second);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(hovered->count(OV::UIA::EventId::kMouseLeave), 1u);
    EXPECT_EQ(manager.findEntry(*second)->position, (OV::GP::Rect{0, 0, 200, 50}));
    manager.resizeForm(*second, 250, 70);
    EXPECT_EQ(second->getVisibleSize(), (OV::GP::Point{250, 70}));
    EXPECT_EQ(manager.getSize(), (OV::GP::Point{250, 70}));

    // Removing deinitialises the form but does not destroy it; the unique_ptr still owns it, so it
    // can be asked for its state afterwards.
    manager.removeForm(first.get());
    EXPECT_EQ(manager.getFormCount(), 1u);
    EXPECT_FALSE(first->isInitialized());
}

// Forms past the table's 128 entries used to be written beyond it; they are not taken.
TEST_F(FormManagerTest, TableOfFormsTakesNoMoreThan128)
{
    FormManager manager;
    std::vector<std::unique_ptr<Form>> forms;
    for (int i = 0; i < 129; ++i)
        forms.push_back(makeForm({10, 1}));
    // The result is the new number of forms, not an index: the first call gives 1 and the last
    // 128. That leaves 0 free to mean refusal.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(manager.addForm(forms[std::size_t(i)].get(), true), std::uint32_t(i + 1));
    EXPECT_EQ(manager.addForm(forms[128].get(), true), 0u);
    EXPECT_EQ(manager.getFormCount(), 128u);
    // The refused form must not be left pointing at a container that does not list it. The height
    // agrees: 128 forms of one pixel give 128, not 129.
    EXPECT_EQ(forms[128]->getFormContainer(), nullptr);
    EXPECT_EQ(manager.getSize(), (OV::GP::Point{10, 128}));
}

TEST_F(FormManagerTest, SizeQueriesAnswerOnlyForOneResizableForm)
{
    FormManager manager;
    TestFrame frame(&manager);
    auto form = makeForm({400, 300});
    form->setResizable(true, {200, 150});
    manager.addForm(form.get(), true);

    // The manager passes on the form's own minimum of 200 x 150, not its current 400 x 300, and
    // sets the lowest flag bit to mark the query as answered.
    OV::UIA::SizeLimitsEventData limits;
    EXPECT_TRUE(manager.sendEvent(OV::UIA::EventId::kSizeLimits, &limits));
    EXPECT_EQ(limits.flags & 1, 1u);
    EXPECT_EQ(limits.size, (OV::GP::Point{200, 150}));

    auto other = makeForm({10, 10});
    manager.addForm(other.get(), true);
    // A fresh structure is needed, as the first one already has its flag set. With two visible
    // forms there is no single minimum to report, so the event is not handled and the flags stay
    // 0, although the first form is still resizable.
    OV::UIA::SizeLimitsEventData unanswered;
    EXPECT_FALSE(manager.sendEvent(OV::UIA::EventId::kSizeLimits, &unanswered));
    EXPECT_EQ(unanswered.flags, 0u);
    manager.resetForms();
}

TEST_F(FormManagerTest, HintShowsAfterTheTimeoutAndRefreshesEvery13Ticks)
{
    HintRecorder manager;
    auto form = makeForm({100, 100});
    ProbeControl* tip = makeProbe(1, {10, 10, 50, 50});
    tip->setHintText("Gain");
    form->addControl(tip);
    manager.addForm(form.get(), true);
    manager.setHintsEnabled(true);

    auto over = qgltest::move(20, 30);
    manager.sendEvent(OV::UIA::EventId::kMouseMove, &over);
    OV::UIA::TimerEventData timer;
    // The loop counts in the recorder's own tick, so each entry carries the number of the timer
    // event that caused it. It stops at 38 because 12 + 13 + 13 = 38, the second refresh.
    for (manager.tick = 1; manager.tick <= 38; ++manager.tick)
        manager.sendEvent(OV::UIA::EventId::kTimer, &timer);
    ASSERT_EQ(manager.shown.size(), 3u);
    EXPECT_EQ(manager.shown[0].tick, 12);
    EXPECT_TRUE(manager.shown[0].first);
    // The expected position differs from the pointer, which is at (20, 30).
    EXPECT_EQ(manager.shown[0].position, (OV::GP::Point{30, 20}));
    EXPECT_EQ(manager.shown[0].text, "Gain");
    EXPECT_EQ(manager.shown[1].tick, 25);
    EXPECT_FALSE(manager.shown[1].first);
    EXPECT_EQ(manager.shown[2].tick, 38);

    // The manager may have called hideHint before this point, so only the increase counts.
    const int hidesBefore = manager.hides;
    // (80, 80) is still inside the form but outside the hint's control, which ends at 50, so
    // leaving the control is enough to hide the hint.
    auto away = qgltest::move(80, 80);
    manager.sendEvent(OV::UIA::EventId::kMouseMove, &away);
    EXPECT_GT(manager.hides, hidesBefore);
    // Thirty ticks are longer than both the first delay of 12 and the refresh of 13, so a hint
    // still pending would show up here.
    for (int i = 0; i < 30; ++i)
        manager.sendEvent(OV::UIA::EventId::kTimer, &timer);
    EXPECT_EQ(manager.shown.size(), 3u);
    manager.resetForms();
}

TEST_F(FormManagerTest, KeyFocusElementGetsKeysFirstAndLosesFocusOnAPressElsewhere)
{
    FormManager manager;
    TestFrame frame(&manager);
    auto form = makeForm({100, 100});
    ProbeControl* focused = makeProbe(1, {0, 0, 10, 10});
    ProbeControl* other = makeProbe(2, {50, 50, 60, 60});
    // The probe reports key presses as handled, which is what makes sendEvent return true below.
    focused->handles = {OV::UIA::EventId::kKeyDown};
    form->addControl(focused);
    form->addControl(other);
    manager.addForm(form.get(), true);

    // The test calls the form's notification directly instead of going through the control. The
    // form passes it up to the manager, which also switches the frame to modal key input.
    form->onControlKeyFocusChanged(*focused, true);
    EXPECT_EQ(manager.getKeyFocusElement(), focused);
    EXPECT_TRUE(frame.getModalKeyInput());
    OV::UIA::KeyEventData key;
    EXPECT_TRUE(manager.sendEvent(OV::UIA::EventId::kKeyDown, &key));
    EXPECT_EQ(focused->count(OV::UIA::EventId::kKeyDown), 1u);
    EXPECT_EQ(other->count(OV::UIA::EventId::kKeyDown), 0u);

    // (90, 90) lies in neither control, so the release and the press after it differ only in their
    // kind, and only the press may end the focus.
    auto release = qgltest::press(90, 90, OV::UIA::MouseButtonEventData::kRelease);
    manager.sendEvent(OV::UIA::EventId::kMouseButton, &release);
    EXPECT_EQ(manager.getKeyFocusElement(), focused) << "a release keeps the focus";
    auto down = qgltest::press(90, 90);
    manager.sendEvent(OV::UIA::EventId::kMouseButton, &down);
    EXPECT_EQ(manager.getKeyFocusElement(), nullptr);
    EXPECT_EQ(focused->count(QGLEvent::kReleaseKeyFocus), 1u);
    frame.setModalKeyInput(false);
    manager.resetForms();
}

// Emptying a form used to leave the window's key focus on a destroyed control, which the next key
// event was sent to.
TEST_F(FormManagerTest, EmptyingAFormTakesTheKeyFocusFromItsControls)
{
    FormManager manager;
    TestFrame frame(&manager);
    auto form = makeForm({100, 100});
    ProbeControl* focused = makeProbe(1, {0, 0, 10, 10});
    form->addControl(focused);
    manager.addForm(form.get(), true);
    form->onControlKeyFocusChanged(*focused, true);
    ASSERT_EQ(manager.getKeyFocusElement(), focused);
    form->removeAllControls();
    // The probe is destroyed by now, so focused dangles and must not be dereferenced; the test
    // only asks the manager.
    EXPECT_EQ(manager.getKeyFocusElement(), nullptr);
    OV::UIA::KeyEventData key;
    EXPECT_FALSE(manager.sendEvent(OV::UIA::EventId::kKeyDown, &key));
    frame.setModalKeyInput(false);
    manager.resetForms();
}

// A form manager going away with its overlay shown used to destroy the caller's control.
TEST_F(FormManagerTest, OverlayControlOutlivesItsManager)
{
    // Declared outside the block so that it outlives the manager, which is destroyed at the
    // closing brace.
    auto popup = std::unique_ptr<ProbeControl>(makeProbe(5, {0, 0, 10, 10}));
    {
        FormManager manager;
        auto form = makeForm({50, 50});
        manager.addForm(form.get(), true);
        manager.showOverlayControl(*popup);
        manager.resetForms();
        // Shown a second time after the forms are gone, so that the manager's destructor runs with
        // an overlay in place.
        manager.showOverlayControl(*popup);
    }
    EXPECT_EQ(popup->getID(), 5u);
}

TEST_F(FormManagerTest, SelectingAThenBDeselectsAFirst)
{
    FormManager manager;
    TestFrame frame(&manager);
    auto form = makeForm({100, 100});
    ProbeControl* a = makeProbe(1, {0, 0, 10, 10});
    ProbeControl* b = makeProbe(2, {20, 0, 30, 10});
    a->setSelectable(true);
    b->setSelectable(true);
    SelectionLog log;
    a->addEventListener(&log);
    b->addEventListener(&log);
    form->addControl(a);
    form->addControl(b);
    manager.addForm(form.get(), true);

    auto onA = qgltest::press(5, 5);
    manager.sendEvent(OV::UIA::EventId::kMouseButton, &onA);
    EXPECT_EQ(manager.getSelectedControl(), a);
    auto onB = qgltest::press(25, 5);
    manager.sendEvent(OV::UIA::EventId::kMouseButton, &onB);
    EXPECT_EQ(manager.getSelectedControl(), b);
    // The order is the point: control 1 hears of its loss before control 2 hears of its selection,
    // so listeners never see two selected controls at once.
    EXPECT_EQ(log.seen, (std::vector<std::pair<std::uint32_t, bool>>{{1, true}, {1, false}, {2, true}}));
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());

    // Hiding the selected control clears the selection.
    b->setVisible(false);
    EXPECT_EQ(manager.getSelectedControl(), nullptr);
    manager.resetForms();
}

TEST_F(FormManagerTest, OverlayControlSeesMouseAndWheelEventsFirst)
{
    FormManager manager;
    TestFrame frame(&manager);
    auto form = makeForm({100, 100});
    ProbeControl* below = makeProbe(1, {0, 0, 100, 100});
    below->handles = {OV::UIA::EventId::kMouseButton, OV::UIA::EventId::kMouseWheel};
    form->addControl(below);
    manager.addForm(form.get(), true);

    auto popup = std::unique_ptr<ProbeControl>(makeProbe(77, {10, 10, 40, 40}, 7));
    // Both controls would accept the same events, so the counts tell which one was asked first.
    popup->handles = {OV::UIA::EventId::kMouseButton, OV::UIA::EventId::kMouseWheel};
    ASSERT_TRUE(manager.showOverlayControl(*popup));
    auto inside = qgltest::press(20, 20);
    EXPECT_TRUE(manager.sendEvent(OV::UIA::EventId::kMouseButton, &inside));
    EXPECT_EQ(popup->count(OV::UIA::EventId::kMouseButton), 1u);
    EXPECT_EQ(below->count(OV::UIA::EventId::kMouseButton), 0u);

    OV::UIA::MouseWheelEventData wheel;
    // (90, 90) is outside the popup, which ends at 40, yet the wheel still goes to it and not to
    // the control under the pointer. While an overlay is shown, wheel events are not routed by
    // position.
    wheel.x = 90;
    wheel.y = 90;
    wheel.delta = -1;
    EXPECT_TRUE(manager.sendEvent(OV::UIA::EventId::kMouseWheel, &wheel));
    EXPECT_EQ(popup->count(OV::UIA::EventId::kMouseWheel), 1u);
    EXPECT_EQ(below->count(OV::UIA::EventId::kMouseWheel), 0u);

    EXPECT_TRUE(manager.hideOverlayControl());
    EXPECT_EQ(popup->getForm(), nullptr) << "hiding detaches; the caller owns the control";
    EXPECT_TRUE(manager.sendEvent(OV::UIA::EventId::kMouseWheel, &wheel));
    EXPECT_EQ(below->count(OV::UIA::EventId::kMouseWheel), 1u);
    manager.resetForms();
}

TEST_F(FormManagerTest, UpdateRegionCollectsFormsInWindowCoordinates)
{
    FormManager manager;
    auto top = makeForm({100, 40});
    auto bottom = makeForm({100, 60});
    ProbeControl* probe = makeProbe(1, {5, 5, 15, 15});
    bottom->addControl(probe);
    manager.addForm(top.get(), true);
    manager.addForm(bottom.get(), true);

    OV::GP::Region region;
    manager.getUpdateRegion(region);
    EXPECT_EQ(qgltest::rectsOf(region), (std::vector<OV::GP::Rect>{{0, 0, 100, 100}})) << "the first is whole";
    // Fetching the region uses it up: the second call also replaces the rectangle left in the
    // argument by the first.
    manager.getUpdateRegion(region);
    EXPECT_TRUE(region.isEmpty()) << "nothing changed";

    probe->invalidate();
    {
        // While the lock is held the call leaves its argument alone and keeps the pending change,
        // which is delivered once the block has ended.
        FormContainer::LayoutLock lock(manager);
        OV::GP::Region untouched(OV::GP::Rect{1, 1, 2, 2});
        manager.getUpdateRegion(untouched);
        EXPECT_EQ(qgltest::rectsOf(untouched), (std::vector<OV::GP::Rect>{{1, 1, 2, 2}}));
    }
    manager.getUpdateRegion(region);
    // The probe's rectangle is relative to its form, which starts below the 40 pixels of the top
    // one: y 5 to 15 becomes 45 to 55.
    EXPECT_EQ(qgltest::rectsOf(region), (std::vector<OV::GP::Rect>{{5, 45, 15, 55}}));

    // Point translations go through the frame for screen coordinates.
    TestFrame frame(&manager);
    OV::GP::Point point{1, 2};
    bottom->translatePointToScreen(point);
    // The form's offset gives y 2 + 40 = 42, then the frame adds 1000 to x.
    EXPECT_EQ(point, (OV::GP::Point{1001, 42}));
    manager.resetForms();
}
