#pragma once
// The one-pole filters (6 dB per octave): the low-pass (filter type 2), the high-pass (3) and the
// two-stage band-pass (4, a one-pole low-pass followed by a one-pole high-pass). Each moves the
// one-pole prototype to the cutoff (BFilterPoleDesign) and normalises it to unit gain in its pass
// band; Q is ignored. They always run the scalar loop (only the two-, four- and six-pole classes
// have four-lane passes). Engine filters on BFilterBase_MF; one render thread processes an object
// at a time, targets are written between blocks.

#include "Engine/Filter/BFilterPoleChannels.h"

// Per channel: in {x1, m1}, out {y1, z1}; the single-stage classes use x1 and y1 only.
class BFilter1Pole : public BFilterPoleChannels<2> {
public:
    // The one-pole prototype at 1 radian per sample (not normalised).
    static void Calc1PoleUnityFilter(BZCoef1Pole& proto) noexcept;

    // [control] Rate, reset, prototype.
    void Initialize(float rate) override;

protected:
    // Whether u differs from the last design by at least 1e-6 (remembered then); Q plays no part.
    bool CutoffChanged(float u) noexcept;

    BZCoef1Pole prototype;
};

class BFilter1Pole_1stage : public BFilter1Pole {
public:
    // [audio] y = (b0 x + b1 x1) + c1 y1.
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [control] Numerator {b0, b1}, feedback {c1}, order 1.
    void GetMagnitudeResponse(double* out, int count) override;
    const BZCoef1Pole& GetCoefficients() const noexcept { return coef; }

protected:
    // The design of the low- and high-pass classes: the prototype moved to the angle of cutoff
    // times the class factor, when the cutoff changed.
    void DesignStage(float cutoff, float factor, bool highPass);

    BZCoef1Pole coef;
};

class BFilter1PoleLP : public BFilter1Pole_1stage {
public:
    static constexpr unsigned kFilterType = 2;
    static constexpr float kFreqFactor = 0.99f;

    BFilter1PoleLP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, kFreqFactor, 1.0f); }
};

class BFilter1PoleHP : public BFilter1Pole_1stage {
public:
    static constexpr unsigned kFilterType = 3;
    static constexpr float kFreqFactor = 0.82f;

    BFilter1PoleHP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, kFreqFactor, 1.0f); }
};

class BFilter1Pole_2stage : public BFilter1Pole {
public:
    // [audio] y = (b0L x + b1L x1) + c1L y1, then z = (b0H y + b1H m1) + c1H z1; result z.
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [control] The product of the two stages as one order-2 response.
    void GetMagnitudeResponse(double* out, int count) override;
    const BZCoef1Pole& GetLowStage() const noexcept { return lowStage; }
    const BZCoef1Pole& GetHighStage() const noexcept { return highStage; }

protected:
    BZCoef1Pole lowStage;
    BZCoef1Pole highStage;
};

class BFilter2PoleBP : public BFilter1Pole_2stage {
public:
    static constexpr unsigned kFilterType = 4;
    static constexpr float kFreqFactor = 0.82f;

    BFilter2PoleBP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    // Both stages at the same angle; the high-pass stage's parameter times 0.99 widens the band.
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, kFreqFactor, 1.0f); }
};
