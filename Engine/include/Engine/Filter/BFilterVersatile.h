#pragma once
// BFilterVersatile: the 3x2 versatile filter (filter kind 19): three morphing state-variable
// stages in series, stage 2 tuned a shift above stage 1 and stage 3 a further shift above stage 2,
// with an output normalisation that keeps the three stages' combined level steady. The running
// object holds the stage settings its effect block gives it; the signal still passes through
// unchanged until the stage processing comes. Its static conversions between natural value,
// unity value and display text are named by the parameter property table (any thread). The
// setters run on the control thread while applying a block, or between blocks on the thread that
// renders the filter.

#include "Engine/Filter/BFilterBase.h"

struct BParFXFilter;

class BFilterVersatile : public BFilterBase {
public:
    static constexpr int kNumStages = 3;

    // Stage shift in semitones (80 per unit).
    static void NatToDisplay_Shift(float x, char* text);
    static float DisplayToNat_Shift(char* text);
    // Output gain -30..30 dB, 0 dB at 0.5.
    static void NatToDisplay_Gain(float x, char* text);
    static float DisplayToNat_Gain(char* text);

    BFilterVersatile() noexcept;

    void Initialize(float rate) override;
    bool IsVFilter() const override { return true; }
    void CopyCoefficients(BSoundObj* from) override;

    // Stage 1 cutoff (unity; pitch 20 + 111 u, a negative value gives pitch 20) and resonance.
    void SetFilterInt(float cutoff, float resonance);
    void SetCutoff(float cutoff);
    void SetResA(float resonance, bool update);
    // Shift of stage 2, 0..1 of 80 semitones: moves stages 2 and 3, each held at its limit.
    void SetShiftB(float shift);
    // Resonance of stage 2 or 3, 0..1: the stage's limit, frequency, damping and peak gain; with
    // update also the normalisation and the stage's base resonance.
    void SetResB(float resonance, bool update);
    void SetResC(float resonance, bool update);
    // Applies the versatile values of a filter block in the order the block application uses:
    // cutoff and resonance, shift 2, shift 3, resonances 2 and 3, types, amounts, gain.
    void ApplyBlock(const BParFXFilter& block);

    float GetCutoffFreq() const override;

    // The running values, stage 1 at index 0. Frequencies are coefficients: Hz x freqScale.
    float coef[kNumStages] = {};
    float coefLimit[kNumStages] = {};
    float damping[kNumStages] = {};
    float resonance[kNumStages] = {};
    float baseResonance[kNumStages] = {};
    float amount[kNumStages] = {};
    float stageGain[kNumStages] = {};
    float weightLP[kNumStages] = {};
    float weightBP[kNumStages] = {};
    float weightHP[kNumStages] = {};
    float cutoffNote = 20.0f; // stage 1 pitch, 69 = 440 Hz
    float shift2 = 0.0f;      // semitones
    float shift3 = 0.0f;
    float normalisation = 1.0f;
    float gain = 1.0f;
    float freqScale = 0.0f; // Hz to coefficient: 6.283 / sample rate

private:
    // Frequency coefficient of a pitch, before the stage's limit.
    double coefOfNote(double note) const noexcept;
    void setResonance(int stage, float value, bool update);
    void updateNormalisation() noexcept;
};
