#pragma once
// TM3ResourceManager: one instrument's ready time-stretch instances for its time machine pro
// voices. Owned by the instrument (BPoolNew / BPoolDelete). It keeps up to 256 voice slots, each
// with a kit instance of one strategy (0 efficient, 1 pro) and its own output buffers, plus one
// input buffer shared by the render threads (a stripe per thread).
//
// Threads: generate, destroy, runVoiceAllocation and updateSampleRate run on the control side
// under m_mutex (re-generation also under engine or slot suspension). Render threads claim and
// release slots only through compare-and-swap and exchange on TM3VoiceData::state, so a slot in
// use is never freed: allocation only destroys slots it takes from free (1) to empty (2).
//
// Beside the slots the manager keeps the instrument's voice budget (the group mix and the running
// voices per strategy), which the voice limiter reads while the slots are not generated.

#include "Core/BHeapMem.h"
#include "Engine/Support/BHeapArray.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct BVoice;
class BTM3ElastiqueBaseWrapper;
class BTM3ElastiqueEfficientWrapper;
class BTM3ElastiqueProWrapper;

// One voice slot. state is changed only by atomic exchange or compare-and-swap.
struct TM3VoiceData {
    enum State : std::int32_t { kInUse = 0, kFree = 1, kEmpty = 2 };
    static constexpr int kMaxChannels = 16;

    BVoice* owner = nullptr;
    std::atomic<std::int32_t> state{kEmpty};
    float sampleRate = 44100.0f;
    std::int32_t capacity = 0; // output frames per channel
    std::int32_t strategy = 0;
    float* outputs[kMaxChannels] = {};
    BTM3ElastiqueProWrapper* proWrapper = nullptr;
    BTM3ElastiqueEfficientWrapper* efficientWrapper = nullptr;
    BHeapMemAligned* outputMem = nullptr;
    std::int32_t channels = 2;
    std::int64_t ownMemory = 0;
    std::int64_t kitMemory = 0;

    // [control] Makes the wrapper and kit instance of strategy and the output memory; state 1.
    // False leaves the slot empty.
    bool generate(int strategy);
    // [control] State 2, instance, wrapper and output memory gone.
    void destroy();
    // The wrapper of the slot's strategy (null while empty).
    BTM3ElastiqueBaseWrapper* wrapper() const noexcept;
};

class TM3ResourceManager {
public:
    static constexpr int kNumSlots = 256;
    // Spare instances per strategy beyond the allowed voices.
    static constexpr int kNumReservedSlots = 2;
    static constexpr int kNumStrategies = 8; // of the voice budget; slots know 0 and 1
    static constexpr float kMaxFramesMinStretch = 0.05f;
    static constexpr float kMaxFramesMaxPitch = 2.0f;

    // [control]
    explicit TM3ResourceManager(float sampleRate) noexcept;
    ~TM3ResourceManager();
    TM3ResourceManager(const TM3ResourceManager&) = delete;
    TM3ResourceManager& operator=(const TM3ResourceManager&) = delete;

    // ---- slots ----
    // [control] Sizes the shared input buffer and the 256 slot records for channels per
    // instance; no instances yet (runVoiceAllocation makes them). False when a buffer could not
    // be had: nothing is generated then.
    bool generate(unsigned channels);
    // [control] Every slot and the shared buffer gone; false when nothing was generated.
    bool destroy();
    // [control] Makes or removes instances of strategy until voices + 2 exist (0 for 0 voices);
    // slots in use stay. Returns the instances of the strategy now.
    unsigned runVoiceAllocation(int strategy, unsigned voices);
    // [control, suspended] A rate 0.01 Hz or more away re-creates every instance at it, with
    // the same voice counts.
    void updateSampleRate(float rate);
    // [control] Max frames = 3 x the larger frame bound of a temporary instance per strategy.
    bool calculateMaxFramesNeeded();

    void setNumActiveVoices(int strategy, unsigned n) noexcept;
    int getNumActiveVoices(int strategy) const noexcept;
    int getNumActiveVoiceResources(int strategy) const noexcept;
    // Free instances of strategy, less the two spares unless raw. While not generated: the voice
    // budget (the slots any strategy's running voices leave, less the reserve unless raw).
    int getNumFreeSlots(int strategy, bool raw) const noexcept;
    std::int64_t getMemSize() const noexcept { return m_sharedBytes + m_instanceBytes; }
    // [audio] The owner of a slot in use to give way for newVoice (null: none), by kill mode
    // (BVoiceLimit::eKillMode) 0 any (largest event id), 1 oldest, 2 newest (start frame), 3 highest, 4 lowest note;
    // ties keep the lower slot. While not generated: the voice budget's choice, the oldest
    // playing voice of the new voice's instrument that runs a time machine pro of strategy.
    BVoice* getVoiceToBeKilledNext(BVoice* newVoice, int strategy, int mode) const noexcept;

    bool isGenerated() const noexcept { return m_generated; }
    float getSampleRate() const noexcept { return m_sampleRate; }
    std::int32_t getMaxFrames() const noexcept { return m_maxFrames; }
    std::int64_t getSharedInputBytes() const noexcept { return m_sharedBytes; }
    // Render thread t's channel c of the shared input buffer (null while not generated).
    float* sharedInput(int thread, int channel) const noexcept;
    // Bytes of the shared input buffer for channels x maxFrames per thread.
    static std::int64_t SharedInputBytes(unsigned channels, std::int32_t maxFrames, int threads) noexcept;
    int channelsOf(int strategy) const noexcept { return strategy == 1 ? m_channels1 : m_channels0; }

    // [audio] The first free slot of strategy, now in use by voice; null when none is free or
    // nothing is generated. At most 256 compare-and-swap attempts.
    TM3VoiceData* claimSlot(int strategy, BVoice* voice) noexcept;
    // [audio] Gives a claimed slot back.
    static void releaseSlot(TM3VoiceData* slot) noexcept;
    TM3VoiceData* slotAt(int index) noexcept { return m_generated ? m_slots.At(index) : nullptr; }

    // ---- voice budget ----
    // [audio] A voice of `strategy` starts or stops; strategies outside 0..7 are ignored, counts
    // never fall below 0.
    void voiceStarted(int strategy) noexcept;
    void voiceStopped(int strategy) noexcept;
    int getNumRunningVoices(int strategy) const noexcept;
    // [control, slot suspended] The instrument's mix of time-machine-pro groups, standard and HQ;
    // both 0 releases the budget. Every call counts as one reallocation.
    void adapt(int numStandardGroups, int numHQGroups) noexcept;
    int getNumGroups(bool hq) const noexcept { return m_groups[hq ? 1 : 0]; }
    // Ready once slots exist or a group mix has been made.
    bool isReady() const noexcept { return m_generated || m_groups[0] + m_groups[1] > 0; }
    // The strategy of a voice's time machine pro (0 efficient, 1 pro); -1 for any other machine.
    static int StrategyOf(const BVoice& voice) noexcept;
    std::uint32_t getNumAdaptations() const noexcept { return m_adaptations; }

private:
    bool generateLocked(unsigned channels);
    bool destroyLocked();
    unsigned runVoiceAllocationLocked(int strategy, unsigned voices);
    int countNonEmpty(int strategy) const noexcept;
    static BVoice* oldestRunning(const BVoice* newVoice, int strategy) noexcept;

    std::int32_t m_maxFrames = 0;
    std::int32_t m_voices0 = 8;
    std::int32_t m_channels0 = 2;
    std::int32_t m_voices1 = 4;
    std::int32_t m_channels1 = 2;
    float m_sampleRate;
    bool m_generated = false;
    std::mutex m_mutex;
    std::int64_t m_sharedBytes = 0;
    std::int64_t m_instanceBytes = 0;
    BHeapMemAligned* m_sharedMem = nullptr;
    float* m_sharedBlock = nullptr;
    BHeapArray<TM3VoiceData> m_slots;

    std::atomic<std::int32_t> m_running[kNumStrategies];
    std::int32_t m_groups[2] = {0, 0};
    std::uint32_t m_adaptations = 0;
};
