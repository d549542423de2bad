#include "dsp/FXFDelay.h"

#include <cmath>

namespace OV::DSP {

float FXFDelay::UnityToDisp(int index, float u)
{
    switch (index) {
    case kLowCut: return std::pow(10.0f, 2.0f * u + 1.0f);
    case kHighCut: return 19800.0f * u + 200.0f;
    case kFeedback: return u * s_fMaxFeedbackFactor * 100.0f;
    case kRate: return std::pow(10.0f, 2.0f * u - 1.0f);
    case kDiffSize: return 9.0f * u + 1.0f;
    case kDiffMovement: return 10.0f * u;
    default: return -1.0f;
    }
}

float FXFDelay::DispToUnity(int index, float v)
{
    switch (index) {
    case kLowCut: return (std::log10(v) - 1.0f) * 0.5f;
    case kHighCut: return (v - 200.0f) / 19800.0f;
    case kFeedback: return v / 120.0f;
    case kRate: return (std::log10(v) + 1.0f) * 0.5f;
    case kDiffSize: return (v - 1.0f) / 9.0f;
    case kDiffMovement: return v / 10.0f;
    default: return -1.0f;
    }
}

} // namespace OV::DSP
