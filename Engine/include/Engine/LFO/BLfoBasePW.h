#pragma once
// BLfoBasePW: base of the LFOs with a pulse width (rectangle, multi, multi digital), optionally
// modulated. Threads as BContMod. Its static conversions between natural value, unity value and
// display text, named by the parameter property table, are stateless and callable from any thread.

#include "Engine/LFO/BLfoBase.h"

#include <algorithm>
#include <cmath>

class BLfoBasePW : public BLfoBase {
public:
    // Pulse width 0.05..0.95.
    static float NatToUnity_PW(float x);
    static float UnityToNat_PW(float u);

    void Initialize(float rate) override;
    void CopyCoefficients(BSoundObj* from) override;
    bool IsPulsewidthModulatable() const noexcept override { return true; }

protected:
    // The multi LFOs' block: `wave`(phase) mixes the levelled shapes of one tick, then the
    // random value, the phase and the normalisation follow as both share them.
    template <class Lfo, class Wave>
    static void GenerateMix(Lfo& lfo, float* values, int count, Wave wave) noexcept
    {
        lfo.PickUpStartPhase();
        for (int i = 0; i < count; ++i) {
            const double increment = lfo.TickIncrement(i);
            if (lfo.pwModInput != nullptr)
                lfo.pulseWidth = PulseWidthFrom(lfo.pwModInput[i]);
            values[i] = wave(lfo.phase) + lfo.randomValue * lfo.levelRandom;
            lfo.phase += increment;
            if (lfo.phase >= lfo.switchPhase) {
                lfo.randomValue = NextRandom(lfo.randomState);
                lfo.switchPhase = NextSwitchPhase(lfo.switchPhase);
            }
            if (lfo.phase > 1.0)
                lfo.phase -= 1.0;
        }
        if (lfo.normalize) {
            const float sum = std::fabs(lfo.levelSine) + std::fabs(lfo.levelSawtooth) + std::fabs(lfo.levelTriangle) +
                              std::fabs(lfo.levelRectangle) + std::fabs(lfo.levelRandom);
            const float scale = 1.0f / std::max(1.0f, sum);
            for (int i = 0; i < count; ++i)
                values[i] *= scale;
        }
        lfo.ApplyFade(values, count);
        lfo.CorrectShortfall();
    }

public:
    float pulseWidth = 0.5f; // 0.05..0.95
    // Control values of the pulse-width target for this block; null when not modulated.
    float* pwModInput = nullptr;
    // The unmodulated pulse width on the modulation scale (-1..1).
    float normalizedPulseWidth = 0.0f;
};
