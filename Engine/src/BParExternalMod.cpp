/*
 * Puts an external modulator's parameters back to their defaults: no source, class id -1, bypass
 * off, targets reset.
 */
#include "Engine/BParExternalMod.h"

void BParExternalMod::ResetParameters() noexcept {
    classId = -1;
    SetName("<none>");
    targetList.ResetParameters();
    kind = kindExternal;
    source = BExternalModSource::none;
    ccNumber = 0;
    version = kVersion;
    bypass = false;
    initialValue = 0;
    simulateT2EnvTimeModulation = false;
}
