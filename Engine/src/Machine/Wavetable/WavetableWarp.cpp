/*
 * Selects a phase-shaping template from a warp mode known only at run time, whereas the render
 * loops fix the mode at compile time.
 */
#include "Engine/Machine/Wavetable/WavetableWarp.h"

namespace ov::moldari::dsp::wavetable {

float phaseShapping(float t, WarpMode mode, float u) noexcept
{
    switch (mode) {
    case Sync1: return phaseShape<Sync1>(t, u);
    case Sync2: return phaseShape<Sync2>(t, u);
    case Sync3: return phaseShape<Sync3>(t, u);
    case BendPlus: return phaseShape<BendPlus>(t, u);
    case BendMinus: return phaseShape<BendMinus>(t, u);
    case BendMinusPlus: return phaseShape<BendMinusPlus>(t, u);
    case PWM: return phaseShape<PWM>(t, u);
    case AsymPlus: return phaseShape<AsymPlus>(t, u);
    case AsymMinus: return phaseShape<AsymMinus>(t, u);
    case AsymMinusPlus: return phaseShape<AsymMinusPlus>(t, u);
    case Flip: return phaseShape<Flip>(t, u);
    case Mirror: return phaseShape<Mirror>(t, u);
    case Quantize: return phaseShape<Quantize>(t, u);
    // Modes without a case, Linear among them, leave the phase unchanged; a mode that bends the
    // phase needs its own case here.
    default: return t;
    }
}

} // namespace ov::moldari::dsp::wavetable
