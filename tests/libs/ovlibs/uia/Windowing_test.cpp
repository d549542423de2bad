// The headless windowing: window life cycle events, sizes, dirty regions painted from the main
// loop into the pixel store, modal dialogs on the main loop, and the shared input state,
// clipboard and cursors.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <set>
#include <vector>

#include "gp/Region.h"
#include "platform/RunLoop.h"
#include "uia/Application.h"
#include "uia/ClipBoard.h"
#include "uia/Cursor.h"
#include "uia/DeviceContext.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/Window.h"

using namespace OV::UIA;

namespace {

// Records its events; paints a picture of one colour into the window on 1000002.
class RecordingWindow : public StandaloneWindow {
public:
    // The id is logged before anything else, so the log keeps the order of delivery. The cast of
    // data to DeviceContext holds for kPaint alone; other ids carry other data or none that is
    // looked at here. The answer is false for each event, the paint included.
    bool onEvent(std::uint32_t id, void* data) override
    {
        events.push_back(id);
        if (id == EventId::kPaint) {
            // The picture covers the whole window and not just its dirty part, so one paint also
            // recolours pixels outside the invalidated rectangles.
            Picture picture;
            const OV::GP::Point size = getSize(true);
            picture.setSize(size.x, size.y, true);
            picture.clear(colour);
            static_cast<DeviceContext*>(data)->updateFromPicture(picture, false);
        }
        return false;
    }
    std::vector<std::uint32_t> events;
    std::uint32_t colour = 0xFF112233;
};

// Unlike the window above it draws nothing: a paint is logged like other events, and the dialog
// tests look at no pixels.
class RecordingDialog : public Dialog {
public:
    bool onEvent(std::uint32_t id, void*) override
    {
        events.push_back(id);
        return false;
    }
    std::vector<std::uint32_t> events;
};

class WindowingTest : public ::testing::Test {
protected:
    void SetUp() override { OV::GP::Region::init(); }
    void TearDown() override
    {
        // Leave no queued paint of a test behind.
        while (platform::RunLoop::instance().iterate(false)) {
        }
        // Has to follow the drain above, since a paint run there still works on the window's dirty
        // region.
        OV::GP::Region::deInit();
    }
    // Takes the rectangle as left, top, right, bottom: {100, 50, 300, 200} is a window at (100,
    // 50) that is 200 wide and 150 high. The flag tells create that the rectangle is filled in.
    static Window::CreateData at(OV::GP::Rect rect)
    {
        Window::CreateData data;
        data.flags = Window::CreateData::kRectGiven;
        data.rect = rect;
        return data;
    }
};

} // namespace

TEST_F(WindowingTest, LifeCycleEventsAndTheWindowList)
{
    RecordingWindow window;
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{0, 0}));
    // The list is shared by the whole process, so the test compares with the count before create
    // instead of a fixed number.
    const std::size_t listed = Application::getWindowCount();
    ASSERT_TRUE(window.create(at({100, 50, 300, 200})));
    EXPECT_FALSE(window.create(at({0, 0, 1, 1}))) << "one native window per object";
    EXPECT_TRUE(window.hasPlatformWindow());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Application::getWindowCount(), listed + 1);
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{200, 150}));
    OV::GP::Point point{1, 2};
    // Adds the window's origin to the point in place: (1, 2) in a window at (100, 50) becomes
    // (101, 52).
    window.toScreen(point);
    EXPECT_EQ(point, (OV::GP::Point{101, 52}));

    // The window already has this size, so no event follows; only the change to 220 by 160 is
    // reported. The second destroy is silent as well, which leaves three events. No kPaint is
    // among them, because the main loop does not run between create and destroy.
    window.setSize({200, 150}, true);
    window.setSize({220, 160}, true);
    window.destroy();
    window.destroy();
    EXPECT_EQ(window.events, (std::vector<std::uint32_t>{EventId::kWindowCreated, EventId::kWindowResized,
                                                         EventId::kWindowGone}));
    EXPECT_EQ(Application::getWindowCount(), listed);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowingTest, InvalidationPaintsIntoThePixelStoreFromTheMainLoop)
{
    RecordingWindow window;
    ASSERT_TRUE(window.create(at({0, 0, 8, 4})));
    // Runs off the work that create queued. Without this the first paint would be merged with, or
    // counted beside, the one caused by the invalidations below.
    while (platform::RunLoop::instance().iterate(false)) {
    }
    window.events.clear();
    // A colour other than the default one, so that the pixel read at the end can't come from the
    // paint after create.
    window.colour = 0xFFABCDEF;
    window.invalidateRect({1, 1, 3, 3});
    window.invalidateRect({5, 0, 6, 1});
    EXPECT_FALSE(window.getDirtyRegion().isEmpty());
    EXPECT_TRUE(window.events.empty()) << "painting waits for the main loop";
    while (platform::RunLoop::instance().iterate(false)) {
    }
    EXPECT_EQ(window.events, (std::vector<std::uint32_t>{EventId::kPaint})) << "one paint for both rectangles";
    EXPECT_TRUE(window.getDirtyRegion().isEmpty());
    // The last column and row of the 8 by 4 window, outside both invalidated rectangles: the pixel
    // store received the full picture.
    EXPECT_EQ(*window.getPixelStore().pixelAddress(7, 3), 0xFFABCDEFu);
    EXPECT_FALSE(window.paintNow()) << "nothing left to paint";
    window.destroy();
    // A destroyed window takes no invalidation.
    window.invalidate();
    EXPECT_TRUE(window.getDirtyRegion().isEmpty());
}

TEST_F(WindowingTest, ModalDialogsNestOnTheMainLoop)
{
    RecordingDialog outer;
    RecordingDialog inner;
    std::uint32_t innerCode = 0;
    // Queued before the outer dialog exists, the callback runs once outer.doDialog iterates the
    // main loop, hence already inside the outer modal loop. Its own doDialog call then blocks
    // there until the inner dialog has ended.
    platform::RunLoop::instance().callAfter(std::chrono::microseconds(0), [&] {
        EXPECT_TRUE(outer.isInModalLoop());
        // The end is posted before the inner loop starts and is picked up by that loop; a dialog
        // without a posted end would keep the test waiting forever.
        inner.postEndDialog(4);
        innerCode = inner.doDialog(WindowingTest::at({0, 0, 10, 10}));
        // Reached only after the inner dialog has returned 4, so the loops end in reverse order of
        // their start, each with its own code.
        outer.postEndDialog(9);
    });
    EXPECT_EQ(outer.doDialog(at({0, 0, 20, 20})), 9u);
    EXPECT_EQ(innerCode, 4u);
    EXPECT_FALSE(outer.isInModalLoop());
    EXPECT_FALSE(outer.hasPlatformWindow());
    EXPECT_EQ(inner.events.back(), EventId::kWindowGone);

    // Ended before its loop starts: the loop does not run.
    struct EndsOnCreate : RecordingDialog {
        // Ends the dialog from within its creation event, while doDialog has not yet entered the
        // loop. The code 2 must still reach the caller, and the window must be gone afterwards.
        bool onEvent(std::uint32_t id, void* data) override
        {
            if (id == EventId::kWindowCreated)
                endDialog(2);
            return RecordingDialog::onEvent(id, data);
        }
    } ends;
    EXPECT_EQ(ends.doDialog(at({0, 0, 5, 5})), 2u);
    EXPECT_FALSE(ends.hasPlatformWindow());
}

TEST_F(WindowingTest, InjectedInputArrivesAsTheNativeLayerDeliversIt)
{
    struct Input : StandaloneWindow {
        bool onEvent(std::uint32_t id, void* data) override
        {
            if (id == EventId::kMouseButton) {
                const auto* b = static_cast<MouseButtonEventData*>(data);
                buttons.push_back({b->button, b->action, b->modifiers});
            } else if (id == EventId::kMouseWheel) {
                const auto* w = static_cast<MouseWheelEventData*>(data);
                // The signed delta is stored as unsigned to fit the array type, so -3 is compared
                // as std::uint32_t(-3). The third element is unused for wheels.
                wheels.push_back({w->axis, std::uint32_t(w->delta), 0});
            } else if (id == EventId::kMouseDrag || id == EventId::kMouseMove) {
                moves.push_back(id);
            }
            return false;
        }
        std::vector<std::array<std::uint32_t, 3>> buttons;
        std::vector<std::array<std::uint32_t, 3>> wheels;
        std::vector<std::uint32_t> moves;
    } window;
    ASSERT_TRUE(window.create(at({0, 0, 50, 50})));
    constexpr std::uint32_t L = MouseButtonEventData::kLeft, R = MouseButtonEventData::kRight;
    // With the left button held, the move to (2, 2) arrives as kMouseDrag; after the release, the
    // move to (3, 3) is a plain kMouseMove.
    window.injectMouseButton({1, 1}, L, true, 0);
    window.injectMouseMove({2, 2}, 0);
    window.injectMouseButton({1, 1}, L, false, 0);
    window.injectMouseMove({3, 3}, 0);
    // The second press at the same point is delivered as kDoubleClick in place of kPress, while
    // its release stays an ordinary one.
    window.injectMouseButton({1, 1}, L, true, 0);
    window.injectMouseButton({1, 1}, L, false, 0);
    // Control with the left button is delivered as the right button, and Control is taken out of
    // the modifiers: Control and Shift leave kShift on the press, Control alone leaves 0 on the
    // release.
    window.injectMouseButton({1, 1}, L, true, Modifier::kControl | Modifier::kShift);
    window.injectMouseButton({1, 1}, L, false, Modifier::kControl);
    EXPECT_EQ(window.buttons, (std::vector<std::array<std::uint32_t, 3>>{
                                  {L, MouseButtonEventData::kPress, 0},
                                  {L, MouseButtonEventData::kRelease, 0},
                                  {L, MouseButtonEventData::kDoubleClick, 0},
                                  {L, MouseButtonEventData::kRelease, 0},
                                  {R, MouseButtonEventData::kPress, Modifier::kShift},
                                  {R, MouseButtonEventData::kRelease, 0},
                              }));
    EXPECT_EQ(window.moves, (std::vector<std::uint32_t>{EventId::kMouseDrag, EventId::kMouseMove}));
    EXPECT_EQ(InputState::getSyncMouseButtons(), 0u);

    // One injected movement with both components becomes two events, the horizontal 2 first and
    // then the vertical -3.
    window.injectMouseWheel({1, 1}, 2, -3, 0);
    EXPECT_EQ(window.wheels, (std::vector<std::array<std::uint32_t, 3>>{
                                 {MouseWheelEventData::kHorizontal, 2u, 0}, {MouseWheelEventData::kVertical, std::uint32_t(-3), 0}}));
    window.destroy();
}

TEST_F(WindowingTest, SharedStateClipboardCursorsAndWorkspace)
{
    // This state is static and outlives the test, so each value is put back after it was checked,
    // and the clipboard is cleared at the end.
    InputState::setModalKeyInput(true);
    EXPECT_TRUE(InputState::getModalKeyInput());
    InputState::setModalKeyInput(false);
    InputState::setSyncMouseButtons(1);
    EXPECT_EQ(InputState::getSyncMouseButtons(), 1u);
    InputState::setSyncMouseButtons(0);

    ClipBoard::clear();
    TextClipBoardFormat text;
    EXPECT_FALSE(ClipBoard::getFormat(text));
    text.setValue("Grand Piano");
    ClipBoard::setFormat(text);
    TextClipBoardFormat back;
    ASSERT_TRUE(ClipBoard::getFormat(back));
    EXPECT_EQ(back.getValue(), "Grand Piano");
    ClipBoard::clear();

    // The set drops duplicates, so equal sizes prove that the standard cursors all have different
    // handles.
    std::set<void*> cursors(CursorManager::s_hStdCursors.begin(), CursorManager::s_hStdCursors.end());
    EXPECT_EQ(cursors.size(), CursorManager::s_hStdCursors.size());
    EXPECT_EQ(cursors.count(nullptr), 0u);

    OV::GP::Rect workspace;
    Window::getDesktopWorkspaceRect(workspace);
    EXPECT_FALSE(workspace.isEmpty());

    KeyEventData enter;
    // Key and modifiers share one value; code() strips the Shift bit and reports kEnter as
    // kReturn.
    enter.key = KeyCode::kEnter | Modifier::kShift;
    EXPECT_EQ(enter.code(), KeyCode::kReturn);
}

namespace {

// Answers the ideal-size query with a fixed size.
class SizedWindow : public RecordingWindow {
public:
    // The base class logs the query first and its false is ignored. True is returned only when a
    // size was written; with answers off the query is still logged but stays unanswered.
    bool onEvent(std::uint32_t id, void* data) override
    {
        RecordingWindow::onEvent(id, data);
        if (id == EventId::kIdealSize && answers) {
            static_cast<IdealSizeEventData*>(data)->size = {320, 240};
            return true;
        }
        return false;
    }
    bool answers = true;
};

} // namespace

TEST_F(WindowingTest, WindowStatesAndPlacementWithoutADisplay)
{
    SizedWindow window;
    EXPECT_EQ(window.getPosition(false), (OV::GP::Point{-1, -1})) << "never created";
    WindowState untouched;
    // A marker value: getState must leave the structure untouched for a window that was never
    // created.
    untouched.kind = 7;
    window.getState(untouched);
    EXPECT_EQ(untouched.kind, 7);
    ASSERT_TRUE(window.create(at({100, 50, 300, 200})));

    EXPECT_FALSE(window.isIdealSize());
    window.idealSize();
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{320, 240}));
    EXPECT_TRUE(window.isIdealSize());
    window.answers = false;
    EXPECT_TRUE(window.isIdealSize()) << "without an answer any size is ideal";

    // Minimising keeps the normal placement: the state read below still has position (100, 50) and
    // size 320 by 240.
    window.minimize();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(window.isIdealSize());
    WindowState state;
    window.getState(state);
    EXPECT_EQ(state.show, 2);
    EXPECT_EQ(state.position, (OV::GP::Point{100, 50}));
    EXPECT_EQ(state.size, (OV::GP::Point{320, 240}));
    EXPECT_EQ(state.kind, 3);
    window.normalSize();
    EXPECT_TRUE(window.isNormalSize());
    EXPECT_FALSE(window.isMaximized());

    window.events.clear();
    // Entering and leaving are each done twice, but the repeats change nothing, so just two resize
    // events are logged.
    window.setFullScreenMode({0, 0});
    window.setFullScreenMode({0, 0});
    EXPECT_TRUE(window.isFullScreenMode());
    window.resetFullScreenMode();
    window.resetFullScreenMode();
    EXPECT_EQ(window.events, (std::vector<std::uint32_t>{EventId::kWindowResized, EventId::kWindowResized}));

    window.events.clear();
    // Hiding logs nothing, the first show(true) announces itself, and the second finds the window
    // visible and stays silent.
    window.show(false);
    window.show(true);
    window.show(true);
    EXPECT_EQ(window.events, std::vector<std::uint32_t>{EventId::kAboutToShow});

    // A stored placement; a size larger than every display together is not applied.
    WindowState stored;
    stored.show = 0;
    stored.position = {10, 20};
    // The width of 5000 is too large, so the window keeps 320 by 240, while the position and the
    // hidden state are still applied.
    stored.size = {5000, 100};
    window.restoreState(stored);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getPosition(false), (OV::GP::Point{10, 20}));
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{320, 240}));
    EXPECT_EQ(WindowBase::fixupWindowState(stored).size, (OV::GP::Point{0, 0}));
    EXPECT_EQ(WindowBase::fixupWindowState(stored).position, (OV::GP::Point{10, 20}));
    stored.size = {400, 300};
    EXPECT_EQ(WindowBase::fixupWindowState(stored).size, (OV::GP::Point{400, 300}));
    // One bad dimension rejects the whole size: the valid height of 300 is zeroed along with the
    // -1.
    stored.size = {-1, 300};
    EXPECT_EQ(WindowBase::fixupWindowState(stored).size, (OV::GP::Point{0, 0}));
    // The order is show, position, size, kind. The window was hidden by the previous restore, so
    // its visibility below comes from this one.
    stored = {2, {30, 40}, {200, 100}, 3};
    window.restoreState(stored);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{200, 100}));

    PopupWindow popup;
    Window::CreateData data = at({0, 0, 50, 50});
    data.style = 0x100;
    ASSERT_TRUE(popup.create(data));
    popup.getState(state);
    EXPECT_EQ(state.kind, 5);
    popup.setFullScreenMode({0, 0});
    EXPECT_FALSE(popup.isFullScreenMode()) << "only stand-alone windows go full screen";
    popup.destroy();
    window.destroy();
}
