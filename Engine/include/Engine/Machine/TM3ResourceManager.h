#pragma once
// TM3ResourceManager: the voice budget of one instrument's time-stretching machines: how many
// voices each quality strategy runs at the moment, which the instrument saves. A 200-byte object
// from the global real-time pool, owned by the instrument (BPoolNew / BPoolDelete). Counts are
// changed by the audio thread as voices start and stop and read by the control thread (atomics);
// the group mix the budget is made for is written and read on the control side only.

#include <atomic>
#include <cstdint>

struct BVoice;

class TM3ResourceManager {
public:
    static constexpr int kNumStrategies = 8;

    explicit TM3ResourceManager(float sampleRate) noexcept;

    // [audio] A voice of `strategy` starts or stops; strategies outside 0..7 are ignored, counts
    // never fall below 0.
    void voiceStarted(int strategy) noexcept;
    void voiceStopped(int strategy) noexcept;
    // Voices of one strategy; 0 outside 0..7.
    int getNumActiveVoices(int strategy) const noexcept;
    float getSampleRate() const noexcept { return m_sampleRate; }
    // [control, slot suspended] The engine's new rate, taken when it differs by more than 0.01;
    // the per-voice resources rebuilt for it come with the pro machine.
    void updateSampleRate(float rate) noexcept;
    // [control, slot suspended] The instrument's mix of time-machine-pro groups, standard and HQ;
    // both 0 releases the budget. Every call counts as one reallocation. The per-voice resources
    // themselves come with the pro machine.
    void adapt(int numStandardGroups, int numHQGroups) noexcept;
    int getNumGroups(bool hq) const noexcept { return m_groups[hq ? 1 : 0]; }

    // The time-stretch voice slots all strategies share, two of them held back for a voice that
    // must start while the others are taken.
    static constexpr int kNumSlots = 256;
    static constexpr int kNumReservedSlots = 2;
    // Ready once a group mix has been made (adapt with a group).
    bool isReady() const noexcept { return m_groups[0] + m_groups[1] > 0; }
    // Slots no voice of any strategy takes (each voice takes one); negative when over-committed. With countReserved the reserved slots count as free.
    int getNumFreeSlots(int strategy, bool countReserved) const noexcept;
    // [audio] The voice given up when `strategy` is over-committed: the oldest playing voice of the
    // new voice's instrument that runs a time machine pro of that strategy, other than the new
    // voice; null when there is none. killMode is accepted for the callers.
    static BVoice* getVoiceToBeKilledNext(const BVoice* newVoice, int strategy, int killMode) noexcept;
    // The strategy of a voice's time machine pro (0 efficient, 1 pro); -1 for any other machine.
    static int StrategyOf(const BVoice& voice) noexcept;
    std::uint32_t getNumAdaptations() const noexcept { return m_adaptations; }

private:
    float m_sampleRate;
    std::atomic<std::int32_t> m_active[kNumStrategies];
    std::int32_t m_groups[2] = {0, 0};
    std::uint32_t m_adaptations = 0;
    [[maybe_unused]] std::uint8_t m_reserved[200 - sizeof(float) - kNumStrategies * sizeof(std::int32_t) -
                                             3 * sizeof(std::int32_t)] = {};
};

static_assert(sizeof(TM3ResourceManager) == 200);
