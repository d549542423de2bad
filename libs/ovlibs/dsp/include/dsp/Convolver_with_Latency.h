#pragma once
// OV::DSP::Convolver_with_Latency: convolution of one or two channels with an impulse response
// at a fixed latency B (128, 256, 512, 1024, 2048 or 4096 frames): output sample n is
// sum h[t] x[n - B - t]. The response is split into uniform partitions of B frames. Owned by one
// convolution object; set up off the audio thread, processed on it.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"

#include <cstdint>

namespace OV::DSP {

class Convolver_with_Latency : public EffectBase {
public:
    Convolver_with_Latency() noexcept = default;
    ~Convolver_with_Latency() override = default;

    static bool isValidLatency(int latency) noexcept;

    // Bytes of work memory; 0 for a latency other than the six.
    int64_t getConvolverMemorySize(int irLength, int numChannels, int latency) const noexcept;
    // [control] Installs the response (read only during the call) into memory, which holds
    // getConvolverMemorySize bytes or is null. A latency other than the six returns at once with
    // nothing changed.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, int latency, void* memory);
    // [audio] See PartitionedConvolution::process.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    int getLatency() const noexcept { return m_engine.latency(); }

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
