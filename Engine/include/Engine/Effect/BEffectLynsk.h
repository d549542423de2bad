#pragma once
// BEffectLynsk: the Lynsk distortion pedal (effect type 20). A treble state-variable low-pass
// plus a little dry signal, a bass high-pass, the distortion gain through a tone band-pass, a
// clipping table read four times oversampled, a DC blocker, a filter low-pass plus the "balls"
// low boost, and the volume. The filter stages run as the four lanes of one vector, each lane
// working on what the lane before it produced in the previous frame. The four gains ramp over a
// control-rate toolbox. With the mono switch (the default) the inputs are averaged into one
// chain that feeds every output. Reports signal for 2048 frames after the input stops.
//
// Pool-allocated, owned by a BSoundObjContainer; group copies are taken byte for byte, so all
// state (the stage table included) is inline. The setters run on the control thread into a
// template or edit object that the audio thread does not run; the working copy takes the
// targets and coefficients through CopyCoefficients and ramps to them.

#include "Engine/Effect/BAmpModelTables.h"
#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectLynsk : public BEffectPassThrough {
public:
    // The values of SetLynsk, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float distortion = 0.0f;
        float filter = 0.0f;
        float bass = 0.0f;
        float balls = 0.0f;
        float treble = 0.0f;
        float tone = 0.0f;
        bool mono = false;
    };

    using Toolbox = OV::AB::SmoothingToolbox<4>;
    // Toolbox lanes.
    enum Lane : int {
        kTableGain = 0, // L0: stage input gain of the high-passed signal
        kDriveGain = 1, // L1: the same times the distortion gain, on the tone band-pass
        kVolume = 2,    // L2: v, on the filter low-pass
        kBallsGain = 3, // L3: v x B1, on the balls low-pass
    };
    static constexpr int kTailFrames = 2048;

    BEffectLynsk() noexcept = default;

    // [control] Marks the coefficients changed and sets the gain targets and coefficients; the
    // values are stored as given, the design clamps where it must.
    void SetLynsk(float volume, float distortion, float filter, float bass, float balls, float treble,
                  float tone, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }
    // [control] The distortion's damping, tone cap and coefficient and the drive-gain target.
    void setParamDistortion(float d) noexcept;

    // [control] Toolbox cleared, the stage table prepared, the coefficients for the rate, then
    // Reset.
    void Initialize(float rate) override;
    // [control] Ramp length, fixed corners and every coefficient and target for the rate.
    void SetSampleRate(float rate) noexcept;
    void UpdateSampleRate(float rate) override;
    // [control] The bases' reset, the gains on their targets and every channel's state cleared.
    void Reset() override;
    // [audio] The bases' levels and bypass, the gain targets (ramped to), the mono switch, the
    // design values and the coefficient vectors of the template.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }
    // [audio] Setting the flag starts the 2048-frame tail.
    void SetHasSignal(bool on) override;
    bool GetHasSignal() const override { return BEffectBase::GetHasSignal() || m_tail > 0; }

    const Toolbox& GetToolbox() const noexcept { return m_toolbox; }
    // Design values, for inspection.
    float GetVolumeGain() const noexcept { return m_v; }
    float GetBallsFactor() const noexcept { return m_b1; }
    // One-pole coefficients (0, bass, 7.28 Hz, 8.18 Hz), filter coefficients (treble, tone,
    // filter, balls) and dampings (0.46, tone, 1, 1).
    const float* GetOnePoles() const noexcept { return m_p; }
    const float* GetFilters() const noexcept { return m_f; }
    const float* GetDampings() const noexcept { return m_r; }
    float GetToneCap() const noexcept { return m_toneCap; }
    int GetTail() const noexcept { return m_tail; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kStateChannels = 16;

    struct ChannelState {
        OV::DSP::AmpTables::Oversampler4x shaper; // stage input and output histories
        alignas(16) float next[4];  // lane inputs of the next frame (lane 0 unused, lane 3 as lane 2)
        alignas(16) float pole[4];  // one-pole states
        alignas(16) float band[4];  // band (lanes 0, 1) and low-pass (lanes 2, 3) states
        alignas(16) float low[4];   // low states of lanes 0 and 1
    };

    // One channel's chunk from `in` into `out`; `cur` holds the gains at the chunk's start and
    // is advanced by their increments once per frame.
    void renderChannel(ChannelState& st, const float* in, float* out, int frames, float* cur) const noexcept;
    void designFilter() noexcept;
    void designBass() noexcept;
    void designBalls() noexcept;
    void designTreble() noexcept;
    void designTone() noexcept;
    void setVolumeTargets() noexcept;

    std::int32_t m_tail = 0;
    Values m_values;
    float m_x = 0.0f;        // 6.283 / rate
    float m_dRoot = 0.0f;    // d' = sqrt(clamp(distortion, 0, 1))
    float m_toneBase = 0.0f; // a note number
    float m_toneCap = 0.0f;
    float m_v = 0.0f;
    float m_b1 = 0.0f;
    float m_bPrime = 0.0f;
    Toolbox m_toolbox;
    alignas(16) float m_p[4] = {};
    alignas(16) float m_f[4] = {};
    alignas(16) float m_r[4] = {0.46f, 1.0f, 1.0f, 1.0f};
    ChannelState m_state[kStateChannels] = {};
    OV::DSP::LYNSK::WaveShapingTables::LynskWaveTable m_table;
};
