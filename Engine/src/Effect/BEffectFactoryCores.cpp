// The effect classes on DSP cores.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/BParFX.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BSoundObjContainer.h"

BEffectBase* BEffectFactory::CreateCoreEffect(Place place, std::int32_t type, BSoundObjContainer& container) {
    const bool sideChain = place == Place::bus;
    switch (type) {
    case BParFX::typeBusComp:
        return sideChain ? static_cast<BEffectBase*>(AllocSoundObj<BEffectTRVGBusCompSC>(container))
                         : AllocSoundObj<BEffectTRVGBusComp>(container);
    case BParFX::typeSwirlo:
        return container.Create<BEffectSwirlo>();
    case BParFX::typeShimra:
        return container.Create<BEffectShimra>();
    case BParFX::typeMirrinDelay:
        return container.Create<BEffectMirrinDelay>();
    case BParFX::typeHilbertLimiter:
        return sideChain ? static_cast<BEffectBase*>(AllocSoundObj<BEffectHilbertLimiterSC>(container))
                         : AllocSoundObj<BEffectHilbertLimiter>(container);
    case BParFX::typeBoostane:
        return sideChain ? static_cast<BEffectBase*>(AllocSoundObj<BEffectBoostaneSC>(container))
                         : AllocSoundObj<BEffectBoostane>(container);
    default:
        return container.Create<BEffectPassThrough>();
    }
}
