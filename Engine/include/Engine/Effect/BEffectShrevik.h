#pragma once
// BEffectShrevik: the Shrevik overdrive pedal (effect type 13), a diode-clipping overdrive. The
// input is freed of DC and split: the driven branch is high-passed at the bass frequency,
// amplified by the drive gain, clipped by curve 0 of the shared waveshaping table set at four
// times the rate and low-passed at the bright frequency; the clean branch is scaled by the clean
// gain and delayed three frames to line up with it. The sum is freed of DC again, attenuated and
// low-passed at the tone frequency. Four lanes per vector operation throughout.
//
// Pool-allocated, owned by a BSoundObjContainer; a group's object is copied byte for byte into
// every voice, so all state is inline (the curve pointers point at static constant data).
// SetShrevikInt runs on the control thread between blocks on a template or edit object, and on
// the audio thread for the modulated tone and drive at control steps; voice and bus copies take
// the template's gains and coefficients through CopyCoefficients.

#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BWaveshapingTables.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectShrevik : public BEffectBase {
public:
    // Bits of the SetShrevikInt mask: which of its values are applied.
    static constexpr std::uint16_t kMaskTone = 1u << 0;
    static constexpr std::uint16_t kMaskDrive = 1u << 1;
    static constexpr std::uint16_t kMaskBass = 1u << 2;
    static constexpr std::uint16_t kMaskBright = 1u << 3;
    static constexpr std::uint16_t kMaskClean = 1u << 4;
    static constexpr std::uint16_t kMaskAll = 0xFFFF;

    static constexpr int kChannels = 16;
    // Frames the pedal reports signal for after its input fell silent.
    static constexpr int kTailFrames = 2048;
    // Output gain, about -7 dB.
    static constexpr float kOutputGain = 0.447f;

    // Smoother lanes.
    enum { kDriveGain = 0, kCleanGain = 1, kOutGain = 2 };

    BEffectShrevik() noexcept = default;
    ~BEffectShrevik() override = default;

    // [control; audio for the modulated tone and drive] Applies the values whose mask bit is set;
    // they are not clamped.
    void SetShrevikInt(float tone, float drive, float bass, float bright, float clean, std::uint16_t mask) noexcept;

    // [control] Clears the smoother and the coefficients and sets the rate's fixed ones (the DC
    // blockers and the ramp length), then Reset.
    void Initialize(float rate) override;
    // [control] The fixed coefficients and the ramp length for the rate; bass, bright and tone
    // keep theirs until the next SetShrevikInt.
    void UpdateSampleRate(float rate) override;
    // [control] Zeroes the per-channel records.
    void Reset() override;
    // [audio] The base's levels, the template's gain targets and both coefficient vectors.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    // [audio]
    void SetHasSignal(bool signal) override;
    bool GetHasSignal() const override;
    bool ReplacesWholeOutput() const override { return true; }

    // [audio] Renders frames offset..offset+frames-1 of every channel into the scratch channels.
    void ProcessInt(BProcessData& data, int offset, int frames, bool replace) noexcept;

    // Coefficients: P = (bass high-pass, 20.6 Hz, 4.6 Hz, 0), Q = (-, bright low-pass, tone
    // low-pass, 0).
    float P(int lane) const noexcept { return m_p[lane]; }
    float Q(int lane) const noexcept { return m_q[lane]; }
    float Target(int lane) const noexcept { return m_tb.targets[lane]; }
    float Current(int lane) const noexcept { return m_tb.current[lane]; }
    int RampSteps() const noexcept { return m_tb.rampSteps; }

    // Modulation buffers of tone and drive, one value per control step; null when unmodulated.
    const float* modTone = nullptr;
    const float* modDrive = nullptr;

    // The values last applied through SetShrevikInt.
    float tone = 0.0f, drive = 0.0f, bass = 0.0f, bright = 0.0f, clean = 0.0f;
    // Tone and drive as the parameter block sets them, without modulation.
    float currentTone = 0.0f;
    float currentDrive = 0.0f;

    // One channel's chain: nine four-lane vectors.
    struct Channel {
        alignas(16) float shaperIn[4];  // drive-gained history, newest first
        alignas(16) float laneIn[4];    // one-pole inputs of P
        alignas(16) float pState[4];    // one-pole states of P
        alignas(16) float cleanDelay[4];
        alignas(16) float qState[4];    // one-pole states of Q
        alignas(16) float shaped[4][4]; // oversampled curve outputs, newest vector first
    };

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    using Toolbox = OV::AB::SmoothingToolbox<4>;

    void setRateCoefficients(float rate) noexcept;
    void setBrightCoefficient() noexcept;
    void processChannel(Channel& ch, const float* in, float* out, int frames) noexcept;
    // Two channels at once, in place: same arithmetic as processChannel on each, the two chains
    // interleaved and the clipper of both in one pass.
    void processPair(Channel& a, Channel& b, float* outA, float* outB, int frames) noexcept;

    Toolbox m_tb;
    alignas(16) float m_bound[4] = {};
    alignas(16) float m_offset[4] = {};
    const OV::DSP::WaveshapingTables::Pair* m_curve[4] = {};
    alignas(16) float m_p[4] = {};
    alignas(16) float m_q[4] = {};
    // Interpolation weights by history age (column k weighs the k-th newest value for the four
    // sub-steps, newest sub-step first) and the decimation kernel in age order.
    alignas(16) float m_interp[4][4] = {};
    alignas(16) float m_kernel[4][4] = {};
    Channel m_ch[kChannels] = {};
    float m_x = 0.0f;
    float m_brightBase = 150.0f;
    std::int32_t m_tail = 0;
};
