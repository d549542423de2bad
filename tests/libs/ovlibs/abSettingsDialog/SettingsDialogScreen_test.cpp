// The settings dialog on screen under a private X display: what it shows equals its back buffer,
// a click on a page switch turns the page, a press on a list row opens its menu, timers tick
// inside its modal run, and Escape and the close button end it as OK does.

#include "SettingsFixture.h"

#include "ScreenCapture.h"
#include "XvfbServer.h"
#include "platform/Gui.h"
#include "platform/NativeWindow.h"
#include "uia/AppModule.h"
#include "uia/Application.h"

#include <memory>
#include <set>
#include <thread>

using namespace settingstest;
using tessora::test::XvfbServer;

namespace {

void pump() { platform::gui::flushEvents(); }

// Counts the form timer ticks it hears.
struct TickCounter : OV::UIA::EventTarget {
    bool onEvent(std::uint32_t eventId, void*) override
    {
        if (eventId == OV::UIA::EventId::kTimer)
            ++ticks;
        return false;
    }
    int ticks = 0;
};

class SettingsScreenTest : public SettingsDialogTest {
protected:
    static void SetUpTestSuite() { tessora::test::startGuiOnDisplay(); }
    void SetUp() override
    {
        TESSORA_REQUIRE_GUI();
        SettingsDialogTest::SetUp();
        // The application's master timer drives the windows' frame timers.
        m_application = new OV::UIA::Application();
        ASSERT_TRUE(OV::UIA::AppModule::getCurrentModule()->attachApplication(m_application));
        m_application->setMasterTimerTimeout(5);
    }
    void TearDown() override
    {
        if (m_application != nullptr)
            OV::UIA::AppModule::getCurrentModule()->destroyApplication();
        SettingsDialogTest::TearDown();
    }

    static platform::gui::NativeWindow* screenOf(ImpQSASetupDialog& dialog)
    {
        return static_cast<platform::gui::NativeWindow*>(dialog.getScreenWindow());
    }

    // Calls step from the main loop every 20 ms until it returns true.
    static void every20ms(std::function<bool()> step)
    {
        auto shared = std::make_shared<std::function<bool()>>(std::move(step));
        struct Again {
            std::shared_ptr<std::function<bool()>> step;
            void operator()() const
            {
                if (!(*step)())
                    platform::RunLoop::instance().callAfter(std::chrono::milliseconds(20), *this);
            }
        };
        platform::RunLoop::instance().callAfter(std::chrono::milliseconds(20), Again{shared});
    }

    // Empty when the screen shows the back buffer pixel for pixel; the difference otherwise.
    static std::string compareWithBackBuffer(ImpQSASetupDialog& dialog)
    {
        const ::testing::AssertionResult shown = tessora::test::screenShows(*screenOf(dialog), dialog.getPicture(), pump);
        return shown ? std::string() : std::string(shown.message());
    }

    OV::UIA::Application* m_application = nullptr;
};

} // namespace

TEST_F(SettingsScreenTest, ScreenShowsTheBackBufferAndAClickTurnsThePage)
{
    makeCountingHost();
    std::string first, afterClick, menuShown;
    bool turned = false;
    runDialog(*host, 8, [&](ImpQSASetupDialog& dialog) {
        ASSERT_NE(screenOf(dialog), nullptr);
        // Once the window is up and painted: compare, click the MIDI switch (flag 8 leaves the
        // routing switch off), compare again.
        auto phase = std::make_shared<int>(0);
        every20ms([&, phase] {
            platform::gui::NativeWindow* screen = screenOf(dialog);
            if (*phase == 0) {
                if (screen->windowId() == 0)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                pump();
                first = compareWithBackBuffer(dialog);
                // The buffer holds the drawn form: its background, the switches and texts.
                std::set<std::uint32_t> colours;
                const OV::UIA::Picture& back = dialog.getPicture();
                for (int y = 0; y < back.getHeight(); ++y)
                    for (int x = 0; x < back.getWidth(); ++x)
                        colours.insert(*back.pixelAddress(x, y));
                EXPECT_GE(colours.size(), 3u);
                const std::string id = std::to_string(screen->windowId());
                XvfbServer::shared().run({"xdotool", "mousemove", "--window", id, "270", "20", "click", "1"}, pump);
                *phase = 1;
                return false;
            }
            if (dialog.getMainForm()->getPage() != MainSetupForm::eMidiPage)
                return ++*phase > 100 ? (endAs(dialog, End::OK), true) : false;
            turned = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pump();
            // The tick that drew the change and the paint that showed it.
            for (int i = 0; i < 10; ++i) {
                platform::RunLoop::instance().iterate(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            afterClick = compareWithBackBuffer(dialog);
            // The MIDI page's list (white) now stands where the audio page showed its background.
            EXPECT_EQ(*dialog.getPicture().pixelAddress(300, 200) | 0xFF000000u, 0xFFFFFFFFu);

            // A press on the status of the first MIDI input opens its menu over the list.
            const std::string id = std::to_string(screenOf(dialog)->windowId());
            XvfbServer::shared().run({"xdotool", "mousemove", "--window", id, "440", "104", "click", "1"}, pump);
            for (int i = 0; i < 10; ++i) {
                platform::RunLoop::instance().iterate(false);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(dialog.getMainForm()->getMidiPage().getMenu().isOpen());
            EXPECT_EQ(*dialog.getPicture().pixelAddress(400, 175) | 0xFF000000u, 0xFFE6E6E6u) << "the menu is drawn";
            menuShown = compareWithBackBuffer(dialog);
            OV::QGL::PopupMenu::closeCascade();
            endAs(dialog, End::OK);
            return true;
        });
    });
    EXPECT_EQ(first, "");
    EXPECT_TRUE(turned) << "the click on the MIDI switch turned the page";
    EXPECT_EQ(afterClick, "");
    EXPECT_EQ(menuShown, "");
}

TEST_F(SettingsScreenTest, EscapeAndTheCloseButtonStoreAndTimersTickMeanwhile)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "close button");
        CountingHost& counting = makeCountingHost();
        TickCounter counter;
        pid_t typist = -1;
        std::string title;
        const int result = runDialog(*host, 8, [&](ImpQSASetupDialog& dialog) {
            dialog.getMainForm()->addTimerListener(&counter, 1, 1);
            every20ms([&] {
                platform::gui::NativeWindow* screen = screenOf(dialog);
                if (screen == nullptr || screen->windowId() == 0 || counter.ticks < 3)
                    return false;
                const std::string id = std::to_string(screen->windowId());
                title = XvfbServer::shared().run({"xdotool", "getwindowname", id}, pump);
                dialog.getMainForm()->removeTimerListener(&counter, 1);
                if (escape)
                    typist = XvfbServer::launch({"sh", "-c", "xdotool windowfocus " + id + "; sleep 0.2; xdotool key Escape"});
                else
                    screen->requestClose();
                return true;
            });
        });
        if (typist > 0)
            XvfbServer::finish(typist);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(counting.stores, 1u);
        EXPECT_EQ(counting.restores, 0u);
        EXPECT_GE(counter.ticks, 3) << "the frame timer ticks inside the modal run";
        EXPECT_EQ(title, "Audio and MIDI Settings\n");
        host->deInit();
        host.reset();
    }
}
