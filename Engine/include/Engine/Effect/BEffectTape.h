#pragma once
// BEffectTape: the tape saturation (effect type 24) over the core OV::TESSORAFX::Tape. Its
// natural values are the core's unity values; the conversions between them and display text go
// through the core (real format), stateless, callable from any thread. Pool-allocated, owned by
// a BSoundObjContainer; threads as IDSPCoreWrapper. getParameter gives the values applied last
// (0 gain, 1 warmth, 2 high-frequency roll-off, 3 switch). In a group the voice modulates gain,
// warmth and roll-off; the core takes the modulated values at its control steps.

#include "Engine/Effect/IDSPCore/Tape.h"
#include "Engine/Effect/IDSPCoreWrapper.h"

class BEffectTape : public OV::IDSPCoreWrapper<OV::TESSORAFX::Tape, BEffectBase> {
public:
    // [audio] The voice's modulation of gain, warmth and roll-off for the coming block, one value
    // per control step (null: that parameter is not modulated); borrowed until the next call.
    void SetModData(const float* gain, bool gainConstant, const float* warmth, bool warmthConstant,
                    const float* rolloff, bool rolloffConstant) noexcept
    {
        attachModulation(OV::TESSORAFX::Tape::kGain, gain, gainConstant);
        attachModulation(OV::TESSORAFX::Tape::kWarmth, warmth, warmthConstant);
        attachModulation(OV::TESSORAFX::Tape::kHFRolloff, rolloff, rolloffConstant);
    }

    // Gain 0..48 dB.
    static void UnityToDisplay_TapeGain(float u, char* text);
    static float DisplayToUnity_TapeGain(char* text);
    // Warmth -3..3 dB.
    static void UnityToDisplay_Warmth(float u, char* text);
    static float DisplayToUnity_Warmth(char* text);
    // High-frequency roll-off 12000..20000 Hz.
    static void UnityToDisplay_HFRolloff(float u, char* text);
    static float DisplayToUnity_HFRolloff(char* text);
};
