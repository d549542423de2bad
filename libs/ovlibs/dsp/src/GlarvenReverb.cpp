#include "dsp/GlarvenReverb.h"

#include <algorithm>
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

void GlarvenReverb::clone(const IDSPCore4Tessora* other)
{
    if (const auto* same = dynamic_cast<const GlarvenReverb*>(other); same != nullptr && same != this)
        copyValuesFrom(*same);
}

double GlarvenReverb::tailSeconds() const
{
    // Out-of-range values are held to the parameter range, so the tail stays bounded.
    const auto unity = [this](int i) { return std::clamp(m_values[i], 0.0f, 1.0f); };
    const double time = UnityToDisp(kTime, unity(kTime)) / 1000.0;
    return time * (m_hall ? 2.0 : 1.0) + UnityToDisp(kPreDelay, unity(kPreDelay)) / 1000.0;
}

} // namespace OV::DSP
