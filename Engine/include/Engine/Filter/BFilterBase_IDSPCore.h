#pragma once
// BFilterBase_IDSPCore: the abstract base of every filter whose signal work is done by a core of
// the effect-core interface. OV::IDSPCoreWrapper<Core, BFilterBase_IDSPCore> supplies the block
// driver and the parameter store; BFilterTemplateIDSPCore<Core> binds cutoff and resonance to the
// core's indices; the concrete class maps the slot's filter sub-type to the core's type. The
// base's own design and sample loop are empty: the wrapper's Process replaces them. Threads as
// BFilterBase_MF: setters between blocks, Process on the thread that renders the owner.

#include "Engine/Filter/BFilterBase_MF.h"

class BFilterBase_IDSPCore : public BFilterBase_MF {
public:
    // Tells OV::IDSPCoreWrapper that it wraps a filter (see there).
    static constexpr bool kCoreFilterBase = true;

    BFilterBase_IDSPCore() noexcept = default;

    void ProcessInt(BProcessData&, int, int, bool) override {}
    void SetFilterInt(float, float) override {}

    // [control] Selects the core's filter type from the slot's filter sub-type number; a number
    // outside the class's range selects core type 0. Concrete classes may record the kind through
    // BFilterBase::setTypeFromTessoraEnum as well.
    bool setTypeFromTessoraEnum(unsigned type) override = 0;
    // [control] Both generic controls, normalised 0..1.
    virtual void setFilter(float cutoff, float resonance) = 0;
    // [audio] Attach (or with null detach) the block's modulation buffer of cutoff or resonance:
    // one normalised value per control step that begins in the block. `constant` tells whether
    // the buffer holds one value throughout; the driver does not need it.
    virtual void setModDataCutoff(float* data, bool constant) = 0;
    virtual void setModDataReso(float* data, bool constant) = 0;
    // [control] Any core parameter by the core's index, normalised; and the stored value back.
    virtual void setParameter(unsigned index, float value) = 0;
    virtual float getParameter(unsigned index) const = 0;
};
