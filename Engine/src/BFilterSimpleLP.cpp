/*
 * Converts the filter's cutoff between its unity value and display text, with the
 * FilterLadderExtRange cutoff range used both ways; a change of range must reach both methods.
 */
#include "Engine/BFilterSimpleLP.h"

#include "BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterExtRangeCutoff.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BFilterSimpleLP::NatToDisplay(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::TESSORAFX::FilterLadderExtRange::UnityToNat(OV::TESSORAFX::FilterLadderExtRange::kCutoff, x), text);
}
float BFilterSimpleLP::DisplayToNat(char* text)
{
    return finiteUnity(OV::TESSORAFX::FilterLadderExtRange::NatToUnity(OV::TESSORAFX::FilterLadderExtRange::kCutoff, BSoundObj::DisplayToNat_Real(text)));
}
