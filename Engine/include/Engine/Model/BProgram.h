#pragma once
// BProgram: one instrument of the multi. Owns its groups and zones, its 16 insert buses with the
// main bus (bus 1) and the master-effect bus (bus 20), its script parsers, voice limits, send
// effects, note-on lookup table and external-modulator lookup table, and the instrument-wide
// settings. Created by the multi (BBank) in the global real-time pool and addressed by its
// program index (slot x 128 + position).
//
// Threads: construction, reset, structural edits and destruction run on control threads while
// the slot is suspended or not yet reachable by the audio thread; containers the audio thread
// reads (zone and group vectors, both lookup tables) are replaced inside synced jobs or through
// the lock-free hand-over of noteOnLookupTable. [audio] marks what the audio thread reads.

#include "Core/BFileName.h"
#include "Core/BLevelInformation.h"
#include "Core/BString.h"
#include "Core/RTMemAllocator.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Modulation/BExtModLookupTable.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/EngineCore/BKeyboardUI.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Model/BSnapshot.h"
#include "Engine/Modulation/BExternalModSource.h"
#include "Engine/Voice/BNoteOnLookupTable.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/StoredForms/BParameterArraySer.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/Model/QuickBrowseData.h"
#include "Engine/Effect/BDeferredDelay.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "gp/SharedAudioObjectBase.h"
#include "gp/Uuid.h"
#include "OVSound/ControllerGroupCollection.h"
#include "OVSound/ItemUuid.h"
#include "OVSound/SoundInfo2.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BEngine;
class BGroup;
class BNoteEvent;
class BZone;
class BNoteEvent;
struct BVoice;
class BInsertBus;
class BEffectBase;
class BScriptParser;
class BLibrary;
class TM3ResourceManager;
class BContentResManager;
namespace bengine_consts {
enum eResourceType : int;
}
class BMidiObject;
class BResourceMonitor;
class SyncedThreadingJobManager;
struct BT2PrsVTagList;
struct BProcessData;
struct BPrsVTag;
template <class T>
class BChainedList;

class BProgram : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr std::uint16_t kChunkType = 0x28;
    static constexpr std::uint16_t kStructVersion = 0xAE;
    static constexpr int kNumInsertBuses = 16;
    static constexpr int kNumScriptSlots = 8;
    static constexpr int kNumScriptTexts = 64;
    static constexpr int kNumSendSlots = 8;
    static constexpr int kNumVoiceLimits = 129;
    static constexpr int kNumMeterChannels = 16;
    static constexpr int kScratchBytes = 1024;
    static constexpr int kNumUserZoneSlots = kNumScriptSlots;
    // Bus numbers of the two instrument-wide buses; insert bus b is bus 3 + b.
    static constexpr int kMainBusNumber = 1;
    static constexpr int kMasterFXBusNumber = 20;
    // Group output id of insert bus b is kGroupOutputInsertBus + b.
    static constexpr int kGroupOutputInsertBus = 1024;
    // Library ids whose upper 16 bits select a library of the newer numbering.
    static constexpr std::uint32_t kNewLibraryNumbering = 50736;
    static constexpr int kDefaultPreloadSize = 61440;
    static constexpr int kDefaultCatIconIdx = 28;

    using BNoteOnLookupTable = ::BNoteOnLookupTable;
    using ZoneVector = std::vector<BZone*, RT_MEM::Allocator<BZone*>>;
    using GroupVector = std::vector<BGroup*, RT_MEM::Allocator<BGroup*>>;

    // Results of the checked operations (the engine commands map them onto their own codes).
    enum Result : int { kOk = 0, kErrBadIndex = -1, kErrOutOfMemory = -3 };

    // Editor state that the instrument keeps and saves.
    struct UIInfo {
        UIInfo() noexcept;
        // Values the reset writes; paths and the wallpaper stay.
        void Reset() noexcept;

        std::int32_t masterZoneIdx = -1;
        std::uint8_t keysPressed[1025] = {};
        std::int32_t activeGroupIdx = 0;
        std::int32_t focusedGroupIdx = 0; // the group the group list highlights
        std::int32_t scriptIdxEdited = 0;
        std::int32_t idxIFXBeingEdited = 0;
        std::int32_t idxSFXBeingEdited = 0;
        bool ifxBeingEdited = false;
        bool sfxBeingEdited = false;
        bool routersOpenSource = false;
        bool routersOpenAmp = false;
        bool upDownMixOpenGroup = false;
        bool mapEditListMode = false;
        bool mapEditSelGroupsOnly = false;
        bool mapEditLocked = false;
        bool editorOpenMap = false;
        bool editorOpenSample = false;
        bool editorOpenGroup = false;
        bool editorOpenScript = false;
        bool editorOpenProp = false;
        bool ifxVisible = true;
        bool sfxVisible = true;
        bool fxModVisible = true; // the flag between sfxVisible and modVisible
        bool modVisible = true;
        std::int32_t perfViewScriptIdx = -1;
        std::int16_t perfViewMode = 1;
        bool perfViewVisible = true;
        std::int32_t perfViewWidths[kNumScriptSlots] = {633, 633, 633, 633, 633, 633, 633, 633};
        std::uint8_t colorAlpha = 255;
        std::uint8_t colorRed = 240;
        std::uint8_t colorGreen = 239;
        std::uint8_t colorBlue = 228;
        std::int32_t kettlorNumRowsVisible = -1;
        std::int32_t kettlorNumColumnsVisible = -1;
        bool kettlorIRCVisible = false;
        std::int32_t kettlorSelectedIdx = -1;
        bool featureViewVisible = true;
        bool snapshotViewOpen = false;
        bool snapshotFactoryMenu = true;
        std::atomic<bool> changed{true};
        std::atomic<bool> voiceLimitsChanged{true};
        BFileName wallpaperFile;
        BFileName resourceBaseFile;
    };

    // Template and running object of one send-effect slot entry.
    struct SendFXEntry {
        BEffectBase* effect = nullptr; // pool, owned
        std::uint32_t size = 0;
        bool active = false;
    };

    // Program-global storage: integer arrays and texts that every script slot of the instrument
    // shares by key. Created while a script compiles (the program's scripts do not run then),
    // read and written by callbacks on the audio thread without locks; lookups are linear in
    // creation order. Keys are compared on their first kPGSKeyLength - 1 characters.
    static constexpr std::size_t kPGSKeyLength = 64;
    static constexpr std::size_t kPGSStrValueLength = 321;
    static constexpr int kMaxPGSEntrySize = 256;
    struct PGSEntry {
        explicit PGSEntry(BPoolMem* pool) noexcept : values(RT_MEM::Allocator<std::int32_t>(pool)) {}
        char key[kPGSKeyLength] = {};
        // 1..kMaxPGSEntrySize cells on the engine's real-time pool.
        RT_MEM::Vector<std::int32_t> values;
    };
    struct PGSStrEntry {
        char key[kPGSKeyLength] = {};
        char value[kPGSStrValueLength] = {};
    };

    // [control] Builds the instrument for `engine` (null: unbound, e.g. while loading a file
    // into a scratch object) and binds its note-on table to `sync`, then ResetParameters.
    BProgram(BEngine* engine, OV::GP::SharedAudioObjectSync* sync);
    ~BProgram() override;
    BProgram(const BProgram&) = delete;
    BProgram& operator=(const BProgram&) = delete;

    // [control] Allocates an instrument in the global pool (zeroed), constructs it, sets the
    // program index, adds the default group and sets up the script parsers, in the order the
    // multi needs. Null when the pool is missing or exhausted (nothing is left behind).
    static BProgram* Create(BEngine* engine, OV::GP::SharedAudioObjectSync* sync, int programIdx);
    // [control] Destroys an instrument made by Create and returns its block. Null does nothing.
    static void Destroy(BProgram* program);

    // [control] Binds the instrument and its buses to an engine; groups and zones are bound by
    // their creators.
    void SetEngineRef(BEngine* owner) override;

    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Chunk body: the private, public and children sections.
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    // [control, loading or saving] Hooks around the body: the write list of automation bindings,
    // the loading-done flag and the post-read corrections (zones without samples, purge state,
    // templates, routing, automation, resource paths).
    void preWrite(SER::WriteContext& context) override;
    void postWrite() override;
    void preRead() override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    // Readers of the voice-group (0x32), group (0x33) and zone (0x34) list chunks; the version is
    // not used. Groups and zones go into the context's current instrument.
    void readVoiceGroups(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context);
    void readGroups(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context);
    void readZones(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context);
    // [control] The structural part of postRead, for an instrument the creation tool hands over.
    void postReadMoldariTools();
    // The stored values below that have no other home back to their defaults (ResetParameters).
    void ResetChunkFields();

    // [control, slot suspended] Back to the defaults; releases zones, groups and the note-on
    // lookup table (handed over so the audio thread never reads a freed table).
    void ResetParameters();
    // [control] The instrument moved to another program index.
    void ProgramIdxChanged(int newIndex);
    // [control] Gives an instrument without groups its "default group". kErrOutOfMemory when
    // the pool has no block (the instrument stays without groups).
    int AddDefaultGroup();
    // [control] Tells the script parsers their environment (programIdx, slot).
    void SetupScriptParser(bool keepParameters);
    // [control] Gives each script parser a per-group buffer for the current number of groups.
    void SetNumGroupsScriptParser(bool viaSyncedJob);
    // [control] Library entry: by (50736, upper 16 bits of secondLibraryID) when those are
    // non-zero, else by (libraryID, 0); null when none.
    BLibrary* GetLibraryInfo() const;

    // ---- zones, channels and group mute -------------------------------------------------
    // [control] Makes the instrument hold exactly `count` user zones of scriptSlot (0..7).
    // kErrBadIndex for a slot outside 0..7 (negative slots do nothing and return kOk).
    int setNumUserZones(int scriptSlot, unsigned int count);
    // [control] Unique ids of the user zones of scriptSlot in zone-index order.
    void getUserZoneIds(int scriptSlot, std::vector<int>& ids) const;
    // [control, slot suspended or in a job] Removes one zone and repairs every index that
    // pointed at or past it. False (nothing changed) for an index outside the zone list.
    bool RemoveZone(int zoneIdx);
    // [control, slot suspended] New channel count for the buses and send effects.
    void SetNumChannels(int numChannels);
    // [control] Realigns the instrument's paths after an effect chain, an effect's latency or the
    // channel configuration changed: the engine's overall latency, the send-effect input delays
    // and every bus's side-chain and output delays (see BLatencyCompensation). direct: set the
    // send-effect delays without the synced job manager (audio not running).
    void UpdateLatencyCompensation(bool direct);
    // [control] Recomputes every group's effective mute flag from solo and mute.
    void UpdateGroupMuteState();
    // Effect input channels of the main bus.
    int GetNumChannelsIFXIn() const;
    // [control] Active-bus mask from the groups' output ids (1024 + b is insert bus b).
    void UpdateGroupRouting();
    // [control, audio] Rebuilds midiChannelMask from the groups' own MIDI channel settings.
    void UpdateGroupMIDIChannels() noexcept;
    // [control] Recomputes nextZoneUniqueId as (largest unique id of all zones) + 1.
    void RecalcNextZoneUniqueId();
    // [audio] Applies insert bus `bus` (0..15)'s volume and pan and mixes its output into the
    // main bus's input of `thread` (the first writer copies, later ones add). False when the bus
    // delivered no frames or either bus is missing.
    bool MixInBusProcessBuffer(int thread, int bus);

    // ---- send-effect mixing (BProgramSendFX.cpp) -------------------------------------------
    // [audio] With more than one audio CPU: every send effect that has signal merges its
    // per-thread inputs into its first one.
    void CombineProcessBuffersSend();
    // Brings the send slots' objects in line with their blocks (slot -1: all eight): detaches
    // objects of another kind, builds those missing (effect types 37..46 only), applies the
    // blocks and hands the coefficients to the running objects at once (direct, or on the audio
    // thread), in a synced job, or, for one slot with nothing built and mayDefer, through the
    // pending-copy list. Then the latency compensation follows. With mayDefer on the control
    // side it holds the send build lock throughout.
    // Resets nothing and sets no level at once; a new object is reset when built. An edit object
    // the audio path runs itself (convolution) takes its block inside the commit. The send
    // latency becomes the largest of the switched-on send effects' latencies, at least 0. From
    // the audio thread a slot that would build or free a Mirrin Delay keeps what it holds.
    void UpdateTemplatesSFX(bool direct, bool fromAudioThread, bool mayDefer, int slot);
    // The insert chain (mainBus) and the master chain (masterFXBus) through
    // BInsertBus::UpdateTemplatesFX with the same arguments (keepStates false for the master
    // chain), then the latency compensation (left to the control side when called from the audio
    // thread).
    void UpdateTemplatesIFX(bool direct, bool fromAudioThread, bool mayDefer, int slot, bool keepStates);
    void UpdateTemplatesMFX(bool direct, bool fromAudioThread, bool mayDefer, int slot);
    // Largest latency among the active, switched-on send effects (frames, at least 0), as the
    // last send rebuild found it. Written by that rebuild only and read by the send feeds on the
    // audio path, both through std::atomic_ref (BLatencyCompensation::SendEffectLatency).
    std::int32_t sendLatency = 0;
    // [control] The running object of send slot `slot` takes its template's coefficients at the
    // start of a coming block; waits while the audio side is handing copies over.
    void RecordSendCoefficientCopy(int slot);
    // [audio] Hands the recorded copies over, unless the control side is recording one (those
    // wait for the next block). Nothing pending costs one atomic load.
    void HandOverSendCoefficients() noexcept;
    // Number of send slots that hold objects.
    int numSendEffects = 0;
    // [audio] Runs the send effects over numFrames frames with CPU metering and feeds their
    // read-out collectors. True when at least one ran. With mayLeaveDelay, an effect that returns
    // into this instrument may leave its delay to mixInSendFX, which must then follow in the same
    // block (see BDeferredDelay).
    bool ApplySendFX(BProcessData& processData, int numFrames, bool mayLeaveDelay = false);
    // [audio] Mixes the send effects that return to this instrument into the main bus's first
    // buffer, with the instrument's volume and balance when applyVolumeAndPan (instrument banks)
    // and unity otherwise. True when at least one was mixed. Every delay left to it is taken or
    // settled.
    bool mixInSendFX(int thread, int numFrames, bool applyVolumeAndPan, bool initialiseSmoothing);
    // [audio] With initialiseSmoothing the send gains start at their targets; all mixInSendFX does
    // to them for an instrument without send effects (and none pending).
    void InitialiseSendSmoothing(bool applyVolumeAndPan, bool initialiseSmoothing) noexcept
    {
        if (!initialiseSmoothing)
            return;
        appliedSendVolume = applyVolumeAndPan ? volume : 1.0f;
        appliedSendBalance = applyVolumeAndPan ? pan : 0.0f;
    }
    // Effect read-out collectors by location; linked only while the slot is suspended.
    BFXDataCollectorList fxReadOuts;
    // ---- audio block processing (BEngineProcess.cpp calls it) ----
    // [audio] The instrument fell silent: each insert bus may start its next block at the
    // targets of its smoothed values (flags already set stay set).
    void AllowInitializeSmoothedValues() noexcept;
    // ---- end of audio block processing ----

    // ---- adding and removing groups and zones (defined with the group and zone editing) --
    static constexpr int kMaxZones = 98304;
    static constexpr int kMaxGroups = 4096;
    // [control] A new empty zone in group groupIdx; its index, or -1.
    int AddZoneImpl(int groupIdx, SyncedThreadingJobManager* jobManager);
    int AddZone(int groupIdx, SyncedThreadingJobManager* jobManager);
    // [control] A new group (a copy of sourceGroupIdx, or empty for a negative index); its
    // index, or -1.
    int AddGroup(int sourceGroupIdx, SyncedThreadingJobManager* jobManager, bool asTemplate);
    // [control] Removes and deletes the group in one synced job of the engine's manager: its
    // voices end at once, later groups and their zones and voices move down one index. False
    // for a bad index or without memory for the shorter list.
    bool RemoveGroup(int groupIdx);
    // [audio inside a job, or suspended] Installs newBuffers[s] in parser s (where both exist)
    // and hands the replaced buffers back in replaced; returns replaced[7].
    int* ChangeNumGroupsBufferScriptParser(int numGroups, int* replaced[kNumScriptSlots],
                                           int* newBuffers[kNumScriptSlots]);
    void CheckActiveGroupIdx();
    void SetActiveGroupIdx(int groupIdx);
    void CheckAllBMZonesHaveSlices(int groupIdx);
    // In mapListIndices, the entry kMapListGroupMarker + g opens group g's zones.
    static constexpr int kMapListGroupMarker = 100000;
    // [control] mapListIndices anew: per group in group order its marker, then its zones by
    // ascending low key (equal low keys in no particular order). Empty without zones.
    void RebuildMapListItemIndices();
    // [control] Builds the note-on lookup table and publishes it (script language).
    void CalculateNoteOnLookupTable();

    // ---- external-modulator lookup table ------------------------------------------------
    // [control] False for a source above 4 or an existing entry. With a job manager the new
    // table is installed by a synced job; without one it is changed in place (only while the
    // audio thread cannot reach the instrument). False also when the pool has no block.
    bool addExtModulatorLookupInfo(BExternalModSource::eSource source, unsigned char ccNumber, int groupIdx,
                                   int modIdx, SyncedThreadingJobManager* jobManager);
    // [control] False for a source above 4 or an entry that is not there.
    bool removeExtModulatorLookupInfo(BExternalModSource::eSource source, unsigned char ccNumber, int groupIdx,
                                      int modIdx, SyncedThreadingJobManager* jobManager);
    // [control] Recomputes the table from the groups' external modulators. True; false only
    // when the pool has no block for the new table (the old one stays).
    bool rebuildExtModulatorLookupTable(SyncedThreadingJobManager* jobManager);
    // [control] [audio] An external modulator changed its source or controller: its entry under
    // the old pair leaves the table and one under the new pair enters when the new source is one
    // the table holds. Off the audio thread the new table is installed as one synced job; on the
    // audio thread (the table's only reader) it is changed in place, an entry that does not fit
    // the reserved storage being left to the next rebuild. False when nothing changed.
    bool modifyExtModulatorLookupInfo(BExternalModSource::eSource oldSource, unsigned char oldCC,
                                      BExternalModSource::eSource newSource, unsigned char newCC, int groupIdx,
                                      int modIdx, SyncedThreadingJobManager* jobManager);
    // [audio] Entries of source (and, for MIDI controllers, of ccNumber); empty when none.
    std::pair<BExtModLookupTable::const_iterator, BExtModLookupTable::const_iterator>
    getExtModulatorRange(BExternalModSource::eSource source, int ccNumber) const noexcept;
    const BExtModLookupTable* GetExtModLookupTable() const noexcept { return extModLookupTable; }

    // ---- text-tag readers of the instrument element ------------------------------------------
    // [control, loading] Applies a version-2 instrument tag list in file order; relative wallpaper
    // paths resolve against instrumentFile. Returns the number of tags recognised.
    int PrsSetValues(BT2PrsVTagList* tags, BFileName& instrumentFile);
    // [control, loading] The instrument parameters of the oldest format; then the fingerprint,
    // pan and output conversions and the slot's MIDI channel and output partition. Always 0.
    int PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, std::uint16_t version);
    // [control, loading] One old effect element into a main-bus or send slot; slot -1 chooses
    // the slot. The first and third 16-bit arguments are not used. Always 0.
    int PrsSetValuesPreV2(BChainedList<BPrsVTag>& tags, int oldType, std::uint16_t unused1,
                          std::uint16_t version, std::uint16_t unused2, int slot, bool intoMainBus);
    // [control, loading] Old group output numbers into output partitions (every group for -1);
    // nothing while legacyOutput is 0 or more.
    void CheckGroupOutputPreV2(int groupIdx);
    // [control, loading] Group send levels into send-levels effects (slot 7 of the main bus
    // when all groups agree, else slot 7 of every group).
    void AdaptPreV2SendLevels();
    // [control, loading] Lo-Fi sample-rate parameters of the main bus scaled to the engine rate.
    void AdaptLoFiDownsampleRatePreV2();
    // [control, loading] Class ids for active modulators without one, shared by matching
    // modulators of all groups.
    void AdaptModClassIDsPreT3();
    // One more than the largest class id of the active modulators of all groups; 0 when none.
    int GetFirstUniqueModClassID() const;

    // ---- tempo-synchronised note values (BProgramNoteValues.cpp) -------------------------
    // [control, audio] Whether a note value of the instrument is synchronised and in use: the
    // groups' (unless skipGroups) and those of the tempo-syncable effects of its insert chain
    // and send slots (Swirlo, Shimra, phaser, flanger, chorus, Mirrin Delay, delay). Reads only.
    bool AnyNoteValuesActive(bool skipGroups) const noexcept;

    // ---- machine analysis and resources (BProgramMachineAnalysis.cpp) ----------------------
    // [control, slot suspended] Analysis data of the loaded samples of group groupIdx's zones that
    // lack it: pitch marks of the group's analysis grain size (time machine 2), base cycles (tone
    // and time machines), wavetables. The base-cycle and wavetable analyses come with their
    // machines; until then the samples are only marked as analysed. Each call counts one pass in
    // numAnalysisPasses; returns the samples analysed.
    int FindAllPitchMarks(int groupIdx);
    int FindAllBaseCycles(int groupIdx);
    int ComputeWavetables(int groupIdx);
    std::uint32_t numAnalysisPasses = 0;
    // [control] Counts the time-machine-pro groups by their HQ mode and hands the mix to the
    // resource manager (none left releases the budget), with the slot suspended while the
    // instrument is reachable by the audio thread.
    void adaptTM3Resources();
    // [control] Brings the instrument to the engine's sample rate (BProgramSampleRate.cpp): the
    // time-stretch resources (under the slot's suspension, when their rate is another), every
    // group, the insert buses and the main bus, the send effects and their templates.
    void UpdateSampleRate();

    // ---- note-on lookup table -----------------------------------------------------------
    // [control] Publishes table (null: none) and frees the table it replaces, after the audio
    // thread has let go of it.
    void PublishNoteOnLookupTable(BNoteOnLookupTable* table) noexcept;

    // ---- morph maps and crossfades (BProgramMorph.cpp) ------------------------------------
    // [control] Morph filters (group effect type 5) whose map id names no map of the
    // instrument get -1; a group with a reset slot rebuilds its templates once.
    void CheckMorphMapRefs();
    // [control, slot suspended] Recompute a velocity map (one position per key) and an
    // automation map (key x 128 + velocity) from the zones of the map's morph groups. Maps
    // without data are left alone; the grids come from the general heap.
    void RecalcMorphMapV(BDyxMorphMap& map);
    void RecalcMorphMapA(BDyxMorphMap& map);
    // [control] Recomputes every map that has no data or whose morph groups changed, each with
    // the slot suspended, then clears the groups' changed flags.
    void RecalcAllMorphMaps();
    // [control] Sets zone zoneIdx's velocity (velocity true) or key fades from its overlaps
    // with the other zones; with adjustOthers those zones' facing fades too. An invalid index
    // does nothing. Takes no lock: voices read the 16-bit fades at their start.
    void ApplyCrossfade(int zoneIdx, bool velocity, bool adjustOthers);

    // ---- loading status, memory use and impulse-response samples (BProgramLoading.cpp) -----
    // [control] Fills memoryUsageBytes, loadedSampleBytes, loadingState and loadingProgress.
    // Part of the engine's memory pass, which clears the samples' counted-in-pass bit first.
    void ComputeCurrentLoadingStatus();
    // [control] Sum of the zones' sample sizes, each sample once (only group groupIdx's zones
    // when groupIdx >= 0). keepMarks keeps the counted-in-pass bits of an ongoing pass.
    double GetNumBytesUsed(bool loadedOnly, bool loadedSize, bool keepMarks, int groupIdx);
    // [control] Appends the convolution blocks (type 45) that name a file: insert buses 0..15,
    // the main bus, then the send slots. The list is not cleared first.
    void GetIRSamples(std::vector<BParFXIRC*>& list) const;
    // [control] Starts the usage clock of the instrument's library and sets loadingInfoDone.
    void doneLoadingProgramInfo();

    // ---- host automation numbers and automation fix-ups (BProgramAutomation.cpp) -----------
    // The instrument's array first, then each group's in group order. [control]
    // Largest host parameter number in use; -1 when none.
    int getMaxAutomationID() const;
    // Smallest host parameter number in use; -1 when a script made one of them (the numbers
    // must not move then); 2147483647 when there is none.
    int findAutomationOffsetLowerBound() const;
    // Moves the host parameter numbers not made by scripts by automationOffset -
    // storedAutomationOffset, clamped to 0..511.
    void shiftUserAutomation();
    // Files that stored no effect slot: automation of main-bus effect parameters gets the first
    // main-bus slot holding the effect type.
    void InsertAutObjIdxFX();
    // [control, slot suspended] Drops automation whose effect slot or bus no longer fits its
    // tag; other tags lose their chain index. Always 0.
    int PurgeInvalidAutomationObjects();

    // ---- access with range checks ----------------------------------------------------------
    int GetNumZones() const noexcept { return static_cast<int>(zones.size()); }
    int GetNumGroups() const noexcept { return static_cast<int>(groups.size()); }
    // Null outside the lists.
    BZone* GetZone(int zoneIdx) const noexcept;
    BGroup* GetGroup(int groupIdx) const noexcept;
    // Insert bus 0..15; null outside.
    BInsertBus* GetInsertBus(int bus) const noexcept;
    BInsertBus* GetMainBus() const noexcept { return mainBus; }
    BInsertBus* GetMasterFXBus() const noexcept { return masterFXBus; }
    // Bus by number: 1 main bus, 3..18 insert buses 0..15, 20 master-effect bus; null else.
    BInsertBus* GetBusByNumber(int busNumber) const noexcept;
    // Null outside 0..7 or for an empty slot.
    BScriptParser* GetScriptParser(int scriptSlot) const noexcept;
    // [control] Installs a parser in scriptSlot (owned; the previous one is deleted). False
    // outside 0..7 (the caller keeps the parser).
    bool SetScriptParser(int scriptSlot, BScriptParser* parser);
    // Null outside 0..128.
    BVoiceLimit* GetVoiceLimit(int index) noexcept;
    // Null outside 0..63.
    BString* GetScriptText(int index) noexcept;

    // ---- library properties and paths ----------------------------------------------------
    // Set by the script statement that shows the library tab (BEngine::IO_ShowInstLibraryTab).
    bool isLibPropertiesSetByScript() const noexcept;
    void getLibCopyright(std::string& out) const;
    void getLibDescription(std::string& out) const;
    void getLibPicOne(std::string& out) const;
    void getLibPicTwo(std::string& out) const;
    // [control] Finds the library file (the stored one, else the search below), registers it and
    // points the content resource manager and the resource monitor at the resource folders.
    // Without an instrument file, or when the search finds no existing file, nothing changes.
    void updateLibraryFileName();
    // The first file with extension "OTLB" (any case) directly in the folder that holds the
    // "Instruments" folder nearest to the instrument file; empty when there is none.
    BFileName findLibraryFileRelativeToOTI() const;
    // [control] Records the instrument file after loading or saving and refreshes the library
    // data (only while feature toggle 2 is on).
    void updateOtiAndLibraryPaths(const BFileName& file);
    // The instrument's file as last loaded or saved; empty when it never was.
    void getFileNameFullPath(BFileName& out) const { out = instrumentFileName; }
    BContentResManager* getContentResManager() const noexcept;
    // The library entry by its ids, else the one registered for libraryFileName; null when none.
    BLibrary* getLibrary() const;
    // Bus by number (1 main, 3..18 insert buses, 20 master effects) and whether it is one.
    std::pair<BInsertBus*, bool> getFXBus(int busNumber);

    // ---- members -------------------------------------------------------------------------
    BFileName instrumentFileName;
    // Keyboard state, snapshot and resource objects
    BKeyboardUI keyboardUI;
    BSnapshot snapshot;
    BResourceMonitor* resourceMonitor = nullptr;     // general heap, owned
    BContentResManager* contentResManager = nullptr; // general heap, owned
    TM3ResourceManager* tm3ResourceManager = nullptr; // pool, owned; null when the pool had none

    // [audio] Zones in zone-index order and groups in group-index order; each owned, pool blocks.
    ZoneVector zones;
    std::int32_t nextZoneUniqueId = 0;
    GroupVector groups;
    // Script MIDI-file buffer; a 216-byte global pool block, owned; null when the pool had none.
    BMidiObject* midiObject = nullptr;

    // [control] Host and MIDI automation of the instrument; global pool, minimum capacity 16.
    BHeapArray<BAutomationObject> automation;
    // Host automation offsets: the one the instrument should carry and the one its numbers carry
    // now (the loader copies the first into the second before it picks a new offset).
    std::int32_t automationOffset = 0;
    std::int32_t storedAutomationOffset = 0;
    // The changed mark: set when a binding of the instrument or of one of its groups is made.
    std::atomic<bool> changed{false};

    // [audio] The instrument's queued note events, newest first (linked through programPrev and
    // programNext), and their count; the engine's note queue owns the events.
    BNoteEvent* heldNotesHead = nullptr;
    std::int32_t numHeldNotes = 0;
    std::int32_t heldNotesReserved[2] = {};
    // ---- timed events (BEngineRunEvents.cpp) ----
    // The held notes the editor's zone map shows: (note, velocity), newest first; when fewer
    // than kNumHeldNoteDisplay are held the entry after the last has velocity 0. The zone map
    // sets the request flag; the event run clears it and refills the list [audio].
    struct HeldNoteDisplay {
        std::int32_t note = 0;
        std::int32_t velocity = 0;
    };
    static constexpr int kNumHeldNoteDisplay = 128;
    HeldNoteDisplay heldNoteDisplay[kNumHeldNoteDisplay] = {};
    std::atomic<bool> heldNoteDisplayRequest{false};
    // ---- end of timed events ----
    // Zone indexes in the mapping editor's list order, each group's behind its marker.
    std::vector<int> mapListIndices;
    UIInfo uiInfo;
    // ---- load after-care (BEngineLoadAfterCare.cpp) ----
    // The file the rack's instrument list loads the skin picture from (the wallpaper, copied by
    // the after-care) and the library's instrument icon (empty without a library).
    BFileName skinPictureFile;
    BFileName iconPath;
    // ---- end of load after-care ----

    std::string name;
    std::int32_t catIconIdx = kDefaultCatIconIdx;
    std::string instrumentCredits;
    std::string instrumentAuthor;
    std::string instrumentURL;
    std::int16_t instrumentCat1 = 0;
    std::int16_t instrumentCat2 = 0;
    std::int16_t instrumentCat3 = 0;

    // Peak meters, 16 per insert bus, and of the instrument's channels.
    BLevelInformation busLevels[kNumInsertBuses][kNumMeterChannels];
    std::uint8_t scratch[kScratchBytes] = {};
    BLevelInformation outputLevels[kNumMeterChannels];

    std::int32_t programIdx = 0;
    // Raised by every change of a zone, its sample or its loops.
    std::uint64_t zoneChangeCounter = 0;
    std::uint32_t libraryID = 0;
    BFileName libraryFileName;       // the library file found for the instrument
    BFileName storedLibraryFileName; // the library file recorded in the instrument
    ov::commons::UPID libraryUPID;
    std::uint32_t secondLibraryID = 0;
    std::uint32_t loadingFlags = 0;

    // [audio] The table every note-on consults; see PublishNoteOnLookupTable.
    OV::GP::SharedAudioObjectBase<BNoteOnLookupTable> noteOnLookupTable;
    // [audio] Sorted external-modulator table; pool, owned; null only when the pool had none.
    BExtModLookupTable* extModLookupTable = nullptr;

    BScriptParser* scriptParsers[kNumScriptSlots] = {}; // owned
    // Source and settings of each script slot.
    BParScript scriptPars[kNumScriptSlots];
    // ---- script slot management (BEngineScripts.cpp) ----
    // [control, slot suspended] What the last script update left: bit s set when slot s's
    // script makes a performance view (uiInfo.perfViewScriptIdx names the one shown); cleared
    // when a compiled script hides the instrument icon; the UI controls each slot's parser had
    // before its last recompilation.
    std::uint8_t perfViewScriptSet = 0;
    bool showInstrumentIcon = true;
    std::uint64_t previousNumScriptControls[kNumScriptSlots] = {};
    // The conditional-compilation symbols the slots share while they compile, in slot order
    // (attached to every parser of the instrument; emptied before each compilation pass).
    std::vector<std::string> scriptConditionSymbols;
    // [control] The system-script generator's last inputs, read off the groups into one compact
    // array, and the three texts they gave (BEngineSysScripts.cpp): the generator reads the groups
    // once per call and writes the texts again only when an input differs. Null until the first
    // generation.
    struct SysScriptMemo;
    struct SysScriptMemoDelete {
        void operator()(SysScriptMemo* memo) const noexcept;
    };
    std::unique_ptr<SysScriptMemo, SysScriptMemoDelete> sysScriptMemo;
    // The file of resource `name` of the kind (scripts: bengine_consts::ResScript) among the
    // instrument's resources; empty when not found or without a resource manager.
    BFileName getResourcePath(const BString& name, bengine_consts::eResourceType type) const;
    // ---- end of script slot management ----
    BString scriptTexts[kNumScriptTexts];
    bool libPropertiesSetByScript = false;
    std::string libCopyright;
    std::string libDescription;
    std::string libPicture1;
    std::string libPicture2;
    // The picture name of the instrument icon that a script set (empty: the category icon).
    std::string catIconPicture;
    std::vector<PGSEntry, RT_MEM::Allocator<PGSEntry>> pgsEntries;
    std::vector<PGSStrEntry, RT_MEM::Allocator<PGSStrEntry>> pgsStrEntries;

    // Volume and balance the slot container last applied, then those of the send-effect output.
    float appliedVolume = 0.0f;
    float appliedBalance = 0.0f;
    float appliedSendVolume = 0.0f;
    float appliedSendBalance = 0.0f;

    // Buses 3..18, 1 and 20; pool, owned. Null only when the pool had no block.
    BInsertBus* insertBuses[kNumInsertBuses] = {};
    // [audio] Bit b: some group outputs to insert bus b.
    std::uint16_t activeBuses = 0;
    // [control, audio] Bit c - 1: some group listens on MIDI channel c (1..64) by its own setting;
    // all bits when a group listens on every channel. Rebuilt by UpdateGroupMIDIChannels whenever
    // a group's channel or the set of groups changes; groups that follow the instrument's channel
    // add nothing.
    std::uint64_t midiChannelMask = 0;
    BInsertBus* mainBus = nullptr;
    BParameterArraySer<BParFX, kNumSendSlots> sendFXPars;
    // Entry i: template of send slot i; entry 8 + i: the running object of the audio path.
    SendFXEntry sendFX[2 * kNumSendSlots];
    // The send coefficient hand-over: sendCoeffPending is read and written only by whoever takes
    // sendCoeffEntryCounter from 0; sendCoeffCopiesPending is set there by the control side and
    // cleared there by the audio side, so blocks with nothing recorded skip the counter.
    std::atomic<std::int32_t> sendCoeffEntryCounter{0};
    std::int8_t sendCoeffPending[kNumSendSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
    std::atomic<bool> sendCoeffCopiesPending{false};
    // [audio] The delays the send effects left to mixInSendFX within a block, by slot, and the
    // slots that have one pending.
    BDeferredDelay sendLeftDelays[kNumSendSlots];
    unsigned sendLeftPending = 0;
    BInsertBus* masterFXBus = nullptr;

    float volume = 0.5f;
    float pan = 0.0f;
    float tune = 1.0f; // frequency ratio
    // Counts group volume and tune edits through the parameter writer (any thread, so atomic), for
    // observers that notice edits without comparing values.
    std::atomic<std::uint64_t> editCounter{0};
    // Set by the parameter writer when a script control changed from outside (any thread); the
    // performance view clears it when it has redrawn.
    std::atomic<bool> scriptControlChanged{false};
    // Set when the instrument was loaded by the editor; the performance view clears it when it
    // has rebuilt itself.
    std::atomic<bool> perfViewRefresh{false};
    // Set to 1 (atomic exchange) when a script binds a zone to a waveform control; whoever shows
    // the binding clears it.
    std::atomic<std::uint8_t> zoneAttachChanged{0};
    // Set (atomically) when a script job changed zones or samples; the mapping editor and the
    // sample editor poll and clear them.
    std::atomic<bool> mappingEditorRefresh{false};
    std::atomic<bool> sampleEditorRefresh{false};
    std::int32_t numChannels = 0;
    bool autoLoadMode = true;
    bool useStdCC_7_10 = true;
    bool useStdCC_120_123 = true;
    std::int32_t cc7MaxVolume = 0;
    // Entry 0: the instrument's own limit; 1..128 the voice groups.
    BVoiceLimit voiceLimits[kNumVoiceLimits];
    std::int32_t dfdChannelPreloadSize = kDefaultPreloadSize;
    double numBytesSamplesTotal = 0.0;
    std::int8_t transpose = 0;
    bool groupSolo = false;
    bool groupFlag1 = false;
    bool groupFlag2 = false;
    std::uint8_t lowVelocity = 1;
    std::uint8_t highVelocity = 127;
    std::uint8_t lowKey = 0;
    std::uint8_t highKey = 127;
    std::int16_t defaultKeyKeySwitch = -1;
    std::int32_t cc64Mode = 0;
    std::int16_t version = static_cast<std::int16_t>(kStructVersion);
    // Older-format values kept for the version-1 reader's later steps (reset: -1, false,
    // false, 0). legacyOutput: the old "output" number, negative when groups have their own.
    std::int32_t legacyOutput = -1;
    bool legacySoloMode = false;
    bool legacyMuteMode = false;
    std::int16_t legacyMidiChannel = 0;
    // Side-chain controls: while set, the effect panels hide the side-chain controls. Reading an
    // effect whose side-chain input is on clears it (a reset sets it unless feature toggle 0 is on).
    bool sideChainControlsHidden = true;
    // Metadata of the instrument (bank path, device types).
    OV::SOUND::SoundInfo2 soundInfo;

    // Morph data of the spectral morph filter; the maps' positions name zones by index.
    std::vector<BDyxMorphGroup> morphGroups;
    std::vector<BDyxMorphMap> morphMaps;

    // Loading status and memory use, recomputed by ComputeCurrentLoadingStatus.
    static constexpr std::int32_t kLoadingAll = 1;
    static constexpr std::int32_t kLoadingSome = 2;
    static constexpr std::int32_t kLoadingNone = 3;
    double memoryUsageBytes = 0.0;
    double loadedSampleBytes = 0.0;
    std::int32_t loadingState = kLoadingAll;
    float loadingProgress = 1.0f;
    bool loadingInfoDone = false;
    // Host controller assignments and the uuid of the instrument's preset item
    OV::SOUND::ControllerGroupCollection controllerGroups;
    std::unique_ptr<OV::SOUND::ItemUuid> itemUuid;

    // Chunk body: stored values with no other home.
    std::string snapshotFolderName;  // folder under which the instrument's snapshots are kept
    std::string currentSnapshotName; // the snapshot last chosen
    bool mapEditThirdView = false;
    bool busFXBeingEdited = false;
    std::int32_t idxBusFXBeingEdited = 0;
    std::int32_t activeBusIdx = 0;
    bool allBusesSelected = false;
    bool busFXVisible = true;
    bool busSolo = false;
    std::int32_t storedViewIndex = -1; // kept for the user interface only
    bool mainFXVisible = true;
    bool mainFXBeingEdited = false;
    std::int32_t idxMainFXBeingEdited = 0;
    std::int32_t instrumentWidth = 633; // performance-view width, stored by one older version
    // Time-stretch voice budget (efficient, pro) carried when there is no resource manager.
    std::int32_t numVoicesTM[2] = {0, 0};
    QuickBrowseData quickBrowse;
    // Automation bindings not made by scripts, between preWrite and postWrite, and between the
    // private section and postRead of a current-form read.
    std::vector<BAutomationObject> automationWriteList;

    // ---- MIDI intake (BEngineMIDIIn.cpp) -------------------------------------------------------
    // The MIDI sniffer of the instrument editor: armed by BEngine::IO_MIDISnifferArm, it records
    // up to noteLimit incoming notes and the first controller after arming. [audio] writes.
    struct MIDISniffer {
        std::int32_t noteLimit = 0;
        std::int32_t noteCount = 0;
        std::int32_t latestNote = -1;
        std::int32_t latestVelocity = 0;
        std::int32_t previousNote = -1;
        std::int32_t previousVelocity = 0;
        std::int32_t controllerNumber = 0; // -1 while armed, until a controller arrives
        std::int32_t controllerValue = 0;
    };
    MIDISniffer midiSniffer;
    // [audio] Puts a note event at the head of heldNotesHead and counts it.
    void insertToList(BNoteEvent* note) noexcept;
    // ---- end of MIDI intake --------------------------------------------------------------------

    // ---- voice dispatch (BEngineNoteDispatch.cpp) ----------------------------------------------
    // [audio] The instrument's voices, newest first, and their number.
    BVoice* firstVoice = nullptr;
    std::int32_t numVoices = 0;
    // [audio] Playing voices of each voice group (0..127).
    std::uint16_t voiceGroupVoices[128] = {};
    // The editor's zone solo: only selected zones play while it is on.
    bool zoneSolo = false;
    // ---- end of voice dispatch -----------------------------------------------------------------

    // ---- voice limits (BEngineInstanceStats.cpp) ----------------------------------------------
    // The editor's group level display: while on, the voices of the edited group feed it.
    bool groupLevelDisplay = false;
    // ---- end of voice limits -------------------------------------------------------------------
    // ---- instrument interface (BInstrumentParameters.cpp) --------------------------------------
    // Host names of the dynamic script parameters (tag 415), by object index; the scripts set
    // them, the host's name queries read them. An empty or missing entry has no name.
    std::vector<std::string> dynamicParameterNames;
    // ---- end of instrument interface -----------------------------------------------------------

private:
    // The send build lock: the counter the coefficient hand-over tries once per block.
    void lockSendBuild() noexcept;
    void unlockSendBuild() noexcept;
    // With the lock held: slot enters the pending-copy list, once.
    void enterSendCoefficientCopy(int slot) noexcept;
    void releaseZonesAndGroups();
    // Keyboard state, MIDI object, script slots and resource objects: their part of the
    // construction, the reset and the destruction.
    void constructResources(BEngine* owner);
    void resetScriptPars();
    void resetResources();
    void destroyResources();
    // Before the zones go: the background loader's queue follows the zone order.
    void reorderBackgroundLoading();
    // Usage analytics: stops the library clock that doneLoadingProgramInfo started.
    void stopLibraryUsageClock();
    bool installExtModTable(BExtModLookupTable* table, SyncedThreadingJobManager* jobManager);
};
