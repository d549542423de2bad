#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/BFilterVersatile.h"
#include "Engine/BInsertBus.h"
#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BSoundObjContainer.h"

bool BEffectFactory::HasClass(std::int32_t type) noexcept {
    if (type < 2 || type > 46)
        return false;
    return type != 5 && type != 32 && type != 35 && type != 36;
}

bool BEffectFactory::HasProcessingObject(std::int32_t type) noexcept { return HasClass(type) && type != 45; }

namespace {

template <class T>
BEffectBase* allocEffect(BSoundObjContainer& container) {
    return AllocSoundObj<T>(container);
}

} // namespace

BEffectBase* BEffectFactory::Create(std::int32_t type, std::int32_t filterType, BSoundObjContainer& container,
                                    bool sideChainVariant) {
    container.Clear();
    if (!HasClass(type))
        return nullptr;
    BEffectBase* effect = nullptr;
    switch (type) {
    case 6:
        effect = container.Create<BEffectSurroundPanner>();
        break;
    case 8: {
        if (filterType < 0 || static_cast<unsigned>(filterType) > BFilterBase::kMaxFilterType)
            return nullptr;
        BFilterBase* filter = filterType == 19 ? container.Create<BFilterVersatile>() : container.Create<BFilterBase>();
        if (filter != nullptr)
            filter->setTypeFromTessoraEnum(static_cast<unsigned>(filterType));
        effect = filter;
        break;
    }
    case 12:
        effect = container.Create<BEffectSends>();
        break;
    case 28:
        effect = sideChainVariant ? allocEffect<BEffectTRVGBusCompSC>(container) : allocEffect<BEffectTRVGBusComp>(container);
        break;
    case 29:
        effect = container.Create<BEffectSwirlo>();
        break;
    case 30:
        effect = container.Create<BEffectShimra>();
        break;
    case 37:
        effect = container.Create<BEffectPhaser>();
        break;
    case 39:
        effect = container.Create<BEffectChorus>();
        break;
    case 43:
        effect = container.Create<BEffectMirrinDelay>();
        break;
    case 44:
        effect = container.Create<BEffectDelay>();
        break;
    case 33:
        effect = sideChainVariant ? allocEffect<BEffectHilbertLimiterSC>(container)
                                  : allocEffect<BEffectHilbertLimiter>(container);
        break;
    case 34:
        effect = sideChainVariant ? allocEffect<BEffectBoostaneSC>(container) : allocEffect<BEffectBoostane>(container);
        break;
    default:
        effect = container.Create<BEffectPassThrough>();
        break;
    }
    if (effect != nullptr)
        effect->classId = BEffectBase::MakeClassId(type, filterType);
    return effect;
}
