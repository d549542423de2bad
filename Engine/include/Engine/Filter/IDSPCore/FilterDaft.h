#pragma once
// OV::TESSORAFX::FilterDaft: the driven two-pole core of the "Daft" filter types. So far the
// conversion of its cutoff (parameter 1, pitch 125 u + 20: 25.96 Hz to 35.48 kHz); stateless, any
// thread.

#include "Engine/Filter/IDSPCore/FilterPitch.h"

namespace OV::TESSORAFX {

class FilterDaft {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1, kResonance = 2 };
    // The cutoff in Hz; -1 for parameters not converted here.
    static float UnityToNat(int index, float u)
    {
        return index == kCutoff ? Pitch::hz(125.0 * static_cast<double>(u) + 20.0) : -1.0f;
    }
    static float NatToUnity(int index, float x) { return index == kCutoff ? (Pitch::of(x) - 20.0f) / 125.0f : -1.0f; }
};

} // namespace OV::TESSORAFX
