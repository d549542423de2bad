// Drags, cursors and the screen under a private X display: a drag of the program's own data
// within a window, drops of another program's file list and of a forged in-process format, drags
// to another program, the cursors the windows show, the display list and the modifier keys.

#include "ScreenCapture.h"
#include "XvfbServer.h"

#include "gp/FileName.h"
#include "platform/DragDrop.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "uia/ClipBoard.h"
#include "uia/Cursor.h"
#include "uia/DeviceContext.h"
#include "uia/DisplayManager.h"
#include "uia/DragDrop.h"
#include "uia/DragDropManager.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/InputState.h"
#include "uia/Window.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OV::UIA;
using tessora::test::XvfbServer;

// Plays the user and the other program around a real window: xdotool moves the pointer of the
// private X server while a helper program acts as the far end of a drag. DropWindow records the
// drag events it receives, and the tests compare that record with the data, effects and positions
// they set up. A drag test opens the window, reads its content origin, hands a chain of points to
// dragThrough and then waits for a recorded event or a completion count. Events are handled while
// the loop is pumped, so waits go through pumpUntil and xdotool runs with pump passed in.
void pump()
{
    platform::gui::flushEvents();
}

// Returns whether the condition held within the limit. With a condition that is always false it
// serves as a plain wait that keeps handling events.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(3))
{
    return tessora::test::pumpUntil(pump, done, limit);
}

// Payload of an in-process drag. The tests compare its address, not its numbers, because such a
// drag is meant to hand over the very same object.
struct Rows : DragDropData {
    explicit Rows(DragDropFormat format) : DragDropData(format) {}
    std::vector<int> rows{3, 5};
};

// One recorded drag event. Positions are relative to the window's content: a drop at content
// origin + (120, 70) is kept as 120, 70. A leave event carries just its id, so the other fields
// stay zero.
struct Seen {
    std::uint32_t id;
    int x = 0, y = 0;
    std::uint32_t effect = 0; // allowed effects of a request, the effect of a drop
};

// A window that takes what its test lets it take and records the drag events.
class DropWindow : public StandaloneWindow {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        switch (id) {
        case EventId::kPaint:
            static_cast<DeviceContext*>(data)->updateFromPicture(back, false);
            return true;
        case EventId::kMouseDrag:
            // Drag events may repeat while the button is held, so dragStarted lets the callback
            // run once. It is not reset, which means one drag per DropWindow; a window without a
            // callback never starts one.
            if (startDrag && !dragStarted) {
                dragStarted = true;
                startDrag();
            }
            return true;
        case EventId::kDragRequest: {
            auto* request = static_cast<DragDropRequestEventData*>(data);
            seen.push_back({id, request->x, request->y, request->m_allowedEffects});
            // Accumulates over all requests of the drag: a single request that shows the
            // in-process format is enough to set it for good.
            internalSeen = internalSeen || request->containsFormat(InternalClipBoardFormat::handle());
            // A zero format means the test is not looking for rows. Otherwise each request
            // overwrites foundRows, so it holds the latest answer, unlike internalData below,
            // which keeps the first one that is not null.
            if (rowsFormat != DragDropFormat{0})
                foundRows = request->getFormat(rowsFormat);
            internalData = internalData != nullptr ? internalData : getDragDropDelegate().getInternalDragDropData(*request);
            // Found rows are accepted by themselves; file lists also need takeFiles. With neither,
            // the request is answered false and gets no drop effect.
            const bool wanted = (foundRows != nullptr) || (takeFiles && getDragDropDelegate().isExternalFileList(*request));
            // Names both effects as acceptable, which leaves the choice between them to the drag
            // code; the tests check that choice in the drop event.
            if (wanted)
                request->setDropEffect(this, DropEffect::kCopy | DropEffect::kMove);
            return wanted;
        }
        case EventId::kDrop: {
            auto* drop = static_cast<DragDropReceiveEventData*>(data);
            seen.push_back({id, drop->x, drop->y, drop->m_dropEffect});
            // Asked on every drop, the window's own rows included, so files reflects the last
            // drop.
            files = getDragDropDelegate().getExternalFileList(*drop);
            return true;
        }
        case EventId::kDragLeft:
            seen.push_back({id});
            return true;
        default:
            return StandaloneWindow::onEvent(id, data);
        }
    }

    // Gives the earliest event with this id, or null. The pointer leads into seen, so it must not
    // be kept across further pumping: a new event may move the vector's storage.
    const Seen* find(std::uint32_t id) const
    {
        for (const Seen& s : seen)
            if (s.id == id)
                return &s;
        return nullptr;
    }

    Picture back;
    std::function<void()> startDrag;
    bool dragStarted = false;
    DragDropFormat rowsFormat{0};
    // Both data pointers are borrowed. The test that expects them to be set holds the object in a
    // shared_ptr until its comparisons are done.
    DragDropData* foundRows = nullptr;
    DragDropData* internalData = nullptr;
    bool internalSeen = false;
    bool takeFiles = false;
    std::vector<std::string> files;
    std::vector<Seen> seen;
};

class ScreenDragDrop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }

    void SetUp() override
    {
        TESSORA_REQUIRE_GUI();
        // A machine without xdotool skips these tests instead of failing them, as every one of
        // them was written for a pointer or keyboard moved from outside.
        if (!XvfbServer::hasProgram("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        // Each test starts with a new delegate, so no drag state of an earlier test is carried
        // along in it.
        setDragDropDelegate(makeWindowingDragDropDelegate());
        CursorManager::registerDefaultCursors();
    }

    // GoogleTest calls this after a skipped SetUp too, when no delegate may have been installed by
    // this test.
    void TearDown() override { setDragDropDelegate(nullptr); }

    static XvfbServer& display() { return XvfbServer::shared(); }

    // A shown 200 x 120 window with its content at (60, 40) of the screen.
    void open(DropWindow& window)
    {
        // The picture is sized and filled before the window exists, so the first paint already
        // finds its pixels.
        window.back.setSize(200, 120, true);
        window.back.clear(0xFF304050);
        Window::CreateData data;
        data.flags = Window::CreateData::kRectGiven;
        data.style = 0x421;
        data.rect = {60, 40, 260, 160};
        data.title = "Tessora";
        // A failed ASSERT leaves this helper but not the test that called it, here and in
        // dragThrough.
        ASSERT_TRUE(window.create(data));
        window.invalidate();
        auto* screen = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
        ASSERT_NE(screen, nullptr);
        // The X server maps and sizes the window in its own time. Pointer positions computed
        // before the content has its final 200 x 120 size could miss it.
        ASSERT_TRUE(pumpUntil([&] {
            int x, y, w, h;
            screen->getContentRect(x, y, w, h);
            return w == 200 && h == 120 && screen->windowId() != 0;
        }));
    }

    // Asks the window where its content really is instead of relying on (60, 40), so that offsets
    // added to x and y are content positions.
    static void origin(DropWindow& window, int& x, int& y)
    {
        int w, h;
        static_cast<platform::gui::NativeWindow*>(window.getScreenWindow())->getContentRect(x, y, w, h);
    }

    // The pointer, as another program moves it: presses at the first point, moves through the
    // others with a pause at each, releases at the last.
    static void dragThrough(const std::vector<std::pair<int, int>>& points)
    {
        // The whole gesture becomes one xdotool command. Points A and B give: mousemove A, sleep
        // 0.15, mousedown 1, sleep 0.1, mousemove B, sleep 0.15, mouseup 1, sleep 0.2.
        std::vector<std::string> args = {"xdotool"};
        for (std::size_t i = 0; i < points.size(); ++i) {
            args.insert(args.end(), {"mousemove", std::to_string(points[i].first), std::to_string(points[i].second),
                                     "sleep", "0.15"});
            // The button goes down after the first move, so the press lands on the first point and
            // not wherever the pointer was left before.
            if (i == 0)
                args.insert(args.end(), {"mousedown", "1", "sleep", "0.1"});
        }
        args.insert(args.end(), {"mouseup", "1", "sleep", "0.2"});
        // Starts at a failing value, so the check below passes only if run reports a real exit
        // status of 0.
        int status = -1;
        display().run(args, pump, &status);
        ASSERT_EQ(status, 0);
    }

    // Another program's drag source at (x, y) offering target with bytes; its log lines.
    struct Source {
        pid_t pid = -1;
        std::string log;
        // Reads the whole log again on each call, since the helper appends to it while the test
        // waits.
        std::string lines() const
        {
            std::ifstream file(log);
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
    };
    Source launchSource(int x, int y, const std::string& target, const std::string& bytes)
    {
        return launchHelper({"source", std::to_string(x), std::to_string(y), target, bytes});
    }
    // Another program's drop target at (x, y) taking the targets (comma-separated).
    Source launchTarget(int x, int y, const std::string& targets)
    {
        return launchHelper({"target", std::to_string(x), std::to_string(y), targets});
    }
    // Takes the arguments by value because it completes them: the program goes to the front and
    // the log path to the end, where the helper looks for it. A source thus gets program, mode, x,
    // y, target, bytes and log, the seven arguments it insists on.
    Source launchHelper(std::vector<std::string> args)
    {
        // mkstemp writes the chosen name into this array, so it has to be writable. The descriptor
        // is closed at once because the helper opens the file by name.
        char name[] = "/tmp/tessora-drag-log-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        Source source;
        source.log = name;
        args.insert(args.begin(), TESSORA_DRAG_SOURCE);
        args.push_back(name);
        source.pid = XvfbServer::launch(args);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_GT(source.pid, 0);
        // The helper writes this line when its window is mapped. Moving the pointer earlier could
        // press on empty screen.
        EXPECT_TRUE(pumpUntil([&] { return source.lines().find("ready") != std::string::npos; }));
        return source;
    }
    static void endSource(Source& source)
    {
        int status = 0;
        // Polls with WNOHANG so that this program goes on handling events while the helper
        // finishes. The helper quits 100 ms after its drag ends, or 200 ms after data reached it.
        pumpUntil([&] { return ::waitpid(source.pid, &status, WNOHANG) == source.pid; }, std::chrono::seconds(5));
        ::unlink(source.log.c_str());
    }
};

TEST_F(ScreenDragDrop, OwnDataDraggedWithinTheWindowArrivesWithItsEffects)
{
    DropWindow window;
    open(window);
    window.rowsFormat = DNDDelegate::registerDNDFormat("tessora.rows");
    // Registering a name again must return the same format, since the source and the target of a
    // drag may each register it.
    EXPECT_EQ(DNDDelegate::registerDNDFormat("tessora.rows"), window.rowsFormat);
    auto rows = std::make_shared<Rows>(window.rowsFormat);
    int completions = 0;
    // Captures the test's locals by reference, which holds because the test waits for the
    // completion before it leaves. Capturing rows this way also adds no owner to the count checked
    // at the end.
    window.startDrag = [&] {
        EXPECT_TRUE(DNDDelegate::doAsyncDrag(rows, DropEffect::kCopy | DropEffect::kMove, &window, nullptr,
                                             [&] { ++completions; }));
    };
    int x, y;
    origin(window, x, y);
    // Presses at (20, 20), pulls far enough to be a drag, passes (80, 60) so that the window gets
    // a request, and releases at (120, 70).
    dragThrough({{x + 20, y + 20}, {x + 30, y + 30}, {x + 80, y + 60}, {x + 120, y + 70}});
    ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
    EXPECT_FALSE(DragDropManager::isDragInProgress());

    const Seen* request = window.find(EventId::kDragRequest);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->effect, DropEffect::kCopy | DropEffect::kMove);
    EXPECT_EQ(window.foundRows, rows.get()) << "the drag's own data, by its format";
    EXPECT_EQ(window.internalData, rows.get());
    const Seen* drop = window.find(EventId::kDrop);
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->x, 120);
    EXPECT_EQ(drop->y, 70);
    EXPECT_EQ(drop->effect, DropEffect::kMove) << "move is preferred among copy and move without Option";
    ASSERT_EQ(window.seen.back().id, EventId::kDragLeft) << "the target hears the drag leave after the drop";
    // The one remaining owner is this test's own pointer; the window's pointers are raw and do not
    // count.
    EXPECT_EQ(rows.use_count(), 1) << "the manager let go of the data when the drag ended";
    // Destroyed and pumped while the object still exists, so events left over from the window are
    // handled before it goes out of scope.
    window.destroy();
    pump();
}

TEST_F(ScreenDragDrop, AnotherProgramsFileListDropsAsFileNames)
{
    DropWindow window;
    open(window);
    window.takeFiles = true;
    // The list mixes two local files with a web address. The files must arrive in order with %20
    // turned into a space, and the web address must be left out.
    Source source = launchSource(500, 300, "text/uri-list",
                                 "file:///tmp/Grand%20Piano.oti\r\nhttps://example.org/x\r\nfile:///tmp/Kit.otm\r\n");
    int x, y;
    origin(window, x, y);
    // The helper's 80 x 80 window starts at (500, 300), so the first two points lie inside it. The
    // 15 pixel pull between them makes GTK start the drag before the pointer heads for our window.
    dragThrough({{530, 330}, {545, 345}, {x + 50, y + 40}, {x + 60, y + 50}});
    ASSERT_TRUE(pumpUntil([&] { return window.find(EventId::kDrop) != nullptr; }));
    EXPECT_EQ(window.find(EventId::kDrop)->effect, DropEffect::kMove);
    EXPECT_EQ(window.files, (std::vector<std::string>{"/tmp/Grand Piano.oti", "/tmp/Kit.otm"}));
    endSource(source);
    window.destroy();
    pump();
}

TEST_F(ScreenDragDrop, AnotherProgramsOfferOfTheInProcessFormatIsNeverRead)
{
    DropWindow window;
    open(window);
    window.rowsFormat = DNDDelegate::registerDNDFormat("tessora.rows");
    const std::string internal = InternalClipBoardFormat::handle().getType();
    Source source = launchSource(500, 300, internal, std::string(16, 'A'));
    int x, y;
    origin(window, x, y);
    dragThrough({{530, 330}, {545, 345}, {x + 50, y + 40}, {x + 60, y + 50}});
    // Proves that the drag did reach the window; without a request the null results below would
    // mean nothing.
    ASSERT_TRUE(pumpUntil([&] { return window.find(EventId::kDragRequest) != nullptr; }));
    endSource(source);
    EXPECT_FALSE(window.internalSeen);
    EXPECT_EQ(window.foundRows, nullptr);
    EXPECT_EQ(window.internalData, nullptr);
    // Each request was answered false here, since foundRows stayed null and takeFiles is off, so
    // no drop may follow.
    EXPECT_EQ(window.find(EventId::kDrop), nullptr);
    EXPECT_EQ(source.lines().find("get "), std::string::npos) << "its bytes were not even asked for";
    window.destroy();
    pump();
}

TEST_F(ScreenDragDrop, AnotherProgramTakesOurTextButNeverTheInProcessFormat)
{
    // The other program prefers the in-process format, which it sees offered, over text.
    const std::string internal = InternalClipBoardFormat::handle().getType();
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "in-process data");
        DropWindow window;
        open(window);
        auto rows = std::make_shared<Rows>(DNDDelegate::registerDNDFormat("tessora.rows"));
        int completions = 0;
        window.startDrag = [&] {
            // The text variant takes no data object, so rows is created in both rounds but dragged
            // in the second one.
            const bool started =
                text ? DNDDelegate::doAsyncDragText("Grand Piano \xC3\xA4", DropEffect::kCopy, nullptr,
                                                    [&] { ++completions; })
                     : DNDDelegate::doAsyncDrag(rows, DropEffect::kCopy, &window, nullptr, [&] { ++completions; });
            EXPECT_TRUE(started);
        };
        // The order states the preference: GTK picks the first of these targets that the drag
        // offers, so the in-process format would win over text if both were there.
        Source target = launchTarget(500, 300, internal + ",UTF8_STRING");
        int x, y;
        origin(window, x, y);
        dragThrough({{x + 20, y + 20}, {x + 30, y + 30}, {520, 320}, {530, 330}});
        ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
        if (text) {
            ASSERT_TRUE(pumpUntil([&] { return target.lines().find("got ") != std::string::npos; }));
            // The helper logs the length in bytes: "Grand Piano " is 12, and the last letter takes
            // two in UTF-8, which makes 14.
            EXPECT_NE(target.lines().find("got UTF8_STRING 14 Grand Piano \xC3\xA4"), std::string::npos)
                << target.lines();
        } else {
            // Something that must not happen cannot be waited for, so this pumps for the full 300
            // ms to give a wrong delivery time to show up.
            pumpUntil([] { return false; }, std::chrono::milliseconds(300));
            // The helper lists the offered targets after the word drop, so this match also
            // requires the in-process format to come first.
            EXPECT_NE(target.lines().find("drop " + internal), std::string::npos) << target.lines();
            EXPECT_EQ(target.lines().find("got "), std::string::npos) << "no addresses for another program";
        }
        endSource(target);
        window.destroy();
        pump();
    }
}

TEST_F(ScreenDragDrop, WindowsShowTheCursorsTheyAreGiven)
{
    DropWindow window;
    open(window);
    auto* screen = static_cast<platform::gui::NativeWindow*>(window.getScreenWindow());
    // The screen window must hold exactly the platform cursor that the manager keeps for the
    // handle, the blank cursor included, which has to be a real cursor and not null.
    for (const int index : {int(CursorSupport::eIBeam), int(CursorSupport::eSizeWE), int(CursorSupport::eBlank)}) {
        void* cursor = CursorManager::s_hStdCursors[std::size_t(index)];
        ASSERT_NE(CursorManager::getPlatformCursor(cursor), nullptr) << index;
        window.setCursor(cursor);
        EXPECT_EQ(window.getCursor(), cursor);
        EXPECT_EQ(screen->cursor(), CursorManager::getPlatformCursor(cursor)) << index;
    }
    Picture picture;
    picture.setSize(32, 32, true);
    picture.setAlphaChannel(true);
    picture.clear(0xFF000000);
    void* own = CursorManager::createCursorFromPicture(picture, 4, 6);
    ASSERT_NE(CursorManager::getPlatformCursor(own), nullptr);
    window.setCursor(own);
    EXPECT_EQ(screen->cursor(), CursorManager::getPlatformCursor(own));
    // The window lets go of the cursor before it is released, so it never refers to a freed one.
    // After the reset it has no cursor of its own, which shows as null.
    window.resetCursor();
    EXPECT_EQ(screen->cursor(), nullptr);
    CursorManager::releaseCursor(own);
    window.destroy();
    pump();
}

TEST_F(ScreenDragDrop, TheDisplayListIsTheXScreenAndModifiersAreReadLive)
{
    // Drops a list that may remain from earlier, so that init has to read the screen anew.
    DisplayManager::deInit();
    ASSERT_TRUE(DisplayManager::init());
    ASSERT_EQ(DisplayManager::getDisplays().size(), 1u);
    const Display screen = DisplayManager::getDisplays()[0];
    EXPECT_EQ(screen.frame, (OV::GP::Rect{0, 0, 1280, 800}));
    // Equal to the full frame, as nothing on this private screen reserves space at an edge.
    EXPECT_EQ(screen.visibleFrame, (OV::GP::Rect{0, 0, 1280, 800}));
    EXPECT_FALSE(screen.retina);
    EXPECT_EQ(DisplayManager::getDisplayBounds(), (OV::GP::Rect{0, 0, 1280, 800}));
    OV::GP::Rect dialog{0, 0, 300, 200};
    DisplayManager::centerRectOnNearestDisplay(dialog, true);
    // Centred in 1280 x 800: left is (1280 - 300) / 2 = 490 and top is (800 - 200) / 2 = 300, and
    // the size stays 300 x 200.
    EXPECT_EQ(dialog, (OV::GP::Rect{490, 300, 790, 500}));
    DisplayManager::deInit();
    // Asked after deInit on purpose: the workspace has to be known without the display list.
    OV::GP::Rect workspace;
    Window::getDesktopWorkspaceRect(workspace);
    EXPECT_EQ(workspace, (OV::GP::Rect{0, 0, 1280, 800}));

    EXPECT_EQ(InputState::getSyncModifierKeys() & Modifier::kShift, 0u);
    display().run({"xdotool", "keydown", "shift"}, pump);
    pump();
    // EXPECT lets the test go on after a failure, so the key is still released below. The display
    // is shared, and a Shift left down would change what later tests type.
    EXPECT_NE(InputState::getSyncModifierKeys() & Modifier::kShift, 0u);
    display().run({"xdotool", "keyup", "shift"}, pump);
    pump();
    EXPECT_EQ(InputState::getSyncModifierKeys() & Modifier::kShift, 0u);
}

} // namespace
