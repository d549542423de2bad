#pragma once
// The bodies of BParFX::SetObj by effect family, one file each: the dispatcher and the classic
// effects (BParFXSetObj.cpp), the effects on DSP cores (BParFXSetObjCores.cpp), the older
// modulation, reverb, delay and convolution effects (BParFXSetObjLegacy.cpp) and the filters and
// equalisers (BParFXSetObjFilter.cpp). Each body runs after the dispatcher's header, except the
// filter body, which picks its header by subtype. Objects of another class than the type names
// are left alone.

#include "Engine/Parameters/BParFX.h"

class BEngine;
class BEffectBase;

namespace fxapply {

// Output level, then the bypass flag.
void ShortHeader(BEffectBase& effect, const BParFX& fx);
// Output level, dry level, bypass flag, output partition.
void LongHeader(BEffectBase& effect, const BParFX& fx);
// The master tempo the synchronised values resolve against: 120 without an engine.
float TempoOf(const BEngine* engine) noexcept;

// Types 24 to 31, 33, 34, 41, 42 and 43.
void ApplyCoreEffect(BParFX& fx, BEngine* engine, BEffectBase& effect);
// Types 37 to 40, 44 and 45.
void ApplyLegacyEffect(BParFX& fx, BEngine* engine, BEffectBase& effect);
// Type 8, header included; subtype 91 rewrites fx and applies it again through SetObj.
void ApplyFilter(BParFX& fx, BEngine* engine, BEffectBase& effect);

} // namespace fxapply
