// Render loops of the wavetable machine: warp modes 2-3, plain, every quality and modulation mask.

#include "Engine/Machine/Wavetable/WavetableRenderLoop.h"

using ov::moldari::dsp::WavetableOscillator;
namespace wt = ov::moldari::dsp::wavetable;

TESSORA_WAVETABLE_LOOPS(wt::Sync2, WavetableOscillator::Plain)
TESSORA_WAVETABLE_LOOPS(wt::Sync3, WavetableOscillator::Plain)
