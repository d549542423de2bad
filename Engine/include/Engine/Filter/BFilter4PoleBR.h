#pragma once
// BFilter4Pole<double> and BFilter4PoleBR (type 11): the four-pole band reject. A low-pass and a
// high-pass section of the four-pole prototype, each normalised on its own, run in parallel on the
// input and are summed. The coefficients are designed and kept in double precision; the scalar
// loop sums in double from float histories, the four-lane loop rounds the coefficients to float
// and sums in single precision, so the two paths may differ in the last bits.
//
// Threads as BFilter4Pole<float>: one render thread per object, nothing allocates or locks.

#include "Engine/Filter/BFilter4Pole.h"

template <>
class BFilter4Pole<double> : public BFilterBase_MF, public BFilterChebychev<double> {
public:
    static constexpr int kFilterChannels = BFilterPoleDesign::kChannelSlots;
    // Per channel: x1, x2 (input, low-pass), x1', x2' (input, high-pass), y1, y2 (low-pass
    // output), z1, z2 (high-pass output).
    static constexpr int kHistoryValues = 8;

    BFilter4Pole() noexcept = default;

    void Initialize(float rate) override;
    void Reset() override;
    bool GetHasSignal() const override;
    // [control] The sum of the two sections as one rational function of order 4, gain 1.
    void GetMagnitudeResponse(double* out, int count) override;

    // [audio] Both sections over frames [first, first + count), summed: double sums in the scalar
    // form, single precision in the four-lane form. ProcessIntParallel takes the four-lane form
    // for ranges of at least 32 frames when SSE is present.
    void ProcessIntParallel(BProcessData& data, int first, int count, bool write);
    void ProcessIntParallel_SSE(BProcessData& data, int first, int count, bool write);

    void ClearMemory() noexcept;
    const BZCoef2Pole<double>& GetSection(int i) const noexcept { return coefs[i & 1]; }
    const BZCoef2Pole<double>& GetPrototype(int i) const noexcept { return prototypes[i & 1]; }

protected:
    // Section 1 low-pass, section 2 high-pass at the class factor g, each at gain
    // sectionGain at its pass end.
    void DesignParallel(float cutoff, float q, float g);

    float history[kFilterChannels][kHistoryValues] = {};
    BZCoef2Pole<double> coefs[2];
    BZCoef2Pole<double> prototypes[2];
    // Cleared by every design and read by nothing: the band reject has no direct form.
    bool direct = false;

private:
    void parallelScalar(int first, int count, bool write);
};

class BFilter4PoleBR : public BFilter4Pole<double> {
public:
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override;
};
