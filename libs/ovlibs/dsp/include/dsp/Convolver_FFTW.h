#pragma once
// OV::DSP::Convolver_FFTW: convolution of one or two channels with an impulse response over
// FFTW's real transforms at a block size B (0, 64, 128, 256, 512, 1024, 2048 or 4096). For B > 0
// the output is delayed by B frames and the whole response is partitioned, the first stage in
// partitions of B; for B = 0 there is no latency: a 64-tap direct head, then stages from tap 64
// with partitions of 64. Each stage runs its forward and inverse transform at once, at the sample
// that closes its block; the older partitions' products are spread over the samples of a period.
// Owned by one convolution object: set up off the audio thread, then processed on it.

#include "dsp/ConvolverPartitioned.h"
#include "dsp/EffectBase.h"

#include <cstdint>

struct fftwf_plan_s;

namespace OV::DSP {

class Convolver_FFTW : public EffectBase {
public:
    static constexpr int kMaxStages = 7;

    Convolver_FFTW() noexcept = default;
    ~Convolver_FFTW() override;

    static bool isValidBlockSize(int blockSize) noexcept;
    // The layouts of a block size (0 and 64 share one; empty for other values).
    static PartitionTable PartitionArray(int blockSize) noexcept { return ConvolverLayouts::platform(blockSize); }

    // Bytes of work memory (0 for a block size it does not serve).
    int64_t getConvolverMemorySize(int irLength, int numChannels, int blockSize) const noexcept;
    // [control] Installs the response (1 or 2 channels, read only during the call) into memory,
    // which holds getConvolverMemorySize bytes (16-byte aligned) or is null. Plans the stages'
    // transforms (FFTW's planner, serialised by one lock). A block size it does not serve leaves
    // it silent.
    void setImpulseResponse(const float* const* ir, int numChannels, int irLength, int blockSize, void* memory);
    // [audio] Mono reads in[0] into out[0] and copies it to out[1] when that is not null; stereo
    // convolves channel c into out[c]. Outputs are overwritten and may be their inputs. Executes
    // the prepared plans on the work arrays; allocates, locks and waits for nothing.
    void processBuffer(const float* const* in, float* const* out, int numFrames) noexcept;

    // The block size of the installed response: the output's delay in frames.
    int getLatency() const noexcept { return m_ready ? m_blockSize : 0; }
    int getRow() const noexcept { return m_ready ? m_row : -1; }
    // FFTW plans alive in the whole process (tests check that re-installing does not pile them up).
    static int livePlans() noexcept;

protected:
    bool onInit() override
    {
        m_previousRow = -1;
        return true;
    }
    void onDeInit() override;
    void onSetSampleRate() override {}
    void onReset() override;
    void onResume(bool) override {}
    void onSuspend(bool) override {}

private:
    struct Channel {
        float* inputRing = nullptr;  // 2L
        float* outputRing = nullptr; // 8L or more
        float* irRe = nullptr;       // M
        float* irIm = nullptr;
        float* twoTap = nullptr;     // state 2, coefficients 2 (B = 0)
        float* headTaps = nullptr;   // h[2] .. h[63], 0, 0 (B = 0)
    };
    struct StageChannel {
        float* partialRe = nullptr; // 2S
        float* partialIm = nullptr;
        float* lineRe = nullptr;    // Q slots of S
        float* lineIm = nullptr;
        float* work = nullptr;      // 2S
        float* productRe = nullptr; // 2S (S + 1 used)
        float* productIm = nullptr;
        float dc = 0.0f, nyquist = 0.0f;
    };
    struct Stage {
        int32_t size = 0, count = 0, offset = 0, outputOffset = 0;
        float scale = 0.0f;
        fftwf_plan_s* forward = nullptr;
        fftwf_plan_s* inverse = nullptr;
        StageChannel ch[2];
        int32_t readStart = 0, newest = 0, bgSlot = 0, bgPartition = 0;
        int64_t progress = 0;
        int32_t groupsPerSample = 0; // P
    };

    void destroyPlans() noexcept;
    void freeOwned() noexcept;
    void background(Stage& s, int64_t groups) noexcept;
    void closeBlock(Stage& s, int32_t o) noexcept;

    Channel m_channels[2];
    Stage m_stages[kMaxStages];
    PartitionRow m_rowCopy{};
    void* m_block = nullptr;
    void* m_ownedBlock = nullptr;
    int64_t m_outRingLength = 0;
    int32_t m_blockSize = 0;
    int32_t m_numStages = 0;
    int32_t m_inMask = 0, m_outMask = 0;
    int32_t m_inPos = 0, m_outPos = 0;
    int32_t m_maxLength = 0;
    int32_t m_previousRow = -1, m_previousChannels = -1, m_row = -1, m_numChannels = -1;
    bool m_ready = false;
};

} // namespace OV::DSP
