#include "dsp/ChorusFlangerTCSCF.h"

#include "ModulationCoreSupport.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Base delays of the chorus mode and of the other two, seconds.
constexpr float kChorusDelay = 0.0044f;
constexpr float kFlangerDelay = 0.00139f;
// Offset of the square wave before it scales the delay, so the delay never reaches 0.
constexpr float kSquareOffset = 1.11f;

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
    m_delayBuffer.resize(static_cast<std::size_t>(m_bufferLength), 0.0f);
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

void ChorusFlangerTCSCF::processControlRate()
{
    m_smoother.onControlRate();
    if (m_modeChangePending && (m_smoother.state == OV::AB::SmoothingToolbox<7>::kEnded || m_suspended))
        applyTargetMode(m_targetMode);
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
    if (frames == 0 || m_bufferLength == 0)
        return;
    // The block runs on locals; the members are written back once at the end.
    OV::AB::SmoothingToolbox<7>& sm = m_smoother;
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
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];

    for (unsigned i = 0; i < frames; ++i) {
        sm.advance();
        const float stereoWidth = sm.current[kStereoWidth];
        const float wetNormalisation = sm.current[kWetNormalisation];
        const float effectLevel = sm.current[kEffectLevel];
        const float inputGain = sm.current[kInputGain];
        const float feedback = sm.current[kFeedback];
        const float lineInputGain = sm.current[kLineInputGain];
        const float dryCancel = sm.current[kDryCancelGain];

        // Square wave: flips where the phase wraps and where it crosses 0.
        m_lfoHelper.advance();
        const float lfo = static_cast<float>(m_lfoHelper.offsetPhase());
        if (lfo < previousLfo || (lfo < 0.0f) != (previousLfo < 0.0f))
            square = -square;
        previousLfo = lfo;
        lowpass1 += ((square + kSquareOffset) * depthScale - lowpass1) * lfoCoefficient;
        lowpass2 += (lowpass1 - lowpass2) * lfoCoefficient;

        const float x = (inL[i] + inR[i]) * inputGain * effectLevel + 1e-20f;
        inputState = inputPole * inputState + inputZero * (x + previousInput);
        previousInput = x;

        float d = delayScale * (1.0f + lowpass2 + offsetTerm);
        d = std::max(std::min(d, maxDelay), 1.0f);
        const std::int32_t n = static_cast<std::int32_t>(std::lrint(d - 0.5f));
        const float f = d - static_cast<float>(n);

        const float lineIn = lineInputGain * inputState;
        const float direct = x - dryCancel * lineIn;

        // Four points around the read position; higher positions are older. A delay of exactly
        // one sample puts the first point just below the write index, which wraps too.
        std::int32_t p0 = writeIndex + n - 1;
        if (p0 < 0)
            p0 += length;
        else if (p0 >= length)
            p0 -= length;
        std::int32_t p1 = p0 + 1;
        if (p1 >= length)
            p1 -= length;
        std::int32_t p2 = p1 + 1;
        if (p2 >= length)
            p2 -= length;
        std::int32_t p3 = p2 + 1;
        if (p3 >= length)
            p3 -= length;
        const float ym1 = line[p0], y0 = line[p1], y1 = line[p2], y2 = line[p3];
        const float c3 = (3.0f * y0 - ym1 - 3.0f * y1 + y2) / 6.0f;
        const float c2 = (3.0f * ym1 - 6.0f * y0 + 3.0f * y1) / 6.0f;
        const float c1 = (6.0f * y1 - 2.0f * ym1 - 3.0f * y0 - y2) / 6.0f;
        const float interpolated = ((c3 * f + c2) * f + c1) * f + y0;

        const float y = wetNormalisation * (interpolated + direct);
        const float v = feedback * y - feedbackState;
        feedbackState += v * feedbackCoefficient;
        const float z = lineIn + v - writeState;
        writeState += writeCoefficient * z;
        line[writeIndex] = -2.3f * z;

        const float dry = (1.0f - effectLevel * effectLevel) * x;
        outL[i] = effectLevel * y + dry;
        outR[i] = effectLevel * (y + stereoWidth * (direct - y)) + dry;

        writeIndex = (writeIndex <= 0 ? writeIndex + length : writeIndex) - 1;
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
