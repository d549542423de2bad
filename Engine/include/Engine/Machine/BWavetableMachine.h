#pragma once
// BWavetableMachine: the playback machine of the wavetable source mode (2). A voice plays the
// wavetable oscillator over the mip-mapped frames of its sample's WavetableData instead of the
// sample itself: a position selects and blends frames, a warp mode shapes the phase, four
// interpolation qualities, and an inharmonic mode shifts all partials by one frequency.
// The group's template receives the settings on the control thread (or inside synchronised
// jobs); each voice plays a copy, filled on the voice's render thread, which alone touches it
// within a block. The block entry resolves the settings once per block (inharmonic switch, then
// warp mode and quality, then which modulation inputs are present) into one of 1,792 render
// loops, so the per-sample path tests no setting. Nothing here allocates or locks on the render
// path.

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BWavetableMachineEnums.h"
#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

struct BVoice;

// The four-lane linear ramp of the wavetable machine's control values: lanes position, warp
// amount, frequency, inharmonic amount; ticked once per 32-sample control period, advanced every
// sample.
using BControlRamp = OV::AB::SmoothingToolbox<4>;

class BWavetableMachine : public BMachineBase {
public:
    using Quality = ov::moldari::dsp::WavetableOscillator::Quality;
    using InharmonicMode = ov::moldari::dsp::WavetableOscillator::InharmonicMode;
    using WarpMode = ov::moldari::dsp::wavetable::WarpMode;

    // The block's present inputs, one bit each; a render loop per value 0..15.
    enum ModulationTablePresent : unsigned {
        kNothingPresent = 0u,
        kPitchPresent = 1u,
        kWarpPresent = 2u,
        kInharmonicPresent = 4u,
        kPositionPresent = 8u,
        kAllPresent = 15u,
    };

    // Ramp lanes, the same in both ramps.
    static constexpr int position = 0;
    static constexpr int warpAmount = 1;
    static constexpr int frequency = 2;
    static constexpr int inharmonicAmount = 3;
    // Ramp times in seconds: the machine's set values, and the modulation buffers' values.
    static constexpr float kControlRampTime = 0.02f;
    static constexpr float kModulationRampTime = 0.001f;
    static constexpr int kControlPeriod = 32;

    BWavetableMachine() noexcept { sourceMode = 2; }
    BWavetableMachine(const BWavetableMachine&) = default;
    BWavetableMachine& operator=(const BWavetableMachine&) = delete;
    ~BWavetableMachine() override = default;

    // [control] Rate, both ramps cleared, ramp times from the rate, oscillator rate.
    void Initialize(float rate) override;
    // [control] Rate and ramp times; a ramp under way runs on with its increments and count.
    void UpdateSampleRate(float rate) override;
    // [audio] Takes a template wavetable machine's settings; controlRamp glides the position,
    // warp and inharmonic amount to them.
    void CopyCoefficients(BSoundObj* from) override;
    bool IsWavetableMachine() const noexcept override { return true; }
    // [audio] Takes the wavetable of wavetableInfo, places the ramps' lanes at the set values
    // (a pending start request survives) and starts the oscillator at the start phase (plus its
    // random part); the argument is not used.
    void Reset(double unused) noexcept override;
    // An oscillator has no source position.
    double GetCurTargetPos() const noexcept override { return 0.0; }

    // [control] The settings of the source-mode block, stored unchanged; the values reach the
    // ramps at the next Reset (or another machine's CopyCoefficients).
    void SetWarpMode(WarpMode mode) noexcept { warpMode = mode; }
    void SetWavetablePosition(float value) noexcept { wavetablePosition = value; }
    void SetWarpFactor(float value) noexcept { warpFactor = value; }
    void SetStartPhase(float value) noexcept { startPhase = value; }
    void SetStartPhaseRandom(float value) noexcept { startPhaseRandom = value; }
    void SetInterpolationQuality(Quality quality) noexcept { interpolationQuality = quality; }
    void SetInterpolationQuality(int quality) noexcept { interpolationQuality = static_cast<Quality>(quality); }
    void SetInharmonicMode(bool on) noexcept { inharmonicMode = on; }
    void SetInharmonicFactor(float value) noexcept { inharmonicFactor = value; }
    // [audio] The oscillator frequency in Hz: placed at once while controlRamp's frequency target
    // is 0, else ramped to from the next control boundary.
    void SetFrequency(float hz) noexcept;
    // [audio] The block's modulation buffers (one value per started 32 samples), or null when the
    // parameter is not modulated in this block; set before every block.
    void SetWaveTablePositionModData(const float* buffer) noexcept { positionModData = buffer; }
    void SetWarpModData(const float* buffer) noexcept { warpModData = buffer; }
    void SetInharmonicModData(const float* buffer) noexcept { inharmonicModData = buffer; }

    WarpMode GetWarpMode() const noexcept { return warpMode; }
    float GetWavetablePosition() const noexcept { return wavetablePosition; }
    float GetWarpFactor() const noexcept { return warpFactor; }
    float GetStartPhase() const noexcept { return startPhase; }
    float GetStartPhaseRandom() const noexcept { return startPhaseRandom; }
    int GetInterpolationQuality() const noexcept { return interpolationQuality; }
    bool GetInharmonicMode() const noexcept { return inharmonicMode; }
    float GetInharmonicFactor() const noexcept { return inharmonicFactor; }
    float GetFrequency() const noexcept { return frequencyValue; }
    const float* GetWaveTablePositionModData() const noexcept { return positionModData; }
    const float* GetWarpModData() const noexcept { return warpModData; }
    const float* GetInharmonicModData() const noexcept { return inharmonicModData; }
    const ov::moldari::dsp::WavetableOscillator& GetOscillator() const noexcept { return oscillator; }
    const BControlRamp& GetControlRamp() const noexcept { return controlRamp; }
    const BControlRamp& GetModulationRamp() const noexcept { return modulationRamp; }
    const ov::moldari::dsp::wavetable::WavetableData* GetWavetable() const noexcept { return wavetableData; }
    bool IsFirstBlock() const noexcept { return firstBlock; }

    // [audio] The block entry: renders `frames` samples into out[0] and copies them to every
    // further channel of the voice's sample (16 at most), the frequency times pitch[i] when pitch
    // is given; returns with frames 0. Silence without a wavetable or a valid rate.
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames, const float* pitch);
    // The per-mode dispatch: picks the dispatcher by warp mode and quality.
    template <InharmonicMode H>
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames, const float* pitch);
    // The dispatcher of one setting: picks the render loop by the block's present inputs.
    template <Quality Q, WarpMode W, InharmonicMode H>
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames, const float* pitch);
    // The render loop of one setting and mask (Wavetable/WavetableRenderLoop.h).
    template <ModulationTablePresent M, Quality Q, WarpMode W, InharmonicMode H>
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& frames, const float* pitch);
    // The loop's body over a lane policy: the loops run WideLanes; [tests] compare ScalarLanes.
    template <ModulationTablePresent M, Quality Q, WarpMode W, InharmonicMode H, class Lanes>
    void RenderBlock(BVoice& voice, float** out, int& frames, const float* pitch) noexcept;

private:
    void SetRampTimes(float rate) noexcept;
    // Whether a block can render: a rate that is positive and finite, and a table with a frame
    // (with quadrature frames and DC values for each when H is Inharmonic).
    template <InharmonicMode H>
    bool Renderable() const noexcept;

    ov::moldari::dsp::WavetableOscillator oscillator;
    float warpFactor = 0.0f;
    float wavetablePosition = 0.0f;
    float startPhaseRandom = 0.0f;
    float startPhase = 0.0f;
    float frequencyValue = 0.0f;
    float inharmonicFactor = 0.5f;
    bool inharmonicMode = false;
    Quality interpolationQuality = Quality::Best;
    WarpMode warpMode = ov::moldari::dsp::wavetable::Linear;
    bool firstBlock = false;
    const float* positionModData = nullptr;
    const float* warpModData = nullptr;
    const float* inharmonicModData = nullptr;
    const ov::moldari::dsp::wavetable::WavetableData* wavetableData = nullptr;
    BControlRamp controlRamp{};
    BControlRamp modulationRamp{};
};
