#pragma once
// BEffectDist: the distortion (effect type 11): a static waveshaper with two curve sets, then an
// embedded one-pole low-pass (damping) and a 15 Hz two-pole high-pass that removes the shaper's
// DC. Holds the drive, the curve set and the damping filter as the parameter application sets
// them; voice copies and processing objects take them over through CopyCoefficients. Pool-allocated, owned by a
// BSoundObjContainer. Written on the control thread into a template or edit object that the
// audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Filter/BFilter1Pole.h"

#include <cstdint>

class BEffectDist : public BEffectPassThrough {
public:
    // The damping filter: a legacy one-pole low-pass whose stored and smoothed cutoff and
    // resonance the parameter application writes together, so that it starts without a glide.
    class DampingFilter final : public BFilter1PoleLP {
    public:
        // [control] Stores cutoff and resonance as given, designs for them with SetFilterInt and
        // makes them the current (smoothed) values too.
        void SetDamping(float cutoff, float resonance);
    };

    BEffectDist() noexcept;

    // [control] The rate reaches the damping filter too.
    void Initialize(float rate) override;
    // [control] The pass-through's state, the base's levels and the damping filter's state.
    void Reset() override;
    // [audio] The bases' levels and bypass, drive, type and the damping filter's cutoff.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }
    // [audio] Also while the damping or DC filter still rings.
    bool GetHasSignal() const override;

    // The high-pass section at 15 Hz: y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2.
    struct DCCoefficients {
        float b0 = 0, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    };
    static DCCoefficients DesignDC(float rate) noexcept;

    DampingFilter& GetDampingFilter() noexcept { return m_damping; }
    const DampingFilter& GetDampingFilter() const noexcept { return m_damping; }

    float drive = 0.0f;      // the distortion amount; the distortion target starts from it
    std::int32_t type = 0;   // 0 tube, 1 transistor
    // Per control step the drive (modulation target 58; values below 0 are ignored); null when
    // unmodulated.
    const float* modDrive = nullptr;

protected:
    bool FrameModulated() const noexcept override { return modDrive != nullptr; }
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kStateChannels = 16; // as many as the scratch channels
    void shape(const float* in, float* out, int frames) const noexcept;

    DampingFilter m_damping;
    DCCoefficients m_dc;
    float m_dcState[kStateChannels][4] = {}; // x1, x2, y1, y2
};
