#include "Engine/Effect/BEffectFactory.h"

#include "Engine/BInsertBus.h"
#include "Engine/BParFX.h"
#include "Engine/Effect/BEffectBase.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/Effect/BSoundObjContainer.h"

bool BEffectFactory::HasClass(std::int32_t type) noexcept {
    if (type < 2 || type > 46)
        return false;
    return type != 5 && type != 32 && type != 35 && type != 36;
}

bool BEffectFactory::HasProcessingObject(std::int32_t type) noexcept { return HasClass(type) && type != 45; }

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
    case 8:
        effect = CreateFilter(filterType, container);
        break;
    case 12:
        effect = container.Create<BEffectSends>();
        break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 33:
    case 34:
    case 41:
    case 42:
    case 43:
        effect = CreateCoreEffect(sideChainVariant ? Place::bus : Place::output, type, container);
        break;
    case 37:
    case 38:
    case 39:
    case 40:
    case 44:
    case 45:
        effect = CreateLegacyEffect(type, container);
        break;
    default:
        effect = container.Create<BEffectPassThrough>();
        break;
    }
    if (effect != nullptr)
        effect->classId = BEffectBase::MakeClassId(type, filterType);
    return effect;
}

BEffectBase* BEffectFactory::Create(Place place, std::int32_t type, std::int32_t filterType,
                                    BSoundObjContainer& container, int channels) {
    (void)channels;
    switch (place) {
    case Place::group:
        if (type > BParFX::typeBusComp)
            return container.Clear(), nullptr;
        return Create(type, filterType, container, false);
    case Place::send:
        if (type < BParFX::typePhaser)
            return container.Clear(), nullptr;
        return Create(type, filterType, container, false);
    case Place::bus:
        return Create(type, filterType, container, true);
    case Place::output:
        return Create(type, filterType, container, false);
    }
    return nullptr;
}
