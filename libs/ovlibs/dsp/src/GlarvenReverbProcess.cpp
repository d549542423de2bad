// The eight processing loops of the algorithmic reverb, each in a plain and a 256-bit copy.

#include "dsp/GlarvenReverb.h"

#include "FlushDenormals.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

// The feedback matrix entries are a s + b, s the +-1 sequence.
constexpr float kFeedbackA = 0.17677669f;
constexpr float kFeedbackB = -0.02655559f;

// In-place 32-point Walsh-Hadamard transform (natural order).
inline void hadamard32(float* t) noexcept
{
    for (int h = 1; h < 32; h <<= 1)
        for (int i = 0; i < 32; i += 2 * h)
            for (int k = i; k < i + h; ++k) {
                const float u = t[k], v = t[k + h];
                t[k] = u + v;
                t[k + h] = u - v;
            }
}

// Strides 1, 2 and 4 inside one register: the partner comes from a permutation, and the second
// of each pair takes partner - self (= first - second there).
__attribute__((target("avx2"))) inline __m256 hadamard8(__m256 r) noexcept
{
    __m256 p = _mm256_permute_ps(r, _MM_SHUFFLE(2, 3, 0, 1));
    r = _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xAA);
    p = _mm256_permute_ps(r, _MM_SHUFFLE(1, 0, 3, 2));
    r = _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xCC);
    p = _mm256_permute2f128_ps(r, r, 0x01);
    return _mm256_blend_ps(_mm256_add_ps(r, p), _mm256_sub_ps(p, r), 0xF0);
}

// The same butterflies from x into t, four registers of eight.
__attribute__((target("avx2"))) void hadamard32Avx2(const float* x, float* t) noexcept
{
    __m256 r0 = _mm256_load_ps(x), r1 = _mm256_load_ps(x + 8), r2 = _mm256_load_ps(x + 16), r3 = _mm256_load_ps(x + 24);
    const auto inside = hadamard8;
    r0 = inside(r0);
    r1 = inside(r1);
    r2 = inside(r2);
    r3 = inside(r3);
    __m256 u = r0, v = r1;
    r0 = _mm256_add_ps(u, v);
    r1 = _mm256_sub_ps(u, v);
    u = r2;
    v = r3;
    r2 = _mm256_add_ps(u, v);
    r3 = _mm256_sub_ps(u, v);
    u = r0;
    v = r2;
    r0 = _mm256_add_ps(u, v);
    r2 = _mm256_sub_ps(u, v);
    u = r1;
    v = r3;
    r1 = _mm256_add_ps(u, v);
    r3 = _mm256_sub_ps(u, v);
    _mm256_store_ps(t, r0);
    _mm256_store_ps(t + 8, r1);
    _mm256_store_ps(t + 16, r2);
    _mm256_store_ps(t + 24, r3);
}

// Lanes p of the result take a t[from p] + sum, from the permutation's index inside the source
// register and a mask per source register.
__attribute__((target("avx2"))) inline void permuteFeedback(const float* t, const std::int32_t* index,
                                                           const std::int32_t (*from)[32], float sum,
                                                           float* result) noexcept
{
    const __m256 s0 = _mm256_load_ps(t), s1 = _mm256_load_ps(t + 8), s2 = _mm256_load_ps(t + 16),
                 s3 = _mm256_load_ps(t + 24);
    const __m256 a = _mm256_set1_ps(kFeedbackA), b = _mm256_set1_ps(sum);
    for (int k = 0; k < 32; k += 8) {
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(index + k));
        __m256 v = _mm256_permutevar8x32_ps(s0, i);
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s1, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[1] + k))));
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s2, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[2] + k))));
        v = _mm256_blendv_ps(v, _mm256_permutevar8x32_ps(s3, i),
                             _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(from[3] + k))));
        _mm256_store_ps(result + k, _mm256_add_ps(_mm256_mul_ps(a, v), b));
    }
}

} // namespace

namespace {
// Decided at library start, so that the audio thread never meets a static's first-use guard.
const bool g_wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
} // namespace

bool GlarvenReverb::usesWideVectors() noexcept
{
    return g_wide;
}

unsigned GlarvenReverb::modeSelector() const noexcept
{
    unsigned selector = 0;
    if (m_params.ramping || m_lengths.ramping)
        selector |= ModeSelector::kSmoothing;
    if (m_numChannels == 2)
        selector |= ModeSelector::kStereo;
    if (m_hallMode)
        selector |= ModeSelector::kHall;
    return selector;
}

void GlarvenReverb::computeFeedback(const LaneVector& lineOutputs, LaneVector& feedbackSums) const noexcept
{
    // (a S + b J) x, x and the result by line: S x from the transform, J x its entry 0.
    alignas(32) float t[kNumLanes];
    t[0] = 0.0f;
    for (int j = 0; j < kNumLines; ++j)
        t[m_hadamardIn[j]] = lineOutputs[j];
    hadamard32(t);
    const float sum = kFeedbackB * t[0];
    for (int j = 0; j < kNumLines; ++j)
        feedbackSums[j] = kFeedbackA * t[m_hadamardOut[j]] + sum;
    feedbackSums[kNumLanes - 1] = 0.0f;
}

template <unsigned Selector, bool Wide>
__attribute__((always_inline)) inline void GlarvenReverb::processAudio(const float* const* in, float* const* out,
                                                                       unsigned frames) noexcept
{
    constexpr bool hall = (Selector & ModeSelector::kHall) != 0;
    constexpr bool stereo = (Selector & ModeSelector::kStereo) != 0;
    constexpr bool smoothing = (Selector & ModeSelector::kSmoothing) != 0;
    constexpr int diffusers = hall ? 2 : 4;

    const unsigned channels = stereo ? 2u : static_cast<unsigned>(m_numChannels);
    const auto channelsF = static_cast<float>(channels);
    const float* lane = m_params.values.data();
    const float* deltas = m_params.deltas.data();

    DelayLine& preLeft = m_preDelayLines[0];
    DelayLine& preRight = m_preDelayLines[1];
    float* const preLeftBuf = preLeft.buffer.data();
    float* const preRightBuf = preRight.buffer.data();
    const std::int32_t preMask = preLeft.mask;
    std::int32_t preLeftIndex = preLeft.index;
    std::int32_t preRightIndex = preRight.index;

    copyLengthsByLane();
    const float* const lengthsByLane = m_lengthsByLane;
    float* const arena = m_lineArena.data();
    std::int32_t* const lineIndex = m_lineIndex;
    const std::int32_t* const lineMask = m_lineMask;
    const std::int32_t* const lineOffset = m_lineOffset;
    const std::int32_t injection = 50 - m_targetLengths[0];
    float* const lineOut = m_lineOutputs.data();
    float* const states = m_dampingStates.data();
    const float* const gains = m_lineGains.data();
    const float* const poles = m_dampingPoles.data();
    float* const readLengths = m_readLengths;
    alignas(32) float transformed[kNumLanes];
    alignas(32) float fraction[kNumLanes];
    alignas(32) float tapA[kNumLanes];
    alignas(32) float tapB[kNumLanes];
    alignas(32) std::int32_t writeAt[kNumLanes];
    alignas(32) std::int32_t injectAt[kNumLanes];
    alignas(32) float feedback[kNumLanes];
    alignas(32) float injected[kNumLanes];
    const float* const injectLeft = m_injectLeft;
    const float* const injectRight = m_injectRight;
    const std::int32_t* const fedLanes = m_fedLanes;
    const int numFed = m_numFedLanes;
    alignas(32) std::int32_t readA[kNumLanes];
    alignas(32) std::int32_t readB[kNumLanes];

    // The mix angle moves only with the wet balance.
    float sigma = 0.0f, gamma = 0.0f;
    const auto mixAngle = [&] {
        const float theta = lane[kLaneWetBalance] * 3.14159265f * 0.5f;
        sigma = std::sin(theta);
        gamma = std::cos(theta);
    };
    if (!smoothing || deltas[kLaneWetBalance] == 0.0f)
        mixAngle();

    for (unsigned i = 0; i < frames; ++i) {
        if constexpr (smoothing) {
            m_params.onProcessSample();
            m_lengths.onProcessSample();
            copyLengthsByLane();
            if (deltas[kLaneHighCut] != 0.0f && channels != 0)
                setHighCut(lane[kLaneHighCut]);
            if (deltas[kLaneLowShelf] != 0.0f && channels != 0)
                setLowShelf(lane[kLaneLowShelf]);
            if ((i & 7u) == 0 && deltas[kLaneDiffusion] != 0.0f) {
                setDiffuserCoeffs(lane[kLaneDiffusion]);
                if constexpr (hall)
                    blendHallOutput(lane[kLaneDiffusion]);
            }
            if ((i & 31u) == 0) {
                if (deltas[kLaneReverbTime] != 0.0f || deltas[kLaneDamping] != 0.0f) {
                    computeDecay(lane[kLaneReverbTime], lane[kLaneDamping]);
                    computeLineGains();
                } else if (m_lengths.ramping) {
                    computeLineGains();
                }
            }
            if (deltas[kLaneWetBalance] != 0.0f)
                mixAngle();
        }

        // 2 Hz quadrature oscillator.
        m_lfo.tick();
        const float depth = lane[kLaneModDepth];
        const float modRe = static_cast<float>(m_lfo.re) * depth;
        const float modIm = static_cast<float>(m_lfo.im) * depth;

        float xl, xr;
        if constexpr (stereo) {
            xl = in[0][i];
            xr = in[1][i];
        } else {
            // One channel feeds both pre-delays (there is no second input to read).
            float sum = 0.0f;
            for (unsigned c = 0; c < channels; ++c)
                sum += in[c][i];
            xl = xr = sum / channelsF;
        }

        // Pre-delays: the left one later by the left offset.
        {
            preLeftBuf[preLeftIndex] = xl;
            const float d = lane[kLaneLeftOffset] + lane[kLanePreDelay];
            const int n = static_cast<int>(d);
            const float f = d - static_cast<float>(n);
            m_preDelayOutputs[0] = (1.0f - f) * preLeftBuf[(preLeftIndex - n) & preMask] +
                                   f * preLeftBuf[(preLeftIndex - n - 1) & preMask];
            preLeftIndex = (preLeftIndex + 1) & preMask;
        }
        {
            preRightBuf[preRightIndex] = xr;
            const float d = lane[kLanePreDelay];
            const int n = static_cast<int>(d);
            const float f = d - static_cast<float>(n);
            m_preDelayOutputs[1] = (1.0f - f) * preRightBuf[(preRightIndex - n) & preMask] +
                                   f * preRightBuf[(preRightIndex - n - 1) & preMask];
            preRightIndex = (preRightIndex + 1) & preMask;
        }
        const float pl = m_preDelayOutputs[0];
        const float pr = m_preDelayOutputs[1];

        // The feedback sums of the last line outputs, (a S + b J) x: S x from the transform (the
        // lanes are its input order, lane 0 silent), J x its entry 0.
        if constexpr (Wide) {
            hadamard32Avx2(lineOut, transformed);
        } else {
            for (int p = 0; p < kNumLanes; ++p)
                transformed[p] = lineOut[p];
            hadamard32(transformed);
        }
        const float sum = kFeedbackB * transformed[0];

        // Index arithmetic of all lanes at once; the lines share no memory, so all writes, then
        // the injections, then the reads give what line-by-line order gives.
        for (int p = 0; p < kNumLanes; ++p) {
            const float length = lengthsByLane[p] + (m_swingRe[p] * modRe + m_swingIm[p] * modIm);
            readLengths[p] = length;
            const float r = length - 1.0f;
            const std::int32_t n = static_cast<std::int32_t>(r);
            fraction[p] = r - static_cast<float>(n);
            const std::int32_t w = lineIndex[p], mask = lineMask[p], base = lineOffset[p];
            writeAt[p] = base + w;
            injectAt[p] = base + ((w + injection) & mask);
            readA[p] = base + ((w - n) & mask);
            readB[p] = base + ((w - n - 1) & mask);
            lineIndex[p] = (w + 1) & mask;
        }
        // A line's write, injection and reads never meet (its read lengths are at least 488, the
        // injection 449 behind the write), so each can go in any order.
        if constexpr (Wide) {
            permuteFeedback(transformed, m_permuteIndex, m_permuteFrom, sum, feedback);
        } else {
            for (int p = 0; p < kNumLanes; ++p)
                feedback[p] = kFeedbackA * transformed[m_feedbackFrom[p]] + sum;
        }
        for (int p = 0; p < kNumLanes; ++p)
            injected[p] = injectLeft[p] * pl + injectRight[p] * pr;
        for (int p = 0; p < kNumLanes; ++p) {
            arena[writeAt[p]] = feedback[p];
            tapA[p] = arena[readA[p]];
            tapB[p] = arena[readB[p]];
        }
        for (int k = 0; k < numFed; ++k) {
            const int p = fedLanes[k];
            arena[injectAt[p]] += injected[p];
        }
        // Interpolated read and damping; lane 0 stays silent (its gain is 0).
        for (int j = 0; j < kNumLanes; ++j) {
            const float f = fraction[j];
            const float x = (1.0f - f) * tapA[j] + f * tapB[j];
            const float y = gains[j] * x + poles[j] * states[j];
            lineOut[j] = y;
            states[j] = y;
        }

        const Eigen::Map<const LaneVector, Eigen::Aligned16> lanes(lineOut);
        const auto wetOf = [&](unsigned c) {
            return Eigen::Map<const LaneVector, Eigen::Aligned16>(m_outputRows[c]).dot(lanes);
        };
        if constexpr (stereo) {
            m_wetSamples[0] = wetOf(0);
            m_wetSamples[1] = wetOf(1);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                m_wetSamples[c] = wetOf(c);
        }

        const auto chain = [&](unsigned c) {
            ChannelEffects& ch = m_channelEffects[c];
            float y = m_wetSamples[c];
            for (int d = 0; d < diffusers; ++d)
                y = ch.diffusers[d].process(y);
            y = ch.lowShelf.tick(y);
            y = ch.highCut.tick(y);
            m_wetSamples[c] = y;
        };
        if constexpr (stereo) {
            // The two chains interleaved, stage by stage: each is one long dependency chain.
            ChannelEffects& c0 = m_channelEffects[0];
            ChannelEffects& c1 = m_channelEffects[1];
            float y0 = m_wetSamples[0], y1 = m_wetSamples[1];
            for (int d = 0; d < diffusers; ++d) {
                y0 = c0.diffusers[d].process(y0);
                y1 = c1.diffusers[d].process(y1);
            }
            y0 = c0.lowShelf.tick(y0);
            y1 = c1.lowShelf.tick(y1);
            m_wetSamples[0] = c0.highCut.tick(y0);
            m_wetSamples[1] = c1.highCut.tick(y1);
        } else {
            for (unsigned c = 0; c < channels; ++c)
                chain(c);
        }

        const float g = lane[kLaneOutputGain] * sigma;
        const float width = lane[kLaneWidth];
        if constexpr (stereo) {
            const float mean = (m_wetSamples[0] + m_wetSamples[1]) / 2.0f;
            const float x0 = in[0][i], x1 = in[1][i];
            out[0][i] = x0 * gamma + ((m_wetSamples[0] - mean) * width + mean) * g;
            out[1][i] = x1 * gamma + ((m_wetSamples[1] - mean) * width + mean) * g;
        } else {
            float sum = 0.0f;
            for (unsigned c = 0; c < channels; ++c)
                sum += m_wetSamples[c];
            const float mean = sum / channelsF;
            for (unsigned c = 0; c < channels; ++c)
                out[c][i] = in[c][i] * gamma + ((m_wetSamples[c] - mean) * width + mean) * g;
        }
    }

    preLeft.index = preLeftIndex;
    preRight.index = preRightIndex;
}

template <unsigned Selector>
__attribute__((target("avx2"))) void GlarvenReverb::processAudioWide(const float* const* in, float* const* out,
                                                                      unsigned frames) noexcept
{
    processAudio<Selector, true>(in, out, frames);
}

void GlarvenReverb::dispatch(const float* const* in, float* const* out, unsigned frames) noexcept
{
    if (frames == 0 || m_numChannels == 0)
        return;
    const bool wide = usesWideVectors();
#define GLARVEN_CASE(s)                                                                                                \
    case s:                                                                                                            \
        if (wide)                                                                                                      \
            processAudioWide<s>(in, out, frames);                                                                      \
        else                                                                                                           \
            processAudio<s, false>(in, out, frames);                                                                   \
        break;
    switch (modeSelector()) {
        GLARVEN_CASE(0)
        GLARVEN_CASE(1)
        GLARVEN_CASE(2)
        GLARVEN_CASE(3)
        GLARVEN_CASE(4)
        GLARVEN_CASE(5)
        GLARVEN_CASE(6)
        GLARVEN_CASE(7)
    default: break;
    }
#undef GLARVEN_CASE
}

void GlarvenReverb::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                 unsigned)
{
    DETAIL::FlushDenormals flush;
    if (!m_resampling) {
        dispatch(in, out, frames);
    } else if (m_numChannels != 0 && frames != 0) {
        const unsigned channels = std::min<unsigned>(static_cast<unsigned>(m_numChannels), conversionChannels());
        const auto capacity = static_cast<unsigned>(kBufferPeriods * m_controlPeriod);
        // Host frames per pass, so that the internal frames of a pass always fit the buffers.
        const unsigned chunk = std::max(1u, (capacity - 2u) * static_cast<unsigned>(m_factor) / 2u);
        const float* inAt[kMaxChannels];
        float* outAt[kMaxChannels];
        for (unsigned done = 0; done < frames;) {
            const unsigned n = std::min(chunk, frames - done);
            for (unsigned c = 0; c < channels; ++c) {
                inAt[c] = in[c] + done;
                outAt[c] = out[c] + done;
            }
            const unsigned internal = std::min(m_downConverter.getOutputFramesFor(n), capacity);
            m_downConverter.convert(inAt, n, m_internalPointers, internal, channels);
            dispatch(m_internalPointers, m_internalPointers, internal);
            m_upConverter.convert(m_internalPointers, internal, outAt, n, channels);
            done += n;
        }
    }
    if (!m_tailCountdownOff) {
        m_tailSamplesLeft -= static_cast<std::int64_t>(frames);
        if (m_tailSamplesLeft <= 0)
            m_hasSignal = false;
    }
}

} // namespace OV::DSP
