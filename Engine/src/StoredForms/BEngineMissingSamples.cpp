// The interactive missing-sample check of the non-silent patch loads: the search over the read
// context, the dialog, the write-back of its resolutions and the library cache files the search
// found missing. Loading thread.

#include "Engine/EngineCore/BEngine.h"

#include "Core/Monolith/BMonolith.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Serialization/ReadContext.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"

#include <mutex>

namespace {

constexpr QGLProgressDialogFrontend::ProgressType kProgressSampleDataCache = 20;
constexpr int kEndlessRate = 6;

} // namespace

int BEngine::OTCCallback(QGLProgressDialogFrontend* frontend, void* /*data*/)
{
    if (frontend != nullptr) {
        frontend->SetProgressType(kProgressSampleDataCache);
        frontend->SetEndLessMode(true, kEndlessRate);
    }
    BMonolith::Monolith::DoOTCBuildForTSCacheEntries();
    return 0;
}

bool BEngine::checkMissingSamples(SER::ReadContext& context)
{
    BEngineDialogs& dialogs = GetEngineDialogs();
    bool ask = false;
    {
        std::lock_guard lock(missingSamplesMutex);
        m_missingSamples.clear();
        context.findMissingSamples(m_missingSamples);
        ask = m_missingSamples.hasUnresolved();
    }
    // Not under the lock: the dialog works on the set from the main thread.
    if (ask) {
        const int answer = dialogs.CheckMissingSamples(context.referencePath, m_missingSamples);
        if (answer == BEngineDialogs::kMissingCancel)
            return false;
        if (answer == BEngineDialogs::kMissingGoOnWithoutRest) {
            // What the dialog left unresolved keeps its references, whichever dialog answered.
            std::lock_guard lock(missingSamplesMutex);
            m_missingSamples.skipUnresolved();
        }
    }
    {
        std::lock_guard lock(missingSamplesMutex);
        if (!m_missingSamples.empty())
            context.resolveMissingSamples(m_missingSamples);
    }
    if (BMonolith::Monolith::NeedOTCBuildForTSCacheEntries()) {
        if (dialogs.IsProgressPending())
            BMonolith::Monolith::DoOTCBuildForTSCacheEntries();
        else
            dialogs.QGLProgress(&BEngine::OTCCallback, nullptr, "Progress");
    }
    return true;
}
