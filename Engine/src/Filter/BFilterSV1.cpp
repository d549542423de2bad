/*
 * Hands the core filter the type's offset from kFirstSubType, or 0 for a type outside the range.
 */
#include "Engine/Filter/BFilterSV1.h"

bool BFilterSV1::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    m_core.setFilterType(static_cast<OV::TESSORAFX::FilterSV1::tFilterTypes>(coreType));
    return true;
}
