#pragma once
// OV::DSP::CSL::G_EQ: the console equaliser core. Its parameter conversions, over one static
// record per parameter {last converted unity value, minimum, maximum, logarithmic}, shared by
// every instance (the last value is an atomic so that conversions on several threads do not
// race), and per instance the biquad sections each channel currently runs. The filter design
// that fills the sections from the parameters comes with the core's processing; until then an
// instance runs the sections it is given. One instance per effect; its owner serialises access.

#include <array>

namespace OV::DSP::CSL {

class G_EQ {
public:
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    static constexpr unsigned kMaxSections = 13;
    static constexpr unsigned kMaxChannels = 2;

    // Copies the channel's active sections into `sections` and sets `count` (0 for a channel the
    // core does not have).
    void getActiveBiquadCoeffs(unsigned int channel, Biquad (&sections)[kMaxSections], unsigned int& count) const;
    // The sections a channel runs; at most kMaxSections are kept, a channel outside the core's
    // is ignored.
    void setActiveBiquadCoeffs(unsigned int channel, const Biquad* sections, unsigned int count);

    enum Parameter : int {
        kHFGain = 0, kHFFreq = 1, kHMFGain = 3, kHMFFreq = 4, kHMFQ = 5,
        kLMFGain = 6, kLMFFreq = 7, kLMFQ = 8, kLFGain = 9, kLFFreq = 10,
    };
    static constexpr int kNumParameters = 11;

    // min + u * (max - min), or the logarithmic equivalent; stores u in the record. -1 for an
    // index without a record.
    static float UnityToNat(int index, float u);
    // The inverse clamped to 0..1 (0 for a non-positive value of a logarithmic parameter);
    // stores the result. -1 for an index without a record.
    static float NatToUnity(int index, float x);
    // The unity value the record holds; -1 for an index without a record.
    static float LastUnity(int index);

    // The twelve values of the equaliser's G mode at once, unity values and the two band
    // switches as 1 or 0: LF gain, LF frequency, LF switch, LMF gain, LMF frequency, LMF Q, HMF
    // gain, HMF frequency, HMF Q, HF gain, HF frequency, HF switch. Kept for the filter design.
    static constexpr int kNumGModeParameters = 12;
    void setGModeParameters(float lfGain, float lfFreq, bool lfSwitch, float lmfGain, float lmfFreq, float lmfQ,
                            float hmfGain, float hmfFreq, float hmfQ, float hfGain, float hfFreq, bool hfSwitch) noexcept
    {
        m_gMode = {lfGain, lfFreq, lfSwitch ? 1.0f : 0.0f, lmfGain, lmfFreq, lmfQ,
                   hmfGain, hmfFreq, hmfQ, hfGain, hfFreq, hfSwitch ? 1.0f : 0.0f};
    }
    // Position 0..11 in the order of setGModeParameters; 0 outside.
    float getGModeParameter(int position) const noexcept
    {
        return position >= 0 && position < kNumGModeParameters ? m_gMode[static_cast<unsigned>(position)] : 0.0f;
    }

private:
    std::array<float, kNumGModeParameters> m_gMode{};
    struct Channel {
        std::array<Biquad, kMaxSections> sections{};
        unsigned count = 0;
    };
    std::array<Channel, kMaxChannels> m_channels{};
};

} // namespace OV::DSP::CSL
