#pragma once
// BEffectStereo: the stereo modeller (effect type 10): narrows or widens a two-channel signal by
// mid/side mixing, or widens it by delaying the second channel, then balances it. Holds the
// coefficients the parameter application derives from its block; voice copies and processing
// objects take them over through CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control thread
// into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

class BEffectStereo : public BEffectPassThrough {
public:
    // ---- conversions of the parameter property table (stateless, any thread) ----
    // Spread -1..1 shown in percent; below -0.999 "mono".
    static void NatToDisplay_Stereo(float x, char* text);
    static float DisplayToNat_Stereo(char* text);

    BEffectStereo() noexcept = default;

    // [audio] The bases' levels and bypass, then the settings below.
    void CopyCoefficients(BSoundObj* from) override;
    // [control] Spread and pan take their targets; the delay ring is cleared.
    void Reset() override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }

    float spreadCoef = 1.0f; // 0.5 + 0.5 spread
    float pan = 0.0f;        // -1 left .. 1 right
    bool pseudo = false;     // pseudo-stereo from a mono input
    float spreadCur = 0.0f;  // ramps to spreadCoef
    // Per control step the spread, -1..1 (modulation target 86); null when unmodulated.
    const float* modSpread = nullptr;
    float panCur = 0.0f;     // ramps to pan

protected:
    bool FrameModulated() const noexcept override { return modSpread != nullptr; }
    bool FrameNeutral() const noexcept override;
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    static constexpr int kRingFrames = 1024;
    float m_ring[kRingFrames] = {}; // the second channel in the delay mode
    int m_ringIndex = 0;
};
