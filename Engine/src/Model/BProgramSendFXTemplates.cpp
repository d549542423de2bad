// The send-effect builder: brings the eight send slots' objects in line with their effect
// parameter blocks and hands them to the audio thread. Only the send effect types (37..46) build
// objects; the convolution effect builds its edit object alone. Objects come from the global
// real-time pool; the audio thread sees slots change only inside synchronised jobs unless the
// caller says it cannot run (direct). The instrument's insert chain and master chain are buses;
// their rebuilds end with the instrument's latency compensation.

#include "Engine/Model/BProgram.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr std::int32_t kFirstSendType = 37;
constexpr std::int32_t kLastSendType = 46;

bool isSendType(std::int32_t type) noexcept { return type >= kFirstSendType && type <= kLastSendType; }

// A new object of the type's send class, owned by the caller; null when the pool has no block.
BEffectBase* createSendEffect(const BParFX& par, std::uint32_t& size) {
    BSoundObjContainer holder;
    BEffectBase* effect =
        BEffectFactory::Create(BEffectFactory::Place::send, par.effectType, par.filterType, holder);
    size = holder.objectSize;
    holder.object = nullptr; // ownership moves to the slot entry
    holder.objectSize = 0;
    return effect;
}

void freeEntries(BProgram::SendFXEntry& edit, BProgram::SendFXEntry& running) noexcept {
    if (running.effect != nullptr && running.effect != edit.effect)
        BPoolDelete(running.effect);
    if (edit.effect != nullptr)
        BPoolDelete(edit.effect);
    edit = {};
    running = {};
}

} // namespace

void BProgram::UpdateTemplatesSFX(bool direct, bool fromAudioThread, bool mayDefer, int slot)
{
    if (slot >= kNumSendSlots)
        return;
    const bool holdLock = mayDefer && !direct && !fromAudioThread;
    if (holdLock)
        lockSendBuild();
    SyncedThreadingJobManager* jobs = direct || engine == nullptr ? nullptr : engine->GetJobManager();
    const int first = slot >= 0 ? slot : 0;
    const int last = slot >= 0 ? slot : kNumSendSlots - 1;
    bool changed = !mayDefer;

    auto kindOf = [this](int j) {
        const BParFX* par = sendFXPars.Get(j);
        return par != nullptr ? par->GetClassId() : -1;
    };

    // On the audio thread a slot that would build or free a Mirrin Delay (its core uses the
    // general heap) keeps what it holds: the next rebuild on the control side replaces it.
    auto leftAlone = [this, fromAudioThread](int j) {
        const BParFX* par = sendFXPars.Get(j);
        const BEffectBase* held = sendFX[j].effect;
        return fromAudioThread && BEffectMirrinDelay::BuiltOffAudioThread(par != nullptr ? par->effectType : 0,
                                                                           held != nullptr ? held->GetEffectType() : 0);
    };

    // Detach: objects of another kind leave their slot in one job and are freed here, each once
    // (a running entry may share its edit object).
    SendFXEntry detached[2 * kNumSendSlots] = {};
    bool anyDetached = false;
    for (int j = first; j <= last; ++j)
        if (sendFX[j].active && sendFX[j].effect != nullptr && sendFX[j].effect->classId != kindOf(j) &&
            !leftAlone(j)) {
            anyDetached = true;
            detached[j] = sendFX[j];
            detached[kNumSendSlots + j] = sendFX[kNumSendSlots + j];
        }
    if (anyDetached) {
        RunSyncedJob(jobs, [this, &detached] {
            for (int j = 0; j < kNumSendSlots; ++j)
                if (detached[j].effect != nullptr) {
                    sendFX[j] = SendFXEntry{};
                    sendFX[kNumSendSlots + j] = SendFXEntry{};
                }
        });
        for (int j = 0; j < kNumSendSlots; ++j)
            if (detached[j].effect != nullptr) {
                --numSendEffects;
                freeEntries(detached[j], detached[kNumSendSlots + j]);
            }
        numSendEffects = std::max(numSendEffects, 0);
        changed = true;
    }

    // Build: missing objects are made complete, then the slot turns active in a job.
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    for (int j = first; j <= last; ++j) {
        const BParFX* par = sendFXPars.Get(j);
        if ((sendFX[j].active && sendFX[j].effect != nullptr) || par == nullptr || par->effectType == BParFX::typeNone ||
            leftAlone(j))
            continue;
        changed = true;
        if (!isSendType(par->effectType))
            continue; // another effect in a send slot stays silent
        SendFXEntry edit;
        edit.effect = createSendEffect(*par, edit.size);
        if (edit.effect == nullptr)
            continue;
        SendFXEntry processing;
        if (par->effectType != BParFX::typeConvolution)
            processing.effect = createSendEffect(*par, processing.size);
        BEffectBase* p = processing.effect != nullptr ? processing.effect : edit.effect;
        p->noDry = true;
        edit.effect->noDry = true;
        for (int t = 0; t < EngineConfig::RenderThreadCount(); ++t)
            p->CreateAuxProcessBuffer(t, numChannels);
        // The return mix reads the output buffer: without one a send was never heard.
        p->CreateSendOutputBuffer(numChannels);
        // Nor was one built after the instrument's channel count was set, which only the channel
        // set-up hands on: a new object takes it here, before the audio path can reach it.
        p->PrepareChannels(numChannels, nullptr);
        if (p != edit.effect)
            edit.effect->PrepareChannels(numChannels, nullptr);
        p->classId = par->GetClassId();
        p->Initialize(rate);
        if (p != edit.effect) {
            edit.effect->classId = p->classId;
            edit.effect->Initialize(rate);
        }
        edit.effect->Reset();
        if (p != edit.effect) {
            p->Reset();
            p->CopyCoeffVolumeSmooting(edit.effect);
        }
        ++numSendEffects;
        edit.active = true;
        processing.active = processing.effect != nullptr;
        // Entries left inactive by an earlier build go with the values they are replaced by.
        SendFXEntry old[2] = {sendFX[j], sendFX[kNumSendSlots + j]};
        RunSyncedJob(jobs, [this, j, &edit, &processing] {
            sendFX[j] = edit;
            sendFX[kNumSendSlots + j] = processing;
        });
        freeEntries(old[0], old[1]);
    }

    // Apply: nothing is reset and no level jumps. An edit object that runs on the audio path
    // itself (no processing object) takes its block inside the commit, between two blocks.
    bool applyInCommit[kNumSendSlots] = {};
    bool anyInCommit = false;
    for (int j = first; j <= last; ++j) {
        BParFX* par = sendFXPars.Get(j);
        const SendFXEntry& edit = sendFX[j];
        const SendFXEntry& running = sendFX[kNumSendSlots + j];
        // A Mirrin Delay left in a slot that now asks for another effect keeps its own values.
        if (par == nullptr || par->effectType == BParFX::typeNone || !edit.active || edit.effect == nullptr ||
            edit.effect->classId != par->GetClassId())
            continue;
        if (running.active && running.effect != nullptr && running.effect != edit.effect)
            par->SetObj(engine, edit.effect);
        else
            applyInCommit[j] = anyInCommit = true;
    }

    auto commit = [this, &applyInCommit] {
        for (int j = 0; j < kNumSendSlots; ++j) {
            const SendFXEntry& edit = sendFX[j];
            const SendFXEntry& running = sendFX[kNumSendSlots + j];
            if (applyInCommit[j])
                if (BParFX* par = sendFXPars.Get(j))
                    par->SetObj(engine, edit.effect);
            if (edit.active && edit.effect != nullptr && running.active && running.effect != nullptr &&
                running.effect != edit.effect)
                running.effect->CopyCoefficients(edit.effect);
        }
    };
    if (direct || fromAudioThread)
        commit();
    else if (slot < 0 || changed || anyInCommit)
        RunSyncedJob(jobs, commit);
    else
        enterSendCoefficientCopy(slot); // one slot, nothing built: the lock is held here
    // A convolution that took its values inside the commit rebuilds here, off the audio thread.
    if (!fromAudioThread)
        for (int j = 0; j < kNumSendSlots; ++j)
            BEffectIRC::CompleteControlSide(sendFX[j].effect, engine != nullptr ? engine->GetJobManager() : nullptr);

    // Latency: the send effects run in parallel, so the largest counts.
    std::int32_t largest = 0;
    for (int j = 0; j < kNumSendSlots; ++j) {
        const BParFX* par = sendFXPars.Get(j);
        const SendFXEntry& edit = sendFX[j];
        if (par != nullptr && par->effectType != BParFX::typeNone && !par->bypass && edit.active && edit.effect != nullptr)
            largest = std::max<std::int32_t>(largest, edit.effect->GetLatency());
    }
    // Written here only; the send feeds read it on the audio path.
    std::atomic_ref<std::int32_t>(sendLatency).store(largest, std::memory_order_relaxed);
    // Delay lines are resized (allocated) on the control side only: a rebuild on the audio
    // thread leaves the compensation to the next control-side one.
    if (!fromAudioThread)
        UpdateLatencyCompensation(false);
    if (holdLock)
        unlockSendBuild();
}

void BProgram::UpdateTemplatesIFX(bool direct, bool fromAudioThread, bool mayDefer, int slot, bool keepStates)
{
    if (mainBus != nullptr)
        mainBus->UpdateTemplatesFX(direct, fromAudioThread, mayDefer, slot, keepStates);
    if (!fromAudioThread)
        UpdateLatencyCompensation(false);
}

void BProgram::UpdateTemplatesMFX(bool direct, bool fromAudioThread, bool mayDefer, int slot)
{
    if (masterFXBus != nullptr)
        masterFXBus->UpdateTemplatesFX(direct, fromAudioThread, mayDefer, slot, false);
    if (!fromAudioThread)
        UpdateLatencyCompensation(false);
}
