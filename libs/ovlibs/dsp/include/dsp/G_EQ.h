#pragma once
// OV::DSP::CSL::G_EQ: the console equaliser core. Its parameter conversions, over one static
// record per parameter {last converted unity value, minimum, maximum, logarithmic}, shared by
// every instance (the last value is an atomic so that conversions on several threads do not
// race), and per instance the 16 normalised parameters and the biquad sections each channel
// runs. The filter design that fills the sections from the parameters comes with the core's
// processing; until then an instance runs the sections it is given (channels past the second pass
// through). Embedded in its effect and driven by it (threads as IDSPCore4Tessora); processing
// allocates and locks nothing.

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
    enum Parameter : int {
        kHFGain = 0, kHFFreq = 1, kHFSwitch = 2, kHMFGain = 3, kHMFFreq = 4, kHMFQ = 5,
        kLMFGain = 6, kLMFFreq = 7, kLMFQ = 8, kLFGain = 9, kLFFreq = 10, kLFSwitch = 11,
    };
    // Conversion records exist for indexes 0..10 (2 is a plain 0..1 record).
    static constexpr int kNumRecords = 11;

    // The flag selects the console's G mode, the only one the engine runs.
    explicit G_EQ(bool gMode = true) noexcept : m_gModeOn(gMode) {}

    // Copies the channel's active sections into `sections` and sets `count` (0 for a channel the
    // core does not have).
    void getActiveBiquadCoeffs(unsigned int channel, Biquad (&sections)[kMaxSections], unsigned int& count) const;
    // The sections a channel runs; at most kMaxSections are kept, a channel outside the core's
    // is ignored. The channel's filter state restarts.
    void setActiveBiquadCoeffs(unsigned int channel, const Biquad* sections, unsigned int count);

    // min + u * (max - min), or the logarithmic equivalent; stores u in the record. -1 for an
    // index without a record.
    static float UnityToNat(int index, float u);
    // The inverse clamped to 0..1 (0 for a non-positive value of a logarithmic parameter);
    // stores the result. -1 for an index without a record.
    static float NatToUnity(int index, float x);
    // The unity value the record holds; -1 for an index without a record.
    static float LastUnity(int index);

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
