#pragma once
// BZone: one zone of an instrument: a sample mapped onto a rectangle of keys and velocities, with
// its markers, eight loops, slices, level envelopes and saved editor state. Owned by its
// instrument (BProgram keeps every zone in one vector; the block comes from the global real-time
// pool); refers to its BSample without owning it. Fields are edited on the control thread while
// the slot is suspended or before the instrument is reachable; voices on the audio threads read
// the mapping, the markers and the prepared slice record, which is replaced only by
// BSampleInfo::Exchange between audio blocks.

#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Model/BLoopSet.h"
#include "Engine/Samples/BSampleInfo.h"
#include "Engine/Model/BZoneLevelEnv.h"
#include "Engine/Model/QuickBrowseData.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "gp/CharSequence.h"

#include <cstdint>

class BFileName;
class BSample;
class BSamplePoolItem;
class BString;
class BZoneSampleUndo;
// Legacy text patch readers
struct BT2PrsVTagList;
struct BPrsVTag;
template <class T>
class BChainedList;

class BZone : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr std::uint16_t kChunkId = 0x2C;
    static constexpr std::uint16_t kStructVersion = 0x9A;
    static constexpr int kNumLevelEnvs = 16;
    // The correction keeps the effective end at least this many frames behind the start.
    static constexpr int kMinPlayFrames = 4;

    enum GridMode : std::int32_t { gridModeNone = 0, gridModeFixed = 1, gridModeAuto = 2 };
    // The stored names of the grid modes; null outside 0..2.
    static const char* GridModeName(int mode) noexcept;

    BZone();
    BZone(const BZone&) = delete;
    BZone& operator=(const BZone&) = delete;
    ~BZone() override;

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
    // Before writing: an ignored zone is not stored as purged; hasSample follows the sample.
    void preWrite(SER::WriteContext& context) override;
    // After reading a zone with a sample: slices prepared, loops checked, the played range made
    // valid within the sample, then the zone reported done (BUserAbort when the user cancels).
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    // Brings sampleStart/sampleEnd within a sample of `frames` frames, at least kMinPlayFrames
    // long where the sample allows, and updates the working copies.
    void ClampPlayedRange(int frames) noexcept;

    // [control] Mapping, markers, loops, grid, purge flags and envelopes back to their defaults;
    // drops the sample reference and the edit history. Identity, group index, slice records and
    // the constructor-only editor fields stay.
    void ResetParameters();

    // Accessors of the sample reference (not owned).
    BSample* GetSample() const noexcept { return sample; }
    void SetSampleRef(BSample* s) noexcept { sample = s; }
    // Frames of the sample, 0 without one.
    int GetSampleFrames() const noexcept;
    // [audio] The zone has a sample whose audio is loaded (a release then waits for its frame).
    bool SampleHasAudioLoaded() const noexcept;

    // [control] Loops 0..7 of mode 3 or more: start not below 0, not past the sample's end.
    void CheckLoops() noexcept;
    // [control] Checks the loops and the markers against `frames` (negative: the sample's frame
    // count) and prepares the slices again when anything changed. True when anything changed.
    bool VerifyLoopsAndMarkers(int frames);
    // Bars, beats and thousandths of a beat of the sample taken as one measure at its tempo.
    void GetLogicalLength(int& bars, int& beats, int& thousandths, bool useMarkers) const;
    float GetEffectiveRefTempo(bool useMarkers) const;
    int GetSampleStartModRangeDisp() const noexcept;

    // Slices (sources BZoneSlices.cpp).
    // [control] Rebuilds the prepared slice record (the user's slices with the marker and loop
    // boundaries) and exchanges it in: at once when `immediately` or without an engine, else as a
    // job of the engine's job manager between audio blocks. Nothing without a slice list, a
    // sample or with grid mode none.
    void PrepareSlices(bool immediately);
    // [control] Transient detection over the sample's RMS envelope (sensitivity 0..1, minimum
    // slice length in ms) into the user's list; at most 257 entries. Returns the entry count;
    // 0, and the list kept, when the sample yields no envelope.
    int FindSlices(float sensitivity, float minSliceMs);
    // [control] The fixed grid from the reference tempo and fixedUnitNum/fixedUnitDenom, starting
    // at the anchor slice. Returns 0.
    int FindSlicesFixed();
    // [control] Copies the locked slices into scratch (cleared first); scratch keeps no list
    // when none is locked.
    void BackupLockedSlices(BSampleInfo& scratch) const;
    // [control] Writes the slices as a format-0 standard MIDI file (960 ticks per quarter), one
    // note per slice with notes[j] for slice j. Returns the tempo the ticks were computed with;
    // 0.0 when nothing was written (no sample or list, fewer notes than slices, the file cannot
    // be created or a write fails; a file the export created is removed again).
    double ExportSliceListAsMIDIFile(const BFileName& fileName, const BString& trackName,
                                     ov::array_ref<const std::uint16_t> notes, int timeSigNum, int timeSigDenom,
                                     float noteGapMs, double tempo) const;

    // [control] Proposes a new end for loop `loopIdx`: keeping the start, the frame after the
    // current end, within `searchRange` frames, whose following audio best matches the audio
    // after the loop start. -1 when either flag is false, there is no sample or the loop index
    // is outside 0..7; the current end when the sample leaves no room to search; the loop start
    // when no candidate crosses the start's level. Reads the sample only; runs to completion.
    int FindLoopAC(bool enable, bool confirm, int loopIdx, int searchRange) const;

    // Legacy text patch reading (sources BZonePrs.cpp). [control], on the loading thread before
    // the instrument plays. Each returns the number of tags it used.
    // Version-2 zone parameters, then the range, root-key and marker corrections.
    int PrsSetValues(const BT2PrsVTagList* tags);
    // Version-2 slice list; nothing (0) without a sample. Slice indexes outside the list's size
    // are skipped.
    int PrsSetSlices(const BT2PrsVTagList* tags);
    // Version-2 level envelopes; nothing (0) without a sample. Envelope indexes outside 0..15
    // and breakpoint numbers past the segment limit are skipped.
    int PrsSetZLEs(const BT2PrsVTagList* tags);
    // Parameters of the format before version 2 (returns 0); pan of files below 112 is 0..1.
    int PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, unsigned short dataVersion);
    // The range, root-key and marker corrections after a list; previousEnd is the end marker
    // before the reader ran.
    void prsCorrectAfterList(std::int32_t readStart, std::int32_t readEnd, std::int32_t previousEnd) noexcept;
    // A slice as a legacy list stores it: its index in the list and its entry.
    struct PrsSlice {
        int index = 0;
        BSliceEntry entry;
    };
    // Makes the slices the user's list over the sample's frames, each at its stored index (an
    // index outside 0..count-1 has no place and is dropped), then prepares them at once.
    void prsInstallSlices(ov::array_ref<const PrsSlice> slices);

    // Null for a loop outside 0..7.
    BLoop* GetLoop(int index) noexcept { return index >= 0 && index < BLoopSet::kNumLoops ? &loops.loops[index] : nullptr; }
    // Null for an envelope outside 0..15.
    BZoneLevelEnv* GetLevelEnv(int index) noexcept {
        return index >= 0 && index < kNumLevelEnvs ? &levelEnvs[index] : nullptr;
    }

    // Marker writes that keep the effective copies in step.
    void SetSampleStart(std::int32_t frame) noexcept { sampleStart = effectiveStart = frame; }
    void SetSampleEnd(std::int32_t frame) noexcept { sampleEnd = effectiveEnd = frame; }
    void SetSampleStartModRange(std::int32_t frames) noexcept { sampleStartModRange = displayedModRange = frames; }

    // Identity and links.
    std::uint64_t objectId = 0;
    std::int32_t uniqueID = -1;
    bool userZone = false;
    std::int32_t owningScriptSlot = -1;
    BSample* sample = nullptr;
    std::int32_t groupIdx = -1;
    std::int32_t morphGroupIdx = -1;
    QuickBrowseData quickBrowse;
    BZoneSampleUndo* sampleUndo = nullptr;

    // Mapping.
    std::int16_t lowVelocity = 0;
    std::int16_t highVelocity = 0;
    std::int16_t lowKey = 0;
    std::int16_t highKey = 0;
    std::int16_t fadeLowVelo = 0;
    std::int16_t fadeHighVelo = 0;
    std::int16_t fadeLowKey = 0;
    std::int16_t fadeHighKey = 0;
    std::int16_t rootKey = 36;
    float zoneVolume = 1.0f;
    float zonePan = 0.0f;
    float zoneTune = 1.0f;

    // Markers.
    std::int32_t sampleStart = 0;
    std::int32_t sampleEnd = 0; // relative to the sample's last frame: 0 ends there, -n earlier
    std::int32_t sampleStartModRange = -1; // -1: the whole sample
    std::int32_t effectiveStart = 0;
    std::int32_t effectiveEnd = 0;
    std::int32_t displayedModRange = -1;

    BLoopSet loops;

    // Slices: the user's list and the prepared list playback reads.
    BSampleInfo sampleInfo;
    BSampleInfo preparedSampleInfo;
    std::int32_t gridMode = gridModeNone;
    std::uint8_t fixedUnitNum = 1;
    std::uint8_t fixedUnitDenom = 16;
    std::uint8_t measureNum = 4;
    std::uint8_t measureDenom = 4;
    float tempoScaling = 1.0f;
    float slicerSens = 0.4f;
    bool isReferenceZone = false;

    // Bit i set while levelEnvs[i] is stored (BZoneLevelEnv::IsStored); the envelopes keep it in
    // step, so that a writer need not read the envelopes that are not.
    std::uint16_t StoredLevelEnvs() const noexcept { return levelEnvsStored; }
    // Bit i set while loop i (0..7) is on (BLoop::IsOn); the loops keep it in step, so that a
    // writer need not read the loops that are off.
    std::uint8_t LoopsOn() const noexcept { return loopsOn; }

private:
    // Declared before the envelopes: they clear their bits as they go.
    std::uint16_t levelEnvsStored = 0;
    std::uint8_t loopsOn = 0;

public:
    BZoneLevelEnv levelEnvs[kNumLevelEnvs];

    // Editor and state fields saved with the zone.
    bool selected = false;
    std::uint8_t curEditorTab = 0;
    // The wave edit selection in frames (length 0: nothing selected) and the edit cursor; not
    // saved.
    std::int32_t selectionStart = 0;
    std::int32_t selectionLength = 0;
    std::int32_t selectionCursor = 0;
    std::int32_t zoomScaleX = 1;
    float zoomScaleY = 1.0f;
    std::int16_t selectedLoopIdx = -1;
    std::int16_t zleIdxDisplayed = -1;
    std::int32_t kettlorMapPos = -1;
    std::int32_t kettlorMapPosGrabStart = -1;
    std::int32_t grooveBoxID = -1;
    bool purged = false;
    bool purged2 = false;
    std::uint64_t lastPlayed = 0;
    std::uint16_t version = kStructVersion;

    // Chunk body state.
    // The stored sample reference is followed by its format information.
    bool hasSample = true;
    // The sample was missing and the user chose to go on without it.
    bool ignored = false;
    // Wave-editor view state, stored and read back unchanged (the flag is cleared on reading when
    // value6 is 1 or less).
    struct WaveViewState {
        float value1 = 0.0f;
        float value2 = 0.0f;
        bool flag = false;
        std::int32_t value3 = 0;
        float value4 = 0.0f;
        float value5 = 0.0f;
        std::int32_t value6 = 1;
    };
    WaveViewState waveView;

    // ---- voice start (BEngineVoiceSetup.cpp) ---------------------------------------------------
    // The range in frames a sample-start modulation may move the start: the explicit range when
    // 0 or more; else 0 without a sample or for a sample streamed from disk, else the sample's
    // length.
    int GetSampleStartModRange() const noexcept;
    // [audio] No voice starts on a zone marked not playable.
    bool notPlayable = false;
    // The zone's sample is being loaded again; it plays only with background loading on.
    bool reloadPending = false;
    // [audio] Set by every voice start, with the number of starts.
    bool touched = false;
    std::uint32_t playCount = 0;
    // ---- end of voice start --------------------------------------------------------------------
    // ---- background loading and purging (BBackgroundLoading*.cpp) -----------------------------
    // purged: the zone does not need its sample's audio; ignored doubles as the load-failure
    // flag (set with purged when the sample could not be loaded; such a zone is stored as not
    // purged). Panic unloading leaves a panic-exempt zone alone.
    bool panicExempt = false;
    // Links in the zone list of the pool item (BSamplePool::AttachSample), changed under the
    // pool's write lock; attachedItem is null while the zone is in no list.
    BSamplePoolItem* attachedItem = nullptr;
    BZone* attachedPrev = nullptr;
    BZone* attachedNext = nullptr;
    // ---- end of background loading and purging -------------------------------------------------
    // ---- slices from sample metadata (BZone.cpp) ------------------------------------------------
    // [control] Makes the slices of the sample file's loop metadata (REX loops, acidized WAV,
    // Apple Loops, beat-creator grids; BSample::CheckForEnrichedSampleMetaInfo) the user's list,
    // from 0 to the loop's length, and prepares the slices (PrepareSlices(immediately)), whose
    // loops then count in slices. Returns the entry count; 0, with the list kept, without a
    // sample or when the file gives no slices.
    int InitSlicesFromSampleMetaInfo(bool immediately);
    // ---- end of slices from sample metadata ----------------------------------------------------
    // ---- destructive sample editing (BAutoEditSample.cpp) ----------------------------------------
    // [control] Moves the loops of mode until-end or until-release, the sample start and the end
    // across one edit at `position` changing the length by `change` (negative: frames
    // [position, position - change) removed; positive: frames inserted there). The markers are
    // taken against the sample's current frame count and end at least kMinPlayFrames apart
    // inside the edited length. Nothing for change 0.
    void AfterEditAdaptLoopsAndMarkers(int position, int change);
    // ---- end of destructive sample editing -----------------------------------------------------

private:
    void writeMarkerCopies() noexcept { effectiveStart = sampleStart; effectiveEnd = sampleEnd; }
    // Length in seconds (through a float of milliseconds), the whole sample's and its tempo;
    // false when the sample, the length or the tempo gives nothing.
    bool measure(bool useMarkers, float& length, float& full, float& tempo) const;
};
