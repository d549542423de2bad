#pragma once
// BEffectBrennik: the Brennik distortion pedal (effect type 21). The input doubled through a
// -3 dB mid shelf, a treble low-pass, a 25.96 Hz high-pass, the treble low-pass again and a bass
// high-pass drives a clipping table read four times oversampled; the tone control crossfades
// its output between a dark 311 Hz low-passed path and a bright path whose lows are cut by
// 17 dB, scaled by the volume. The one-pole stages run as the four lanes of two vectors, each
// lane working on what the lane before it produced in the previous frame. The gains ramp in a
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

class BEffectBrennik : public BEffectPassThrough {
public:
    // The values of SetBrennik, in the order of its arguments.
    struct Values {
        float volume = 0.0f;
        float tone = 0.0f;
        float drive = 0.0f;
        float bass = 0.0f;
        float mid = 0.0f;
        float treble = 0.0f;
        bool mono = false;
    };

    using Toolbox = OV::AB::SmoothingToolbox<8>;
    // Toolbox lanes: group A multiplies the first one-poles' high-pass outputs, group B the
    // clipper output (B0 dry, B2 and B3 into the second one-poles). Lanes 1 and 5 stay 0.
    enum Lane : int {
        kDriveGain = 0,  // A0: on the bass high-pass, into the clipper
        kMidGain = 2,    // A2: l0 - 1, the mid shelf
        kBrightGain = 4, // B0
        kDarkGain = 6,   // B2, into the 311 Hz low-pass
        kShelfGain = 7,  // B3 = B0 (t - 1), into the bright low-pass
    };
    static constexpr int kTailFrames = 2048;

    BEffectBrennik() noexcept = default;

    // [control] Marks the coefficients changed, sets the gain targets and the bass, mid and
    // treble coefficients; the values are stored as given.
    void SetBrennik(float volume, float tone, float drive, float bass, float mid, float treble, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }

    // [control] Toolbox cleared, the stage table prepared, the coefficients for the rate, the
    // gains on their targets, then Reset.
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
    // One-pole coefficients: first (bass, 25.96 Hz, mid, 8.18 Hz), second (treble, treble,
    // 311.13 Hz, bright).
    const float* GetFirstPoles() const noexcept { return m_c1; }
    const float* GetSecondPoles() const noexcept { return m_c2; }
    int GetTail() const noexcept { return m_tail; }

protected:
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kStateChannels = 16;

    struct ChannelState {
        OV::DSP::AmpTables::Oversampler4x shaper; // stage input and output histories
        alignas(16) float first[4];  // first one-pole states
        alignas(16) float second[4]; // second one-pole states (lanes 0, 1: the next lane inputs)
    };

    // One channel's chunk from `in` into `out`; `cur` holds the gains at the chunk's start and
    // is advanced by their increments once per frame.
    void renderChannel(ChannelState& st, const float* in, float* out, int frames, float* cur) const noexcept;
    void setGainTargets() noexcept;
    void designBassTreble() noexcept;
    void designMid() noexcept;

    std::int32_t m_tail = 0;
    Values m_values;
    float m_x = 0.0f;         // 6.283 / rate
    float m_midFactor = 0.0f; // (0.5 l0 + 0.5) x
    float m_midCap = 0.0f;
    float m_midHz = 0.0f;
    float m_tMinus1 = 0.0f;
    alignas(16) float m_c1[4] = {};
    alignas(16) float m_c2[4] = {};
    ChannelState m_state[kStateChannels] = {};
    OV::DSP::BRENNIK::WaveShapingTables::BrennikWaveTable m_table;
    Toolbox m_toolbox;
};
