// Windows on screen and the window system: states (minimised, zoomed, full screen) asked by the
// program or set from outside, activation, modifier keys, the input method's candidate place and
// menus validated before they open. A state keeper stands in for the window manager.

#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "platform/Gui.h"
#include "platform/Menus.h"
#include "platform/NativeWindow.h"
#include "uia/AppModule.h"
#include "uia/Application.h"
#include "uia/DeviceContext.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Menu.h"
#include "uia/TextInputBase.h"
#include "uia/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WindowStateKeeper.h"

namespace {

namespace uia = OV::UIA;
namespace ev = OV::UIA::EventId;
using tessora::test::XvfbServer;

void pump()
{
    platform::gui::flushEvents();
}

// Gives the shared helper a three-second limit; a condition that does not come true makes this
// return false, so callers wrap it in ASSERT_TRUE.
bool pumpUntil(const std::function<bool()>& done)
{
    return tessora::test::pumpUntil(pump, done, std::chrono::seconds(3));
}

// The cast is unchecked and the result is dereferenced, so call this only while the window has its
// native counterpart, between create and destroy.
platform::gui::NativeWindow& screenOf(uia::WindowBase& window)
{
    return *static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
}

// One received event. Only kModifiersChanged fills a (the modifiers) and b (the key code); for the
// other events they stay zero.
struct Heard {
    std::uint32_t id;
    std::uint32_t a = 0, b = 0;
};

class StateWindow : public uia::StandaloneWindow {
public:
    // Records the events the tests count and answers true for them, so the base class does not see
    // them. Painting is answered but not recorded, because repaints would disturb the exact event
    // lists the tests compare.
    bool onEvent(std::uint32_t id, void* data) override
    {
        switch (id) {
        case ev::kPaint:
            return true;
        case ev::kWindowResized:
        case ev::kBecameMain:
        case ev::kResignedMain:
        case ev::kBecameKey:
        case ev::kKeyFocusLost:
        case ev::kCaptureLost:
        case ev::kAboutToShow:
            heard.push_back({id});
            return true;
        case ev::kModifiersChanged: {
            const auto* m = static_cast<const uia::ModifiersEventData*>(data);
            // Copies the values out of the event data instead of keeping the pointer, so the
            // record does not depend on how long that data lives.
            heard.push_back({id, m->modifiers, m->keyCode});
            return true;
        }
        default:
            return uia::StandaloneWindow::onEvent(id, data);
        }
    }

    // Arrival order is kept, repeats included, so a test can compare the whole sequence and not
    // just the presence of an event.
    std::vector<std::uint32_t> ids() const
    {
        std::vector<std::uint32_t> out;
        for (const Heard& h : heard)
            out.push_back(h.id);
        return out;
    }

    int count(std::uint32_t id) const
    {
        int n = 0;
        for (const Heard& h : heard)
            n += h.id == id ? 1 : 0;
        return n;
    }

    // Grows until a test clears it. Clear it just before the step under test, or counts and
    // sequences include events from opening and focusing.
    std::vector<Heard> heard;
};

// A text field whose text sits at a fixed place of the window.
struct PlacedField : uia::TextInputBase {
    // Keeps a reference, so the window must outlive the field.
    explicit PlacedField(uia::WindowBase& w) : window(w) {}
    void setSelectedRange(const tRange& r) override { selected = r; }
    tRange getSelectedRange() const override { return selected; }
    void selectAll() override {}
    // Each position is 7 wide and the result is a caret 1 wide and 16 high at the start of the
    // range; the length is ignored. Location 3 gives x = origin + 30 + 21. The window's origin is
    // added because the caller expects screen coordinates.
    OV::GP::Rect screenRectForRange(const tRange& r) const override
    {
        OV::GP::Point origin{0, 0};
        window.toScreen(origin);
        const int x = origin.x + 30 + 7 * int(r.location);
        return {x, origin.y + 40, x + 1, origin.y + 56};
    }
    void setMarkedRange(const tRange& r) override { marked = r; }
    tRange getMarkedRange() const override { return marked; }
    uia::WindowBase& window;
    // The caret starts at location 3 with nothing marked, which keeps its place distinct from that
    // of the marked text set later in the test.
    tRange selected{3, 0}, marked{0, 0};
};

class WindowStates : public ::testing::Test {
protected:
    // Without a display neither the keeper nor the toolkit is started, so SetUp has to deal with
    // that case before a test body runs.
    static void SetUpTestSuite()
    {
        if (!XvfbServer::shared().available())
            return;
        // Before the toolkit opens the display, which looks for a window manager then.
        keeper().start();
        platform::gui::init();
    }

    void SetUp() override { TESSORA_REQUIRE_GUI(); }

    static XvfbServer& display() { return XvfbServer::shared(); }

    // Built on first use, so it does not exist before SetUpTestSuite asks for it; after that the
    // whole suite shares one keeper.
    static tessora::test::WindowStateKeeper& keeper()
    {
        static tessora::test::WindowStateKeeper k;
        return k;
    }

    // The rectangle is given by its edges: 60 to 180 makes the height 120 and the width is 200,
    // the size tests compare with. A failed ASSERT here leaves only this function, not the test
    // that called it.
    static void open(StateWindow& window, int x, std::uint32_t style = 0)
    {
        uia::Window::CreateData data;
        data.flags = uia::Window::CreateData::kRectGiven;
        data.style = style;
        data.rect = {x, 60, x + 200, 180};
        data.title = "Tessora";
        ASSERT_TRUE(window.create(data));
        // xdotool and xprop address the window by its id, so no test may go on before there is
        // one.
        ASSERT_TRUE(pumpUntil([&] { return screenOf(window).windowId() != 0; }));
    }

    void run(const std::vector<std::string>& args)
    {
        // Starts at a failing value, so a command that never reports a status is not taken for a
        // success.
        int status = -1;
        display().run(args, pump, &status);
        ASSERT_EQ(status, 0) << args[0];
    }

    void focus(uia::WindowBase& window)
    {
        run({"xdotool", "windowfocus", std::to_string(screenOf(window).windowId())});
        // The tool returning does not mean the toolkit has handled the focus change; wait until
        // the window itself reports it.
        ASSERT_TRUE(pumpUntil([&] { return screenOf(window).isActive(); }));
    }
};

TEST_F(WindowStates, MinimiseZoomAndFullScreenReachTheWindowSystemAndComeBack)
{
    StateWindow window;
    open(window, 80);
    uia::WindowState state;
    window.getState(state);
    // The show values seen in these tests are 0 for hidden, 1 for shown normally and 2 for
    // minimised.
    EXPECT_EQ(state.show, 1);
    EXPECT_EQ(state.kind, 3);
    EXPECT_EQ(state.size, (OV::GP::Point{200, 120}));

    window.minimize();
    // The state comes back through the window system, so it is polled. The keeper's count in the
    // message tells whether a request reached it at all when this times out.
    ASSERT_TRUE(pumpUntil([&] { return window.isMinimized(); })) << keeper().handled() << " requests carried out";
    EXPECT_FALSE(window.isNormalSize());
    window.getState(state);
    EXPECT_EQ(state.show, 2);
    window.idealSize();
    pump();
    EXPECT_FALSE(window.isIdealSize()) << "a minimised window does not zoom";
    window.normalSize();
    ASSERT_TRUE(pumpUntil([&] { return window.isNormalSize(); }));

    window.heard.clear();
    window.idealSize();
    ASSERT_TRUE(pumpUntil([&] { return window.isIdealSize(); }));
    // Compared for equality, not as a bit test: no other state bit may be set along with it.
    EXPECT_EQ(screenOf(window).getState(), platform::gui::NativeWindow::kMaximized);
    EXPECT_EQ(window.count(ev::kWindowResized), 1);
    // At the toolkit level the zoomed state is isIdealSize; isMaximized is a separate answer and
    // stays false even though the native state is kMaximized.
    EXPECT_FALSE(window.isMaximized());

    // Full screen: one size event on each switch, none for a switch to the state it is in.
    window.heard.clear();
    // The next two checks run before any pump, so the size event and the mode must come from the
    // call itself. The native state follows later and is waited for.
    window.setFullScreenMode({0, 0});
    EXPECT_EQ(window.count(ev::kWindowResized), 1) << "sent when asked";
    EXPECT_TRUE(window.isFullScreenMode());
    ASSERT_TRUE(pumpUntil([&] { return (screenOf(window).getState() & platform::gui::NativeWindow::kFullScreen) != 0; }));
    window.heard.clear();
    window.setFullScreenMode({0, 0});
    pump();
    EXPECT_EQ(window.count(ev::kWindowResized), 0);
    window.resetFullScreenMode();
    EXPECT_FALSE(window.isFullScreenMode());
    ASSERT_TRUE(pumpUntil([&] { return (screenOf(window).getState() & platform::gui::NativeWindow::kFullScreen) == 0; }));

    // The window system sets full screen on its own (as a window manager's key would).
    window.heard.clear();
    // xprop replaces the whole property with one atom. The full screen atom goes in and whatever
    // the zoom had put there goes out, which is why the zoom is expected to be gone afterwards.
    run({"xprop", "-id", std::to_string(screenOf(window).windowId()), "-f", "_NET_WM_STATE", "32a", "-set",
         "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"});
    ASSERT_TRUE(pumpUntil([&] { return window.isFullScreenMode(); }));
    EXPECT_FALSE(window.isIdealSize()) << "the zoom went with the state the window system set";
    // A lower bound only: a change made from outside may be reported in more than one step.
    EXPECT_GE(window.count(ev::kWindowResized), 1);
    window.destroy();
    pump();
}

TEST_F(WindowStates, HiddenWindowsAndRestoredPlacement)
{
    StateWindow window;
    open(window, 300);
    window.heard.clear();
    window.show(false);
    pump();
    EXPECT_FALSE(screenOf(window).isVisible());
    uia::WindowState state;
    window.getState(state);
    EXPECT_EQ(state.show, 0);
    window.show(true);
    // No pump since show(true), so the announcement must be sent by the call itself, and nothing
    // else may have been recorded since the clear.
    EXPECT_EQ(window.ids(), std::vector<std::uint32_t>{ev::kAboutToShow});
    window.show(true);
    EXPECT_EQ(window.count(ev::kAboutToShow), 1) << "only a hidden window is announced";
    ASSERT_TRUE(pumpUntil([&] { return screenOf(window).isVisible(); }));

    // A stored placement: moved and minimised; an impossible size is left alone.
    uia::WindowState stored;
    // Minimised, as in the test above. The width of 50000 is the impossible part; the size must
    // stay at the 200 by 120 the window was opened with, while position and state are still
    // applied.
    stored.show = 2;
    stored.position = {420, 90};
    stored.size = {50000, 120};
    window.restoreState(stored);
    ASSERT_TRUE(pumpUntil([&] { return window.isMinimized(); }));
    // Waited for separately, because the move and the minimising need not arrive together.
    ASSERT_TRUE(pumpUntil([&] { return window.getPosition(false) == OV::GP::Point{420, 90}; }));
    EXPECT_EQ(window.getSize(true), (OV::GP::Point{200, 120}));
    window.destroy();
    pump();
}

TEST_F(WindowStates, ActivationMovesBetweenWindows)
{
    StateWindow first, second;
    // Spans x 40 to 240, and the second window 500 to 700, so neither covers the other.
    open(first, 40);
    open(second, 500);
    focus(first);
    ASSERT_TRUE(pumpUntil([&] { return first.count(ev::kBecameKey) > 0; }));
    // The list was not cleared after open, so this also shows that opening the window recorded no
    // resize and no announcement.
    EXPECT_EQ(first.ids(), (std::vector<std::uint32_t>{ev::kBecameMain, ev::kBecameKey}));
    EXPECT_TRUE(first.hasKeyFocus());
    first.heard.clear();
    focus(second);
    // Waits for the last event of the losing window and the key event of the gaining one, since no
    // order between the two windows is assumed.
    ASSERT_TRUE(pumpUntil([&] { return first.count(ev::kCaptureLost) > 0 && second.count(ev::kBecameKey) > 0; }));
    EXPECT_EQ(first.ids(), (std::vector<std::uint32_t>{ev::kResignedMain, ev::kKeyFocusLost, ev::kCaptureLost}));
    EXPECT_FALSE(first.hasKeyFocus());
    EXPECT_TRUE(second.hasKeyFocus());
    first.destroy();
    second.destroy();
    pump();
}

TEST_F(WindowStates, ModifierKeysAndTheCandidatePlace)
{
    StateWindow window;
    open(window, 120);
    focus(window);
    // Needed because the loop below expects a key code in each entry, and the activation events
    // from focus have none.
    window.heard.clear();
    run({"xdotool", "keydown", "shift"});
    run({"xdotool", "keydown", "ctrl"});
    run({"xdotool", "keyup", "ctrl"});
    run({"xdotool", "keyup", "shift"});
    ASSERT_TRUE(pumpUntil([&] { return window.count(ev::kModifiersChanged) == 4; }));
    std::vector<std::uint32_t> modifiers;
    for (const Heard& h : window.heard) {
        modifiers.push_back(h.a);
        EXPECT_NE(h.b, 0u) << "the key's code";
    }
    // Each event carries the modifiers held after the change: Shift, then both, then Shift again,
    // then none. The Ctrl key appears as kCommand.
    EXPECT_EQ(modifiers, (std::vector<std::uint32_t>{uia::Modifier::kShift, uia::Modifier::kShift | uia::Modifier::kCommand,
                                                     uia::Modifier::kShift, 0}));
    EXPECT_EQ(window.heard[0].b, window.heard[3].b) << "Shift down and up name the same key";

    // The input method learns where the caret of the field is before it takes a key.
    PlacedField field(window);
    window.setTextInputTarget(&field);
    run({"xdotool", "key", "a"});
    int left = 0, top = 0, right = 0, bottom = 0;
    // The rectangle starts at zero and the expected left edge is 51, so a nonzero left means the
    // field's place has arrived.
    ASSERT_TRUE(pumpUntil([&] {
        screenOf(window).getTextCursorRect(left, top, right, bottom);
        return left != 0;
    }));
    // The field answered in screen coordinates, but the native window holds the place relative to
    // itself: the origin is gone and 30 + 7 * 3 remains.
    EXPECT_EQ(left, 30 + 21);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(right, 30 + 22);
    EXPECT_EQ(bottom, 56);
    // During a composition it follows the marked text.
    field.marked = {1, 2};
    // The selection is still at 3, which would give 51; only the marked range starting at 1 gives
    // 37, so the wait can tell the two apart.
    run({"xdotool", "key", "b"});
    ASSERT_TRUE(pumpUntil([&] {
        screenOf(window).getTextCursorRect(left, top, right, bottom);
        return left == 30 + 7;
    }));
    // The window holds a pointer to the field, and the field, declared later, is destroyed before
    // the window. Detach it first.
    window.setTextInputTarget(nullptr);
    window.destroy();
    pump();
}

// The application validates its menus: it disables one command and checks another.
class ValidatingApp : public uia::Application {
public:
    // Commands are recorded and still passed on to the base class. The menu events are answered
    // here: true means the application has settled the item, false leaves it to the default
    // treatment.
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id == ev::kCommand)
            commands.push_back(static_cast<const uia::CommandEventData*>(data)->command);
        if (id == ev::kMenuWillOpen) {
            ++openings;
            lastOpened = static_cast<uia::MenuEventData*>(data)->menu;
            return true;
        }
        if (id == ev::kMenuValidate) {
            auto* menu = static_cast<uia::MenuEventData*>(data);
            validated.push_back(std::uint32_t(menu->command));
            if (std::uint32_t(menu->command) == kLocked) {
                menu->menu->setItemEnabledId(kLocked, false);
                return true;
            }
            if (std::uint32_t(menu->command) == kMarked) {
                menu->menu->setItemCheckedId(kMarked, true);
                return true;
            }
            // Nobody answers for this item, the case in which the test expects it to be enabled.
            return false;
        }
        return uia::Application::onEvent(id, data);
    }

    static constexpr std::uint32_t kLocked = uia::makeCommandCode('l', 'o', 'c', 'k');
    static constexpr std::uint32_t kMarked = uia::makeCommandCode('m', 'a', 'r', 'k');
    static constexpr std::uint32_t kOther = uia::makeCommandCode('o', 't', 'h', 'r');
    std::vector<std::uint32_t> commands, validated;
    int openings = 0;
    const uia::HMenu* lastOpened = nullptr;
};

class Module : public uia::AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

class MenuWindow : public uia::MainWindow {
public:
    bool open() { return createNative({40, 30, 340, 230}, "Tessora", 0x421); }
};

TEST_F(WindowStates, MenusAskBeforeTheyOpenAndDisabledItemsCannotBeChosen)
{
    auto* owned = new ValidatingApp;
    Module module;
    ASSERT_TRUE(module.attachApplication(owned));
    ValidatingApp& app = *owned;
    uia::HMenuBar bar;
    bar.create();
    uia::HPopupMenu edit;
    // Disabled when built: validation that nobody answers enables it.
    edit.insertCommandAt(-1, "Other", ValidatingApp::kOther, 1, 0);
    // Locked starts enabled and Marked without a mark, so the states found later can only come
    // from validation.
    edit.insertCommandAt(-1, "Locked", ValidatingApp::kLocked, 0, 0);
    edit.insertCommandAt(-1, "Marked", ValidatingApp::kMarked, 0, 0);
    bar.insertSubMenuAt(-1, "Edit", edit);
    app.setMenu(bar);
    MenuWindow window;
    ASSERT_TRUE(window.open());
    app.setMainWindow(&window);
    void* menuBar = window.getScreenMenuBar();
    ASSERT_NE(menuBar, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return screenOf(window).windowId() != 0; }));

    int x = 0, y = 0, w = 0, h = 0;
    // Index 1 is the Edit title, as the application menu comes before it. A width above 1 shows
    // that the title has been laid out and can be clicked.
    ASSERT_TRUE(pumpUntil([&] { return platform::gui::menuTitleScreenRect(menuBar, 1, x, y, w, h) && w > 1; }));
    run({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
    // From here x, y, w and h describe the Locked item; the click on it further down relies on
    // these values.
    ASSERT_TRUE(pumpUntil([&] {
        return platform::gui::menuItemScreenRect(menuBar, ValidatingApp::kLocked, x, y, w, h) && w > 1;
    })) << "the menu opened " << app.openings << " times";
    EXPECT_EQ(app.openings, 1);
    ASSERT_NE(app.lastOpened, nullptr);
    // Each item is asked about once per opening, in menu order.
    EXPECT_EQ(app.validated, (std::vector<std::uint32_t>{ValidatingApp::kOther, ValidatingApp::kLocked,
                                                        ValidatingApp::kMarked}));
    // (The application menu is the process's own; other tests may have added to it.)
    std::vector<std::string> lines = platform::gui::describeMenuBar(menuBar);
    // Drops what stands before Edit. If there is no Edit the list becomes empty and the comparison
    // below fails.
    lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "Edit"));
    EXPECT_EQ(lines, (std::vector<std::string>{"Edit", "Edit/Other", "Edit/Locked\t(disabled)", "Edit/Marked"}));
    EXPECT_TRUE(platform::gui::isMenuCommandChecked(menuBar, ValidatingApp::kMarked));
    EXPECT_FALSE(platform::gui::isMenuCommandChecked(menuBar, ValidatingApp::kOther));

    // A click on the disabled item chooses nothing; one on the enabled item below chooses it.
    run({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
    // The absence of a command cannot be waited for, so events are handled for at least 100 ms (20
    // rounds of 5 ms) before the check.
    for (int i = 0; i < 20; ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(app.commands.empty());
    // Also shows that the click on the disabled item left the menu open: the place of an item in
    // it can still be found.
    ASSERT_TRUE(platform::gui::menuItemScreenRect(menuBar, ValidatingApp::kMarked, x, y, w, h));
    run({"xdotool", "mousemove", std::to_string(x + w / 2), std::to_string(y + h / 2), "click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return !app.commands.empty(); }));
    EXPECT_EQ(app.commands, std::vector<std::uint32_t>{ValidatingApp::kMarked});
    EXPECT_TRUE(platform::gui::isMenuCommandChecked(menuBar, ValidatingApp::kMarked))
        << "choosing an item leaves its mark to validation";
    window.destroy();
    pump();
}

} // namespace
