/*
 * Maps the engine's filter numbers onto the modes of the ladder core, and converts its input gain
 * between unity and display text using the core's own parameter law.
 */
#include "Engine/Filter/BFilterLadder.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

bool BFilterLadder::setTypeFromTessoraEnum(unsigned type)
{
    BFilterBase::setTypeFromTessoraEnum(type);
    const bool ladder = type >= kFirstSubType && type <= kLastSubType;
    // Modes count from 0 at kFirstSubType; a number outside the family selects mode 0.
    m_core.setFilterType(ladder ? static_cast<int>(type - kFirstSubType) : 0);
    return true;
}

void BFilterLadder::NatToDisplay_InputGain(float x, char* text)
{
    print(text, "%3.1f", OV::TESSORAFX::FilterLadder::UnityToNat(OV::TESSORAFX::FilterLadder::kInputGain, x));
}
float BFilterLadder::DisplayToNat_InputGain(char* text)
{
    return OV::TESSORAFX::FilterLadder::NatToUnity(OV::TESSORAFX::FilterLadder::kInputGain,
                                                   static_cast<float>(cleanNumber(text)));
}
