#pragma once
// OV::DSP::TranDes: the transient designer core. So far its parameter conversions between
// normalised values and the values the effect shows; stateless, any thread.

namespace OV::DSP {

class TranDes {
public:
    enum Parameter : int { kAttack = 0, kSustain = 1, kGain = 2 };

    // Attack and sustain -100..100 %, gain -24..+6 dB (the two halves scaled apart); -1 for
    // other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
