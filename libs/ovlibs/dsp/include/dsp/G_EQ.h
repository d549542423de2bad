#pragma once
// OV::DSP::CSL::G_EQ: the console equaliser core. Its parameter conversions read the static
// table sDummyFXParam, one entry per parameter, filled at library start-up (gains, frequencies
// and Qs carry curves) and shared by every instance; a conversion stores the normalised value in
// the entry (relaxed atomic accesses, so conversions on several threads do not race). Per
// instance it holds the 16 normalised parameters and the biquad sections each channel runs. The filter design that fills the sections from the parameters comes with the core's
// processing; until then an instance runs the sections it is given (channels past the second pass
// through). Embedded in its effect and driven by it (threads as IDSPCore4Tessora); processing
// allocates and locks nothing.

#include "dsp/CSLFXParameter.h"
#include "dsp/IDSPCore.h"

#include <array>

namespace OV::DSP::CSL {

// One second-order section, denominator 1 + a1 z^-1 + a2 z^-2.
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

class G_EQ : public FXPLUGIN::IDSPCore4Tessora {
public:
    using Biquad = CSL::Biquad;
    static constexpr unsigned kMaxSections = 13;
    static constexpr unsigned kMaxChannels = 2;

    static constexpr unsigned kNumParameters = 16;
    enum eParameters : int {
        kHFGain = 0, kHFFreq = 1, kHFSwitch = 2, kHMFGain = 3, kHMFFreq = 4, kHMFQ = 5,
        kLMFGain = 6, kLMFFreq = 7, kLMFQ = 8, kLFGain = 9, kLFFreq = 10, kLFSwitch = 11,
    };
    using Parameter = eParameters;
    // One table entry per parameter (2 and 11 to 15 are plain 0..1 entries).
    static constexpr int kNumRecords = 16;

    // The flag selects the console's G mode, the only one the engine runs.
    explicit G_EQ(bool gMode = true) noexcept : m_gModeOn(gMode) {}

    // Copies the channel's active sections into `sections` and sets `count` (0 for a channel the
    // core does not have).
    void getActiveBiquadCoeffs(unsigned int channel, Biquad (&sections)[kMaxSections], unsigned int& count) const;
    // The sections a channel runs; at most kMaxSections are kept, a channel outside the core's
    // is ignored. The channel's filter state restarts.
    void setActiveBiquadCoeffs(unsigned int channel, const Biquad* sections, unsigned int count);

    // minimum + u (maximum - minimum) of the entry, or the log10-scale equivalent; stores u in
    // the entry. The entry's curve is not used. -1 for an index without an entry.
    static float UnityToNat(eParameters index, float u);
    static float UnityToNat(int index, float u) { return UnityToNat(static_cast<eParameters>(index), u); }
    // The inverse clamped to 0..1 (0 for a non-positive value of a logarithmic parameter);
    // stores the result. -1 for an index without an entry.
    static float NatToUnity(eParameters index, float x);
    static float NatToUnity(int index, float x) { return NatToUnity(static_cast<eParameters>(index), x); }
    // The unity value the entry holds; -1 for an index without an entry.
    static float LastUnity(int index);

    // The bands' curves, over the knots FXParameter<11>::s_fNormValues.
    static constexpr double HF_Gain_Curve_G[11] = {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5};
    static constexpr double HF_Freq_Curve_G[11] = {1539, 1710, 2400, 3980, 5460, 6820, 9160, 13100, 17813, 21000, 21800};
    static constexpr double HMF_Gain_Curve_G[11] = {-20, -17.5, -11, -6, -2, 0, 2, 6, 11, 17.5, 20};
    static constexpr double HMF_Freq_Curve_G[11] = {692.48,  730.72,  1022.48, 1614.67, 2112.54, 2619.29,
                                                    3291.53, 4544.29, 5634.35, 6444.74, 6892.65};
    static constexpr double HMF_Q_Curve_G[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.31, 0.26, 0.22, 0.22};
    static constexpr double LMF_Gain_Curve_G[11] = {-21.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 21.5};
    static constexpr double LMF_Freq_Curve_G[11] = {223, 239, 323, 494, 668, 809, 1050, 1479, 1841, 2083, 2200};
    static constexpr double LMF_Q_Curve_G[11] = {0.65, 0.62, 0.58, 0.5, 0.45, 0.4, 0.37, 0.3, 0.25, 0.21, 0.2};
    static constexpr double LF_Gain_Curve_G[11] = {-19.5, -16, -10, -5.3, -2, 0, 2, 5.3, 10, 16, 19.5};
    static constexpr double LF_Freq_Curve_G[11] = {40.43,  44.64,  63.44, 101.36, 140.21, 183.73,
                                                   245.15, 351.55, 513.3, 614.68, 697.34};
    // Filled at library start-up.
    static FXParameter<11> sDummyFXParam[kNumRecords];

    // The twelve values of the G mode at once, unity values and the two band switches as 1 or 0,
    // into parameters 9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2 in that order.
    void setGModeParameters(float lfGain, float lfFreq, bool lfSwitch, float lmfGain, float lmfFreq, float lmfQ,
                            float hmfGain, float hmfFreq, float hmfQ, float hfGain, float hfFreq, bool hfSwitch) noexcept;

    bool gMode() const noexcept { return m_gModeOn; }

    // ---- IDSPCore4Tessora ----
    bool onInit() override;
    void onDeInit() override { m_initialised = false; }
    bool onSetSampleRate(float, int) override { return true; }
    // Clears the sections' filter state.
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned) override;
    void processControlRate() override {}
    bool wantsMIDI() const override { return false; }
    // Indexes from kNumParameters on are ignored (read back as 0).
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}
    // Parameters and sections of another G_EQ; the filter state stays this core's.
    void clone(const IDSPCore4Tessora* other) override;

    bool isInitialised() const noexcept { return m_initialised; }

private:
    struct Channel {
        std::array<Biquad, kMaxSections> sections{};
        // Transposed direct form II, two states per section.
        std::array<double, 2 * kMaxSections> state{};
        unsigned count = 0;
    };
    std::array<float, kNumParameters> m_values{};
    std::array<Channel, kMaxChannels> m_channels{};
    bool m_gModeOn = true;
    bool m_initialised = false;
};

} // namespace OV::DSP::CSL
