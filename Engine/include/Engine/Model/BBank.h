#pragma once
// BBank: the multi of one engine instance and the root of its object tree. Owns the 64 slot
// containers (general heap), their instruments (through the containers, global pool), the output
// configuration, the per-thread output channel buffers and the latency delay lines of the engine
// output channels, the display order of the slots and the solo/mute state, the eight multi
// script parsers (general heap) and the multi's MIDI object (global pool).
// Created by the engine's constructor, torn down by Clear then deletion (BEngine::ShutdownEngine).
// Threads: the structural operations run on the editing thread [control]; the audio thread sees
// their effects only through synchronised jobs or while the slot or engine is suspended.
// MixInSendFX runs on the worker owning an instrument (its row of channelBuffers);
// ApplyInsertFX and CopyToOutput run on the audio thread after the rows are merged [audio].

#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Voice/BMultiChannelDelayBuffer.h"
#include "Engine/Parameters/BParScript.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Effect/BFXDataCollector.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/Serialization/SaveSettings.h"
#include "Engine/Model/BTextSignal.h"
#include "OVSound/SoundInfo2.h"

#include <cstdint>
#include <string>

struct BPrsVTag;
template <class T>
class BChainedList;
struct BT2PrsVTagList;
class BEngine;
struct BProcessData;
class BProgram;
class BProgramContainer;

class BMidiObject;
class BScriptParser;

class BBank : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int kNumSlots = 64;
    static constexpr int kProgramsPerSlot = 128;
    static constexpr int kNumProgramIndices = kNumSlots * kProgramsPerSlot; // 8192
    static constexpr int kNumScriptSlots = 8;
    static constexpr int kNumOutputChannels = BOutputConfiguration::kMaxChannels;
    static constexpr std::uint16_t kChunkType = 3;
    static constexpr std::uint16_t kStructVersion = 0x73;

    // Result of the structural operations that can fail.
    enum class Result { ok, badIndex, occupied, noMemory };

    struct SlotFlags {
        std::uint8_t mute = 0;
        std::uint8_t solo = 0;
        std::uint8_t effectiveMute = 0;
    };

    // Rack state: the slots' display order within their rows of 16, and editor values.
    struct UIInfo {
        static constexpr int kRows = 4;
        static constexpr int kPerRow = 16;

        UIInfo();

        // Repairs each row of `order` into a permutation of 0..15 (first occurrence wins, holes
        // take the free values in increasing order) and rebuilds `position`.
        void ValidateReorderMatrix();
        // Moves slot `slotInRow` of `row` to the insertion point `target` (0..16) of the row.
        void ChangeOrder(int row, int slotInRow, int target);
        // The display-order reset: identity rows and the editor values' defaults.
        void Reset();

        bool loadPurged = false;
        std::int32_t editedProgramIdx = -1;
        std::int32_t rackValues[3] = {-1, 0, 0};
        std::int32_t order[kRows][kPerRow] = {};
        std::int32_t position[kRows][kPerRow] = {};
        bool rackFlag = false;
        bool showMultiScript = false;
        std::int32_t rackIndex = -1;
        bool rackFlag2 = false;
        std::int32_t viewMode = 0;
    };

    explicit BBank(BEngine* owner);
    ~BBank() override;

    BBank(const BBank&) = delete;
    BBank& operator=(const BBank&) = delete;

    // [control] Binds the multi and its containers.
    void SetEngineRef(BEngine* owner) override;

    // [control] Resets to the defaults under an engine suspension (without an engine: the reset
    // alone).
    void ResetParameters();
    // [control] The reset itself.
    void DoResetParameters();
    // [control] Shut-down only: afterwards the slot pointers are null.
    void Clear();

    // [control] Creates an empty instrument at a free program index (0..8191).
    Result NewProgram(int programIdx);
    // [control] Turns an empty slot into an instrument bank.
    Result NewProgramContainer(int slot);
    // [control] Deletes the instrument at a program index; badIndex when there is none.
    Result RemoveProgram(int programIdx);
    // [control] Empties a slot and deletes all its instruments.
    Result RemoveProgramContainer(int slot);
    // [control] Resets the instrument at an index, or creates one without a default group.
    Result ResetProgram(int programIdx);

    // The instrument at a program index; null when none or out of range.
    BProgram* GetProgram(int programIdx) const noexcept;
    // The slot container; null for slots outside 0..63 (and after Clear).
    BProgramContainer* GetSlot(int slot) const noexcept;

    // The multi's name (sound information).
    const std::string& GetName() const noexcept { return soundInfo.m_strName; }
    // Sets the name and fires nameChanged when receivers are connected.
    void SetName(const std::string& newName);

    // Output masks of the partitions (see BOutputConfiguration).
    int GetOutputMaskFromPartitionIdx(int partition) const noexcept;
    int GetPartitionIdxFromOutputMask(unsigned int mask) const noexcept;
    void CheckOutputConfiguration();

    // With exclusive solo (BOptions::soloMode 0) clears the solo of every other slot in use.
    void UpdateSoloState(int slot);
    // Recomputes effectiveMute of every slot in use.
    void UpdateMuteState();
    // Sets solo[slot], then UpdateSoloState(slot) and UpdateMuteState(); ignores bad slots.
    void SetSolo(int slot, bool on);
    void SetMute(int slot, bool on);
    bool IsSlotInUse(int slot) const noexcept;
    // [stopped or in a synchronised job] occupiedSlots from the slots' kinds, after a change of
    // kind. An empty slot is marked done and skipped, as the slot phase leaves a slot it passes
    // over.
    void RefreshOccupancy() noexcept;

    // [audio] Mixes the instrument's send effects that feed aux partitions into this thread's
    // channel buffers of those partitions.
    void MixInSendFX(int thread, BProgram* program, int frames);
    // [audio] Runs the master effects of partition p over its thread-0 channel buffers; keeps the
    // partition active while an effect still sounds (a reverb tail).
    void ApplyInsertFX(BProcessData& processData, int partition, int frames);
    // [audio] Delivers engine output channel `channel` (thread-0 buffer, latency-aligned) to dst.
    void CopyToOutput(int channel, float* dst, int frames, bool replace);

    // ---- output partition master effects (BOutputPartitionFX.cpp) ----
    // [control] The partition template update for one partition's changed slot, for every
    // partition in use (all), or both; with all, re-aligns the partitions: partitionLatency and
    // the 128 channel delay lines follow the largest partition latency (resized between two
    // synchronised jobs, delaysResizing set meanwhile).
    void UpdateTemplates(bool recreate, bool copyNow, bool deferAllowed, int partition, int fxSlot, bool all);
    // [audio] ApplyInsertFX that also feeds the partition's read-out collectors (program index
    // 8192 + partition, group -1, bus -1).
    void ApplyInsertFX(BProcessData& processData, int partition, int frames, BFXDataCollectorSList& collectors);
    // Read-out collectors of the master effects; linked only while the engine is suspended.
    BFXDataCollectorSList masterFXReadOuts;

    // Older text formats.
    // [control] Applies a version-2 multi tag list; returns the tags used.
    int PrsSetValues(const BT2PrsVTagList* tags);
    // [control] Applies a master-effect preset of the oldest text format to effect slot fxSlot
    // of a partition; partitions and slots outside the configuration change nothing. Returns 0.
    int PrsSetPresetPreV2(BChainedList<BPrsVTag>& tags, int presetType, unsigned short fileVersion,
                          int partition, int fxSlot);
    int PrsSetParametersPreV2(BChainedList<BPrsVTag>& tags, unsigned short fileVersion); // [control] takes nothing: 0
    // [control] Largest total latency of all instruments in frames (0 without instruments).
    int CalculateInstrumentLatency() const;


    // Chunk body (multi chunk 0x03): the three sections of every accepted version, the slot list
    // (0x37) and the routing (0x48, 0x49). Loading or saving thread, engine suspended.
    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    void preWrite(SER::WriteContext& context) override;
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void writeSlotList(OV::GP::Stream& stream, SER::WriteContext& context) const;
    void writeMidiAudioRouting(OV::GP::Stream& stream, SER::WriteContext& context) const;
    void readSlotList(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context);
    void readMidiAudioRouting(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context);

    BProgramContainer* slots[kNumSlots] = {};
    SlotFlags slotFlags[kNumSlots];
    bool partitionActive[BOutputConfiguration::kMaxPartitions] = {};
    // Read and written only by the engine's execution-order command.
    std::uint16_t executionOrder = 0;
    UIInfo uiInfo;
    // The master effect the multi-level effect presets act on: partition x 256 + effect slot,
    // negative for none. Set by the editor and the preset load; not stored. [control]
    std::int32_t busFXSelection = -1;
    std::int32_t scriptChangedParFlags[96] = {};
    // Multi scripts: one parser per script slot (general heap, owned, created by the
    // constructor) and the slot's parameter set.
    BScriptParser* scriptParsers[kNumScriptSlots] = {};
    BParScript scriptPars[kNumScriptSlots];
    // MIDI file buffer of the multi scripts; a global pool block, owned, freed by Clear; null
    // when the pool had none.
    BMidiObject* midiObject = nullptr;
    float masterTune = 1.0f;
    float masterVolume = 0.0f;
    float appliedMasterVolume = 0.0f;
    bool syncToExtTempo = true;
    bool modified = false;
    bool unsavedSinceWrite = false;
    std::int32_t masterTempo = 0;
    // 0 = all channels, else the engine MIDI channel (0..63) + 1.
    std::int16_t midiChannels[kNumSlots] = {};
    // ---- hardware keyboard display (BEngineKeyboardUI.cpp) ----
    // The current slot, -1 when none: loading a patch sets it, removing that slot clears it.
    std::int32_t currentSlotIdx = -1;
    // ---- MIDI intake (BEngineMIDIIn.cpp) ----
    // The program index whose notes the keyboard display shows, -1 all.
    std::int32_t keyboardProgramIdx = -1;
    float auxSendLevels[kNumSlots][4] = {};
    // Name and metadata of the multi; its name is the multi's name.
    OV::SOUND::SoundInfo2 soundInfo;
    BVoiceLimit voiceLimit;
    // Bit s is set while slot s is not empty, so that a block passes over the empty slots
    // without reading them (a line and a page each). Kept by RefreshOccupancy wherever a slot
    // changes kind. In a former hole: the multi's size, and with it where every later
    // allocation falls, stays as it was.
    std::uint64_t occupiedSlots = 0;
    BOutputConfiguration outputConfiguration;
    // [thread][engine output channel], mono, EngineConfig::kMaxBlockFrames frames.
    BMultiChannelProcessBuffer channelBuffers[EngineConfig::kMaxRenderThreads][kNumOutputChannels];
    BMultiChannelDelayBuffer channelDelays[kNumOutputChannels];
    std::int32_t partitionLatency = 0;
    bool delaysResizing = false;
    std::uint16_t version = kStructVersion;
    SaveSettings saveSettings;
    BTextSignal nameChanged;

private:
    void destroyMidiObject() noexcept;
    // [control] Registers a built instrument at a free position of slot between two audio
    // blocks (an empty slot becomes a single-instrument slot); false without memory for the
    // longer list, nothing registered then.
    bool publishProgram(BProgramContainer& slot, int position, BProgram* program);
};
