#pragma once
// OV::DSP::Convolver_with_Latency: convolution of one or two channels with an impulse response
// at a fixed latency B (128, 256, 512, 1024, 2048 or 4096 frames): output sample n is
// sum h[t] x[n - B - t]. The zero-latency convolver's stages without the direct-form head: the
// first stage has partitions of B/2 and starts at tap 0. Owned by one convolution object: set up
// off the audio thread, then processed on it.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"
#include "dsp/SplitRadixFFT.h"

#include <cstdint>

namespace OV::DSP {

class Convolver_with_Latency : public EffectBase {
public:
    Convolver_with_Latency() noexcept = default;
    ~Convolver_with_Latency() override = default;

    // Reserved plan-list lengths of these layouts. The row of size 32768 holds that size's plans
    // (102402 forward, 180224 inverse positions), which the layouts for B = 256 to 4096 use.
    static const FFTMemoryRow FFTmemoryArray[kFFTMemoryRows];

    static bool isValidLatency(int latency) noexcept;
    // The layouts for a latency (empty for any other value).
    static PartitionTable PartitionArray(int latency) noexcept { return ConvolverLayouts::latency(latency); }

    // Bytes of work memory; 0 for a latency other than the six.
    int64_t getConvolverMemorySize(int irLength, int numChannels, int latency) const noexcept;
    // [control] Installs the response (read only during the call) into memory, which holds
    // getConvolverMemorySize bytes (16-byte aligned) or is null. A latency other than the six
    // returns at once with nothing changed.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, int latency, void* memory);
    // [audio] As Convolver::processBuffer, delayed by the latency.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    int getLatency() const noexcept { return m_engine.latency(); }
    int getRow() const noexcept { return m_engine.isReady() ? m_engine.row() : -1; }

protected:
    bool onInit() override
    {
        m_engine.forgetLayout();
        return true;
    }
    void onDeInit() override { m_engine.release(); }
    void onSetSampleRate() override {}
    void onReset() override { m_engine.reset(); }
    void onResume(bool) override {}
    void onSuspend(bool) override {}

private:
    PartitionedStages m_engine;
};

} // namespace OV::DSP
