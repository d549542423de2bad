// The master effects of the output partitions: building their effect objects from the
// partitions' parameter blocks, the coefficient hand-over to the audio thread, and the
// re-alignment of the partitions' latencies through the channel delay lines.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"


#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSpinPauses = 256;

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// The editing thread's side of a partition's coefficient counter: it waits while the audio
// thread is inside its hand-over, and keeps the audio thread's try from succeeding meanwhile.
class CoefficientLockGuard {
public:
    CoefficientLockGuard(std::atomic<std::int32_t>& counter, bool take) noexcept : m_counter(take ? &counter : nullptr)
    {
        if (m_counter == nullptr)
            return;
        while (m_counter->fetch_add(1, std::memory_order_acq_rel) > 0) {
            for (int i = 0; i < kSpinPauses; ++i)
                cpuPause();
            m_counter->fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    ~CoefficientLockGuard()
    {
        if (m_counter != nullptr)
            m_counter->fetch_sub(1, std::memory_order_acq_rel);
    }
    CoefficientLockGuard(const CoefficientLockGuard&) = delete;
    CoefficientLockGuard& operator=(const CoefficientLockGuard&) = delete;

private:
    std::atomic<std::int32_t>* m_counter;
};

BEffectBase* effectOf(const BSoundObjContainer& container) noexcept
{
    return dynamic_cast<BEffectBase*>(container.object);
}

bool holds(const BSoundObjContainer& container) noexcept
{
    return container.active && container.object != nullptr;
}

} // namespace

void BOutputConfiguration::OutputPartition::UpdateTemplates(BEngine* engine, bool active, bool recreate, bool copyNow,
                                                            bool deferAllowed, int fxSlot)
{
    const bool deferring = active && deferAllowed && !recreate && !copyNow;
    CoefficientLockGuard lock(coefficientLock, deferring);

    // The audio thread's writes (copyNow) leave a slot that would build or free a Mirrin Delay
    // (its core uses the general heap) as it is: the next rebuild on the control side replaces it.
    auto leftAlone = [this, copyNow](int i) {
        const BEffectBase* held = effectOf(templateObjects[i]);
        return copyNow &&
               BEffectMirrinDelay::BuiltOffAudioThread(fx[i].effectType, held != nullptr ? held->GetEffectType() : 0);
    };

    // Stale objects (or all, with recreate) leave the audio path in a job before they are freed.
    for (int i = 0; i < kNumFXSlots; ++i) {
        BSoundObjContainer& templ = templateObjects[i];
        if (!holds(templ))
            continue;
        if ((!recreate && templ.object->classId == fx[i].GetClassId()) || leftAlone(i))
            continue;
        BSoundObjContainer& running = processingObjects[i];
        // Out of the slot in the job, destroyed here afterwards, processing object first.
        BSoundObjContainer oldTemplate;
        BSoundObjContainer oldProcessing;
        RunSyncedJob(engine, [&templ, &running, &oldTemplate, &oldProcessing] {
            oldTemplate.Swap(templ);
            oldProcessing.Swap(running);
        });
    }

    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    // Partitions build what buses build, without the side-chain variants.
    constexpr auto kPlace = BEffectFactory::Place::output;
    const int threads = EngineConfig::RenderThreadCount();
    bool created = false;
    for (int i = 0; i < kNumFXSlots; ++i) {
        BSoundObjContainer& templ = templateObjects[i];
        BSoundObjContainer& running = processingObjects[i];
        BParFX& par = fx[i];
        if (holds(templ) || par.effectType == BParFX::typeNone || leftAlone(i))
            continue;
        // The new objects are built complete in containers of their own, then swapped into the
        // slot by one job; what the slot held comes back and is destroyed here.
        BSoundObjContainer newTemplate;
        BSoundObjContainer newProcessing;
        // No template (type without class, or the pool is exhausted): the slot stays empty and
        // adds no latency.
        BEffectBase* t = BEffectFactory::Create(kPlace, par.effectType, par.filterType, newTemplate);
        if (t == nullptr)
            continue;
        BEffectBase* obj = t;
        const bool keepRunning = holds(running);
        if (BEffectFactory::HasProcessingObject(kPlace, par.effectType)) {
            if (keepRunning) {
                obj = effectOf(running) != nullptr ? effectOf(running) : t;
            } else if (BEffectBase* p = BEffectFactory::Create(kPlace, par.effectType, par.filterType, newProcessing)) {
                obj = p;
            }
            // Without a processing object the template runs the audio itself.
        }
        if (obj->CanDoDryWet() && threads > 0)
            for (int cpu = 0; cpu < threads; ++cpu)
                obj->CreateAuxProcessBuffer(cpu, numChannels);
        obj->classId = t->classId;
        t->SetParameterTemplate(obj != t);
        obj->Initialize(rate);
        if (obj != t)
            t->Initialize(rate);
        t->Reset();
        if (obj != t)
            obj->Reset();
        par.SetObj(engine, t);
        // Not active yet, so prepared without a job.
        obj->PrepareChannels(numChannels, nullptr);
        obj->AnticipateVolumeSmoothing();
        if (obj != t) {
            t->PrepareChannels(numChannels, nullptr);
            t->AnticipateVolumeSmoothing();
        }
        RunSyncedJob(engine, [&templ, &running, &newTemplate, &newProcessing, keepRunning] {
            templ.Swap(newTemplate);
            templ.active = true;
            if (!keepRunning) {
                running.Swap(newProcessing);
                running.active = running.object != nullptr;
            }
        });
        created = true;
    }

    // A template without a processing object of its own runs on the audio path itself: while
    // the partition may be playing it takes its block (bypass, levels, coefficients) between two
    // blocks, in a job, instead of from this thread.
    const bool applyHere = !active || copyNow;
    bool applyInJob[kNumFXSlots] = {};
    bool anyInJob = false;
    for (int i = 0; i < kNumFXSlots; ++i) {
        // A Mirrin Delay left in a slot that now asks for another effect keeps its own values.
        if (!holds(templateObjects[i]) || templateObjects[i].object->classId != fx[i].GetClassId())
            continue;
        const bool runsItself =
            !holds(processingObjects[i]) || processingObjects[i].object == templateObjects[i].object;
        if (runsItself && !applyHere)
            applyInJob[i] = anyInJob = true;
        else
            fx[i].SetObj(engine, templateObjects[i].object);
    }
    if (anyInJob)
        RunSyncedJob(engine, [this, engine, &applyInJob] {
            for (int i = 0; i < kNumFXSlots; ++i)
                if (applyInJob[i] && holds(templateObjects[i]))
                    fx[i].SetObj(engine, templateObjects[i].object);
        });
    // A convolution that took its values inside the job rebuilds here, off the audio thread.
    for (BSoundObjContainer& container : templateObjects)
        BEffectIRC::CompleteControlSide(container.object, engine != nullptr ? engine->GetJobManager() : nullptr);
    std::int32_t sum = 0;
    for (int i = 0; i < kNumFXSlots; ++i)
        if (holds(templateObjects[i]) && !fx[i].bypass)
            sum += templateObjects[i].object->GetLatency();

    auto copyAll = [this] {
        for (int i = 0; i < kNumFXSlots; ++i)
            if (holds(templateObjects[i]) && holds(processingObjects[i]) &&
                templateObjects[i].object != processingObjects[i].object)
                processingObjects[i].object->CopyCoefficients(templateObjects[i].object);
    };
    if (!active || copyNow)
        copyAll();
    else if (recreate || fxSlot < 0 || fxSlot >= kNumFXSlots || created || !deferAllowed)
        RunSyncedJob(engine, copyAll);
    else
        std::atomic_ref<std::int32_t>(pendingCoefficientSlot).store(fxSlot, std::memory_order_relaxed);

    // The output stage reads it every block; a change (a latency effect built or switched)
    // reaches it between two blocks.
    if (latency != sum)
        RunSyncedJob(engine, [this, sum] { latency = sum; });
}

void BOutputConfiguration::OutputPartition::handOverPendingCoefficients() noexcept
{
    if (coefficientLock.fetch_add(1, std::memory_order_acq_rel) == 0) {
        std::atomic_ref<std::int32_t> pending(pendingCoefficientSlot);
        const int slot = pending.load(std::memory_order_relaxed);
        if (slot >= 0 && slot < kNumFXSlots && holds(templateObjects[slot]) && holds(processingObjects[slot]) &&
            templateObjects[slot].object != processingObjects[slot].object)
            processingObjects[slot].object->CopyCoefficients(templateObjects[slot].object);
        pending.store(-1, std::memory_order_relaxed);
    }
    coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
}

void BBank::UpdateTemplates(bool recreate, bool copyNow, bool deferAllowed, int partition, int fxSlot, bool all)
{
    if (recreate) {
        partition = -1;
        fxSlot = -1;
    }
    using Partition = BOutputConfiguration::OutputPartition;
    if (partition >= 0 && partition < BOutputConfiguration::kMaxPartitions && fxSlot >= 0) {
        Partition& target = outputConfiguration.partitions[partition];
        if (target.numChannels > 0)
            target.UpdateTemplates(engine, partitionActive[partition], recreate, copyNow, deferAllowed, fxSlot);
    }
    if (!all)
        return;

    std::int32_t largest = 0;
    for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p) {
        Partition& each = outputConfiguration.partitions[p];
        if (each.numChannels <= 0)
            continue;
        each.UpdateTemplates(engine, partitionActive[p], recreate, copyNow, deferAllowed, -1);
        largest = std::max(largest, each.latency);
    }
    if (largest == partitionLatency)
        return;

    // The audio thread skips the delay lines while they are resized between the two jobs.
    RunSyncedJob(engine, [this] { delaysResizing = true; });
    partitionLatency = largest;
    for (BMultiChannelDelayBuffer& line : channelDelays) {
        if (line.numChannels < 1)
            line.SetNumChannels(1);
        line.Setup(largest);
    }
    RunSyncedJob(engine, [this] { delaysResizing = false; });
}
