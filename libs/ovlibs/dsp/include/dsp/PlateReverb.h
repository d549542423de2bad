#pragma once
// OV::DSP::PlateReverb: the plate reverb core behind the Plate Reverb effect. The input channels
// are summed to mono, pass 20 dispersive all-passes and a four-section input filter into a 32-tap
// input line that feeds a 16-line feedback delay network (orthogonal Hadamard feedback, a
// three-band decay filter per line); the network's output, with early reflections from the input
// line, goes through a pre-delay per output channel and is mixed with the dry signal. Mono and
// stereo outputs use a four-lane panner, 3 to 16 outputs a width around the outputs' mean.
//
// Parameters (normalised 0..1): 0 PreDelay, 1 Decay, 7 Mix, 8 WetLevel (linear gain, write-only:
// it reads back as 0), 9 LowShelf, 10 HiDamp, 13 Width. While the core runs, continuous values
// ramp over about 20 ms of control periods and the filters follow them sample by sample; while it
// is suspended a new value takes effect at once. A value outside 0..1 (or not a number) reads back
// as given but drives the network as the nearest end of the range.
//
// Owned by value by its effect wrapper, which drives it on the audio thread (processAudio,
// processControlRate, setParameter, clone and tail calls) and configures it between blocks while
// it is suspended (onInit, onSetSampleRate, onReset, channel counts). The delay network, the input
// line and the first two pre-delay buffers live inside the object, so that a stereo core is one
// block of its owner's real-time pool (the engine may build one on the audio thread); the
// pre-delay buffers of channels 3 to 16 come from the general heap, allocated by the
// channel-count setters [control]. Nothing on the audio path allocates or locks.
// The display conversions are static and stateless, any thread.

#include "dsp/IDSPCore.h"
#include "dsp/SmoothingToolbox.h"

#include <cstdint>
#include <vector>

namespace OV::DSP {

class alignas(64) PlateReverb : public FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = 14;

    // Parameter indices, and (2 to 6, 11, 12) the derived quantities the display conversions know.
    enum eParameters : int {
        kPreDelay = 0,
        kDecay = 1,
        kRTlow = 2,
        kRThigh = 3,
        kRTmid = 4,
        kFlow = 5,
        kHighShelf1Gain = 6,
        kMix = 7,
        kWetLevel = 8,
        kLowShelf = 9,
        kHiDamp = 10,
        kFhigh = 11,
        kHighShelf2Gain = 12,
        kWidth = 13,
    };

    static constexpr int kLines = 16;
    static constexpr int kTaps = 32;
    static constexpr int kMaxOutputs = 16;
    static constexpr int kLineCapacity = 21200;      // the longest line up to 385 kHz
    static constexpr int kInputCapacity = 24000;     // the longest reflection tap up to 356 kHz
    static constexpr int kPreDelayCapacity = 96100;  // 250 ms up to 384 kHz
    // Frames processed as one piece with fixed coefficients; the rings carry this many samples
    // more, mirroring their start, so that a piece reads without wrapping.
    static constexpr int kBlock = 32;

    PlateReverb();
    ~PlateReverb() override = default;
    PlateReverb(const PlateReverb&) = delete;
    PlateReverb& operator=(const PlateReverb&) = delete;

    bool onInit() override;
    void onDeInit() override { m_initialised = false; }
    // [control] A rate that is not a positive finite number, or a period below 1, is refused
    // (false); the last good set-up stays.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    // [audio] Reads as many input and output pointers as the channel counts say (a null array
    // counts as none); outputs past 16 are written silent, outputs past the inputs have no dry
    // signal, no inputs read as silence. Denormals are flushed to zero for the call's duration
    // (the caller's mode is restored), so a decaying tail costs what signal does. MIDI is ignored.
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { m_smoother.onControlRate(); }
    bool wantsMIDI() const override { return false; }
    // [audio] Indices without a role are ignored.
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool hasOutputSignal() const override { return m_outputActive; }
    // [audio] From another plate core: its targets ramp in (Mix jumps), its stored values copy.
    void clone(const IDSPCore4Tessora* other) override;
    // [audio] The tail: the low-band decay time plus the pre-delay, counted down per frame.
    void switchToAudioTailProcessingMode() override;
    // [control] One pre-delay buffer per input channel (existing ones keep their contents), never
    // fewer than the outputs that the core serves and at most 16. Allocates past two buffers.
    bool setNumInputChannels(unsigned count) override;
    // [control] As setNumInputChannels for the buffers that outputs need beyond the inputs.
    bool setNumOutputChannels(unsigned count) override;

    // Display values: 0 pre-delay 250·x ms, 1 decay 556 + 6400·x ms, 7 mix and 13 width 100·x,
    // 9 low shelf 5.625 − 34.375·x dB, 10 high damping 10851 − 4851·x Hz; −1 for other indices.
    static float UnityToDisp(eParameters index, float value);
    // The inverses (also of the derived quantities 2 to 6, 11 and 12), unclamped; −1 for index 8
    // and indices past 13.
    static float DispToUnity(eParameters index, float value);

    // Read-outs for tests and diagnostics.
    bool isInitialised() const noexcept { return m_initialised; }
    std::size_t numPreDelayBuffers() const noexcept { return m_numPreDelay; }
    // Buffer i of kPreDelayCapacity samples, i below numPreDelayBuffers().
    const float* preDelayBuffer(std::size_t i) const noexcept { return m_preDelayBuffer[i]; }
    float smoothedValue(int lane) const noexcept { return m_smoother.current[lane]; }
    std::int32_t tailSamplesLeft() const noexcept { return m_tailLeft; }
    // The loop delay of FDN line m in samples.
    int lineDelay(int m) const noexcept;
    // The low, high and mid decay times (ms) and the crossovers (Hz) the filters are built for.
    float rtLow() const noexcept { return m_rtLow; }
    float rtHigh() const noexcept { return m_rtHigh; }
    float rtMid() const noexcept { return m_rtMid; }
    float crossoverLow() const noexcept { return m_fLow; }
    float crossoverHigh() const noexcept { return m_fHigh; }
    // Whether processing uses the eight-lane (AVX2) path on this machine.
    static bool usesWideKernel() noexcept;
    // [control] Tests compare both paths: false keeps every core on the four-lane path.
    static void allowWideKernel(bool allow) noexcept;

private:
    struct Section {
        float gain = 1.0f;  // gain factor (part of the combined gain)
        float zero = 0.0f;  // zero coefficient
        float pole = 0.0f;  // pole coefficient
        float shelf = 1.0f; // shelf gain, linear
    };

    void setSampleRateDependentThings();
    void initBuffersAndPointers();
    void computeDelaysInSamples();
    void computeHighShelf1FilterCoeffs();
    void computeLowShelfFilterCoeffs();
    void computeHighShelf2FilterCoeffs();
    void generateDampingFiltersForAllDelays();
    template <bool Multichannel>
    void processAudioImpl(const float* const* in, float* const* out, unsigned frames);

    // One piece of at most kBlock frames with fixed coefficients.
    // Frames [offset, offset + frames) of the channel buffers; W lanes per vector (4, or 8 with AVX2).
    // With `dispersed`, the all-pass chain's output of these frames is given (the inputs are then
    // read only for the dry path).
    template <bool Multichannel, int W>
    void renderPiece(const float* const* in, float* const* out, int offset, int frames, const float* dispersed);
    template <bool Multichannel>
    void renderPieceNarrow(const float* const* in, float* const* out, int offset, int frames,
                           const float* dispersed);
    template <bool Multichannel>
    void renderPieceWide(const float* const* in, float* const* out, int offset, int frames, const float* dispersed);
    void mixInputs(const float* const* in, int offset, int frames, float* x) const noexcept;
    template <bool Filter>
    void disperse(const float* x, float* y, int frames);
    void filterInput(const float* x, float* y, int frames);
    void countTail(int frames) noexcept;

    void updateCascade();
    void clearFilterStates();
    void updatePreDelayRead();
    void updateDecay();
    void updateLowShelf();
    void updateHiDamp();
    void updatePanGains();
    void recomputeLane(int lane);
    void resizePreDelay(std::size_t count);
    int pieceLimit() const noexcept;

    // Stored parameter values as last given.
    float m_preDelayValue = 0.0f;
    float m_decayValue = 0.5f;
    float m_mixValue = 0.1f;
    float m_hiDampValue = 0.5f;
    float m_lowShelfValue = 0.5f;
    float m_widthValue = 0.0f;
    float m_wetLevel = 1.0f;

    bool m_initialised = false;
    bool m_outputActive = false;
    bool m_tailStopped = false;
    std::int32_t m_tailLeft = 0;

    float m_sampleRate = 44100.0f;
    float m_rcpSampleRate = 1.0f / 44100.0f;

    // Lanes: 0 pre-delay ms, 1 Decay, 2 Mix, 3 1 − LowShelf, 4 1 − HiDamp, 5 Width.
    AB::SmoothingToolbox<7> m_smoother;

    float m_rtLow = 0.0f, m_rtHigh = 0.0f, m_rtMid = 0.0f, m_fLow = 1000.0f, m_fHigh = 10000.0f;

    Section m_highShelf1, m_lowShelf, m_lowPass, m_highShelf2;
    float m_combinedGain = 1.0f;
    // Stage order HighShelf2, LowPass, LowShelf, HighShelf1 (output stage first).
    alignas(16) float m_cascadeZero[4] = {};
    alignas(16) float m_cascadePole[4] = {};
    alignas(16) float m_cascadePrevIn[4] = {};
    alignas(16) float m_cascadePrevOut[4] = {};

    alignas(16) float m_allpass[20] = {}; // stage k at 4·(k mod 5) + k / 5


    // FDN, structure of arrays so that the lines run side by side.
    float m_lineLength[kLines] = {};
    int m_pieceLimit = 1; // frames one piece may span (pieceLimit of the current lengths)
    std::int32_t m_lineWrite[kLines] = {};
    std::int32_t m_lineRead[kLines] = {};
    alignas(64) float m_lineOut[kLines] = {};
    alignas(64) float m_b0[kLines] = {};
    alignas(64) float m_b1[kLines] = {};
    alignas(64) float m_b2[kLines] = {};
    alignas(64) float m_a1[kLines] = {};
    alignas(64) float m_a2[kLines] = {};
    alignas(64) float m_x1[kLines] = {};
    alignas(64) float m_x2[kLines] = {};
    alignas(64) float m_y1[kLines] = {};
    alignas(64) float m_y2[kLines] = {};

    // Input line and its taps.
    std::int32_t m_inputWrite = 0;
    std::int32_t m_injectionRead[kTaps] = {};
    std::int32_t m_reflectionRead[kTaps] = {};
    std::int32_t m_tapLength[kTaps] = {};
    std::int32_t m_tapLength2[kTaps] = {};

    // Pre-delay.
    std::int32_t m_preDelayWrite = kPreDelayCapacity - 1;
    std::int32_t m_preDelayRead = 0;
    std::size_t m_numPreDelay = 0;
    float* m_preDelayBuffer[kMaxOutputs] = {};
    std::vector<float> m_preDelayHeap[kMaxOutputs - 2];

    alignas(16) float m_panSin[4] = {};
    alignas(16) float m_panCos[4] = {};

    alignas(64) float m_inputLine[kInputCapacity + kBlock] = {};
    alignas(64) float m_lines[kLines][kLineCapacity + kBlock] = {};
    alignas(64) float m_preDelayInline[2][kPreDelayCapacity] = {};
};

} // namespace OV::DSP
