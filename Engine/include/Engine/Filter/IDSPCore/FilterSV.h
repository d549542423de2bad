#pragma once
// The state-variable filter cores OV::TESSORAFX::FilterSV1, FilterSV2, FilterSV4 and FilterSV6.
// So far the conversions of their cutoff (pitch 115 u + 20, about 26 Hz to 19.9 kHz) and of the
// SV2 input gain that the filter effect shows; stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterPitch.h"

namespace OV::TESSORAFX {

namespace SVCutoff {
inline float hz(float u) { return Pitch::hz(115.0 * static_cast<double>(u) + 20.0); }
inline float unity(float hz) { return (Pitch::of(hz) - 20.0f) / 115.0f; }
} // namespace SVCutoff

class FilterSV1 {
public:
    enum tParameters : int { kCutoff = 0, kType = 2 };
    // The cutoff in Hz; -1 for parameters not converted here.
    static float UnityToNat(int index, float u) { return index == kCutoff ? SVCutoff::hz(u) : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }
};

class FilterSV2 {
public:
    enum tParameters : int { kInputGain = 0, kCutoff = 1, kResonance = 2, kType = 3 };
    static float UnityToNat(int index, float u)
    {
        if (index == kInputGain)
            return 12.0f * u;
        return index == kCutoff ? SVCutoff::hz(u) : -1.0f;
    }
    static float NatToUnity(int index, float x)
    {
        if (index == kInputGain)
            return x / 12.0f;
        return index == kCutoff ? SVCutoff::unity(x) : -1.0f;
    }
};

class FilterSV4 {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    static float UnityToNat(int index, float u) { return index == kCutoff ? SVCutoff::hz(u) : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }
};

class FilterSV6 {
public:
    enum tParameters : int { kCutoff = 0, kResonance = 1, kType = 2 };
    static float UnityToNat(int index, float u) { return index == kCutoff ? SVCutoff::hz(u) : -1.0f; }
    static float NatToUnity(int index, float x) { return index == kCutoff ? SVCutoff::unity(x) : -1.0f; }
};

} // namespace OV::TESSORAFX
