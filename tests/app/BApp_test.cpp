#include "app/BApp.h"

#include "AppTestSupport.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BOptions.h"
#include "Core/Monolith/BMonolith.h"
#include "Engine/EngineCore/BEngine.h"
#include "TessoraUI/TessoraFormManager.h"
#include "gp/FileName.h"
#include "TestSupport.h"
#include "app/BWindow.h"
#include "gp/Registry.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Button = OV::GP::Message::eButton;

// One start of the program with a scripted audio set-up; shuts down at the end of the test.
class BAppTest : public ::testing::Test {
protected:
    apptest::TestApp* start(std::vector<bool> restoreResults, bool withUserInterface)
    {
        m_module.makeApp = [this, restoreResults, withUserInterface] {
            return m_app = new apptest::TestApp(restoreResults, withUserInterface);
        };
        m_started = m_module.create();
        m_running = true;
        return m_app;
    }
    void stop()
    {
        if (m_running)
            m_module.deInit(m_module.getInitResult());
        m_running = false;
        m_app = nullptr;
        apptest::consumeQuitRequest();
    }
    void TearDown() override
    {
        stop();
        BMonolith::MonolithLocator::s_pLocatorFactory = &BMonolith::MonolithBase::factory;
        BLibRegistrationHook::s_pInitRegistration = nullptr;
        BLibRegistrationHook::s_pDeInitRegistration = nullptr;
    }

    tessora::test::SettingsRestorer m_settings;
    apptest::TestModule m_module;
    apptest::TestApp* m_app = nullptr;
    bool m_started = false;
    bool m_running = false;
};

} // namespace

// Restoring the audio set-up: each failure opens the settings dialog, from the second failure on
// the user is asked first; No quits. Headless, nobody can change the set-up between tries, so the
// second failure asks and then quits instead of trying forever.
TEST_F(BAppTest, RestoreLoopAsksFromTheSecondFailureAndQuitsOnNo)
{
    struct Case {
        const char* name;
        std::vector<bool> restores;
        bool withUserInterface;
        std::vector<Button> answers;
        unsigned restoresDone, dialogs, questions;
        bool quits;
    };
    const Case cases[] = {
        {"three failures, then it works", {false, false, false, true}, true, {}, 4, 3, 2, false},
        {"No to the first question", {false, false}, true, {OV::GP::Message::eButtonNo}, 2, 1, 1, true},
        {"headless", {false, false, false, false, false, false}, false, {}, 2, 1, 1, true},
        {"works at once", {true}, true, {}, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::MessageAnswers answers(c.answers);
        apptest::TestApp* app = start(c.restores, c.withUserInterface);
        ASSERT_NE(app, nullptr);
        EXPECT_TRUE(m_started) << "a quit chosen in the loop still ends init with true";
        EXPECT_EQ(app->scripted()->restores(), c.restoresDone);
        EXPECT_EQ(app->dialogs, c.dialogs);
        EXPECT_EQ(answers.questions, c.questions);
        EXPECT_EQ(app->isQuitRequested(), c.quits);
        // Each dialog ended as closed, which stores the set-up (the dialog's and the app's store).
        EXPECT_EQ(app->scripted()->stores(), 2 * c.dialogs);
        if (c.questions > 0) {
            EXPECT_NE(answers.texts.back().find("You have to set at least a valid audio interface."), std::string::npos);
        }
        EXPECT_EQ(app->getMainWindowObject()->isVisible(), !c.quits);
        stop();
    }
}

// The stored window position is used when both coordinates were ever stored (-99999 and above).
TEST_F(BAppTest, StoredWindowPositionMovesTheWindow)
{
    struct Case {
        int x, y;
        bool moves;
    };
    for (const Case& c : {Case{-100000, 50, false}, Case{-99999, -99999, true}, Case{300, 200, true}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        apptest::MessageAnswers answers;
        ASSERT_TRUE(m_module.initRegistry());
        OV::GP::Registry::set("windowPos_X", c.x, OV::GP::Registry::eSetUser);
        OV::GP::Registry::set("windowPos_Y", c.y, OV::GP::Registry::eSetUser);
        OV::GP::Registry::deInit();
        apptest::TestApp* app = start({true}, true);
        ASSERT_NE(app, nullptr);
        BWindow* window = app->getMainWindowObject();
        EXPECT_EQ(window->isPlaced(), c.moves);
        std::int32_t x = 0;
        std::int32_t y = 0;
        window->getPosition(x, y, true);
        if (c.moves) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        stop();
    }
}

// A close query while the settings dialog is open is refused and carried out when it closes.
TEST_F(BAppTest, CloseDuringTheSettingsDialogQuitsWhenItCloses)
{
    apptest::MessageAnswers answers;
    struct DialogApp : apptest::TestApp {
        using TestApp::TestApp;
        std::uint8_t answer = 1;
        void EndAudioMidiConfig() override
        {
            // Arrives while the dialog is open.
            sendEvent(BApp::kQueryClose, &answer);
            BApp::EndAudioMidiConfig();
        }
    };
    DialogApp* app = nullptr;
    m_module.makeApp = [&app] { return app = new DialogApp({true}, true); };
    m_running = true;
    ASSERT_TRUE(m_module.create());
    app->ShowConfigDialog();
    EXPECT_EQ(app->answer, 0);
    EXPECT_TRUE(app->isQuitPending());
    EXPECT_TRUE(app->isQuitRequested());
    EXPECT_FALSE(app->isConfigDialogOpen());
}

// Storing the set-up brings the engine to the device's rate; without a device the rate stays 44100
// and a rate that is the engine's own shows no message.
TEST_F(BAppTest, EndAudioMidiConfigStoresAndSetsTheRate)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    const unsigned stores = app->scripted()->stores();
    const std::size_t messages = answers.texts.size();
    app->getInstrument()->outputChanged.store(false);
    app->EndAudioMidiConfig();
    EXPECT_EQ(app->scripted()->stores(), stores + 1);
    EXPECT_TRUE(app->getInstrument()->outputChanged.load());
    const unsigned rate = OV::AB::QSAAccess::getCurrentSamplerate(*app->getInterface());
    if (rate != 0) {
        EXPECT_EQ(static_cast<unsigned>(app->getInstrument()->sampleRate), rate);
    }
    // A second call finds the engine at that rate: no message.
    const std::size_t after = answers.texts.size();
    app->EndAudioMidiConfig();
    EXPECT_EQ(answers.texts.size(), after);
    EXPECT_GE(after, messages);
}

TEST_F(BAppTest, InitTwiceReturnsFalse)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    BWindow* window = app->getMainWindowObject();
    EXPECT_FALSE(app->init());
    EXPECT_EQ(app->getMainWindowObject(), window);
    EXPECT_EQ(app->scripted()->restores(), 1u);
}

// The engine reaches the settings dialog and the storing of the set-up through the application.
TEST_F(BAppTest, TheEngineReachesTheDialogAndTheStoreThroughTheApplication)
{
    BEngine::ShowConfigDialogIfAvailable(); // no application: nothing
    BEngine::StoreAudioMidiConfig();
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    const unsigned stores = app->scripted()->stores();
    BEngine::StoreAudioMidiConfig();
    EXPECT_EQ(app->scripted()->stores(), stores + 1);
    EXPECT_EQ(app->dialogs, 0u);
    BEngine::ShowConfigDialogIfAvailable();
    EXPECT_EQ(app->dialogs, 1u);
    EXPECT_EQ(app->scripted()->stores(), stores + 3) << "the dialog stores, and so does EndAudioMidiConfig";
}

// The Preferences command opens the settings dialog.
TEST_F(BAppTest, PreferencesCommandOpensTheSettingsDialog)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    const unsigned stores = app->scripted()->stores();
    OV::UIA::CommandEventData command(OV::UIA::Command::kPreferences);
    EXPECT_TRUE(app->sendEvent(OV::UIA::EventId::kCommand, &command));
    EXPECT_EQ(app->dialogs, 1u);
    EXPECT_EQ(app->scripted()->stores(), stores + 2) << "the closed dialog stores, and so does EndAudioMidiConfig";
    EXPECT_FALSE(app->isConfigDialogOpen());
}

// The menu's 'abou' reaches the form manager, which opens the about box over the main window;
// other commands pass on to the application.
TEST_F(BAppTest, TheAboutCommandOpensTheAboutBoxOverTheMainWindow)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    OV::UIA::CommandEventData about(OV::UIA::Command::kAbout);
    EXPECT_TRUE(app->sendEvent(OV::UIA::EventId::kCommand, &about));
    ASSERT_EQ(app->aboutParents.size(), 1u);
    EXPECT_EQ(app->aboutParents[0], static_cast<OV::UIA::WindowBase*>(app->getMainWindowObject()));
    OV::UIA::CommandEventData other(OV::UIA::makeCommandCode('x', 'y', 'z', 'w'));
    app->sendEvent(OV::UIA::EventId::kCommand, &other);
    EXPECT_EQ(app->aboutParents.size(), 1u);
}

// A document opened while the program runs (event 10003) goes to the form manager's load.
TEST_F(BAppTest, OpenDocumentEventGoesThroughTheFormManager)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    struct Forms : TessoraFormManager {
        std::string opened;
        bool OpenShellDocument(const OV::GP::FileName& document) override
        {
            opened = document.getFull();
            return true;
        }
    } forms;
    BFormManager* const own = app->getInstrument()->formManager;
    app->getInstrument()->formManager = &forms;
    OV::GP::FileName document;
    ASSERT_TRUE(document.trySetFull("/music/Grand Piano.oti"));
    EXPECT_TRUE(app->sendEvent(BApp::kOpenDocument, &document));
    EXPECT_EQ(forms.opened, "/music/Grand Piano.oti");
    app->getInstrument()->formManager = own;
}

// The main window is a fixed-size window without a close button whose creation starts the frame
// timer; it goes with its platform window, timer and all.
TEST_F(BAppTest, TheMainWindowIsFixedAndRunsTheFrameTimer)
{
    apptest::MessageAnswers answers;
    apptest::TestApp* app = start({true}, true);
    ASSERT_NE(app, nullptr);
    BWindow* window = app->getMainWindowObject();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->hasPlatformWindow());
    EXPECT_EQ(window->getStyle(), 0x421u);
    EXPECT_NE(window->getFrameTimer(), nullptr);
    EXPECT_EQ(window->getScreenWindow() == nullptr, !window->hasScreenWindow());
    // Nothing drawn since creation: a tick invalidates nothing.
    window->sendEvent(OV::UIA::EventId::kTimer, nullptr);
    EXPECT_TRUE(window->getDirtyRegion().isEmpty() || !window->paintNow());
    EXPECT_EQ(window->getOffscreenPicture(), &window->getPicture());

    // Kept past its platform window here, so that the timer can be seen gone before the object.
    window->setAutoDelete(false);
    window->destroy();
    EXPECT_EQ(app->getMainWindowObject(), nullptr);
    EXPECT_FALSE(window->hasPlatformWindow());
    EXPECT_EQ(window->getFrameTimer(), nullptr);
    window->destroy();
    delete window;
}
