#pragma once
// The two-pole filters (12 dB per octave): the low-pass (filter type 6) and the high-pass (7), one
// section moved from the two-pole Butterworth prototype, with resonance raising the prototype's
// second feedback coefficient and a resonance-dependent gain keeping the level. Ranges of 32
// frames and more run four channels per vector pass when SSE is present, with the scalar
// loop's arithmetic lane by lane. Engine filters on BFilterBase_MF; one render thread processes
// an object at a time, targets are written between blocks.

#include "Engine/Filter/BFilterPoleChannels.h"

// Per channel: in {x1, x2}, out {y1, y2}.
class BFilter2Pole : public BFilterPoleChannels<2>, public BFilterChebychev<float> {
public:
    // [control] Rate, reset, prototype.
    void Initialize(float rate) override;
    // [audio] y = b0 x + b1 x1 + b2 x2 + c1 y1 + c2 y2, summed in this order.
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] The same four channels per vector pass, staged through the thread's interleave
    // buffer; lanes without a channel are computed but not stored.
    void ProcessInt_SSE(BProcessData& data, int first, int count, bool write);
    // [control] Numerator {b0, b1, b2}, feedback {c1, c2}, order 2.
    void GetMagnitudeResponse(double* out, int count) override;
    const BZCoef2Pole<float>& GetCoefficients() const noexcept { return coef; }

protected:
    // The design of both classes when cutoff or Q changed: angle w = the cutoff's angle times the
    // class factor, resonance, the moved section normalised to gain G at z = 1 (low-pass) or
    // z = -1 (high-pass). The reported angle is w times shownFactor.
    void Design(float cutoff, float q, float factor, float shownFactor, bool highPass);
    void ProcessScalar(int first, int count, bool write);

    BZCoef2Pole<float> coef;
    BZCoef2Pole<float> prototype;
};

class BFilter2PoleLP : public BFilter2Pole {
public:
    static constexpr unsigned kFilterType = 6;
    static constexpr float kFreqFactor = 0.99f;

    BFilter2PoleLP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, kFreqFactor, 1.0f); }
};

// The section is designed at w0 x 0.92 but the reported angle carries the factor once more, so
// GetCutoffFreq shows the frequency of w0 x 0.92 x 0.92; the display inverse takes both factors.
class BFilter2PoleHP : public BFilter2Pole {
public:
    static constexpr unsigned kFilterType = 7;
    static constexpr float kFreqFactor = 0.92f;

    BFilter2PoleHP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override
    {
        return PoleCutoffUnity(hz, kFreqFactor, kFreqFactor);
    }
};
