#pragma once
// OV::DSP::PlateReverb: the plate reverb core: fourteen normalised parameters (0 pre-delay,
// 1 decay, 7 level, 9 low shelf, 10 high damping, 13 stereo width; the others its own). Its
// signal path is not built yet: the input passes through, and after the input stops the core
// reports a tail of the pre-delay plus the decay (read in milliseconds). The parameter
// conversions are stateless, any thread; an object is embedded in its owner and driven as
// IDSPCore4Tessora.

#include "dsp/StandInCore.h"

namespace OV::DSP {

class alignas(64) PlateReverb : public DETAIL::TailStandInCore<14> {
public:
    enum Parameter : int { kPreDelay = 0, kDecay = 1, kLowShelf = 9, kHiDamp = 10 };

    // Takes other's parameter values; the signal state stays.
    void clone(const IDSPCore4Tessora* other) override;

    // Pre-delay 0..250 ms, decay 556..6956, low shelf +5.625 down to -28.75 dB, high damping
    // 10851 down to 6000 Hz; -1 for other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);

protected:
    double tailSeconds() const override;
};

} // namespace OV::DSP
