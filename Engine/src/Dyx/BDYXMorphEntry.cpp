/*
 * Holds pool-owned copies of up to four spectra, which SetupIR replaces and ClearIR frees.
 */
#include "Engine/Dyx/BDYXMorphEntry.h"

#include "Core/BPoolMem.h"

#include <cstring>

void BDYXMorphEntry::SetupIR(int channels, const BComplex* ir0, const BComplex* ir1, const BComplex* ir2,
                             const BComplex* ir3) noexcept
{
    ClearIR();
    irLength = channels > 0 ? channels : 0;
    BPoolMem* pool = BPoolMem::globalPoolMem;
    if (irLength == 0 || pool == nullptr)
        return;
    // Every source must hold this much: for 2 channels, twice kSpectrumValues complex values.
    const std::size_t bytes = sizeof(BComplex) * static_cast<std::size_t>(irLength) * kSpectrumValues;
    const BComplex* sources[4] = {ir0, ir1, ir2, ir3};
    for (int i = 0; i < 4; ++i) {
        if (sources[i] == nullptr)
            continue;
        auto* copy = static_cast<BComplex*>(pool->Alloc(bytes));
        // A failed copy leaves its slot null and the others go on, so each slot has to be tested
        // before use.
        if (copy == nullptr)
            continue;
        std::memcpy(copy, sources[i], bytes);
        ir[i] = copy;
    }
}

void BDYXMorphEntry::ClearIR() noexcept
{
    irLength = 0;
    for (BComplex*& spectrum : ir) {
        if (spectrum != nullptr && BPoolMem::globalPoolMem != nullptr)
            BPoolMem::globalPoolMem->Free(spectrum);
        // Nulling the slot keeps a second ClearIR from freeing it again.
        spectrum = nullptr;
    }
}
