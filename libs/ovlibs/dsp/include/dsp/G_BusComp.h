#pragma once
// OV::DSP::CSL::G_BusComp: the console bus compressor core. A feedback design with one detector
// per channel: each detector measures its channel's previous frame after the gain that frame
// got, on a log2 scale, asks for (level - threshold) (ratio - 1) of reduction above a hard knee
// and smooths it with stepped attack and release times (or a program-dependent auto release).
// Channels can be linked (all take the smallest gain of the frame), the detectors can listen to a
// key in the last two inputs, and the result is mixed with the dry input. 11 normalised
// parameters; 10 reads the gain reduction of meter 0 (units of 20 dB).
//
// Embedded in its effect wrapper and driven by it: setParameter, clone and the lifecycle between
// blocks, processAudio on the thread that renders the effect ([audio]); nothing here locks,
// allocates or does I/O. The static conversions read their arguments and the start-up table
// sDummyFXParam; the only thing they write is an entry's stored value, through a relaxed atomic
// access, so any thread may call them.

#include "dsp/CSLFXParameter.h"
#include "dsp/CSLGRMeter.h"
#include "dsp/IDSPCore.h"

#include <cmath>

namespace OV::DSP::CSL {

// Detector and gain state of one channel; every parameter change is written to all 16.
struct G_BusComp_State {
    // Below this an amplitude reads as the floor of the log scale.
    static constexpr double LOG2_LOWER_BOUND = 0x1p-24;

    // Level in log units: log2(a) / 32, with -0.75 at and below 2^-24 (0 and not-a-number too).
    static double log2Limited(double a) noexcept { return a >= LOG2_LOWER_BOUND ? std::log2(a) / 32.0 : -0.75; }
    // Smoothing coefficient of t ms at fs Hz: the distance to a constant target shrinks to 80 %
    // in t ms. 0 (follow at once) for t = 0 and for a rate that is not positive.
    static double coefficient(double ms, double fs) noexcept;

    void setSampleRate(double fs) noexcept;
    // Threshold of the current threshold and ratio, as amplitude and in log units.
    void updateThreshold() noexcept;
    // One detector step on the fed-back level u (already scaled by 1/128).
    void updateRMS(double u) noexcept
    {
        double a = std::fabs(u);
        if (a > 1.0)
            a = 1.0;
        stepEnvelope(log2Limited(a));
    }
    // The same step from log2 |u| (any value, not a number included): the clamps of updateRMS
    // on the log scale, so the caller need not take the logarithm of a product it knows as a sum.
    void updateRMSLog2(double log2u) noexcept
    {
        stepEnvelope(log2u >= -24.0 ? (log2u < 0.0 ? log2u : 0.0) / 32.0 : -0.75);
    }
    // Reduction target of the level L (log units), then the attack, release or auto release.
    void stepEnvelope(double level) noexcept
    {
        const double y = (level - m_fThresholdLog) * m_fSlope;
        double z = -y > 0.0 ? -y : 0.0;
        if (z > 1.0)
            z = 1.0;
        if (!m_bAutoRelease) {
            const double c = z > m_fEnvelope ? m_fAttackCoef : m_fReleaseCoef;
            m_fEnvelope = m_fEnvelope * c + (1.0 - c) * z;
            return;
        }
        const double ca = z > m_fAutoEnvelope ? m_fAutoRiseCoef : m_fAutoFallCoef;
        m_fAutoEnvelope = m_fAutoEnvelope * ca + (1.0 - ca) * z;
        if (z > m_fEnvelope) {
            m_fEnvelope = m_fEnvelope * m_fAttackCoef + (1.0 - m_fAttackCoef) * z;
        } else {
            const double floor = z > m_fAutoEnvelope ? z : m_fAutoEnvelope;
            m_fEnvelope = m_fEnvelope * m_fReleaseCoef + (1.0 - m_fReleaseCoef) * floor;
        }
    }
    // The gain exponent of the envelope, -32..0 (the gain is 2^exponent).
    double gainExponent() const noexcept
    {
        const double e = -32.0 * m_fEnvelope;
        return e < 0.0 ? (e > -32.0 ? e : -32.0) : 0.0;
    }

    double m_fEnvelope = 0.0;
    double m_fFeedback = 0.0;
    double m_fGain = 1.0;
    double m_fThresholdLin = 1.0;
    double m_fThresholdDb = 0.0;
    double m_fThresholdComp = 0.0;
    double m_fThresholdLog = -0.21875;
    double m_fAttackCoef = 0.0;
    double m_fReleaseCoef = 0.0;
    double m_fMakeup = 1.0;
    double m_fInvRatio = 0.0;
    double m_fSlope = 0.0;
    bool m_bAutoRelease = false;
    double m_fAutoEnvelope = 0.0;
    double m_fAutoRiseCoef = coefficient(90.0, 44100.0);
    double m_fAutoFallCoef = coefficient(150.0, 44100.0);
    double m_fReleaseMs = 0.0;
    double m_fAutoFallMs = 150.0;
    double m_fAttackMs = 0.0;
    double m_fAutoRiseMs = 90.0;
    double m_fWet = 1.0;
    double m_fDry = 1.0;
    double m_fSampleRate = 44100.0;
    // log2 |m_fFeedback| (minus infinity for 0), kept beside it by both processing paths.
    double m_fFeedbackLog2 = -HUGE_VAL;
};

class G_BusComp : public FXPLUGIN::IDSPCore4Tessora {
public:
    enum eParameters : int {
        kThreshold = 0,
        kMakeup = 1,
        kAttack = 2,
        kRelease = 3,
        kRatio = 4,
        kLink = 5,
        kExternalKey = 6,
        kMix = 7,
        kWet = 8,
        kDry = 9,
        kGainReduction = 10,
    };
    using Parameter = eParameters;
    static constexpr unsigned kNumParameters = 11;
    static constexpr int kNumRecords = 11;
    static constexpr int kNumSteps = 6;
    static constexpr unsigned kMaxChannels = 16;

    G_BusComp() noexcept;
    ~G_BusComp() override = default;

    bool onInit() override
    {
        m_bInitialised = true;
        return true;
    }
    void onDeInit() override { m_bInitialised = false; }
    // Rewrites the coefficients and meter constants of all 16 channels; the control period is
    // not used.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    // Envelopes, feedback values, gains and meters carry on.
    void onReset() override {}
    // [audio] min(inputs, outputs, 16) channels; output channels past them are not written.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    // Index 0..10; others are ignored. Nothing here allocates.
    void setParameter(unsigned index, float value) override;
    // 10: meter 0's reading; 0..9 the natural value of the stored value (no curve); 0 past 10.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // [audio] The settings of another bus compressor (not its stored values, meter link, rate or
    // running values); anything else is ignored.
    void clone(const IDSPCore4Tessora* other) override;

    // The two halves of one frame of n (at most 16) channel samples: the detectors and gains,
    // which leave the frame alone, then the gains, makeup and mix applied in place.
    virtual void evaluate(double* frame, unsigned n);
    virtual void apply(double* frame, unsigned n);
    virtual void setMeterLink(bool on) { m_bMeterLink = on; }

    bool isInitialised() const noexcept { return m_bInitialised; }

    // ---- static conversions (any thread) ----
    // min + u (max - min) of the entry, no curve (threshold -20..20 dB, makeup -5..20 dB,
    // 2..4 0..5, the rest 0..1); stores u in the entry. -1 for an index without an entry.
    static float UnityToNat(eParameters index, float u);
    static float UnityToNat(int index, float u) { return UnityToNat(static_cast<eParameters>(index), u); }
    // The inverse clamped to 0..1; stores it. -1 for an index without an entry.
    static float NatToUnity(eParameters index, float x);
    static float NatToUnity(int index, float x) { return NatToUnity(static_cast<eParameters>(index), x); }
    // The value the entry holds; -1 for an index without an entry.
    static float LastUnity(int index);

    // The curves of threshold and makeup, over the knots FXParameter<11>::s_fNormValues.
    static constexpr double s_cfThreshCurve[11] = {-18.6, -14.88, -11.16, -7.44, -3.72, 0.0,
                                                   3.72,  7.44,   11.16,  14.88, 18.6};
    static constexpr double s_cfMakeupCurve[11] = {-5.25, -2.625, 0.0,    2.625,  5.25, 7.875,
                                                   10.5,  13.125, 15.75, 18.375, 21.0};
    static constexpr double s_cfAttackTable[kNumSteps] = {0.1, 0.3, 1.0, 3.0, 10.0, 30.0};
    // Release times in units of 62.5 ms; step 5 (75 ms) is the auto release.
    static constexpr double s_cfReleaseTable[kNumSteps] = {0.2, 0.3, 0.4, 0.8, 1.6, 1.2};
    static constexpr double s_cfRatioTable[kNumSteps] = {1.5, 2.0, 3.0, 4.0, 5.0, 10.0};
    static constexpr double s_cfThreshCompensTable[kNumSteps] = {-12.0, -9.0, -5.0, -4.0, -3.3, -0.2};
    // Step j's value j/6 as single-precision constants; also the upper edges of the steps below.
    static constexpr float s_cfStepValues[kNumSteps] = {0.0f, 0.16666666f, 0.33333334f, 0.5f, 0.6666667f, 0.8333333f};
    // Filled at library start-up.
    static FXParameter<11> sDummyFXParam[kNumRecords];

    // 0..5: the step whose range holds u (below 0 step 0, 1 and above or not a number step 5).
    static int StepIndex(float u) noexcept;
    // The step value of u's step.
    static float UnityToNat_5Step(float u);
    // The label of u's step ("0.1".."30" ms, "100".."Auto" ms, "1.5".."10"); text needs room for
    // 5 bytes.
    static void UnityToDisplay_Attack(float u, char* text);
    static void UnityToDisplay_Release(float u, char* text);
    static void UnityToDisplay_Ratio(float u, char* text);
    // The step value of the label that equals text exactly; -1 for any other text (and null).
    static float DisplayToUnity_Attack(const char* text);
    static float DisplayToUnity_Release(const char* text);
    static float DisplayToUnity_Ratio(const char* text);

    FXParameter<11> m_Params[kNumRecords];
    double m_fMinGain = 1.0;
    double m_afGain[kMaxChannels] = {};
    bool m_bExternalKey = false;
    bool m_bLink = true;
    bool m_bMeterLink = true;
    G_BusComp_State m_States[kMaxChannels];
    GRMeter m_Meters[kMaxChannels];

private:
    template <bool Keyed>
    void processChunk(const float* const* in, float* const* out, const float* keyA, const float* keyB, unsigned n,
                      unsigned frames) noexcept;

    bool m_bInitialised = false;
};

} // namespace OV::DSP::CSL
