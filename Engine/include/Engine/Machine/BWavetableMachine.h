#pragma once
// BWavetableMachine: the wavetable oscillator (source mode 2). Its wavetable is the zone's sample
// read as a run of single cycles of 2048 frames; the position selects the cycle. The running
// object is a voice's copy of its group's source template, filled on the voice's render thread;
// this form reads the cycles with linear interpolation (no warp, no mip-maps).

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BWavetableMachineEnums.h"

struct BVoice;

class BWavetableMachine : public BMachineBase {
public:
    static constexpr int kCycleFrames = 2048;

    BWavetableMachine() noexcept { sourceMode = 2; }

    // A sample shorter than one cycle holds no wavetable.
    bool IsUseable() const override;
    bool IsWavetableMachine() const noexcept override { return true; }
    // [control] The settings of the source-mode block, before modulation: position 0..1 over the
    // cycles, warp factor and inharmonic factor (unity values).
    void SetWavetablePosition(float value) noexcept { position = value; }
    void SetWarpFactor(float value) noexcept { m_warpFactor = value; }
    void SetInharmonicFactor(float value) noexcept { m_inharmonicFactor = value; }
    float GetWavetablePosition() const noexcept { return position; }
    float GetWarpFactor() const noexcept { return m_warpFactor; }
    float GetInharmonicFactor() const noexcept { return m_inharmonicFactor; }
    // [control] The rest of the source-mode block's wavetable settings: warp mode, start phase
    // and its randomness 0..1, interpolation quality 0..3, inharmonic mode.
    void SetWarpMode(BWavetableMachineEnums::WarpMode mode) noexcept { m_warpMode = mode; }
    void SetStartPhase(float value) noexcept { m_startPhase = value; }
    void SetStartPhaseRandom(float value) noexcept { m_startPhaseRandom = value; }
    void SetInterpolationQuality(int quality) noexcept { m_interpolationQuality = quality; }
    void SetInharmonicMode(bool on) noexcept { m_inharmonicMode = on; }
    BWavetableMachineEnums::WarpMode GetWarpMode() const noexcept { return m_warpMode; }
    float GetStartPhase() const noexcept { return m_startPhase; }
    float GetStartPhaseRandom() const noexcept { return m_startPhaseRandom; }
    int GetInterpolationQuality() const noexcept { return m_interpolationQuality; }
    bool GetInharmonicMode() const noexcept { return m_inharmonicMode; }
    // [audio] The oscillator frequency in Hz.
    void SetFrequency(float hz) noexcept { m_frequency = hz; }
    float GetFrequency() const noexcept { return m_frequency; }
    // [audio] Modulation of the block, one value per 32 frames, or null (unmodulated).
    void SetWaveTablePositionModData(const float* buffer) noexcept { m_positionMod = buffer; }
    void SetWarpModData(const float* buffer) noexcept { m_warpMod = buffer; }
    void SetInharmonicModData(const float* buffer) noexcept { m_inharmonicMod = buffer; }
    const float* GetWaveTablePositionModData() const noexcept { return m_positionMod; }
    const float* GetWarpModData() const noexcept { return m_warpMod; }
    const float* GetInharmonicModData() const noexcept { return m_inharmonicMod; }
    // [audio] Writes outputs[c] from frame 0, the frequency times pitchMod[i] when given;
    // `frames` holds the frames asked and on return the frames not produced (all of them
    // without a usable wavetable; an oscillator never ends).
    void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& frames, const float* pitchMod);

    // Wavetable position 0..1 over the cycles, before modulation.
    float position = 0.0f;

private:
    float m_frequency = 0.0f;
    float m_warpFactor = 0.0f;
    float m_inharmonicFactor = 0.0f;
    BWavetableMachineEnums::WarpMode m_warpMode = BWavetableMachineEnums::Linear;
    float m_startPhase = 0.0f;
    float m_startPhaseRandom = 0.0f;
    int m_interpolationQuality = 2;
    bool m_inharmonicMode = false;
    double m_phase = 0.0;
    const float* m_positionMod = nullptr;
    const float* m_warpMod = nullptr;
    const float* m_inharmonicMod = nullptr;
};
