#include "Engine/Effect/BEffectSends.h"

BEffectSends::BEffectSends() noexcept {
    for (int i = 0; i < kNumSends; ++i) {
        targetLevel[i] = 1.0f;
        currentLevel[i] = 1.0f;
    }
}

void BEffectSends::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectSends*>(from);
    if (other == nullptr || other == this)
        return;
    for (int i = 0; i < kNumSends; ++i)
        targetLevel[i] = other->targetLevel[i];
    sideChainTarget = other->sideChainTarget;
    bypass = other->bypass;
}

// The chain feeds the sends itself (the signal is left untouched here).
void BEffectSends::Process(BProcessData&, bool) {}
