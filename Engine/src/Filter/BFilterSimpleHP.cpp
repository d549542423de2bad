/*
 * Converts the cutoff between parameter and text through the extended-range DJ core's curve; both
 * directions use the same curve, so a displayed value reads back consistently.
 */
#include "Engine/Filter/BFilterSimpleHP.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {
using Core = OV::TESSORAFX::FilterDJExtRange;
} // namespace

void BFilterSimpleHP::NatToDisplay(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(Core::UnityToNat(Core::kCutoff, x), text);
}

float BFilterSimpleHP::DisplayToNat(char* text)
{
    return finiteUnity(Core::NatToUnity(Core::kCutoff, BSoundObj::DisplayToNat_Real(text)));
}
