#pragma once
// BEffectDelay: the legacy delay (effect type 44). One circular line per channel, read a fixed
// distance behind the write position through a one-pole damping filter whose output is fed back
// into the line; in stereo the feedback can cross between the channels (ping-pong). It mixes its
// own dry signal and reports its tail through GetHasSignal. Its conversions between natural
// value, unity value and display text are stateless and callable from any thread.
// Pool-allocated, owned by a BSoundObjContainer. The line memory (1 MiB per channel, locked when
// the system allows) is taken on the control side (Initialize, PrepareChannels) while the audio
// thread cannot use the object; SetDelay and the coefficients are written while the object is
// applied, not while it processes; Process is [audio] and allocates nothing.

#include "Core/BHeapMem.h"
#include "Engine/Effect/BEffectBase.h"

#include <cstdint>

class BPoolMem;

class BEffectDelay : public BEffectBase {
public:
    // Delay time 5..2900 ms.
    static float NatToUnity_Time(float x);
    static float UnityToNat_Time(float u);

    // Longest delay; the line is as long, so positions wrap by masking.
    static constexpr int kMaxDelaySamples = 262144;
    static constexpr int kIndexMask = kMaxDelaySamples - 1;
    // A line sample above this keeps its channel's tail sounding (2^-16).
    static constexpr float kTailFloor = 1.52587891e-05f;
    // Lines, filter states and tail markers; further channels are not processed.
    static constexpr int kMaxLines = 16;

    BEffectDelay() noexcept;
    ~BEffectDelay() override;

    // [control] Time in ms (a synchronised time already taken to ms at the tempo), feedback,
    // damping and pan 0..1, as stored.
    void SetDelay(float timeMs, float feedback, float damping, float pan) noexcept;
    float TimeMs() const noexcept { return m_timeMs; }
    float Feedback() const noexcept { return m_feedback; }
    float Damping() const noexcept { return m_damping; }
    float Pan() const noexcept { return m_pan; }

    // [control] Rate, Reset, then the line memory for the current input channel count.
    void Initialize(float rate) override;
    // [control] Keeps the echo time (the distance is rescaled to the new rate) and clears the lines.
    void UpdateSampleRate(float rate) override;
    // [control] The base's Reset, then empty lines, filter states and tails.
    void Reset() override;
    // [control] Channel counts and, when the count changes, the line memory (none for a template):
    // taken on the calling thread and swapped in through a synchronised job of `manager`.
    void PrepareChannels(int channels, SyncedThreadingJobManager* manager) override;
    // [audio] Channel counts only; channels beyond the prepared lines are not processed.
    void SetNumChannels(int channels) override;
    bool CanDoDryWet() const override { return true; }
    // [audio] The base's copy, then the coefficients and the other's distance applied to this
    // object's own read position; lines, filter states and tails stay.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] True: every input channel's tail restarts from the current read position.
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override { return m_pending > 0; }
    void Process(BProcessData& data, bool replace) override;

    // Whether the line memory is locked into physical memory (false: refused or none).
    bool LinesLocked() const noexcept { return m_linesLocked; }
    int LineChannels() const noexcept { return m_lineChannels; }

    int readPos = 0;
    int writePos = 0;
    float dampingCoef = 0.0f;
    float feedbackCoef = 0.0f;
    // The parameter-only instance of a slot never takes line memory.
    bool isTemplate = false;
    void SetParameterTemplate(bool on) noexcept override { isTemplate = on; }

private:
    static bool takeLines(BHeapMem& memory, int channels) noexcept;
    void useLines(BHeapMem& memory, BPoolMem* pool, int channels) noexcept;
    void clearLines() noexcept;
    void processStereo(BProcessData& data, int frames) noexcept;
    void processChannels(BProcessData& data, int channels, int frames) noexcept;
    void trackTail(int channel, float readSample, int r) noexcept;

    BHeapMem m_memory;
    BPoolMem* m_linesPool = nullptr; // m_memory's pool (null: the general heap)
    int m_lineChannels = 0;
    bool m_linesLocked = false;
    float* m_line[kMaxLines] = {};
    float m_state[kMaxLines] = {};
    std::int32_t m_tailMarker[kMaxLines] = {};
    int m_pending = 0;

    float m_timeMs = 0.0f;
    float m_feedback = 0.0f;
    float m_damping = 0.0f;
    float m_pan = 0.0f;
};
