#pragma once
// OV::DSP::GlarvenReverb: the algorithmic reverb core. So far its parameter conversions between
// normalised values and the values the effect shows; stateless, any thread.

namespace OV::DSP {

class GlarvenReverb {
public:
    enum Parameter : int { kTime = 0, kPreDelay = 5, kHiDamp = 6, kLowShelf = 7 };

    // Time 500..about 20200 ms, pre-delay 0..250 ms, high damping 21000 down to 2000 Hz, low
    // shelf 0 down to -12 dB; every other index 0..100 %.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
