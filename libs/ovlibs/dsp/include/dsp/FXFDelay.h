#pragma once
// OV::DSP::FXFDelay: the delay core behind the Mirrin Delay. So far its parameter conversions
// between the core's normalised values and the values the effect shows (stateless, any thread)
// and the store of its raw parameter values, which the processing will read. One instance per
// effect object; its owner serialises access.

namespace OV::DSP {

class FXFDelay {
public:
    static constexpr double s_fMinDelayTimeMs = 0.0;
    static constexpr double s_fMaxDelayTimeMs = 4000.0;
    static constexpr float s_fMaxFeedbackFactor = 1.2f;

    enum Parameter : int { kLowCut = 2, kHighCut = 3, kFeedback = 5, kRate = 91, kDiffSize = 110, kDiffMovement = 111 };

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
            m_raw[index] = value;
    }
    // 0 for an index outside the raw parameters.
    float getRawParameter(int index) const noexcept
    {
        return index >= 0 && index < kNumRawParameters ? m_raw[index] : 0.0f;
    }

private:
    float m_raw[kNumRawParameters] = {};
};

} // namespace OV::DSP
