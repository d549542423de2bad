#pragma once
// BEffectSurroundPanner: the surround panner (type 6, class id 0x40600). It spreads its input
// channels over the channels of a speaker set-up; until the panning law comes, each output
// channel takes input channel (c mod inputs). Its output channel count (set by the caller from
// the bus or group layout) decides a group's channel count. Pool-allocated, owned by a BSoundObjContainer; threads as BEffectBase.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BSurroundField.h"

#include <cstdint>

class BEffectSurroundPanner : public BEffectBase {
public:
    // [start-up] The panner's process-wide set-up; its speaker fields are constant data, so there
    // is nothing to prepare yet. Called once before any engine exists.
    static void Initialize() noexcept {}
    using BEffectBase::Initialize;
    static constexpr int kNumSetups = BSurroundField::kNumPresets;

    enum eVolumeAlgorithm : std::int32_t { kVolumeConstPower = 0, kVolumeSinusoid = 1, kVolumeLogarithmic = 2 };
    // How the editor's field follows the mouse, 0..6.
    enum eMouseMode : std::int32_t { kMouseModeFirst = 0, kMouseModeDefault = 3, kMouseModeLast = 6 };

    // One second-order section of the LFE crossover: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
    struct LFESection {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    };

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

    // [stopped] Takes the whole state of a parameter block: fields, LFE gain and crossover,
    // offsets and switches. A new speaker or source count, or a change of the speaker-delay or
    // Doppler switch, rebuilds the delay lines unless keepDelayLines is set.
    void SetSurroundPanner(const BSurroundField& speakerField, const BSurroundField& sourceField, float size,
                           float divergence, float lfeXOverFreq, float lfeVolume, bool useSpeakerDelays,
                           bool useAirAbsorption, bool useDopplerEffect, float amountAir, float amountDelay,
                           float amountDoppler, eVolumeAlgorithm volumeAlgorithm, eMouseMode mouseMode,
                           float offsetX, float offsetY, float offsetDistance, float offsetAzimuth,
                           bool keepDelayLines) noexcept;
    // x, y and azimuth limited to -1..1, distance to 0..1.
    void SetOffset(float x, float y, float distance, float azimuth) noexcept;
    // [stopped] Lays the delay lines out for the current speakers, sources and switches.
    void SetupDelayLines() noexcept;

    const BSurroundField& Speakers() const noexcept { return m_state.speakers; }
    const BSurroundField& Sources() const noexcept { return m_state.sources; }
    float LFEGain() const noexcept { return m_state.lfeGain; }
    const LFESection& LFEFilter(int section) const noexcept { return m_state.lfe[section & 1]; }
    float DivergenceFactor() const noexcept { return m_state.divergenceFactor; }
    float SizeTerm() const noexcept { return m_state.sizeTerm; }
    float OffsetX() const noexcept { return m_state.offsetX; }
    float OffsetY() const noexcept { return m_state.offsetY; }
    float OffsetDistance() const noexcept { return m_state.offsetDistance; }
    float OffsetAzimuth() const noexcept { return m_state.offsetAzimuth; }
    bool UsesSpeakerDelays() const noexcept { return m_state.useSpeakerDelays; }
    bool UsesDopplerEffect() const noexcept { return m_state.useDopplerEffect; }
    float AmountAir() const noexcept { return m_state.amountAir; }
    float AmountDelay() const noexcept { return m_state.amountDelay; }
    // How often the delay lines were laid out; tells a rebuild from a value change.
    int DelayLineLayouts() const noexcept { return m_delayLineLayouts; }

    void CopyCoefficients(BSoundObj* from) override;
    void Process(BProcessData& data, bool replace) override;

    // ---- voice effects (BDspVoiceEfx.cpp) ----
    // [audio] The block's offset modulation buffers (one value per 32 frames, null: unmodulated),
    // handed over before every Process of a voice's copy; the panning law will read them.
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
    void computeLFEFilter(float frequency) noexcept;

    std::int32_t m_setup = 0;
    float* m_modOffsetX = nullptr;
    float* m_modOffsetY = nullptr;
    float* m_modOffsetDistance = nullptr;
    float* m_modOffsetAzimuth = nullptr;
    // What a parameter block sets; the coefficient copy hands it on to the running object.
    struct State {
        BSurroundField speakers;
        BSurroundField sources;
        float sizeTerm = 0.1f;
        float divergenceFactor = 1.5f;
        float lfeGain = 1.0f;
        LFESection lfe[2];
        bool lfeUpdate = false;
        bool useSpeakerDelays = false;
        bool useAirAbsorption = true;
        bool useDopplerEffect = false;
        float amountAir = 0.5f;
        float amountDelay = 0.5f;
        float amountDoppler = 0.5f;
        eVolumeAlgorithm volumeAlgorithm = kVolumeSinusoid;
        eMouseMode mouseMode = kMouseModeDefault;
        float offsetX = 0.0f;
        float offsetY = 0.0f;
        float offsetDistance = 0.0f;
        float offsetAzimuth = 0.0f;
    } m_state;
    static bool sameLayout(const State& a, const State& b) noexcept;
    int m_delayLineLayouts = 0;
    // Set by a new state, read and cleared by the coefficient copy into the running object.
    bool m_parametersChanged = false;
};
