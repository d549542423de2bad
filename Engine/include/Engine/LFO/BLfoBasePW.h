#pragma once
// BLfoBasePW: base of the LFOs with a pulse width (rectangle, multi, multi digital), optionally
// modulated. Threads as BContMod. Its static conversions between natural value, unity value and
// display text, named by the parameter property table, are stateless and callable from any thread.

#include "Engine/LFO/BLfoBase.h"

class BLfoBasePW : public BLfoBase {
public:
    // Pulse width 0.05..0.95.
    static float NatToUnity_PW(float x);
    static float UnityToNat_PW(float u);

    void Initialize(float rate) override;
    void CopyCoefficients(BSoundObj* from) override;
    bool IsPulsewidthModulatable() const noexcept override { return true; }

    float pulseWidth = 0.5f; // 0.05..0.95
    // Control values of the pulse-width target for this block; null when not modulated.
    float* pwModInput = nullptr;
    // The unmodulated pulse width on the modulation scale (-1..1).
    float normalizedPulseWidth = 0.0f;
};
