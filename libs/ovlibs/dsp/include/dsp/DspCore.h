#pragma once
// OV::DSP::DspCore: common form of the dynamics cores: a fixed bank of normalised parameters
// (0..1) and a block process over separate channel buffers. Owned by value by the effect object
// that runs it; configured on the control thread, processed on the audio thread of that effect.
// Until the algorithms land the cores pass the signal through unchanged.

namespace OV::DSP {

class DspCore {
public:
    // Room for the highest index a core of this form uses (the saturating compressor's 52).
    static constexpr int kNumParameters = 64;

    // Prepares the core; true when it can process.
    bool onInit() noexcept;
    bool isInitialised() const noexcept { return m_initialised; }
    // An index outside 0..kNumParameters-1 is ignored.
    void setParameter(int index, float normalised) noexcept;
    // 0 for an index outside the bank.
    float getParameter(int index) const noexcept;
    // Copies frames samples of each channel from in to out (in-place allowed); null channels are
    // skipped.
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept;

private:
    float m_parameters[kNumParameters] = {};
    bool m_initialised = false;
};

} // namespace OV::DSP
