#pragma once
// BFilterSimpleHP: the high-pass half of the simple LP/HP filter (sub-type 82) over the core
// OV::TESSORAFX::FilterDJExtRange: cutoff is core parameter 0, resonance 1. Its type is fixed by
// the simple LP/HP filter that holds it, so the sub-type number is ignored. The static
// conversions between natural value, unity value and display text are named by the parameter
// property table; they are stateless and callable from any thread. The running object threads as
// BFilterBase_IDSPCore.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"

class BFilterSimpleHP : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterDJExtRange> {
public:
    // The natural value is the core's unity cutoff; shown in Hz (about 2.6 Hz..26.3 kHz).
    static void NatToDisplay(float x, char* text);
    static float DisplayToNat(char* text);

    // [control] Does nothing.
    bool setTypeFromTessoraEnum(unsigned) override { return true; }
};
