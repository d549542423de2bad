#pragma once
// BEffectCabinet: the speaker cabinet (effect type 23): per channel pair a cascade of 23
// second-order sections built from a pole/zero row of the chosen setup, a two-band tone section,
// and a small stereo room of two tapped delay lines with cross feedback. A change of filter row
// or size on a copy fades out, waits in silence and fades in, so the filters never switch
// audibly; treble, bass and air ramp.
//
// Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase: SetCabinet, Initialize,
// the channel setters and the delay-memory calls on the control side while the audio thread
// cannot use the object (or in the voice set-up); Process and CopyCoefficients on the audio side
// (the rebuild after a setup change's fade-out computes coefficients only). The delay memory is
// one block taken from the object's pool: the global pool, or the voice pool for a voice's copy
// (ReplaceDelayMem). Byte copies share the block pointer until ReplaceDelayMem or
// ForgetDelayMem.

#include "Core/BHeapMem.h"
#include "Engine/Effect/BEffectBase.h"

#include <cstdint>

class BPoolMem;

class BEffectCabinet : public BEffectBase {
public:
    static constexpr int kNumSetups = 11;
    static constexpr int kNumSections = 23;
    static constexpr int kRowFloats = kNumSections * 8 + 1;
    static constexpr int kNumStages = 12;
    static constexpr int kMaxPairs = 8;
    static constexpr int kNumCabinets = 26;
    static constexpr int kNumSpeakers = 5;
    static constexpr int kNumMicPositions = 5;
    static constexpr int kLibraryRows = 454;

    enum tFade : std::int16_t { kFadeIdle = 0, kFadeOut = 1, kFadeOutRebuild = 2, kFadeSilent = 3, kFadeIn = 4 };

    struct Setup {
        std::int32_t cabinet;
        std::int32_t speaker;
        std::int32_t mic;
        std::int32_t picture; // editor panel only
        const char* sizeLabel;
        const char* name;
        const char* micLabel;
    };
    static const Setup s_Setups[kNumSetups];
    // The filter row of a cabinet, speaker and microphone position (-1 outside the table or where
    // no row is held).
    static int FilterRow(int cabinet, int speaker, int mic) noexcept;
    // The 185 floats of a row: 23 sections of zero 1, zero 2, pole 1, pole 2 (real, imaginary;
    // analog roots in Hz), then the row gain. Null for a row the library does not hold.
    static const float* FilterRowData(int row) noexcept;

    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Treble and bass -1..1.
    static float NatToUnity_TB(float x);
    static float UnityToNat_TB(float u);

    // The values of SetCabinet, in the order of its arguments.
    struct Values {
        float size = 0.0f;
        float air = 0.0f;
        float treble = 0.0f; // -1..1
        float bass = 0.0f;   // -1..1
        std::int32_t cabinetType = 0;
    };

    BEffectCabinet() noexcept;
    ~BEffectCabinet() override;
    BEffectCabinet(const BEffectCabinet&) = delete;
    BEffectCabinet& operator=(const BEffectCabinet&) = delete;

    // [control, audio in a fade's rebuild] Stores the values and builds every coefficient: the
    // sections at once, gains and tone as ramp targets. A type outside 0..10 is clamped.
    void SetCabinet(float size, float air, float treble, float bass, std::int32_t cabinetType) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] Rate, reset, no coefficients (silence until SetCabinet), SetSampleRate.
    void Initialize(float rate) override;
    // [control] Rate and SetSampleRate only.
    void UpdateSampleRate(float rate) override;
    // [control] Ramp length, line length and taps, room filters; a held delay block is taken
    // again at the new size from the same pool.
    void SetSampleRate(float fs) noexcept;
    void Reset() override;
    // [audio] From the template of this copy (see the fades above).
    void CopyCoefficients(BSoundObj* from) override;
    // Counts ([control]; the audio path sets them every block too). The delay memory is kept
    // while it holds the lines of the input count, otherwise taken anew from the object's pool.
    void SetNumChannels(int channels) override;
    void SetNumChannelsIn(int channels) override;

    void Process(BProcessData& data, bool replace) override;
    // [audio] The signal chain of every channel pair for `count` frames from `start` into the
    // record's scratch channels.
    void ProcessInt(BProcessData& data, int start, int count, bool flag) noexcept;
    // [audio] Starts the 50 ms ramps of gains and tone.
    void StartSmooth() noexcept;
    void SetHasSignal(bool signal) override;
    // The base's answer; when that is false, whether the room's taps still carried signal.
    bool GetHasSignal() const override;

    // ---- delay memory ----
    // (Input channels made even, at least 2) x line length x 4.
    unsigned GetNumBytesReqDelayMem() const noexcept;
    // [voice set-up] For a byte copy: forgets the block without freeing it (it belongs to the
    // object copied from), takes GetNumBytesReqDelayMem() bytes from `pool` and points the lines
    // into them. Contents are not cleared: the caller resets or copies them.
    void ReplaceDelayMem(BPoolMem* pool) noexcept;
    // [voice set-up, synced job] Frees the block.
    void DiscardDelayMem() noexcept;
    // [voice set-up] Drops the block without freeing it: a byte copy of this object owns it now.
    void ForgetDelayMem() noexcept;
    // [synced job] A block from `pool` with the lines' contents; the old block is freed. False
    // (and no memory) when `pool` has no room.
    bool MoveDelayMemTo(BPoolMem* pool) noexcept;
    // The object as a cabinet when its class id says so; null otherwise.
    static BEffectCabinet* OfClassId(BSoundObj* object) noexcept;
    bool HasDelayMem() const noexcept { return m_delayMem.IsAllocated(); }
    const float* DelayMemBlock() const noexcept { return static_cast<const float*>(m_delayMem.GetBlock()); }

    // ---- read-outs ----
    int GetDelayLineLength() const noexcept { return m_lineLength; }
    const std::int32_t* GetLeftTaps() const noexcept { return m_tapsLeft; }
    const std::int32_t* GetRightTaps() const noexcept { return m_tapsRight; }
    int GetFadeState() const noexcept { return m_fade; }
    int GetFilterRow() const noexcept { return m_row; }
    int GetSetupIndex() const noexcept { return m_setup; }
    float GetSizeScale() const noexcept { return m_sizeScale; }
    // Lanes: left dry, right dry, left room send, right room send.
    float GetGainTarget(int lane) const noexcept { return m_gainTarget[lane & 3]; }
    float GetGainCurrent(int lane) const noexcept { return m_gainCur[lane & 3]; }
    // Lanes: b1, b2, c, d of the tone section.
    float GetToneTarget(int lane) const noexcept { return m_toneTarget[lane & 3]; }
    bool GetRoomSignal() const noexcept { return m_roomSignal; }

private:
    struct PairState {
        alignas(16) float handOver[4];
        alignas(16) float s1[kNumStages][4];
        alignas(16) float s2[kNumStages][4];
        float roomHp[2];
        float roomLp[2];
        float* line[2];
    };

    void controlStep() noexcept;
    void applyFade(BProcessData& data) noexcept;
    bool takeDelayMem(bool zero) noexcept;
    void fitDelayMem() noexcept;
    void pointLines() noexcept;
    void clearPairStates(bool pointers) noexcept;

    bool m_freshReset = false;
    bool m_roomSignal = false;
    float m_peaks[4] = {};
    std::int32_t m_lineLength = 0;
    BHeapMem m_delayMem;
    BPoolMem* m_pool = nullptr;
    std::int16_t m_fade = kFadeIdle;
    std::int32_t m_silentLeft = 0;
    float m_omegaScale = 0.0f; // 6.283 / rate
    float m_stepFactor = 0.0f;
    std::int32_t m_row = -1;
    float m_sizeScale = -1.0f;
    std::int32_t m_setup = -1;
    Values m_values;
    bool m_smoothRequest = false;
    std::int32_t m_rampPeriods = 1;
    std::int32_t m_rampLeft = 0;
    alignas(16) float m_gainCur[4] = {};
    alignas(16) float m_gainInc[4] = {};
    alignas(16) float m_gainTarget[4] = {};
    alignas(16) float m_toneCur[4] = {};
    alignas(16) float m_toneInc[4] = {};
    alignas(16) float m_toneTarget[4] = {};
    // Per vector stage j: section 22 - 2j in lanes 0-1, section 23 - 2j in lanes 2-3 (stage 0:
    // the tone section, written per frame).
    alignas(16) float m_b1[kNumStages][4] = {};
    alignas(16) float m_b2[kNumStages][4] = {};
    alignas(16) float m_c[kNumStages][4] = {};
    alignas(16) float m_d[kNumStages][4] = {};
    std::int32_t m_mask = 0;
    std::int32_t m_writePos = 0;
    std::int32_t m_tapsLeft[4] = {};
    std::int32_t m_tapsRight[4] = {};
    float m_roomHpCoef = 0.0f;
    float m_roomLpCoef = 0.0f;
    PairState m_pairs[kMaxPairs] = {};
};
