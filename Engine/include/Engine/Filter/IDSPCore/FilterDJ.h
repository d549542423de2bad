#pragma once
// OV::TESSORAFX::FilterDJ: the one-knob core of the "AR" filter types. So far the conversion of
// its cutoff (parameter 0, pitch 145 u, 8.18 Hz to 35.48 kHz as shown; the core itself stops at
// pitch 140); stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"
#include "Engine/Filter/IDSPCore/FilterPitch.h"

namespace OV::TESSORAFX {

class FilterDJ {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    // The cutoff in Hz; -1 for parameters not converted here.
    static float UnityToNat(int index, float u)
    {
        return index == kCutoff ? Pitch::hz(145.0 * static_cast<double>(u)) : -1.0f;
    }
    static float NatToUnity(int index, float x) { return index == kCutoff ? Pitch::of(x) / 145.0f : -1.0f; }
};

// The same filter with a cutoff range that reaches 2.6 Hz.
class FilterDJExtRange {
public:
    enum tParameters : int { kCutoff = 0 };
    static float UnityToNat(int index, float u) { return index == kCutoff ? ExtRange::cutoffHz(u) : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kCutoff ? ExtRange::cutoffUnity(x) : -1.0f; }
};

} // namespace OV::TESSORAFX
