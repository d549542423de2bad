/*
 * Each collector passes itself to fx_readout::Read under its own concrete type, so the readout is
 * selected by collector type at compile time while the effect arrives as a plain BEffectBase
 * pointer.
 */
#include "Engine/Effect/BFXDataCollFromFX.h"

#include "Effect/ReadOutDispatch.h"

void BFXDataCollLimiter::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}

void BFXDataCollLegacyComp::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}

void BFXDataCollHilbertLimiter::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}

void BFXDataCollBusComp::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}

void BFXDataCollFBComp::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}

void BFXDataCollBoostane::DoCollect(BEffectBase* effect)
{
    fx_readout::Read(*this, effect);
}
