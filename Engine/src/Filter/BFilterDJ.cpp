#include "Engine/Filter/BFilterDJ.h"

bool BFilterDJ::setTypeFromTessoraEnum(unsigned type)
{
    using Core = OV::TESSORAFX::FilterDJ;
    BFilterBase::setTypeFromTessoraEnum(type);
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    // Through the parameter, so that the stored value reads back the type (t / 8 is exact).
    setParameter(Core::kType, static_cast<float>(coreType) / 8.0f);
    return true;
}
