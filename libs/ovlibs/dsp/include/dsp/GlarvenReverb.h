#pragma once
// OV::DSP::GlarvenReverb: the algorithmic reverb core: eleven normalised parameters (0 time,
// 1 size, 2 damping, 3 modulation, 4 diffusion, 5 pre-delay, 6 high cut, 7 low shelf, 8 level,
// 9 stereo width, 10 unused here). Its signal path is not built yet: the input passes through,
// and after the input stops the core reports a tail of the reverb time plus the pre-delay (twice
// the time in the hall variant). The parameter conversions are stateless, any thread; an object
// is embedded in its owner and driven as IDSPCore4Tessora.

#include "dsp/StandInCore.h"

namespace OV::DSP {

class alignas(64) GlarvenReverb : public DETAIL::TailStandInCore<11> {
public:
    enum Parameter : int { kTime = 0, kPreDelay = 5, kHiDamp = 6, kLowShelf = 7 };

    // hall: the long-decay variant.
    explicit GlarvenReverb(bool hall = false) noexcept : m_hall(hall) {}

    bool isHall() const noexcept { return m_hall; }

    // Takes other's parameter values; the signal state stays.
    void clone(const IDSPCore4Tessora* other) override;

    // Time 500..about 20200 ms, pre-delay 0..250 ms, high damping 21000 down to 2000 Hz, low
    // shelf 0 down to -12 dB; every other index 0..100 %.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping.
    static float DispToUnity(int index, float v);

protected:
    double tailSeconds() const override;

private:
    bool m_hall;
};

} // namespace OV::DSP
