#pragma once
// BApp: the sampler's one application object. It joins the windowing layer's application, the
// toolkit's resources, the stand-alone audio host (InterfaceQSA with 0 inputs and 128 outputs) and
// the instrument (BInstrument, the engine) running on it. init builds the main window and the
// engine's links to it, restores the audio set-up (asking the user until a device works or the
// user gives up), opens the document named at start and starts the test keyword server when its
// toggle is on; deInit takes it all down. Its event handler answers the close query (storing the
// window position) and opens documents. It also runs the audio settings dialog for the engine.
//
// The window, the menus and the settings dialog are headless for now; without a user interface
// nothing can change between two tries to restore the set-up, so a second failed restore asks
// and then quits instead of trying forever. Main thread.

#include "Engine/EngineCore/BStandaloneApp.h"
#include "Engine/Model/BInstrument.h"
#include "abFramework/QSA/App.h"
#include "qgl/App.h"

#include <cstdint>
#include <memory>

class BWindow;
namespace ov::robot {
class RobotServer;
}
class TessoraEngineDialogs;

class BApp : public OV::QSA::App<OV::QGL::App, BInstrument>, public BStandaloneApp {
public:
    using Base = OV::QSA::App<OV::QGL::App, BInstrument>;

    static constexpr const char* kAppName = "Tessora";
    // Event ids of the application's protocol.
    static constexpr std::uint32_t kQueryClose = 10002;
    static constexpr std::uint32_t kOpenDocument = 10003;

    BApp();
    ~BApp() override;

    bool init() override;
    void deInit(bool initResult) override;
    bool onEvent(std::uint32_t eventId, void* eventData) override;

    // Runs the audio and MIDI settings dialog over the main window and applies the result.
    void ShowConfigDialog() override;
    // Stores the audio set-up and brings the engine to the device's sample rate.
    void EndAudioMidiConfig() override;
    // The about box over parent (an OV::UIA::WindowBase), modal.
    void ShowAboutDialog(void* parent) override;

    BWindow* getMainWindowObject() const noexcept { return m_pMainWindow; }
    ov::robot::RobotServer* getRobotServer() const noexcept { return m_pRobotServer; }
    bool isConfigDialogOpen() const noexcept { return m_bConfigDialogOpen; }
    bool isQuitPending() const noexcept { return m_bQuitPending; }
    bool isInitialised() const noexcept { return m_bInitialised; }

protected:
    // Whether a user can answer questions and change the set-up in the settings dialog: only
    // with a display.
    virtual bool hasUserInterface() const;

private:
    // The steps once the audio set-up works.
    void onSetupRestored();
    void restoreAudioSetup();

    bool m_bConfigDialogOpen = false;
    bool m_bQuitPending = false;
    bool m_bInitialised = false;
    BWindow* m_pMainWindow = nullptr;
    ov::robot::RobotServer* m_pRobotServer = nullptr;
    std::unique_ptr<TessoraEngineDialogs> m_pEngineDialogs;
};
