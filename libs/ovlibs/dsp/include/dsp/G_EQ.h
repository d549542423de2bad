#pragma once
// OV::DSP::CSL::G_EQ: the console equaliser core behind the "Trovik G-EQ" effect: an HF band
// (high shelf or bell), HMF and LMF bells, an LF band (low shelf or bell), a high-pass and a
// low-pass, in two voicings (G and E mode) that map the same controls through different curves.
// It owns two banks of 16 parameter records, 80 curve splines, the switch flags, 13 rows of 16
// per-channel sections and a smoother of the 12 continuous parameters: no heap memory. Embedded
// in its effect (BEffectTRVGEQ) and driven by one thread at a time as IDSPCore4Tessora says;
// processAudio, processControlRate and setParameter allocate, lock and throw nothing. The static
// conversions UnityToNat / NatToUnity only read a constant table and may run on any thread.

#include "dsp/CSLBiquad.h"
#include "dsp/CSLFXParameter.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

namespace OV::DSP::CSL {

class G_EQ : public FXPLUGIN::IDSPCore4Tessora {
public:
    using Biquad = CSL::Biquad;
    static constexpr unsigned kNumParameters = 16;
    static constexpr unsigned kMaxSections = 13;
    // The section bank has one column per channel: at most this many channels are processed.
    static constexpr unsigned kMaxChannels = 16;
    static constexpr int kNumSlots = 12;
    // Entries of the display table sDummyFXParam.
    static constexpr int kNumRecords = 16;

    enum eParameters : int {
        kHFGain = 0, kHFFreq = 1, kHFBell = 2, kHMFGain = 3, kHMFFreq = 4, kHMFQ = 5,
        kLMFGain = 6, kLMFFreq = 7, kLMFQ = 8, kLFGain = 9, kLFFreq = 10, kLFBell = 11,
        kHPFreq = 12, kLPFreq = 13, kHPIn = 14, kLPIn = 15,
        kEMode = 32,
    };
    // Rows of the section bank.
    enum eRows : int {
        HFBell = 0, HShelf1, HShelf2, HMFBell, LMFBell, LFBell, LShelf1, LShelf2, LShelf3, HP1, HP2, LP1, LP2,
        kNumRows
    };
    // 0..31 fixed coefficients, 32..63 ramped: HP in 1, LP in 2, HF bell 4, LF bell 8, E mode 16,
    // ramp 32.
    using Modes = unsigned;
    static constexpr Modes kRampBit = 32;

    // Member curves, in declaration order.
    struct Curve {
        enum : int {
            HF_Q_G_Curve_G = 0,
            HF_Q_G_Curve_E = 1,
            HF_Q_F_Curve_G = 2,
            HF_Q_F_Curve_E = 3,
            HF_Q_F_Curve_44_G = 4,
            HF_Q_F_Curve_44_E = 5,
            HF_G_F_Curve_G = 6,
            HF_G_F_Curve_E = 7,
            HF_F_G_Curve_G = 8,
            HF_F_G_Curve_E = 9,
            HShelf1_Gain_Curve_G = 10,
            HShelf1_Gain_Curve_E = 11,
            HShelf1_Freq_Curve_G = 12,
            HShelf1_Freq_Curve_E = 13,
            HShelf1_F_G_Curve_G = 14,
            HShelf1_F_G_Curve_E = 15,
            HShelf2_Gain_Curve_G = 16,
            HShelf2_Freq_Curve_G = 17,
            HMF_Q_Curve_44_G = 18,
            HMF_Q_Curve_44_E = 19,
            HMF_Q_G_Curve_G = 20,
            HMF_Q_G_Curve_E = 21,
            HMF_G_F_Curve_G = 22,
            HMF_G_F_Curve_E = 23,
            HMF_G_Q_Curve_G = 24,
            HMF_G_Q_Curve_E = 25,
            HMF_F_G_Curve_G = 26,
            HMF_F_G_Curve_E = 27,
            LMF_Q_G_Curve_G = 28,
            LMF_Q_G_Curve_E = 29,
            LMF_G_F_Curve_G = 30,
            LMF_G_F_Curve_E = 31,
            LMF_G_Q_Curve_G = 32,
            LMF_G_Q_Curve_E = 33,
            LMF_F_G_Curve_G = 34,
            LMF_F_G_Curve_E = 35,
            LF_Q_G_Curve_G = 36,
            LF_Q_G_Curve_E = 37,
            LF_G_F_Curve_G = 38,
            LF_G_F_Curve_E = 39,
            LF_F_G_Curve_G = 40,
            LF_F_G_Curve_E = 41,
            LShelf1_Gain_Curve_G = 42,
            LShelf1_Gain_Curve_E = 43,
            LShelf1_Freq_Curve_G = 44,
            LShelf1_Freq_Curve_E = 45,
            LShelf1_F_G_Curve_G = 46,
            LShelf1_F_G_Curve_E = 47,
            LShelf1_G_F_Curve_G = 48,
            LShelf1_G_F_Curve_E = 49,
            LShelf2_Gain_Curve_G = 50,
            LShelf2_Freq_Curve_G = 51,
            LShelf2_G_F_Curve_G = 52,
            LShelf3_Gain_Curve_G = 53,
            LShelf3_Freq_Curve_G = 54,
            LShelf3_G_F_Curve_G = 55,
            HP_Q_Curve = 56,
            HP_Freq_Curve = 57,
            LP1_Gain_Curve_44 = 58,
            LP1_Freq_Curve_44 = 59,
            LP1_Q_Curve_44 = 60,
            LP2_Gain_Curve_44 = 61,
            LP2_Freq_Curve_44 = 62,
            LP2_Q_Curve_44 = 63,
            LP1_Gain_Curve_48 = 64,
            LP1_Freq_Curve_48 = 65,
            LP1_Q_Curve_48 = 66,
            LP2_Gain_Curve_48 = 67,
            LP2_Freq_Curve_48 = 68,
            LP2_Q_Curve_48 = 69,
            LP1_Gain_Curve_96 = 70,
            LP1_Freq_Curve_96 = 71,
            LP1_Q_Curve_96 = 72,
            LP2_Freq_Curve_96 = 73,
            LP2_Q_Curve_96 = 74,
            LP1_Gain_Curve_192 = 75,
            LP1_Freq_Curve_192 = 76,
            LP1_Q_Curve_192 = 77,
            LP2_Freq_Curve_192 = 78,
            LP2_Q_Curve_192 = 79,
            kCount
        };
    };

    // Curves of the bank parameters (actual values over FXParameter<11>::s_fNormValues).
    static constexpr double HF_Gain_Curve_G[11] = {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5};
    static constexpr double HF_Gain_Curve_E[11] = {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5};
    static constexpr double HF_Freq_Curve_G[11] = {1539, 1710, 2400, 3980, 5460, 6820, 9160, 13100, 17813, 21000, 21800};
    static constexpr double HF_Freq_Curve_E[11] = {1539, 1710, 2400, 3980, 5460, 6820, 9160, 13100, 17813, 21000, 21800};
    static constexpr double HMF_Gain_Curve_G[11] = {-20, -17.5, -11, -6, -2, 0, 2, 6, 11, 17.5, 20};
    static constexpr double HMF_Gain_Curve_E[11] = {-20, -16.8, -9, -4.5, -1.8, 0, 1.8, 4.5, 9, 16.8, 20};
    static constexpr double HMF_Freq_Curve_G[11] = {692.48, 730.72, 1022.48, 1614.67, 2112.54, 2619.29, 3291.53, 4544.29, 5634.35, 6444.74, 6892.65};
    static constexpr double HMF_Freq_Curve_E[11] = {692.48, 730.72, 1022.48, 1614.67, 2112.54, 2619.29, 3291.53, 4544.29, 5634.35, 6444.74, 6892.65};
    static constexpr double HMF_Q_Curve_G[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22};
    static constexpr double HMF_Q_Curve_E[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22};
    static constexpr double LMF_Gain_Curve_G[11] = {-21.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 21.5};
    static constexpr double LMF_Gain_Curve_E[11] = {-21.5, -18, -9.2, -5, -1.8, 0, 1.8, 5, 9.2, 18, 21.5};
    static constexpr double LMF_Freq_Curve_G[11] = {223, 239, 323, 494, 668, 809, 1050, 1479, 1841, 2083, 2200};
    static constexpr double LMF_Freq_Curve_E[11] = {223, 239, 323, 494, 668, 809, 1050, 1479, 1841, 2083, 2200};
    static constexpr double LMF_Q_Curve_G[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2};
    static constexpr double LMF_Q_Curve_E[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2};
    static constexpr double LF_Gain_Curve_G[11] = {-19.5, -16, -10, -5.3, -2, 0, 2, 5.3, 10, 16, 19.5};
    static constexpr double LF_Gain_Curve_E[11] = {-19.5, -16, -10, -5.3, -2, 0, 2, 5.3, 10, 16, 19.5};
    static constexpr double LF_Freq_Curve_G[11] = {40.43, 44.64, 63.44, 101.36, 140.21, 183.73, 245.15, 351.55, 513.3, 614.68, 697.34};
    static constexpr double LF_Freq_Curve_E[11] = {40.43, 44.64, 63.44, 101.36, 140.21, 183.73, 245.15, 351.55, 513.3, 614.68, 697.34};
    static constexpr double HP_Freq_Curve[11] = {14.5, 16, 23, 38, 57, 74, 100, 162, 280, 380, 460};
    static constexpr double LP2_Freq_Curve_192[11] = {31000, 29000, 25200, 19400, 15500, 12300, 10500, 8100, 4800, 3450, 3300};

    // The display ranges of the parameters (three differ from the banks'); built at start-up,
    // only read afterwards.
    static FXParameter<11> sDummyFXParam[kNumRecords];

    explicit G_EQ(bool smoothing = true) noexcept;

    // ---- IDSPCore4Tessora ----
    bool onInit() override;
    void onDeInit() override {}
    // Rates every section, redesigns the frequency-dependent bands, sets the ramp length.
    bool onSetSampleRate(float sampleRate, int controlBlock) override;
    void onReset() override;
    // [audio] Runs one of the 64 variants on min(inputs, outputs, 16) channels.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override;
    // [audio] One control step of the smoother.
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    // [audio][control] Index 0..15 or kEMode (others ignored), normalised value.
    void setParameter(unsigned index, float value) override;
    // The nominal natural value of the active bank's entry (its range, not its curve); the mode
    // (0 or 1) for kEMode; 0 for other indexes.
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // [control] Parameter state of another G_EQ (anything else is ignored).
    void clone(const IDSPCore4Tessora* other) override;

    // [control] The twelve G-mode parameters at once (nothing in E mode).
    void setGModeParameters(float lfGain, float lfFreq, bool lfBell, float lmfGain, float lmfFreq, float lmfQ,
                            float hmfGain, float hmfFreq, float hmfQ, float hfGain, float hfFreq, bool hfBell) noexcept;
    // Recomputes every band from the smoothed values.
    void calcAllFilters() noexcept;
    // Stores one normalised value in the active bank and redesigns what depends on it.
    void calcFilters(unsigned index, float value) noexcept;

    template <Modes M>
    void processAudio(const float* const* in, float* const* out, unsigned frames) noexcept;

    // [control] The active sections of one channel in cascade order (none for a channel past
    // the bank); only the coefficients of the records are written.
    void getActiveBiquadCoeffs(unsigned channel, Biquad (&sections)[kMaxSections], unsigned& count) const noexcept;

    static float UnityToNat(eParameters index, float unity) noexcept;
    static float UnityToNat(int index, float unity) noexcept { return UnityToNat(static_cast<eParameters>(index), unity); }
    static float NatToUnity(eParameters index, float natural) noexcept;
    static float NatToUnity(int index, float natural) noexcept { return NatToUnity(static_cast<eParameters>(index), natural); }

    // Read-outs for the effect's display and tests.
    double normalizedValue(unsigned index) const noexcept { return index < kNumParameters ? param(index).m_fValue : 0.0; }
    Modes currentMode() const noexcept;
    const Biquad& section(int row, unsigned channel) const noexcept { return mSections[row][channel]; }
    double sampleRate() const noexcept { return mSections[0][0].fs; }
    bool eMode() const noexcept { return mEMode; }
    bool hfBell() const noexcept { return mHFBell; }
    bool lfBell() const noexcept { return mLFBell; }
    bool hpIn() const noexcept { return mHPIn; }
    bool lpIn() const noexcept { return mLPIn; }
    bool recomputeAllPending() const noexcept { return mRecomputeAll; }
    const AB::SmoothingToolbox<kNumSlots>& smoother() const noexcept { return mSmoother; }

    // Smoother slot of a parameter index, -1 for the switches and unknown indexes.
    static int slotOf(unsigned index) noexcept;
    static constexpr unsigned kSlotParameter[kNumSlots] = {kHFGain, kHFFreq, kHMFGain, kHMFFreq, kHMFQ, kLMFGain,
                                                           kLMFFreq, kLMFQ, kLFGain, kLFFreq, kHPFreq, kLPFreq};

private:
    FXParameter<11>& param(unsigned index) noexcept { return mParams[(mEMode ? 16u : 0u) + index]; }
    const FXParameter<11>& param(unsigned index) const noexcept { return mParams[(mEMode ? 16u : 0u) + index]; }
    double act(unsigned index) const noexcept { return param(index).getCurrentActualValue(); }
    double nv(unsigned index) const noexcept { return param(index).m_fValue; }
    double S(int curve, double x) const noexcept { return mCurves[curve].evaluateUnclamped(x); }
    // The curve of the active voicing for a G/E pair declared G first.
    double SV(int curveG, double x) const noexcept { return S(curveG + (mEMode ? 1 : 0), x); }
    double fs() const noexcept { return mSections[0][0].fs; }
    // A design frequency held below half the rate (0 at a rate of 0 or below: pass-through).
    double limitFrequency(double frequency) const noexcept;

    void designHF() noexcept;
    void designHMF() noexcept;
    void designLMF() noexcept;
    void designLF() noexcept;
    void designHP() noexcept;
    void designLP() noexcept;
    void highShelf(int row, double frequency, double a, double slope) noexcept;
    void lowShelf(int row, double frequency, double a, double slope) noexcept;
    void secondOrder(int row, double frequency, double bandwidth, bool highPass) noexcept;
    void firstOrderHighPass(int row, double frequency) noexcept;
    void peq(int row, double frequency, double gainDb, double q) noexcept { mSections[row][0].setPEQ(frequency, gainDb, q); }
    void spread(int row) noexcept;
    void clearRows(int first, int last) noexcept;

    template <Modes M>
    void processBlock(const float* const* in, float* const* out, unsigned frames) noexcept;
    template <Modes M>
    void processRamp(const float* const* in, float* const* out, unsigned frames) noexcept;

    FXParameter<11> mParams[32];
    Spline<11> mCurves[Curve::kCount];
    bool mEMode = false;
    bool mHFBell = true;
    bool mLFBell = true;
    bool mHPIn = false;
    bool mLPIn = false;
    Biquad mSections[kNumRows][kMaxChannels];
    bool mSmoothing = true;
    bool mRecomputeAll = false;
    AB::SmoothingToolbox<kNumSlots> mSmoother;
};

} // namespace OV::DSP::CSL
