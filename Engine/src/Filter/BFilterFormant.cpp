#include "Engine/Filter/BFilterFormant.h"

bool BFilterFormant::setTypeFromTessoraEnum(unsigned type)
{
    using Core = OV::TESSORAFX::FilterFormant;
    BFilterBase::setTypeFromTessoraEnum(type);
    // Through the parameter, so that the stored value reads back the type.
    setParameter(Core::kType, type == kSubTypeFormant2 ? 1.0f : 0.0f);
    return true;
}
