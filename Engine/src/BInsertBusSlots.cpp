// The effect slots of a bus: filling, emptying and reordering them, the rebuild of their
// objects and the hand-over of objects and coefficients to the audio path.

#include "Engine/BInsertBus.h"

#include "Engine/BAutomationObject.h"
#include "Engine/BEngine.h"
#include "Engine/EngineConfig.h"
#include "Engine/BGroup.h"
#include "Engine/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr int kSpinPauses = 256;

bool isEffectParTag(int tag) noexcept
{
    return (tag >= 19 && tag <= 322) || (tag >= 557 && tag <= 632);
}

void cpuPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// The instrument's own automation list, once the instrument carries one.
template <class P>
BHeapArray<BAutomationObject>* instrumentAutomation(P& program) noexcept
{
    if constexpr (requires { program.automation; })
        return &program.automation;
    else
        return nullptr;
}

// Instrument-level effect entries of bus busNumber at object index from get index to.
void moveBusAutomation(BHeapArray<BAutomationObject>* list, int busNumber, int from, int to) noexcept
{
    if (list == nullptr)
        return;
    for (BAutomationObject& entry : *list)
        if (entry.groupIdx < 0 && isEffectParTag(entry.parTag) && entry.chainIdx == busNumber && entry.objIdx == from)
            entry.objIdx = to;
}

} // namespace

int BInsertBus::InsertFX(int slot, int type, int subtype)
{
    if (slot < 0 || slot >= kNumSlots || type < BParFX::typeNone || type > BParFX::typeLast)
        return kErrBadIndex;
    // A bus holds at most one surround panner.
    if (type == BParFX::typeSurroundPanner)
        for (int j = 0; j < kNumSlots; ++j)
            if (const BParFX* par = fxParams.Get(j); par != nullptr && par->effectType == BParFX::typeSurroundPanner)
                return kOk;

    // ApplyFX reads the blocks: the new one is complete before it replaces the old one between
    // two blocks, and the old one is freed here afterwards.
    BParFX* par = BPoolNew<BParFX>();
    if (par == nullptr)
        return kErrOutOfMemory;
    par->ResetParameters();
    par->effectType = type;
    par->dryOutputLevel = type >= BParFX::typePhaser && type <= BParFX::typeGainer ? 1.0f : 0.0f;
    if (type == BParFX::typeFilter)
        par->filterType = subtype;
    BPoolDelete(exchangeBlock(slot, par));
    return kOk;
}

int BInsertBus::RemoveFX(int slot)
{
    if (slot < 0 || slot >= kNumSlots)
        return kErrBadIndex;
    BPoolDelete(exchangeBlock(slot, nullptr));
    return kOk;
}

BParFX* BInsertBus::exchangeBlock(int slot, BParFX* block)
{
    BParFX* old = nullptr;
    auto exchange = [this, slot, block, &old] {
        old = fxParams.Release(slot);
        fxParams.Set(slot, block);
    };
    RunSyncedJob(jobManager(), exchange);
    return old;
}

int BInsertBus::ChangeExecutionOrder(int from, int to)
{
    if (from < 0 || from >= kNumSlots || to < 0 || to >= kNumSlots)
        return kErrBadIndex;
    const BParFX* moved = fxParams.Get(from);
    if (moved == nullptr || moved->effectType == BParFX::typeNone)
        return kOk;

    const int busNumber = GetBusNumber();
    BHeapArray<BAutomationObject>* automation = program != nullptr ? instrumentAutomation(*program) : nullptr;
    // ApplyFX reads the block pointers and the automation input the entries: the whole move is
    // one step between two blocks. Blocks move by pointer: nothing is allocated, so a move
    // cannot lose an effect.
    auto reorder = [this, from, to, busNumber, automation] {
        orderChanged = true;
        for (int j = 0; j < kNumSlots; ++j)
            orderPermutation[j] = static_cast<std::int16_t>(j);
        if (from == to)
            return;
        moveBusAutomation(automation, busNumber, from, kParkingSlot);
        BParFX* saved = fxParams.Release(from);
        const std::int16_t savedOrder = orderPermutation[from];
        auto shiftInto = [&](int dst, int src) {
            const BParFX* par = fxParams.Get(src);
            if (par != nullptr && par->effectType != BParFX::typeNone)
                fxParams.Set(dst, fxParams.Release(src));
            orderPermutation[dst] = orderPermutation[src];
            moveBusAutomation(automation, busNumber, src, dst);
        };
        if (from < to)
            for (int i = from; i < to; ++i)
                shiftInto(i, i + 1);
        else
            for (int i = from; i > to; --i)
                shiftInto(i, i - 1);
        fxParams.Set(to, saved);
        orderPermutation[to] = savedOrder;
        moveBusAutomation(automation, busNumber, kParkingSlot, to);
    };
    RunSyncedJob(jobManager(), reorder);

    UpdateTemplatesFX(false, false, true, -1, false);
    return kOk;
}

void BEngine::ChExOrd_AdaptAutomation(int programIndex, int group, int busNumber, int newSlot, int oldSlot)
{
    BProgram* target = GetProgram(programIndex);
    if (target == nullptr)
        return;
    if (BHeapArray<BAutomationObject>* list = instrumentAutomation(*target)) {
        for (BAutomationObject& entry : *list)
            if ((entry.groupIdx < 0) == (group < 0) && isEffectParTag(entry.parTag) && entry.chainIdx == busNumber &&
                entry.objIdx == oldSlot)
                entry.objIdx = newSlot;
    }
    if (group >= 0) {
        if (BGroup* g = target->GetGroup(group))
            for (BAutomationObject& entry : g->automation)
                if (isEffectParTag(entry.parTag) && entry.objIdx == oldSlot)
                    entry.objIdx = newSlot;
    }
}

void BInsertBus::UpdateSampleRate()
{
    const float rate = engineSampleRate();
    for (int j = 0; j < kNumSlots; ++j) {
        if (BSoundObj* templ = templateObjects[j].GetActive())
            templ->UpdateSampleRate(rate);
        if (BSoundObj* running = processingObjects[j].GetActive())
            running->UpdateSampleRate(rate);
    }
    UpdateTemplatesFX(true, false, true, -1, false);
}

// ---- object rebuild ----------------------------------------------------------------------

void BInsertBus::ApplyOrderPermutation() noexcept
{
    BSoundObjContainer templates[kNumSlots];
    BSoundObjContainer processing[kNumSlots];
    for (int j = 0; j < kNumSlots; ++j) {
        templates[j] = std::move(templateObjects[j]);
        processing[j] = std::move(processingObjects[j]);
    }
    for (int j = 0; j < kNumSlots; ++j) {
        const int src = std::clamp(static_cast<int>(orderPermutation[j]), 0, kNumSlots - 1);
        templateObjects[j] = std::move(templates[src]);
        processingObjects[j] = std::move(processing[src]);
    }
}

void BInsertBus::ActivateObjects() noexcept
{
    for (int j = 0; j < kNumSlots; ++j) {
        BSoundObjContainer& templ = templateObjects[j];
        BSoundObjContainer& running = processingObjects[j];
        if (templ.object != nullptr && running.object != nullptr) {
            running.object->CopyCoefficients(templ.object);
            hasSignal = true;
        }
        if (templ.object != nullptr)
            templ.active = true;
        if (running.object != nullptr)
            running.active = true;
    }
}

void BInsertBus::releaseObjects(int slot) noexcept
{
    processingObjects[slot].Clear();
    templateObjects[slot].Clear();
}

void BInsertBus::recordPendingCopy(int slot) noexcept
{
    for (std::int8_t& entry : pendingCoefficientCopies) {
        if (entry == -1 || entry == slot) {
            entry = static_cast<std::int8_t>(slot);
            coefficientCopiesPending.store(true, std::memory_order_release);
            return;
        }
    }
}

std::int32_t BInsertBus::sumChainLatency() const
{
    std::int32_t sum = 0;
    for (int j = 0; j < kNumSlots; ++j) {
        const BParFX* par = fxParams.Get(j);
        const BEffectBase* templ = GetTemplateEffect(j);
        if (par != nullptr && par->effectType != BParFX::typeNone && !par->bypass && templ != nullptr)
            sum += templ->GetLatency();
    }
    return sum;
}

bool BInsertBus::buildSlot(int slot, BSoundObjContainer& templ, BSoundObjContainer& running)
{
    const BParFX* par = fxParams.Get(slot);
    if (par == nullptr || par->effectType == BParFX::typeNone)
        return false;
    if (templateObjects[slot].object != nullptr)
        return false; // already built for this block
    BEffectBase* created = BEffectFactory::Create(par->effectType, par->filterType, templ, true);
    if (created == nullptr)
        return false;
    const float rate = engineSampleRate();
    BEffectBase* target = created;
    if (BEffectFactory::HasProcessingObject(par->effectType))
        if (auto* second = BEffectFactory::Create(par->effectType, par->filterType, running, true))
            target = second;
    // Not reachable by the audio path yet: prepared without a job.
    const int prepared = std::max(numChannels, GetNumChannelsFXIn());
    for (BEffectBase* effect : {created, target}) {
        effect->Initialize(rate);
        effect->PrepareChannels(prepared, nullptr);
    }
    if (created->CanDoDryWet() || created->CanHaveExternalKey())
        for (int i = 0; i < EngineConfig::RenderThreadCount(); ++i)
            target->CreateAuxProcessBuffer(i, numChannels);
    return true;
}

void BInsertBus::UpdateTemplatesFX(bool runNow, bool keepObjects, bool lock, int slot, bool allSlots)
{
    // The editing thread's update with synced jobs keeps the audio side's coefficient
    // hand-over away while it works.
    const bool holdLock = lock && !runNow && !keepObjects;
    if (holdLock) {
        while (coefficientLock.fetch_add(1, std::memory_order_acq_rel) > 0) {
            for (int i = 0; i < kSpinPauses; ++i)
                cpuPause();
            coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
        }
    }

    if (orderChanged) {
        RunSyncedJob(runNow ? nullptr : jobManager(), [this] { ApplyOrderPermutation(); });
        orderChanged = false;
        if (holdLock)
            coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }

    const bool everySlot = slot < 0 || slot >= kNumSlots || allSlots;
    const int first = everySlot ? 0 : slot;
    const int last = everySlot ? kNumSlots - 1 : slot;

    // Objects whose class id no longer matches their block leave the audio path in one job
    // before they are destroyed here.
    bool stale[kNumSlots] = {};
    bool anyStale = false;
    for (int j = first; j <= last; ++j) {
        const BParFX* par = fxParams.Get(j);
        const std::int32_t wanted = par != nullptr ? par->GetClassId() : -1;
        BSoundObj* object = templateObjects[j].object;
        if (object != nullptr && (object->classId != wanted || wanted == -1)) {
            stale[j] = true;
            anyStale = true;
        }
    }
    // The stale objects leave the slots in one job and are destroyed with these arrays, on this
    // thread.
    BSoundObjContainer staleTemplates[kNumSlots];
    BSoundObjContainer staleProcessing[kNumSlots];
    if (anyStale) {
        auto takeOut = [this, &stale, &staleTemplates, &staleProcessing] {
            for (int j = 0; j < kNumSlots; ++j)
                if (stale[j]) {
                    staleTemplates[j].Swap(templateObjects[j]);
                    staleProcessing[j].Swap(processingObjects[j]);
                    staleTemplates[j].active = false;
                    staleProcessing[j].active = false;
                }
        };
        RunSyncedJob(runNow ? nullptr : jobManager(), takeOut);
        for (int j = first; j <= last; ++j)
            if (stale[j])
                --numEffects;
    }

    // New objects are built complete in containers of their own and enter the slots together
    // with the activation, in one job; the slots' empty containers come back here and go with
    // these arrays, off the audio thread.
    BSoundObjContainer builtTemplates[kNumSlots];
    BSoundObjContainer builtProcessing[kNumSlots];
    bool built[kNumSlots] = {};
    bool created = false;
    BEngine* owner = owningEngine();
    for (int j = first; j <= last; ++j) {
        if (buildSlot(j, builtTemplates[j], builtProcessing[j])) {
            built[j] = true;
            created = true;
            ++numEffects;
        }
        BSoundObj* templ = built[j] ? builtTemplates[j].object : templateObjects[j].object;
        if (BParFX* par = fxParams.Get(j); par != nullptr && templ != nullptr) {
            par->SetObj(owner, templ);
            // A marked block's levels take effect at once instead of ramping there.
            if (std::exchange(par->noRamp, false))
                if (auto* effect = dynamic_cast<BEffectBase*>(templ))
                    effect->AnticipateVolumeSmoothing();
        }
    }
    numEffects = std::max(numEffects, 0);

    auto install = [this, &built, &builtTemplates, &builtProcessing] {
        for (int j = 0; j < kNumSlots; ++j)
            if (built[j]) {
                templateObjects[j].Swap(builtTemplates[j]);
                processingObjects[j].Swap(builtProcessing[j]);
            }
        ActivateObjects();
    };
    if (runNow || everySlot || created || anyStale || !holdLock)
        RunSyncedJob(runNow ? nullptr : jobManager(), install);
    else
        recordPendingCopy(slot);

    latency = sumChainLatency();
    if (holdLock)
        coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
    if (program != nullptr)
        program->UpdateLatencyCompensation(false);
}
