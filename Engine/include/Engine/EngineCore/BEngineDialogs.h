#pragma once
// BEngineDialogs: what the engine asks of the user through the editor's dialogs (progress of long
// operations, missing samples, script array files). The editor user interface derives from it and
// hands its object to the engine (BEngine::engineDialogs); until then, and in an engine without a
// user interface, this base answers every call harmlessly, and still runs the work a dialog
// would only have shown (a job under a progress dialog runs without one). Called from whatever
// thread runs the engine operation; implementations marshal to the main thread themselves.

#include "Core/RTMemAllocator.h"

#include <string>
#include <vector>

class BFileName;
class BMissingSamples;
class QGLProgressDialogFrontend;
class BEngine;
namespace SER {
class ReadContext;
}

namespace OV::UIA {
class WindowBase;
}

class BEngineDialogs {
public:
    // The job a progress dialog runs: it gets the dialog's front end and its data.
    using ProgressJob = int (*)(QGLProgressDialogFrontend*, void*);

    virtual ~BEngineDialogs() = default;

    // Runs `job` with `data` under a progress dialog titled `title`. Without a dialog the job runs
    // at once on the calling thread, reporting to a front end that shows nothing; its result is
    // returned (0 for a null job).
    virtual int QGLProgress(ProgressJob job, void* data, const char* title);
    virtual bool IsProgressPending() const { return false; }
    virtual void setFatherWindow(OV::UIA::WindowBase* /*window*/) {}
    // Lets the user resolve the missing samples of `file`; true when resolved.
    virtual bool CheckMissingSamples(BFileName& /*file*/, BMissingSamples& /*missing*/) { return false; }
    // The samples a patch's read context lists as missing (patch loading asks before it reads
    // anything); kCancel stops the load.
    enum MissingSamplesAnswer : int { kResolved = 0, kSkip = 1, kCancel = 2 };
    virtual int CheckMissingSamplesOfPatch(BEngine& /*engine*/, SER::ReadContext& /*context*/) { return kResolved; }
    virtual bool MissingSamplesDialogAppeared() { return false; }
    virtual void ResetSamplesDialogMonitoring() {}
    virtual void DisableMissingSamplesAbort(bool /*disable*/) {}
    // The dialog of the running QGLProgress; null without one.
    virtual QGLProgressDialogFrontend* GetProgressDialog() { return nullptr; }
    virtual bool GetShowProgressDialogForProduct() const { return true; }
    // Script array files; false: nothing written or read.
    virtual bool saveScriptArray(const std::string& /*arrayName*/, const std::vector<int>& /*values*/,
                                 const BFileName& /*file*/)
    {
        return false;
    }
    virtual bool saveScriptStringArray(const std::string& /*arrayName*/, const std::vector<RT_MEM::String>& /*values*/,
                                       const BFileName& /*file*/)
    {
        return false;
    }
    virtual bool loadScriptArray(const std::string& /*arrayName*/, std::vector<int>& /*values*/,
                                 const BFileName& /*file*/)
    {
        return false;
    }
    virtual bool loadScriptStringArray(const std::string& /*arrayName*/, std::vector<RT_MEM::String>& /*values*/,
                                       const BFileName& /*file*/)
    {
        return false;
    }
};
