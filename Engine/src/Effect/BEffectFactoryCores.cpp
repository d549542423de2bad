// The effect classes on DSP cores.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectEnsora.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectTRVGEQ.h"
#include "Engine/Effect/BEffectTape.h"
#include "Engine/Effect/BEffectTrans.h"
#include "Engine/Effect/BSoundObjContainer.h"

namespace {

// Bus slots take the side-chain variants of the classes that have one.
template <class Plain, class SideChain>
BEffectBase* either(bool sideChain, BSoundObjContainer& container) {
    // Both classes are compiled in wherever this is used, so each must convert to BEffectBase.
    if (sideChain)
        return AllocSoundObj<SideChain>(container);
    return AllocSoundObj<Plain>(container);
}

} // namespace

// Every class goes through AllocSoundObj, so the size of the class is recorded also when the
// pool has no block.
BEffectBase* BEffectFactory::CreateCoreEffect(Place place, std::int32_t type, BSoundObjContainer& container) {
    // The same upper bound that HasClass sets for groups, repeated so that a direct call keeps to
    // it as well. The container is left as it is.
    if (place == Place::group && type > BParFX::typeBusComp)
        return nullptr;
    // Groups, sends and outputs get the plain class: FBComp becomes BEffectFBCompSC on a bus and
    // BEffectFBComp elsewhere.
    const bool sideChain = place == Place::bus;
    // Four types go through either(): FBComp, BusComp, HilbertLimiter and Boostane. The others
    // build one class for every place that accepts them. A new type needs a case here and a place
    // in isCoreType, or Create sends it to another builder.
    switch (type) {
    case BParFX::typeTape:
        return AllocSoundObj<BEffectTape>(container);
    case BParFX::typeTransient:
        return AllocSoundObj<BEffectTrans>(container);
    case BParFX::typeFBComp:
        return either<BEffectFBComp, BEffectFBCompSC>(sideChain, container);
    case BParFX::typeConsoleEQ:
        return AllocSoundObj<BEffectTRVGEQ>(container);
    case BParFX::typeBusComp:
        return either<BEffectTRVGBusComp, BEffectTRVGBusCompSC>(sideChain, container);
    case BParFX::typeSwirlo:
        return AllocSoundObj<BEffectSwirlo>(container);
    case BParFX::typeShimra:
        return AllocSoundObj<BEffectShimra>(container);
    case BParFX::typeEnsora:
        return AllocSoundObj<BEffectEnsora>(container);
    case BParFX::typeHilbertLimiter:
        return either<BEffectHilbertLimiter, BEffectHilbertLimiterSC>(sideChain, container);
    case BParFX::typeBoostane:
        return either<BEffectBoostane, BEffectBoostaneSC>(sideChain, container);
    case BParFX::typeGlarvenReverb:
        return AllocSoundObj<BEffectGlarvenReverb>(container);
    case BParFX::typePlateReverb:
        return AllocSoundObj<BEffectPlateReverb>(container);
    case BParFX::typeMirrinDelay:
        return AllocSoundObj<BEffectMirrinDelay>(container);
    default:
        // No object is made and the container is not cleared.
        return nullptr;
    }
}
