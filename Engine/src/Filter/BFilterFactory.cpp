// The filter and equaliser classes of effect type 8, by filter type.
#include "Engine/Effect/BEffectFactory.h"

#include "Engine/Effect/BSoundObjContainer.h"
#include "Engine/Filter/BFilterBase.h"
#include "Engine/Filter/BFilterVersatile.h"

BEffectBase* BEffectFactory::CreateFilter(std::int32_t filterType, BSoundObjContainer& container) {
    if (filterType < 0 || static_cast<unsigned>(filterType) > BFilterBase::kMaxFilterType)
        return container.Clear(), nullptr;
    BFilterBase* filter = filterType == 19 ? container.Create<BFilterVersatile>() : container.Create<BFilterBase>();
    if (filter != nullptr)
        filter->setTypeFromTessoraEnum(static_cast<unsigned>(filterType));
    return filter;
}
