// Windows on screen under a private X display: what they show (screenshots against their
// pixels), their styles, and the mouse, keys, input-method text and clipboard as another program
// drives them through the X server.

#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "OS/CustomFileDialog.h"
#include "platform/Gui.h"
#include "platform/RunLoop.h"
#include "platform/Menus.h"
#include "platform/NativeWindow.h"
#include "platform/Pasteboard.h"
#include "uia/ClipBoard.h"
#include "uia/DeviceContext.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/AppModule.h"
#include "uia/Application.h"
#include "uia/Menu.h"
#include "uia/TextInputBase.h"
#include "uia/Window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OV::UIA;
using tessora::test::XvfbServer;

// Shows real windows on the private X server and checks both directions: the pixels that reach the
// screen, and the input, clipboard data and menu keys that come back from it. TestWindow paints a
// known picture and records events, so a test opens it, gives it the focus where keys are needed,
// lets xdotool or xclip act and reads the record. Those programs are run with pump passed in,
// because this process has to answer the X server while they work. The save panel and the dialogs
// block in their own modal loops, so there the outside action is launched or scheduled before the
// call that blocks.
void pump()
{
    platform::gui::flushEvents();
}

// Pumps until the condition holds or two seconds passed.
bool pumpUntil(const std::function<bool()>& done)
{
    return tessora::test::pumpUntil(pump, done, std::chrono::seconds(2));
}

// One recorded event, whose numbers depend on its id. A mouse button stores x, y and button * 16 +
// action; a key stores key, second and firstPress; a key command stores the command and whether it
// modifies the selection. Text events fill just the text.
struct Seen {
    std::uint32_t id;
    std::uint32_t a = 0, b = 0, c = 0;
    std::string text;
};

// A text field as far as the input method asks it.
struct Field : TextInputBase {
    // Stores the ranges without holding any text, which is enough for the window to have a text
    // target.
    void setSelectedRange(const tRange& r) override { selected = r; }
    tRange getSelectedRange() const override { return selected; }
    void selectAll() override {}
    // An empty rectangle will do, since no test looks at where the input method places its own
    // window.
    OV::GP::Rect screenRectForRange(const tRange&) const override { return {}; }
    void setMarkedRange(const tRange& r) override { marked = r; }
    tRange getMarkedRange() const override { return marked; }
    tRange selected, marked;
};

// Paints its back buffer and records what reaches it.
class TestWindow : public StandaloneWindow {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        switch (id) {
        case EventId::kPaint:
            static_cast<DeviceContext*>(data)->updateFromPicture(back, false);
            // Counted so that tests can tell that a paint has happened: open waits for the first
            // and the pixel test for a later one.
            ++paints;
            return true;
        case EventId::kMouseButton: {
            const auto* m = static_cast<const MouseButtonEventData*>(data);
            // Button and action share one number, so a single comparison checks both; they stay
            // apart as long as the action is below 16.
            seen.push_back({id, std::uint32_t(m->x), std::uint32_t(m->y), m->button * 16 + m->action, {}});
            return true;
        }
        case EventId::kKeyDown:
        case EventId::kKeyUp: {
            const auto* k = static_cast<const KeyEventData*>(data);
            seen.push_back({id, k->key, k->second, k->firstPress, {}});
            // Reports the key as not handled, which sends it on to the input method. Answering
            // true here would stop the text event that the typing test expects.
            return false;
        }
        case EventId::kTextInserted:
        case EventId::kMarkedTextChanged:
            seen.push_back({id, 0, 0, 0, static_cast<const TextEventData*>(data)->text});
            return true;
        case EventId::kKeyCommand: {
            const auto* k = static_cast<const KeyCommandEventData*>(data);
            seen.push_back({id, std::uint32_t(k->command), k->modifySelection, 0, {}});
            return true;
        }
        case EventId::kQueryClose:
            static_cast<QueryEventData*>(data)->answer = 0;
            ++closeQueries;
            return true;
        default:
            return StandaloneWindow::onEvent(id, data);
        }
    }

    // Gives the first event with this id, or null. The pointer ends with the next change of seen,
    // so the tests look events up again after clearing it.
    const Seen* find(std::uint32_t id) const
    {
        for (const Seen& s : seen)
            if (s.id == id)
                return &s;
        return nullptr;
    }

    Picture back;
    std::vector<Seen> seen;
    int paints = 0;
    int closeQueries = 0;
};

class ScreenWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }

    void SetUp() override { TESSORA_REQUIRE_GUI(); }

    static XvfbServer& display() { return XvfbServer::shared(); }

    // A shown 0x421 window of 160 x 100 at (60, 40), painted from a pattern.
    void open(TestWindow& window)
    {
        window.back.setSize(160, 100, true);
        // Each channel varies differently, so a shifted picture or swapped channels would not
        // match. At (10, 20) red is 15, green 40 and blue 10 ^ 20 = 30, which gives 0xFF0F281E.
        // The largest values, 238, 198 and 255, still fit in a byte.
        for (std::int32_t y = 0; y < 100; ++y)
            for (std::int32_t x = 0; x < 160; ++x)
                window.back.getData()[y * 160 + x] = 0xFF000000u | std::uint32_t(x * 1.5) << 16 |
                                                     std::uint32_t(y * 2) << 8 | std::uint32_t((x ^ y) & 0xFF);
        Window::CreateData data;
        data.flags = Window::CreateData::kRectGiven;
        data.style = 0x421;
        data.rect = {60, 40, 220, 140};
        data.title = "Tessora";
        ASSERT_TRUE(window.create(data));
        window.invalidate();
        auto* screen = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
        ASSERT_NE(screen, nullptr);
        // Waits for a paint as well as for the size and the X window, since a screenshot taken
        // before that would show an unpainted window.
        ASSERT_TRUE(pumpUntil([&] {
            int x, y, w, h;
            screen->getContentRect(x, y, w, h);
            return window.paints > 0 && w == 160 && h == 100 && screen->windowId() != 0;
        }));
    }

    static void contentOrigin(TestWindow& window, int& x, int& y)
    {
        int w, h;
        static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->getContentRect(x, y, w, h);
    }

    // The window's content as the X server shows it, as 0xFFRRGGBB pixels.
    static std::vector<std::uint32_t> screenshot(TestWindow& window)
    {
        // The size is fixed, so this fits windows made by open, whose content is 160 x 100.
        int x, y;
        contentOrigin(window, x, y);
        return tessora::test::screenPixels(x, y, 160, 100, pump);
    }

    void focus(TestWindow& window)
    {
        // Sets the focus within the program first and then has the X server focus the window. Keys
        // sent by xdotool go to the window with the X focus, so the wait below must succeed before
        // anything is typed.
        window.setKeyFocus();
        const auto id = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->windowId();
        display().run({"xdotool", "windowfocus", std::to_string(id)}, pump);
        ASSERT_TRUE(pumpUntil([&] {
            return static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->hasKeyFocus();
        }));
    }

    void xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        // The status starts as a failure, and the ASSERT below leaves this helper only; the
        // calling test carries on and fails at its own waits.
        int status = -1;
        display().run(all, pump, &status);
        ASSERT_EQ(status, 0);
    }
};

TEST_F(ScreenWindow, ShowsItsPixelsWithItsStyle)
{
    TestWindow window;
    open(window);
    auto* screen = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
    // Style 0x421 must give a window that the user can neither resize nor close.
    EXPECT_FALSE(screen->isResizable());
    EXPECT_FALSE(screen->isDeletable());
    const std::vector<std::uint32_t> shot = screenshot(window);
    // Has to be fatal: the comparison below reads as many pixels from the pixel store as the shot
    // has, so a wrong size could run past its end.
    ASSERT_EQ(shot.size(), 160u * 100u);
    EXPECT_TRUE(std::equal(shot.begin(), shot.end(), window.getPixelStore().getData()))
        << "the screen shows the pixel store";

    // A repaint of part of the window reaches the screen.
    for (std::int32_t x = 0; x < 40; ++x)
        window.back.getData()[10 * 160 + x] = 0xFF102030;
    // Right and bottom are exclusive, so this covers 40 pixels of row 10 alone, exactly those
    // changed above.
    window.invalidateRect({0, 10, 40, 11});
    ASSERT_TRUE(pumpUntil([&] { return window.paints > 1; }));
    // One more round after the paint, so that the new pixels are on their way to the X server
    // before the screenshot.
    pump();
    // Rows follow each other without gaps, so column 5 of row 10 is pixel 1605, inside the changed
    // stretch.
    EXPECT_EQ(screenshot(window)[10 * 160 + 5], 0xFF102030u);

    window.destroy();
    EXPECT_FALSE(window.hasScreenWindow());
    pump();
}

TEST_F(ScreenWindow, MouseKeysAndText)
{
    TestWindow window;
    open(window);
    focus(window);
    int x, y;
    contentOrigin(window, x, y);
    xdotool({"mousemove", std::to_string(x + 12), std::to_string(y + 34), "click", "1"});
    // One click makes two events, the press and the release, and both are read below.
    ASSERT_TRUE(pumpUntil([&] { return window.seen.size() >= 2; }));
    ASSERT_EQ(window.seen[0].id, EventId::kMouseButton);
    EXPECT_EQ(window.seen[0].a, 12u);
    EXPECT_EQ(window.seen[0].b, 34u);
    EXPECT_EQ(window.seen[0].c, MouseButtonEventData::kLeft * 16 + MouseButtonEventData::kPress);
    EXPECT_EQ(window.seen[1].c, MouseButtonEventData::kLeft * 16 + MouseButtonEventData::kRelease);

    window.seen.clear();
    xdotool({"key", "z"});
    // The release comes last, so once it is recorded the press can be looked up without another
    // wait.
    ASSERT_TRUE(pumpUntil([&] { return window.find(EventId::kKeyUp) != nullptr; }));
    const Seen* down = window.find(EventId::kKeyDown);
    ASSERT_NE(down, nullptr);
    // The event names the key, not the character: typing a small z reports 'Z', while the text
    // event further down carries "z".
    EXPECT_EQ(down->a, std::uint32_t('Z'));
    EXPECT_EQ(down->b, std::uint32_t('Z'));
    // Marks a fresh press as opposed to a repeat of a key that is held.
    EXPECT_EQ(down->c, 1u);
    const Seen* text = window.find(EventId::kTextInserted);
    ASSERT_NE(text, nullptr) << "the key the window left went through the input method";
    EXPECT_EQ(text->text, "z");

    // A composition: the input method shows its marked text, then commits the character.
    window.seen.clear();
    // Ctrl+Shift+U starts GTK's entry of a character by its hexadecimal code. The digits e9 stay
    // marked until the space commits U+00E9, whose UTF-8 bytes are C3 A9.
    xdotool({"key", "ctrl+shift+u"});
    xdotool({"type", "e9"});
    xdotool({"key", "space"});
    ASSERT_TRUE(pumpUntil([&] { return window.find(EventId::kTextInserted) != nullptr; }));
    EXPECT_NE(window.find(EventId::kMarkedTextChanged), nullptr);
    EXPECT_EQ(window.find(EventId::kTextInserted)->text, "\xC3\xA9");

    // Shift+Left in a text field asks to extend the selection to the left.
    Field field;
    window.setTextInputTarget(&field);
    window.seen.clear();
    xdotool({"key", "shift+Left"});
    ASSERT_TRUE(pumpUntil([&] { return window.find(EventId::kKeyCommand) != nullptr; }));
    const Seen* command = window.find(EventId::kKeyCommand);
    EXPECT_EQ(command->a, 0u);
    EXPECT_EQ(command->b, 1u);
    // The window keeps a pointer to field, a local that is destroyed before the window, so the
    // target is cleared first.
    window.setTextInputTarget(nullptr);
    window.destroy();
    pump();
}

TEST_F(ScreenWindow, ClipboardTextAndFileListsWithOtherPrograms)
{
    if (!XvfbServer::hasProgram("xclip"))
        GTEST_SKIP() << "xclip is not installed";
    TextClipBoardFormat text;
    text.setValue("Grand Piano \xC3\xA4");
    ASSERT_TRUE(ClipBoard::setFormat(text));
    // On X the owner of the clipboard delivers the data on request, so pump must run while xclip
    // waits for this process to answer.
    EXPECT_EQ(display().run({"xclip", "-o", "-selection", "clipboard"}, pump), "Grand Piano \xC3\xA4");

    // Another program's uri-list pastes as file names; our own formats are not taken from it.
    int status = -1;
    // xclip takes over the clipboard here, and its list holds a web address that must not come
    // back as a file.
    display().run({"xclip", "-i", "-selection", "clipboard", "-t", "text/uri-list"}, pump, &status,
                  "file:///tmp/Grand%20Piano.oti\r\nhttps://example.org/x\r\nfile:///tmp/Kit.otm\r\n");
    ASSERT_EQ(status, 0);
    FileListClipBoardFormat files;
    // Retried because the change of owner arrives as an event; until then the clipboard has this
    // test's text and no file list.
    ASSERT_TRUE(pumpUntil([&] { return ClipBoard::getFormat(files); }));
    // Fatal, as the two lines below index the list.
    ASSERT_EQ(files.getFileNames().size(), 2u);
    EXPECT_EQ(files.getFileNames()[0].getPosixPath(false), "/tmp/Grand Piano.oti");
    EXPECT_EQ(files.getFileNames()[1].getPosixPath(false), "/tmp/Kit.otm");

    const std::string internal = InternalClipBoardFormat::handle().getType();
    display().run({"xclip", "-i", "-selection", "clipboard", "-t", internal}, pump, &status,
                  std::string(16, '\x41'));
    ASSERT_TRUE(pumpUntil([&] { return !platform::Pasteboard::isOwnedByThisProcess(); }));
    InternalClipBoardFormat foreign;
    EXPECT_FALSE(ClipBoard::getFormat(foreign)) << "addresses are never taken from another program";
}

} // namespace

namespace {

// The application as far as menus and quitting go: it records commands and answers the quit
// query.
class MenuApp : public Application {
public:
    // Records and then passes every event on, so commands and the quit query have their normal
    // effect as well.
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id == EventId::kQueryQuit)
            ++quitQueries;
        if (id == EventId::kCommand)
            commands.push_back(static_cast<const CommandEventData*>(data)->command);
        return Application::onEvent(id, data);
    }
    std::vector<std::uint32_t> commands;
    int quitQueries = 0;
};

class TestModule : public AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

// Exposes createNative to the test, with a content area of 200 x 100.
class MainScreenWindow : public MainWindow {
public:
    bool open()
    {
        return createNative({40, 30, 240, 130}, "Tessora", 0x421);
    }
};

TEST_F(ScreenWindow, MenuBarWithTheApplicationMenuAndQuitByKey)
{
    // The last byte is the key, as 0x53 for S in Ctrl+S, and the top digit holds the modifiers: 2
    // is Ctrl, 3 adds Shift and 8 is Alt. Function keys are marked separately, as in the F1 row,
    // and a modifier without a key gives an empty label.
    for (const auto& [shortcut, label] :
         {std::pair{0x20000053u, "Ctrl+S"}, std::pair{0x20000051u, "Ctrl+Q"}, std::pair{0x30010001u, "Shift+Ctrl+F1"},
          std::pair{0x80000009u, "Alt+Delete"}, std::pair{0x20000000u, ""}})
        EXPECT_EQ(platform::gui::shortcutLabel(shortcut), label) << std::hex << shortcut;

    // Handed to the module by the call below and not deleted by the test, which goes on using it
    // through the reference app.
    auto* owned = new MenuApp;
    TestModule module;
    ASSERT_TRUE(module.attachApplication(owned));
    MenuApp& app = *owned;
    HMenuBar bar;
    bar.create();
    // The ampersand marks the mnemonic and does not appear in the label; a doubled one, as in the
    // File menu, shows as a single character.
    bar.insertCommandAt(-1, "&Preferences\xE2\x80\xA6", makeCommandCode('p', 'r', 'e', 'f'), 0, 0);
    bar.insertCommandAt(-1, "Quit", makeCommandCode('q', 'u', 'i', 't'), 0, 0);
    HPopupMenu file;
    file.insertCommandAt(-1, "Save && Close", 0x53415645, 0, 0x20000053);
    bar.insertSubMenuAt(-1, "File", file);
    app.setMenu(bar);
    // The Quit item was inserted without a shortcut, so Ctrl+Q must have been added by setMenu.
    EXPECT_EQ(app.getAcceleratorManager().findCommand(0x20000051), makeCommandCode('q', 'u', 'i', 't'));

    MainScreenWindow window;
    ASSERT_TRUE(window.open());
    app.setMainWindow(&window);
    // Commands placed directly on the bar move into a menu named after the application, which also
    // gains an About item, separators and the usual shortcuts. Real submenus such as File follow
    // it unchanged.
    const std::vector<std::string> expected = {
        "Tessora", "Tessora/About Tessora", "Tessora/-", "Tessora/Preferences\xE2\x80\xA6\tCtrl+,", "Tessora/-",
        "Tessora/Quit Tessora\tCtrl+Q", "File", "File/Save & Close\tCtrl+S"};
    EXPECT_EQ(platform::gui::describeMenuBar(window.getScreenMenuBar()), expected);

    ASSERT_TRUE(platform::gui::activateMenuCommand(window.getScreenMenuBar(), makeCommandCode('a', 'b', 'o', 'u')));
    // Compares the whole list, so the activation must have sent one command and nothing before it.
    EXPECT_EQ(app.commands, std::vector<std::uint32_t>{makeCommandCode('a', 'b', 'o', 'u')});

    // Ctrl+Q, typed into the window, goes through the menu's accelerator: the application is
    // asked and quits its loop.
    const auto id = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->windowId();
    ASSERT_TRUE(pumpUntil([&] { return id != 0; }));
    window.setKeyFocus();
    display().run({"xdotool", "windowfocus", std::to_string(id)}, pump);
    ASSERT_TRUE(pumpUntil([&] {
        return static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->hasKeyFocus();
    }));
    display().run({"xdotool", "key", "ctrl+q"}, pump);
    ASSERT_TRUE(pumpUntil([&] { return app.quitQueries > 0; }));
    // One keystroke must ask once; a key handled by both the menu and the window would ask twice.
    EXPECT_EQ(app.quitQueries, 1);
    EXPECT_EQ(app.commands.back(), makeCommandCode('q', 'u', 'i', 't'));
    window.destroy();
    pump();
}

} // namespace

namespace {

TEST_F(ScreenWindow, SavePanelReturnsTheTypedNameAndTimersTickMeanwhile)
{
    char folder[] = "/tmp/tessora-panel-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // Another program types into the panel once it is there.
    const std::string script = std::string("for i in $(seq 100); do id=$(xdotool search --name '^Save Instrument$' | head -1); ") +
                               "[ -n \"$id\" ] && break; sleep 0.05; done; [ -n \"$id\" ] || exit 3; " +
                               "xdotool windowfocus $id; sleep 0.3; xdotool key ctrl+a; xdotool type --delay 10 'Grand Piano.oti'; " +
                               "sleep 0.2; xdotool key Return";
    // Launched before the panel opens, because open does not return until the panel is closed. The
    // script looks for the window title up to 100 times, 0.05 seconds apart, and exits with 3 if
    // it never appears.
    const pid_t typist = XvfbServer::launch({"sh", "-c", script});
    ASSERT_GT(typist, 0);

    // A 40 ms timer that stops with the test.
    auto ticks = std::make_shared<int>(0);
    // Each run schedules a copy of itself for 40 ms later. The weak pointer ends the chain: once
    // the test has dropped the counter, a copy still waiting in the loop finds nothing to count
    // and schedules no more.
    struct Tick {
        std::weak_ptr<int> count;
        void operator()() const
        {
            if (const auto c = count.lock()) {
                ++*c;
                platform::RunLoop::instance().callAfter(std::chrono::milliseconds(40), *this);
            }
        }
    };
    platform::RunLoop::instance().callAfter(std::chrono::milliseconds(40), Tick{ticks});

    CustomFileDialog dialog(nullptr);
    dialog.setDialogType(2);
    BFileName start;
    start.FromOSPathUnicode((std::string(folder) + "/").c_str(), BFileName::kStylePosix);
    start.ConvertToFolder();
    dialog.setInitialDir(start);
    dialog.setSaveMode(1);
    // Blocks in the panel's modal loop until the typed Return confirms it.
    const bool confirmed = dialog.open(BFileName());
    // Collects the typist's exit status, which tells a panel that was never found from one that
    // gave a wrong result.
    EXPECT_EQ(XvfbServer::finish(typist), 0);
    ASSERT_TRUE(confirmed);
    // The script selects the whole name field before typing, so nothing of a proposed name may
    // remain in the result.
    EXPECT_EQ(dialog.getFullPath(0).getOSPath(), std::string(folder) + "/Grand Piano.oti");
    EXPECT_EQ(dialog.getSaveMode(), 1);
    EXPECT_TRUE(dialog.useStandardSamplesSubdir()) << "the sub-folder field kept <default>";
    // The script alone sleeps for at least 0.5 seconds while the panel is up, which is time for
    // about 12 ticks of 40 ms; asking for more than 3 leaves room for a slow machine.
    EXPECT_GT(*ticks, 3) << "timers run inside the panel's modal loop";
    ::rmdir(folder);
}

} // namespace

namespace {

// A dialog that counts the queries it is asked.
class QueryDialog : public Dialog {
public:
    // Counts the query before the base class answers it, so refused attempts are counted too.
    bool onEvent(std::uint32_t id, void* data) override
    {
        if (id == EventId::kQueryCancel)
            ++cancelQueries;
        if (id == EventId::kQueryClose)
            ++closeQueries;
        return Dialog::onEvent(id, data);
    }
    int cancelQueries = 0;
    int closeQueries = 0;
};

TEST_F(ScreenWindow, DialogsCloseAndCancelOnlyAsTheirPermissionsAllow)
{
    // The expected result tells the cases apart: 0 means the user's action ended the dialog, 7
    // means it was refused and the deadline had to end it.
    struct Row {
        std::uint32_t permissions;
        bool escape; // else the close button
        std::uint32_t result;
    };
    // Without permissions neither Escape nor the close button works. Permissions 3 let Escape end
    // the dialog and 1 is enough for the close button.
    for (const Row row : {Row{0, true, 7}, Row{3, true, 0}, Row{0, false, 7}, Row{1, false, 0}}) {
        SCOPED_TRACE(std::to_string(row.permissions) + (row.escape ? " escape" : " close"));
        QueryDialog dialog;
        dialog.setPermissions(row.permissions);
        Window::CreateData data;
        data.flags = Window::CreateData::kRectGiven;
        data.style = 0x10;
        data.rect = {300, 200, 420, 260};
        data.title = "Tessora Dialog";
        pid_t typist = -1;
        auto* alive = &dialog;
        // The user acts once the dialog is up; a dialog still open a second later ends with 7.
        platform::RunLoop::instance().callAfter(std::chrono::milliseconds(100), [&] {
            auto* screen = static_cast<platform::gui::NativeWindow*>(alive->getScreenWindow());
            if (screen == nullptr)
                return;
            if (row.escape) {
                const std::string id = std::to_string(screen->windowId());
                // Launched and not waited for: this runs inside the dialog's modal loop, which
                // must keep turning to receive the Escape key.
                typist = XvfbServer::launch({"sh", "-c", "xdotool windowfocus " + id + "; sleep 0.2; xdotool key Escape"});
            } else {
                screen->requestClose();
            }
        });
        // Scheduled before the modal loop starts, so a dialog that refuses the user still ends and
        // the test cannot hang on it. The check for a running loop leaves an already closed dialog
        // alone.
        const auto deadline = platform::RunLoop::instance().callAfter(std::chrono::milliseconds(1200), [&] {
            if (alive->isInModalLoop())
                alive->endDialog(7);
        });
        EXPECT_EQ(dialog.doDialog(data), row.result);
        // The dialog of this row is gone once the loop turns: its deadline must not fire later.
        platform::RunLoop::instance().cancel(deadline);
        // Stays -1 in the rows that use the close button, where no process was started.
        if (typist > 0)
            XvfbServer::finish(typist);
        // The query must come exactly once in every row, whether the permissions then allow the
        // dialog to end or not.
        EXPECT_EQ(row.escape ? dialog.cancelQueries : dialog.closeQueries, 1);
        EXPECT_FALSE(dialog.hasScreenWindow());
        pump();
    }
}

} // namespace
