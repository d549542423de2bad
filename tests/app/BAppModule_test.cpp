/*
 * Drives whole starts and shut-downs of the application module inside the test process and checks
 * the process-wide state they leave behind. Each test builds a module, brings up all or part of
 * it, reads the globals of the libraries involved, and tears down in the matching order. A
 * module's init result is handed back to its shut-down, so a failed start is unwound by the same
 * call as a good one. Since that state outlives a test, settings are saved and restored where a
 * test changes them, and the start-up hooks are reset last, after the shut-down.
 */
#include "app/BAppModule.h"

#include "AppTestSupport.h"
#include "Core/BLibRegistrationHook.h"
#include "Core/BOptions.h"
#include "Core/BRegistry.h"
#include "Core/BSIMDFeatures.h"
#include "Core/FileTypes.h"
#include "Core/Monolith/BMonolith.h"
#include "Database/BLibHandling.h"
#include "Database/BLibraryInfo.h"
#include "Database/TessoraDbInit.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OS/CursorShape.h"
#include "OVSound/Lib.h"
#include "OVSound/SubtreeItem.h"
#include "ProductRegistry/lib_interface.h"
#include "SoundConverter/Lib.h"
#include "TessoraUI/CustomPicturePool.h"
#include "TessoraUI/TessoraAppModule.h"
#include "TessoraUI/TessoraFormManager.h"
#include "TestSupport.h"
#include "app/BWindow.h"
#include "gp/Registry.h"
#include "gp/SystemInfo.h"
#include "ovxml/Lib.h"
#include "platform/RunLoop.h"
#include "qgl/Lib.h"
#include "tallo/BusinessAnalytics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Puts the process-wide hooks the start-up installs back to what the rest of the suite expects.
void resetStartUpHooks()
{
    // The locator goes back to the base class's factory; after a start it hands out readers of the
    // derived type, which later tests in this process would otherwise still get.
    BMonolith::MonolithLocator::s_pLocatorFactory = &BMonolith::MonolithBase::factory;
    BLibRegistrationHook::s_pInitRegistration = nullptr;
    BLibRegistrationHook::s_pDeInitRegistration = nullptr;
}

} // namespace

// Sends one option through the store and back: open the domain, change the value, write, close,
// open again, read. The temporary home is declared first and so is destroyed last, which keeps its
// folder in place for everything below.
TEST(BAppModule, OpensTheApplicationDomainForTheOptions)
{
    tessora::test::ScopedHome home;
    tessora::test::SettingsRestorer settings;
    BAppModule module;
    // A prefix is planted so that the empty one expected below must come from initRegistry and not
    // from an untouched default.
    BRegistry::SetText(BRegistry::regValNamePrefix, "stale_");
    ASSERT_TRUE(module.initRegistry());
    EXPECT_STREQ(BRegistry::defaultRegKey, "Tessora Application");
    EXPECT_STREQ(BRegistry::regValNamePrefix, "");

    BOptions::GetFromRegistry(true);
    settings.Set(BOptions::refTone, 81);
    // Puts an entry in the list so that the emptiness check after the store has something to
    // prove. The test keeps no pointer to it and does not delete it.
    BLibHandling::RegisterLibrary(new BLibraryInfo(9, "L", BFileName()), 0);
    BOptions::PutToRegistry(true);
    EXPECT_TRUE(BLibHandling::libraries.empty()) << "the store tears down the library list";
    OV::GP::Registry::deInit();

    // The file name ends in the registry key checked above, so a changed key also moves the
    // preferences file.
    const auto plist = home.home() / ".config/Orvane/Preferences/com.orvane.Tessora Application.plist";
    EXPECT_TRUE(std::filesystem::exists(plist));

    ASSERT_TRUE(module.initRegistry());
    BOptions::GetFromRegistry(true);
    EXPECT_EQ(BOptions::refTone, 81);
    OV::GP::Registry::deInit();
    BOptions::CleanUp();
    resetStartUpHooks();
}

// Heap memory that cannot be set up ends init with false before any application object exists:
// what comes before the heap step is up, nothing after it ran; shut-down still takes every step.
TEST(BAppModule, AFailingHeapEndsInitBeforeAnyApplication)
{
    tessora::test::SettingsRestorer settings;
    // A full start leaves this option at 1. Starting from 0 lets the later check show that init
    // stopped before that step.
    settings.Set(BOptions::crashDumpMode, 0);
    apptest::TestModule module;
    // A non-zero result is what makes the heap step fail here.
    module.heapResult = 1;

    EXPECT_FALSE(module.create());
    EXPECT_FALSE(module.getInitResult());
    EXPECT_EQ(module.appsCreated, 0u);
    EXPECT_FALSE(module.isApplicationAttached());
    EXPECT_FALSE(module.isInitialised());
    // Everything before the heap is up.
    EXPECT_TRUE(OV::UIA::Lib::isInitialized());
    EXPECT_TRUE(OV::QGL::Lib::isInitialized());
    EXPECT_TRUE(OV::XML::Lib::isInitialized());
    EXPECT_TRUE(FileTypes::s_regHandle.isValid());
    EXPECT_TRUE(OV::SOUND::Lib::s_bInitialized);
    EXPECT_EQ(OV::SOUND::ItemFactory::getInstance(), OVSItemFactory::getInstance());
    EXPECT_TRUE(lib_interface::getAccess().getPA().isInitialized());
    // Exactly one scan: a second one would mean that this part of the start-up ran twice.
    EXPECT_EQ(lib_interface::getAccess().getPA().scansStarted(), 1u);
    EXPECT_TRUE(OV::SOUNDCONVERTER::Lib::isInitialized());
    // Nothing after the heap step did.
    EXPECT_EQ(BOptions::crashDumpMode, 0);
    EXPECT_FALSE(Module::IsInitialized());
    EXPECT_FALSE(CursorShape::IsInitialized());
    EXPECT_FALSE(IsAppModuleInitialized());
    EXPECT_EQ(CustomPicturePool::customPicturePool, nullptr);
    EXPECT_EQ(TessoraDbInit::state(), TessoraDbInit::State::Down);

    // The init result is false here, and the checks that follow show that the libraries brought up
    // before the failure are still taken down.
    module.deInit(module.getInitResult());
    EXPECT_FALSE(OV::SOUND::Lib::s_bInitialized);
    EXPECT_FALSE(FileTypes::s_regHandle.isValid());
    EXPECT_FALSE(lib_interface::getAccess().getPA().isInitialized());
    EXPECT_FALSE(OV::SOUNDCONVERTER::Lib::isInitialized());
    EXPECT_FALSE(OV::XML::Lib::isInitialized());
    EXPECT_FALSE(OV::QGL::Lib::isInitialized());
    EXPECT_FALSE(OV::UIA::Lib::isInitialized());
    // A full start sets this ID to 2, so 0 shows that the registration of the application is gone
    // too.
    EXPECT_EQ(OV::SOUND::AuthoringApplication::get().applicationID, 0u);
    resetStartUpHooks();
}

// A whole start: every library is up, the application attached with its window shown, the
// sampler's item factory serving; shut-down takes it all down and writes the options.
TEST(BAppModule, StartsEverythingAndShutsItDown)
{
    apptest::MessageAnswers answers;
    apptest::TestModule module;
    apptest::TestApp* app = nullptr;
    // The module calls this during create(). The lambda keeps a second pointer to the new
    // application so that the test can look inside it; the test reads it only before deInit.
    module.makeApp = [&app] { return app = new apptest::TestApp({}, false); };
    // Both flags are cleared first, so on a machine with SSE2 the check below passes only if the
    // start-up set the flag itself.
    BSIMDFeatures::ssePresent = false;
    BSIMDFeatures::sse2Present = false;
    // The count belongs to the whole process and earlier starts may have raised it, so only the
    // difference of one is checked.
    const auto editorsBefore = BusinessAnalytics::SessionInfo::instance().figures().editors;

    ASSERT_TRUE(module.create());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(module.isInitialised());
    EXPECT_EQ(module.getApplication(), app);
    EXPECT_EQ(BOptions::crashDumpMode, 1);
    EXPECT_TRUE(Module::IsInitialized());
    EXPECT_TRUE(CursorShape::IsInitialized());
    EXPECT_TRUE(IsAppModuleInitialized());
    EXPECT_NE(CustomPicturePool::customPicturePool, nullptr);
    EXPECT_EQ(TessoraDbInit::state(), TessoraDbInit::State::Ready);
    EXPECT_TRUE(BusinessAnalytics::isInitialized());
    EXPECT_EQ(BusinessAnalytics::productName(), "Tessora Application");
    EXPECT_EQ(BusinessAnalytics::SessionInfo::instance().figures().editors, editorsBefore + 1);
    const auto simd = OV::GP::SystemInfo::s_eSIMDSupport;
    EXPECT_EQ(BSIMDFeatures::sse2Present, (simd & OV::GP::eSIMD_SSE2) != 0);
    // CreateReader returns a bare pointer, which the unique_ptr takes over. The cast gives null
    // for any other type, so it proves that the start replaced the locator's factory.
    std::unique_ptr<BMonolith::MonolithBase> reader(BMonolith::MonolithLocator::CreateReader());
    EXPECT_NE(dynamic_cast<BMonolith::Monolith*>(reader.get()), nullptr);
    EXPECT_EQ(OV::SOUND::AuthoringApplication::get().applicationID, 2u);
    EXPECT_EQ(ov::commons::toString(OV::SOUND::AuthoringApplication::get().version, 4), "6.4.2.93");
    std::unique_ptr<OV::SOUND::Item> preset(OV::SOUND::ItemFactory::getInstance()->createItem(3, BOVSoundPreset::kDomainID));
    EXPECT_NE(preset, nullptr);

    ASSERT_NE(app->getMainWindowObject(), nullptr);
    EXPECT_TRUE(app->getMainWindowObject()->isVisible());
    EXPECT_EQ(app->getInstrument()->formManager, app->getMainWindowObject()->getFormManager());
    // One restore, no dialog and no quit request belong together: the first try succeeded,
    // although the script of results is empty.
    EXPECT_EQ(app->scripted()->restores(), 1u);
    EXPECT_EQ(app->dialogs, 0u);
    EXPECT_FALSE(app->isQuitRequested());

    module.deInit(module.getInitResult());
    EXPECT_FALSE(module.isApplicationAttached());
    EXPECT_FALSE(module.isInitialised());
    EXPECT_FALSE(BusinessAnalytics::isInitialized());
    EXPECT_EQ(TessoraDbInit::state(), TessoraDbInit::State::Down);
    EXPECT_EQ(CustomPicturePool::customPicturePool, nullptr);
    EXPECT_FALSE(OV::SOUND::Lib::s_bInitialized);
    EXPECT_FALSE(FileTypes::s_regHandle.isValid());
    resetStartUpHooks();
}

// The quit command asks the application's close query; a refusal keeps the program running, the
// next quit asks again.
TEST(BAppModule, QuitAsksTheCloseQueryAndARefusalKeepsRunning)
{
    apptest::MessageAnswers answers;
    apptest::TestModule module;
    apptest::TestApp* app = nullptr;
    module.makeApp = [&app] { return app = new apptest::TestApp({}, false); };
    ASSERT_TRUE(module.create());

    // Stands in for the real form manager so that the test decides the answer: it refuses until
    // agree is set, and counts how often it was asked.
    struct Forms : TessoraFormManager {
        bool agree = false;
        unsigned asked = 0;
        bool QueryClose() override
        {
            ++asked;
            return agree;
        }
    } forms;
    // The real manager is kept to be put back before shut-down, because forms lives on this test's
    // stack.
    BFormManager* const own = app->getInstrument()->formManager;
    app->getInstrument()->formManager = &forms;
    // Gives the window a known place; the accepted quit must store these two numbers in the
    // options.
    app->getMainWindowObject()->setPosition(120, 240, true);

    // As the program's terminate handler does: each request sends 'quit' on the run loop; only
    // the accepted one ends the loop.
    apptest::consumeQuitRequest();
    platform::RunLoop& loop = platform::RunLoop::instance();
    // The four bytes 71 75 69 74 are the letters of 'quit', first letter highest. The variable
    // must outlive loop.run(), as both callbacks pass its address.
    std::uint32_t quit = 0x71756974;
    bool keptRunning = false;
    bool timedOut = false;
    // Runs once the loop is entered. The first event is refused (asked becomes 1), then agree is
    // set and the second is queued instead of sent at once, so it arrives only if the loop is
    // still turning after the refusal (asked becomes 2).
    loop.callAfter(std::chrono::microseconds(0), [&] {
        app->sendEvent(1200, &quit);
        keptRunning = !app->isQuitRequested();
        forms.agree = true;
        loop.callAfter(std::chrono::microseconds(0), [&] { app->sendEvent(1200, &quit); });
    });
    // Ends the loop after ten seconds if no quit is accepted, so that a failure shows as timedOut
    // and not as a hang.
    const auto watchdog = loop.callAfter(std::chrono::seconds(10), [&] {
        timedOut = true;
        loop.quit();
    });
    loop.run();
    // The loop is shared by the process and the callback refers to locals of this test, so it must
    // not stay queued after the test returns.
    loop.cancel(watchdog);
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(keptRunning) << "a refused quit ends nothing";
    EXPECT_EQ(forms.asked, 2u);
    EXPECT_TRUE(app->isQuitRequested());
    EXPECT_EQ(BOptions::windowPos_X, 120);
    EXPECT_EQ(BOptions::windowPos_Y, 240);

    app->getInstrument()->formManager = own;
    module.deInit(module.getInitResult());
    resetStartUpHooks();
}
