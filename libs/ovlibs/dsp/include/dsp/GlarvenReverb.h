#pragma once
// OV::DSP::GlarvenReverb: the algorithmic reverb core, a feedback delay network of 31 lines
// under an orthogonal circulant feedback matrix (from a maximal-length sequence of period 31),
// with prime line lengths scaled by the size, a one-pole damping pole per line from the two
// reverb times and a 2 Hz quadrature modulation of 30 line lengths. A stereo pre-delay feeds the
// network; an output matrix forms one wet signal per channel, which then passes nested all-pass
// diffusers, a low shelf and a high cut before width and wet balance. Two voicings, chosen at
// construction: room (hallMode false) and hall. The rate-dependent constants are written for
// 44100 Hz; above 48000 Hz the network runs at the host rate divided by trunc(rate / 44100),
// between two sample-rate converters.
//
// Ten normalised parameters: 0 time, 1 size, 2 damping, 3 modulation, 4 diffusion, 5 pre-delay,
// 6 high cut, 7 low shelf, 8 wet balance, 9 stereo width.
//
// Owned by value by the reverb container of the algorithmic reverb effect. Threads as
// IDSPCore4Tessora: construction, onInit, onSetSampleRate, channel counts [control] while the
// core is suspended; setParameter, processControlRate, processAudio [audio], none of which
// allocates or locks. UnityToDisp / DispToUnity are stateless, any thread.

#include "abFramework/SampleRateConverter.h"
#include "dsp/AlignedVector.h"
#include "dsp/ComplexResonator.h"
#include "dsp/EQ.h"
#include "dsp/IDSPCore.h"
#include "dsp/OnePoleFilter.h"
#include "dsp/SmoothingToolbox.h"

#include <Eigen/Core>

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace OV::DSP {

class alignas(64) GlarvenReverb : public FXPLUGIN::IDSPCore4Tessora {
public:
    static constexpr unsigned kNumParameters = 10;
    static constexpr int kNumLines = 31;
    static constexpr int kNumLanes = 32;
    static constexpr unsigned kMaxChannels = 16;
    static constexpr int kPreDelaySize = 16384;
    static constexpr int kNumPrimes = 3041;
    // Samples a modulated, interpolated read reaches beyond a line's length.
    static constexpr int kModulationReach = 11;
    // Samples the loops without a ramp take per step.
    static constexpr int kBlockLength = 32;
    // Internal conversion buffers hold this many control periods.
    static constexpr int kBufferPeriods = 20;

    enum Parameter : unsigned {
        kTime = 0,
        kSize = 1,
        kDamping = 2,
        kModulation = 3,
        kDiffusion = 4,
        kPreDelay = 5,
        kHighCut = 6,
        kHiDamp = kHighCut,
        kLowShelf = 7,
        kWetBalance = 8,
        kStereo = 9,
    };

    // Lanes of the eleven-value smoother.
    enum Lane : int {
        kLaneOutputGain = 0,
        kLaneReverbTime = 1,
        kLaneDamping = 2,
        kLaneModDepth = 3,
        kLaneDiffusion = 4,
        kLanePreDelay = 5,
        kLaneLeftOffset = 6,
        kLaneHighCut = 7,
        kLaneLowShelf = 8,
        kLaneWetBalance = 9,
        kLaneWidth = 10,
    };

    using FeedbackMatrix = Eigen::Matrix<float, 32, 32>;
    using InputMatrix = Eigen::Matrix<float, 32, 2>;
    using OutputMatrix = Eigen::Matrix<float, 16, 32>;
    using LaneVector = Eigen::Matrix<float, 32, 1>;

    // A power-of-two ring addressed through its mask; built empty it holds one zero sample.
    struct DelayLine {
        AlignedFloatVector buffer = AlignedFloatVector(1, 0.0f);
        std::int32_t index = 0;
        std::int32_t mask = 0;

        // [control] A zeroed ring of the smallest power of two not below `length` (1 for 0).
        void allocate(int length);
        void clear() noexcept;
    };

    // Nested all-pass diffuser of `Levels` levels (only 3 is built): level k takes the value
    // formed by the level above and its own line's output, e = in - 0.9 g s, out = g e + s.
    template <int Levels>
    class AllPassNested;

    // The three-bit choice of processing loop: hall voicing, two channels, a ramp in progress.
    struct ModeSelector {
        static constexpr unsigned kHall = 1, kStereo = 2, kSmoothing = 4;
    };

    struct PrimeNums {
        // The first 3041 primes, 2 to 27847.
        static const std::array<std::int32_t, kNumPrimes> prime_nums;
    };

    // [control] Throws std::bad_alloc when a buffer cannot be had.
    explicit GlarvenReverb(bool hallMode = false);
    ~GlarvenReverb() override;
    GlarvenReverb(const GlarvenReverb&) = delete;
    GlarvenReverb& operator=(const GlarvenReverb&) = delete;

    bool onInit() override;
    void onDeInit() override;
    // [control] Rebuilds the rate-dependent state and re-applies every raw value.
    bool onSetSampleRate(float sampleRate, int controlPeriod) override;
    void onResume() override;
    void onSuspend() override;
    // Clears the signal state: lines, pre-delays, diffusers and the network's lane vectors.
    void onReset() override;
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override;
    bool wantsMIDI() const override { return false; }
    // [audio] Index above 9: nothing stored (a suspended core still moves to its targets).
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    bool hasOutputSignal() const override { return m_hasSignal; }
    // Takes the other core's pending targets (ramped to from the next control step) and raw
    // values; buffers, matrices and line lengths stay.
    void clone(const IDSPCore4Tessora* other) override;
    // The tail countdown: the unsmoothed reverb time plus the pre-delay, in host frames.
    void switchToAudioTailProcessingMode() override;
    // [audio] A running tail countdown ends at once (the owner cleared the signal it would give).
    void endTail() noexcept
    {
        if (!m_tailCountdownOff) {
            m_tailSamplesLeft = 0;
            m_hasSignal = false;
        }
    }
    // [control] More than 16 channels throw std::bad_alloc and change nothing.
    bool setNumInputChannels(unsigned count) override;
    bool setNumOutputChannels(unsigned count) override;

    // Time 1000 x reverb time (ms), pre-delay 250 v (ms), high cut in Hz, low shelf in dB; every
    // other index 100 v (%).
    static float UnityToDisp(unsigned index, float value);
    // The inverse, without clamping.
    static float DispToUnity(unsigned index, float x);

    // The orthogonal circulant matrix M(i, j) = v[(j - i) mod n].
    static Eigen::MatrixXf circulantMatrix(const std::vector<float>& v);
    // [control] Line lengths (and their smoother targets) for a size of 1 to 4; a size outside
    // that range is held to it, so the prime table and line buffers are never passed.
    void setTargetLengths(float size);
    void initFDNoutputMatrix();
    void setDiffuserLength();
    void setDiffuserCoeffs(float diffusion) noexcept;
    // Both smoothers at their pending targets, and every coefficient from them.
    void setVarsToFinalSmoothingVals() noexcept;

    // Read-outs of the state for owners and tests.
    bool isHall() const noexcept { return m_hallMode; }
    float hostRate() const noexcept { return m_hostRate; }
    float internalRate() const noexcept { return m_internalRate; }
    bool isResampling() const noexcept { return m_resampling; }
    int internalControlPeriod() const noexcept { return m_period; }
    unsigned numChannels() const noexcept { return static_cast<unsigned>(m_numChannels); }
    // The loop the next processAudio call runs (ModeSelector bits).
    unsigned modeSelector() const noexcept;
    std::int32_t targetLength(int line) const noexcept { return m_targetLengths[line]; }
    float smoothedLength(int line) const noexcept { return m_lengths.values[line]; }
    float readLength(int line) const noexcept { return m_readLengths[m_laneOfLine[line]]; }
    std::size_t lineBufferSize(int line) const noexcept
    {
        return static_cast<std::size_t>(m_lineMask[m_laneOfLine[line]]) + 1;
    }
    float smoothedValue(int lane) const noexcept { return m_params.values[lane]; }
    int parameterRampTicks() const noexcept { return m_params.rampTicks; }
    int lengthRampTicks() const noexcept { return m_lengths.rampTicks; }
    float reverbTime() const noexcept { return m_reverbTime; }
    float highReverbTime() const noexcept { return m_highReverbTime; }
    float decayPerSample() const noexcept { return m_decayPerSample; }
    float dampingRatio() const noexcept { return m_dampingRatio; }
    float outputGain() const noexcept { return m_outputGain; }
    float width() const noexcept { return m_width; }
    float size() const noexcept { return m_size; }
    // By line (31: the silent stand-in).
    float lineGain(int line) const noexcept { return m_lineGains[m_laneOfLine[line]]; }
    float dampingPole(int line) const noexcept { return m_dampingPoles[m_laneOfLine[line]]; }
    std::int64_t tailSamplesLeft() const noexcept { return m_tailSamplesLeft; }
    bool tailCountdownOff() const noexcept { return m_tailCountdownOff; }
    const FeedbackMatrix& feedbackMatrix() const noexcept { return m_feedbackMatrix; }
    const InputMatrix& inputMatrix() const noexcept { return m_inputMatrix; }
    const OutputMatrix& outputMatrix() const noexcept { return m_outputMatrix; }
    const OutputMatrix& hallOutputMatrixPlain() const noexcept { return m_hallOutputMatrixPlain; }
    const OutputMatrix& hallOutputMatrixDiffuse() const noexcept { return m_hallOutputMatrixDiffuse; }
    const AB::SampleRateConverter& downConverter() const noexcept { return m_downConverter; }

    // Whether the processing loops use the 256-bit vector unit (decided once per process).
    static bool usesWideVectors() noexcept;
    // [tests] The loops without a ramp in blocks (default) or sample by sample, and the 256-bit
    // copies where the machine has them (default) or the plain ones, so that every copy can be
    // held against the sample-by-sample loop; the 256-bit block loop's output rows over the
    // lanes of their non-zero weights (default) or over all lanes; and the block loops' diffuser
    // runs without the products of their zero weights (default) or with them.
    void setLoopsForTesting(bool blocks, bool wide, bool sparseRows = true, bool sparseDiffusers = true) noexcept
    {
        m_blocks = blocks;
        m_wide = wide;
        m_sparseRows = sparseRows;
        m_sparseDiffusers = sparseDiffusers;
    }
    // The feedback sums of line outputs the way the processing loops form them (so that the
    // fast form can be checked against the matrix product).
    void computeFeedback(const LaneVector& lineOutputs, LaneVector& feedbackSums) const noexcept;
    bool usesHadamardFeedback() const noexcept { return m_hadamard; }

private:
    struct ChannelEffects;

    template <unsigned Selector, bool Wide>
    void processAudio(const float* const* in, float* const* out, unsigned frames) noexcept;
    // The loops without a ramp, a block of samples per step where the network allows it.
    template <unsigned Selector, bool Wide>
    void processBlocks(const float* const* in, float* const* out, unsigned frames) noexcept;
    // Whether the block loops may run, given the shortest line length.
    bool blocksApply(float shortest) const noexcept;
    float shortestLaneLength() const noexcept;
    template <unsigned Selector>
    void processAudioWide(const float* const* in, float* const* out, unsigned frames) noexcept;
    void processBlock(const float* const* in, float* const* out, unsigned frames) noexcept;
    void dispatch(const float* const* in, float* const* out, unsigned frames) noexcept;

    void computeDecay(float reverbTime, float damping) noexcept;
    void computeLineGains() noexcept;
    void blendHallOutput(float diffusion) noexcept;
    void copyOutputRows() noexcept;
    void copyLengthsByLane() noexcept;
    void setHighCut(float hz) noexcept;
    void setLowShelf(float db) noexcept;
    // [control] Converters and internal buffers for the current rates and channel counts.
    void setUpConversion();
    unsigned conversionChannels() const noexcept;

    bool m_hallMode;
    float m_rawValues[kNumParameters] = {0.2f, 0.0f, 0.01f, 0.5f, 0.3f, 0.0f, 1.0f, 0.5f, 0.5f, 1.0f};

    float m_reverbTime = 1.0f;
    float m_size = 1.0f;
    float m_damping = 0.01f;
    float m_modDepth = 0.5f;
    float m_diffusion = 0.3f;
    float m_preDelaySamples = 0.0f;
    float m_highCutHz = 20000.0f;
    float m_lowShelfDb = 0.0f;
    float m_wetBalance = 0.5f;
    float m_width = 1.0f;

    float m_highReverbTime = 0.0f;
    float m_decayPerSample = 0.0f;
    float m_dampingRatio = 0.0f;
    float m_outputGain = 0.0f;

    std::vector<DelayLine> m_preDelayLines;
    // The network's lines in one buffer, lane by lane, so that the per-sample arithmetic runs on
    // whole lane vectors: the line at lane p is the ring of mask + 1 samples from its offset,
    // with its write index. The lanes are in the order the feedback transform takes its inputs
    // (line j at lane hadamardIn[j]; lane 0 a silent stand-in of its own), so the line outputs
    // feed it as they stand. Every per-line lane vector (outputs, damping states, gains and
    // poles, read lengths) uses this order.
    AlignedFloatVector m_lineArena;
    alignas(32) std::int32_t m_lineOffset[kNumLanes] = {};
    alignas(32) std::int32_t m_lineIndex[kNumLanes] = {};
    alignas(32) std::int32_t m_lineMask[kNumLanes] = {};
    std::int32_t m_laneOfLine[kNumLanes] = {};
    std::int32_t m_lineOfLane[kNumLanes] = {};
    // Per lane: the transform output its feedback sum takes, and whether it swings with the
    // real or the imaginary part of the oscillator (1) or not (0).
    alignas(32) std::int32_t m_feedbackFrom[kNumLanes] = {};
    alignas(32) float m_swingRe[kNumLanes] = {};
    alignas(32) float m_swingIm[kNumLanes] = {};
    // The smoothed line lengths by lane.
    alignas(32) float m_lengthsByLane[kNumLanes] = {};
    // The feedback matrix is a S + b J with S the +-1 circulant of the sequence; S x is a 32-point
    // Walsh-Hadamard transform between two permutations (x_j at hadamardIn[j], result i at
    // hadamardOut[i]), found and checked against the sequence at construction.
    std::int32_t m_hadamardIn[kNumLines] = {};
    alignas(32) std::int32_t m_hadamardOut[kNumLanes] = {};
    bool m_hadamard = false;
    // The lanes the pre-delays feed, with their left and right input weights.
    std::int32_t m_fedLanes[kNumLines] = {};
    float m_fedLeft[kNumLines] = {};
    float m_fedRight[kNumLines] = {};
    int m_numFedLanes = 0;
    // Per fed lane, the first fed lane with the same two weights (which then has the same input).
    std::int32_t m_fedPattern[kNumLines] = {};
    // The input weights by lane (0 for lanes not fed).
    alignas(32) float m_injectLeft[kNumLanes] = {};
    alignas(32) float m_injectRight[kNumLanes] = {};
    // The wide loop's permutation of transform outputs onto lanes, eight lanes a register: the
    // index inside the source register, and a mask per source register.
    alignas(32) std::int32_t m_permuteIndex[kNumLanes] = {};
    alignas(32) std::int32_t m_permuteFrom[4][kNumLanes] = {};
    // Row-major copy of the output matrix rows in use, refreshed with them, and the lanes of each
    // row's non-zero weights.
    alignas(32) float m_outputRows[kMaxChannels][kNumLanes] = {};
    std::uint32_t m_rowLanes[kMaxChannels] = {};
    std::int32_t m_targetLengths[kNumLines] = {};
    float m_readLengths[kNumLanes] = {};
    std::int32_t m_lengthOffsets[kNumLines] = {};
    std::int32_t m_lineOrder[kNumLines] = {};
    std::int32_t m_swapPositions[6] = {};
    int m_numSwapPositions = 0;

    FeedbackMatrix m_feedbackMatrix;
    InputMatrix m_inputMatrix;
    OutputMatrix m_outputMatrix;
    OutputMatrix m_hallOutputMatrixPlain;
    OutputMatrix m_hallOutputMatrixDiffuse;

    // Cleared with the signal state; the loops write their feedback sums straight into the lines.
    alignas(64) LaneVector m_feedbackSums;
    alignas(64) LaneVector m_lineOutputs;
    alignas(64) LaneVector m_dampingStates;
    alignas(64) LaneVector m_lineGains;
    alignas(64) LaneVector m_dampingPoles;
    float m_preDelayOutputs[2] = {};
    alignas(64) float m_wetSamples[kMaxChannels] = {};

    std::vector<ChannelEffects> m_channelEffects;
    ComplexResonator m_lfo;
    // The oscillator's next states (as many as the block before had samples), worked out beside
    // that block's stores (at the start of a block its chain of dependent products would run
    // alone), and the state they follow from: they stand for the next ticks while the oscillator
    // is still there.
    alignas(32) double m_aheadRe[kBlockLength] = {};
    alignas(32) double m_aheadIm[kBlockLength] = {};
    double m_aheadFromRe = 0.0;
    double m_aheadFromIm = 0.0;
    int m_aheadCount = 0;
    SmoothingToolbox<11> m_params;
    SmoothingToolbox<31> m_lengths;

    float m_hostRate = 0.0f;
    float m_internalRate = 0.0f;
    double m_internalRateD = 0.0;
    bool m_resampling = false;
    int m_factor = 1;
    int m_controlPeriod = 32;
    int m_period = 32;
    AB::SampleRateConverter m_downConverter;
    AB::SampleRateConverter m_upConverter;
    // One internal buffer per converted channel (at least two), 20 control periods each.
    std::vector<AlignedFloatVector> m_internalBuffers;
    float* m_internalPointers[kMaxChannels] = {};

    std::uint64_t m_numChannels = 0;

    bool m_blocks = true;
    bool m_wide = true;
    bool m_sparseRows = true;
    bool m_sparseDiffusers = true;
    // The block loop's mix angle and the wet balance it was taken from.
    float m_mixBalance = std::numeric_limits<float>::quiet_NaN();
    float m_mixSin = 0.0f;
    float m_mixCos = 1.0f;

    bool m_hasSignal = false;
    bool m_tailCountdownOff = false;
    std::int64_t m_tailSamplesLeft = 0;
};

template <>
class GlarvenReverb::AllPassNested<3> {
public:
    // Built with the weights of coefficient 0.
    AllPassNested() noexcept { setCoefficient(0.0f); }
    // [control] Lengths of the outer, middle and inner line; clears the state (the weights stay
    // those of the coefficient).
    void setSize(const int lengths[3]);
    void setCoefficient(float g) noexcept;
    void clear() noexcept;
    // [audio] One sample through the three levels. The three line inputs and the output are one
    // four-lane product, terms of b, a and w first, then x (the output's row has 0 weights for a
    // and b, so it is its x and w terms alone). The three lines advance together on one index
    // over three rings of one size, each reading its input back exactly its length later.
    float process(float x) noexcept
    {
        float* const buf = m_buffer.data();
        const std::int32_t index = m_index, mask = m_mask, stride = m_ringSize + kRunLength;
        // The line outputs are still in their rings: a call stores a line's input where it is
        // read back a whole length later.
        const float w = buf[(index - m_lengths[0]) & mask];
        const float a = buf[stride + ((index - m_lengths[1]) & mask)];
        const float b = buf[2 * stride + ((index - m_lengths[2]) & mask)];
        const __m128 formed = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(m_columns[2]), _mm_set1_ps(b)),
                                  _mm_mul_ps(_mm_load_ps(m_columns[1]), _mm_set1_ps(a))),
                       _mm_mul_ps(_mm_load_ps(m_columns[0]), _mm_set1_ps(w))),
            _mm_mul_ps(_mm_load_ps(m_columns[3]), _mm_set1_ps(x)));
        // The formed values go out from the register: the output is the next stage's input, and a
        // trip through memory would lengthen the chain of the four diffusers. A sample at the
        // start of a ring also goes to its copy behind the ring (else to the same place again).
        const std::int32_t at = index;
        const std::int32_t copy = at < kRunLength ? at + m_ringSize : at;
        const __m128 middle = _mm_shuffle_ps(formed, formed, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 inner = _mm_movehl_ps(formed, formed);
        _mm_store_ss(buf + at, formed);
        _mm_store_ss(buf + stride + at, middle);
        _mm_store_ss(buf + 2 * stride + at, inner);
        _mm_store_ss(buf + copy, formed);
        _mm_store_ss(buf + stride + copy, middle);
        _mm_store_ss(buf + 2 * stride + copy, inner);
        m_index = (index + 1) & mask;
        return _mm_cvtss_f32(_mm_shuffle_ps(formed, formed, _MM_SHUFFLE(3, 3, 3, 3)));
    }

    // Calls a run may hold: every line of a run reads values stored before it.
    static constexpr int kRunLength = 32;
    // The calls processRun takes at once here (32 or 16), 0 where it does not apply: each line
    // longer than a run, and its reads a run clear of the writes across the ring's wrap.
    int runLength() const noexcept { return m_run; }
    // [audio] n (at most runLength()) calls of process over y in place, sample for sample the
    // same: no line reads in a run what the run stores, so the reads come first and the formed
    // values of all n calls are independent sums.
    // The line output each call starts from is still in its ring (the write of a call never
    // lands there). Each ring is followed by a copy of its first kRunLength samples, so the
    // outputs of a run are one stretch of memory and its formed values go to one stretch, even
    // across the wrap; the copy is brought up to date with the stores.
    // Sparse leaves out the products of the weights that are always 0 (the outer row's and the
    // output's terms of b, the output's of a): for finite values each sum compares equal to the
    // full one (a zero may differ in sign); an infinity or NaN in a line under a zero weight no
    // longer reaches that row.
    template <bool Sparse = true>
    __attribute__((always_inline)) void processRun(float* y, int n) noexcept
    {
        float* const buf = m_buffer.data();
        const std::int32_t index = m_index, mask = m_mask, size = m_ringSize, stride = size + kRunLength;
        float* const outer = buf;
        float* const middle = buf + stride;
        float* const inner = buf + 2 * stride;
        const float* const w = outer + ((index - m_lengths[0]) & mask);
        const float* const a = middle + ((index - m_lengths[1]) & mask);
        const float* const b = inner + ((index - m_lengths[2]) & mask);
        // The copies do not meet their rings (a ring holds at least 2 kRunLength samples). A run
        // that stores only into the samples the copies hold stores its values there as well,
        // from the registers: a copy through memory would wait for the stores just made.
        if (index + n <= kRunLength) {
            formRun<Sparse, true>(w, a, b, y, outer + index, middle + index, inner + index, n, size);
            m_index = (index + n) & mask;
            return;
        }
        formRun<Sparse, false>(w, a, b, y, outer + index, middle + index, inner + index, n, size);
        if (index + n > size) {
            // Stored past the ring's end: the copy holds those samples, the ring's start takes them
            // (the copy's other samples are the ring's own).
            for (float* const ring : {outer, middle, inner})
                std::memcpy(ring, ring + size, kRunLength * sizeof(float));
        } else if (index < kRunLength) {
            for (float* const ring : {outer, middle, inner})
                std::memcpy(ring + size, ring, kRunLength * sizeof(float));
        }
        m_index = (index + n) & mask;
    }

    float coefficient() const noexcept { return -m_minusG; }
    // Weight of row r (outer, middle, inner line input, diffuser output) for column c (w, a, b, x).
    float weight(int row, int column) const noexcept { return m_columns[column][row]; }
    int length(int line) const noexcept { return m_lengths[line]; }

private:
    // The four formed values of n calls at once, from the line outputs w, a, b and the inputs y
    // (which take the outputs); no two of the regions meet. Copy also stores the three line
    // inputs copyOffset samples on, into the copies.
    template <bool Sparse, bool Copy>
    __attribute__((always_inline)) void formRun(const float* __restrict w, const float* __restrict a,
                                                const float* __restrict b, float* __restrict y,
                                                float* __restrict outer, float* __restrict middle,
                                                float* __restrict inner, int n, int copyOffset) const noexcept
    {
        // Whole groups of eight, then single samples. The groups take the weights by value (those
        // setCoefficient gives: -g2, 1 - g2, g and -g1 spread over the lanes, 0 and 1): products
        // that two rows share are formed once and the inner row's unit term is its input, so
        // that each sum is the one of the single samples with five fewer multiplications.
        // (GCC's vectors of float may stand for floats; these are of any alignment.)
        typedef float Group __attribute__((vector_size(8 * sizeof(float)), aligned(alignof(float))));
        const auto putGroup = [&](float* to, int k, const Group& value) __attribute__((always_inline)) {
            *reinterpret_cast<Group*>(to + k) = value;
            if constexpr (Copy)
                *reinterpret_cast<Group*>(to + copyOffset + k) = value;
        };
        const auto putSample = [&](float* to, int k, float value) __attribute__((always_inline)) {
            to[k] = value;
            if constexpr (Copy)
                to[copyOffset + k] = value;
        };
        const auto* const spread = reinterpret_cast<const Group*>(m_spread);
        const Group minusG2 = spread[0], oneMinusG2 = spread[1], g = spread[2], minusG1 = spread[3];
        const Group zero = {};
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            const Group wk = *reinterpret_cast<const Group*>(w + k), ak = *reinterpret_cast<const Group*>(a + k),
                        bk = *reinterpret_cast<const Group*>(b + k), xk = *reinterpret_cast<Group*>(y + k);
            const Group minusG2W = minusG2 * wk, gX = g * xk;
            putGroup(middle, k, ((oneMinusG2 * bk + minusG2 * ak) + minusG2W) + gX);
            putGroup(inner, k, ((minusG1 * bk + minusG1 * ak) + minusG1 * wk) + xk);
            if constexpr (Sparse) {
                // The same sums with the zero terms' nodes passed through.
                putGroup(outer, k, (oneMinusG2 * ak + minusG2W) + gX);
                *reinterpret_cast<Group*>(y + k) = oneMinusG2 * wk + gX;
            } else {
                const Group zeroB = zero * bk;
                putGroup(outer, k, ((zeroB + oneMinusG2 * ak) + minusG2W) + gX);
                *reinterpret_cast<Group*>(y + k) = ((zeroB + zero * ak) + oneMinusG2 * wk) + gX;
            }
        }
        for (; k < n; ++k) {
            const float wk = w[k], ak = a[k], bk = b[k], xk = y[k];
            const auto formed = [&](int row) __attribute__((always_inline)) {
                return ((m_columns[2][row] * bk + m_columns[1][row] * ak) + m_columns[0][row] * wk) +
                       m_columns[3][row] * xk;
            };
            putSample(middle, k, formed(1));
            putSample(inner, k, formed(2));
            if constexpr (Sparse) {
                putSample(outer, k, (m_columns[1][0] * ak + m_columns[0][0] * wk) + m_columns[3][0] * xk);
                y[k] = m_columns[0][3] * wk + m_columns[3][3] * xk;
            } else {
                putSample(outer, k, formed(0));
                y[k] = formed(3);
            }
        }
    }

    float m_minusG = 0.0f;
    float m_decay = 0.9f;
    // The weights by column (w, a, b, x), each over the four formed values.
    alignas(16) float m_columns[4][4] = {};
    // -g2, 1 - g2, g and -g1, each over eight lanes, for the runs.
    alignas(32) float m_spread[4][8] = {};
    // Three rings (outer, middle, inner) of the smallest power of two not below the longest
    // length, one after the other, each followed by a copy of its first kRunLength samples, with
    // their common index and mask.
    AlignedFloatVector m_buffer = AlignedFloatVector(3 * (1 + kRunLength), 0.0f);
    std::int32_t m_ringSize = 1;
    std::int32_t m_index = 0;
    std::int32_t m_mask = 0;
    std::int32_t m_lengths[3] = {};
    int m_run = 0;
};

struct GlarvenReverb::ChannelEffects {
    AllPassNested<3> diffusers[4];
    EQ lowShelf;
    OnePoleFilter highCut{0.0f, 0.05787226f};
};

} // namespace OV::DSP
