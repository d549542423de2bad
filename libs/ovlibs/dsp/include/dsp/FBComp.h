#pragma once
// OV::DSP::FBComp: the feedback compressor core, 10 normalised parameters, 9 the current gain
// reduction (read only). Embedded in its effect object and driven by it (threads as
// IDSPCore4Tessora); with a key its inputs are the audio channels, then two key channels. Its
// conversions between normalised values and the values the effect shows are stateless, any
// thread.

#include "dsp/GainReductionCore.h"

namespace OV::DSP {

class FBComp : public GainReductionCore<10, 9> {
public:
    enum Parameter : int { kInGain = 0, kMakeUpGain = 1, kAttack = 2, kRelease = 3, kRatio = 4, kMix = 5 };

    // Input -10..40 dB, make-up -40..10 dB, attack about 0.1..50 ms, release 50..1200 ms, ratio
    // 1..20, mix 0..100 %; -1 for other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
