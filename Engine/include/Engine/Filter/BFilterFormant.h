#pragma once
// BFilterFormant: the "Formant I" and "Formant II" group and bus filters (sub-types 66 and 67)
// over the core OV::TESSORAFX::FilterFormant: talk is core parameter 0 (the cutoff slot),
// sharpness 2 (the resonance slot), size 1 with a modulation slot of its own. Pool-allocated and
// owned like every filter; threads as BFilterBase_IDSPCore.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterFormant.h"

class BFilterFormant : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterFormant> {
public:
    static constexpr unsigned kSubTypeFormant1 = 66;
    static constexpr unsigned kSubTypeFormant2 = 67;

    // [control] 67 selects the second vowel set; any other number the first.
    bool setTypeFromTessoraEnum(unsigned type) override;
    // [control] The size (normalised), stored like any parameter.
    void setParamSize(float value) { setParameter(OV::TESSORAFX::FilterFormant::kSize, value); }
    // [audio] Attaches (null: detaches) the size modulation buffer, like setModDataCutoff.
    void setModDataSize(float* data, bool constant) { attachModulation(OV::TESSORAFX::FilterFormant::kSize, data, constant); }
};
