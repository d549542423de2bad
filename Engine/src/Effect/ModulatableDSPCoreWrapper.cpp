/*
 * Instantiates the wrapper template for five effect traits types and defines two small helpers,
 * one reading the engine's master tempo, the other picking a row of the note-value table.
 */
#include "Engine/Effect/ModulatableDSPCoreWrapper.h"

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"

namespace modulatable_core_detail {

double EngineTempo(const BEngine& engine) noexcept { return engine.IO_GetMasterTempo(); }

const std::int32_t* MusicalValueRow(std::int32_t noteUnit) noexcept
{
    // An index outside the table falls back to row 0, so -1 and kNumMusicalValues both read the
    // first row.
    return BNoteValue::musicalValueTable[noteUnit >= 0 && noteUnit < BNoteValue::kNumMusicalValues ? noteUnit : 0];
}

} // namespace modulatable_core_detail

template class ModulatableDSPCoreWrapper<BEffectSwirloTraits>;
template class ModulatableDSPCoreWrapper<BEffectShimraTraits>;
template class ModulatableDSPCoreWrapper<BEffectEnsoraTraits>;
template class ModulatableDSPCoreWrapper<BEffectHilbertLimiterTraits>;
template class ModulatableDSPCoreWrapper<BEffectBoostaneTraits>;
