#pragma once
// The six-pole low-pass (filter type 12, 36 dB per octave): three sections moved from the
// six-pole Butterworth prototype and normalised jointly, in cascade, the output of section 2
// limited softly (slope 0.7 beyond +-1) before it is fed back and enters section 3, so high
// resonance stays bounded. Ranges of 32 frames and more run four channels per vector pass when
// SSE is present. Engine filter on BFilterBase_MF; one render thread processes an object at a
// time, targets are written between blocks.

#include "Engine/Filter/BFilterPoleChannels.h"

// Per channel: in {x1, x2, m1, m2, p1, p2} (inputs of sections 1, 2, 3), out {y1, y2, z1, z2,
// q1, q2} (their outputs).
class BFilter6Pole : public BFilterPoleChannels<6>, public BFilterChebychev<float> {
public:
    static constexpr float kLimitSlope = 0.7f;

    // [control] Rate, reset, prototypes.
    void Initialize(float rate) override;
    // [control] The cascade as one order-6 response times outGain; the limiting is not part of it.
    void GetMagnitudeResponse(double* out, int count) override;
    const BZCoef2Pole<float>& GetSection(int i) const noexcept { return sections[i]; }
    float GetOutGain() const noexcept { return outGain; }

protected:
    BZCoef2Pole<float> prototypes[3];
    BZCoef2Pole<float> sections[3];
};

class BFilter6PoleLP : public BFilter6Pole {
public:
    static constexpr unsigned kFilterType = 12;
    static constexpr float kFreqFactor = 0.99f;

    BFilter6PoleLP() noexcept { setTypeFromTessoraEnum(kFilterType); }
    void SetFilterInt(float cutoff, float q) override;
    float GetCuttofDisplay2UnityInt(float hz) const override { return PoleCutoffUnity(hz, kFreqFactor, 1.0f); }
    // [audio] Sections 1, 2 (limited), 3, times outGain.
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] The same four channels per vector pass through the thread's interleave buffer.
    void ProcessInt_SSE(BProcessData& data, int first, int count, bool write);

private:
    void ProcessScalar(int first, int count, bool write);
};
