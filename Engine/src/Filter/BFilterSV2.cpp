/*
 * Stores the type in the base and selects the core's matching variant, with 0 for out-of-range
 * types.
 */
#include "Engine/Filter/BFilterSV2.h"

bool BFilterSV2::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    m_core.setFilterType(static_cast<OV::TESSORAFX::FilterSV2::tFilterTypes>(coreType));
    return true;
}
