#pragma once
// OV::TESSORAFX::FilterMultiSV: the parallel/serial state-variable filter core. So far the
// conversion of its bandwidth (parameter 2, 1..64 semitones between the two edges); stateless,
// any thread.

namespace OV::TESSORAFX {

class FilterMultiSV {
public:
    enum tParameter : int { kCutoff = 0, kResonance = 1, kBandwidth = 2, kType = 3 };

    // Bandwidth in semitones; -1 for parameters not converted here.
    static float UnityToNat(int index, float u) { return index == kBandwidth ? 63.0f * u + 1.0f : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kBandwidth ? (x - 1.0f) / 63.0f : -1.0f; }
};

} // namespace OV::TESSORAFX
