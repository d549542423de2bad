#include "Engine/Misc/BContMod.h"

void BContMod::Retrigger() { value = initialValue; }

void BContMod::Reset(int) { coefficientsCopied = false; }

void BContMod::CopyCoefficients(BSoundObj* from)
{
    BSoundObj::CopyCoefficients(from);
    coefficientsCopied = true;
}

void BContMod::Process(BProcessData&, bool) {}
