// The effect slots of a bus: filling, emptying and reordering them, the rebuild of their
// objects and the hand-over of objects and coefficients to the audio path.

#include "Engine/Model/BInsertBus.h"
#include "Engine/Effect/BEffectIRC.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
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

namespace {

// These two run one object, the edit object, which the audio path then runs itself.
bool editObjectOnly(std::int32_t type) noexcept
{
    return type == BParFX::typeSurroundPanner || type == BParFX::typeConvolution;
}

BEffectBase* effectIn(const BSoundObjContainer& container) noexcept
{
    return static_cast<BEffectBase*>(container.object);
}

// What the commit does to a slot's objects before it hands them over. The builder leaves here
// whatever touches an object the audio path may be running, so that it happens between blocks.
struct SlotWork {
    bool apply = false;           // the block goes into the edit object here: the audio path runs it
    bool resetEdit = false;
    bool resetProcessing = false; // processing Reset, then the edit object's current levels
    bool levelsAtOnce = false;    // edit levels jump to their targets ...
    bool copyLevels = false;      // ... and the processing object takes them
};

} // namespace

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
    ChainChanged();
}

void BInsertBus::releaseObjects(int slot) noexcept
{
    processingObjects[slot].Clear();
    templateObjects[slot].Clear();
    ChainChanged();
}

void BInsertBus::lockBuild() noexcept
{
    while (coefficientLock.fetch_add(1, std::memory_order_acq_rel) > 0) {
        for (int i = 0; i < kSpinPauses; ++i)
            cpuPause();
        coefficientLock.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void BInsertBus::unlockBuild() noexcept { coefficientLock.fetch_sub(1, std::memory_order_acq_rel); }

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
        const BSoundObj* edit = templateObjects[j].GetActive();
        if (par != nullptr && par->effectType != BParFX::typeNone && !par->bypass && edit != nullptr)
            sum += edit->GetLatency();
    }
    return sum;
}

void BInsertBus::UpdateTemplatesFX(bool direct, bool fromAudioThread, bool mayDefer, int slot, bool keepStates)
{
    const bool holdLock = mayDefer && !direct && !fromAudioThread;
    if (holdLock)
        lockBuild();
    // Without a job manager (direct) every job body runs here at once; on the audio thread the
    // manager runs them at once itself.
    SyncedThreadingJobManager* jobs = direct ? nullptr : jobManager();

    // A waiting order change is all this call does.
    if (orderChanged) {
        RunSyncedJob(jobs, [this] { ApplyOrderPermutation(); });
        orderChanged = false;
        if (holdLock)
            unlockBuild();
        return;
    }

    const bool oneSlot = slot >= 0 && slot < kNumSlots && !keepStates;
    const int first = oneSlot ? slot : 0;
    const int last = oneSlot ? slot : kNumSlots - 1;
    bool changed = !mayDefer;
    auto kindOf = [this](int j) {
        const BParFX* par = fxParams.Get(j);
        return par != nullptr ? par->GetClassId() : -1;
    };

    // On the audio thread a slot that would build or free a Mirrin Delay (its core uses the
    // general heap) keeps what it holds: the next rebuild on the control side replaces it.
    auto leftAlone = [this, fromAudioThread](int j) {
        const BParFX* par = fxParams.Get(j);
        const BEffectBase* held = effectIn(templateObjects[j]);
        return fromAudioThread && BEffectMirrinDelay::BuiltOffAudioThread(par != nullptr ? par->effectType : 0,
                                                                           held != nullptr ? held->GetEffectType() : 0);
    };

    // Detach: objects whose kind code no longer fits leave the audio path in one job and are
    // destroyed with these containers, on this thread.
    {
        bool detach[kNumSlots] = {};
        bool any = false;
        for (int j = first; j <= last; ++j) {
            // Between two calls a slot holding an object is committed.
            const BSoundObj* edit = templateObjects[j].object;
            if (edit != nullptr && edit->classId != kindOf(j) && !leftAlone(j))
                detach[j] = any = true;
        }
        if (any) {
            BSoundObjContainer oldEdit[kNumSlots];
            BSoundObjContainer oldProcessing[kNumSlots];
            RunSyncedJob(jobs, [this, &detach, &oldEdit, &oldProcessing] {
                for (int j = 0; j < kNumSlots; ++j) {
                    if (!detach[j])
                        continue;
                    oldEdit[j].Swap(templateObjects[j]);
                    oldProcessing[j].Swap(processingObjects[j]);
                    oldEdit[j].active = false;
                    oldProcessing[j].active = false;
                    --numEffects;
                }
                ChainChanged();
            });
            numEffects = std::max(numEffects, 0);
            changed = true;
        }
    }

    // Build: new objects are made complete in containers of their own, which the commit swaps
    // into the slots.
    BEngine* owner = owningEngine();
    const float rate = engineSampleRate();
    const int prepared = std::max(numChannels, GetNumChannelsFXIn());
    BSoundObjContainer newEdit[kNumSlots];
    BSoundObjContainer newProcessing[kNumSlots];
    bool attempted[kNumSlots] = {};
    bool built[kNumSlots] = {};
    for (int j = first; j <= last; ++j) {
        const BParFX* par = fxParams.Get(j);
        if (templateObjects[j].object != nullptr || par == nullptr || par->effectType == BParFX::typeNone ||
            leftAlone(j))
            continue;
        attempted[j] = true;
        changed = true;
        BEffectBase* edit =
            BEffectFactory::Create(BEffectFactory::Place::bus, par->effectType, par->filterType, newEdit[j], numChannels);
        if (edit == nullptr)
            continue; // no class or no memory: the slot stays silent, a later build tries again
        BEffectBase* processing = nullptr;
        if (!editObjectOnly(par->effectType))
            processing = BEffectFactory::Create(BEffectFactory::Place::bus, par->effectType, par->filterType,
                                                newProcessing[j], numChannels);
        BEffectBase* p = processing != nullptr ? processing : edit;
        edit->SetParameterTemplate(processing != nullptr);
        if (p->CanDoDryWet() || p->CanHaveExternalKey())
            for (int i = 0; i < EngineConfig::RenderThreadCount(); ++i)
                p->CreateAuxProcessBuffer(i, numChannels);
        BEffectBase* const objects[2] = {p, edit};
        const int count = p != edit ? 2 : 1;
        for (int k = 0; k < count; ++k) {
            objects[k]->classId = par->GetClassId();
            objects[k]->Initialize(rate);
        }
        built[j] = true;
        ++numEffects;
        for (int k = 0; k < count; ++k) {
            objects[k]->PrepareChannels(prepared, nullptr);
            objects[k]->SetNumChannels(numChannels);
            objects[k]->AnticipateVolumeSmoothing();
        }
    }

    // Apply: the blocks go into the edit objects here unless the audio path runs that object;
    // resets and level steps are left to the commit. A rebuild of the whole bus resets every
    // object; a value change of one slot keeps the running state, as keepStates does, so that
    // its levels ramp to their new values (unless its block asks for a jump).
    const bool keepRunningStates = keepStates || oneSlot;
    SlotWork work[kNumSlots];
    bool applyInCommit = false;
    for (int j = first; j <= last; ++j) {
        BParFX* par = fxParams.Get(j);
        if (par == nullptr || par->effectType == BParFX::typeNone)
            continue;
        const BSoundObjContainer& editHolder = attempted[j] ? newEdit[j] : templateObjects[j];
        const BSoundObjContainer& processingHolder = attempted[j] ? newProcessing[j] : processingObjects[j];
        BEffectBase* edit = effectIn(editHolder);
        BEffectBase* processing = effectIn(processingHolder);
        // A Mirrin Delay left in a slot that now asks for another effect keeps its own values.
        if (edit == nullptr || edit->classId != par->GetClassId())
            continue;
        bool processingTakesPart = processing != nullptr;
        if (keepRunningStates) {
            if (!editHolder.active && !built[j])
                continue;
            processingTakesPart = processing != nullptr && (processingHolder.active || built[j]);
        }
        // Only on the audio thread: there the flag is its own.
        const bool silentAudioThread = fromAudioThread && !hasSignal;
        const bool levelsChanged = std::exchange(par->noRamp, false);
        SlotWork& w = work[j];
        w.apply = !built[j] && processing == nullptr && editHolder.active;
        if (w.apply)
            applyInCommit = true;
        else
            par->SetObj(owner, edit);
        const bool reset = !keepRunningStates || built[j] || silentAudioThread;
        w.resetEdit = reset;
        w.resetProcessing = reset && processingTakesPart;
        w.levelsAtOnce = levelsChanged || silentAudioThread;
        w.copyLevels = w.levelsAtOnce && processingTakesPart;
    }

    // Commit: slots 0..7 in order, between two blocks.
    auto commit = [this, owner, &attempted, &newEdit, &newProcessing, &work] {
        for (int j = 0; j < kNumSlots; ++j) {
            if (attempted[j]) {
                templateObjects[j].Swap(newEdit[j]);
                processingObjects[j].Swap(newProcessing[j]);
            }
            BEffectBase* edit = effectIn(templateObjects[j]);
            BEffectBase* processing = effectIn(processingObjects[j]);
            const SlotWork& w = work[j];
            if (edit != nullptr) {
                if (w.apply)
                    if (BParFX* par = fxParams.Get(j))
                        par->SetObj(owner, edit);
                if (w.resetEdit)
                    edit->Reset();
                if (processing != nullptr && w.resetProcessing) {
                    processing->Reset();
                    processing->CopyCoeffVolumeSmooting(edit);
                }
                if (w.levelsAtOnce) {
                    edit->AnticipateVolumeSmoothing();
                    if (processing != nullptr && w.copyLevels)
                        processing->CopyCoeffVolumeSmooting(edit);
                }
                if (processing != nullptr) {
                    processing->CopyCoefficients(edit);
                    hasSignal = true;
                }
                templateObjects[j].active = true;
            }
            if (processing != nullptr)
                processingObjects[j].active = true;
        }
        ChainChanged();
    };
    if (direct || fromAudioThread) {
        commit();
    } else if (!oneSlot || changed || applyInCommit) {
        RunSyncedJob(jobs, commit);
    } else {
        // A value change of one slot: the edit object is not on the audio path and the lock keeps
        // the audio side's copy away from it; the processing object takes the coefficients on
        // the audio side, at its next block. Nothing is reset on this path (a reset comes only
        // with a build, or from the audio thread, and both commit at once or in a job).
        if (BEffectBase* edit = effectIn(templateObjects[slot]); edit != nullptr && work[slot].levelsAtOnce)
            edit->AnticipateVolumeSmoothing();
        recordPendingCopy(slot);
    }
    // The replaced and the unused containers go with these arrays, here.

    // A convolution that took its values inside the commit rebuilds here, off the audio thread.
    if (!fromAudioThread)
        for (BSoundObjContainer& container : templateObjects)
            BEffectIRC::CompleteControlSide(container.object, jobManager());
    latency = sumChainLatency();
    // Delay lines are resized (allocated) on the control side only: a rebuild on the audio
    // thread leaves the compensation to the next control-side one.
    if (program != nullptr && !fromAudioThread)
        program->UpdateLatencyCompensation(false);
    if (holdLock)
        unlockBuild();
}
