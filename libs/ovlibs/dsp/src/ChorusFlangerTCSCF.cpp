#include "dsp/ChorusFlangerTCSCF.h"

#include "ModulationCoreSupport.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace OV::DSP {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Base delays of the chorus mode and of the other two, seconds.
constexpr float kChorusDelay = 0.0044f;
constexpr float kFlangerDelay = 0.00139f;
// Offset of the square wave before it scales the delay, so the delay never reaches 0.
constexpr float kSquareOffset = 1.11f;
// Positions past the line's end that repeat its first ones, so that a four-point read never
// wraps inside.
constexpr std::int32_t kMirrored = 3;
// Frames per processing chunk (see processFrames).
constexpr int kChunk = 32;

// Nearest integer, ties to even, as lrintf in the default rounding mode; lrintf itself is a
// library call per sample here.
inline std::int32_t roundToInt(float x) noexcept
{
#if defined(__SSE__)
    return _mm_cvt_ss2si(_mm_set_ss(x));
#else
    return static_cast<std::int32_t>(std::lrint(x));
#endif
}

// Four lanes (GCC and Clang vector extensions; SSE2 on x86-64).
using V4 = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

inline V4 splat(float v) noexcept
{
    return V4{v, v, v, v};
}
inline V4 load4(const float* p) noexcept
{
    return V4{p[0], p[1], p[2], p[3]};
}
inline void store4(float* p, V4 v) noexcept
{
    for (int l = 0; l < 4; ++l)
        p[l] = v[l];
}
inline void store4i(std::int32_t* p, V4i v) noexcept
{
    for (int l = 0; l < 4; ++l)
        p[l] = v[l];
}
// As std::min and std::max lane by lane (the second operand when the first is not smaller).
inline V4 min4(V4 a, V4 b) noexcept
{
    return b < a ? b : a;
}
inline V4 max4(V4 a, V4 b) noexcept
{
    return a < b ? b : a;
}
inline V4i roundToInt4(V4 x) noexcept
{
#if defined(__SSE2__)
    return reinterpret_cast<V4i>(_mm_cvtps_epi32(reinterpret_cast<__m128>(x)));
#else
    return V4i{roundToInt(x[0]), roundToInt(x[1]), roundToInt(x[2]), roundToInt(x[3])};
#endif
}

} // namespace

ChorusFlangerTCSCF::ChorusFlangerTCSCF()
{
    m_lfoHelper.configureStandardRange();
}

void ChorusFlangerTCSCF::setTarget(int lane, float value) noexcept
{
    m_smoother.setTarget(lane, value);
}

// While suspended the smoothed values sit on their targets: no ramp is left to run when the
// core resumes.
void ChorusFlangerTCSCF::snapIfSuspended() noexcept
{
    if (!m_suspended)
        return;
    m_smoother.jumpToTargets();
}

float ChorusFlangerTCSCF::modeDepthFactor() const noexcept
{
    switch (m_currentMode) {
    case kChorus: return 1.2f;
    case kDryCancel: return 2.8f;
    case kFlanger: return 4.5f;
    default: return 1.0f;
    }
}

void ChorusFlangerTCSCF::updateLfoLowpass() noexcept
{
    const float cap = m_currentMode == kChorus ? 3.28f : 2.0f;
    const float frequency = static_cast<float>(m_lfoHelper.frequency);
    m_lfoLowpassCoefficient = std::min(cap, frequency) * m_radiansPerSample;
}

// The amount's target in the current mode, and the wet normalisation that keeps the level of the
// feedback path p x q in check.
void ChorusFlangerTCSCF::setAmountTargets() noexcept
{
    const float a = m_amountValue;
    float p = 1.0f, q = 0.04f;
    switch (m_currentMode) {
    case kChorus: setTarget(kLineInputGain, 0.9f * a); break;
    case kDryCancel:
        setTarget(kDryCancelGain, 1.85f * a);
        p = 1.85f * a;
        break;
    case kFlanger:
        setTarget(kFeedback, 0.64f * a);
        q = 0.64f * a;
        break;
    default: break;
    }
    setTarget(kWetNormalisation, 1.0f / (1.0f + p * q));
}

void ChorusFlangerTCSCF::applyTargetMode(std::int32_t mode) noexcept
{
    m_modeChangePending = false;
    m_currentMode = m_targetMode = mode;
    m_baseDelay = mode == kChorus ? kChorusDelay : kFlangerDelay;
    setTarget(kInputGain, mode == kFlanger ? 0.425f : 0.5f);
    setTarget(kEffectLevel, 1.0f);
    setTarget(kFeedback, 0.04f);
    setTarget(kLineInputGain, 1.0f);
    setTarget(kDryCancelGain, 1.0f);
    setAmountTargets();
    snapIfSuspended();
    updateLfoLowpass();
    m_lfoDepthScale = m_depthSquared * modeDepthFactor();
}

bool ChorusFlangerTCSCF::onInit()
{
    m_smoother = OV::AB::SmoothingToolbox<7>{};
    m_lfoHelper.smoothCorrection = true;
    m_currentMode = m_targetMode = kFlanger;
    applyTargetMode(kFlanger);
    m_squareValue = 1.0f;
    return true;
}

void ChorusFlangerTCSCF::onDeInit()
{
    std::vector<float>().swap(m_delayBuffer);
    m_bufferLength = 0;
    m_writeIndex = 0;
}

bool ChorusFlangerTCSCF::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // A rate or period that is not positive would leave the coefficients infinite and the line
    // unusable; the core keeps its previous set-up instead.
    if (!(sampleRate > 0.0f) || controlPeriod < 1)
        return false;
    m_sampleRate = sampleRate;
    m_radiansPerSample = kTwoPi / sampleRate;
    if (m_lfoHelper.rate != static_cast<double>(sampleRate)) {
        m_lfoHelper.rate = sampleRate;
        m_lfoHelper.setFrequencyHz(m_lfoHelper.frequency);
    }
    m_maxDelaySamples = 0.05f * sampleRate;
    m_bufferLength = static_cast<std::int32_t>(std::rint(0.05f * sampleRate)) + 10;
    m_delayBuffer.assign(static_cast<std::size_t>(m_bufferLength + kMirrored), 0.0f);
    if (m_writeIndex >= m_bufferLength)
        m_writeIndex = 0;
    m_smoother.setRampTime(0.02f, sampleRate, controlPeriod);
    m_writeHighPassCoefficient = 472.0f * m_radiansPerSample;
    m_feedbackHighPassCoefficient = 141.0f * m_radiansPerSample;
    const float w = 25132.741228718343f / sampleRate;
    m_inputPole = (1.0f - w) / (1.0f + w);
    m_inputZero = 0.54f * w / (1.0f + w);
    updateLfoLowpass();
    return true;
}

void ChorusFlangerTCSCF::onResume()
{
    // A mode change that was waiting for its fade when the core stopped is taken now; otherwise
    // the effect level would stay on the fade's target of 0.
    if (m_modeChangePending)
        applyTargetMode(m_targetMode);
    m_smoother.jumpToTargets();
    m_smoother.startFlag = true;
    m_smoother.state = OV::AB::SmoothingToolbox<7>::kWaiting;
    m_suspended = false;
}

void ChorusFlangerTCSCF::onReset()
{
    m_previousInput = 0.0f;
    m_inputLowpassState = 0.0f;
    m_writeHighPassState = 0.0f;
    m_feedbackHighPassState = 0.0f;
    std::fill(m_delayBuffer.begin(), m_delayBuffer.end(), 0.0f);
    m_writeIndex = 0;
    m_lfoLowpass1 = m_lfoLowpass2 = (m_squareValue + kSquareOffset) * m_lfoDepthScale;
}

void ChorusFlangerTCSCF::setParameter(unsigned index, float value)
{
    switch (index) {
    case kRate:
        m_rateValue = value;
        m_lfoHelper.setFrequency(static_cast<double>(value));
        updateLfoLowpass();
        break;
    case kDepth:
        m_depthValue = value;
        m_depthSquared = value * value;
        m_lfoDepthScale = m_depthSquared * modeDepthFactor();
        break;
    case kAmount:
        m_amountValue = value;
        setAmountTargets();
        snapIfSuspended();
        break;
    case kStereo:
        m_stereoValue = value;
        setTarget(kStereoWidth, 2.0f * value);
        snapIfSuspended();
        break;
    case kSync:
        m_syncValue = value;
        m_lfoHelper.setTempoSync(value > 0.5f);
        updateLfoLowpass();
        break;
    case kMode: {
        m_modeValue = value;
        std::int32_t mode = kChorus;
        if (value <= 0.33333334f)
            mode = kChorus;
        else if (value <= 0.6666667f)
            mode = kDryCancel;
        else if (value <= 1.0f)
            mode = kFlanger;
        if (m_suspended) {
            if (mode != m_currentMode || m_modeChangePending)
                applyTargetMode(mode);
        } else if (mode != (m_modeChangePending ? m_targetMode : m_currentMode)) {
            m_targetMode = mode;
            m_modeChangePending = true;
            setTarget(kEffectLevel, 0.0f);
        }
        break;
    }
    case kDelayOffset: m_offsetValue = value; break;
    default: break;
    }
}

float ChorusFlangerTCSCF::getParameter(unsigned index) const
{
    switch (index) {
    case kRate: return DETAIL::ratePosition(m_lfoHelper);
    case kDepth: return m_depthValue;
    case kAmount: return m_amountValue;
    case kStereo: return m_stereoValue;
    case kSync: return m_syncValue;
    case kMode: return m_modeValue;
    case kLfoReadBack: {
        if (m_suspended)
            return 0.0f;
        return static_cast<float>(std::fabs(m_lfoHelper.offsetPhase()));
    }
    case kDelayOffset: return m_offsetValue;
    default: return 0.0f;
    }
}

void ChorusFlangerTCSCF::onBPMChanged(double bpm)
{
    m_lfoHelper.onBPMChanged(bpm);
    updateLfoLowpass();
}

void ChorusFlangerTCSCF::onPositionChanged(double position, bool playing)
{
    m_lfoHelper.onPositionChanged(position, playing);
    updateLfoLowpass();
}

float ChorusFlangerTCSCF::staticDelaySamples() const noexcept
{
    const float d = m_sampleRate * m_baseDelay * (1.0f + 0.5f * m_offsetValue);
    return std::max(1.0f, std::min(d, m_maxDelaySamples));
}

void ChorusFlangerTCSCF::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                      unsigned)
{
    if (m_bufferLength == 0) {
        // Not given a sample rate yet: no line to run, so silence.
        for (unsigned i = 0; i < frames; ++i)
            out[0][i] = out[1][i] = 0.0f;
        return;
    }
    bool ramping = false;
    for (float step : m_smoother.increments)
        ramping |= step != 0.0f;
    if (ramping)
        processFrames<true>(in, out, frames);
    else
        processFrames<false>(in, out, frames);
}

// Without a ramp the smoothed values stay as they are, so the per-frame steps are left out.
//
// The frames go in chunks of up to kChunk through three passes with the same arithmetic as one
// frame at a time: (A) the smoothed values, the LFO and its low-passes and the input low-pass
// frame by frame, then (without a ramp) the delays, read positions and direct path four frames at
// a time; (B) the four-point reads of the whole chunk, independent of each other; (C) the
// feedback, the writes into the line and the outputs, frame by frame. Pass B may read ahead of
// pass C only when every delay of the chunk is at least the chunk's length, so that no read
// reaches a position the chunk writes; otherwise B and C alternate frame by frame.
template <bool Ramping>
void ChorusFlangerTCSCF::processFrames(const float* const* in, float* const* out, unsigned frames) noexcept
{
    constexpr int kLanes = OV::AB::SmoothingToolbox<7>::kLanes;
    // The block runs on locals; the members are written back once at the end.
    float smoothed[kLanes], steps[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        smoothed[l] = m_smoother.current[l];
        steps[l] = m_smoother.increments[l];
    }
    float* const line = m_delayBuffer.data();
    const std::int32_t length = m_bufferLength;
    std::int32_t writeIndex = m_writeIndex;
    const float delayScale = m_sampleRate * m_baseDelay;
    const float offsetTerm = 0.5f * m_offsetValue;
    const float maxDelay = m_maxDelaySamples;
    const float depthScale = m_lfoDepthScale;
    const float lfoCoefficient = m_lfoLowpassCoefficient;
    const float inputPole = m_inputPole, inputZero = m_inputZero;
    const float writeCoefficient = m_writeHighPassCoefficient;
    const float feedbackCoefficient = m_feedbackHighPassCoefficient;
    float previousInput = m_previousInput, inputState = m_inputLowpassState;
    float writeState = m_writeHighPassState, feedbackState = m_feedbackHighPassState;
    float lowpass1 = m_lfoLowpass1, lowpass2 = m_lfoLowpass2;
    float previousLfo = m_previousLfoValue, square = m_squareValue;

    // Per-frame values of one chunk; the smoothed ones only while ramping.
    alignas(16) float ramp[Ramping ? 4 : 1][kChunk];
    alignas(16) float fraction[kChunk], lineIn[kChunk], direct[kChunk], dry[kChunk], interpolated[kChunk];
    alignas(16) std::int32_t position[kChunk], delays[kChunk];
    alignas(16) float modulation[kChunk], mono[kChunk], filtered[kChunk];
    enum : int { kRampWidth = 0, kRampWet, kRampLevel, kRampFeedback };

    for (unsigned done = 0; done < frames;) {
        const int count = static_cast<int>(std::min<unsigned>(kChunk, frames - done));
        const float* inL = in[0] + done;
        const float* inR = in[1] + done;
        float* outL = out[0] + done;
        float* outR = out[1] + done;

        // (A)
        std::int32_t shortest = length;
        if constexpr (Ramping) {
            for (int i = 0; i < count; ++i) {
                if constexpr (Ramping) {
                    for (int l = 0; l < kLanes; ++l)
                        smoothed[l] += steps[l];
                    ramp[kRampWidth][i] = smoothed[kStereoWidth];
                    ramp[kRampWet][i] = smoothed[kWetNormalisation];
                    ramp[kRampLevel][i] = smoothed[kEffectLevel];
                    ramp[kRampFeedback][i] = smoothed[kFeedback];
                }
                const float effectLevel = smoothed[kEffectLevel];

                // Square wave: flips where the phase wraps and where it crosses 0.
                m_lfoHelper.advance();
                const float lfo = static_cast<float>(m_lfoHelper.offsetPhase());
                if (lfo < previousLfo || (lfo < 0.0f) != (previousLfo < 0.0f))
                    square = -square;
                previousLfo = lfo;
                lowpass1 += ((square + kSquareOffset) * depthScale - lowpass1) * lfoCoefficient;
                lowpass2 += (lowpass1 - lowpass2) * lfoCoefficient;

                const float x = (inL[i] + inR[i]) * smoothed[kInputGain] * effectLevel + 1e-20f;
                inputState = inputPole * inputState + inputZero * (x + previousInput);
                previousInput = x;

                float d = delayScale * (1.0f + lowpass2 + offsetTerm);
                d = std::max(std::min(d, maxDelay), 1.0f);
                const std::int32_t n = roundToInt(d - 0.5f);
                fraction[i] = d - static_cast<float>(n);
                shortest = std::min(shortest, n);

                // Four points from this position on; higher positions are older. The line's write
                // index moves down by one per frame. The three positions past the end mirror the first
                // three, so one wrap serves all four; a delay of exactly one sample puts the position
                // just below the write index, which wraps upwards.
                std::int32_t w = writeIndex - i;
                if (w < 0)
                    w += length;
                std::int32_t p = w + n - 1;
                if (p >= length)
                    p -= length;
                else if (p < 0)
                    p += length;
                position[i] = p;

                const float li = smoothed[kLineInputGain] * inputState;
                lineIn[i] = li;
                direct[i] = x - smoothed[kDryCancelGain] * li;
                dry[i] = (1.0f - effectLevel * effectLevel) * x;
            }
        } else {
            // The recursive part frame by frame, then the rest four frames at a time.
            const float inputGain = smoothed[kInputGain], effectLevel = smoothed[kEffectLevel];
            const float lineInputGain = smoothed[kLineInputGain], dryCancel = smoothed[kDryCancelGain];
            for (int i = 0; i < count; ++i) {
                // Square wave: flips where the phase wraps and where it crosses 0.
                m_lfoHelper.advance();
                const float lfo = static_cast<float>(m_lfoHelper.offsetPhase());
                if (lfo < previousLfo || (lfo < 0.0f) != (previousLfo < 0.0f))
                    square = -square;
                previousLfo = lfo;
                lowpass1 += ((square + kSquareOffset) * depthScale - lowpass1) * lfoCoefficient;
                lowpass2 += (lowpass1 - lowpass2) * lfoCoefficient;
                modulation[i] = lowpass2;

                const float x = (inL[i] + inR[i]) * inputGain * effectLevel + 1e-20f;
                inputState = inputPole * inputState + inputZero * (x + previousInput);
                previousInput = x;
                mono[i] = x;
                filtered[i] = inputState;
            }
            for (int i = count; i < (count + 3) / 4 * 4; ++i)
                modulation[i] = mono[i] = filtered[i] = 0.0f;
            const V4 dryScale = splat(1.0f - effectLevel * effectLevel);
            for (int i = 0; i < count; i += 4) {
                V4 d = delayScale * (1.0f + load4(modulation + i) + offsetTerm);
                d = max4(min4(d, splat(maxDelay)), splat(1.0f));
                const V4i n = roundToInt4(d - 0.5f);
                store4(fraction + i, d - __builtin_convertvector(n, V4));
                store4i(delays + i, n);
                V4i w = writeIndex - (V4i{0, 1, 2, 3} + i);
                w += (w < 0) & length;
                V4i p = w + n - 1;
                p -= (p >= length) & length;
                p += (p < 0) & length;
                store4i(position + i, p);
                const V4 x = load4(mono + i);
                const V4 li = lineInputGain * load4(filtered + i);
                store4(lineIn + i, li);
                store4(direct + i, x - dryCancel * li);
                store4(dry + i, dryScale * x);
            }
            for (int i = 0; i < count; ++i)
                shortest = std::min(shortest, delays[i]);
        }

        // (B) and (C)
        const auto read = [&](int i) __attribute__((always_inline)) {
            const float* q = line + position[i];
            const float ym1 = q[0], y0 = q[1], y1 = q[2], y2 = q[3];
            const float c3 = (3.0f * y0 - ym1 - 3.0f * y1 + y2) / 6.0f;
            const float c2 = (3.0f * ym1 - 6.0f * y0 + 3.0f * y1) / 6.0f;
            const float c1 = (6.0f * y1 - 2.0f * ym1 - 3.0f * y0 - y2) / 6.0f;
            const float f = fraction[i];
            interpolated[i] = ((c3 * f + c2) * f + c1) * f + y0;
        };
        const auto feed = [&](int i) __attribute__((always_inline)) {
            const float wet = Ramping ? ramp[kRampWet][i] : smoothed[kWetNormalisation];
            const float feedback = Ramping ? ramp[kRampFeedback][i] : smoothed[kFeedback];
            const float level = Ramping ? ramp[kRampLevel][i] : smoothed[kEffectLevel];
            const float width = Ramping ? ramp[kRampWidth][i] : smoothed[kStereoWidth];
            const float y = wet * (interpolated[i] + direct[i]);
            const float v = feedback * y - feedbackState;
            feedbackState += v * feedbackCoefficient;
            const float z = lineIn[i] + v - writeState;
            writeState += writeCoefficient * z;
            const float written = -2.3f * z;
            line[writeIndex] = written;
            if (writeIndex < kMirrored)
                line[writeIndex + length] = written;
            outL[i] = level * y + dry[i];
            outR[i] = level * (y + width * (direct[i] - y)) + dry[i];
            writeIndex = (writeIndex <= 0 ? writeIndex + length : writeIndex) - 1;
        };
        if (shortest >= count) {
            for (int i = 0; i < count; ++i)
                read(i);
            for (int i = 0; i < count; ++i)
                feed(i);
        } else {
            for (int i = 0; i < count; ++i) {
                read(i);
                feed(i);
            }
        }
        done += static_cast<unsigned>(count);
    }

    if constexpr (Ramping) {
        for (int l = 0; l < kLanes; ++l)
            m_smoother.current[l] = smoothed[l];
    }
    m_writeIndex = writeIndex;
    m_previousInput = previousInput;
    m_inputLowpassState = inputState;
    m_writeHighPassState = writeState;
    m_feedbackHighPassState = feedbackState;
    m_lfoLowpass1 = lowpass1;
    m_lfoLowpass2 = lowpass2;
    m_previousLfoValue = previousLfo;
    m_squareValue = square;
}

} // namespace OV::DSP
