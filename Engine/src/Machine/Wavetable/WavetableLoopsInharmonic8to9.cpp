// Render loops of the wavetable machine: warp modes 8-9, inharmonic, every quality and modulation mask.

#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

using ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

TESSORA_WAVETABLE_LOOPS(wt::AsymPlus, WavetableOscillator::Inharmonic)
TESSORA_WAVETABLE_LOOPS(wt::AsymMinus, WavetableOscillator::Inharmonic)
