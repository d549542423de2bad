// The phaser, flanger, chorus, legacy reverb and delay and the convolution effect.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/BParFX.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Effect/BSoundObjContainer.h"

BEffectBase* BEffectFactory::CreateLegacyEffect(std::int32_t type, BSoundObjContainer& container) {
    switch (type) {
    case BParFX::typePhaser:
        return container.Create<BEffectPhaser>();
    case BParFX::typeChorus:
        return container.Create<BEffectChorus>();
    case BParFX::typeDelay:
        return container.Create<BEffectDelay>();
    default:
        return container.Create<BEffectPassThrough>();
    }
}
