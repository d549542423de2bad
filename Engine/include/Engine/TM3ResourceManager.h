#pragma once
// TM3ResourceManager: the voice budget of one instrument's time-stretching machines: how many
// voices each quality strategy runs at the moment, which the instrument saves. A 200-byte object
// from the global real-time pool, owned by the instrument (BPoolNew / BPoolDelete). Counts are
// changed by the audio thread as voices start and stop and read by the control thread (atomics);
// the group mix the budget is made for is written and read on the control side only.

#include <atomic>
#include <cstdint>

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
    // [control, slot suspended] The instrument's mix of time-machine-pro groups, standard and HQ;
    // both 0 releases the budget. Every call counts as one reallocation. The per-voice resources
    // themselves come with the pro machine.
    void adapt(int numStandardGroups, int numHQGroups) noexcept;
    int getNumGroups(bool hq) const noexcept { return m_groups[hq ? 1 : 0]; }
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
