#include "Engine/Effect/BFXDataCollFromFX.h"

#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectLimiter.h"

// The chains hand each collector only the effect of its own type code, so the casts hold.

void BFXDataCollLimiter::DoCollect(BEffectBase* effect)
{
    CollectMin(0, static_cast<BEffectLimiter*>(effect)->GetCurrentGainDb());
}

void BFXDataCollLegacyComp::DoCollect(BEffectBase* effect)
{
    CollectMax(0, static_cast<BEffectCompressor*>(effect)->getGainReduction(0));
}
