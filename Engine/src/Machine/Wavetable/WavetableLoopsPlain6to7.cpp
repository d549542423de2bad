// Render loops of the wavetable machine: warp modes 6-7, plain, every quality and modulation mask.

#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

using ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

TESSORA_WAVETABLE_LOOPS(wt::BendMinusPlus, WavetableOscillator::Plain)
TESSORA_WAVETABLE_LOOPS(wt::PWM, WavetableOscillator::Plain)
