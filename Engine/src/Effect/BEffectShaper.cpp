#include "Engine/Effect/BEffectShaper.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectShaper::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
}

void BEffectShaper::CopyCoefficients(BSoundObj* from) {
    const BEffectShaper* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    mode = other->mode;
    previousMode = other->previousMode;
    shapeCoef = other->shapeCoef;
    driveCoef = other->driveCoef;
    driveValid = other->driveValid;
    neutral = other->neutral;
}
