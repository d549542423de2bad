#pragma once
// BFormManager: the engine's view of the main window's form manager. The editor user interface
// implements it and hands it to the engine (BEngine::formManager); every operation but the few
// only a real window can answer has a harmless default here. Called on the main thread.

#include "Core/BFileName.h"

class BEngine;

namespace OV::GP {
class FileName;
}
namespace OV::QGL {
class FormManager;
}
namespace OV::UIA {
class HMenuBar;
class WindowBase;
} // namespace OV::UIA

class BFormManager {
public:
    enum eViewMode : int { kViewModeStandard = 0 };

    virtual ~BFormManager() = default;

    virtual void SetEngineRef(BEngine* /*engine*/) {}
    virtual void ResetUI() {}
    virtual void UpdateUI() {}
    virtual bool loadOVSPreset(const OV::GP::FileName& /*preset*/) { return false; }
    virtual void UpdateBrowser() {}
    virtual void SetABChanged() {}
    virtual void setEngineDialogWindow(bool /*shown*/) {}
    virtual void setViewMode(eViewMode /*mode*/) {}
    // Only the window itself can answer these.
    virtual OV::QGL::FormManager* getQGLFormManager() = 0;
    virtual void setWaitCursor() = 0;
    virtual void setStandardCursor() = 0;
    virtual void doInit() = 0;
    virtual void doDeInit() = 0;
    virtual OV::UIA::WindowBase* GetWindow() { return nullptr; }
    virtual void* GetOSHandle() = 0;
    virtual bool QueryClose() = 0;
    // The file or folder the user picked in place of `missing`; empty when none.
    virtual BFileName LocateSampleDialog(BFileName /*missing*/) { return BFileName(); }
    virtual BFileName LocateFolderDialog(BFileName /*missing*/) { return BFileName(); }
    virtual void DisableTimerEvents(bool /*disable*/) {}
    virtual bool OpenShellDocument(const OV::GP::FileName& /*document*/) { return false; }
    virtual bool OnCommandExecute(int /*command*/) { return false; }
    // The program index the patch was loaded to; -1 when it was not.
    virtual int LoadT2LibPatch(const BFileName& /*patch*/, int /*slot*/, bool /*replace*/) { return -1; }
    virtual void OnEditorOpen() {}
    virtual void TriggerShowOptHandlingPane() {}
    virtual void InitMainMenu(OV::UIA::HMenuBar& /*menuBar*/) {}
};
