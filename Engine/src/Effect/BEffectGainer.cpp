#include "Engine/Effect/BEffectGainer.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectGainer::CopyCoefficients(BSoundObj* from) {
    if (const BEffectGainer* other = fxsettings::CopyBase(*this, from))
        gain = other->gain;
}
