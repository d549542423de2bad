// A group's modulator templates: which class each modulator slot gets, how a new one is set up,
// and how the parameter set and the assignments are written into it at every rebuild.
#include "Engine/Model/BGroup.h"

#include "Core/BPoolMem.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModParser.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Modulation/BModWithTargets.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Voice/BVoice.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

bool BGroup::IsModInUse(int m) const noexcept {
    if (m >= 0 && m < kNumIntMods) {
        const BParInternalMod* mod = intMods.Get(m);
        return mod != nullptr && mod->IsInUse();
    }
    if (m >= kNumIntMods && m < kNumMods) {
        const BParExternalMod* mod = extMods.Get(m - kNumIntMods);
        return mod != nullptr && mod->IsInUse();
    }
    return false;
}

std::int32_t BGroup::GetModKindCode(int m) const noexcept {
    if (!IsModInUse(m))
        return -1;
    if (m < kNumIntMods) {
        const BParInternalMod* block = intMods.Get(m);
        return 0x10000 | block->kind << 8 | block->GetSubKind();
    }
    const BParExternalMod* block = extMods.Get(m - kNumIntMods);
    std::int32_t code = 0x20000 | block->kind << 8 | block->source;
    if (block->source == BExternalModSource::midiController)
        code |= static_cast<std::int32_t>(static_cast<std::uint32_t>(block->ccNumber) << 24);
    return code;
}

std::int32_t BGroup::GetMachineKindCode() const noexcept {
    if (srcMode.mode == BParSrcMode::srcSampler || srcMode.mode == BParSrcMode::srcDFD)
        return -1;
    return 0x30000 | srcMode.mode << 8 | (srcMode.dcFilter ? 1 : 0);
}

std::int32_t BGroup::GetFXKindCode(int slot) const noexcept {
    const BParFX* fx = slot >= 0 && slot < kNumFX ? effects.Get(slot) : nullptr;
    if (fx == nullptr || fx->effectType == BParFX::typeNone)
        return -1;
    return BParFX::ClassIdFor(fx->effectType, fx->filterType);
}

bool BGroup::IsModActive(int m) const noexcept {
    return IsModInUse(m) && modTemplates[m].GetActive() != nullptr;
}

namespace {

// First intensities of a new assignment to these targets.
constexpr float kDefaultIntensityFrequency = 0.1f;
constexpr float kDefaultIntensityIntensity = 0.05f;
constexpr float kDefaultIntensityPitch = 1.0f / 6.0f;
// Flag bit of an assignment whose first intensity has been given.
constexpr std::uint8_t kFlagDefaultIntensityApplied = 0x10;


// One T in the global pool, in place of the container's object (released first), recorded with
// its size. Null when the pool has no room: the container is then empty.
template <class T>
BContMod* createInPool(BSoundObjContainer& container)
{
    container.Clear();
    T* created = BPoolMem::globalPoolMem != nullptr ? BPoolMem::globalPoolMem->New<T>(1) : nullptr;
    if (created == nullptr)
        return nullptr;
    container.object = created;
    container.objectSize = static_cast<std::uint32_t>(sizeof(T));
    return created;
}

// A new Class<n> (1..16) in the container; null when n is outside 1..16 or the pool has no room.
template <template <int> class Class, int... Ns>
BContMod* createWithTargets(BSoundObjContainer& container, int n, std::integer_sequence<int, Ns...>)
{
    BContMod* created = nullptr;
    (void)((n == Ns + 1 ? (created = createInPool<Class<Ns + 1>>(container), true) : false) || ...);
    return created;
}

template <template <int> class Class>
BContMod* createWithTargets(BSoundObjContainer& container, int n)
{
    return createWithTargets<Class>(container, n, std::make_integer_sequence<int, BParModTargetList::kNumTargets>{});
}

// The template class of an internal modulator, or null for a combination that has none.
BContMod* createInternal(BSoundObjContainer& container, const BParInternalMod& par, int n)
{
    switch (par.kind) {
    case BParInternalMod::kindLFO:
        switch (par.lfoWaveform) {
        case 0: return createWithTargets<BLfoSineWithTargets>(container, n);
        case 1: return createWithTargets<BLfoRectangleWithTargets>(container, n);
        case 2: return createWithTargets<BLfoTriangleWithTargets>(container, n);
        case 3: return createWithTargets<BLfoSawToothWithTargets>(container, n);
        case 4: return createWithTargets<BLfoChaoticWithTargets>(container, n);
        case 5: return createWithTargets<BLfoMultiWithTargets>(container, n);
        case 6: return createWithTargets<BLfoMultiDigitalWithTargets>(container, n);
        default: return nullptr;
        }
    case BParInternalMod::kindEnvelope:
        switch (par.envType) {
        case 0: return createWithTargets<BEnvelopeAHDSRWithTargets>(container, n);
        case 1: return createWithTargets<BEnvelopeQZ7WithTargets>(container, n);
        case 2: return createWithTargets<BEnvelopeDBDWithTargets>(container, n);
        default: return nullptr;
        }
    case BParInternalMod::kindStep:
        return par.stepKind == 0 ? createWithTargets<BArp32StepWithTargets>(container, n) : nullptr;
    case BParInternalMod::kindFollower:
        return createWithTargets<BEnvFollowAWithTargets>(container, n);
    case BParInternalMod::kindGlide:
        return createWithTargets<BGlideWithTargets>(container, n);
    default:
        return nullptr;
    }
}

BContMod* createExternal(BSoundObjContainer& container, const BParExternalMod& par, int n)
{
    switch (par.kind) {
    case BParExternalMod::kindExternal: return createWithTargets<BExtModWithTargets>(container, n);
    case BParExternalMod::kindZoneEnvelope: return createWithTargets<BZEnvModWithTargets>(container, n);
    default: return nullptr;
    }
}

BParModTargetList* targetListOf(BGroup& group, int m)
{
    if (m < BGroup::kNumIntMods) {
        BParInternalMod* par = group.intMods.Get(m);
        return par != nullptr ? &par->targetList : nullptr;
    }
    BParExternalMod* par = group.extMods.Get(m - BGroup::kNumIntMods);
    return par != nullptr ? &par->targetList : nullptr;
}

} // namespace

bool BGroup::IsModBipolar(int m) const noexcept
{
    if (m >= 0 && m < kNumIntMods) {
        const BParInternalMod* par = intMods.Get(m);
        if (par == nullptr)
            return false;
        return par->kind == BParInternalMod::kindLFO || par->kind == BParInternalMod::kindStep ||
               par->kind == BParInternalMod::kindGlide ||
               (par->kind == BParInternalMod::kindEnvelope && par->envType == 2);
    }
    const BParExternalMod* par = m >= kNumIntMods && m < kNumMods ? extMods.Get(m - kNumIntMods) : nullptr;
    if (par == nullptr)
        return false;
    if (par->kind == BParExternalMod::kindZoneEnvelope)
        return true;
    return par->kind == BParExternalMod::kindExternal &&
           (par->source == BExternalModSource::pitchBend || par->source == BExternalModSource::keyPosition ||
            par->source == BExternalModSource::randomBipolar);
}

void BGroup::BuildModTemplate(int m, bool& modulatorChanged)
{
    if (!IsModInUse(m))
        return;
    BSoundObjContainer& container = modTemplates[m];
    BParModTargetList* list = targetListOf(*this, m);
    const int n = list->GetCount();
    BContMod* mod = nullptr;
    BParExternalMod* ext = nullptr;
    if (m < kNumIntMods) {
        mod = createInternal(container, *intMods.Get(m), n);
    } else {
        ext = extMods.Get(m - kNumIntMods);
        mod = createExternal(container, *ext, n);
    }
    if (mod == nullptr) {
        // No class for this combination, or no room in the pool: the slot stays empty.
        container.Clear();
        return;
    }
    auto* source = dynamic_cast<BExtMod*>(mod);
    if (source != nullptr && ext != nullptr) {
        source->sourceType = static_cast<BExternalModSource::eSource>(ext->source);
        source->ccNumber = ext->ccNumber;
    }
    modulatorChanged = true;
    // A group outside an engine (tests, a group being assembled) still gets distinct serials.
    static std::atomic<std::int32_t> looseSerials{0};
    mod->serial = engine != nullptr ? engine->NextObjectSerial() : looseSerials.fetch_add(1) + 1;
    for (int j = 0; j < n; ++j)
        list->GetTarget(j)->changed = true;
    mod->SetModTargetList(*list);
    mod->classId = GetModKindCode(m);
    mod->kind = m < kNumIntMods ? intMods.Get(m)->kind : 0;
    mod->Initialize((engine != nullptr ? engine->sampleRate : 44100.0f) * 0.03125f);
    mod->InitializeModParser(engine);
    mod->modIndex = m;
    mod->kindBits = mod->QueryKindBits();
    mod->DropHeld();
    if (source != nullptr && ext->source == BExternalModSource::midiController)
        source->SetInitialValue(ext->initialValue);
}

bool BGroup::ApplyModTemplate(int m, bool direct, bool fromAudioThread, SmartArray<bool, kNumMods>& changed,
                              bool& modulatorChanged)
{
    (void)direct; // every detach runs as a synchronised job, which runs at once where it may
    BSoundObjContainer& container = modTemplates[m];
    auto* mod = dynamic_cast<BContMod*>(container.object);
    BParModTargetList* list = targetListOf(*this, m);
    if (mod == nullptr || list == nullptr || !IsModInUse(m))
        return false;
    const bool bipolar = IsModBipolar(m);
    const int n = std::min(list->GetCount(), mod->GetNumTargets());

    bool assignmentsChanged = false;
    for (int j = 0; j < n; ++j) {
        BModTarget& entry = *list->GetTarget(j);
        if ((entry.flags & kFlagDefaultIntensityApplied) == 0) {
            entry.flags |= kFlagDefaultIntensityApplied;
            if (entry.targetId == BModTargetBase::targetFrequency)
                entry.intensity = kDefaultIntensityFrequency;
            else if (entry.targetId == BModTargetBase::targetIntensity)
                entry.intensity = kDefaultIntensityIntensity;
            else if (entry.targetId == BModTargetBase::targetPitch)
                entry.intensity = kDefaultIntensityPitch;
        }
        assignmentsChanged = assignmentsChanged || entry.changed;
    }

    // Recompiling replaces the statements the voices' copies share: the template leaves the
    // voices first. From the audio thread nothing is compiled (it would build strings); the
    // flags stay set for the next rebuild.
    if (assignmentsChanged && !fromAudioThread) {
        // An inactive template has no copies in any voice (it was never published, or its
        // detach job already updated them): no job is needed.
        if (container.active)
            RunTemplateJob([this, &container] {
            auto* live = dynamic_cast<BContMod*>(container.object);
            const int playing = playingVoices.load(std::memory_order_relaxed);
            if (container.active && live != nullptr && playing > 0)
                live->runState = std::max(0, live->runState - playing);
            container.active = false;
            CaclulateModExecutionOrder();
            UpdateAllVoicesFromTemplates();
        });
        modulatorChanged = true;
        for (int j = 0; j < n; ++j) {
            BModTarget& entry = *list->GetTarget(j);
            entry.changed = false;
            std::string text;
            if (entry.customScriptIdx < 0) {
                text = GenSysModScript(m, j, bipolar);
            } else if (static_cast<std::size_t>(entry.customScriptIdx) < scriptTexts.size()) {
                text = scriptTexts[static_cast<std::size_t>(entry.customScriptIdx)];
            }
            BModTargetWithParser* slot = mod->GetTarget(j);
            if (slot == nullptr)
                continue;
            BModParser& program = slot->program;
            mod->DropHeld();
            program.ReadScript(text.c_str());
            program.Reset();
            program.Run(program.initStatements);
            if (program.modulateStatements != nullptr) {
                program.registers[BModParser::kRegIntensity].value.f = 1.0f;
                program.registers[BModParser::kRegSignal].value.f = 0.0f;
                program.Run(program.modulateStatements);
                program.flags |= BModParser::kFlagHasRun;
            }
        }
    }

    if (m < kNumIntMods) {
        const BParInternalMod& par = *intMods.Get(m);
        if (mod->IsRetriggerAware() && !par.retrigger && modSharedBlocks[m] == nullptr) {
            modSharedBlocks[m] = BPoolNew<BContMod::SharedBlock>();
            if (modSharedBlocks[m] != nullptr)
                modSharedBlocks[m]->stamp = 0;
        }
    }
    // The slot's ids, indexes and flags change only on the audio side or out of the voices'
    // reach: reading them here races with nothing.
    const bool targetsMatch = mod->AllTargetsMatch(*list);
    if (!targetsMatch)
        changed[m] = true;

    ModValueImage& image = modValueImages[m];
    if (!container.active || fromAudioThread) {
        // No voice copies this template now (the audio thread is the caller, or the template is
        // out of reach): the values go in at once.
        WriteModValues(m, *mod, targetsMatch);
        if (!container.active)
            mod->Reset(0);
        if (fromAudioThread) {
            modValueImagesStale.store(true, std::memory_order_relaxed);
        } else {
            image.Reserve(container.objectSize);
            image.Store(*mod);
        }
        return false;
    }
    // Published: the values are written into a copy of the image first. Unchanged, the template
    // stays as it is; otherwise the publish job writes them and takes the image anew.
    if (changed[m] || !image.Matches(*mod, container.objectSize)) {
        image.Reserve(container.objectSize);
        return true;
    }
    const std::size_t bytes = container.objectSize;
    ModValueImage scratch;
    scratch.Reserve(container.objectSize);
    std::memcpy(scratch.Data(), image.Data(), bytes);
    WriteModValues(m, *reinterpret_cast<BContMod*>(scratch.Data()), true);
    return std::memcmp(scratch.Data(), image.Data(), bytes) != 0;
}

void BGroup::WriteModValues(int m, BContMod& mod, bool intensities)
{
    BParModTargetList* list = targetListOf(*this, m);
    if (list == nullptr)
        return;
    // Bypass and shared flags are written below as fields.
    mod.DropHeld();
    if (m < kNumIntMods) {
        BParInternalMod& par = *intMods.Get(m);
        switch (par.kind) {
        case BParInternalMod::kindLFO: SetParLFO(par, &mod); break;
        case BParInternalMod::kindEnvelope: SetParEnv(par, &mod); break;
        case BParInternalMod::kindStep: SetParArp(par, &mod); break;
        case BParInternalMod::kindGlide: SetParGlide(par, &mod); break;
        case BParInternalMod::kindFollower:
            if (auto* follower = dynamic_cast<BEnvFollowA*>(&mod)) {
                follower->bypass = par.bypass;
                follower->SetParameters(par.envF.gainBoost, par.envF.adaption, par.envF.attack, par.envF.release);
            }
            break;
        default: break;
        }
        mod.shared = mod.IsRetriggerAware() && !par.retrigger;
    } else {
        mod.bypass = extMods.Get(m - kNumIntMods)->bypass;
    }
    if (intensities)
        mod.SetModTargetList_intensity(*list);
}

unsigned char* BGroup::ModValueImage::Data() noexcept
{
    // Objects may ask for 64-byte alignment, which a vector does not promise.
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    address = (address + 63u) & ~static_cast<std::uintptr_t>(63u);
    return reinterpret_cast<unsigned char*>(address);
}

void BGroup::ModValueImage::Reserve(std::uint32_t bytes)
{
    valid = false;
    if (storage.size() < static_cast<std::size_t>(bytes) + 64u)
        storage.resize(static_cast<std::size_t>(bytes) + 64u);
    size = bytes;
}

void BGroup::ModValueImage::Store(const BSoundObj& object) noexcept
{
    if (storage.size() < static_cast<std::size_t>(size) + 64u)
        return;
    std::memcpy(Data(), static_cast<const void*>(&object), size);
    serial = object.serial;
    valid = true;
}

void BGroup::ReleaseModSharedBlock(int m) noexcept
{
    if (m < 0 || m >= kNumIntMods || modSharedBlocks[m] == nullptr)
        return;
    if (auto* mod = dynamic_cast<BContMod*>(modTemplates[m].object); mod != nullptr && mod->sharedBuffer == modSharedBlocks[m])
        mod->sharedBuffer = nullptr;
    BPoolDelete(modSharedBlocks[m]);
    modSharedBlocks[m] = nullptr;
}

void BGroup::ReleaseModTemplate(int m) noexcept
{
    if (m < 0 || m >= kNumMods)
        return;
    ReleaseModSharedBlock(m);
    modTemplates[m].Clear();
}
