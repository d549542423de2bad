// The purge logic: which zones a pool item has, bringing its loaded audio in line with them, and
// panic unloading when memory runs out.
#include "Engine/Samples/BBackgroundLoader.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Samples/BStreamingEngine.h"
#include "Engine/Model/BZone.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace {

using Guard = OV::GP::AutoLock<OV::GP::ReadWriteLock>;

// Bytes a panic unload gains by unloading the sample: a streaming sample held only its preload
// (a negative preload is the same size taken from the end, for reversed groups). Never negative,
// so a sample can never give budget back.
double unloadedBytes(const BSample& sample) noexcept
{
    const std::int64_t dataSize = std::max<std::int64_t>(sample.settings.dataSize, 0);
    const std::int64_t preload = std::llabs(static_cast<std::int64_t>(sample.settings.dfdPreloadBytes));
    if (sample.IsStreamedFromDisk() && preload > 0 && dataSize >= preload)
        return static_cast<double>(preload);
    return static_cast<double>(dataSize);
}

} // namespace

int BSamplePool::UpdatePurgeStateUnlocked(BSamplePoolItem* item)
{
    if (item == nullptr)
        return 0;
    std::lock_guard<platform::RecursiveMutex> aux(BSample::auxPCMCacheCritSect);
    bool needed = false;
    for (const BZone* zone = item->firstAttachedZone; zone != nullptr && !needed; zone = zone->attachedNext)
        needed = !zone->purged;
    const bool loaded = item->IsAudioLoaded();
    if (needed && loaded) {
        item->CalcMetaInfo();
        return 0;
    }
    if (needed == loaded)
        return 0;
    int result = 0;
    if (needed) {
        result = item->ReloadAudio();
    } else {
        // Voices of purged zones are faded out (or their engines suspended) before the purge gets
        // here; one still playing keeps the audio loaded until a later pass.
        if (!item->WithdrawAudioUnlessPlayed())
            return 0;
        if (item->IsStreamedFromDisk())
            BStreamingEngine::CompleteDFDPreload(item);
        result = item->DoUnloadAudio();
    }
    recalcNBA.store(true, std::memory_order_release);
    memoryUsageMagic.fetch_add(1, std::memory_order_acq_rel);
    return result;
}

double BEngine::IO_PanicUnload()
{
    double budget = kPanicUnloadBudgetBytes;
    std::shared_lock instances(s_bengineInstanceListLock);
    // No voice may read a sample while it goes.
    for (BEngine* engine : instList)
        engine->SuspendEngine(false);
    for (BEngine* engine : instList) {
        for (int p = 0; p < kNumProgramIndexes && budget > 0.0; ++p) {
            BProgram* program = engine->GetProgram(p);
            if (program == nullptr)
                continue;
            for (BZone* zone : program->zones) {
                if (budget <= 0.0)
                    break;
                BSample* sample = zone != nullptr ? zone->GetSample() : nullptr;
                BSamplePoolItem* item = sample != nullptr ? sample->GetSamplePoolItem() : nullptr;
                if (item == nullptr || zone->panicExempt)
                    continue;
                // Exclusive, not shared: the purged flag changes here, and a load on another
                // thread reads it.
                Guard guard(BSamplePool::poolLock, Guard::Kind::Write);
                if (!item->IsAudioLoaded())
                    continue;
                zone->purged = true;
                BSamplePool::UpdatePurgeStateUnlocked(item);
                if (!item->IsAudioLoaded())
                    budget -= unloadedBytes(*item);
            }
        }
    }
    for (BEngine* engine : instList)
        engine->IO_ResumeEngineFullStop(-1);
    return kPanicUnloadBudgetBytes - budget;
}
