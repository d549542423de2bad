#pragma once
// OV::DSP::FXFDelay: the delay core behind the Mirrin Delay: 117 normalised parameters (among
// them 5 feedback and 10 delay time over half the longest time). A value can be stored raw
// (storeRawParameter) without being applied; setParameter stores and applies it, and clone
// applies each of another core's raw values that differs from its own. Its signal path is not
// built yet: the input passes through, and after the input stops the core reports a tail of the
// delay time for each repeat until the feedback has fallen by 60 dB. The parameter conversions
// are stateless, any thread; an object is embedded in its owner and driven as IDSPCore4Tessora.

#include "dsp/StandInCore.h"

namespace OV::DSP {

class alignas(64) FXFDelay : public DETAIL::TailStandInCore<117> {
public:
    static constexpr double s_fMinDelayTimeMs = 0.0;
    static constexpr double s_fMaxDelayTimeMs = 4000.0;
    static constexpr float s_fMaxFeedbackFactor = 1.2f;
    // The tail of a feedback that does not decay.
    static constexpr double s_fMaxTailMs = 60000.0;

    enum Parameter : int {
        kLowCut = 2,
        kHighCut = 3,
        kFeedback = 5,
        kTime = 10,
        kRate = 91,
        kDiffSize = 110,
        kDiffMovement = 111
    };

    // Display value of a normalised parameter: low cut 10..1000 Hz, high cut 200..20000 Hz,
    // feedback 0..120 %, rate 0.1..10 Hz, diffusion size 1..10, movement 0..10; -1 for other
    // indices.
    static float UnityToDisp(int index, float u);
    // The inverse, without clamping; -1 for other indices.
    static float DispToUnity(int index, float v);

    static constexpr int kNumRawParameters = 117;
    // Stores a value without applying it; an index outside the raw parameters is ignored.
    void storeRawParameter(int index, float value) noexcept
    {
        if (index >= 0 && index < kNumRawParameters)
            m_values[index] = value;
    }
    // 0 for an index outside the raw parameters.
    float getRawParameter(int index) const noexcept
    {
        return index >= 0 && index < kNumRawParameters ? m_values[index] : 0.0f;
    }

    // Stores and applies; an index outside the raw parameters is ignored.
    void setParameter(unsigned index, float value) override;
    // Every raw value of other that differs from this core's own goes through setParameter.
    void clone(const IDSPCore4Tessora* other) override;

    // The tail as last applied, in milliseconds.
    double tailMs() const noexcept { return m_tailMs; }

protected:
    double tailSeconds() const override { return m_tailMs / 1000.0; }

private:
    void updateTail() noexcept;

    double m_tailMs = 0.0;
};

} // namespace OV::DSP
