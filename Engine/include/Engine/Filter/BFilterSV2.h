#pragma once
// BFilterSV2: the two-pole state-variable filter over the core OV::TESSORAFX::FilterSV2, driven by the
// filter-core wrapper (cutoff and resonance as the generic controls). Sub-types "SV LP2" 40, "SV BP2" 41, "SV HP2" 42;
// any other number selects the core's type 0. Pool-allocated, owned by a voice, bus or slot;
// setters between blocks, Process on the thread that renders the owner.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterSV2.h"

class BFilterSV2 : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterSV2> {
public:
    static constexpr unsigned kFirstSubType = 40;
    static constexpr unsigned kLastSubType = 42;

    BFilterSV2() noexcept = default;

    // [control] Records the kind and selects the core's type; true.
    bool setTypeFromTessoraEnum(unsigned type) override;
};
