#include "Engine/Effect/BFXDataCollFromFX.h"

#include "Engine/Effect/BEffectBoostane.h"
#include "Engine/Effect/BEffectCompressor.h"
#include "Engine/Effect/BEffectFBComp.h"
#include "Engine/Effect/BEffectHilbertLimiter.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectTRVGBusComp.h"

namespace {
// The cores' read-out indexes.
constexpr unsigned kHilbertGainReduction = 5;
constexpr unsigned kBoostaneInputLevel = 55;
constexpr unsigned kBoostaneGainReduction = 60;
} // namespace

// The chains hand each collector only the effect of its own type code, so the casts hold.

void BFXDataCollLimiter::DoCollect(BEffectBase* effect)
{
    CollectMin(0, static_cast<BEffectLimiter*>(effect)->GetCurrentGainDb());
}

void BFXDataCollLegacyComp::DoCollect(BEffectBase* effect)
{
    CollectMax(0, static_cast<BEffectCompressor*>(effect)->getGainReduction(0));
}

void BFXDataCollHilbertLimiter::DoCollect(BEffectBase* effect)
{
    CollectMax(0, static_cast<BEffectHilbertLimiter*>(effect)->GetCore().getParameter(kHilbertGainReduction));
}

void BFXDataCollBusComp::DoCollect(BEffectBase* effect)
{
    CollectMax(0, static_cast<BEffectTRVGBusComp*>(effect)->getParameter(BEffectTRVGBusComp::kGainReduction));
}

void BFXDataCollFBComp::DoCollect(BEffectBase* effect)
{
    CollectMax(0, static_cast<BEffectFBComp*>(effect)->getParameter(BEffectFBComp::kGainReduction));
}

void BFXDataCollBoostane::DoCollect(BEffectBase* effect)
{
    auto* fx = static_cast<BEffectBoostane*>(effect);
    const auto& core = fx->GetCore();
    CollectMax(0, core.getParameter(kBoostaneGainReduction));
    const bool sounding = fx->GetHasSignal() || fx->GetTailState() == BEffectBoostane::kTailRunning;
    Collect(1, sounding ? core.getParameter(kBoostaneInputLevel) + 100.0f : 0.0f);
}
