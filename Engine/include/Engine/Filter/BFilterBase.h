#pragma once
// BFilterBase: base of the filter and equaliser family (effect type 8). A filter object knows
// its filter kind; multi-type filter classes are told it through setTypeFromTessoraEnum. Until
// the filter algorithms come, the signal passes through unchanged. Pool-allocated, owned by a
// BSoundObjContainer or a voice template; threads as BEffectBase.

#include "Engine/Effect/BEffectPassThrough.h"

class BFilterBase : public BEffectPassThrough {
public:
    // Highest filter kind a block may name.
    static constexpr unsigned kMaxFilterType = 127;

    BFilterBase() noexcept = default;

    // [control] The filter kind; kinds above kMaxFilterType are refused (false, kind unchanged).
    virtual bool setTypeFromTessoraEnum(unsigned type);
    unsigned GetFilterType() const noexcept { return m_filterType; }
    void CopyCoefficients(BSoundObj* from) override;

private:
    unsigned m_filterType = 0;
};
