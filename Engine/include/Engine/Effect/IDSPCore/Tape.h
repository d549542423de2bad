#pragma once
// OV::TESSORAFX::Tape: the tape saturation core: gain, warmth, high-frequency roll-off and its
// switch. The saturation itself is not built yet: the core keeps its values and passes the
// signal through. Embedded in BEffectTape (threads as IDSPCore4Tessora); the conversions of its
// three continuous parameters between normalised and shown values are stateless, any thread.

#include "Engine/Effect/IDSPCore/PassThroughCore.h"

namespace OV::TESSORAFX {

class Tape : public PassThroughCore<4> {
public:
    enum tParameters : int { kGain = 0, kWarmth = 1, kHFRolloff = 2, kSwitch = 3 };

    // Gain 0..48 dB, warmth -3..3 dB, high-frequency roll-off 12000..20000 Hz; -1 otherwise.
    static float UnityToNat(int index, float u)
    {
        switch (index) {
        case kGain: return 48.0f * u;
        case kWarmth: return 6.0f * u - 3.0f;
        case kHFRolloff: return 8000.0f * u + 12000.0f;
        default: return -1.0f;
        }
    }
    // The inverse, without clamping.
    static float NatToUnity(int index, float x)
    {
        switch (index) {
        case kGain: return x / 48.0f;
        case kWarmth: return (x + 3.0f) / 6.0f;
        case kHFRolloff: return (x - 12000.0f) / 8000.0f;
        default: return -1.0f;
        }
    }
};

} // namespace OV::TESSORAFX
