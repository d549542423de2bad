#pragma once
// BEffectShaper: the saturation (effect type 7): a classic waveshaper (cubic below the neutral
// setting, parabolic soft clipping above it), an enhanced drive with table-driven pre-gain, mix
// and gain correction, and a drums mode, a table-driven compressor on an envelope follower. Holds the coefficients the parameter application derives from its block; voice
// copies and processing objects take them over through CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control thread
// into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectShaper : public BEffectPassThrough {
public:
    BEffectShaper() noexcept = default;

    // [control] The smoothers' coefficients for the rate, then Reset.
    void Initialize(float rate) override;
    // [control] The pass-through's state and the base's levels and signal state; follower and
    // gain 1, the amount at its target.
    void Reset() override;
    // [audio] The bases' levels and bypass, then the coefficients below.
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Allocates, locks and waits for nothing.
    void Process(BProcessData& data, bool replace) override;
    bool ProcessLeavingDelay(BProcessData& data, BDeferredDelay& left) override
    {
        (void)left;
        Process(data, true);
        return false;
    }

    // The classic curve for o = (shape + 0.5) x 8, 0..8 (4 is neutral).
    static float ShapeClassic(float x, float o) noexcept;

    // Rows of 128 entries indexed by the amount (drive tables) or the input level (curves).
    static constexpr int kTableSize = 128;
    static constexpr int kCurveRows = 51;
    // Per-sample step of a smoother covering 99 % of a step in `ms` milliseconds.
    static float SmootherCoefficient(float rate, float ms) noexcept;

    std::int32_t mode = 0;         // 0 classic, 1 drums, 2 enhanced
    std::int32_t previousMode = 0; // the mode before the last application
    float shapeCoef = 0.0f;        // half the shape, -0.5..0.5
    float driveCoef = 0.0f;        // modes 1 and 2: (1 + shape) / 2 x 50 or x 127
    bool driveValid = false;
    bool neutral = false;          // the setting leaves the signal as it is
    // Ramping state of modes 1 and 2 (driveCoef is the amount target, driveValid its changed flag).
    float amountCur = 0.0f;
    float follower = 1.0f; // drums: the envelope
    float gain = 1.0f;     // drums: the smoothed gain
    float preGain = 1.0f, mix = 0.0f, gainCorrection = 1.0f;
    // Per control step the saturation value, -1..1 (modulation target 89); null when
    // unmodulated. Its steps are smoothed by 1/8 of the distance.
    const float* modDrive = nullptr;
    float modSmoothed = 0.0f;

protected:
    bool FrameModulated() const noexcept override { return modDrive != nullptr; }
    bool FrameNeutral() const noexcept override;
    void FrameControlStep(int step) noexcept override;
    void FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept override;

private:
    // One step of the amount ramp; false once it has arrived.
    bool stepAmount() noexcept;
    void renderEnhanced(int offset, int frames, BProcessData& data) noexcept;
    void renderDrums(int offset, int frames, BProcessData& data) noexcept;

    float m_amountCoef = 1.0f;
    float m_followerCoef = 1.0f;
    float m_gainCoef = 1.0f;
    // The drums mode's row and fraction of the amount, kept while the amount rests.
    int m_row = 0;
    float m_rowFraction = 0.0f;
    bool m_rowValid = false; // cleared by Reset: the first frame looks the row up
};
