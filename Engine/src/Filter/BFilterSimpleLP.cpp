/*
 * Converts the cutoff between parameter and text through the extended-range ladder core's curve,
 * with the parsed value passing through finiteUnity before it is returned.
 */
#include "Engine/Filter/BFilterSimpleLP.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

namespace {
using Core = OV::TESSORAFX::FilterLadderExtRange;
} // namespace

void BFilterSimpleLP::NatToDisplay(float x, char* text)
{
    BSoundObj::NatToDisplay_Real(Core::UnityToNat(Core::kCutoff, x), text);
}

float BFilterSimpleLP::DisplayToNat(char* text)
{
    return finiteUnity(Core::NatToUnity(Core::kCutoff, BSoundObj::DisplayToNat_Real(text)));
}
