#include "mantlefx/Ensora.h"

#include "gp/GetTextFormatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ov::mantlefx::dsp::ensora {

namespace {

using OV::GP::DETAIL::BasicFormat;

// [mode][group][voice]: 0 delay (s at factor 1), 1 main LFO rate ratio, 2 main LFO phase offset,
// 3 second LFO ratio, 4 second LFO amount, 5 input filter cut-off (Hz), 6 filter type (0 low,
// 1 high), 7 LFO curvature, 8 modulation smoothing.
constexpr float kModeTable[4][Ensora::kNumGroups][Ensora::kNumVoices] = {
    {// Synth
     {.003f, .003f, .007f, .007f, .011f, .011f, .013f},
     {1.0f, 1.0f, 1.42857f, 1.4299985f, 1.7242f, 1.7276484f, 0.7423f},
     {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f},
     {6.1f, 6.1f, 6.1f, 6.1f, 0.1f, 0.1f, 1.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.01f, 0.01f, 0.0f},
     {5000.0f, 5000.0f, 5000.0f, 5000.0f, 10000.0f, 10000.0f, 50.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
     {0.2f, 0.21f, 0.21f, 0.2f, 0.4f, 0.4f, 0.0f},
     {0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f}},
    {// Ensemble
     {.007f, .007f, .007f, .007f, .013f, .013f, .029f},
     {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7423f},
     {0.0f, 0.5f, 0.33333f, 0.83333f, 0.66666f, 0.16666f, 0.0f},
     {4.1f, 4.1f, 4.0f, 4.0f, 4.12f, 4.12412f, 1.0f},
     {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
     {4000.0f, 4000.0f, 6000.0f, 6000.0f, 10000.0f, 10000.0f, 50.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
     {0.01f, 0.01f, 0.01f, 0.013f, 0.014f, 0.012f, 0.0f},
     {0.3f, 0.32f, 0.32f, 0.3f, 0.33f, 0.3f, 0.4f}},
    {// Dimension
     {.011f, .011f, .011f, .011f, .011f, .011f, .053f},
     {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7423f},
     {0.0f, 0.5f, 0.5f, 0.0f, 0.25f, 0.75f, 0.0f},
     {6.1f, 6.1f, 6.1f, 6.1f, 6.1f, 6.1f, 1.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     {12000.0f, 12000.0f, 150.0f, 150.0f, 20000.0f, 20000.0f, 50.0f},
     {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
     {0.1f, 0.1f, 0.101f, 0.101f, 0.4f, 0.4f, 0.0f},
     {0.2f, 0.22f, 0.22f, 0.2f, 0.2f, 0.2f, 0.99f}},
    {// Universal
     {.007f, .007f, .011f, .011f, .013f, .013f, .029f},
     {1.0f, 1.0f, 1.42857f, 1.42857f, 1.7242f, 1.7242f, 0.7423f},
     {0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.25f, 0.0f},
     {6.1f, 6.1f, 6.1f, 6.1f, 6.1f, 6.1f, 1.0f},
     {0.0f, 0.0f, 0.3f, 0.3f, 0.6f, 0.6f, 0.0f},
     {20000.0f, 20000.0f, 20000.0f, 20000.0f, 20000.0f, 20000.0f, 50.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
     {0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
     {0.99f, 0.99f, 0.99f, 0.99f, 0.99f, 0.99f, 0.99f}},
};

constexpr const char* kModeNames[4] = {"Synth", "Ensemble", "Dimension", "Universal"};

int modeIndex(float x) noexcept
{
    const float q = 4.0f * x;
    return q >= 0.0f ? std::min(static_cast<int>(q), 3) : 0;
}

} // namespace

float Ensora::modeTable(int mode, int group, int voice) noexcept
{
    return kModeTable[mode][group][voice];
}

Ensora::Ensora() : ModulatableDSPCore(0, kTarget44100)
{
    for (Rotator& r : m_rotators)
        r.clear();
    setParameterHandlers();
    m_voiceGains[0] = m_voiceGains[1] = 1.0;
    onReset();
}

Ensora::~Ensora() = default;

void Ensora::setParameterHandlers()
{
    setHandler(kAmount, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterAmount(); });
    setHandler(kRate, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterRate(); });
    setHandler(kDelay, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterDelay(); });
    setHandler(kVoices, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterVoices(); });
    setHandler(kWidth, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterWidth(); });
    setHandler(kFeedback, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterFeedback(); });
    setHandler(kCrossFeedback, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterCrossFeedback(); });
    setHandler(kPolarity, [](ModulatableDSPCore& c) {
        auto& e = static_cast<Ensora&>(c);
        e.m_polaritySign = 1.0 - 2.0 * static_cast<double>(e.m_currentValues[kPolarity]);
    });
    setHandler(kMix, [](ModulatableDSPCore& c) {
        auto& e = static_cast<Ensora&>(c);
        e.m_wetGain = e.m_currentValues[kMix];
        e.m_dryGain = 1.0 - e.m_wetGain;
    });
    setHandler(kMode, [](ModulatableDSPCore& c) { static_cast<Ensora&>(c).handleParameterMode(); });
}

void Ensora::setDefaultParameterValues()
{
    static constexpr float kDefaults[kNumParameters] = {0.0f, 0.5f, 0.18f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned int i = 0; i < kNumParameters; ++i)
        setDefaultValue(i, kDefaults[i]);
}

bool Ensora::onInit()
{
    const std::int32_t ticks = m_modeSmoother.rampTicks;
    float inc[4];
    std::copy(std::begin(m_modeSmoother.positionIncrement), std::end(m_modeSmoother.positionIncrement), inc);
    m_modeSmoother.init();
    // The ramp length belongs to the rate.
    m_modeSmoother.rampTicks = ticks;
    std::copy(inc, inc + 4, m_modeSmoother.positionIncrement);
    return ModulatableDSPCore::onInit();
}

void Ensora::onSuspend()
{
    ModulatableDSPCore::onSuspend();
    m_modeSmoother.setAllToFinalValue();
    updateModeDependentValues();
}

void Ensora::onReset()
{
    for (DoublePair& y : m_previousOutputs)
        y = DoublePair{0.0, 0.0};
    for (Voice& v : m_voices)
        v.reset();
    m_shelfS1 = m_shelfS2 = DoublePair{0.0, 0.0};
    ModulatableDSPCore::onReset();
}

void Ensora::processControlRate()
{
    ModulatableDSPCore::processControlRate();
    m_modeSmoother.onControlRate();
}

bool Ensora::onSetSampleRateInternal(float internalRate, float ratio, int internalBlockSize)
{
    (void)ratio;
    m_rate = internalRate;
    m_modeSmoother.setRampTime(0.1f, internalRate, internalBlockSize);
    for (Voice& v : m_voices)
        v.setSampleRate(internalRate);
    m_piOverRate = pairOf(std::numbers::pi / internalRate);
    updateLowShelf();
    return true;
}

void Ensora::handleParameterAmount() noexcept
{
    const double s = m_currentValues[kAmount];
    const double a = 0.99 * s * s + 0.01;
    const double r = std::exp2(30.0 * a / 1200.0);
    for (Voice& v : m_voices) {
        v.setAmount(a);
        v.setPitchRatio(r);
    }
}

void Ensora::handleParameterRate() noexcept
{
    const double s = m_currentValues[kRate];
    const double f = 7.4 * s * s * s + 0.25;
    for (int i = 0; i < kNumVoices; ++i) {
        Voice& v = m_voices[i];
        v.setSecondLFO(modeValue(4, i), modeValue(3, i));
        v.setMainFrequency(static_cast<double>(modeValue(1, i)) * f);
    }
}

void Ensora::handleParameterDelay() noexcept
{
    m_delayFactor = 5.0 * static_cast<double>(m_currentValues[kDelay]) + 0.1;
    for (int i = 0; i < kNumVoices; ++i)
        m_voices[i].setDelayTime(static_cast<double>(modeValue(0, i)) * m_delayFactor);
    updateLowShelf();
}

void Ensora::handleParameterVoices() noexcept
{
    const double s = m_currentValues[kVoices];
    const double g0 = std::sqrt(std::clamp(2.0 * s, 0.0, 1.0));
    const double g1 = std::sqrt(std::clamp(2.0 * s - 1.0, 0.0, 1.0));
    m_voiceGains[2] = m_voiceGains[3] = g0;
    m_voiceGains[4] = m_voiceGains[5] = g1;
    m_voiceGains[6] = 0.0;
    const double h = 2.0 + 2.0 * g0 + 2.0 * g1;
    m_voiceNormalisation = std::sqrt(0.2 * h + 0.6) / h;
}

void Ensora::handleParameterWidth() noexcept
{
    const double w = static_cast<double>(m_currentValues[kWidth]) / 4.0;
    static constexpr double kSpread[kNumVoices] = {-1.0, 1.0, -5.0 / 7.0, 5.0 / 7.0, -3.0 / 7.0, 3.0 / 7.0, 0.0};
    for (int i = 0; i < kNumVoices; ++i)
        m_rotators[i].setRotation(kSpread[i] * w);
}

void Ensora::handleParameterFeedback() noexcept
{
    const double b = 0.999 * std::sqrt(std::sqrt(static_cast<double>(m_currentValues[kFeedback])));
    const double c = std::min(0.99, b);
    m_inputGain = std::sqrt(std::sqrt(1.0 - c * c * c * c));
    const double t0 = modeValue(0, 0);
    m_feedbackGains[0] = b;
    // b^(T_i / T_0) through one logarithm: this runs per sample while the feedback ramps.
    const double logB = std::log(b);
    // Voices of one delay share the exponent (pairs and more in every mode): one call each.
    double previousExponent = std::numeric_limits<double>::quiet_NaN(), previousGain = 0.0;
    for (int i = 1; i < kNumVoices; ++i) {
        const double exponent = logB * (static_cast<double>(modeValue(0, i)) / t0);
        if (!(exponent == previousExponent)) {
            previousExponent = exponent;
            previousGain = std::exp(exponent);
        }
        m_feedbackGains[i] = previousGain;
    }
    updateLowShelf();
}

void Ensora::updateLowShelf() noexcept
{
    const double b = m_feedbackGains[0];
    const double t0 = static_cast<double>(modeValue(0, 0)) * m_delayFactor;
    const double u = std::min(50.0, 0.25 / t0);
    const double a = std::max(0.2, 1.0 - b);
    m_shelfCorner = pairOf(u);
    m_shelfGain = pairOf(a);
    m_shelfLowPassGain = pairOf(a - 1.0);
    m_shelfBandGain = pairOf(1.4142135623730951 * (std::sqrt(a) - 1.0));
    const double t = m_piOverRate[0] * u / std::sqrt(std::sqrt(a));
    const double g = t + t * t * t / 3.0 + 2.0 * t * t * t * t * t / 15.0;
    m_shelfG = pairOf(g);
    m_shelfH = pairOf(1.0 / (g * g + 1.4142135623730951 * g + 1.0));
}

void Ensora::handleParameterCrossFeedback() noexcept
{
    const double s = m_currentValues[kCrossFeedback];
    const double p = -0.261203874963741 * s, q = 0.445902906222806 * s;
    m_matrix[0] = 1.0 - 0.5540970937771941 * s;
    m_matrix[1] = p;
    m_matrix[2] = p;
    m_matrix[3] = q;
    m_matrix[4] = p;
    m_matrix[5] = q;
    m_matrix[6] = q;
    m_matrixIsIdentity = s == 0.0;
}

void Ensora::handleParameterMode() noexcept
{
    const int m = modeIndex(m_currentValues[kMode]);
    if (m == m_currentMode)
        return;
    m_currentMode = m;
    setModeSmoothingTargetValues();
    for (Voice& v : m_voices)
        v.resyncLFOs();
    if (m_suspended) {
        m_modeSmoother.setAllToFinalValue();
        updateModeDependentValues();
    }
}

void Ensora::setModeSmoothingTargetValues() noexcept
{
    for (int g = 0; g < kNumGroups; ++g)
        for (int v = 0; v < kNumVoices; ++v)
            m_modeSmoother.pendingTargets[g * kNumVoices + v] = kModeTable[m_currentMode][g][v];
    m_modeSmoother.startRequested = true;
    m_modeSmoother.state = ModeSmoother::kWaiting;
}

void Ensora::updateModeDependentValues() noexcept
{
    for (int i = 0; i < kNumVoices; ++i) {
        Voice& v = m_voices[i];
        v.setPhaseOffset(modeValue(2, i));
        v.setCurvature(modeValue(7, i));
        v.setSmoothing(modeValue(8, i));
        v.setFilter(modeValue(5, i), modeValue(6, i));
    }
    handleParameterDelay();
    handleParameterRate();
    handleParameterFeedback();
}

void Ensora::processAudioInternal(const float* const* inputs, float* const* outputs, unsigned int frames)
{
    for (unsigned int f = 0; f < frames; ++f) {
        processParameterValueSmoother();
        if (m_modeSmoother.ramping) {
            m_modeSmoother.onProcessSample();
            updateModeDependentValues();
        }
        const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
        const double polarity = m_polaritySign;

        DoublePair in[kNumVoices];
        DoublePair wetSum = {0.0, 0.0};
        for (int i = 0; i < kNumVoices; ++i) {
            // Circulant mixing of the previous voice outputs.
            DoublePair r = m_previousOutputs[i];
            if (!m_matrixIsIdentity) {
                r = DoublePair{0.0, 0.0};
                for (int j = 0; j < kNumVoices; ++j) {
                    int k = j - i;
                    if (k < 0)
                        k += kNumVoices;
                    r += m_matrix[k] * m_previousOutputs[j];
                }
            }
            in[i] = (polarity * m_feedbackGains[i]) * r + m_inputGain * x;
            wetSum += m_voiceGains[i] * m_rotators[i].rotate(polarity * m_previousOutputs[i] + in[i]);
        }

        const DoublePair bp = ((wetSum - m_shelfS2) * m_shelfG + m_shelfS1) * m_shelfH;
        m_shelfS1 = 2.0 * bp - m_shelfS1;
        const DoublePair s2 = m_shelfS2 + 2.0 * m_shelfG * bp;
        const DoublePair lp = (m_shelfS2 + s2) * 0.5;
        m_shelfS2 = s2;
        const DoublePair shelf = wetSum + m_shelfLowPassGain * lp + m_shelfBandGain * bp;

        const DoublePair out = (m_voiceNormalisation * 0.707 * m_inputGain * m_wetGain) * shelf + m_dryGain * x;
        outputs[0][f] = static_cast<float>(out[0]);
        outputs[1][f] = static_cast<float>(out[1]);

        for (int i = 0; i < kNumVoices; ++i)
            m_previousOutputs[i] = m_voices[i].process(in[i]);
    }
}

std::string Ensora::getParameterString(unsigned int index, float value) const
{
    switch (index) {
    case kAmount: return BasicFormat("%3.1f %%", (0.99f * value + 0.01f) * 100.0f);
    case kRate: return BasicFormat("%1.2f Hz", 7.4f * value * value * value + 0.25f);
    case kDelay: return BasicFormat("x %1.2f", 5.0f * value + 0.1f);
    case kVoices: return BasicFormat("%1.2f", 2.0f * value + 1.0f);
    case kCrossFeedback:
    case kPolarity: return value >= 0.5f ? "On" : "Off";
    case kMode: return kModeNames[modeIndex(value)];
    default: return BasicFormat("%3.1f %%", 100.0f * value);
    }
}

} // namespace ov::mantlefx::dsp::ensora
