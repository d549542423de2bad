#pragma once
// BEffectIRC: the convolution effect (effect type 45). It convolves its input with an impulse
// response read from a sample file, prepared by the platform's impulse-response processor
// (resampled, stretched, filtered, reversed, shaped, gain-normalised), pre-delayed and split over
// one OVConvolution per channel pair. It may convolve at a reduced rate (OVReduceSampleRate) and
// then delays its dry signal by the convolution's latency.
//
// Created only for output partitions, insert buses and send slots (never per voice), from the
// global pool, owned by a BSoundObjContainer; the creator hands it the engine's job manager.
//
// Threads and ownership:
// - The control thread that applies values (SetIRC, PrepareChannels, RebuildIfMarked) does the
//   whole preparation: it loads the file, prepares the response, builds the convolutions, the
//   rate reducer and the dry delay, and swaps them in with one synchronised job; the objects it
//   takes out are freed after the job, on that thread.
// - On the audio side (the audio thread, a render worker, or inside any synchronised job) no
//   rebuild runs: SetIRC and SetNumChannels there only store and mark the rebuild, which the
//   control side runs with RebuildIfMarked (PrepareChannels and the next SetIRC run it too).
// - The audio thread reads the slots, the reducer, the dry delay and the processing rate in
//   Process; they change only inside the swap job. m_useFFT, the smoothed block size and the
//   tail countdown are the audio thread's.

#include "Core/BFileName.h"
#include "Engine/Effect/BEffectBase.h"

#include "abFramework/SampleRateConverter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace OV::DSP {
class Convolver;
class Convolver_FFTW;
class Convolver_with_Latency;
} // namespace OV::DSP

// The convolution engines of one channel pair, each from the global pool with its own memory
// block: the latency convolver (block size above 64) or the plain convolver (fed the response
// behind blockSize zeros, so both delay by blockSize frames), and always the FFT-library
// convolver beside it. Built and freed on the control side; processed on the audio thread.
class OVConvolution {
public:
    OVConvolution() noexcept = default;
    ~OVConvolution();
    OVConvolution(const OVConvolution&) = delete;
    OVConvolution& operator=(const OVConvolution&) = delete;

    // [control] Replaces the engines with ones for ir[0 .. channels) (1 or 2) of `length`
    // frames; false when the pool has no room (the pair then outputs silence).
    bool SetIR(float** ir, int length, int channels, int blockSize, float rate);
    // [control, or between blocks] Suspends, resets and resumes every engine.
    void reset() noexcept;
    // [control] Suspends, de-initialises, destroys and frees every engine and memory block.
    void Clean() noexcept;
    // [audio] frames frames of in[0..1] into out[0..1] (out[1] null for the last odd channel)
    // through the FFT-library convolver when useFFT, else the latency or the plain one.
    void processBuffer(float* const* in, float* const* out, int frames) noexcept;
    bool HasEngine() const noexcept { return fftConvolver != nullptr || latencyConvolver != nullptr || plainConvolver != nullptr; }

    OV::DSP::Convolver_with_Latency* latencyConvolver = nullptr;
    OV::DSP::Convolver* plainConvolver = nullptr;
    void* convolverMemory = nullptr;
    OV::DSP::Convolver_FFTW* fftConvolver = nullptr;
    bool useFFT = true;
    void* fftMemory = nullptr;
    float* paddedIR = nullptr;
    int irChannels = 0;
};

// The down-converter (engine rate to processing rate), the up-converter back and a work buffer
// of EngineConfig::kMaxBlockFrames floats per channel. [control] construction and destruction;
// the converters run on the audio thread.
class OVReduceSampleRate {
public:
    OVReduceSampleRate(float engineRate, float processingRate, int channels);
    ~OVReduceSampleRate();
    OVReduceSampleRate(const OVReduceSampleRate&) = delete;
    OVReduceSampleRate& operator=(const OVReduceSampleRate&) = delete;

    // Whether the converters and the work buffer were set up.
    bool IsValid() const noexcept { return m_valid; }
    void ResetConverters() noexcept;

    OV::AB::SampleRateConverter down;
    OV::AB::SampleRateConverter up;
    int channels = 0;
    float* work[BEffectBase::kMaxEffectChannels] = {};

private:
    bool m_valid = false;
};

class BEffectIRC : public BEffectBase {
public:
    // Pre-delay 0..300 ms.
    static float NatToUnity_PDl(float x);
    static float UnityToNat_PDl(float u);
    // Impulse size 0.5..1.5.
    static float NatToUnity_Len(float x);
    static float UnityToNat_Len(float u);
    // Equaliser frequency 20 Hz..20 kHz, logarithmic, clamped.
    static float NatToUnity_EQFreq(float x);
    static float UnityToNat_EQFreq(float u);

    static constexpr int kNumEnvPoints = 8;
    static constexpr int kMaxIRChannels = 16;
    static constexpr int kNumSlots = 9;
    // Average block frames per frame of response below which the FFT-library convolver is used.
    static constexpr double kFFTFramesPerBlockFrame = 1378.125;

    // The values SetIRC stored. The early (ER) and late (LR) parts of the response each have a
    // length ratio and a low-pass and high-pass frequency; the envelope has eight times and levels.
    struct Settings {
        BFileName irFile;
        float sampleRateDecFactor = -1.0f;
        int convolutionBlockSize = 1024;
        float preDelay = 0.0f;
        float lengthRatioER = 0.0f;
        float freqLowPassER = 0.0f;
        float freqHighPassER = 0.0f;
        float lengthRatioLR = 0.0f;
        float freqLowPassLR = 0.0f;
        float freqHighPassLR = 0.0f;
        bool reverse = false;
        bool autoGain = true;
        bool preserveLengthIR = false;
        bool bypassLatencyCompensation = false;
        float erLrCrossPoint = -1.0f;
        bool envActive = false;
        float envTime[kNumEnvPoints] = {};
        float envLevel[kNumEnvPoints] = {};
    };

    BEffectIRC() noexcept;
    ~BEffectIRC() override;

    // [control] The engine's job manager, through which rebuilds swap their objects in; null
    // while the audio path cannot reach the effect.
    void SetJobManager(SyncedThreadingJobManager* manager) noexcept { m_jobManager.store(manager, std::memory_order_release); }

    // [control] Stores the values; rebuilds when anything the response depends on changed (or
    // the engine rate moved since the last rebuild). On the audio side only marks the rebuild.
    // Returns true.
    bool SetIRC(const BFileName& irFile, float sampleRateDecFactor, int convolutionBlockSize, float preDelay,
                float lengthRatioER, float freqLowPassER, float freqHighPassER, float lengthRatioLR,
                float freqLowPassLR, float freqHighPassLR, bool reverse, bool autoGain, bool preserveLengthIR,
                bool bypassLatencyCompensation, float erLrCrossPoint, bool envActive,
                const float (&envTime)[kNumEnvPoints], const float (&envLevel)[kNumEnvPoints]);
    const Settings& GetSettings() const noexcept { return m_settings; }

    // [control, never on the audio side] Prepares the response and the convolution objects and
    // swaps them in with one synchronised job.
    void RebuildIRC();
    // [control] Runs a rebuild the audio side marked; whether one ran.
    bool RebuildIfMarked();
    // [control] For the owners of effect slots, after a build or a commit job: a convolution
    // effect takes the engine's job manager (when not null) and runs the rebuild its values
    // marked inside the job. Any other object (or null) is left alone.
    static void CompleteControlSide(BSoundObj* object, SyncedThreadingJobManager* manager);
    bool IsRebuildMarked() const noexcept { return m_rebuildMarked.load(std::memory_order_acquire); }

    void Initialize(float rate) override;
    void Reset() override;
    void CopyCoefficients(BSoundObj* from) override;
    // [control] Stores the counts; rebuilds when the input count changed or a rebuild is marked.
    // A non-null manager becomes the effect's job manager.
    void PrepareChannels(int channels, SyncedThreadingJobManager* manager) override;
    // Stores n as input and output count; a changed input count rebuilds (on the audio side:
    // marks the rebuild).
    void SetNumChannels(int n) override;
    void SetNumChannelsIn(int n) override;
    void SetNumChannelsOut(int n) override;
    int GetLatency() const override;
    void DisableLatencyCompensation() override;
    void SetHasSignal(bool on) override;
    bool GetHasSignal() const override;
    bool CanDoDryWet() const override { return true; }
    void Process(BProcessData& data, bool replace) override;

    // Read-outs of the last rebuild.
    float GetProcessingRate() const noexcept { return m_processingRate; }
    int GetIRLength() const noexcept { return m_irLength; }
    int GetIRChannels() const noexcept { return m_irChannels; }
    int GetPreDelayFrames() const noexcept { return m_preDelayFrames; }
    bool HasChannelMismatch() const noexcept { return m_channelMismatch; }
    float GetCrossPoint() const noexcept { return m_crossPoint; }
    float GetNormalisingGain() const noexcept { return m_normGain; }
    const float* GetIRChannel(int c) const noexcept
    {
        return c >= 0 && c < kMaxIRChannels ? m_ir[c].get() : nullptr;
    }
    const OVConvolution* GetConvolution(int slot) const noexcept
    {
        return slot >= 0 && slot < kNumSlots ? m_conv[slot] : nullptr;
    }
    bool HasRateReducer() const noexcept { return m_reducer != nullptr; }
    bool UsesFFTConvolver() const noexcept { return m_useFFT; }
    // Rebuilds that ran (each one swap).
    std::uint32_t RebuildCount() const noexcept { return m_rebuilds; }

    // The processing rate a rebuild picks for an engine rate, a file rate and a decimation
    // factor (< 0 automatic), and the file rate handed to the processor.
    struct Rates {
        int processing = 0;
        float file = 0.0f;
    };
    static Rates ChooseRates(float engineRate, float fileRate, float decFactor, bool preserveLength) noexcept;

private:
    // Whether the calling thread is on the audio side: the audio thread, a real-time scope or a
    // synchronised job.
    bool onAudioSide() const noexcept;
    void markRebuild() noexcept { m_rebuildMarked.store(true, std::memory_order_release); }
    void freeIR() noexcept;

    OVConvolution* m_conv[kNumSlots] = {};
    OVReduceSampleRate* m_reducer = nullptr;
    BMultiChannelDelayBuffer* m_dryDelay = nullptr;
    bool m_latencyCompensationActive = true;
    // Engine-rate frames of the dry delay the last rebuild installed (0: none).
    std::int32_t m_latency = 0;
    bool m_channelMismatch = false;
    float m_rebuildRate = 0.0f;
    float m_processingRate = -1.0f;
    // Written by the control side; the audio side reads it to tell where it runs.
    std::atomic<SyncedThreadingJobManager*> m_jobManager{nullptr};
    std::int32_t m_irChannels = 0;
    std::int32_t m_irLength = 0;
    std::int32_t m_preDelayFrames = 0;
    std::unique_ptr<float[]> m_ir[kMaxIRChannels];
    float m_crossPoint = -1.0f;
    float m_normGain = 1.0f;
    // autoGain as of the last rebuild: the audio thread's copy.
    bool m_applyGain = true;
    std::int32_t m_tailCountdown = 0;
    bool m_useFFT = true;
    bool m_engineChoicePending = false;
    double m_smoothedBlockSize = 0.0;
    Settings m_settings;
    // Set on the audio side, consumed by the control side.
    std::atomic<bool> m_rebuildMarked{false};
    std::uint32_t m_rebuilds = 0;
};
