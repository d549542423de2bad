#pragma once
// BFilterSV4: the four-pole state-variable filter over the core OV::TESSORAFX::FilterSV4, driven by the
// filter-core wrapper (cutoff and resonance as the generic controls). Sub-types "SV LP4" 45, "SV BP4" 46, "SV HP4" 47, "SV Notch 4" 48;
// any other number selects the core's type 0. Pool-allocated, owned by a voice, bus or slot;
// setters between blocks, Process on the thread that renders the owner.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterSV4.h"

class BFilterSV4 : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterSV4> {
public:
    static constexpr unsigned kFirstSubType = 45;
    static constexpr unsigned kLastSubType = 48;

    BFilterSV4() noexcept = default;

    // [control] Records the kind and selects the core's type; true.
    bool setTypeFromTessoraEnum(unsigned type) override;
};
