#pragma once
// OV::TESSORAFX::FilterLadder: the ladder filter core. So far the conversions of its input gain
// (parameter 0, 0..12 dB) and cutoff (parameter 1, pitch 115 u + 20, about 26 Hz to 19.9 kHz)
// that the filter effect shows; stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"

namespace OV::TESSORAFX {

class FilterLadder {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1 };

    // Input gain in dB, cutoff in Hz; -1 for parameters not converted here.
    static float UnityToNat(int index, float u)
    {
        if (index == kInputGain)
            return 12.0f * u;
        return index == kCutoff ? Pitch::hz(115.0 * static_cast<double>(u) + 20.0) : -1.0f;
    }
    static float NatToUnity(int index, float x)
    {
        if (index == kInputGain)
            return x / 12.0f;
        return index == kCutoff ? (Pitch::of(x) - 20.0f) / 115.0f : -1.0f;
    }
};

// The same filter with a cutoff range that reaches 2.6 Hz.
class FilterLadderExtRange {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1 };
    // The cutoff in Hz; -1 for parameters not converted here.
    static float UnityToNat(int index, float u) { return index == kCutoff ? ExtRange::cutoffHz(u) : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kCutoff ? ExtRange::cutoffUnity(x) : -1.0f; }
};

} // namespace OV::TESSORAFX
