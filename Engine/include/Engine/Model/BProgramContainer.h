#pragma once
// BProgramContainer: one of the multi's 64 slots. Empty, one instrument (position 0) or an
// instrument bank of up to 128 instruments of which curProgramChangeNum plays. Owns its
// instruments (global real-time pool) and its per-thread mix buffers; created and deleted by the
// multi (BBank) on the general heap.
// Threads: MixInProgramProcessBuffer and ApplyVolumeAndPan [audio] run on the one worker that
// owns the slot in a block; ChangeOutputPartition and MovePrograms [stopped] run under the slot's
// (or the engine's) suspension; ResetParameters [stopped] while the slot does not play.
// suspendCount is atomic; curProgramChangeNum is a relaxed atomic: program changes and commands
// set it, note dispatch and automation input read it, and it publishes nothing else.

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngineObj.h"
#include "Engine/Support/BHeapArray.h"
#include "Engine/Voice/BMultiChannelProcessBuffer.h"
#include "Engine/Voice/BVoiceLimit.h"
#include "Engine/Serialization/BSerializableStructured.h"
#include "Engine/Serialization/SaveSettings.h"

#include "Core/BLevelInformation.h"
#include "Core/BString.h"
#include "gp/HEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct BT2PrsVTagList;
class BEngine;
class BOutputConfiguration;
class BProgram;

// The automation entries bound to one MIDI controller or host parameter. Entries come and go
// only through push_back and clear, which keep the owning container's count of non-empty lists
// exact, so that emptying all of a container's lists stops after the last one holding entries.
class BAutomationList {
public:
    BAutomationList() = default;
    BAutomationList(const BAutomationList&) = delete;
    BAutomationList& operator=(const BAutomationList&) = delete;

    void push_back(BAutomationObject* object)
    {
        m_entries.push_back(object);
        if (m_entries.size() == 1 && m_filled != nullptr)
            ++*m_filled;
    }
    void clear() noexcept
    {
        if (m_entries.empty())
            return;
        m_entries.clear();
        if (m_filled != nullptr)
            --*m_filled;
    }
    bool empty() const noexcept { return m_entries.empty(); }
    std::size_t size() const noexcept { return m_entries.size(); }
    BAutomationObject* operator[](std::size_t index) const noexcept { return m_entries[index]; }
    BAutomationObject* front() const noexcept { return m_entries.front(); }
    std::vector<BAutomationObject*>::const_iterator begin() const noexcept { return m_entries.begin(); }
    std::vector<BAutomationObject*>::const_iterator end() const noexcept { return m_entries.end(); }

private:
    friend class BProgramContainer;
    std::vector<BAutomationObject*> m_entries;
    std::int32_t* m_filled = nullptr;
};

class BProgramContainer : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int kMaxPrograms = 128;
    static constexpr std::uint16_t kChunkType = 0x29;
    static constexpr std::uint16_t kStructVersion = 0x51;
    static constexpr int kNumMidiControllers = 128;
    static constexpr int kNumHostParameters = 1024;
    static constexpr int kAutomationGrowth = 16;

    enum Kind : std::int32_t { kEmpty = 0, kSingle = 1, kBank = 2 };

    explicit BProgramContainer(BEngine* owner);
    ~BProgramContainer() override;

    BProgramContainer(const BProgramContainer&) = delete;
    BProgramContainer& operator=(const BProgramContainer&) = delete;

    // A slot is tens of kilobytes, which the heap hands out page-aligned, so the per-block
    // fields of every slot would fall into the same few L1 cache sets and evict each other on
    // every pass over the slots. Each slot starts a different number of cache lines into its
    // allocation instead.
    static void* operator new(std::size_t size);
    static void operator delete(void* object) noexcept;

    // [stopped] Back to an empty slot; destroys every instrument.
    void ResetParameters();

    // [stopped] Moves the slot to another output partition of `config`; aux returns become
    // partition 0, channel counts outside 1..16 leave the slot where it is.
    void ChangeOutputPartition(int partition, bool force);
    void ChangeOutputPartition(const BOutputConfiguration& config, int partition, bool force);
    // The output mask of the current partition.
    int GetOutputMask() const;
    int GetOutputMask(const BOutputConfiguration& config) const;
    // Sets outputPartition from a mask without touching buffers (0 when nothing matches).
    void SetOutputMask(unsigned int mask);
    void SetOutputMask(const BOutputConfiguration& config, unsigned int mask);

    // [audio] Mixes one instrument's output block (its main bus, first process buffer) into mix
    // buffer 0; false when the instrument delivered no frames.
    bool MixInProgramProcessBuffer(int thread, BProgram* program);
    // [audio] Applies the slot volume and pan (smoothed) to mix buffer 0.
    void ApplyVolumeAndPan(int thread, int numFrames);
    // The peaks (largest |x|, never NaN) of mix buffer 0's first `channels` channels over its
    // first `frames` frames, noted by the mix that wrote them, and of the same channels and
    // frames of the instrument's output (its main bus's first process buffer) that the mix read;
    // channels 0 when not known.
    struct WrittenPeaks {
        float peak[2] = {0.0f, 0.0f};
        float sourcePeak[2] = {0.0f, 0.0f};
        int channels = 0;
        int frames = 0;
    };
    // A stereo pair (the slot's partition) that the mix below also writes mix buffer 0's pair
    // into, replacing or adding, in the same pass: where it can, it sets `done`, and the pair then
    // holds what a copy or an add of the slot's block into it would leave. Mix buffer 0 is
    // written all the same, for whatever reads the slot's block after.
    struct AlsoInto {
        float* channel[2] = {nullptr, nullptr};
        bool replace = false;
        bool done = false;
    };
    // [audio] MixInProgramProcessBuffer, then ApplyVolumeAndPan when it mixed, for a slot other
    // than a bank whose block has one instrument: the slot's gains are applied on the way into
    // mix buffer 0, a pass fewer over it, and it ends with the same samples. With `peaks`, the
    // mix notes there the peaks of the first two channels it wrote and read where it can (for the
    // slot's output meters and the instrument's main-bus meters, which then need not read them
    // again). With `also` as well, a stereo slot's whole block goes into that pair where its
    // gains hold over the block.
    bool MixInOnlyProgramProcessBuffer(int thread, BProgram* program, int numFrames, WrittenPeaks* peaks = nullptr,
                                       AlsoInto* also = nullptr);
    // [audio] Scales channels 0..channels-1 (numFrames each) in place towards the targets with
    // the slot's glide, as ApplyVolumeAndPan does, updating the smoothing state; sampleRate
    // drives the pan glide. `ramp` is not needed any more (the gains
    // are worked out on the stack) and may be null.
    static void ApplyVolumeAndPanTo(float* const* channels, int numChannels, int numFrames,
                                    float targetVolume, float targetPan, float& smoothedVolume,
                                    float& smoothedPan, float sampleRate, float* ramp);

    // [control, after loading] Gives the slot's instruments one host-automation offset (the
    // smallest stored offset + offset - the lowest host parameter, clamped to 0..511) when
    // apply is set and no instrument holds script-made host automation, then renumbers them.
    void completeAutomationShifting(unsigned int offset, bool apply);

    // [stopped] Exchanges the instruments at positions x and y (operation 1 only).
    void MovePrograms(int operation, int x, int y);

    // Older text formats and the scripts' save folder.
    // [control] Applies a version-2 container tag list once per reset; returns the tags used
    // (the list's length when it was not applied).
    int PrsSetValues(const BT2PrsVTagList* tags);
    // [control] scriptSaveFolder = the folder of the save path when it exists, else empty.
    void CalculateOrigSaveFolderForScript();

    // ---- automation input (BProgramContainerAutomationInput.cpp) ---------------------------
    // [audio] A MIDI controller value (0..1) on channel index 0..63 for slot `slot` reaches the
    // bindings of that controller whose channel accepts it; in an instrument bank only those of
    // the current instrument, and the slot's own ones (tags 421..429). Dropped for a controller
    // outside 0..127, while the slot is suspended or when `mutex` is held elsewhere.
    void ReceiveMIDIAutomation(int slot, int channel, int controller, float value);
    // [host parameter thread] A host parameter value (0..1) reaches the bindings of host
    // parameter 0..1023; in an instrument bank only those of the current instrument. Dropped as
    // above.
    void ReceiveHostAutomation(int slot, int parameter, float value);

    // The instrument at a position, null when none or out of range.
    BProgram* GetProgram(int position) const noexcept
    {
        return position >= 0 && position < kMaxPrograms ? programs[position] : nullptr;
    }
    int GetNumChannels() const noexcept;

    // Chunk body (slot chunk 0x29, versions 0x50 and 0x51) and the slot's instrument list
    // (0x36). Loading or saving thread, slot or engine suspended.
    std::uint16_t getSerType() const override { return kChunkType; }
    std::uint16_t getStructVersion() const override { return kStructVersion; }
    // Clears freshForTextTags: a slot read from a chunk takes no older text tags.
    void postRead(std::uint16_t version, SER::ReadContext& context) override;
    void doReadPubPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadPrivPars(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doReadChildren(OV::GP::Stream& stream, std::uint16_t version, SER::ReadContext& context) override;
    void doWritePubPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWritePrivPars(OV::GP::Stream& stream, SER::WriteContext& context) const override;
    void doWriteChildren(OV::GP::Stream& stream, SER::WriteContext& context) const override;

    // ---- read by the slot phase every block ----
    // Kept together, ahead of the large tables, so that a slot's visit touches a few cache lines
    // rather than one per field.
    // Slot handling of the current block: kToDo, kClaimed by one render thread, kDone. Process
    // sets it before the slot phase; HandleSlots claims and finishes it.
    enum HandlingState : std::int32_t { kToDo = 0, kClaimed = 1, kDone = 2 };
    std::atomic<std::int32_t> handlingState{kDone};
    std::int32_t kind = kEmpty;
    std::atomic<std::int32_t> suspendCount{0};
    std::int32_t outputPartition = 0;
    float smoothedVolume = 0.5f;
    float smoothedPan = 0.0f;
    // The main-bus meters of instrument meterRestProgram past its first meterRestFrom channels
    // were all at rest when it was last metered (-1: not known). Only the slot phase feeds an
    // instrument's meters, and from its first channels only, so they stay at rest while that
    // channel count holds and need not be looked at again. Slot phase only.
    std::int32_t meterRestFrom = -1;
    bool hasSignal = false;
    // The slot produced nothing this block (send mixing reads it).
    bool skipped = false;
    bool resetSmoothing = true;
    const BProgram* meterRestProgram = nullptr;
    // One per audio CPU, from the global pool; element 0 receives the instruments.
    BHeapArray<BMultiChannelProcessBuffer> mixBuffers;
    // Positions the audio path visits, in order.
    std::vector<std::int16_t> programList;
    float currentLoad = -1.0f;
    float volume = 0.5f;
    float pan = 0.0f;
    // The instruments by position (owned, global pool); null = free.
    BProgram* programs[kMaxPrograms] = {};
    // ---- end of the slot phase's fields ----
    std::int32_t output = 0;
    std::int32_t activeVoices = 0;
    // Signalled while no voice of the slot plays.
    OV::GP::HEvent playbackEvent;
    bool freshForTextTags = true;
    std::atomic<std::int16_t> curProgramChangeNum{0};
    std::int32_t previousKey = -1;
    std::int32_t lastKey = -1;
    float shownLoad = 0.0f;
    float smoothedLoad = 0.0f;
    // Guards the two sets of automation lists: the engine refills them while holding it, the
    // automation receivers only try it and drop the event when it is held.
    std::recursive_mutex mutex;
    // Automation entries by MIDI controller number and by host parameter number; the entries
    // belong to the container, its instruments and their groups.
    BAutomationList midiAutomationLists[kNumMidiControllers];
    BAutomationList hostAutomationLists[kNumHostParameters];
    // How many of the two sets' lists hold entries.
    std::int32_t FilledAutomationLists() const noexcept { return m_filledAutomationLists; }
    // Empties every automation list, walking them only as far as the last that holds entries.
    void ClearAutomationLists() noexcept;
    SaveSettings saveSettings;
    BString scriptSaveFolder;
    // The folder the slot's file was loaded from, when the load asked to keep it.
    BFileName loadFolder;
    std::uint8_t midiActivity = 1;
    std::int32_t scriptChangedParFlags[96] = {};
    bool loadPurged = false;
    bool tableOpen = false;
    bool smallRackUnit = false;
    bool auxSendsVisible = false;
    LevelInformation outputMeters[16];
    BVoiceLimit voiceLimit;
    // Automation entries of the container itself (program index 8192 + slot), global pool.
    BHeapArray<BAutomationObject> automation;
    std::string name;

private:
    const BOutputConfiguration* outputConfig() const noexcept;
    // [audio] The slot's volume and pan targets of this block; a reset smoothing starts at them.
    void slotGainTargets(float& targetVolume, float& targetPan) noexcept;
    void destroyPrograms();
    void allocMixBuffers();
    std::int32_t m_filledAutomationLists = 0;
};
