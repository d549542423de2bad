#pragma once
// OV::TESSORAFX::FilterMultiSV: the parallel/serial state-variable filter core. So far the
// conversions of its centre cutoff (parameter 0, pitch 180 u - 20, about 2.6 Hz to 84 kHz) and its
// bandwidth (parameter 2, 1..64 semitones between the two edges); stateless, any thread.

#include "Engine/Filter/IDSPCore/FilterPitch.h"

namespace OV::TESSORAFX {

class FilterMultiSV {
public:
    enum tParameter : int { kCutoff = 0, kResonance = 1, kBandwidth = 2, kType = 3 };

    // Cutoff in Hz, bandwidth in semitones; -1 for parameters not converted here.
    static float UnityToNat(int index, float u)
    {
        if (index == kBandwidth)
            return 63.0f * u + 1.0f;
        return index == kCutoff ? Pitch::hz(180.0 * static_cast<double>(u) - 20.0) : -1.0f;
    }
    static float NatToUnity(int index, float x)
    {
        if (index == kBandwidth)
            return (x - 1.0f) / 63.0f;
        return index == kCutoff ? (Pitch::of(x) + 20.0f) / 180.0f : -1.0f;
    }
};

} // namespace OV::TESSORAFX
