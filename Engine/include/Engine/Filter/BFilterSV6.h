#pragma once
// BFilterSV6: the six-pole state-variable filter over the core OV::TESSORAFX::FilterSV6, driven by the
// filter-core wrapper (cutoff and resonance as the generic controls). Sub-types "SV LP6" 51, "SV BP6" 52, "SV HP6" 53, "SV Notch 6" 54;
// any other number selects the core's type 0. Pool-allocated, owned by a voice, bus or slot;
// setters between blocks, Process on the thread that renders the owner.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterSV6.h"

class BFilterSV6 : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterSV6> {
public:
    static constexpr unsigned kFirstSubType = 51;
    static constexpr unsigned kLastSubType = 54;

    BFilterSV6() noexcept = default;

    // [control] Records the kind and selects the core's type; true.
    bool setTypeFromTessoraEnum(unsigned type) override;
};
