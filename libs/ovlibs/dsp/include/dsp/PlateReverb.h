#pragma once
// OV::DSP::PlateReverb: the plate reverb core. So far its parameter conversions between
// normalised values and the values the effect shows; stateless, any thread.

namespace OV::DSP {

class PlateReverb {
public:
    enum Parameter : int { kPreDelay = 0, kDecay = 1, kLowShelf = 9, kHiDamp = 10 };

    // Pre-delay 0..250 ms, decay 556..6956, low shelf +5.625 down to -28.75 dB, high damping
    // 10851 down to 6000 Hz; -1 for other indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);
};

} // namespace OV::DSP
