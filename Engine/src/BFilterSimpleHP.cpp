/*
 * Converts the filter's cutoff between its unity value and display text, going through the same
 * FilterDJExtRange cutoff range in both directions so that the two conversions match.
 */
#include "Engine/BFilterSimpleHP.h"

#include "BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BFilterSimpleHP::NatToDisplay(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::TESSORAFX::FilterDJExtRange::UnityToNat(OV::TESSORAFX::FilterDJExtRange::kCutoff, x), text);
}
float BFilterSimpleHP::DisplayToNat(char* text)
{
    return finiteUnity(OV::TESSORAFX::FilterDJExtRange::NatToUnity(OV::TESSORAFX::FilterDJExtRange::kCutoff, BSoundObj::DisplayToNat_Real(text)));
}
