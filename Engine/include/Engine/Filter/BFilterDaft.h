#pragma once
// BFilterDaft: the "Daft LP" (sub-type 62) and "Daft HP" (63) group and bus filters over the core
// OV::TESSORAFX::FilterDaft: input gain is core parameter 0, cutoff 1, resonance 2, the type 3.
// The core is silent until the input gain is set. Pool-allocated and owned like every filter;
// threads as BFilterBase_IDSPCore.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterDaft.h"

class BFilterDaft : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterDaft> {
public:
    static constexpr unsigned kLPSubType = 62, kHPSubType = 63;

    // [control] 63 selects the high-pass type; every other number the low-pass.
    bool setTypeFromTessoraEnum(unsigned type) override;
    // [control] Normalised input gain, 0..12 dB.
    void setInputGain(float u) { setParameter(OV::TESSORAFX::FilterDaft::kInputGain, u); }
};
