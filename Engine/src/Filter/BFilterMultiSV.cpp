/*
 * Passes an engine type number on to the core filter and turns the bandwidth parameter into
 * display text and back.
 */
#include "Engine/Filter/BFilterMultiSV.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

bool BFilterMultiSV::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    // A type outside the range falls back to core type 0, the same value kFirstSubType itself
    // gives.
    const unsigned coreType = type >= kFirstSubType && type <= kLastSubType ? type - kFirstSubType : 0;
    m_core.setFilterType(static_cast<OV::TESSORAFX::FilterMultiSV::tFilterTypes>(coreType));
    return true;
}

void BFilterMultiSV::NatToDisplay_BW(float x, char* text)
{
    // The display value is the natural one divided by 12; DisplayToNat_BW multiplies by 12 again.
    print(text, "%3.1f", OV::TESSORAFX::FilterMultiSV::UnityToNat(OV::TESSORAFX::FilterMultiSV::kBandwidth, x) / 12.0f);
}
float BFilterMultiSV::DisplayToNat_BW(char* text)
{
    return OV::TESSORAFX::FilterMultiSV::NatToUnity(OV::TESSORAFX::FilterMultiSV::kBandwidth,
                                                    static_cast<float>(12.0 * cleanNumber(text)));
}
