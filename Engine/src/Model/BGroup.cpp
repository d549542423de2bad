/*
 * Turns one group's parameters into template objects for its modulators, source machine and
 * effects, which the group's playing voices follow. UpdateTemplates drives the work: it compares
 * templates with parameters, detaches, frees and rebuilds what no longer fits, applies values,
 * recounts the memory a voice needs and publishes the result. Changes to what voices can reach go
 * through jobs that run between audio blocks. A slot's `active` flag marks a published template;
 * an object without it waits to be published or freed. Effect reorders are recorded first and
 * applied by the next UpdateTemplates call.
 */
#include "Engine/Model/BGroup.h"
#include "Engine/Effect/BSurroundField.h"

#include "Core/BPoolMem.h"
#include "Core/BUnicode.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Parameters/BParProperties.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Machine/BMachineBase.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectCabinet.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

// `$intensity` sets how far `$signal` scales the input: at 0 the input passes unchanged, at 1 it
// is multiplied by `$signal`, and with intensity 0.5 and signal 0.2 the factor is 1 - 0.8 * 0.5 =
// 0.6.
const char* const BGroup::kDefaultModScript =
    "on modulate\r\n    $out := $in * (1.0 - (1.0 - $signal) * ...\r\n         $intensity)\r\nend on\r\n";

namespace {

std::uint64_t nextGroupId() noexcept {
    // Relaxed order is enough, since the ids need only differ and guard no other data. The first
    // group gets 1, which leaves 0 unassigned.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

constexpr int kAutomationMinCapacity = 16;
// Bytes each template object costs beyond its own size in the per-voice memory.
constexpr std::uint32_t kTemplateOverhead = 64;

} // namespace

// The id, the zone count, the script texts and the note counters are set up here and not in
// ResetParameters, so they survive a later reset.
BGroup::BGroup() : id(nextGroupId()), automation(BPoolMem::globalPoolMem) {
    lock.init();
    runtimeByte = 0;
    zoneCount = 0;
    purged = false;
    mustLoadSamples = false;
    ResetParameters();
    for (auto& e : m_modExecOrder)
        e = -1;
    scriptTexts.emplace_back(kDefaultModScript);
    automation.SetMinCapacity(kAutomationMinCapacity);
    if (noteCountingEnabled.load(std::memory_order_relaxed)) {
        // Counting is optional: with the flag off, or when this allocation fails, the pointer
        // stays null and CountNoteOn and GetNoteCount check for that.
        noteCounters = new (std::nothrow) std::atomic<std::uint32_t>[kNumKeys];
        if (noteCounters != nullptr)
            for (int k = 0; k < kNumKeys; ++k)
                noteCounters[k].store(0, std::memory_order_relaxed);
    }
}

// Frees the templates directly, with no job to hold the audio side, so no voice may still be using
// this group when it is destroyed.
BGroup::~BGroup() {
    delete[] noteCounters;
    noteCounters = nullptr;
    lock.deInit();
    for (int i = kNumFX - 1; i >= 0; --i)
        fxTemplates[i].Clear();
    sourceTemplate.Clear();
    for (int i = kNumMods - 1; i >= 0; --i)
        ReleaseModTemplate(i);
    extMods.ClearAll();
    intMods.ClearAll();
    effects.ClearAll();
}

// Resets parameters only. The template objects stay in their slots until the next UpdateTemplates
// finds that their kinds no longer match the emptied lists and detaches them.
void BGroup::ResetParameters() {
    referenceZoneIdx = -1;
    baseChannelCount = 0;
    version = kStructVersion;
    sizeSoundObjects = 0;
    SetName(kDefaultName);
    interpolationQuality = 0;
    voiceGroup = -1;
    fxSplitPoint = kDefaultFXSplit;
    midiChannel = -1;
    output = -1;
    legacyOutputNumber = 0;
    keyTracking = true;
    reverse = false;
    releaseTrigger = false;
    releaseTriggerNoteMonophonic = true;
    releaseTriggerCounter = 0;
    srcMode.ResetParameters();
    sendLevels.ResetParameters();
    for (auto& c : startCriteria)
        c.ResetParameters();
    effects.ClearAll();
    intMods.ClearAll();
    extMods.ClearAll();
    automation.Clear();
    routing.ResetAll();
    voiceRef = nullptr;
    soloed = muted = effectiveMute = false;
    invertPolarity = swapChannels = false;
    volume = BParProperties::GetDefaultValue(parVolume);
    pan = BParProperties::GetDefaultValue(parPan);
    // The parameter counts octaves while the member holds a frequency ratio: 0 gives 1.0 and 1
    // gives 2.0.
    tune = std::pow(2.0f, BParProperties::GetDefaultValue(parTune));
    std::fill(std::begin(freeParams), std::end(freeParams), 0.0f);
    runtimeValue = 0;
}

void BGroup::SetName(const std::string& text) {
    BUnicode::ConvertToPrecomposed(name, text);
    nameCopy = name.c_str();
}

// Reads the published templates, not the parameters, so a panner that is built but not yet active
// does not count. With a base of 2 and an active panner that puts out 6 channels, the result is 6.
int BGroup::GetNumChannelsOut() const {
    int count = baseChannelCount;
    for (const auto& t : fxTemplates) {
        if (t.active && t.object != nullptr && t.object->classId == kSurroundPannerClassId)
            count = t.object->GetNumChannelsOut();
    }
    return count;
}

// A panner in the parameters names the roles even before its template exists. Without one, only
// mono and stereo have names; for other counts or channels the result is null, which callers must
// expect.
const char* BGroup::GetChannelRole(int channel) const {
    for (int i = 0; i < kNumFX; ++i) {
        const BParFX* fx = effects.Get(i);
        if (fx != nullptr && fx->effectType == BParFX::typeSurroundPanner)
            return BSurroundField::GetNameSpeakerRole(fx->surroundPanner.speakerSetup, channel);
    }
    const int n = GetNumChannelsOut();
    if (n == 1 && channel == 0)
        return "C";
    if (n == 2 && channel == 0)
        return "L";
    if (n == 2 && channel == 1)
        return "R";
    return nullptr;
}

// Fills the default matrix for each output width unless a routing was given. Output j takes group
// channel j mod m at unity: a mono group feeds both sides of a stereo output, a stereo group feeds
// outputs 0 and 2 from its left and 1 and 3 from its right, and a 6-channel group on a stereo
// output passes only its first two channels.
void BGroup::InitializeRouting() {
    if (routing.routingGiven)
        return;
    for (int n = 1; n <= BGroupOutputRoutingSet::kMaxWidth; ++n) {
        BGroupOutputRoutingBase* matrix = routing.Get(n);
        matrix->Reset();
        const int m = GetNumChannelsOut();
        if (m <= 0)
            continue;
        for (int j = 0; j < n; ++j)
            for (int g = 0; g < m && g < BGroupOutputRoutingChannel::kNumGroupChannels; ++g)
                if ((g - j) % m == 0)
                    matrix->Set(g, j, BGroupRoutingCode::kUnity);
    }
}

// Entry s names the old slot whose effect moves to slot s. Nothing moves yet, and a second call
// before the next UpdateTemplates replaces this order instead of adding to it.
void BGroup::SetPendingFXOrder(const std::int16_t (&order)[kNumFX]) noexcept {
    std::copy(std::begin(order), std::end(order), std::begin(fxSlotOrder));
    fxOrderChanged = true;
}

// RunSyncedJob returns only after the job has run. Callers depend on that, as their lambdas refer
// to local variables. Without an engine there is no audio side to wait for.
void BGroup::runTemplateJob(void* fn, void (*call)(void*)) {
    // Inside a job (a rebuild run by another job) the audio side is already held.
    if (SyncedThreadingJobManager::SyncedThreadingJob::IsRunningOnThisThread() || engine == nullptr) {
        call(fn);
        return;
    }
    RunSyncedJob(engine, [fn, call] { call(fn); });
}

// Walks a list that the audio side also uses, so it is called from within template jobs, after the
// templates have reached their new state.
void BGroup::UpdateAllVoicesFromTemplates() {
    for (BVoice* voice = firstVoice; voice != nullptr; voice = voice->groupNext)
        UpdateVoiceFromTemplates(voice);
}

// Moves the templates and each voice's running objects alike, so playing effects keep their state
// instead of being rebuilt. The order has to be a permutation: clamping keeps an index in range,
// but a repeated one would take from a container already moved out.
void BGroup::ApplyFXOrder() noexcept {
    BSoundObjContainer aside[kNumFX];
    for (int s = 0; s < kNumFX; ++s)
        aside[s] = std::move(fxTemplates[s]);
    for (int s = 0; s < kNumFX; ++s)
        fxTemplates[s] = std::move(aside[std::clamp<int>(fxSlotOrder[s], 0, kNumFX - 1)]);
    for (BVoice* voice = firstVoice; voice != nullptr; voice = voice->groupNext) {
        // Both arrays are copied out first, because permuting them in place would overwrite
        // entries still to be read.
        BSoundObj* objects[kNumFX];
        const BSoundObj* templates[kNumFX];
        for (int s = 0; s < kNumFX; ++s) {
            objects[s] = voice->objects[BVoice::kFirstFXSlot + s];
            templates[s] = voice->templates[BVoice::kFirstFXSlot + s];
        }
        for (int s = 0; s < kNumFX; ++s) {
            const int from = std::clamp<int>(fxSlotOrder[s], 0, kNumFX - 1);
            voice->objects[BVoice::kFirstFXSlot + s] = objects[from];
            voice->templates[BVoice::kFirstFXSlot + s] = templates[from];
        }
    }
    // The command moved the effect indices inside the target lists already.
    for (int m = 0; m < kNumMods; ++m) {
        // Modulators address effects by slot index, so each active one is given its updated list
        // in the same job; otherwise it would modulate whatever effect now sits in the old slot.
        if (!IsModActive(m))
            continue;
        const BParModTargetList& list =
            m < kNumIntMods ? intMods.Get(m)->targetList : extMods.Get(m - kNumIntMods)->targetList;
        if (auto* mod = dynamic_cast<BContMod*>(modTemplates[m].object))
            mod->SetModTargetList(list);
    }
}

namespace {

// The template lock of the group builders: a counter; a builder that finds it taken undoes its
// increment, pauses and retries. The audio thread only tries it, so holding it while waiting
// for a synchronised job cannot deadlock. Released on every way out of the call.
class TemplateLockHold {
public:
    explicit TemplateLockHold(std::atomic<std::int32_t>* lock) noexcept : m_lock(lock) {
        if (m_lock == nullptr)
            return;
        // fetch_add returns the count before the increment, so only the caller that saw 0 owns the
        // lock. One that arrives while it is held sees 1, raises it to 2 and takes its own step
        // back to 1. The lock is not recursive: a thread that already holds it would spin here
        // forever.
        while (m_lock->fetch_add(1, std::memory_order_acq_rel) > 0) {
            m_lock->fetch_sub(1, std::memory_order_acq_rel);
            for (int i = 0; i < kSpinPauses; ++i)
                pause();
        }
    }
    ~TemplateLockHold() {
        if (m_lock != nullptr)
            m_lock->fetch_sub(1, std::memory_order_acq_rel);
    }
    // A copy would decrement the counter a second time for a single increment.
    TemplateLockHold(const TemplateLockHold&) = delete;
    TemplateLockHold& operator=(const TemplateLockHold&) = delete;
    bool Held() const noexcept { return m_lock != nullptr; }

private:
    static constexpr int kSpinPauses = 256;
    static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        // Emits no instruction; it only keeps the compiler from reordering memory accesses across
        // the pause.
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }
    std::atomic<std::int32_t>* m_lock;
};


// Whether an effect object can run at `channels` channels. No group effect limits its channel
// count so far; a replaced effect is rebuilt for the group's count.
// Target slots of a modulator template, 0 for none.
int modTargetCount(const BSoundObj* object) noexcept {
    // A null object casts to null and counts as 0, so empty slots can be passed in.
    const auto* mod = dynamic_cast<const BContMod*>(object);
    return mod != nullptr ? mod->GetNumTargets() : 0;
}

// Objects that are not effects, and null, pass: the channel count is no reason to replace them.
bool handlesChannels(const BSoundObj* object, int channels) {
    const auto* effect = dynamic_cast<const BEffectBase*>(object);
    return effect == nullptr || effect->CanHandleNumChannels(channels);
}

} // namespace

// First step of a replacement: each template that no longer fits is made inactive and the voices
// are updated in the same job, so that they let go of it before ReleaseInactiveTemplates frees it.
// Each slot has its own job, which keeps the time the audio side is held short.
void BGroup::DetachTemplates(bool direct) {
    (void)direct; // detaching runs on the audio side of a job, at once where that may
    for (int m = 0; m < kNumMods; ++m) {
        BSoundObjContainer& c = modTemplates[m];
        if (c.object == nullptr)
            continue;
        const int count = IsModInUse(m) ? (m < kNumIntMods ? intMods.Get(m)->targetList.GetCount()
                                                           : extMods.Get(m - kNumIntMods)->targetList.GetCount())
                                         : 0;
        // The target count must match as well as the kind: a modulator built for 2 targets is
        // replaced once its list holds 3.
        if (c.object->classId == GetModKindCode(m) && modTargetCount(c.object) == count)
            continue;
        RunTemplateJob([this, &c] {
            c.active = false;
            CaclulateModExecutionOrder();
            UpdateAllVoicesFromTemplates();
        });
    }
    if (sourceTemplate.active && sourceTemplate.object != nullptr &&
        sourceTemplate.object->classId != GetMachineKindCode()) {
        RunTemplateJob([this] {
            sourceTemplate.active = false;
            UpdateAllVoicesFromTemplates();
        });
    }
    for (int s = 0; s < kNumFX; ++s) {
        BSoundObjContainer& c = fxTemplates[s];
        if (!c.active || c.object == nullptr)
            continue;
        if (c.object->classId == GetFXKindCode(s) && handlesChannels(c.object, baseChannelCount))
            continue;
        RunTemplateJob([this, &c] {
            c.active = false;
            UpdateAllVoicesFromTemplates();
        });
    }
}

// May run only after the voices were updated from the inactive slots. An object that fits but was
// never published is freed too, and is then built again by UpdateTemplates.
void BGroup::ReleaseInactiveTemplates() noexcept {
    for (int m = 0; m < kNumMods; ++m)
        if (modTemplates[m].object != nullptr && !modTemplates[m].active)
            ReleaseModTemplate(m);
    if (sourceTemplate.object != nullptr && !sourceTemplate.active)
        sourceTemplate.Clear();
    for (auto& c : fxTemplates)
        if (c.object != nullptr && !c.active)
            c.Clear();
}

void BGroup::UpdateTemplates(bool notifySizeChange, bool direct, bool fromAudioThread, bool mayDefer) {
    // The lock is taken only where waiting is allowed. Without it Held() is false, and publishing
    // below then always goes through RunTemplateJob.
    const bool locking = mayDefer && !direct && !fromAudioThread && engine != nullptr;
    // No message box may wait for the user while the lock is held: a pool that runs dry reports
    // once the lock is released (from the audio thread, not at all here).
    BPoolMem::DeferReports deferReports(!fromAudioThread);
    // Declared after deferReports, and so destroyed before it: the lock is released first and the
    // held-back reports come afterwards.
    TemplateLockHold hold(locking ? &engine->templateLock : nullptr);

    if (fxOrderChanged) {
        RunTemplateJob([this] { ApplyFXOrder(); });
        fxOrderChanged = false;
        return; // the change-of-order command calls again for the rebuild
    }

    auto targetCount = [this](int m) {
        if (!IsModInUse(m))
            return 0;
        return m < kNumIntMods ? intMods.Get(m)->targetList.GetCount()
                               : extMods.Get(m - kNumIntMods)->targetList.GetCount();
    };
    // An empty slot counts as kind -1, the code of an unused slot, so one comparison finds added,
    // removed and exchanged objects. The first difference ends the search, since DetachTemplates
    // checks the slots again one by one.
    bool structural = false;
    for (int m = 0; m < kNumMods && !structural; ++m) {
        const BSoundObj* t = modTemplates[m].object;
        const std::int32_t code = t != nullptr ? t->classId : -1;
        const int n = modTargetCount(t);
        structural = code != GetModKindCode(m) || n != targetCount(m);
    }
    if (!structural) {
        const BSoundObj* t = sourceTemplate.object;
        structural = (t != nullptr ? t->classId : -1) != GetMachineKindCode();
    }
    for (int s = 0; s < kNumFX && !structural; ++s) {
        const BSoundObj* t = fxTemplates[s].object;
        structural = (t != nullptr ? t->classId : -1) != GetFXKindCode(s) ||
                     (t != nullptr && !handlesChannels(t, baseChannelCount));
    }
    SmartArray<bool, kNumMods> changed;
    changed.Fill(false);
    // Published modulator templates whose values the publish job writes.
    SmartArray<bool, kNumMods> valuesPending;
    valuesPending.Fill(false);
    bool anyValuesPending = false;
    // The thread test comes first so that the audio thread does not consume the flag; the next
    // call from another thread still finds it set and invalidates the images.
    if (!fromAudioThread && modValueImagesStale.exchange(false, std::memory_order_relaxed))
        for (ModValueImage& image : modValueImages)
            image.valid = false;
    bool modulatorChanged = false;
    bool sizeChanged = false;

    // On the audio thread (the tempo rebuild) nothing is replaced: releasing a template frees its
    // compiled programs on the heap, and building one compiles. Templates that fit take their
    // values; the next rebuild elsewhere finds the rest changed and replaces them.
    const bool structureDeferred = structural && fromAudioThread;
    if (structureDeferred)
        structural = false;
    // Tested again before values are applied, because after a deferred rebuild a slot can still
    // hold an object of the old kind, which must not receive the new kind's parameters.
    auto modFits = [&](int m) {
        const BSoundObj* t = modTemplates[m].object;
        return t != nullptr && t->classId == GetModKindCode(m) && modTargetCount(t) == targetCount(m);
    };
    auto fxFits = [&](int s) {
        const BSoundObj* t = fxTemplates[s].object;
        return t != nullptr && t->classId == GetFXKindCode(s);
    };

    if (structural) {
        // The order is fixed: detach so that voices let go, free the inactive objects, then build
        // into the slots left without an active template.
        DetachTemplates(direct);
        ReleaseInactiveTemplates();
        for (int m = 0; m < kNumMods; ++m)
            if (IsModInUse(m) && modTemplates[m].GetActive() == nullptr)
                BuildModTemplate(m, modulatorChanged);
        if (sourceTemplate.GetActive() == nullptr)
            BuildMachineTemplate();
        for (int s = 0; s < kNumFX; ++s)
            if (GetFXKindCode(s) != -1 && fxTemplates[s].GetActive() == nullptr)
                BuildFXTemplate(s);
        sizeChanged = true;
    }

    // A true result means the values of a published template are not written yet: voices may copy
    // from it at this moment, so the write is left to the publish job.
    for (int m = 0; m < kNumMods; ++m)
        if (IsModInUse(m) && modFits(m) && ApplyModTemplate(m, direct, fromAudioThread, changed, modulatorChanged))
            anyValuesPending = valuesPending[m] = true;
    if (sourceTemplate.object != nullptr && sourceTemplate.object->classId == GetMachineKindCode())
        SetParMachine(srcMode, dynamic_cast<BMachineBase*>(sourceTemplate.object));
    // ApplyFXTemplate stands left of the || so that it runs for each fitting slot even after a
    // size change was found.
    for (int s = 0; s < kNumFX; ++s)
        if (GetFXKindCode(s) != -1 && fxFits(s))
            sizeChanged = ApplyFXTemplate(s) || sizeChanged;
    // Re-deriving the voice memory maps a new pool: never from the audio thread (the tempo
    // rebuild); the next rebuild on another thread tells the engine.
    if (sizeChanged || (sizeNotifyPending && !fromAudioThread)) {
        // A notification due on the audio thread is remembered, not sent. There, a size change
        // with notifySizeChange set leaves sizeNotifyPending true and updates only the total; the
        // next call from another thread enters this branch through the pending flag, clears it and
        // tells the engine.
        const bool notify = (notifySizeChange && sizeChanged) || sizeNotifyPending;
        sizeNotifyPending = notify && fromAudioThread;
        UpdateSizeSoundObjects(notify && !fromAudioThread);
    }

    auto publish = [this, &changed, &valuesPending, modulatorChanged] {
        if (engine != nullptr)
            engine->voiceRefresh.store(false, std::memory_order_release);
        // Between blocks: a voice starting next copies the template with all of its new values.
        for (int m = 0; m < kNumMods; ++m)
            if (valuesPending[m] && modTemplates[m].object != nullptr)
                WriteModValues(m, *static_cast<BContMod*>(modTemplates[m].object), !changed[m]);
        // Runs between the value writes and the image stores: voices must copy finished values,
        // and the images must record the objects as this call leaves them.
        HandleSyncUpdateTemplates(changed, modulatorChanged);
        for (int m = 0; m < kNumMods; ++m)
            if (valuesPending[m] && modTemplates[m].object != nullptr)
                modValueImages[m].Store(*modTemplates[m].object);
    };
    // The job waits for the audio side, so it is skipped when only machine or effect values
    // changed in place; raising voiceRefresh is then enough. That branch needs no null check,
    // because holding the lock implies an engine.
    if (direct || structural || !hold.Held() || anyValuesPending ||
        MustDoHandleSyncUpdateTemplates(changed, modulatorChanged))
        RunTemplateJob(publish);
    else
        engine->voiceRefresh.store(true, std::memory_order_release);

    // With no voice playing, shared blocks no longer needed can go. If retrigger was just switched
    // on, MustDoHandleSyncUpdateTemplates has noticed the leftover sharedBuffer and the publish
    // job has set it to null, so the template no longer points at the block freed here. While
    // voices play, the block waits for a later call.
    if (playingVoices.load(std::memory_order_relaxed) == 0) {
        for (int m = 0; m < kNumIntMods; ++m) {
            auto* mod = dynamic_cast<BContMod*>(modTemplates[m].object);
            if (mod == nullptr || modSharedBlocks[m] == nullptr)
                continue;
            const BParInternalMod* par = intMods.Get(m);
            const bool needed = mod->IsRetriggerAware() && par != nullptr && !par->retrigger;
            if (!needed)
                ReleaseModSharedBlock(m);
        }
    }
}

// The part of publishing that must run on the audio side. Target lists and shared buffers come
// first, then the active flags, then the execution order, and the voices last, so that they never
// take over a half-updated set.
void BGroup::HandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged) {
    for (int m = 0; m < kNumIntMods; ++m) {
        auto* mod = dynamic_cast<BContMod*>(modTemplates[m].object);
        if (mod == nullptr || !IsModInUse(m))
            continue;
        const BParInternalMod& par = *intMods.Get(m);
        if (changed[m]) {
            mod->SetModTargetList(par.targetList);
            modulatorChanged = true;
        }
        // Only a retrigger-aware modulator with retrigger off uses the group's shared block; in
        // the other cases the pointer is cleared, so that a changed setting leaves no old block
        // behind.
        mod->sharedBuffer = mod->IsRetriggerAware() && !par.retrigger ? modSharedBlocks[m] : nullptr;
    }
    for (int m = kNumIntMods; m < kNumMods; ++m) {
        if (modTemplates[m].object == nullptr || !IsModInUse(m) || !changed[m])
            continue;
        if (auto* mod = dynamic_cast<BContMod*>(modTemplates[m].object))
            mod->SetModTargetList(extMods.Get(m - kNumIntMods)->targetList);
        modulatorChanged = true;
    }
    for (auto& c : modTemplates)
        if (c.object != nullptr)
            c.active = true;
    if (sourceTemplate.object != nullptr)
        sourceTemplate.active = true;
    for (auto& c : fxTemplates)
        if (c.object != nullptr)
            c.active = true;
    if (modulatorChanged)
        CaclulateModExecutionOrder();
    UpdateAllVoicesFromTemplates();
}

// Tells whether the change can reach the voices only through HandleSyncUpdateTemplates. False
// means that the templates in use are published, their targets unchanged and their shared buffers
// in line with the retrigger setting.
bool BGroup::MustDoHandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged) const {
    if (modulatorChanged)
        return true;
    for (int m = 0; m < kNumMods; ++m) {
        const auto* mod = dynamic_cast<const BContMod*>(modTemplates[m].object);
        if (mod == nullptr || !IsModInUse(m))
            continue;
        if (m < kNumIntMods) {
            const bool retriggerOff = !intMods.Get(m)->retrigger;
            // For a retrigger-aware modulator, retrigger off without a buffer gives true == true
            // and retrigger on with a buffer gives false == false: both are mismatches that need a
            // job. Other modulators should have no buffer at all.
            if (mod->IsRetriggerAware() ? retriggerOff == (mod->sharedBuffer == nullptr) : mod->sharedBuffer != nullptr)
                return true;
        }
        if (changed[m] || !modTemplates[m].active)
            return true;
    }
    // A machine or effect object that is not published yet (its slot was taken out of the voices'
    // reach) would otherwise never reach them.
    if (sourceTemplate.object != nullptr && !sourceTemplate.active)
        return true;
    for (const auto& c : fxTemplates)
        if (c.object != nullptr && !c.active)
            return true;
    return false;
}

// Adds up what one voice needs for its copies of the templates, counting unpublished ones too.
// Objects of 100, 200 and 300 bytes give 600 + 3 * 64 = 792; a cabinet of 1000 bytes with 5000 of
// delay memory adds 1000 + 64 + 5000 + 64 = 6128. The total is stored before the engine is told.
void BGroup::UpdateSizeSoundObjects(bool notify) {
    std::uint32_t total = 0;
    auto add = [&total](const BSoundObjContainer& c) {
        if (c.object != nullptr)
            total += c.objectSize + kTemplateOverhead;
    };
    for (const auto& c : modTemplates)
        add(c);
    add(sourceTemplate);
    for (const auto& c : fxTemplates) {
        add(c);
        // A voice's cabinet copy takes its room lines from the voice pool too.
        if (const BEffectCabinet* cabinet = BEffectCabinet::OfClassId(c.object))
            total += cabinet->GetNumBytesReqDelayMem() + kTemplateOverhead;
        // A voice's panner copy takes its delay lines from the voice pool too.
        if (const BEffectSurroundPanner* panner = BEffectSurroundPanner::OfClassId(c.object))
            total += panner->GetNumBytesReqDelayMem() + kTemplateOverhead;
    }
    sizeSoundObjects = total;
    if (notify && engine != nullptr)
        engine->GroupObjSizeChanging();
}

// Modulators get 1/32 of the audio rate, 1500 Hz at 48000. The closing UpdateTemplates recounts
// sizes and passes the change on to the voices; it can take the template lock and wait, so this
// must not be called from the audio thread or with that lock held.
void BGroup::UpdateSampleRate() {
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    for (auto& c : modTemplates)
        if (c.active && c.object != nullptr)
            c.object->UpdateSampleRate(rate * 0.03125f);
    if (sourceTemplate.active && sourceTemplate.object != nullptr)
        sourceTemplate.object->UpdateSampleRate(rate);
    for (auto& c : fxTemplates)
        if (c.active && c.object != nullptr)
            c.object->UpdateSampleRate(rate);
    UpdateTemplates(true, false, false, true);
}

// Relaxed increments lose no notes when several threads count, and no other data depends on their
// order. Keys outside the range are ignored.
void BGroup::CountNoteOn(int key) noexcept {
    if (noteCounters != nullptr && key >= 0 && key < kNumKeys)
        noteCounters[key].fetch_add(1, std::memory_order_relaxed);
}

// Returns 0 also when counting is off, so 0 does not prove that the key was never played.
std::uint32_t BGroup::GetNoteCount(int key) const noexcept {
    if (noteCounters == nullptr || key < 0 || key >= kNumKeys)
        return 0;
    return noteCounters[key].load(std::memory_order_relaxed);
}
