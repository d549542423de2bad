#include "Engine/Effect/BEffectShrevik.h"

#include "Effect/BEffectSettingsCopy.h"

void BEffectShrevik::SetShrevikInt(float toneValue, float driveValue, float bassValue, float brightValue,
                                   float cleanValue, std::uint16_t mask) noexcept {
    if (mask & kMaskTone)
        tone = toneValue;
    if (mask & kMaskDrive)
        drive = driveValue;
    if (mask & kMaskBass)
        bass = bassValue;
    if (mask & kMaskBright)
        bright = brightValue;
    if (mask & kMaskClean)
        clean = cleanValue;
}

void BEffectShrevik::CopyCoefficients(BSoundObj* from) {
    const BEffectShrevik* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    tone = other->tone;
    drive = other->drive;
    bass = other->bass;
    bright = other->bright;
    clean = other->clean;
    currentTone = other->currentTone;
    currentDrive = other->currentDrive;
}
