#include "Engine/Filter/BFilterBase.h"

bool BFilterBase::setTypeFromTessoraEnum(unsigned type) {
    if (type > kMaxFilterType)
        return false;
    m_filterType = type;
    return true;
}

void BFilterBase::CopyCoefficients(BSoundObj* from) {
    BEffectPassThrough::CopyCoefficients(from);
    if (auto* other = dynamic_cast<BFilterBase*>(from); other != nullptr && other != this)
        m_filterType = other->m_filterType;
}
