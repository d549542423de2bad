#pragma once
// OV::DSP::Convolver: convolution of one or two channels with an impulse response of up to
// 67108864 samples with no latency: output sample n already holds tap 0 times input sample n. A
// 128-tap direct-form head covers taps 0 to 127; one to seven stages of growing uniform
// partitions (the first of 64) cover the rest, their transforms spread evenly over every sample
// (see PartitionedStages). Owned by one convolution object: set up off the audio thread, then
// processed on it; setup, reset and de-initialisation never overlap processing.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"

#include <cstdint>

namespace OV::DSP {

class Convolver : public EffectBase {
public:
    static constexpr int kPartition = 64;

    Convolver() noexcept = default;
    ~Convolver() override = default;

    // The layouts, sorted by maximum length (which counts the head).
    static PartitionTable PartitionArray() noexcept { return ConvolverLayouts::zeroLatency(); }

    // Bytes of work memory for an impulse response of irLength frames; numChannels 2 is stereo,
    // any other value mono.
    int64_t getConvolverMemorySize(int irLength, int numChannels) const noexcept;
    // [control] Installs the response (1 or 2 channels, read only during the call; truncated to
    // 67108864 samples) into memory, which holds getConvolverMemorySize bytes (16-byte aligned)
    // or is null to let the convolver allocate its own. The signal state is cleared.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, void* memory);
    // [audio] Mono reads in[0] into out[0] and copies it to out[1] when that is not null; stereo
    // convolves channel c into out[c]. Outputs are overwritten and may be their inputs. Allocates,
    // locks and waits for nothing.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    int getLatency() const noexcept { return 0; }
    // The layout row in use (-1 before the first response).
    int getRow() const noexcept { return m_engine.isReady() ? m_engine.row() : -1; }

protected:
    bool onInit() override
    {
        m_engine.forgetLayout();
        return true;
    }
    void onDeInit() override { m_engine.release(); }
    // A rate change and suspending leave the convolution as it is.
    void onSetSampleRate() override {}
    void onReset() override { m_engine.reset(); }
    void onResume(bool) override {}
    void onSuspend(bool) override {}

private:
    PartitionedStages m_engine;
};

} // namespace OV::DSP
