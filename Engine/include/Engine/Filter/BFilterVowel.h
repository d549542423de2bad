#pragma once
// BFilterVowelA and BFilterVowelB ("Vowel A", "Vowel B"): the four-pole prototype's two sections
// run side by side on the same input, section 1 as a resonant low-pass at the first formant and
// section 2 as a resonant high-pass at the second; cutoff moves both formants along a straight
// line that differs between the two classes, resonance raises the peaks while a level factor
// lowers the overall gain. Processing is BFilter4Pole<float>::ProcessIntParallel. Threads and
// lifetime as every four-pole filter.

#include "Engine/Filter/BFilter4Pole.h"

// The straight lines and shaping factors of one vowel class (g is the resonance amount).
struct BVowelShape {
    double dSlope, dBase;   // D = dSlope g + dBase: section 1's resonance
    double sSlope, sBase;   // S = sSlope g + sBase: section 2's resonance and the level
    double lSlope, lBase;   // first formant l = (lSlope h + lBase) x 0.9987809049669
    double tSlope, tBase;   // second formant t = tSlope h + tBase
};

// What the two vowel classes share; each names its own formant lines.
class BFilterVowel : public BFilter4Pole<float> {
public:
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    // [audio] Designs on every call (no skip test).
    void SetFilterInt(float cutoff, float q) override;
    // [control] The two sections summed as one fourth-order transfer function.
    void GetMagnitudeResponse(double* out, int count) override;
    float GetCuttofDisplay2UnityInt(float value) const override;

protected:
    virtual const BVowelShape& Shape() const noexcept = 0;
};

class BFilterVowelA : public BFilterVowel {
public:
    static const BVowelShape kShape;

protected:
    const BVowelShape& Shape() const noexcept override { return kShape; }
};

class BFilterVowelB : public BFilterVowel {
public:
    static const BVowelShape kShape;

protected:
    const BVowelShape& Shape() const noexcept override { return kShape; }
};

// The vowel design: both sections and the second formant's angle (which GetCutoffFreq reports).
struct BVowelDesign {
    BZCoef2Pole<float> sections[2];
    float angle = 0.0f;
};
BVowelDesign DesignVowel(float cutoff, float q, float rateFactor, const BZCoef2Pole<float> (&prototypes)[2],
                         const BVowelShape& shape) noexcept;
// Sum of two parallel sections on the display grid, gain 1, replacing out.
void VowelMagnitudeResponse(const BZCoef2Pole<float> (&sections)[2], double* out, int count);
