#pragma once
// BEffectStereo: the stereo modeller (effect type 10). Until its processing comes it passes the
// signal through (BEffectPassThrough) and holds the coefficients the parameter application
// derives from its block; voice copies and processing objects take them over through
// CopyCoefficients. Pool-allocated, owned by a BSoundObjContainer. Written on the control thread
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

    float spreadCoef = 1.0f; // 0.5 + 0.5 spread
    float pan = 0.0f;        // -1 left .. 1 right
    bool pseudo = false;     // pseudo-stereo from a mono input
};
