#pragma once
// BEffectSurroundPanner: the surround panner (type 6, class id 0x40600). Every input channel is
// a source placed in a square room, every output channel a speaker of a BSurroundField layout.
// Each source reaches each speaker through a distance-based gain law, optionally through an
// air-absorption low-pass, a Doppler delay per source and a delay per source-speaker path; the
// "LF" speakers take the sum of the sources through a fourth-order crossover low-pass, each with
// its own filter state.
//
// The speaker lines of one source all carry the same signal (the source after air and Doppler),
// so they share one ring and keep their own read positions and glides; the Doppler line of a
// source is a second ring. A block is worked in pieces: a ring takes a piece before its paths read
// it, and is longer than the longest delay by a piece.
//
// Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase. The delay memory comes
// from the object's pool (the global pool; a voice's copy of a group panner takes its own from
// the voice pool through ReplaceDelayMem). It is replaced only while the audio side cannot use
// the object (engine suspended, synchronised job or voice set-up).

#include "Core/BHeapMem.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BSurroundField.h"

#include <cstdint>

class BPoolMem;

class BEffectSurroundPanner : public BEffectBase {
public:
    static constexpr int kMaxSources = BSurroundField::kMaxSpeakers;
    static constexpr int kMaxSpeakers = BSurroundField::kMaxSpeakers;
    static constexpr int kTableSize = 1025;
    // Distances in the unit square are scaled so that the half diagonal, centre to corner, is
    // about 0.83 and the full width about 1.18.
    static constexpr float kDistanceScale = 1.1785113f;
    // Per-frame share of the way a speaker gain moves towards its target.
    static constexpr float kGainGlide = 0.00055555557f;
    // A block is worked in pieces of at most this many frames; a line takes a piece's signal
    // before its paths read it, so its ring is longer than the longest delay by a piece.
    static constexpr int kPieceFrames = 256;
    static constexpr int kRingSlack = kPieceFrames + 4;

    // [start-up] Fills the sine and arc-sine tables (once per process).
    static void Initialize() noexcept;
    static constexpr int kNumSetups = BSurroundField::kNumPresets;

    enum eVolumeAlgorithm : std::int32_t { kVolumeConstPower = 0, kVolumeSinusoid = 1, kVolumeLogarithmic = 2 };
    // How the editor's field follows the mouse, 0..6; not used by processing.
    enum eMouseMode : std::int32_t { kMouseModeFirst = 0, kMouseModeDefault = 3, kMouseModeLast = 6 };

    // One second-order section of the LFE crossover: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
    struct LFESection {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    };

    // A fractional delay line that glides towards its target delay.
    struct DelayLine {
        float readPos = 0.0f;
        float* buffer = nullptr;
        float glideRatio = 1.0f;
        std::int32_t glideCount = 0;
    };

    BEffectSurroundPanner() noexcept;
    ~BEffectSurroundPanner() override;

    // Output channels of a speaker set-up (its speakers); 0 outside 0..41.
    static int ChannelsOfSetup(int setup) noexcept;

    // ---- conversions (any thread) ----
    // Size 0.1..1.
    static float NatToUnity_Size(float x);
    static float UnityToNat_Size(float u);
    // LFE gain -36..36 dB.
    static float NatToUnity_Gain(float x);
    static float UnityToNat_Gain(float u);
    // Offset angle -1..1 shown as -180..180.
    static void NatToDisplay_Azi(float x, char* text);
    static float DisplayToNat_Azi(char* text);

    // Set-ups outside 0..41 are ignored.
    void SetSpeakerSetup(int setup) noexcept;
    int GetSpeakerSetup() const noexcept { return m_setup; }

    // [control] Delay-line length L = 32 ms + 1 frame, the crossover at the new rate.
    void Initialize(float rate) override;
    // [control] Clears the crossover state; the delay lines are cleared and positioned by the
    // next Process.
    void Reset() override;

    // [stopped] Takes the whole state of a parameter block: fields, LFE gain and crossover,
    // offsets and switches. A new speaker or source count, or a change of the speaker-delay or
    // Doppler switch, rebuilds the delay lines unless keepDelayLines is set.
    void SetSurroundPanner(const BSurroundField& speakerField, const BSurroundField& sourceField, float size,
                           float divergence, float lfeXOverFreq, float lfeVolume, bool useSpeakerDelays,
                           bool useAirAbsorption, bool useDopplerEffect, float amountAir, float amountDelay,
                           float amountDoppler, eVolumeAlgorithm volumeAlgorithm, eMouseMode mouseMode,
                           float offsetX, float offsetY, float offsetDistance, float offsetAzimuth,
                           bool keepDelayLines) noexcept;
    // Stores the raw offsets; the effective ones are x, y and azimuth limited to -1..1, distance
    // to 0..1.
    void SetOffset(float x, float y, float distance, float azimuth) noexcept;
    // [audio] Effective offsets from the raw ones, or, for step >= 0, from the modulation arrays
    // at that control step where they exist.
    void CalcOffset(int step) noexcept;

    // ---- delay memory ----
    // Bytes the current layout takes: one ring per source for the speaker lines (with speaker
    // delays) and one for its Doppler line (with Doppler).
    unsigned GetNumBytesReqDelayMem() const noexcept;
    // [stopped] Frees the delay memory and takes new, cleared memory from the object's pool for
    // the current layout; no memory when the layout needs none or the pool has no room (the
    // panner then runs without delays).
    void SetupDelayLines() noexcept;
    // [stopped, voice set-up] For a byte copy of another panner: forgets the other's delay
    // memory without freeing it, allocates from pool from now on and lays out its own lines.
    void ReplaceDelayMem(BPoolMem* pool) noexcept;
    // [stopped, voice set-up] Gives the delay memory back to its pool.
    void DiscardDelayMem() noexcept;
    // [voice set-up] Forgets the delay memory without freeing it: a byte copy of this object
    // took it over.
    void ForgetDelayMem() noexcept;
    // The object as a panner when its class id says it is one (a voice's object slots hold
    // copies of any class); null otherwise.
    static BEffectSurroundPanner* OfClassId(BSoundObj* object) noexcept;
    bool HasDelayMem() const noexcept { return m_delayMem.IsAllocated(); }
    const float* DelayMemBlock() const noexcept { return static_cast<const float*>(m_delayMem.GetBlock()); }
    // L: the longest delay is L - 1 frames.
    int GetDelayLineLength() const noexcept { return m_lineLength; }
    // Frames of one ring in the delay memory.
    int ringLength() const noexcept { return m_lineLength + kRingSlack; }

    // ---- geometry and gains ----
    // The source's position after the offsets, in the room (0..1 each).
    void GetEffectivePos(int source, float& x, float& y) const noexcept;
    float CalcVolume(int source, int speaker) const noexcept;
    float CalcCircleWeight(int source, int speaker) const noexcept;
    float CalcWeightNorm(int source) const noexcept;
    float CalcCutoffAir(int source) const noexcept;
    // Delay targets in frames (2..L-1) of a source-speaker path and of a source's Doppler line.
    int CalcSpeakerDelay(int source, int speaker) const noexcept;
    int CalcDopplerDelay(int source) const noexcept;
    // The table functions: sine of any angle and arc sine of -1..1.
    static float TableSin(float angle) noexcept;
    static float TableASin(float value) noexcept;

    const BSurroundField& Speakers() const noexcept { return m_state.speakers; }
    const BSurroundField& Sources() const noexcept { return m_state.sources; }
    float LFEGain() const noexcept { return m_state.lfeGain; }
    const LFESection& LFEFilter(int section) const noexcept { return m_state.lfe[section & 1]; }
    float DivergenceFactor() const noexcept { return m_state.power; }
    float SizeTerm() const noexcept { return m_state.sizeFactor; }
    float OffsetX() const noexcept { return m_offsetX; }
    float OffsetY() const noexcept { return m_offsetY; }
    float OffsetDistance() const noexcept { return m_offsetDistance; }
    float OffsetAzimuth() const noexcept { return m_offsetAzimuth; }
    bool UsesSpeakerDelays() const noexcept { return m_state.useSpeakerDelays; }
    bool UsesDopplerEffect() const noexcept { return m_state.useDopplerEffect; }
    bool UsesAirAbsorption() const noexcept { return m_state.useAirAbsorption; }
    float AmountAir() const noexcept { return m_state.amountAir; }
    float AmountDelay() const noexcept { return m_state.amountDelay; }
    float AmountDoppler() const noexcept { return m_state.amountDoppler; }
    eVolumeAlgorithm VolumeAlgorithm() const noexcept { return m_state.volumeAlgorithm; }
    // The smoothed gain of a path (-1 until the path first ran after a reset).
    float CurrentGain(int source, int speaker) const noexcept;
    const DelayLine& SpeakerLine(int source, int speaker) const noexcept
    {
        return m_speakerLines[source & 15][speaker & 15];
    }
    const DelayLine& DopplerLine(int source) const noexcept { return m_dopplerLines[source & 15]; }
    int WriteIndex() const noexcept { return m_writeIndex; }
    // How often the delay lines were laid out; tells a rebuild from a value change.
    int DelayLineLayouts() const noexcept { return m_delayLineLayouts; }

    void CopyCoefficients(BSoundObj* from) override;
    // [audio] The panned block into the record's scratch channels, then the output stage.
    void Process(BProcessData& data, bool replace) override;
    // [audio] Frames [start, start + frames) of every speaker into scratch channel j.
    void ProcessInt(BProcessData& data, int start, int frames, bool replace) noexcept;
    // [audio] Signal from the chain starts the tail count of the delay lines.
    void SetHasSignal(bool signal) override;
    // [audio] True while the chain carries signal or the delay lines still hold some of it.
    bool GetHasSignal() const override;

    // ---- voice effects (BDspVoiceEfx.cpp) ----
    // [audio] The block's offset modulation buffers (one value per 32 frames, null: unmodulated),
    // handed over before every Process of a voice's copy.
    void SetModData(float* x, float* y, float* distance, float* azimuth) noexcept
    {
        m_modOffsetX = x;
        m_modOffsetY = y;
        m_modOffsetDistance = distance;
        m_modOffsetAzimuth = azimuth;
    }
    const float* ModDataOffsetX() const noexcept { return m_modOffsetX; }
    const float* ModDataOffsetY() const noexcept { return m_modOffsetY; }
    const float* ModDataOffsetDistance() const noexcept { return m_modOffsetDistance; }
    const float* ModDataOffsetAzimuth() const noexcept { return m_modOffsetAzimuth; }
    // ---- end of voice effects ----

private:
    // What a parameter block sets; the coefficient copy hands it on to the running object.
    struct State {
        BSurroundField speakers;
        BSurroundField sources;
        float sizeFactor = 0.1f; // 1.1 - size
        float power = 1.5f;      // 2 x divergence
        float lfeXOverFreq = 250.0f;
        float lfeGain = 1.0f;
        LFESection lfe[2];
        bool useSpeakerDelays = false;
        bool useAirAbsorption = true;
        bool useDopplerEffect = false;
        float amountAir = 0.5f;
        float amountDelay = 0.5f;
        float amountDoppler = 0.5f;
        eVolumeAlgorithm volumeAlgorithm = kVolumeSinusoid;
        eMouseMode mouseMode = kMouseModeDefault;
        // As set: offsetX/2, offsetY/2, offsetDistance/2, offsetAzimuth.
        float rawX = 0.0f, rawY = 0.0f, rawDistance = 0.0f, rawAzimuth = 0.0f;
    };
    // The targets of one source towards every speaker.
    struct Targets {
        float gain[kMaxSpeakers];
        std::int32_t speakerDelay[kMaxSpeakers];
        std::int32_t dopplerDelay;
        float airCoef; // pole of the air low-pass
        float airGain; // its feed-forward factor
    };

    static bool sameLayout(const State& a, const State& b) noexcept;
    void computeLFEFilter() noexcept;
    void pointLines() noexcept;
    void initAfterReset() noexcept;
    int activeSources() const noexcept;
    int activeSpeakers() const noexcept;
    bool isLF(int speaker) const noexcept;
    bool modulated() const noexcept;
    void sourcePosition(int source, float& x, float& y) const noexcept; // scaled gain position
    void speakerPosition(int speaker, float& x, float& y) const noexcept;
    void airCoefficients(int source, float& pole, float& gain) const noexcept;
    void computeTargets(int source, Targets& t) const noexcept;
    void lfePass(float* channel, int speaker, int frames) noexcept;
    void airPass(int source, const float* in, float* out, int frames, const Targets& t) noexcept;
    void speakerGlide(DelayLine& line, int writeIndex, int target) const noexcept;
    void dopplerGlide(DelayLine& line, int writeIndex, int target) const noexcept;
    void writeRing(float* ring, int at, const float* x, int frames) const noexcept;
    // Whether every path's gain has reached its target (those that are within reach take it).
    bool gainsSettled(int sources, int speakers) noexcept;
    void invalidateTargets() noexcept { m_targetsValid = false; }

    std::int32_t m_setup = 0;
    State m_state;
    // Effective offsets.
    float m_offsetX = 0.0f, m_offsetY = 0.0f, m_offsetDistance = 0.0f, m_offsetAzimuth = 0.0f;
    float* m_modOffsetX = nullptr;
    float* m_modOffsetY = nullptr;
    float* m_modOffsetDistance = nullptr;
    float* m_modOffsetAzimuth = nullptr;
    bool m_resetPending = false;

    float m_gain[kMaxSources][kMaxSpeakers];
    // The targets of the current positions, kept while nothing they depend on changes.
    Targets m_targets[kMaxSources];
    bool m_targetsValid = false;
    std::int32_t m_targetsSources = 0;
    std::int32_t m_targetsSpeakers = 0;
    // Per "LF" speaker: x1, x2, y1, y2 of both crossover sections.
    float m_lfeState[kMaxSpeakers][2][4] = {};
    // Per source: previous input and output of the air low-pass.
    float m_airState[kMaxSources][2] = {};

    // Frames the delay lines still hold after the signal stopped; -1 idle.
    std::int64_t m_tailCounter = -1;
    std::int32_t m_lineLength = 1412;
    std::int32_t m_writeIndex = 0;
    DelayLine m_speakerLines[kMaxSources][kMaxSpeakers];
    // One per source.
    DelayLine m_dopplerLines[kMaxSources];
    // The layout the delay memory was made for.
    std::int32_t m_linesSpeakers = 0;
    std::int32_t m_linesSources = 0;
    bool m_linesSpeakerDelays = false;
    bool m_linesDoppler = false;
    BHeapMem m_delayMem;
    BPoolMem* m_pool = nullptr;
    int m_delayLineLayouts = 0;
};
