/*
 * Converts three tape parameters between unity values and display text, with each pair of methods
 * sharing one Tape parameter index.
 */
#include "Engine/Effect/BEffectTape.h"

#include "Parameters/BParConversionText.h"
#include "Engine/Effect/IDSPCore/Tape.h"

#include <cmath>
#include <cstring>

using namespace ParConv;

void BEffectTape::UnityToDisplay_TapeGain(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::TESSORAFX::Tape::UnityToNat(0, u), text);
}
float BEffectTape::DisplayToUnity_TapeGain(char* text)
{
    // Typed text becomes a natural value first, since NatToUnity works on numbers; finiteUnity
    // then handles the final result.
    return finiteUnity(OV::TESSORAFX::Tape::NatToUnity(0, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTape::UnityToDisplay_Warmth(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::TESSORAFX::Tape::UnityToNat(1, u), text);
}
float BEffectTape::DisplayToUnity_Warmth(char* text)
{
    return finiteUnity(OV::TESSORAFX::Tape::NatToUnity(1, BSoundObj::DisplayToNat_Real(text)));
}

void BEffectTape::UnityToDisplay_HFRolloff(float u, char* text)
{
    BSoundObj::NatToDisplay_Real(OV::TESSORAFX::Tape::UnityToNat(2, u), text);
}
float BEffectTape::DisplayToUnity_HFRolloff(char* text)
{
    // Index 2 must stay the same in both HFRolloff methods, or text shown would convert back
    // through another parameter's range.
    return finiteUnity(OV::TESSORAFX::Tape::NatToUnity(2, BSoundObj::DisplayToNat_Real(text)));
}
