#pragma once
// OV::DSP::Convolver_FFTW: convolution of one or two channels with an impulse response over FFTW
// transforms at a block size B (0, 64, 128, 256, 512, 1024, 2048 or 4096). For B > 0 the output
// is delayed by B frames and the whole response is split into uniform partitions of B frames; for
// B = 0 there is no latency (a 64-tap direct head, then partitions of 64). Owned by one
// convolution object; set up off the audio thread, processed on it.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"

#include <cstdint>

namespace OV::DSP {

class Convolver_FFTW : public EffectBase {
public:
    Convolver_FFTW() noexcept = default;
    ~Convolver_FFTW() override = default;

    // True for the block sizes this convolver serves.
    static bool isValidBlockSize(int blockSize) noexcept;

    // Bytes of work memory (0 for a block size it does not serve).
    int64_t getConvolverMemorySize(int irLength, int numChannels, int blockSize) const noexcept;
    // [control] Installs the response (read only during the call) into memory, which holds
    // getConvolverMemorySize bytes or is null. A block size it does not serve leaves it silent.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, int blockSize, void* memory);
    // [audio] See PartitionedConvolution::process.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    // The block size of the installed response: the output's delay in frames.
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
