#pragma once
// OV::DSP::Convolver: convolution of one or two channels with an impulse response, with no
// latency of its own (a direct-form head covers the first 64 taps, uniform partitions of 64
// frames the rest). Owned by one convolution object; set up off the audio thread, processed on it.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"

#include <cstdint>

namespace OV::DSP {

class Convolver : public EffectBase {
public:
    static constexpr int kPartition = 64;

    Convolver() noexcept = default;
    ~Convolver() override = default;

    // Bytes of work memory for an impulse response of irLength frames; numChannels 2 is stereo,
    // any other value mono.
    int64_t getConvolverMemorySize(int irLength, int numChannels) const noexcept;
    // [control] Installs the response (read only during the call) into memory, which holds
    // getConvolverMemorySize bytes or is null to let the convolver allocate its own.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, void* memory);
    // [audio] See PartitionedConvolution::process.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    int getLatency() const noexcept { return 0; }

protected:
    // The response is installed by setImpulseResponse and the engine has no rate-dependent or
    // ramped state, so initialising, a rate change and suspending need no work.
    bool onInit() override { return true; }
    void onDeInit() override;
    void onSetSampleRate() override {}
    void onReset() override;
    void onResume(bool) override {}
    void onSuspend(bool) override {}

private:
    PartitionedConvolution m_engine;
};

} // namespace OV::DSP
