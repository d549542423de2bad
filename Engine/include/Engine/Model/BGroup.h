#pragma once
// BGroup: one group of an instrument: the settings its zones share (volume, pan, tune, source
// mode, start criteria, eight effect slots, 16 internal and 32 external modulators, send levels,
// output routing) and the voice templates built from them. Owned by its BProgram, which keeps the
// groups in group-index order; the group block comes from the global real-time pool, and so do
// its parameter blocks and template objects. Edited by engine commands, the loader and scripts on
// the control thread while the slot is suspended or inside a synchronised job; the voice
// renderers on the audio threads read the templates, the routing and the parameters, and the
// note-on path increments the per-key note counters atomically.

#include "Core/BString.h"
#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Model/BGroupOutputRouting.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXSendLevels.h"
#include "Engine/Parameters/BParGroupDynamics.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Parameters/BParSrcMode.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/StoredForms/BParameterArraySer.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Misc/BContMod.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/Support/SmartArray.h"
#include "gp/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

class BAutomationObject;
class BContMod;
class BMachineBase;
struct BVoice;
struct BPrsVTag;
struct BT2PrsVTagList;
template <class T>
class BChainedList;

class BGroup : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr std::uint16_t kChunkId = 4;
    static constexpr std::uint16_t kStructVersion = 0x95;
    static constexpr int kNumFX = 8;
    static constexpr int kNumIntMods = 16;
    static constexpr int kNumExtMods = 32;
    static constexpr int kNumMods = kNumIntMods + kNumExtMods;
    static constexpr int kNumStartCriteria = 4;
    static constexpr int kNumKeys = 128;
    static constexpr int kDefaultFXSplit = 6;
    static constexpr int kMaxInterpolationQuality = 2;
    // An output id of 1024 + n feeds insert bus n of the instrument.
    static constexpr std::int32_t kInsertBusOutputBase = 1024;
    // Sound-object type of the surround panner, whose output count decides the channel count.
    static constexpr std::int32_t kSurroundPannerClassId = 0x40600;
    static constexpr const char* kDefaultName = "default group";
    static const char* const kDefaultModScript;

    // Process-wide: allocate per-key note counters in groups built while it is on.
    static inline std::atomic<bool> noteCountingEnabled{false};

    BGroup();
    BGroup(const BGroup&) = delete;
    BGroup& operator=(const BGroup&) = delete;
    ~BGroup() override;

    void SetEngineRef(BEngine* owner) override { engine = owner; }
    std::uint16_t getSerType() const override { return kChunkId; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Chunk body: the private, public and children sections.
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // Routing loaded from the file survives the channel-count changes made while loading.
    void preRead() override { routing.routingGiven = true; }
    void postRead(std::uint16_t, SER::ReadContext&) override { nameCopy = name.c_str(); }

    // [control] Parameters back to their defaults; identity, editor and drum-cell state,
    // dynamics, zone count and templates stay.
    void ResetParameters();

    // Stored in precomposed Unicode; the name copy gets the same UTF-8 text.
    void SetName(const std::string& text);
    const std::string& GetName() const noexcept { return name; }

    int GetNumChannelsOut() const;
    // "C" for the channel of a mono group, "L"/"R" for a stereo one, the speaker role of the
    // first surround panner's set-up; null otherwise.
    const char* GetChannelRole(int channel) const;

    // [control] Destination j of every matrix gets group channel (j mod M) at unity, unless the
    // routing was given by a file.
    void InitializeRouting();
    // The matrix of bus width n, null outside 1..16.
    BGroupOutputRoutingBase* GetRouting(int width) noexcept { return routing.Get(width); }
    const BGroupOutputRoutingBase* GetRouting(int width) const noexcept { return routing.Get(width); }

    // Brings the templates in line with the parameter sets after any change and publishes them
    // to the playing voices (BGroup.cpp). notifySizeChange: a changed sound-object size is told
    // to the engine. direct: no lock and no synchronised job, everything at once on the calling
    // thread (readers, and the audio thread's tempo rebuild). fromAudioThread: the caller is the
    // audio thread; changed target programs are not recompiled. mayDefer (neither of the other
    // two): the call runs under the engine's template lock and a value-only change leaves the
    // voice update to the audio thread.
    void UpdateTemplates(bool notifySizeChange, bool direct, bool fromAudioThread, bool mayDefer);
    // [audio side of the publish job, or inline when direct] Rebinds the target lists marked in
    // changed, sets the shared blocks, activates every template that holds an object, recomputes
    // the execution order when a modulator changed and updates every voice of the group.
    void HandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged);
    // Whether the publish step needs a synchronised job rather than the voice-refresh flag.
    bool MustDoHandleSyncUpdateTemplates(SmartArray<bool, kNumMods>& changed, bool modulatorChanged) const;
    // [control] Asks the next UpdateTemplates to apply a new effect slot order: entry s names the
    // old slot whose objects slot s takes over (a permutation of 0..7).
    void SetPendingFXOrder(const std::int16_t (&order)[kNumFX]) noexcept;

    // ---- modulator templates (BGroupModTemplates.cpp) ----
    // [control, or direct] Builds the template of modulator slot m (in use, nothing held): the
    // class of its type or source with one slot per assignment, serial, target list, kind code,
    // control rate, parser, index, external source fields. Sets modulatorChanged when built.
    void BuildModTemplate(int m, bool& modulatorChanged);
    // [control, or direct] Writes parameter set m into its template: default intensities,
    // recompiling changed programs (not fromAudioThread), the shared block, an entry in changed
    // when the target list must be bound anew, and the values (WriteModValues). A template out of
    // the voices' reach takes the values at once, followed by Reset(0); so does any template on
    // the audio thread. A published one may be copied by a voice starting at this moment: its
    // values go through the publish job, and the call answers true when they changed.
    bool ApplyModTemplate(int m, bool direct, bool fromAudioThread, SmartArray<bool, kNumMods>& changed,
                          bool& modulatorChanged);
    // [control while the template is out of the voices' reach, or the audio side of the publish
    // job] The values of parameter set m: the source's parameters (SetParLFO, ...), bypass, the
    // shared flag and, with `intensities` (the target list matches), the intensities.
    void WriteModValues(int m, BContMod& mod, bool intensities);
    // Whether modulator m's programs are generated for a source running from -1 to 1.
    bool IsModBipolar(int m) const noexcept;
    // [control, or inside a synchronised job] Destroys modulator m's template and its shared block.
    void ReleaseModTemplate(int m) noexcept;
    // [control] Frees internal modulator m's shared output block, if it holds one.
    void ReleaseModSharedBlock(int m) noexcept;
    // The shared output block of internal modulator 0..15 (owned here, real-time pool), or null.
    BContMod::SharedBlock* GetModSharedBlock(int m) const noexcept
    {
        return m >= 0 && m < kNumIntMods ? modSharedBlocks[m] : nullptr;
    }
    // ---- end of modulator templates ----

    // Kind codes the slots need now (-1: no template): modulator m 0..47, the source machine,
    // effect slot 0..7.
    std::int32_t GetModKindCode(int m) const noexcept;
    std::int32_t GetMachineKindCode() const noexcept;
    std::int32_t GetFXKindCode(int slot) const noexcept;

    // ---- source and effect templates (BGroupSourceTemplates.cpp) ----
    // [control, or direct] Builds the machine of the source mode into sourceTemplate (empty for
    // the modes without one): pool object, serial, Initialize at the engine rate, kind code.
    void BuildMachineTemplate();
    // Writes the source mode into the machine: reference length, speed (tempo-synced against the
    // song tempo), the mode's own settings. The result is not used by the rebuild.
    float SetParMachine(BParSrcMode& mode, BMachineBase* machine);
    // [control, or direct] Builds the effect or filter of slot 0..7 into fxTemplates[slot]
    // (empty when the type has no group class or the pool has no room): serial, kind code,
    // Initialize at the engine rate.
    void BuildFXTemplate(int slot);
    // Writes slot 0..7's parameter set into its template: SetObj, AnticipateVolumeSmoothing, and
    // Reset while the template is not active. True when the slot marks the sound-object size as
    // changed (the surround panner).
    bool ApplyFXTemplate(int slot);
    // ---- end of source and effect templates ----
    // Whether a tempo-synchronised value of the group is in use: a note value of a modulator in
    // use or the source mode's speed, or a speed locked to the zones (BProgramNoteValues.cpp).
    bool AnyNoteValuesActive() const noexcept;
    // [control, or inside a synchronised job] Recomputes m_modExecOrder: external sources first,
    // then every other active modulator after the ones that modulate it (fewest modulating
    // chains first, ties by index), -1 in the unused entries.
    void CaclulateModExecutionOrder();
    // [control] The program text of target `targetIndex` of modulator `modIndex` (0..15
    // internal, 16..47 external) for an assignment without a script of its own: its curve or
    // table, inversion, smoothing and the way it combines with the value arriving at the target.
    // `bipolar`: the source runs from -1 to 1. Empty for a modulator or target that is not there.
    std::string GenSysModScript(int modIndex, int targetIndex, bool bipolar) const;
    // One step of the ancestor walk from root: counts modulator b (-1 starts at root) and walks
    // on along its modulator-class targets. A walk ends where it would come back to root or
    // re-enter a modulator already on the current chain; counters stop at 32767.
    void IncreaseNumForeFathers(SmartArray<short, kNumMods>& counts, int b, int root) const;
    // The counts the walks from every active modulator not in placed would leave, found in one
    // pass over the assignments; false (counts undefined) when the assignments between active
    // modulators form a cycle, where only the walks themselves say.
    bool CountForeFathersAcyclic(SmartArray<short, kNumMods>& counts, const SmartArray<bool, kNumMods>& placed) const;
    // Whether parameter set m (0..15 internal, 16 + j external j) is in use: a target named among
    // its counted entries, and an internal type, a zone envelope or an external source with a
    // source. False outside 0..47.
    bool IsModInUse(int m) const noexcept;
    // In use, and its template slot is active and holds an object.
    bool IsModActive(int m) const noexcept;
    // [control] Sum of (object size + 64) over every template entry holding an object; with
    // notify the engine re-derives its per-voice memory.
    void UpdateSizeSoundObjects(bool notify);
    // [control] The engine's rate to the templates (modulators at rate / 32), then a rebuild.
    void UpdateSampleRate();
    // [control, or the audio thread's tempo rebuild] An internal modulator's parameter set into
    // the source object built for it (BGroupSetParMod.cpp): LFO, envelope, glide and step
    // modulator. Note values follow the engine's song tempo (120 bpm below 0.1 or without an
    // engine). An object of another class than the set names gets the bypass flag only; null
    // does nothing.
    void SetParLFO(const BParInternalMod& par, BContMod* lfo);
    void SetParEnv(const BParInternalMod& par, BContMod* env);
    void SetParGlide(const BParInternalMod& par, BContMod* glide);
    void SetParArp(const BParInternalMod& par, BContMod* step);

    void setGroupPurged(bool purgedFlag) noexcept { purged = purgedFlag; }
    bool isGroupPurged() const noexcept { return purged; }
    void setMustLoadSamples(bool mustLoad) noexcept { mustLoadSamples = mustLoad; }
    bool getMustLoadSamples() const noexcept { return mustLoadSamples; }

    // [audio] Counts a note-on of key 0..127 when counting is on.
    void CountNoteOn(int key) noexcept;
    // 0 when counting is off or for a key outside 0..127.
    std::uint32_t GetNoteCount(int key) const noexcept;

    bool IsInsertBusOutput() const noexcept { return output >= kInsertBusOutputBase; }

    // Modulator matching of the older formats: the index of this group's modulator that matches
    // mod (same kind, sub-kind or source and controller, same target ids in order), skipping
    // index skipIdx (-1 skips none); negative when none. Internal variant: 0..15 internal,
    // 16..47 external modulator 0..31; external variant: the external modulator index.
    int FindMatchingModLegacy(const BParInternalMod& mod, int skipIdx) const;
    int FindMatchingModLegacy(const BParExternalMod& mod, int skipIdx) const;

    // Fix-ups of modulators, effects and automation (BGroupFixups.cpp). They take no lock: the
    // callers run them while the instrument is loading or its slot is suspended.
    // Whether a modulator in use targets a send level (ids 103..127).
    bool CheckIfAnyModTargetsAreSendLevel() const;
    // Drops target entries that no longer fit their modulator or effect, then modulators left
    // without entries.
    void RemoveUnusedModulators();
    // Merges the cross-reference modulators of the oldest format into the modulators they name;
    // true when one was merged (the templates are rebuilt once then).
    bool PurgeXRefModulators();
    // Drops automation objects whose tag no longer fits its effect slot, modulator or source.
    // Always 0.
    int PurgeInvalidAutomationObjects();
    // Rescales the effect intensities of modulators stored with the older scales.
    void AdaptFXModIntensities();
    // One entry, against the effect slot its object index names.
    void AdaptFXModIntensities(BModTarget& target) const;
    // Nothing to adapt any more; always true.
    bool AdaptFilterModSettings();
    // Files that stored effect references by type: modulation targets and automation objects
    // get the first slot holding that type.
    void InsertModIdxFX();
    void InsertAutObjIdxFX();
    // Step modulators of version 0x6F or older on pitch alone ran the wrong way: intensity
    // targets aimed at them change sign. False when one could not be fixed.
    bool AdaptWrongArpModDirection();
    // Lo-Fi sample-rate values of the oldest format to the engine's rate.
    void AdaptLoFiDownsampleRatePreV2();

    // Readers of the older text formats (BGroupPrs.cpp), on the loading thread. Values are read
    // leniently; unknown tags and out-of-range indexes are passed over.
    // A version-2 group's tags; returns the tags consumed.
    int PrsSetValues(BT2PrsVTagList* tags);
    // The version-1 group parameters; returns 0.
    int PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
    // One version-1 element of kind `kind` (send levels, source mode, start criterion or an
    // insert effect); slot >= 0 forces the effect slot or names the start criterion. Returns 0 or
    // the element reader's tag count.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, int kind, unsigned short unused,
                          unsigned short dataVersion, int slot);
    // Internal modulator 0..15 and external modulator 0..31, created when missing and reset
    // first; modulation tables of modulators 0..31 (16.. are external). Other indexes read
    // nothing and return 0.
    int PrsSetIntModPreV2(BChainedList<BPrsVTag>& tags, int index, BString& className, BString& subName,
                          unsigned short blockVersion, unsigned short fileVersion);
    int PrsSetExtModPreV2(BChainedList<BPrsVTag>& tags, int index, unsigned short dataVersion);
    int PrsSetModTablePreV2(BChainedList<BPrsVTag>& tags, int index, unsigned short dataVersion);

    // The lock-free stack link (the engine's stacks of groups to free or rebuild).
    BGroup* stackNext = nullptr;

    std::uint64_t id = 0;
    std::uint32_t sizeSoundObjects = 0;
    std::vector<std::string> scriptTexts;
    // Written by the parameter dispatcher while voices render: on that path, and wherever the
    // audio side reads them, through LoadLevel / StoreLevel (relaxed atomic access).
    float volume = 0.5f;
    float pan = 0.0f;
    // [any] One of the two level fields above, read or written as a relaxed atomic.
    static float LoadLevel(const float& level) noexcept
    {
        return std::atomic_ref<float>(const_cast<float&>(level)).load(std::memory_order_relaxed);
    }
    static void StoreLevel(float& level, float value) noexcept
    {
        std::atomic_ref<float>(level).store(value, std::memory_order_relaxed);
    }
    float tune = 1.0f;
    // Free parameter slots (tag 415): raw values that scripts and panels keep with the group.
    static constexpr int kNumFreeParams = 64;
    float freeParams[kNumFreeParams] = {};
    void* voiceRef = nullptr;
    // [audio] Voices of this group now playing, kept by whoever starts and stops them; while it
    // is 0 the machine and effect load readings of the group (tags 16, 22) read -1. Read by the
    // parameter dispatchers on any thread.
    std::atomic<std::int32_t> playingVoices{0};
    std::int32_t runtimeValue = 0;
    bool purged = false;
    bool mustLoadSamples = false;
    bool dynamicsPresent = true;
    bool selectedForEdit = true;
    bool selectedInGroupEditor = false;
    bool fxBeingEdited = false;
    std::int32_t idxFXBeingEdited = 0;
    bool zonesVisibleInMapList = true;
    std::int32_t drumCellColour = 0;
    std::int32_t drumCellRow = -1;
    std::int32_t drumCellColumn = -1;
    std::int32_t drumCellLowKey = 0;
    std::int32_t drumCellHighKey = 0;
    std::int32_t privateValue1 = 0;
    std::int32_t privateValue2 = 0;
    std::int32_t furtherValue = 0;
    std::uint8_t privateByte = 0;
    std::int32_t grooveBoxID = -1;
    std::int32_t referenceZoneIdx = -1;
    std::string name;
    BString nameCopy;
    std::int32_t interpolationQuality = 0;
    BHeapArray<BAutomationObject> automation;
    std::int32_t zoneCount = 0;
    std::int16_t midiChannel = -1;
    std::int32_t output = -1;
    std::int32_t legacyOutputNumber = 0;
    std::int32_t voiceGroup = -1;
    bool soloed = false;
    bool muted = false;
    // Written by the solo and mute edits while voices render: through IsEffectivelyMuted /
    // SetEffectiveMute (relaxed atomic access) wherever the audio side may be reading.
    bool effectiveMute = false;
    bool IsEffectivelyMuted() const noexcept
    {
        return std::atomic_ref<bool>(const_cast<bool&>(effectiveMute)).load(std::memory_order_relaxed);
    }
    void SetEffectiveMute(bool muted) noexcept { std::atomic_ref<bool>(effectiveMute).store(muted, std::memory_order_relaxed); }
    bool invertPolarity = false;
    bool swapChannels = false;
    OV::GP::CriticalSection lock;
    std::atomic<std::uint32_t>* noteCounters = nullptr; // kNumKeys entries, general heap, or null
    std::int32_t baseChannelCount = 0;
    BGroupOutputRoutingSet routing;
    bool keyTracking = true;
    bool reverse = false;
    bool releaseTrigger = false;
    bool releaseTriggerNoteMonophonic = true;
    std::int32_t releaseTriggerCounter = 0;
    BParGroupDynamics dynamics;
    BParStartCriteria startCriteria[kNumStartCriteria];
    BParFXSendLevels sendLevels;
    BParameterArraySer<BParFX, kNumFX> effects;
    std::int32_t fxSplitPoint = kDefaultFXSplit;
    BParameterArraySer<BParInternalMod, kNumIntMods> intMods;
    BParameterArraySer<BParExternalMod, kNumExtMods> extMods;
    BParSrcMode srcMode;
    // Written by the template rebuild (control thread or synchronised job), read by the voice
    // renderers while they render a block.
    std::int16_t m_modExecOrder[kNumMods];
    // 16 internal then 32 external modulators.
    BSoundObjContainer modTemplates[kNumMods];
    BSoundObjContainer sourceTemplate;
    BSoundObjContainer fxTemplates[kNumFX];
    // A new order of the effect slots waits for the next rebuild (set with fxSlotOrder by the
    // change-of-order command, cleared by the rebuild that applies it).
    bool fxOrderChanged = false;
    std::int16_t fxSlotOrder[kNumFX] = {0, 1, 2, 3, 4, 5, 6, 7};
    // A rebuild on the audio thread changed the sound-object size; the next one elsewhere tells
    // the engine.
    bool sizeNotifyPending = false;
    std::uint8_t runtimeByte = 0;
    std::uint16_t version = kStructVersion;

    // ---- voice dispatch (BEngineNoteDispatch.cpp, BGroupVoiceTemplates.cpp) -------------------
    // [audio, or inside a synchronised job] Brings the voice in line with the group's active
    // templates (modulators, source machine, effects) in one block of the engine's voice-object
    // pool, each copy on a 64-byte boundary. A voice being started copies every template byte for
    // byte (raising its runState); a playing one keeps each copy whose template stayed (same
    // object and serial) with its running state and takes the template's coefficients, gets new
    // copies of replaced templates and drops those of inactive ones. The block is reused when the
    // layout allows. False when the pool has no block (a starting voice then holds no objects, a
    // playing one keeps what it had). The preview voice keeps its objects.
    bool UpdateVoiceFromTemplates(BVoice* voice);
    // [audio] The group's voices, newest first, and their number.
    BVoice* firstVoice = nullptr;
    std::int32_t numVoices = 0;
    // [audio] Level smoothing of the group's output, started when its first voice plays.
    float smoothedVolume = 0.0f;
    float smoothedPan = 0.0f;
    // ---- end of voice dispatch -----------------------------------------------------------------

    // ---- voice render pipeline (BDsp.cpp, BVoiceDSPContext.cpp) ----
    // Fraction of the sub-block the group's voices spent fetching their source while profiling:
    // -1 until a voice adds to it in the block. Written by every render thread that renders a
    // voice of the group (atomically); after the block the engine folds it into sourceCPULoad
    // and sets it back to -1.
    float sourceCPUShare = -1.0f;
    float sourceCPULoad = 0.0f;
    // ---- end of voice render pipeline ----

    // ---- voice amplifier (BDspAmplifier.cpp) ----
    // Where the group's volume and pan ramps stand at the end of the running sub-block, written
    // by every render thread that renders a voice of the group (all compute the same value from
    // the same start, hence relaxed atomics); BDsp::ClearGroupReminders makes them the smoothed
    // values once every thread has rendered the block.
    std::atomic<float> endVolume{0.0f};
    std::atomic<float> endPan{0.0f};
    // ---- end of voice amplifier ----

private:
    // chain: bit i set for each modulator already on the current chain.
    void IncreaseNumForeFathers(SmartArray<short, kNumMods>& counts, int b, int root, std::uint64_t chain) const;
    // The rebuild's steps (BGroup.cpp).
    void ApplyFXOrder() noexcept;
    void DetachTemplates(bool direct);
    void ReleaseInactiveTemplates() noexcept;
    void UpdateAllVoicesFromTemplates();
    // Runs fn on the audio side of a synchronised job (at once when audio is not active, on the
    // process thread or inside a job).
    template <class F>
    void RunTemplateJob(F&& fn)
    {
        runTemplateJob(&fn, [](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); });
    }
    void runTemplateJob(void* fn, void (*call)(void*));
    // Shared output blocks of the internal modulators with retrigger off.
    BContMod::SharedBlock* modSharedBlocks[kNumIntMods] = {};

    // What the builder last wrote into each modulator template, as a byte image of the object
    // with the template's serial: a rebuild writes the values into a copy of the image, and only
    // a template whose image changed needs the publish job. Owned by the builder's thread; the
    // publish job refreshes an image while that thread waits for it. Buffers are sized on the
    // builder's thread, so the job allocates nothing.
    struct ModValueImage {
        std::vector<unsigned char> storage;
        std::int32_t serial = -1;
        std::uint32_t size = 0;
        bool valid = false;
        unsigned char* Data() noexcept;
        // [control] Room for an object of `bytes` bytes; the image is invalid until Store.
        void Reserve(std::uint32_t bytes);
        // Takes the bytes of `object` (size recorded by Reserve).
        void Store(const BSoundObj& object) noexcept;
        bool Matches(const BSoundObj& object, std::uint32_t bytes) const noexcept
        {
            return valid && serial == object.serial && size == bytes;
        }
    };
    ModValueImage modValueImages[kNumMods];
    // [audio] Set when the audio thread's rebuild wrote values into the templates past the images.
    std::atomic<bool> modValueImagesStale{false};
};

// BGroupCompleteSer (one whole group with its zones) lives in Engine/BGroupCompleteSer.h.
