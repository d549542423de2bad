#pragma once
// OV::DSP::HilbertLimiter: the look-ahead brick-wall limiter behind "Transparent Limiter". Four
// inputs (the audio pair, then the key pair) and two outputs. The detector takes the larger of
// the sample magnitudes and the analytic-signal magnitude (a Hilbert pair per channel, so the
// level between waveform peaks is seen too); a peak-hold follower turns it into a gain
// reduction, a sliding maximum over the look-ahead window keeps every detector sample of the
// window at or below 0 dB, and a Hann-window FIR smooths the gain so that it reaches its full
// reduction exactly when the delayed peak leaves the audio line, window - 1 frames later.
//
// Parameters (0..1, used unclamped): 0 threshold (input gain (1 - v) x 40 dB), 1 release (v
// seconds, at least 1 ms), 2 ceiling ((1 - v) x -39.7 - 0.35 dB), 3 side-chain detection (above
// 0.5: the key pair drives the gain and the audio passes at unity). Read-outs 4 the last frame
// gain of a full block, 5 the gain reduction / -40 dB, 6 and 7 the input and output meters, all
// limited to 0..1.
//
// Owned by value by its effect (BEffectHilbertLimiter). Every operation runs on the thread that
// runs the effect, one call at a time: construction and onSetSampleRate allocate [control];
// setParameter, processControlRate and processAudio [audio] allocate nothing and take no lock.

#include "dsp/AlignedObject.h"
#include "dsp/HannFilter.h"
#include "dsp/HilbertTransformer.h"
#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <memory>

namespace OV::DSP {

class HilbertLimiter : public OV::FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr unsigned kNumParameters = 4;
    enum Parameter : unsigned {
        kThreshold = 0,
        kRelease = 1,
        kCeiling = 2,
        kSideChain = 3,
        kFrameGain = 4,
        kGainReduction = 5,
        kInputMeter = 6,
        kOutputMeter = 7,
    };

    // shortLookAhead: window base 32 frames instead of 128 (the effects use 128).
    explicit HilbertLimiter(bool shortLookAhead = false);
    ~HilbertLimiter() override = default;
    HilbertLimiter(const HilbertLimiter&) = delete;
    HilbertLimiter& operator=(const HilbertLimiter&) = delete;

    bool onInit() override;
    void onDeInit() override {}
    // [control] Sizes the lines for the rate; clears the lines, the Hann filter and the Hilbert
    // transformer, keeps the followers.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override {}
    // [audio] in: four channels (a null key pointer keeps side-chain detection off), out: two.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    // [audio]
    void processControlRate() override { m_Smoother.onControlRate(); }
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    // [audio]
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // Frames by which the output trails the input: window - 1 (0 before a rate is set).
    unsigned getLimiterLatency() const noexcept { return m_iWindow > 0 ? static_cast<unsigned>(m_iWindow - 1) : 0u; }

    // ---- inspection ----
    bool isSuspended() const noexcept { return m_bSuspended; }
    int getWindow() const noexcept { return m_iWindow; }
    int getRateFactor() const noexcept { return m_iRateFactor; }
    float getReleaseTime() const noexcept { return m_fReleaseTime; }
    float getGainReductionDb() const noexcept { return m_fGainReduction; }
    const HannFilter& hannFilter() const noexcept { return m_HannFilter; }
    const HilbertTransformer& hilbert() const noexcept { return m_Hilbert; }
    const SmoothingToolbox<2>& smoother() const noexcept { return m_Smoother; }
    // Entry count of the audio lines (a power of two).
    int audioLineSize() const noexcept { return m_AudioLeft.mask + 1; }

    // A ring of floats indexed by masking; allocated by resize [control].
    struct DelayLine {
        std::unique_ptr<float[]> buffer;
        int position = 0;
        int mask = 0;

        DelayLine() : buffer(new float[1]()) {}
        // At least `entries` zeroed entries, rounded up to a power of two so that the mask
        // reaches every entry whatever the window length.
        void resize(int entries);
    };

    // value = (value - x) x coefficient + x; rise while x is above the value, fall otherwise.
    struct Follower {
        float value = 0.0f;
        float rise = 0.0f;
        float fall = 0.0f;
    };

    // The largest level of the look-ahead window at any frame in constant time and without
    // branches: the window spans the current block of N frames so far (its running maximum) and
    // the rest of the previous block (the maxima of its tails, worked out once per block). Only
    // a window maximum above 0 dB limits, and that one it gives exactly. Sized by resize
    // [control], the rest [audio].
    struct WindowSearch {
        std::unique_ptr<float[]> block;     // levels of the current block
        std::unique_ptr<float[]> tailMax;   // of the previous block: largest from offset j on; -max at n
        int n = 0;
        int offset = 0;                     // of the current frame in its block
        float headMax = 0.0f;               // largest of the current block so far

        // Window n; the line before the first frame holds zeros (0 dB).
        void resize(int window);
        // The full blocks of two searches of one window become their previous ones.
        static void startBlocks(WindowSearch& left, WindowSearch& right) noexcept;
    };

private:
    // Frames per pass of processAudio: a control block.
    static constexpr unsigned kChunk = 32;

    template <bool SideChain>
    void processFrames(const float* const* in, float* const* out, unsigned frames) noexcept;
    template <bool SideChain, bool Fma, bool Widest = false>
    [[gnu::always_inline]] inline void processChunk(const float* const* ins, float* const* out, unsigned offset,
                                                    unsigned m) noexcept;
    // The chunk as it is built, and built for AVX2 with FMA: there the followers step by one fused
    // multiply-add, which shortens each recursion's chain from a multiply and an add to one
    // operation (the steps round once instead of twice, within the plain form's bound). Built for
    // AVX-512F as well, the sixteen-lane conversions come inline and the passes have 32 vector
    // registers; the same operations, the same bits as the AVX2 build, except for the analytic
    // pairs at section delays of one and two frames, which run their own fused form there (within
    // the plain form's bound).
    template <bool SideChain>
    void processChunkPlain(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept;
    template <bool SideChain>
    __attribute__((target("avx2,fma"), flatten)) void processChunkFused(const float* const* ins, float* const* out,
                                                                        unsigned offset, unsigned m) noexcept;
    template <bool SideChain>
    __attribute__((target("avx512f,avx512vl,avx2,fma"), flatten)) void
    processChunkWidest(const float* const* ins, float* const* out, unsigned offset, unsigned m) noexcept;
    void setSlotGain(int slot, float gain) noexcept;
    float coefficient(float seconds) const noexcept;

    float m_fSampleRate = 0.0f;
    bool m_bSuspended = true;
    SmoothingToolbox<2> m_Smoother;
    int m_iRateFactor = 0;
    int m_iWindow = 0;
    float m_fThresholdParam = 0.0f;
    float m_fCeilingParam = 0.0f;
    float m_fReleaseParam = 0.0f;
    float m_fGainReduction = 0.0f;
    float m_fInputMeter = 0.0f;
    float m_fOutputMeter = 0.0f;
    float m_fWarp = 0.0f;
    bool m_bSideChain = false;
    float m_fThresholdDb = 0.0f;
    float m_fReleaseTime = 0.0f;
    float m_fCeilingDb = 0.0f;
    HannFilter m_HannFilter;
    HilbertTransformer m_Hilbert;
    Follower m_MagLeft, m_MagRight, m_GainSmooth, m_PeakHold, m_InputMeterEnv, m_OutputMeterEnv;
    DelayLine m_AudioLeft, m_AudioRight;
    WindowSearch m_SearchLeft, m_SearchRight;
    // Frames per control block, and the read-out of its last frame's gain (1, no reduction,
    // before the first rate).
    int m_iBlock = 0;
    float m_fFrameGain = 1.0f;
    int m_iBaseWindow;
    // Eight-lane conversions and the chunk built for AVX2 and FMA (both found when built), and
    // sixteen-lane conversions (AVX-512F as well).
    bool m_bWide;
    bool m_bWidest;
    // The AVX-512 form's own run of the analytic pairs at a section delay of one or two frames
    // (rates below 132.3 kHz; see pairMagnitudesAvx512 in the source): its streams (the delay; 0
    // where m_Hilbert runs them), m_Hilbert's coefficients, then per stream the pipeline's last
    // inputs and outputs in sixteen-lane vectors; set and cleared with the rate. m_Hilbert's
    // rings then stay unused.
    int m_iPairStreams = 0;
    alignas(64) float m_PairCoeff[32] = {};
    alignas(64) float m_PairState[256] = {};
};

} // namespace OV::DSP
