#pragma once
// ov::mantlefx::dsp::Swirlo: the stereo phaser core. A chain of 2 to 12 second-order all-pass
// stages per channel with zero-delay feedback through a band-pass, swept by a tempo-syncable LFO
// whose wave it shapes itself, rendered at about 90 kHz (its own converter pair). Parameters
// 0..15 (0..1): 0 mode ("Classic", "Ultra"), 1 notches (2..12), 2 invert, 3 feedback, 4 centre,
// 5 amount, 6 mix, 7 stereo, 8 rate, 9 modulation mix, 10 sync, 11 sync numerator, 12 sync
// denominator, 13 sync note kind, 14 polarity, 15 spread.
//
// Continuous parameters ramp over 100 ms, switches and counts cross-fade over 20 ms while running;
// while suspended they apply at once.
//
// Ownership: a member of its effect wrapper; owns its converters, buffers and smoothers.
// Threads: setParameter and getParameter from any thread, also while the processing thread
// renders: the value is stored, then its bit is set in an atomic pending mask that the processing
// side exchanges with 0 before it reads the values (lock-free, allocation-free). Everything else
// as ModulatableDSPCore: onSetSampleRate allocates ([control]); processAudio and
// processControlRate allocate nothing and take no lock ([audio]).

#include "abFramework/SampleRateConverter.h"
#include "dsp/SmoothingToolbox.h"
#include "mantlefx/DoublePair.h"
#include "mantlefx/ModulatableDSPCore.h"
#include "mantlefx/TempoSyncableLFO.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace ov::mantlefx::dsp {

class Swirlo : public ModulatableDSPCore<2, 2, 0> {
public:
    static constexpr unsigned int kNumParameters = 16;
    enum Parameter : unsigned int {
        kModeSwitch = 0, kNotches = 1, kInvert = 2, kFeedback = 3, kCenter = 4, kAmount = 5, kMix = 6, kStereo = 7,
        kRate = 8, kModMix = 9, kSync = 10, kSyncNumerator = 11, kSyncDenominator = 12, kSyncNoteKind = 13,
        kPolarity = 14, kSpread = 15,
    };
    // The tempo-synced rate as the effect wrapper addresses it.
    static constexpr unsigned int kFreeRate = kRate, kSyncOn = kSync, kCount = kSyncNumerator,
                                  kDenominator = kSyncDenominator, kTriplet = kSyncNoteKind;
    static constexpr int kMaxStages = 12;
    static constexpr int kNumModulationChannels = 12;
    static constexpr int kNumContinuous = 8, kNumDiscrete = 8;

    // Update-flag bits: block 0 changed once, block 1 ramping, block 2 modulated; within a block
    // LFO rate, mode, notch count, polarity.
    static constexpr std::uint32_t kRateBit = 1, kModeBit = 2, kNotchBit = 4, kPolarityBit = 8;

    // [control] Sets the rate to 44.1 kHz with blocks of 128 frames. Throws std::bad_alloc and
    // the random device's error.
    Swirlo();
    ~Swirlo() override;

    bool onInit() override;
    void onDeInit() override {}
    // [control] The internal rate is the host rate times the power of two nearest 90 kHz
    // (decimated by at most maxFrames); calls longer than maxFrames run in pieces.
    bool onSetSampleRate(float sampleRate, int maxFrames) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override;
    void processAudio(const float* const* inputs, float* const* outputs, unsigned int frames, const MidiEvent* events,
                      unsigned int eventCount) override;
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    // [any thread] Indexes from 16 on are ignored.
    void setParameter(unsigned int index, float value) override;
    float getParameter(unsigned int index) const override;
    bool wantsBPMChangeNotification() const override { return true; }
    void onBPMChanged(double bpm) override;
    bool wantsPositionChangeNotification() const override { return true; }
    void onPositionChanged(double position, bool playing) override;
    // Host-rate frames, converters included.
    std::int64_t getInternalLatency() const override { return m_internalLatency; }
    std::string getParameterString(unsigned int index, float value) const override;

    // ---- read-outs (tests) ----
    double bpm() const noexcept { return m_tempo; }
    float getSwirloInternalRate() const noexcept { return m_internalRate; }
    int getSwirloInternalBlock() const noexcept { return m_internalBlock; }
    int getActiveStageCount() const noexcept { return m_activeStages; }
    float getNotchCount() const noexcept { return m_notchCount; }
    float getExtraStageWeights(int i) const noexcept { return i == 0 ? m_extraIn : (i == 1 ? m_extraOut : m_direct); }
    int getDeliveredValue(int discreteChannel) const noexcept { return m_discrete[discreteChannel].deliveredValue; }
    float getContinuousValue(int channel) const noexcept { return m_continuous[channel].value; }
    float getRange(int i) const noexcept { return m_ranges[i]; }
    float getFastLane(int i) const noexcept { return m_fastSmoother.values[i]; }
    std::uint32_t getUpdateFlags() const noexcept { return m_updateFlags; }
    std::uint32_t getPendingMask() const noexcept { return m_pendingMask.load(std::memory_order_relaxed); }
    const utility::TempoSyncableLFO<double>& lfo() const noexcept { return m_lfo; }
    // The states s1 (which 0) and s2 (1) of all-pass stage i, of the feedback band-pass (b1, b2)
    // and of the DC blocker.
    DoublePair getStageState(int i, int which) const noexcept { return which == 0 ? m_s1[i] : m_s2[i]; }
    DoublePair getBandState(int which) const noexcept { return which == 0 ? m_b1 : m_b2; }
    DoublePair getDcState() const noexcept { return m_dcState; }
    // Output level of the mix: 1 / sqrt(1 - mix + mix / (1 - feedback)).
    static float levelFactor(float mix, float feedback) noexcept;
    // [control] (tests) Renders every frame through the chain's plain serial form: each stage's
    // output from the one before it, the band-pass's offset from its states, the feedback solved
    // by a division, the coefficients prepared frame by frame.
    void useSerialForm(bool on) noexcept { m_serialForm = on; }

private:
    struct SmoothParamInfo {
        int lane;
        float offset, scale;
    };
    struct QuantizedParamInfo {
        int channel;
        bool isSwitch;
        int offset, largest, step;
    };
    struct ContinuousControlChannel {
        float value = 0.0f, depth = 0.5f, minimum = -FLT_MAX, maximum = FLT_MAX;
        std::uint32_t updateFlags = 0;
        int fadeCountdown = 0;
        bool converterActive = false;
        std::vector<float> modulationBuffer;
        OV::AB::SampleRateConverter converter;
    };
    struct DiscreteControlChannel {
        int baseValue = 0;
        float position = 0.0f, modulationOffset = 0.0f;
        int deliveredValue = 0;
        int parameterIndex = 0;
    };

    static const SmoothParamInfo s_mapParamId2SmoothParamInfo[kNumParameters];
    static const QuantizedParamInfo s_mapParamId2QuantizedParamInfo[kNumParameters];

    void processParameter(unsigned int index, float value) noexcept;
    void takePendingParameters() noexcept;
    void deliverChangedDiscreteChannels() noexcept;
    void onQuantizedControlValueChange(int channel) noexcept;
    void setFastLane(int lane, float value) noexcept;
    // clearNow false leaves the stages that come into use uncleared: the caller clears them at
    // the frame the update belongs to. withTan false leaves the tan term as it is: the caller
    // sets it from the notch count.
    void updatePhaserConfiguration(bool clearNow = true, bool withTan = true) noexcept;
    void updateNotchCount(bool clearNow = true, bool withTan = true) noexcept;
    void updateLFORate() noexcept;
    void prepareControlChannels(std::uint32_t mask, const float* const* inputs, unsigned int frames,
                                unsigned int internalFrames) noexcept;
    // The shaped LFO of the left and right channel in lanes 0 and 1.
    __m128 processLFO() noexcept;
    // What the chain needs of one frame: the all-pass and band-pass coefficients (CoefficientFrame)
    // and the smoothed feedback, mix and stage weight.
    struct CoefficientFrame {
        DoublePair g, h, c, bandS, bandH, bandK;
    };
    struct PhaserFrame : CoefficientFrame {
        double fb, mix, j;
    };
    // A resting run's feedback, mix, sign and stage weights, the same in each of its frames
    // (CoefficientFrame), in both lanes.
    struct RunScalars {
        DoublePair fb, mix, j, extraIn, extraOut, direct;
    };
    static constexpr unsigned int kRunFrames = 32;
    // [audio] Advances the smoothers and the LFO by one frame and computes its coefficients.
    PhaserFrame prepareFrame(unsigned int i) noexcept;
    // [audio] prepareFrame for n frames in which only the LFO and the smoothers move (Moving false:
    // only the LFO), for the baseline instruction set.
    template <bool Moving>
    void prepareRun(PhaserFrame* k, unsigned int n) noexcept;
    // A run's single-precision coefficients, frame f's left and right at 2f and 2f + 1.
    struct RunSingles {
        alignas(32) float gs[2 * kRunFrames + 8], qs[2 * kRunFrames + 8], ds[2 * kRunFrames + 8],
            dis[2 * kRunFrames + 8];
    };
    // A frame's stage configuration, as a notch-count update leaves it: stages from
    // stagesBefore + 1 to stagesAfter come into use (cleared) at that frame.
    struct NotchFrame {
        int stagesBefore, stagesAfter;
        float extraIn, extraOut, direct;
    };
    // prepareRun but for the double-precision coefficients, which it leaves to the caller. Notch:
    // the notch count ramps too, and each frame's stage configuration goes to `notch`.
    template <bool Moving, bool Wide, bool Notch = false>
    void prepareSingles(PhaserFrame* k, unsigned int n, RunSingles& singles, NotchFrame* notch = nullptr) noexcept;
    // What prepareFrame derives from the smoothed lanes for the LFO's passes and the chain.
    struct FrameValues {
        float stereo, sigmaBase, sigmaDepth, noteBase, noteDepth;
        double fb, mix, j;
    };
    FrameValues frameValues() const noexcept;
    // [audio] Renders the resting runs from start on, their frame values v, built for AVX2 with
    // fused multiply-adds (its double-precision products fused into their sums; the LFO and the
    // single-precision coefficients are left to functions built without): each frame's
    // coefficients are worked out while the frames before it render. Returns the frame where they
    // end.
    unsigned int renderRestingRunsWide(float* const* buffers, unsigned int start, unsigned int frames,
                                       const FrameValues& v) noexcept;
    // [audio] The LFO's next n ticks, built for AVX2 without fused multiply-adds: frame f's shaped
    // phase at 2f and 2f + 1 of phases, zeros up to 2 (kRunFrames + 4).
    void tickLfoWide(float* phases, unsigned int n) noexcept;
    // [audio] Renders the n frames of k, their single-precision coefficients in `singles`, built
    // for AVX2 with fused multiply-adds as renderRestingRunsWide: each frame's double-precision
    // coefficients are worked out while the frames before it render. Notch: each frame's stage
    // configuration, put in place as the frame comes up.
    void renderRunWide(float* const* buffers, unsigned int start, PhaserFrame* k, unsigned int n,
                       const RunSingles& singles, const NotchFrame* notch) noexcept;
    // What prepareRun's single-precision passes take that stays fixed over a run.
    struct RunConstants {
        float lfoL2, lfoL0, lfoL1, lfoLevel, r3, largest, tanTerm, piOverRate;
    };
    // The terms of a frame's chain that need only the states before it: the stages' common gain
    // l, the chain's output after each stage i as l^(i + 1) x input + m_stageM[i], the chain's
    // products and the extra stage's offset.
    struct ChainTerms {
        DoublePair l, chainL, chainM, extraM;
    };
    // [audio] k's chain terms from the states as they are.
    template <class Frame>
    [[gnu::always_inline]] void chainTerms(const Frame& k, ChainTerms& t) noexcept;
    // [audio] One frame through the chain with its terms t. With a next frame, t becomes that
    // frame's terms, each stage's worked out as soon as its states have moved, so that the next
    // frame's sums run beside this frame's chain; the configuration must stay as it is.
    // Unit: the extra stage's weights and the invert sign are 1, so their products are left out
    // (each is the value it multiplies); UnitSign: the invert sign alone is 1. LevelSet:
    // updateLevel has been called with k's mix and feedback.
    // A CoefficientFrame's feedback, mix, sign and stage weights are m_runScalars.
    template <bool HasNext, bool Unit = false, bool LevelSet = false, bool UnitSign = false, class Frame>
    [[gnu::always_inline]] DoublePair processPhaser(DoublePair x, const Frame& k, ChainTerms& t,
                                                    const std::type_identity_t<Frame>* next) noexcept;
    DoublePair processPhaser(DoublePair x, const PhaserFrame& k) noexcept;
    DoublePair processPhaserSerial(DoublePair x, const PhaserFrame& k) noexcept;
    // [audio] The DC blocker and the rounding to float of frame i's output y.
    void writeFrame(float* const* buffers, unsigned int i, DoublePair y) noexcept;
    // [audio] The band-pass's states moved by its output bpb, keeping the states before, its S
    // and bpb, from which the next frame's offset is taken.
    void advanceBand(DoublePair bpb, DoublePair bandS) noexcept;
    // [audio] Sets the output level for the mix and the feedback.
    void updateLevel(double mix, double fb) noexcept;
    template <bool HasNext, bool Unit = false, bool LevelSet = false, bool UnitSign = false, class Frame>
    [[gnu::always_inline]] void renderFrame(float* const* buffers, unsigned int i, const Frame& k, ChainTerms& t,
                                            const std::type_identity_t<Frame>* next) noexcept;
    void renderFrame(float* const* buffers, unsigned int i, const PhaserFrame& k) noexcept;
    // [audio] Renders n frames of k, t the first one's chain terms, in which the stage
    // configuration stays as it is.
    template <class Frame>
    [[gnu::always_inline]] void renderSteadyFrames(float* const* buffers, unsigned int start, const Frame* k,
                                                   unsigned int n, ChainTerms& t) noexcept;
    template <bool Wide>
    void render(float* const* buffers, unsigned int frames) noexcept;
    // render built for the baseline instruction set and for AVX2 (WideInstructions.h; taken where
    // the processor also fuses multiply-adds). Their runs' chains differ in rounding only.
    void renderBaseline(float* const* buffers, unsigned int frames) noexcept;
    void renderWide(float* const* buffers, unsigned int frames) noexcept;
    void renderSerial(float* const* buffers, unsigned int frames) noexcept;
    void clearStage(int i) noexcept;
    std::uint32_t blockShift() const noexcept { return m_suspended ? 0u : 4u; }

    std::int64_t m_internalLatency = 0;
    int m_modulationFadeLength = 0;
    OV::AB::SampleRateConverter m_up;
    OV::AB::SampleRateConverter m_down;
    std::vector<float> m_buffers[2];
    float m_ranges[6];
    float m_piOverRate = 0.0f;
    utility::TempoSyncableLFO<double> m_lfo;
    double m_tempo = 0.0;
    float m_lfoL1 = 0.0f, m_lfoL0 = 0.0f, m_lfoL2 = 0.0f;
    float m_depthScale = 1.0f;
    float m_lfoLevel = 1.0f;
    float m_tanTerm = 0.0f, m_notchCount = 2.0f, m_largestSpreadFactor = 100.0f;
    std::uint32_t m_updateFlags = 0;
    int m_activeStages = 0;
    float m_extraIn = 0.0f, m_extraOut = 0.0f, m_direct = 1.0f;
    DoublePair m_s1[kMaxStages] = {}, m_s2[kMaxStages] = {};
    // The chain terms' offset after each stage, beside the states it is worked out from: the
    // stage loop reaches all three through one index.
    DoublePair m_stageM[kMaxStages] = {};
    DoublePair m_b1 = {}, m_b2 = {};
    // The band-pass's last frame: its states before it moved, its S and its output.
    DoublePair m_bandB1Before = {}, m_bandB2Before = {}, m_bandSBefore = {}, m_bandOut = {};
    DoublePair m_dcCoefficient = {}, m_dcState = {};
    // levelFactor(m_levelMix, m_levelFeedback); NaN keys until the first frame.
    float m_levelMix = __builtin_nanf(""), m_levelFeedback = __builtin_nanf("");
    double m_level = 1.0;
    RunScalars m_runScalars = {};
    std::atomic<std::uint32_t> m_pendingMask{0};
    std::atomic<float> m_values[kNumParameters];
    OV::DSP::SmoothingToolbox<8> m_slowSmoother;
    OV::DSP::SmoothingToolbox<4> m_fastSmoother;
    std::uint32_t m_previousModulationMask = 0, m_activeModulationMask = 0, m_fadingMask = 0, m_changedDiscrete = 0;
    std::uint32_t m_activeContinuous = 0;
    std::uint64_t m_deliveredParameters = 0;
    ContinuousControlChannel m_continuous[kNumContinuous];
    DiscreteControlChannel m_discrete[kNumDiscrete];
    std::vector<float> m_zeroBuffer;
    float m_internalRate = 0.0f;
    int m_internalBlock = 0;
    int m_oversampling = 1, m_decimation = 1;
    int m_maxFrames = 0;
    bool m_serialForm = false;
};

} // namespace ov::mantlefx::dsp
