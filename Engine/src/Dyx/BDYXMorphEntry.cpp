#include "Engine/Dyx/BDYXMorphEntry.h"

void BDYXMorphEntry::SetupIR(int length, BComplex* ir0, BComplex* ir1, BComplex* ir2, BComplex* ir3) noexcept
{
    if (length <= 0) {
        ClearIR();
        return;
    }
    irLength = length;
    ir[0] = ir0;
    ir[1] = ir1;
    ir[2] = ir2;
    ir[3] = ir3;
}

void BDYXMorphEntry::ClearIR() noexcept
{
    irLength = 0;
    for (BComplex*& set : ir)
        set = nullptr;
}
