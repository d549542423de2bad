#include "uia/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "uia/AppModule.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/WindowBase.h"

using namespace OV::UIA;

namespace {

// The application answers the quit query as told and counts the events its own onEvent sees.
class TestApplication : public Application {
public:
    bool onEvent(std::uint32_t id, void* data) override
    {
        seen.push_back(id);
        if (id == EventId::kQueryQuit) {
            static_cast<QueryEventData*>(data)->answer = allowQuit ? 1 : 0;
            return true;
        }
        return Application::onEvent(id, data);
    }
    bool allowQuit = true;
    std::vector<std::uint32_t> seen;
};

class TestModule : public AppModule {
public:
    bool init() override { return true; }
    void deInit(bool) override {}
};

class TestWindow : public MainWindow {
public:
    std::vector<std::uint32_t> seen;
    bool platformWindow = true;
    int destroyed = 0;

    bool onEvent(std::uint32_t id, void*) override
    {
        seen.push_back(id);
        return id != 1201; // declines one command so the application gets it
    }
    bool hasPlatformWindow() const override { return platformWindow; }
    void destroy() override
    {
        ++destroyed;
        platformWindow = false;
        Application::removeWindow(this);
    }
};

// Leaves every command to the application.
class DecliningWindow : public TestWindow {
public:
    bool onEvent(std::uint32_t id, void*) override
    {
        seen.push_back(id);
        return false;
    }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainQueue::instance().markCurrentThreadAsMain();
        platform::MainQueue::instance().drain();
        app = new TestApplication;
        ASSERT_TRUE(module.attachApplication(app));
    }
    void TearDown() override
    {
        module.destroyApplication();
        // Consume a quit request the test left, so the next test starts with a clean loop.
        if (loop().isQuitRequested())
            loop().run();
        platform::MainQueue::instance().drain();
    }
    static platform::RunLoop& loop() { return platform::RunLoop::instance(); }
    // Turns the loop until nothing more is ready.
    static void turn()
    {
        while (loop().iterate(false)) {
        }
    }
    bool sendQuit()
    {
        CommandEventData quit(Command::kQuit);
        return app->sendEvent(EventId::kCommand, &quit);
    }

    TestModule module;
    TestApplication* app = nullptr;
};

} // namespace

TEST_F(ApplicationTest, IsReachedThroughTheModuleAndNamesItsHost)
{
    EXPECT_EQ(Application::getApplication(), app);
    EXPECT_EQ(app->getModuleOwner(), &module);
    EXPECT_EQ(app->getHostName(), "Standalone");
    EXPECT_EQ(app->getHostVersion(), 0u);
    EXPECT_EQ(app->getHostVersionString(), "");
    EXPECT_EQ(app->run(), -1);
    EXPECT_TRUE(app->init());
    EXPECT_FALSE(app->isHighResolution());
    EXPECT_EQ(app->getMasterTimerTimeout(), 40u);
    app->setMasterTimerTimeout(25);
    EXPECT_EQ(app->getMasterTimerTimeout(), 25u);
    EXPECT_EQ(EventTimerManager::instance(), &app->getEventTimerManager());

    Application::setApplicationTitle(nullptr);
    EXPECT_EQ(Application::getApplicationTitle(), "");
    Application::setApplicationTitle("Tessora");
    EXPECT_EQ(Application::getApplicationTitle(), "Tessora");

    module.destroyApplication();
    app = nullptr;
    EXPECT_EQ(Application::getApplication(), nullptr);
}

TEST_F(ApplicationTest, RefusedQuitKeepsRunningAndStillCountsAsHandled)
{
    DecliningWindow window;
    app->setMainWindow(&window);
    app->allowQuit = false;
    EXPECT_TRUE(sendQuit());
    EXPECT_FALSE(app->isQuitRequested());
    EXPECT_EQ(app->getMainWindow(), &window);
    EXPECT_FALSE(loop().isQuitRequested()) << "a refused quit does not end the loop";
    EXPECT_EQ(app->seen, (std::vector<std::uint32_t>{EventId::kCommand, EventId::kQueryQuit}));
}

TEST_F(ApplicationTest, AcceptedQuitClearsTheMainWindowAndEndsTheLoop)
{
    DecliningWindow window;
    app->setMainWindow(&window);
    EXPECT_TRUE(sendQuit());
    EXPECT_TRUE(app->isQuitRequested());
    EXPECT_EQ(app->getMainWindow(), nullptr);
    EXPECT_TRUE(loop().isQuitRequested());
    loop().run(); // returns at once and consumes the request
    EXPECT_FALSE(loop().isQuitRequested());
}

TEST_F(ApplicationTest, CommandsOtherThanQuitAndQuitWithoutDataAreNotHandled)
{
    CommandEventData about(Command::kAbout);
    EXPECT_FALSE(app->sendEvent(EventId::kCommand, &about));
    EXPECT_FALSE(app->sendEvent(EventId::kCommand, nullptr));
    EXPECT_FALSE(app->isQuitRequested());
}

TEST_F(ApplicationTest, CommandRangeGoesToTheMainWindowFirst)
{
    TestWindow window;
    app->setMainWindow(&window);
    CommandEventData about(Command::kAbout);
    struct Case {
        std::uint32_t id;
        bool windowSees;
        bool appSees;
    };
    for (const Case& c : {Case{1199, false, true}, Case{1200, true, false}, Case{1201, true, true},
                          Case{1299, true, false}, Case{1300, false, true}, Case{10005, false, true}}) {
        window.seen.clear();
        app->seen.clear();
        app->sendEvent(c.id, &about);
        EXPECT_EQ(!window.seen.empty(), c.windowSees) << c.id;
        EXPECT_EQ(!app->seen.empty(), c.appSees) << c.id;
    }
    EXPECT_TRUE(app->sendEvent(1200, &about)) << "the window's answer counts";
}

TEST_F(ApplicationTest, ExecuteOnMainThreadNeverRunsInline)
{
    std::vector<int> ran;
    app->executeOnMainThread([&] { ran.push_back(1); });
    std::thread other([&] { app->executeOnMainThread([&] { ran.push_back(2); }); });
    other.join();
    EXPECT_TRUE(ran.empty());
    platform::MainQueue::instance().drain();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(ApplicationTest, DelayedFunctionsGetHandlesFromZeroAndCancelExactly)
{
    std::vector<int> ran;
    const TimerHandle first = app->executeAfter(0, [&] { ran.push_back(0); });
    const TimerHandle second = app->executeAfter(-5, [&] { ran.push_back(1); });
    const TimerHandle third = app->executeAfter(0, [&] { ran.push_back(2); });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(third, 2u);
    EXPECT_TRUE(ran.empty()) << "never inline";
    app->cancelTimer(third);
    EXPECT_EQ(app->getPendingTimerCount(), 2u);
    turn();
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(app->getPendingTimerCount(), 0u);

    app->cancelTimer(first); // already ran
    app->cancelTimer(third); // already cancelled
    app->cancelTimer(99);    // never issued
    EXPECT_EQ(app->getPendingTimerCount(), 0u);
    EXPECT_EQ(app->executeAfter(0, [&] { ran.push_back(3); }), 3u) << "handles are not reused";
    turn();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
}

TEST_F(ApplicationTest, DelayedFunctionMayCancelItselfAndWaitsForItsDelay)
{
    int ran = 0;
    TimerHandle self = 0;
    self = app->executeAfter(0, [&] {
        ++ran;
        app->cancelTimer(self);
    });
    turn();
    EXPECT_EQ(ran, 1);

    std::atomic<bool> late{false};
    app->executeAfter(60'000'000, [&] { late = true; }); // a minute away
    turn();
    EXPECT_FALSE(late);
    EXPECT_EQ(app->getPendingTimerCount(), 1u);
}

TEST_F(ApplicationTest, PendingDelayedFunctionsNeverRunAfterTheApplicationIsGone)
{
    int ran = 0;
    app->executeAfter(0, [&] { ++ran; });
    app->executeAfter(1000, [&] { ++ran; });
    module.destroyApplication();
    app = nullptr;
    EXPECT_EQ(loop().pendingCalls(), 0u);
    turn();
    EXPECT_EQ(ran, 0);
}

TEST_F(ApplicationTest, DelayedFunctionsPostedFromAnotherThreadRunOnTheMainThread)
{
    std::vector<std::thread::id> threads;
    std::vector<TimerHandle> handles(20);
    std::thread other([&] {
        for (auto& handle : handles)
            handle = app->executeAfter(0, [&] { threads.push_back(std::this_thread::get_id()); });
    });
    other.join();
    turn();
    ASSERT_EQ(threads.size(), handles.size());
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(handles[i], i);
}

TEST_F(ApplicationTest, PostQuitRequestsQuitAndEndsTheLoop)
{
    app->postQuit();
    EXPECT_TRUE(app->isQuitRequested());
    EXPECT_TRUE(loop().isQuitRequested());
}

TEST_F(ApplicationTest, DestroyAllWindowsDestroysEachPlatformWindowOnce)
{
    TestWindow a, b, gone;
    gone.platformWindow = false;
    Application::addWindow(&a);
    Application::addWindow(&b);
    Application::addWindow(&a); // listed once
    Application::addWindow(&gone);
    EXPECT_EQ(Application::getWindowCount(), 3u);
    app->setMainWindow(&a);
    Application::destroyAllWindows();
    EXPECT_EQ(app->getMainWindow(), nullptr);
    EXPECT_EQ(Application::getWindowCount(), 0u);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
    EXPECT_EQ(gone.destroyed, 0);
}

TEST_F(ApplicationTest, SetMenuCopiesTheShortcutTableIntoTheAccelerators)
{
    app->getAcceleratorManager().addAccelerator(0x20000051, 1);
    HMenu::s_mapCommandShortcuts = {{0x20000051, Command::kQuit}, {0x2000002C, Command::kPreferences}};
    app->setMenu(HMenuBar{});
    EXPECT_EQ(app->getAcceleratorManager().findCommand(0x20000051), Command::kQuit);
    EXPECT_EQ(app->getAcceleratorManager().findCommand(0x2000002C), Command::kPreferences);
    EXPECT_EQ(app->getAcceleratorManager().findCommand(0x51), 0u);
    HMenu::s_mapCommandShortcuts.clear();
}

TEST_F(ApplicationTest, PowerNoticesReachTheApplicationHooks)
{
    struct Counting : Application {
        void onSystemSleep() override { ++sleeps; }
        void onSystemWake() override { ++wakes; }
        int sleeps = 0;
        int wakes = 0;
    };
    module.destroyApplication();
    auto* counting = new Counting;
    app = nullptr;
    ASSERT_TRUE(module.attachApplication(counting));
    PowerManager::notifySleep();
    PowerManager::notifyWake();
    PowerManager::notifyWake();
    EXPECT_EQ(counting->sleeps, 1);
    EXPECT_EQ(counting->wakes, 2);
    counting->getPowerManager().disableAppNap();
    EXPECT_TRUE(counting->getPowerManager().isAppNapDisabled());
    module.destroyApplication();
    PowerManager::notifySleep(); // the slots went with the application
}
