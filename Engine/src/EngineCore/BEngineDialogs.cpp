#include "Engine/EngineCore/BEngineDialogs.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Support/QGLProgressDialogFrontend.h"

int BEngineDialogs::QGLProgress(ProgressJob job, void* data, const char* title)
{
    // Skipping the job here would silently drop the load or save it stands for.
    if (job == nullptr)
        return 0;
    QGLProgressDialogFrontend silent;
    if (title != nullptr)
        silent.SetTitle(title);
    return job(&silent, data);
}

BEngineDialogs& BEngine::GetEngineDialogs() noexcept
{
    static BEngineDialogs defaults;
    return engineDialogs != nullptr ? *engineDialogs : defaults;
}
