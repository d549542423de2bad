/*
 * Holds the settings of one group and keeps a set of template sound objects in step with them. The
 * parameter blocks say what should exist; UpdateTemplates builds or reuses the effect objects,
 * installs them through a synced job, then derives the modulation order and the memory size from
 * the result. GetNumChannelsOut reads those templates, so InitializeRouting sees the current width
 * only after an update. A sample-rate change ends in the same update.
 */
#include "Engine/BGroup.h"
#include "Engine/Effect/BSurroundField.h"

#include "Core/BPoolMem.h"
#include "Core/BUnicode.h"
#include "Engine/BAutomationObject.h"
#include "Engine/BEngine.h"
#include "Engine/BParProperties.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectFactory.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

const char* const BGroup::kDefaultModScript =
    "on modulate\r\n    $out := $in * (1.0 - (1.0 - $signal) * ...\r\n         $intensity)\r\nend on\r\n";

namespace {

std::uint64_t nextGroupId() noexcept {
    // Ids start at 1, so 0 is not handed out at the start. Relaxed order is enough because only
    // uniqueness matters, even with groups built on several threads.
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

constexpr int kAutomationMinCapacity = 16;
// Bytes each template object costs beyond its own size in the per-voice memory.
constexpr std::uint32_t kTemplateOverhead = 64;

} // namespace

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
    // The flag is read at construction, so enabling counting later does not give this group
    // counters here. A failed allocation leaves a null pointer, which CountNoteOn and GetNoteCount
    // accept.
    if (noteCountingEnabled.load(std::memory_order_relaxed)) {
        noteCounters = new (std::nothrow) std::atomic<std::uint32_t>[kNumKeys];
        if (noteCounters != nullptr)
            for (int k = 0; k < kNumKeys; ++k)
                noteCounters[k].store(0, std::memory_order_relaxed);
    }
}

BGroup::~BGroup() {
    delete[] noteCounters;
    noteCounters = nullptr;
    lock.deInit();
    for (int i = kNumFX - 1; i >= 0; --i)
        fxTemplates[i].Clear();
    sourceTemplate.Clear();
    for (int i = kNumMods - 1; i >= 0; --i)
        modTemplates[i].Clear();
    extMods.ClearAll();
    intMods.ClearAll();
    effects.ClearAll();
}

// Resets parameters but not the template objects: those stay until the next UpdateTemplates
// compares them with the cleared blocks. The id, zone count, script texts and note counters are
// kept too.
void BGroup::ResetParameters() {
    referenceZoneIdx = -1;
    baseChannelCount = 0;
    version = kStructVersion;
    sizeSoundObjects = 0;
    SetName(kDefaultName);
    interpolationQuality = 0;
    voiceGroup = -1;
    fxSplitPoint = kDefaultFXSplit;
    // A negative channel makes controller modulation fall back to the slot's channel setting; 0
    // would mean omni.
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
    // Tune is kept as a frequency ratio while the default is an exponent in octaves: 0 becomes
    // 1.0, 1 becomes 2.0.
    tune = std::pow(2.0f, BParProperties::GetDefaultValue(parTune));
    std::fill(std::begin(freeParams), std::end(freeParams), 0.0f);
    runtimeValue = 0;
}

void BGroup::SetName(const std::string& text) {
    BUnicode::ConvertToPrecomposed(name, text);
    nameCopy = name.c_str();
}

// Starts from the base count; an active surround panner overrides it, and with several the last
// one wins.
int BGroup::GetNumChannelsOut() const {
    int count = baseChannelCount;
    for (const auto& t : fxTemplates) {
        if (t.active && t.object != nullptr && t.object->classId == kSurroundPannerClassId)
            count = t.object->GetNumChannelsOut();
    }
    return count;
}

// The first panner block found decides, whether or not its template is active. Without one, only
// mono and stereo channels have a role, so callers must expect null.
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

void BGroup::InitializeRouting() {
    // Routing that was given explicitly must survive, so defaults are filled in only without it.
    if (routing.routingGiven)
        return;
    for (int n = 1; n <= BGroupOutputRoutingSet::kMaxWidth; ++n) {
        BGroupOutputRoutingBase* matrix = routing.Get(n);
        matrix->Reset();
        const int m = GetNumChannelsOut();
        if (m <= 0)
            continue;
        // Group channels are spread over the n outputs in turn. A mono group (m = 1) feeds every
        // output; with m = 2 and n = 4, channel 0 feeds outputs 0 and 2, channel 1 feeds 1 and 3.
        // With m = 6 and n = 2 only channels 0 and 1 are connected. A negative g - j is fine,
        // since the remainder is only compared with zero.
        for (int j = 0; j < n; ++j)
            for (int g = 0; g < m && g < BGroupOutputRoutingChannel::kNumGroupChannels; ++g)
                if ((g - j) % m == 0)
                    matrix->Set(g, j, BGroupRoutingCode::kUnity);
    }
}

void BGroup::UpdateTemplates(bool notifySizeChange, bool direct, bool fromAudioThread, bool mayDefer) {
    (void)direct;
    (void)mayDefer;
    // On the audio thread, objects that still match their block are not reset.
    const bool keepObjects = fromAudioThread;
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    UpdateModTemplates(rate, keepObjects);
    {
        // Voices start from these templates on the audio thread: a replaced template is built
        // complete in a container of its own and swapped in by one job for all slots; the old
        // objects come back and are destroyed here.
        enum Action : std::uint8_t { kKeep, kSwapIn, kActivate };
        BSoundObjContainer replacement[kNumFX];
        Action action[kNumFX] = {};
        bool any = false;
        for (int i = 0; i < kNumFX; ++i) {
            BSoundObjContainer& slot = fxTemplates[i];
            BParFX* block = effects.Get(i);
            if (block == nullptr || block->effectType == BParFX::typeNone) {
                // The replacement is still empty here, so swapping it in clears the slot. A slot
                // that is already empty needs no job.
                if (slot.object != nullptr || slot.active)
                    action[i] = kSwapIn; // emptied
                any = any || action[i] != kKeep;
                continue;
            }
            BSoundObj* object = slot.object;
            // A new object is needed only when the class differs; a mere change of settings reuses
            // the existing one.
            if (object == nullptr || object->classId != block->GetClassId()) {
                action[i] = kSwapIn;
                any = true;
                // No class or no pool block: the slot is emptied and stays so.
                if (BEffectFactory::Create(block->effectType, block->filterType, replacement[i]) == nullptr)
                    continue;
                object = replacement[i].object;
                object->Initialize(rate);
                replacement[i].active = true;
            } else if (!keepObjects) {
                object->Reset();
            }
            // Must come before the swap, so that a new object already has its settings when voices
            // can first start from it.
            block->SetObj(engine, object);
            // The width follows the speaker setup, so it is set after SetObj; GetNumChannelsOut
            // later reports it.
            if (auto* panner = dynamic_cast<BEffectSurroundPanner*>(object))
                panner->SetNumChannelsOut(BEffectSurroundPanner::ChannelsOfSetup(panner->GetSpeakerSetup()));
            // A kept object in an inactive slot is switched on inside the job as well, not here.
            if (action[i] == kKeep && !slot.active) {
                action[i] = kActivate;
                any = true;
            }
        }
        // The job refers to local arrays, so it has to finish before this block is left.
        auto install = [this, &replacement, &action] {
            for (int i = 0; i < kNumFX; ++i) {
                if (action[i] == kSwapIn)
                    fxTemplates[i].Swap(replacement[i]);
                else if (action[i] == kActivate)
                    fxTemplates[i].active = true;
            }
        };
        if (any)
            RunSyncedJob(engine, install);
    }
    // The order reads the modulator slots just rebuilt.
    CaclulateModExecutionOrder();
    // Runs after the swap so that it counts the installed objects, not the replaced ones.
    UpdateSizeSoundObjects(notifySizeChange && engine != nullptr);
}

void BGroup::HandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged) {
    (void)changed;
    (void)modulatorChanged;
}

bool BGroup::MustDoHandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged) const {
    (void)changed;
    return modulatorChanged;
}

void BGroup::UpdateSizeSoundObjects(bool notify) {
    std::uint32_t total = 0;
    // Inactive templates count too, since only the object pointer is tested. An object of 200
    // bytes adds 264.
    auto add = [&total](const BSoundObjContainer& c) {
        if (c.object != nullptr)
            total += c.objectSize + kTemplateOverhead;
    };
    for (const auto& c : modTemplates)
        add(c);
    add(sourceTemplate);
    for (const auto& c : fxTemplates)
        add(c);
    sizeSoundObjects = total;
    if (notify && engine != nullptr)
        engine->GroupObjSizeChanging();
}

void BGroup::UpdateSampleRate() {
    const float rate = engine != nullptr ? engine->sampleRate : 44100.0f;
    // Modulators run at 1/32 of the audio rate: 48000 Hz gives them 1500 Hz.
    for (auto& c : modTemplates)
        if (c.active && c.object != nullptr)
            c.object->UpdateSampleRate(rate * 0.03125f);
    if (sourceTemplate.active && sourceTemplate.object != nullptr)
        sourceTemplate.object->UpdateSampleRate(rate);
    for (auto& c : fxTemplates)
        if (c.active && c.object != nullptr)
            c.object->UpdateSampleRate(rate);
    // Passing false for fromAudioThread means that effect objects kept by the update are also
    // reset.
    UpdateTemplates(true, false, false, true);
}

void BGroup::CountNoteOn(int key) noexcept {
    if (noteCounters != nullptr && key >= 0 && key < kNumKeys)
        noteCounters[key].fetch_add(1, std::memory_order_relaxed);
}

// Returns 0 for a key out of range or when counting is off, so 0 does not prove that the key was
// unplayed.
std::uint32_t BGroup::GetNoteCount(int key) const noexcept {
    if (noteCounters == nullptr || key < 0 || key >= kNumKeys)
        return 0;
    return noteCounters[key].load(std::memory_order_relaxed);
}
