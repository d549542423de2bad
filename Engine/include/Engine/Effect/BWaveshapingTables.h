#pragma once
// The shared waveshaping table set: 58 constant transfer curves of 256 index units each, stored
// ready for lookup as interleaved (value, slope) pairs, slope[i] = value[i + 1] - value[i] and
// the last slope repeated, so one 8-byte load fetches both. Curve 0 is the Shrevik's diode
// clipper; curves 7 to 10 are the Strumel's power valves, first two stages and phase-inverter
// halves. The values are generated from our own device models (gen/waveshaping_curves.py).
// Static constant data, read from any thread.

#include "Engine/Effect/BAmpModelTables.h"

namespace OV::DSP::WaveshapingTables {

inline constexpr int kCurveCount = 58;
inline constexpr int kCurveLength = 256;

using Pair = AmpTables::Segment;

// The first pair of curve `index` (0..57); null for any other index.
const Pair* getTable(int index) noexcept;

// Lookup rule of the set at r index units: the segment of trunc(min(max(r, 0), 255)) evaluated
// at the unclamped r, so the end segments continue as straight lines.
inline float lookup(const Pair* curve, float r) noexcept
{
    const float c = r < 0.0f ? 0.0f : (r > 255.0f ? 255.0f : r);
    const int i = static_cast<int>(c);
    return curve[i].fValue + curve[i].fSlope * (r - static_cast<float>(i));
}

} // namespace OV::DSP::WaveshapingTables
