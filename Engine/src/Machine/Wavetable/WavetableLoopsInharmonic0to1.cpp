// Render loops of the wavetable machine: warp modes 0-1, inharmonic, every quality and modulation mask.

#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

using ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

TESSORA_WAVETABLE_LOOPS(wt::Linear, WavetableOscillator::Inharmonic)
TESSORA_WAVETABLE_LOOPS(wt::Sync1, WavetableOscillator::Inharmonic)
