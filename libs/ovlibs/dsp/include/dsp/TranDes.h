#pragma once
// OV::DSP::TranDes: the transient designer core: eight normalised parameters (0 attack,
// 1 sustain, 2 gain, 6 smooth switch; the others its own). Its signal path is not built yet: the
// input passes through; without a tail of its own it ends its output when the input stops. The
// parameter conversions are stateless, any thread; an object is embedded in its owner and
// driven as IDSPCore4Tessora.

#include "dsp/StandInCore.h"

namespace OV::DSP {

class alignas(64) TranDes : public DETAIL::StandInCore<8> {
public:
    enum Parameter : int { kAttack = 0, kSustain = 1, kGain = 2 };

    // Takes other's parameter values; the signal state stays.
    void clone(const IDSPCore4Tessora* other) override
    {
        if (const auto* same = dynamic_cast<const TranDes*>(other); same != nullptr && same != this)
            copyValuesFrom(*same);
    }

    // Attack and sustain -100..100 %, gain -24..+6 dB (the two halves scaled apart); -1 for
    // other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
