// BParFX::SetObj for effect type 8: filters and equalisers, dispatched on the filter subtype.
#include "BParFXSetObjBodies.h"

#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/BFilterVersatile.h"

void fxapply::ApplyFilter(BParFX& fx, BEngine* engine, BEffectBase& effect) {
    (void)engine;
    ShortHeader(effect, fx);
    if (auto* f = dynamic_cast<BFilterBase*>(&effect))
        f->setTypeFromTessoraEnum(static_cast<unsigned>(fx.filterType));
    if (auto* versatile = dynamic_cast<BFilterVersatile*>(&effect))
        versatile->ApplyBlock(fx.filter);
}
