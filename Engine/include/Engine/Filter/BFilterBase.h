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

    // [control] The cutoff in Hz the filter is designed for. The pass-through kinds design no
    // cutoff and report 0.
    virtual float GetCutoffFreq() const;
    // [control] The unity cutoff of a typed frequency: the text made safe for numbers, its
    // leading number times 1000 when it ends in k ("1,5k" is 1500 Hz), through
    // GetCuttofDisplay2UnityInt. Never allocates.
    float GetCuttofDisplay2Unity(const char* text) const;
    // The unity cutoff of a frequency in Hz for the filter's kind, always finite: a frequency the
    // kind's law cannot map (0 Hz, negative) reads as the nearer end of its range. 0 for kinds
    // whose cutoff law comes with their processing (the pole and formant filters, the EQs).
    virtual float GetCuttofDisplay2UnityInt(float hz) const;

private:
    unsigned m_filterType = 0;
};
