#pragma once
// OV::TESSORAFX::FilterLadder: the ladder filter core. So far the conversion of its input gain
// (parameter 0, 0..12 dB) that the filter effect shows; stateless, any thread.

namespace OV::TESSORAFX {

class FilterLadder {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1 };

    // Input gain in dB; -1 for parameters not converted here.
    static float UnityToNat(int index, float u) { return index == kInputGain ? 12.0f * u : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kInputGain ? x / 12.0f : -1.0f; }
};

} // namespace OV::TESSORAFX
