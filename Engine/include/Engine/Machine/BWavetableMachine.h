#pragma once
// BWavetableMachine: the playback machine of the wavetable source mode (2). A voice plays the
// wavetable oscillator over the mip-mapped frames of its sample's WavetableData instead of the
// sample itself: a position selects and blends frames, a warp mode shapes the phase, four
// interpolation qualities, and an inharmonic mode shifts all partials by one frequency.
// The group's template receives the settings on the control thread (or inside synchronised
// jobs); each voice plays a copy, filled on the voice's render thread, which alone touches it
// within a block. The fill resolves the settings once per block into a loop specialised by
// quality, warp mode, inharmonic mode and which modulation inputs are present, so the per-frame
// loop tests no setting. Nothing here allocates or locks on the render path.

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Machine/BWavetableMachineEnums.h"
#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include <cstdint>

struct BVoice;

class BWavetableMachine : public BMachineBase {
public:
    using Quality = ov::moldari::dsp::WavetableOscillator::Quality;
    using InharmonicMode = ov::moldari::dsp::WavetableOscillator::InharmonicMode;
    using WarpMode = ov::moldari::dsp::wavetable::WarpMode;

    // Bits of the loop's modulation mask: which per-block inputs the loop reads.
    enum ModulationTablePresent : unsigned {
        kPitchPresent = 1u,
        kWarpPresent = 2u,
        kInharmonicPresent = 4u,
        kPositionPresent = 8u,
    };

    // Ramps control values over steps of 32 frames with per-frame increments. Slot order of the
    // parameter smoother: position, warp factor, frequency, inharmonic factor; of the modulation
    // smoother: position, warp factor, a spare value, inharmonic factor.
    struct Smoother {
        enum State : std::int32_t { kIdle = 0, kRequested = 1, kStarted = 2, kRunning = 3, kFinished = 4 };
        static constexpr int kPosition = 0;
        static constexpr int kWarp = 1;
        static constexpr int kFrequency = 2;
        static constexpr int kInharmonic = 3;

        float current[4] = {};
        float increment[4] = {};
        float target[4] = {};
        bool newTarget = false;
        bool ramping = false;
        std::int32_t remainingSteps = 0;
        std::int32_t stepsPerRamp = 1;
        float stepScale = 1.0f / 32.0f;
        std::int32_t state = kIdle;

        void Clear() noexcept;
        // Ramp length for `seconds` at `rate`: max(1, round(seconds x rate / 32)) steps.
        void SetRampLength(double seconds, float rate) noexcept;
        // Sets slot k's target; a change asks for a ramp.
        void Request(int k, float value) noexcept;
        // Current and target at once, no ramp.
        void Jump(int k, float value) noexcept;
        // [audio] At every 32-frame step: starts a requested ramp or counts one down.
        void Step() noexcept;
        // [audio] Every frame.
        void Advance() noexcept
        {
            for (int k = 0; k < 4; ++k)
                current[k] += increment[k];
        }
    };

    BWavetableMachine() noexcept { sourceMode = 2; }
    BWavetableMachine(const BWavetableMachine&) = default;
    BWavetableMachine& operator=(const BWavetableMachine&) = delete;
    ~BWavetableMachine() override = default;

    // [control] Rate, both smoothers cleared, ramp lengths, oscillator rate.
    void Initialize(float rate) override;
    // [control] Rate and ramp lengths; the smoothers keep their contents.
    void UpdateSampleRate(float rate) override;
    // [audio] Takes a template wavetable machine's settings; the parameter smoother ramps the
    // position, warp and inharmonic factor to them.
    void CopyCoefficients(BSoundObj* from) override;
    bool IsWavetableMachine() const noexcept override { return true; }
    // [audio] Takes the wavetable of wavetableInfo and starts the oscillator at the start phase
    // (plus its random part); the position argument is not used.
    void Reset(double position) noexcept override;
    // An oscillator has no source position.
    double GetCurTargetPos() const noexcept override { return 0.0; }

    // [control] The settings of the source-mode block; they take effect at CopyCoefficients or
    // Reset.
    void SetWarpMode(WarpMode mode) noexcept { warpMode = mode; }
    void SetWavetablePosition(float value) noexcept { wavetablePosition = value; }
    void SetWarpFactor(float value) noexcept { warpFactor = value; }
    void SetStartPhase(float value) noexcept { startPhase = value; }
    void SetStartPhaseRandom(float value) noexcept { startPhaseRandom = value; }
    void SetInterpolationQuality(Quality quality) noexcept { interpolationQuality = quality; }
    void SetInterpolationQuality(int quality) noexcept { interpolationQuality = quality; }
    void SetInharmonicMode(bool on) noexcept { inharmonicMode = on; }
    void SetInharmonicFactor(float value) noexcept { inharmonicFactor = value; }
    // [audio] The oscillator frequency in Hz: the first call after a Reset of a machine that had
    // none sets it at once, later ones ramp to it.
    void SetFrequency(float hz) noexcept;
    // [audio] The block's modulation (one value per 32 frames, the modulated parameter value),
    // or null when the parameter is not modulated in this block.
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
    float GetFrequency() const noexcept { return frequency; }
    const float* GetWaveTablePositionModData() const noexcept { return positionModData; }
    const float* GetWarpModData() const noexcept { return warpModData; }
    const float* GetInharmonicModData() const noexcept { return inharmonicModData; }
    const ov::moldari::dsp::WavetableOscillator& GetOscillator() const noexcept { return oscillator; }
    const Smoother& GetParameterSmoother() const noexcept { return parameterSmoother; }
    const Smoother& GetModulationSmoother() const noexcept { return modulationSmoother; }
    const ov::moldari::dsp::wavetable::WavetableData* GetWavetable() const noexcept { return wavetable; }

    // [audio] Renders `count` frames into out[c] for every channel of the voice's sample (the
    // same value in each), the frequency times pitch[i] when pitch is given; returns with count
    // 0: an oscillator never ends. Without a wavetable the frames are silent.
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& count, const float* pitch);

    // The dispatch's second level, by settings; picks the loop by the modulation mask.
    template <Quality Q, WarpMode W, InharmonicMode I>
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& count, const float* pitch);
    // The render loop of one setting and modulation mask (WavetableRenderLoop.h).
    template <unsigned Mask, Quality Q, WarpMode W, InharmonicMode I>
    void FillBufferFast_fwd(BProcessData& data, BVoice& voice, float** out, int& count, const float* pitch);

private:
    void UpdateRampLengths(float rate) noexcept;

    ov::moldari::dsp::WavetableOscillator oscillator;
    float warpFactor = 0.0f;
    float wavetablePosition = 0.0f;
    float startPhaseRandom = 0.0f;
    float startPhase = 0.0f;
    float frequency = 0.0f;
    float inharmonicFactor = 0.5f;
    bool inharmonicMode = false;
    std::int32_t interpolationQuality = Quality::Best;
    WarpMode warpMode = ov::moldari::dsp::wavetable::Linear;
    bool firstBlock = false;
    const float* positionModData = nullptr;
    const float* warpModData = nullptr;
    const float* inharmonicModData = nullptr;
    const ov::moldari::dsp::wavetable::WavetableData* wavetable = nullptr;
    Smoother parameterSmoother;
    Smoother modulationSmoother;
};
