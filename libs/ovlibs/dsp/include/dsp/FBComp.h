#pragma once
// OV::DSP::FBComp: the feedback compressor core. So far its parameter conversions between
// normalised values and the values the effect shows; stateless, any thread.

namespace OV::DSP {

class FBComp {
public:
    enum Parameter : int { kInGain = 0, kMakeUpGain = 1, kAttack = 2, kRelease = 3, kRatio = 4, kMix = 5 };

    // Input -10..40 dB, make-up -40..10 dB, attack about 0.1..50 ms, release 50..1200 ms, ratio
    // 1..20, mix 0..100 %; -1 for other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
