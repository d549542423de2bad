#include "Engine/Filter/BFilterDaft.h"

bool BFilterDaft::setTypeFromTessoraEnum(unsigned type)
{
    using Core = OV::TESSORAFX::FilterDaft;
    BFilterBase::setTypeFromTessoraEnum(type);
    // Through the parameter, so that the stored value reads back the type and copies with it.
    setParameter(Core::kType, type == kHPSubType ? 0.5f : 0.0f);
    return true;
}
