// The filter and equaliser classes of effect type 8, by filter type.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BEQ.h"
#include "Engine/Filter/BFilter1Pole.h"
#include "Engine/Filter/BFilter2Pole.h"
#include "Engine/Filter/BFilter4Pole.h"
#include "Engine/Filter/BFilter4PoleBR.h"
#include "Engine/Filter/BFilter6Pole.h"
#include "Engine/Filter/BFilterDJ.h"
#include "Engine/Filter/BFilterDaft.h"
#include "Engine/Filter/BFilterFormant.h"
#include "Engine/Filter/BFilterLadder.h"
#include "Engine/Filter/BFilterLadder_legacy.h"
#include "Engine/Filter/BFilterMultiSV.h"
#include "Engine/Filter/BFilterPhaser.h"
#include "Engine/Filter/BFilterSV1.h"
#include "Engine/Filter/BFilterSV2.h"
#include "Engine/Filter/BFilterSV4.h"
#include "Engine/Filter/BFilterSV6.h"
#include "Engine/Filter/BFilterSimpleLPHP.h"
#include "Engine/Filter/BFilterTarvo.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/Filter/BFilterVowel.h"

#include <type_traits>

namespace {

// A class with its own constructor. The filter records its kind, so that kind-dependent
// queries answer for it.
template <class T>
BEffectBase* build(BSoundObjContainer& container, std::int32_t filterType) {
    // The container creates the object in its slot; a null result is passed on to the caller.
    T* created = container.Create<T>();
    // Resolved at compile time, since the equaliser classes go through this template too and a
    // class without BFilterBase could not compile the call.
    if constexpr (std::is_base_of_v<BFilterBase, T>) {
        // The qualified call stores the number alone and bypasses any override in T, unlike
        // buildTyped.
        if (created != nullptr)
            created->BFilterBase::setTypeFromTessoraEnum(static_cast<unsigned>(filterType));
    }
    return created;
}

// The filter families on DSP cores: allocated as their cores need, then given their mode.
template <class T>
BEffectBase* buildTyped(BSoundObjContainer& container, std::int32_t filterType) {
    T* created = AllocSoundObj<T>(container);
    // Unqualified on purpose: it reaches the class's own version, which stores the number and also
    // sets the mode of the DSP core. BFilterDJ, for example, turns its subtype into the core's
    // type parameter.
    if (created != nullptr)
        created->setTypeFromTessoraEnum(static_cast<unsigned>(filterType));
    return created;
}

// The console equaliser that older sets store as a filter subtype; its class must be an effect
// object to take the slot.
template <class T>
BEffectBase* buildConsoleEQ(BSoundObjContainer& container) {
    // Decided at compile time, so the Create call is not instantiated for a class that cannot be
    // returned as an effect.
    if constexpr (std::is_base_of_v<BEffectBase, T>) {
        return container.Create<T>();
    } else {
        // Ends like an unknown type: slot cleared and null returned.
        container.Clear();
        return nullptr;
    }
}

// Both ends belong to the range.
bool in(std::int32_t v, std::int32_t lo, std::int32_t hi) noexcept { return v >= lo && v <= hi; }

} // namespace

// Single numbers are matched by the switch, families by the ranges after it. The ranges do not
// overlap each other or the cases, so their order is free. The numbers also drive the cutoff
// conversion in BFilterBase, which has to stay in step. Callers must expect null.
BEffectBase* BEffectFactory::CreateFilter(std::int32_t filterType, BSoundObjContainer& container) {
    const std::int32_t t = filterType;
    switch (t) {
    case 2: return build<BFilter1PoleLP>(container, t);
    case 3: return build<BFilter1PoleHP>(container, t);
    case 4: return build<BFilter2PoleBP>(container, t);
    case 6: return build<BFilter2PoleLP>(container, t);
    case 7: return build<BFilter2PoleHP>(container, t);
    case 8: return build<BFilter4PoleLP>(container, t);
    case 9: return build<BFilter4PoleHP>(container, t);
    case 10: return build<BFilter4PoleBP>(container, t);
    case 11: return build<BFilter4PoleBR>(container, t);
    case 12: return build<BFilter6PoleLP>(container, t);
    case 13: return build<BFilterPhaser>(container, t);
    case 14: return build<BFilterVowelA>(container, t);
    case 15: return build<BFilterVowelB>(container, t);
    case 16: return build<BFilterTarvo>(container, t);
    case 17: return build<BFilterLadder_legacy>(container, t);
    case 19: return build<BFilterVersatile>(container, t);
    case 82: return build<BFilterSimpleLPHP>(container, t);
    case 86: return build<BEQ1Band>(container, t);
    case 87: return build<BEQ2Band>(container, t);
    case 88: return build<BEQ3Band>(container, t);
    // Gets no type number, because buildConsoleEQ takes the container alone.
    case 91: return buildConsoleEQ<BEffectTRVGEQ>(container);
    default: break;
    }
    // Each family shares one class; the exact number within the range picks the mode. Numbers in
    // the gaps, such as 34 and 35, match nothing and reach the end.
    if (in(t, 22, 33))
        return buildTyped<BFilterLadder>(container, t);
    if (in(t, 36, 37))
        return buildTyped<BFilterSV1>(container, t);
    if (in(t, 40, 42))
        return buildTyped<BFilterSV2>(container, t);
    if (in(t, 45, 48))
        return buildTyped<BFilterSV4>(container, t);
    if (in(t, 51, 54))
        return buildTyped<BFilterSV6>(container, t);
    if (in(t, 57, 59))
        return buildTyped<BFilterMultiSV>(container, t);
    if (in(t, 62, 63))
        return buildTyped<BFilterDaft>(container, t);
    if (in(t, 66, 67))
        return buildTyped<BFilterFormant>(container, t);
    if (in(t, 70, 78))
        return buildTyped<BFilterDJ>(container, t);
    // An unknown type clears the container too, so that a previously created object does not stay
    // behind under the new type.
    container.Clear();
    return nullptr;
}
