#pragma once
// ov::mantlefx::dsp::ensora::Ensora: the ensemble-chorus core, parameters 0..9 (no tempo-synced
// rate). Threads as ModulationCore.

#include "mantlefx/ModulationCore.h"

namespace ov::mantlefx::dsp::ensora {

class Ensora : public ModulationCore<10> {};

} // namespace ov::mantlefx::dsp::ensora
