/*
 * Sets base and core type together, the core counting from kFirstSubType and taking 0 when out of
 * range.
 */
#include "Engine/Filter/BFilterSV6.h"

bool BFilterSV6::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    m_core.setFilterType(static_cast<OV::TESSORAFX::FilterSV6::tFilterTypes>(coreType));
    return true;
}
