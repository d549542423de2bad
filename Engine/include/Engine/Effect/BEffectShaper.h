#pragma once
// BEffectShaper: the saturation (effect type 7). The classic mode shapes the signal (cubic below
// the neutral setting, parabolic soft clipping above it); the drums and enhanced modes still pass
// it through. Holds the coefficients the parameter application derives from its block; voice
// copies and processing objects take them over through CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control thread
// into a template or edit object that the audio thread does not run.

#include "Engine/Effect/BEffectPassThrough.h"

#include <cstdint>

class BEffectShaper : public BEffectPassThrough {
public:
    BEffectShaper() noexcept = default;

    // [control] The pass-through's state and the base's levels and signal state.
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

    std::int32_t mode = 0;         // 0 classic, 1 drums, 2 enhanced
    std::int32_t previousMode = 0; // the mode before the last application
    float shapeCoef = 0.0f;        // half the shape, -0.5..0.5
    float driveCoef = 0.0f;        // modes 1 and 2: (1 + shape) / 2 x 50 or x 127
    bool driveValid = false;
    bool neutral = false;          // the setting leaves the signal as it is
};
