#pragma once
// BFilter4Pole<float>: the four-pole filters (types 8, 9 and 10). Two two-pole sections designed
// from a fourth-order Butterworth low-pass prototype at 1 radian per sample, each moved to the
// cutoff by an all-pass frequency transformation (low-pass or high-pass); resonance raises the
// prototype's feedback before the transformation and a resonance-dependent gain keeps the level.
// The sections run in series with a soft limit between them (low- and band-pass) or at the input
// (high-pass), which bounds the signal at high resonance.
//
// BFilter4PoleHP::SetFilter_direct designs a plain high-pass for a frequency in Hz; until the next
// SetFilterInt it runs the cascade without limiting (the sample editor's DC removal).
//
// Pool-allocated effect objects; one render thread processes an object at a time (the SIMD path
// stages through that thread's BProcessData). Designs happen between blocks (parameter applier)
// or at control steps of the block driver; nothing allocates or locks.

#include "Engine/Filter/BFilterBase_MF.h"
#include "Engine/Filter/BFilterPoleDesign.h"

template <typename T>
class BFilter4Pole;

template <>
class BFilter4Pole<float> : public BFilterBase_MF, public BFilterChebychev<float> {
public:
    // No filter has more channels; the histories live inside the object.
    static constexpr int kFilterChannels = BFilterPoleDesign::kChannelSlots;
    // Per channel: x1, x2 (input), m1, m2 (section-2 input), y1, y2 (section-1 output), z1, z2.
    static constexpr int kHistoryValues = 8;
    // Slope of the soft limit beyond +-1.
    static constexpr float kLimitSlope = 0.6f;

    BFilter4Pole() noexcept = default;

    // [control] Rate, reset, rate factor and the prototype sections.
    void Initialize(float rate) override;
    // [control] Histories zeroed; the next design runs whatever the inputs.
    void Reset() override;
    // [audio] Signal while the effect base holds some or a history value of the active channels
    // exceeds 2^-20.
    bool GetHasSignal() const override;
    // [control] ConvoluteCoefs of the two sections times outGain; the limiting is not part of it.
    void GetMagnitudeResponse(double* out, int count) override;

    // [audio] The cascade over frames [first, first + count) of every input channel, with
    // limit(., slope) on section 1's output or on the input. Ranges of at least 32 frames take the
    // four-lane form when SSE is present.
    void ProcessIntChained_inlineComp(BProcessData& data, int first, int count, bool write, float slope);
    void ProcessIntChained_preComp(BProcessData& data, int first, int count, bool write, float slope);
    // [audio] The same, four channels per vector pass, staged through data.auxInterleave.
    void ProcessIntChained_inlineComp_SSE(BProcessData& data, int first, int count, bool write, float slope);
    void ProcessIntChained_preComp_SSE(BProcessData& data, int first, int count, bool write, float slope);
    // [audio] The cascade without limiting, which runs the direct design. Its poles sit within
    // 1e-3 of z = 1 (8 Hz for the DC removal), where a single-precision recursion adds noise at
    // -50 dB; so this form keeps its own state and sums in double, scalar for every range.
    void ProcessIntChained_noComp(BProcessData& data, int first, int count, bool write);
    // [audio] The two sections side by side on the same input, their outputs summed (the vowel
    // filters). History per channel: section 1's x1, x2, y1, y2, then section 2's. Ranges of at
    // least 32 frames take the four-lane form when SSE is present; both give the same bits.
    void ProcessIntParallel(BProcessData& data, int first, int count, bool write);
    void ProcessIntParallel_SSE(BProcessData& data, int first, int count, bool write);

    // Zeroes the 16 channel histories (both forms) only; coefficients and parameters stay.
    void ClearMemory() noexcept;
    const BZCoef2Pole<float>& GetSection(int i) const noexcept { return coefs[i & 1]; }
    const BZCoef2Pole<float>& GetPrototype(int i) const noexcept { return prototypes[i & 1]; }
    float GetOutGain() const noexcept { return outGain; }
    bool IsDirect() const noexcept { return direct; }

protected:
    enum class Comp { Inline, Pre };
    enum class Shape { LowPass, HighPass, BandPass };

    // When cutoff or Q changed: both sections low-pass or high-pass at the class factor g, jointly
    // normalised; or (band-pass) section 1 low-pass and section 2 high-pass, each normalised on
    // its own.
    void DesignCascade(float cutoff, float q, float g, Shape shape);
    // The sections for the transformation parameter alpha and resonance amount m, scaled jointly
    // by sectionGain x (2 - sum(P + Q)) / sum(S0 + S1 + S2).
    void DesignJoint(double alpha, double m, double sectionGain, bool highPass);
    // Takes the SIMD path when the range allows it.
    void RunChained(BProcessData& data, int first, int count, bool write, Comp comp, float slope);

    float history[kFilterChannels][kHistoryValues] = {};
    // The uncompensated cascade's state, in the same order.
    double directHistory[kFilterChannels][kHistoryValues] = {};
    BZCoef2Pole<float> coefs[2];
    BZCoef2Pole<float> prototypes[2];
    bool direct = false;

private:
    template <Comp C>
    void chainedScalar(int first, int count, bool write, float slope);
    template <Comp C>
    void chainedSSE(BProcessData& data, int first, int count, bool write, float slope);
    void parallelScalar(int first, int count, bool write);
    void parallelSSE(BProcessData& data, int first, int count, bool write);
};

// Type 8: both sections low-pass at g 0.99, limiting between the sections.
class BFilter4PoleLP : public BFilter4Pole<float> {
public:
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;
};

// Type 9: both sections high-pass at g 0.82, limiting at the input.
class BFilter4PoleHP : public BFilter4Pole<float> {
public:
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;
    // [control] Both sections high-pass at hz (angle hz / (fs / 2) x pi/2 x 0.99713317384107), no
    // resonance, jointly at gain 1 at z = -1, outGain 1; sets the direct flag, which the next
    // SetFilterInt that designs clears.
    void SetFilter_direct(float hz) noexcept;
};

// Type 10: section 1 low-pass and section 2 high-pass at g 0.82, each normalised on its own,
// limiting between the sections.
class BFilter4PoleBP : public BFilter4Pole<float> {
public:
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;
};
