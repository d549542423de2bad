#include "Engine/Effect/BEffectInverter.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectInverter::CopyCoefficients(BSoundObj* from) {
    const BEffectInverter* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    phase = other->phase;
    panorama = other->panorama;
}
