#pragma once
// OV::DSP::CSL::Bramblor_CompXT_State: one channel (or, in mid/side mode, the mid or the side) of
// the saturating compressor: fixed input colouring, a feedback compressor whose gain follows an
// 18-point curve, three saturation models (tube stage, 4x oversampled polynomial clipper,
// harmonic generator) that crossfade on a model change, a four-section character equaliser, a
// 16-frame delayed dry path, a bypass crossfade and smoothed gains. Double precision, except the
// clipper and the tube stage.
//
// Ownership and threads: the core holds two by value and writes their fields directly from its
// setParameter; construction and setSampleRate allocate ([control]); evaluate and everything it
// calls run on the core's audio thread and allocate nothing, take no lock, throw nothing.

#include "abFramework/SampleRateConverter.h"
#include "dsp/CSLBiquad.h"
#include "dsp/CSLHarmonics.h"
#include "dsp/CSLSpline.h"
#include "dsp/WarmTube.h"

#include <memory>

namespace OV::DSP::CSL {

class Bramblor_CompXT_State {
public:
    enum eHPFMODE : int { eHPF300 = 0, eHPF100 = 1, eHPF20 = 2 };

    // Targets, in the order of the smoothing table; each has a smoothed value of the same index.
    enum eTarget : int {
        kAttackCoef = 0,
        kReleaseCoef,
        kPreGain,
        kOutputGain,
        kInputTrim,
        kTrimCompensation,
        kReleaseMakeup,
        kHighPassCompensation,
        kInputDrive,
        kKeyGain,
        kSaturationFeed,
        kThresholdFactor,
        kSaturationDrive,
        kSaturationOutput,
        kDetectorTrim,
        kSaturationTrim,
        kCharacterOutput,
        kDryLevel,
        kWetLevel,
        kNumTargets
    };
    // Saturation models (m_nSatMode) and the index of each in the weight arrays.
    enum eSatMode : int { kSatTube = 0, kSatPolynomial = 1, kSatHarmonics = 2 };
    enum eWeight : int { kWeightHarmonics = 0, kWeightPolynomial = 1, kWeightTube = 2 };

    static constexpr int kGainPoints = 18;
    static constexpr int kDelayLength = 16;
    static constexpr int kTimeSteps = 10;
    // Largest gain factor of the curve (about -0.17 dB).
    static constexpr double kMaxGain = 0.9804082514;

    static const double s_cfDataOut[kGainPoints];
    static const double s_cfGainFactors[kGainPoints];
    // Attack and release times in ms, by step.
    static const double s_cfAttackTable[kTimeSteps];
    static const double s_cfReleaseTable[kTimeSteps];

    // [control] Throws std::bad_alloc when a converter or the oversampling buffer cannot be
    // allocated; whatever was allocated by then is released.
    Bramblor_CompXT_State();
    Bramblor_CompXT_State(const Bramblor_CompXT_State&) = delete;
    Bramblor_CompXT_State& operator=(const Bramblor_CompXT_State&) = delete;

    // [control] Redesigns what depends on the rate, restarts the delay lines and the
    // oversampling, reconfigures the tube stage. Throws std::bad_alloc as the constructor.
    void setSampleRate(double sampleRate, int blockLength);
    // [control] The reset values: envelope 0, gain 1, targets, smoothed values, flags, the tube
    // stage's onInit, no crossfade, weights (1, 0, 0).
    void setResetValues() noexcept;
    // [control] Stores the mode and designs the detector high-pass (300, 100 or 20 Hz).
    void setHPF(eHPFMODE mode) noexcept;

    // [audio] One frame; returns the output sample.
    double evaluate(double input, double key) noexcept;
    void updateRMS(double level) noexcept;
    void updateGainFactor() noexcept;
    double saturate(double x) noexcept;

    // [control] Writes a target; with m_bInstant the smoothed value takes it at once too.
    void setTarget(eTarget target, double value) noexcept
    {
        m_afTarget[target] = value;
        if (m_bInstant)
            m_afSmoothed[target] = value;
    }
    // [control] With m_bInstant: every smoothed value and the processing weight on its target.
    void takeTargetsNow() noexcept;

    // A time from a ten-step table for a normalised value v: the nearest step when stepped (halves
    // up), otherwise linear between steps. The step index is held to 0..9, so a value outside
    // 0..1 reads the first or last entry, never beside the table.
    static double tableTime(const double* table, double v, bool stepped) noexcept;
    // [control] Stores the time in ms and sets the coefficient target exp(-ln 5 / (sr t / 1000)),
    // at most 1; 0 for t = 0 (and for a rate of 0).
    void setAttackTime(double ms) noexcept;
    void setReleaseTime(double ms) noexcept;
    // The per-frame coefficient for a time in ms at a rate.
    static double timeCoefficient(double ms, double sampleRate) noexcept;

    // The oversampled clipper: a polynomial that reaches 1 at |q| = 1.875, hard clipped beyond.
    static float polynomialClip(float q) noexcept;

    // Designs on a section at its fs. A corner at or below 0, a rate at or below 0 or a corner at
    // or above half the rate gives the pass-through (no filter is designed there).
    static void designFirstOrderHighPass(Biquad& section, double frequency) noexcept;
    static void designHighShelf(Biquad& section, double frequency, double amplitude, double slope) noexcept;
    static void designLowShelf(Biquad& section, double frequency, double amplitude, double slope) noexcept;

    // Fields in the order of the design.
    Biquad m_aCharacterEQ[4];
    bool m_bInstant = true;
    double m_fSampleRate = 44100.0;
    double m_fEnvelope = 0.0;
    double m_fGain = 1.0;
    double m_fAttackMs = 0.0;
    double m_fReleaseMs = 0.0;
    double m_afTarget[kNumTargets] = {};
    double m_afSmoothed[kNumTargets] = {};
    // The processing weight e: 0 while bypassed, 1 otherwise.
    double m_fWeight = 1.0;
    bool m_bInputBoost = false;
    bool m_bCompressAudio = true;
    bool m_bBypass = false;
    bool m_bExternalKey = false;
    bool m_bTrimCompensation = true;
    bool m_bReleaseMakeup = true;
    bool m_bHighPassCompensation = true;
    Biquad m_DetectorHighPass8;
    Biquad m_AirShelf;
    Biquad m_LowBump;
    Biquad m_SidechainHighPass;
    Biquad m_TubeShelf;
    Spline<kGainPoints> m_GainCurve;
    eHPFMODE m_eHPFMode = eHPF20;
    int m_nSatMode = kSatHarmonics;
    int m_nCharacterSet = 2;
    bool m_bCrossfading = false;
    double m_afSatTarget[3] = {1.0, 0.0, 0.0};
    double m_afSatWeight[3] = {1.0, 0.0, 0.0};
    Harmonics<5> m_Harmonics;
    WarmTube m_Tube;
    OV::AB::SampleRateConverter m_Upsampler;
    OV::AB::SampleRateConverter m_Downsampler;
    float m_fOversampledRate = 176400.0f;
    unsigned m_nUpFrames = 0;
    unsigned m_nDownFrames = 0;
    std::unique_ptr<float[]> m_pfOversampled;
    double m_afDryDelay[kDelayLength] = {};
    double m_afHarmonicsDelay[kDelayLength] = {};
    double m_afTubeDelay[kDelayLength] = {};
    unsigned m_nDryRead = 0;
    unsigned m_nHarmonicsRead = 0;
    unsigned m_nTubeRead = 4;
    unsigned m_nDryWrite = 0;
    unsigned m_nHarmonicsWrite = 0;
    unsigned m_nTubeWrite = 0;

private:
    double harmonicsPath(double x) noexcept;
    double polynomialPath(double x) noexcept;
    double tubePath(double x) noexcept;
    void endCrossfade() noexcept;
    void clearTubePath() noexcept;
    void clearHarmonicsPath() noexcept;
    void designHarmonics(double rate) noexcept;
};

} // namespace OV::DSP::CSL
