#include "dsp/PlateReverb.h"

#include <algorithm>

namespace OV::DSP {

float PlateReverb::UnityToDisp(int index, float u)
{
    switch (index) {
    case kPreDelay: return 250.0f * u;
    case kDecay: return 6400.0f * u + 556.0f;
    case kLowShelf: return 5.625f - 34.375f * u;
    case kHiDamp: return 10851.0f - 4851.0f * u;
    default: return -1.0f;
    }
}

float PlateReverb::DispToUnity(int index, float v)
{
    switch (index) {
    case kPreDelay: return v / 250.0f;
    case kDecay: return (v - 556.0f) / 6400.0f;
    case kLowShelf: return (5.625f - v) / 34.375f;
    case kHiDamp: return (10851.0f - v) / 4851.0f;
    default: return -1.0f;
    }
}

void PlateReverb::clone(const IDSPCore4Tessora* other)
{
    if (const auto* same = dynamic_cast<const PlateReverb*>(other); same != nullptr && same != this)
        copyValuesFrom(*same);
}

double PlateReverb::tailSeconds() const
{
    const auto unity = [this](int i) { return std::clamp(m_values[i], 0.0f, 1.0f); };
    return (UnityToDisp(kPreDelay, unity(kPreDelay)) + UnityToDisp(kDecay, unity(kDecay))) / 1000.0;
}

} // namespace OV::DSP
