#include "dsp/FBComp.h"

namespace OV::DSP {

namespace {
// Attack and release run in periods of 2.2e-7 s.
constexpr float kPeriodMs = 2.2e-7f * 1000.0f;
} // namespace

float FBComp::UnityToDisp(int index, float u)
{
    switch (index) {
    case kInGain: return 50.0f * u - 10.0f;
    case kMakeUpGain: return 50.0f * u - 40.0f;
    case kAttack: return (226802.734375f * u + 470.0f) * kPeriodMs;
    case kRelease: return (5227273.0f * u + 227272.734375f) * kPeriodMs;
    case kRatio: return 19.0f * u + 1.0f;
    case kMix: return 100.0f * u;
    default: return -1.0f;
    }
}

float FBComp::DispToUnity(int index, float v)
{
    switch (index) {
    case kInGain: return (v + 10.0f) / 50.0f;
    case kMakeUpGain: return (v + 40.0f) / 50.0f;
    case kAttack: return (v / 0.00022f - 470.0f) / 226802.734375f;
    case kRelease: return (v / 0.00022f - 227272.734375f) / 5227273.0f;
    case kRatio: return (v - 1.0f) / 19.0f;
    case kMix: return v / 100.0f;
    default: return -1.0f;
    }
}

} // namespace OV::DSP
