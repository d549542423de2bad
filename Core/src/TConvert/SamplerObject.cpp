#include "Core/TConvert/SamplerObject.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"

namespace TConvert {

int bridgePrepare(PrepareInfo* info, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    return r->prepare(info, r->user);
}

int bridgeProgress(ProgressInfo* info, int done, int total, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    return r->progress(info, done, total, r->user);
}

int bridgeSamplerObject(SamplerObject* object, int count, void* record)
{
    auto* r = static_cast<CallbackRecord*>(record);
    return r->completion(object, count, r->user);
}

int continuePrepare(PrepareInfo*, void*)
{
    return 1;
}

int continueProgress(ProgressInfo*, int, int, void*)
{
    return 1;
}

} // namespace TConvert

// The conversion library is not available on this platform: report that without calling back.
// With the library, the record below is what its bridges receive.
bool getSamplerObject(const SamplerObject&, const ConvertOptions&, PrepareCallback prepare, ProgressCallback progress,
                      CompletionCallback completion, void* context)
{
    TConvert::CallbackRecord record{context, std::move(prepare), std::move(progress), std::move(completion)};
    (void)record;
    return false;
}

BFileName TConvertGetTempConvBaseDir()
{
    BFileName folder = BOptions::GetAppDataPath();
    if (folder.IsEmpty())
        return folder;
    folder.Concat(BFileName("Temporary Conversions", true));
    return folder;
}
