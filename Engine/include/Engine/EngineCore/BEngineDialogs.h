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
    // Answers of CheckMissingSamples.
    enum MissingSamplesAnswer : int {
        kMissingNoDialog = 0,        // no user interface: nothing was asked
        kMissingGoOn = 1,            // go on with what was resolved
        kMissingCancel = 2,          // stop the load
        kMissingGoOnWithoutRest = 3, // go on; the records still unresolved are skipped (state 4)
    };
    // Lets the user look for the set's missing files, starting in `folder`; what is found goes
    // into the records (resolved name, time stamp, state). A dialog answers 1, 2 (1 while aborts
    // are disabled by DisableMissingSamplesAbort) or 3; without a user interface nothing is shown
    // and the answer is 0.
    virtual int CheckMissingSamples(const BFileName& /*folder*/, BMissingSamples& /*set*/) { return kMissingNoDialog; }
    virtual bool MissingSamplesDialogAppeared() { return false; }
    virtual void ResetSamplesDialogMonitoring() {}
    virtual void DisableMissingSamplesAbort(bool /*disable*/) {}
    // The dialog of the running QGLProgress; null without one.
    virtual QGLProgressDialogFrontend* GetProgressDialog() { return nullptr; }
    virtual bool GetShowProgressDialogForProduct() const { return true; }
    // A folder dialog titled `title`; true with the chosen folder in `folder`. Without a user
    // interface nothing is shown and the answer is "cancelled" (false, `folder` unchanged).
    virtual bool ChooseFolder(const char* /*title*/, BFileName& /*folder*/) { return false; }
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
