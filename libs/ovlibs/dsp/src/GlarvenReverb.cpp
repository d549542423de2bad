#include "dsp/GlarvenReverb.h"

#include <cmath>

namespace OV::DSP {

float GlarvenReverb::UnityToDisp(int index, float u)
{
    switch (index) {
    case kTime: return std::exp(3.7f * u) * 0.5f * 1000.0f;
    case kPreDelay: return 250.0f * u;
    case kHiDamp: return (1.0f - u) * 19000.0f + 2000.0f;
    case kLowShelf: return -12.0f * u + 0.0f; // no negative zero: 0 dB shows as 0.00
    default: return 100.0f * u;
    }
}

float GlarvenReverb::DispToUnity(int index, float v)
{
    switch (index) {
    case kTime: return std::log(2.0f * v / 1000.0f) / 3.7f;
    case kPreDelay: return v / 250.0f;
    case kHiDamp: return (v - 2000.0f) / -19000.0f + 1.0f;
    case kLowShelf: return v / -12.0f;
    default: return v / 100.0f;
    }
}

} // namespace OV::DSP
