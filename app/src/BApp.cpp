/*
 * Builds the window, form manager and engine links in init, then tries to restore the audio set-up
 * before the window is shown and a start document opened. The settings dialog and the close query
 * share two flags: a close asked for during the dialog is refused, remembered and posted once the
 * dialog ends. The window and the instrument are held by plain pointers, so the methods test them
 * for null, and deInit takes things down in an order that keeps the engine's borrowed pointers
 * valid.
 */
#include "app/BApp.h"

#include "Core/BMessage.h"
#include "Core/BOptions.h"
#include "Core/BString.h"
#include "TessoraUI/TessoraEngineDialogs.h"
#include "TessoraUI/TessoraFormManager.h"
#include "abQglAudioSettingsDialog/AudioSettingsDialog.h"
#include "app/BWindow.h"
#include "app/TessoraAboutDialog.h"
#include "gp/FileName.h"
#include "gp/TessoraFeature.h"
#include "robot/RobotServer.h"
#include "platform/Gui.h"
#include "uia/CLI.h"
#include "uia/EventData.h"
#include "uia/EventIds.h"
#include "uia/Menu.h"

namespace {

// Below this a stored window coordinate is the preference default: never stored.
constexpr std::int32_t kLeastStoredPosition = -99999;

} // namespace

BApp::BApp() : Base(0, 128) {}

BApp::~BApp()
{
    delete m_pRobotServer;
    m_pRobotServer = nullptr;
    // A window the application's shut-down did not destroy goes with the application.
    if (m_pMainWindow != nullptr)
        m_pMainWindow->destroy();
}

bool BApp::init()
{
    if (m_bInitialised)
        return false;
    // Set before the base's init, so that deInit still does its work when that init fails. A
    // second call to init returns false and changes nothing.
    m_bInitialised = true;
    setApplicationTitle(kAppName);
    if (!Base::init())
        return false;
    m_resourceManager->init(1, 1);

    std::unique_ptr<TessoraFormManager> formManager(CreateFormManager());
    // Kept because the owning pointer moves into the window below, while the set-up goes on using
    // the form manager.
    TessoraFormManager* const forms = formManager.get();
    forms->getQGLFormManager();
    m_pMainWindow = new BWindow(m_resourceManager.get(), std::move(formManager));
    // Clearing the pointer is what lets the null tests elsewhere notice that the window has gone.
    // The form manager is still alive here, since the window calls this before it deletes itself.
    m_pMainWindow->setOnDestroyed([this, forms] {
        forms->SetMainWindow(nullptr);
        m_pMainWindow = nullptr;
    });
    // Converted to WindowBase before it becomes a void pointer, because ShowAboutDialog casts it
    // back to exactly that type. A BWindow address passed directly need not be the same one.
    forms->SetMainWindow(static_cast<OV::UIA::WindowBase*>(m_pMainWindow));

    m_pEngineDialogs = std::make_unique<TessoraEngineDialogs>();
    m_pInstrument->engineDialogs = m_pEngineDialogs.get();
    forms->SetEngineRef(m_pInstrument);
    m_pInstrument->InitFormManager(forms);

    OV::UIA::HMenuBar menuBar;
    forms->InitMainMenu(menuBar);
    setMenu(menuBar);
    // Frame work stays off until onSetupRestored switches it on, so no memory warning appears
    // while the audio set-up is still being settled.
    forms->DisableTimerEvents(true);

    BWindow::CreateData data;
    data.title = getApplicationTitle();
    // The forms' size; the headless forms have none.
    data.right = 0;
    data.bottom = 0;
    data.valid |= BWindow::kHasSize | BWindow::kSizeFromContent;
    data.style |= BWindow::kStyleFixedSize | BWindow::kStyleNoCloseButton | BWindow::kStyleNoFullScreen;
    m_pMainWindow->create(data);
    // From here the window deletes itself when its platform window is destroyed; m_pMainWindow
    // must not be deleted directly.
    m_pMainWindow->setAutoDelete(true);

    restoreAudioSetup();
    // True even when the user gave up on the audio set-up; that case ends through the posted quit,
    // not through a failed init.
    return true;
}

void BApp::restoreAudioSetup()
{
    // The first failure opens the settings dialog without a question. From the second on, the user
    // is asked first: Yes leads to the dialog and another try, any other answer posts the quit.
    for (bool first = true;; first = false) {
        if (m_pInterface->restoreSetup()) {
            onSetupRestored();
            return;
        }
        if (!first) {
            BString question;
            question.Sprintf("You have to set at least a valid audio interface.\rTry again? (choosing no will quit %s)",
                             kAppName);
            const int answer = BMessage().Show(question, BMessage::eIconQuestion, OV::GP::Message::eTypeYesNo,
                                               OV::GP::Message::eButtonYes);
            // Without a user interface another try would fail the same way.
            if (answer != OV::GP::Message::eButtonYes || !hasUserInterface()) {
                postQuit();
                return;
            }
        }
        ShowConfigDialog();
    }
}

void BApp::onSetupRestored()
{
    m_pInstrument->UpdateOutputConnection();
    m_pInstrument->RebuildUI();
    if (m_pMainWindow != nullptr) {
        m_pMainWindow->show();
        // Both coordinates must pass. A stored x of -1200, as on a screen to the left, is used;
        // -100000 in either one leaves the window unplaced.
        if (BOptions::windowPos_X >= kLeastStoredPosition && BOptions::windowPos_Y >= kLeastStoredPosition)
            m_pMainWindow->setPosition(BOptions::windowPos_X, BOptions::windowPos_Y, true);
        m_pMainWindow->getFormManager()->DisableTimerEvents(false);
    }

    OV::UIA::CLI::CommandLineInfo info;
    OV::UIA::CLI::parseCommandLine(info);
    if (info.m_command == OV::UIA::CLI::CommandLineInfo::kOpenDocument && !info.m_document.empty()) {
        OV::GP::FileName document;
        if (document.trySetFull(info.m_document) && m_pInstrument->formManager != nullptr)
            m_pInstrument->formManager->OpenShellDocument(document);
    }

    if (ov::tessora_feature::enabled(ov::tessora_feature::kTestAutomation)) {
        try {
            // The new server is built before the old one is deleted, so a constructor that throws
            // leaves the old one in place.
            auto* server = new ov::robot::RobotServer(m_pInstrument);
            delete m_pRobotServer;
            m_pRobotServer = server;
        } catch (...) {
            // The program runs on without the test server.
        }
    }
}

void BApp::ShowConfigDialog()
{
    // While this is set, onEvent refuses to close the program and ignores further Preferences
    // commands. It is cleared before a remembered quit is posted, so that the close query is not
    // refused again.
    m_bConfigDialogOpen = true;
    if (m_pMainWindow != nullptr && m_pInterface != nullptr) {
        if (hasUserInterface()) {
            OV::AB::openAudioSettingsDialog(*m_pInterface, m_pMainWindow, std::string(), 8);
        } else {
            // Nobody could end a modal dialog: do what it does when it opens and is closed at
            // once (a device that is gone gives way to the first device of all drivers).
            if (OV::AB::QSAAccess::isDeviceUnplugged(*m_pInterface)) {
                OV::AB::QSAAccess::selectFirstDevice(*m_pInterface, std::string());
                // Asked again because selecting a first device may not have found one; the rate is
                // set just for a device that is present.
                if (!OV::AB::QSAAccess::isDeviceUnplugged(*m_pInterface))
                    OV::AB::QSAAccess::setSamplerate(*m_pInterface, OV::AB::QSAAccess::getCurrentSamplerate(*m_pInterface));
            }
            m_pInterface->storeSetup();
        }
        EndAudioMidiConfig();
    }
    m_bConfigDialogOpen = false;
    if (m_bQuitPending)
        postQuit();
}

bool BApp::hasUserInterface() const { return platform::gui::isAvailable(); }

void BApp::ShowAboutDialog(void* parent)
{
    OV::QGL::StandardAboutDialog2::doShow<TessoraAboutDialog>(static_cast<OV::UIA::WindowBase*>(parent));
}

void BApp::EndAudioMidiConfig()
{
    // Used when there is no interface to ask.
    unsigned rate = 44100;
    if (m_pInterface != nullptr) {
        m_pInterface->storeSetup();
        rate = OV::AB::QSAAccess::getCurrentSamplerate(*m_pInterface);
    }
    if (m_pInstrument == nullptr)
        return;
    // The engine's rate is cut to whole hertz for the comparison, so 44100.5 counts as equal to
    // 44100.
    if (rate != 0 && rate != static_cast<unsigned>(m_pInstrument->sampleRate)) {
        BString text(kAppName);
        text += " was not able to change to the new\rsamplerate configuration. Please close and re-open\r"
                "the application for the new samplerate to become effective!";
        BMessage().Show(text, BMessage::eIconInformation, OV::GP::Message::eTypeOK, OV::GP::Message::eButtonNone);
    }
    m_pInstrument->outputChanged.store(true);
    // The device may be running: the engine changes its rate only between blocks.
    if (m_pInterface != nullptr)
        m_pInterface->doMute(true);
    m_pInstrument->SetSampleRate(static_cast<float>(rate));
    m_pInstrument->UpdateOutputConnection();
    // Sound returns after both the rate and the output connection have been updated.
    if (m_pInterface != nullptr)
        m_pInterface->doMute(false);
}

bool BApp::onEvent(std::uint32_t eventId, void* eventData)
{
    if (eventId == OV::UIA::EventId::kCommand && eventData != nullptr &&
        static_cast<const OV::UIA::CommandEventData*>(eventData)->command == OV::UIA::Command::kPreferences) {
        // The menu stays live during the dialog's modal run: one dialog at a time.
        if (!m_bConfigDialogOpen)
            ShowConfigDialog();
        // Counts as handled even if the dialog was already open, so the command goes no further.
        return true;
    }
    // The event data is one byte for the answer, 1 to allow closing and 0 to refuse, and may be
    // null. The base class sees the event in each case.
    if (eventId == kQueryClose) {
        auto* answer = static_cast<std::uint8_t*>(eventData);
        if (m_bConfigDialogOpen) {
            if (answer != nullptr)
                *answer = 0;
            m_bQuitPending = true;
        } else if (m_pInstrument != nullptr && m_pInstrument->formManager != nullptr) {
            if (m_pInstrument->formManager->QueryClose()) {
                if (answer != nullptr)
                    *answer = 1;
                if (m_pMainWindow != nullptr) {
                    std::int32_t x = 0;
                    std::int32_t y = 0;
                    // Read with the same client flag that onSetupRestored passes to setPosition,
                    // so the stored values fit when they are applied at the next start.
                    m_pMainWindow->getPosition(x, y, true);
                    BOptions::windowPos_X = x;
                    BOptions::windowPos_Y = y;
                }
            } else if (answer != nullptr) {
                *answer = 0;
            }
        }
        return Base::onEvent(eventId, eventData);
    }
    // Menu commands the form manager runs ('abou'); 'quit' stays the application's.
    if (eventId == OV::UIA::EventId::kCommand && eventData != nullptr && m_pInstrument != nullptr &&
        m_pInstrument->formManager != nullptr) {
        // The instrument knows its form manager by the base type, which has no OnCommand here; a
        // manager of another kind lets the command fall through to the base class.
        if (auto* forms = dynamic_cast<TessoraFormManager*>(m_pInstrument->formManager))
            if (forms->OnCommand(static_cast<const OV::UIA::CommandEventData*>(eventData)->command))
                return true;
    }
    // The base class also gets open-document events first, but for those its result gives way to
    // whether the document loaded.
    const bool handled = Base::onEvent(eventId, eventData);
    if (eventId == kOpenDocument && m_pInstrument != nullptr && m_pInstrument->formManager != nullptr &&
        eventData != nullptr)
        return m_pInstrument->formManager->OpenShellDocument(*static_cast<const OV::GP::FileName*>(eventData));
    return handled;
}

void BApp::deInit(bool initResult)
{
    // Makes a second call, or one without a preceding init, do nothing.
    if (!m_bInitialised)
        return;
    // The test server was given the instrument, so it goes before the engine is shut down.
    delete m_pRobotServer;
    m_pRobotServer = nullptr;
    if (m_pInstrument != nullptr) {
        // Output is muted first, so the engine is not shut down while it is still being heard.
        if (m_pInstrument->hostInterface != nullptr)
            m_pInstrument->hostInterface->doMute(true);
        m_pInstrument->ShutdownEngine(true);
    }
    // The engine goes with the interface; a window that outlives it must not reach it.
    if (m_pMainWindow != nullptr)
        m_pMainWindow->getFormManager()->SetEngineRef(nullptr);
    m_resourceManager->deInit();
    deInitInterface(initResult);
    // Released after the interface and its engine, because the instrument holds a plain pointer to
    // these dialogs.
    m_pEngineDialogs.reset();
    m_resourceManager->deInit();
    OV::UIA::Application::deInit(initResult);
    m_bInitialised = false;
}
