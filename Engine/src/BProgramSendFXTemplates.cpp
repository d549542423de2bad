// The send-effect builder: brings the eight send slots' objects in line with their effect
// parameter blocks and hands them to the audio thread. Only the send effect types (37..46) build
// objects; the convolution effect builds its edit object alone. Objects come from the global
// real-time pool; the audio thread sees slots change only inside synchronised jobs unless the
// caller says it cannot run (direct).

#include "Engine/BProgram.h"

#include "Engine/BEngine.h"
#include "Engine/BParFX.h"
#include "Engine/BPoolNew.h"
#include "Engine/EngineConfig.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

namespace {

constexpr std::int32_t kFirstSendType = 37;
constexpr std::int32_t kLastSendType = 46;

bool isSendType(std::int32_t type) noexcept { return type >= kFirstSendType && type <= kLastSendType; }

// A new object of the type's class, owned by the caller; null when the pool has no block.
BEffectBase* createSendEffect(const BParFX& par, std::uint32_t& size) {
    BSoundObjContainer holder;
    BEffectBase* effect = BEffectFactory::Create(par.effectType, par.filterType, holder);
    size = holder.objectSize;
    holder.object = nullptr; // ownership moves to the slot entry
    holder.objectSize = 0;
    return effect;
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
        return par != nullptr && par->effectType != BParFX::typeNone ? par->GetClassId() : -1;
    };

    // Objects of another kind leave their slot in one job and are freed here, each once (a
    // running entry may share its template's object).
    SendFXEntry detached[2 * kNumSendSlots] = {};
    bool anyDetached = false;
    for (int j = first; j <= last; ++j)
        if (sendFX[j].active && sendFX[j].effect != nullptr && sendFX[j].effect->classId != kindOf(j)) {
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
        for (int j = 0; j < kNumSendSlots; ++j) {
            if (detached[j].effect == nullptr)
                continue;
            --numSendEffects;
            BEffectBase* running = detached[kNumSendSlots + j].effect;
            if (running != nullptr && running != detached[j].effect)
                BPoolDelete(running);
            BPoolDelete(detached[j].effect);
        }
        changed = true;
    }

    // Missing objects are built complete, then the slot turns active in a job.
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    for (int j = first; j <= last; ++j) {
        const BParFX* par = sendFXPars.Get(j);
        if ((sendFX[j].active && sendFX[j].effect != nullptr) || par == nullptr || par->effectType == BParFX::typeNone)
            continue;
        changed = true;
        if (!isSendType(par->effectType))
            continue; // another effect in a send slot stays silent
        SendFXEntry edit;
        edit.effect = createSendEffect(*par, edit.size);
        if (edit.effect == nullptr)
            continue;
        SendFXEntry processing;
        if (BEffectFactory::HasProcessingObject(par->effectType))
            processing.effect = createSendEffect(*par, processing.size);
        BEffectBase* p = processing.effect != nullptr ? processing.effect : edit.effect;
        p->noDry = true;
        edit.effect->noDry = true;
        for (int t = 0; t < EngineConfig::RenderThreadCount(); ++t)
            p->CreateAuxProcessBuffer(t, numChannels);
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
        // Entries left inactive by an earlier build go with the replaced values.
        SendFXEntry old[2] = {sendFX[j], sendFX[kNumSendSlots + j]};
        RunSyncedJob(jobs, [this, j, &edit, &processing] {
            sendFX[j] = edit;
            sendFX[kNumSendSlots + j] = processing;
        });
        if (old[1].effect != nullptr && old[1].effect != old[0].effect)
            BPoolDelete(old[1].effect);
        if (old[0].effect != nullptr)
            BPoolDelete(old[0].effect);
    }

    for (int j = first; j <= last; ++j)
        if (BParFX* par = sendFXPars.Get(j);
            par != nullptr && par->effectType != BParFX::typeNone && sendFX[j].active && sendFX[j].effect != nullptr)
            par->SetObj(engine, sendFX[j].effect);

    auto commit = [this] {
        for (int j = 0; j < kNumSendSlots; ++j) {
            const SendFXEntry& templ = sendFX[j];
            const SendFXEntry& running = sendFX[kNumSendSlots + j];
            if (templ.active && templ.effect != nullptr && running.active && running.effect != nullptr &&
                running.effect != templ.effect)
                running.effect->CopyCoefficients(templ.effect);
        }
    };
    if (direct || fromAudioThread)
        commit();
    else if (slot < 0 || changed)
        RunSyncedJob(jobs, commit);
    else
        enterSendCoefficientCopy(slot); // one slot, nothing built: the lock is held here

    // The send latency (the largest of the switched-on send effects) enters the compensation.
    if (!fromAudioThread)
        UpdateLatencyCompensation(false);
    if (holdLock)
        unlockSendBuild();
}
