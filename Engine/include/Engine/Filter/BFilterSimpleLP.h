#pragma once
// BFilterSimpleLP: the low-pass half of the simple LP/HP filter over the extended-range ladder
// core OV::TESSORAFX::FilterLadderExtRange (cutoff about 2.6 Hz..26.3 kHz). Its type is fixed by
// the combined filter that holds it. Pool-allocated or embedded in that filter; threads as
// BFilterBase_IDSPCore. The display conversions are stateless and callable from any thread.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterLadder.h"

class BFilterSimpleLP : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterLadderExtRange> {
public:
    BFilterSimpleLP() noexcept = default;
    ~BFilterSimpleLP() override = default;

    // [control] Ignores the number: the combined filter fixes the type.
    bool setTypeFromTessoraEnum(unsigned) override { return true; }

    // The natural value is the core's unity cutoff; shown in Hz (about 2.6 Hz..26.3 kHz).
    static void NatToDisplay(float x, char* text);
    static float DisplayToNat(char* text);
};
