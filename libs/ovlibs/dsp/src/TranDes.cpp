#include "dsp/TranDes.h"

namespace OV::DSP {

float TranDes::UnityToDisp(int index, float u)
{
    switch (index) {
    case kAttack:
    case kSustain: return (u - 0.5f) * 200.0f;
    // Cuts reach -24 dB, boosts only +6 dB.
    case kGain: return u < 0.5f ? (u - 0.5f) * 2.0f * 24.0f : (u - 0.5f) * 2.0f * 6.0f;
    default: return -1.0f;
    }
}

float TranDes::DispToUnity(int index, float v)
{
    switch (index) {
    case kAttack:
    case kSustain: return v / 200.0f + 0.5f;
    case kGain: return v < 0.0f ? (v / 24.0f + 1.0f) * 0.5f : v / 12.0f + 0.5f;
    default: return -1.0f;
    }
}

} // namespace OV::DSP
