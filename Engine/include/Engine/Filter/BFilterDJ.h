#pragma once
// BFilterDJ: the "AR" group and bus filters (sub-types 70 "AR LP2" to 78 "AR HP2/4") over the core
// OV::TESSORAFX::FilterDJ: cutoff is core parameter 0, resonance 1, the type 2. Pool-allocated and
// owned like every filter; threads as BFilterBase_IDSPCore.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterDJ.h"

class BFilterDJ : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterDJ> {
public:
    static constexpr unsigned kFirstSubType = 70;
    static constexpr unsigned kLastSubType = 78;

    // [control] 70..78 select core types 0..8; any other number selects type 0.
    bool setTypeFromTessoraEnum(unsigned type) override;
};
