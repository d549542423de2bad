/*
 * Translates an engine type into the core's own zero-based numbering; types outside the range
 * become 0.
 */
#include "Engine/Filter/BFilterSV4.h"

bool BFilterSV4::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    m_core.setFilterType(static_cast<OV::TESSORAFX::FilterSV4::tFilterTypes>(coreType));
    return true;
}
