#pragma once
// BEffectYowlet: the Yowlet wah pedal (effect type 22). One control, the pedal, moves a resonant
// band-pass from about 460 Hz to 2.2 kHz and with it a treble shelf, a fixed broad cut at
// 3427.7 Hz and the level that leaks past the resonance. The seven pedal-dependent values ramp
// together over 20 ms in one control-rate toolbox; while it ramps the filter coefficients are
// recomputed every frame. The three filters run as lanes of one four-lane vector (lane 0 shelf,
// lane 2 cut, lane 3 resonance; lane 1 idle), pipelined one frame per lane, so the output is two
// frames late. With the mono switch the input channels are averaged into one wah that feeds
// every output.
//
// Pool-allocated, owned by a BSoundObjContainer; group copies are taken byte for byte, so all
// state is inline. The setters run on the control thread into a template or edit object that
// the audio thread does not run; the working copy takes the targets through CopyCoefficients
// and ramps to them.

#include "Engine/Effect/BEffectPassThrough.h"

#include "dsp/SmoothingToolbox.h"

#include <cstdint>

class BEffectYowlet : public BEffectPassThrough {
public:
    // The values of SetYowlet, in the order of its arguments.
    struct Values {
        float pedal = 0.0f; // the last position given to setParamPedal
        bool mono = false;
    };

    using Toolbox = OV::AB::SmoothingToolbox<8>;
    // Toolbox lanes: group A the gains, group B the resonance and cut design values.
    enum Lane : int {
        kShelfGain = 0,      // G: the shelf adds G x high-pass (1 + G at high frequencies)
        kLeakGain = 1,       // q: input level mixed past the resonance
        kCutGain = 2,        // c: the cut adds c x band-pass (depth 1 + c at 3427.7 Hz)
        kResonanceGain = 3,  // r: band-pass level of the resonance
        kResonanceOmega = 4, // w (rad/s)
        kResonanceQ = 5,
        kCutQ = 6,
    };
    static constexpr int kNumLanes = 7;
    // Centre of the cut and corner of the shelf: 3427.70 Hz in rad/s.
    static constexpr float kCutOmega = 21536.875f;
    static constexpr float kRampSeconds = 0.02f;

    BEffectYowlet() noexcept;

    // [control] Marks the coefficients changed, stores the mono switch and sets the pedal
    // targets (the pedal unclamped).
    void SetYowlet(float pedal, bool mono) noexcept;
    const Values& GetValues() const noexcept { return m_values; }
    // [control; audio for the modulated pedal] Stores the position and sets the toolbox targets
    // for it, to be ramped from the next control step.
    void setParamPedal(float p) noexcept;
    // The targets of pedal position p, by Lane.
    static void PedalTargets(float p, float (&targets)[kNumLanes]) noexcept;

    // [control] Toolbox cleared, ramp length and fixed filter lanes for the rate, the pedal at 0
    // with no ramp; then Reset.
    void Initialize(float rate) override;
    // [control] As Initialize without clearing the toolbox and without Reset: the pedal is at 0
    // until the next setParamPedal or CopyCoefficients.
    void UpdateSampleRate(float rate) override;
    // [control] The bases' reset, the toolbox values on their targets (taken up at the next
    // control step) and every channel's filter state cleared.
    void Reset() override;
    // [audio] The bases' levels and bypass, the toolbox targets of the template (ramped to over
    // 20 ms) and its mono switch.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }

    const Toolbox& GetToolbox() const noexcept { return m_toolbox; }

    // Per control step the pedal (modulation target 55), clamped to 0..1; null when unmodulated.
    const float* modPedal = nullptr;

protected:
    // A control step at every countdown expiry, modulated or not: the toolbox runs there.
    bool FrameModulated() const noexcept override { return true; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kStateChannels = 16;

    // Four-lane filter state of one channel.
    struct ChannelState {
        float bp1[4];  // band-pass outputs at n-1
        float bp2[4];  // band-pass outputs at n-2
        float in[4];   // the next frame's lane inputs (lanes 2, 3: the previous lane outputs)
        float in1[4];  // lane inputs at n-1
        float in2[4];  // lane inputs at n-2
    };

    // The per-frame working set of the chunk: toolbox values, coefficients and the recompute
    // flag, so that every channel starts from the same state.
    struct Working;
    void loadWorking(Working& w) const noexcept;
    void storeWorking(const Working& w) noexcept;
    // One channel's chunk into out (and out2 when kTwoOutputs): from x0, or from x0 and x1 each
    // scaled by `scale` and summed when kTwoInputs (the mono switch's average of two channels).
    template <bool kTwoInputs, bool kTwoOutputs>
    static void renderChannel(Working& w, ChannelState& st, const float* x0, const float* x1, float scale, float* out,
                              float* out2, int frames) noexcept;
    void designFixed(float rate) noexcept;

    Values m_values;
    ChannelState m_state[kStateChannels] = {};
    float m_kp = 0.0f; // bilinear constant w0 / tan(w0 / (2 fs))
    float m_w0 = kCutOmega;
    bool m_recompute = false;
    // Lanes 0..3 as above: numerator scale, output normaliser, first and second feedback.
    float m_b[4] = {};
    float m_d[4] = {};
    float m_a1[4] = {};
    float m_a2[4] = {};
    // Kp^2, w^2, w0^2, -Kp^2.
    float m_square[4] = {};
    Toolbox m_toolbox;
};
