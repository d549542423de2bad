// The phaser, flanger, chorus, legacy reverb and delay and the convolution effect.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Parameters/BParFX.h"
#include "Engine/Effect/BEffectChorus.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectFlanger.h"
#include "Engine/Effect/BEffectIRC.h"
#include "Engine/Effect/BEffectPhaser.h"
#include "Engine/Effect/BEffectReverb.h"
#include "Engine/Effect/BSoundObjContainer.h"

namespace {

template <class T>
BEffectBase* build(BSoundObjContainer& container) {
    return container.Create<T>();
}

} // namespace

// Takes no place, because these effects have one class each wherever they are allowed; Create has
// checked the place with HasClass by then.
BEffectBase* BEffectFactory::CreateLegacyEffect(std::int32_t type, BSoundObjContainer& container) {
    switch (type) {
    case BParFX::typePhaser:
        return build<BEffectPhaser>(container);
    case BParFX::typeFlanger:
        return build<BEffectFlanger>(container);
    case BParFX::typeChorus:
        return build<BEffectChorus>(container);
    case BParFX::typeReverb:
        return build<BEffectReverb>(container);
    case BParFX::typeDelay:
        return build<BEffectDelay>(container);
    case BParFX::typeConvolution:
        return build<BEffectIRC>(container);
    default:
        // An unknown type still clears the container, so an effect built there earlier is not left
        // behind next to the nullptr result. CreateCoreEffect, by contrast, leaves the container
        // alone in that case.
        container.Clear();
        return nullptr;
    }
}
