#include "Engine/Filter/BFilterLadder.h"

#include "BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BFilterLadder::NatToDisplay_InputGain(float x, char* text)
{
    print(text, "%3.1f", OV::TESSORAFX::FilterLadder::UnityToNat(OV::TESSORAFX::FilterLadder::kInputGain, x));
}
float BFilterLadder::DisplayToNat_InputGain(char* text)
{
    return OV::TESSORAFX::FilterLadder::NatToUnity(OV::TESSORAFX::FilterLadder::kInputGain,
                                                   static_cast<float>(cleanNumber(text)));
}
