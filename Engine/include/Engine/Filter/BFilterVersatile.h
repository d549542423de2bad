#pragma once
// BFilterVersatile: the 3x2 versatile filter (filter kind 19): three morphing state-variable
// stages in series, each moving from low-pass through band-pass to high-pass and blended with its
// own input by an amount, stage 2 tuned a shift above stage 1 and stage 3 a further shift above
// stage 2, a mild saturation inside every stage, and an output normalisation that keeps the three
// stages' combined level steady. Besides the cutoff and resonance of its base it takes shift,
// type and bypass modulation buffers (one value per 32 frames). Its static conversions between
// natural value and display text are named by the parameter property table (any thread). The
// setters run on the control thread while applying a block, or between blocks on the thread that
// renders the filter; Process runs on that thread.

#include "Engine/Filter/BFilterBase_MF.h"

struct BParFXFilter;

class BFilterVersatile : public BFilterBase_MF {
public:
    static constexpr int kNumStages = 3;
    static constexpr int kChannelSlots = 16;
    // Scalar loop below this many frames (and without SSE); four channels per pass above.
    static constexpr int kSIMDMinFrames = 32;

    // Stage shift in semitones (80 per unit).
    static void NatToDisplay_Shift(float x, char* text);
    static float DisplayToNat_Shift(char* text);
    // Output gain -30..30 dB, 0 dB at 0.5.
    static void NatToDisplay_Gain(float x, char* text);
    static float DisplayToNat_Gain(char* text);

    BFilterVersatile() noexcept;

    // [control] Base initialisation, frequency and gain-smoothing factors for the rate.
    void Initialize(float rate) override;
    void UpdateSampleRate(float rate) override;
    bool IsVFilter() const override { return true; }
    // [audio] The template's settings (see the .cpp for what a modulated target keeps).
    void CopyCoefficients(BSoundObj* from) override;
    // [audio] Base reset, resonances back to their bases, states zeroed, gains settled.
    void Reset() override;
    // [audio] The base's signal, or any output sample of the last block above 2^-20.
    bool GetHasSignal() const override;
    void Process(BProcessData& data, bool write) override;
    void ProcessInt(BProcessData& data, int first, int count, bool write) override;
    void ProcessInt_sca(int first, int count, bool write);
    void ProcessInt_SSE(BProcessData& data, int first, int count, bool write);
    // [control] |H1 H2 H3| x gain x normalisation at count log-spaced frequencies 21.5..22050 Hz.
    void GetMagnitudeResponse(double* out, int count) override;
    // The display inverse of the cutoff law is the filter base's (kind 19).
    float GetCutoffFreq() const override;

    // Stage 1 cutoff (unity; pitch 20 + 111 u, a negative value gives pitch 20) and resonance;
    // skipped when both equal the last design.
    void SetFilterInt(float cutoff, float resonance) override;
    void SetCutoff(float cutoff);
    // Resonance of a stage, 0..1: the stage's limit, frequency, damping and peak gain; with
    // storeBase also the normalisation and the stage's base resonance.
    void SetResA(float resonance, bool storeBase);
    void SetResB(float resonance, bool storeBase);
    void SetResC(float resonance, bool storeBase);
    // Shift of stage 2 above stage 1 and of stage 3 above stage 2, 0..1 of 80 semitones.
    void SetShiftB(float shift);
    void SetShiftC(float shift);
    // Type of a stage (0 low-pass, 0.5 band-pass, 1 high-pass) as its base and morph weights.
    void SetType(int stage, float type);
    // Share of the filtered signal in a stage's output, as current and base amount.
    void SetAmount(int stage, float amount);
    // Output gain 0..1: -30..30 dB, a negative value -30 dB.
    void SetGain(float value);
    // Modulation offsets (x from the buffers) on the bases of every stage.
    void SetResAll(float x);
    void SetShiftAll(float x);
    void SetTypeAll(float x);
    void SetBypAll(float x);
    // Applies the versatile values of a filter block in the order the block application uses:
    // cutoff and resonance targets, shift 2, shift 3, resonances 2 and 3, types, amounts, gain.
    void ApplyBlock(const BParFXFilter& block);

    void SetModDataShift(float* data) { modShift = data; }
    void SetModDataType(float* data) { modType = data; }
    void SetModDataBypass(float* data) { modBypass = data; }
    void SetModDataConstShift(bool constant) { modShiftConst = constant; }
    void SetModDataConstType(bool constant) { modTypeConst = constant; }
    void SetModDataConstBypass(bool constant) { modBypassConst = constant; }
    bool IsModulated() const override;
    bool ModDataConstant() const override;

    // The running values, stage 1 at index 0. Frequencies are coefficients: Hz x freqScale.
    float coef[kNumStages] = {};
    float coefLimit[kNumStages] = {};
    float damping[kNumStages] = {};
    float resonance[kNumStages] = {};
    float baseResonance[kNumStages] = {};
    float amount[kNumStages] = {};
    float baseAmount[kNumStages] = {};
    float stageGain[kNumStages] = {};
    float baseType[kNumStages] = {};
    float weightLP[kNumStages] = {};
    float weightBP[kNumStages] = {};
    float weightHP[kNumStages] = {};
    float cutoffNote = 20.0f; // stage 1 pitch, 69 = 440 Hz
    float shift2 = 0.0f;      // semitones
    float shift3 = 0.0f;
    float shiftMod = 0.0f; // semitones the shift modulation adds to both shifts
    float normalisation = 1.0f;
    float gain = 1.0f;
    float freqScale = 0.0f;     // Hz to coefficient: 6.283 / sample rate
    float gainSmoothing = 0.0f; // 20 / sample rate per sample
    // Band and low state of stages 1, 2, 3, per channel.
    float states[2 * kNumStages][kChannelSlots] = {};
    float smoothedGain[kChannelSlots] = {};

protected:
    void ControlPeriodStarted(int step) override;

private:
    int activeChannels() const noexcept;
    // Frequency coefficient of a pitch, held at the stage's limit.
    float stageCoef(int stage, double note) const noexcept;
    double stageNote(int stage) const noexcept;
    void setResonance(int stage, float value, bool storeBase);
    void setWeights(int stage, float type) noexcept;
    void setStageGain(int stage) noexcept;
    void updateUpperCoefs() noexcept;
    void updateNormalisation() noexcept;

    float* modShift = nullptr;
    float* modType = nullptr;
    float* modBypass = nullptr;
    bool modShiftConst = false;
    bool modTypeConst = false;
    bool modBypassConst = false;
    bool freshReset = false;
    bool outputSignal = false;
};
