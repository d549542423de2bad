#pragma once
// BFilterSV1: the one-pole state-variable filter over the core OV::TESSORAFX::FilterSV1, driven by the
// filter-core wrapper (cutoff and resonance as the generic controls). Sub-types "SV LP1" 36, "SV HP1" 37;
// any other number selects the core's type 0. Pool-allocated, owned by a voice, bus or slot;
// setters between blocks, Process on the thread that renders the owner.

#include "Engine/Filter/BFilterTemplateIDSPCore.h"
#include "Engine/Filter/IDSPCore/FilterSV1.h"

class BFilterSV1 : public BFilterTemplateIDSPCore<OV::TESSORAFX::FilterSV1> {
public:
    static constexpr unsigned kFirstSubType = 36;
    static constexpr unsigned kLastSubType = 37;

    BFilterSV1() noexcept = default;

    // [control] Records the kind and selects the core's type; true.
    bool setTypeFromTessoraEnum(unsigned type) override;
};
