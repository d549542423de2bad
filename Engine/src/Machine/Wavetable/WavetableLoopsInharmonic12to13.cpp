// Render loops of the wavetable machine: warp modes 12-13, inharmonic, every quality and modulation mask.

#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

using ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

TESSORA_WAVETABLE_LOOPS(wt::Mirror, WavetableOscillator::Inharmonic)
TESSORA_WAVETABLE_LOOPS(wt::Quantize, WavetableOscillator::Inharmonic)
