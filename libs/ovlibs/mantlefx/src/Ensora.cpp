#include "mantlefx/Ensora.h"

#include "gp/GetTextFormatter.h"
#include "mantlefx/SettingSteps.h"
#include "mantlefx/WideInstructions.h"
#include "mantlefx/WideMath.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include <immintrin.h>

namespace ov::mantlefx::dsp::ensora {

namespace {

using OV::GP::DETAIL::BasicFormat;

// The output shelf on the wet sum, both channels at once; its states in s1 and s2. Every frame
// form (plain and wide) takes it, so that all keep the same operations in the same order.
[[gnu::always_inline]] inline DoublePair wetShelf(DoublePair wetSum, DoublePair g, DoublePair h, DoublePair lowPassGain,
                                                  DoublePair bandGain, DoublePair& s1, DoublePair& s2) noexcept
{
    const DoublePair bp = ((wetSum - s2) * g + s1) * h;
    s1 = 2.0 * bp - s1;
    const DoublePair s2n = s2 + 2.0 * g * bp;
    const DoublePair lp = (s2 + s2n) * 0.5;
    s2 = s2n;
    return wetSum + lowPassGain * lp + bandGain * bp;
}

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
    return truncClamp(4.0f, x, 0, 3);
}

// ---- the voices' modulation, two voices per SSE register ----
// Each lane runs PhaseOscillator's and ChorusVoice's modulation steps with the same operations
// in the same order (branches become selections), so every lane's values are theirs to the bit.

struct OscillatorPair {
    __m128d phase, remaining, increment, offset, step, direction;
};

[[gnu::always_inline]] inline __m128d select(__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

[[gnu::always_inline]] inline __m128d lanes(double a, double b) noexcept
{
    return _mm_setr_pd(a, b);
}

OscillatorPair gatherOscillators(const utility::PhaseOscillator& a, const utility::PhaseOscillator& b) noexcept
{
    return {lanes(a.getPhase(), b.getPhase()),           lanes(a.getCatchUpRemaining(), b.getCatchUpRemaining()),
            lanes(a.getPhaseIncrement(), b.getPhaseIncrement()), lanes(a.getPhaseOffset(), b.getPhaseOffset()),
            lanes(a.getCatchUpStep(), b.getCatchUpStep()), lanes(a.getCatchUpDirection(), b.getCatchUpDirection())};
}

// PhaseOscillator::shaperInput.
[[gnu::always_inline]] inline __m128d shaperInput(const OscillatorPair& o) noexcept
{
    const __m128d x = _mm_add_pd(o.phase, o.offset);
    const __m128d one = _mm_set1_pd(1.0);
    return select(_mm_cmpnlt_pd(x, one), _mm_sub_pd(x, one), x);
}

// PhaseOscillator::advance in the lanes of `active`.
[[gnu::always_inline]] inline void advance(OscillatorPair& o, __m128d active) noexcept
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d c = _mm_min_pd(o.step, o.remaining); // step < remaining ? step : remaining
    const __m128d remaining = _mm_sub_pd(o.remaining, c);
    __m128d p = _mm_add_pd(_mm_add_pd(o.phase, o.increment), _mm_mul_pd(c, o.direction));
    p = select(_mm_cmpgt_pd(p, one), _mm_sub_pd(p, one),
               select(_mm_cmplt_pd(p, _mm_setzero_pd()), _mm_add_pd(p, one), p));
    o.remaining = select(active, remaining, o.remaining);
    o.phase = select(active, p, o.phase);
}

// lfo_shaper::triangle_shaper and sine_shaper.
[[gnu::always_inline]] inline __m128d triangle(__m128d p) noexcept
{
    const __m128d d = _mm_sub_pd(_mm_set1_pd(2.0), _mm_mul_pd(_mm_set1_pd(4.0), p));
    return _mm_sub_pd(_mm_set1_pd(1.0), _mm_andnot_pd(_mm_set1_pd(-0.0), d));
}
[[gnu::always_inline]] inline __m128d sine(__m128d p) noexcept
{
    const __m128d t = triangle(p);
    const __m128d t2 = _mm_mul_pd(t, t);
    const __m128d inner = _mm_add_pd(_mm_set1_pd(-0.641592653589793), _mm_mul_pd(t2, _mm_set1_pd(0.0707963267948966)));
    return _mm_mul_pd(t, _mm_add_pd(_mm_set1_pd(1.5707963267949), _mm_mul_pd(t2, inner)));
}

} // namespace

float Ensora::modeTable(int mode, int group, int voice) noexcept
{
    return kModeTable[mode][group][voice];
}

Ensora::Ensora() : ModulatableDSPCore(0, kTarget44100), m_pack(std::make_unique<PackedVoices>())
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
        e.invalidatePack(false);
        e.m_polaritySign = 1.0 - 2.0 * static_cast<double>(e.m_currentValues[kPolarity]);
    });
    setHandler(kMix, [](ModulatableDSPCore& c) {
        auto& e = static_cast<Ensora&>(c);
        e.invalidatePack(false);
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
    invalidatePack();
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
    invalidatePack();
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
    invalidatePack();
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
    invalidatePack();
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
    invalidatePack();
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
    invalidatePack();
    m_delayFactor = 5.0 * static_cast<double>(m_currentValues[kDelay]) + 0.1;
    for (int i = 0; i < kNumVoices; ++i)
        m_voices[i].setDelayTime(static_cast<double>(modeValue(0, i)) * m_delayFactor);
    updateLowShelf();
}

void Ensora::handleParameterVoices() noexcept
{
    invalidatePack(false);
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
    invalidatePack(false);
    const double w = static_cast<double>(m_currentValues[kWidth]) / 4.0;
    static constexpr double kSpread[kNumVoices] = {-1.0, 1.0, -5.0 / 7.0, 5.0 / 7.0, -3.0 / 7.0, 3.0 / 7.0, 0.0};
    for (int i = 0; i < kNumVoices; ++i)
        m_rotators[i].setRotation(kSpread[i] * w);
}

void Ensora::handleParameterFeedback() noexcept
{
    invalidatePack(false);
    const double b = 0.999 * std::sqrt(std::sqrt(static_cast<double>(m_currentValues[kFeedback])));
    const double c = std::min(0.99, b);
    m_inputGain = std::sqrt(std::sqrt(1.0 - c * c * c * c));
    m_feedbackGains[0] = b;
    updateDelayRatios();
    // b^(T_i / T_0) through one logarithm: this runs per sample while the feedback ramps.
    const double logB = std::log(b);
    // Voices of one delay share the exponent (pairs and more in every mode): one call each.
    double previousExponent = std::numeric_limits<double>::quiet_NaN(), previousGain = 0.0;
    for (int i = 1; i < kNumVoices; ++i) {
        const double exponent = logB * m_delayRatios[i];
        if (!(exponent == previousExponent)) {
            previousExponent = exponent;
            previousGain = std::exp(exponent);
        }
        m_feedbackGains[i] = previousGain;
    }
    updateLowShelf();
}

void Ensora::updateDelayRatios() noexcept
{
    // The mode's delays move only while the mode cross-fades: the divisions are kept otherwise.
    float delays[kNumVoices];
    for (int i = 0; i < kNumVoices; ++i)
        delays[i] = modeValue(0, i);
    if (m_delayRatiosTaken && std::memcmp(delays, m_delayRatioSources, sizeof delays) == 0)
        return;
    m_delayRatiosTaken = true;
    std::memcpy(m_delayRatioSources, delays, sizeof delays);
    const double t0 = delays[0];
    for (int i = 1; i < kNumVoices; ++i)
        m_delayRatios[i] = static_cast<double>(delays[i]) / t0;
}

void Ensora::updateLowShelf() noexcept
{
    const double b = m_feedbackGains[0];
    const double t0 = static_cast<double>(modeValue(0, 0)) * m_delayFactor;
    const double u = std::min(50.0, 0.25 / t0);
    const double a = std::max(0.2, 1.0 - b);
    // Feedback ramps recompute the shelf on every frame, and from feedback 0.41 on (b >= 0.8) its
    // gain stays at 0.2: the same corner, gain and rate give the same coefficients.
    const double pi = m_piOverRate[0];
    if (std::bit_cast<std::uint64_t>(u) == std::bit_cast<std::uint64_t>(m_shelfCorner[0]) &&
        std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(m_shelfGain[0]) &&
        std::bit_cast<std::uint64_t>(pi) == std::bit_cast<std::uint64_t>(m_shelfPiOverRate))
        return;
    m_shelfPiOverRate = pi;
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
    invalidatePack(false);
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
    invalidatePack();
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
    invalidatePack();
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

// One frame before the voices run: each voice's input from the mixed previous outputs, and the
// frame's output from their rotated sum through the low shelf.
[[gnu::always_inline]] inline void Ensora::mixFrame(const float* const* inputs, float* const* outputs, unsigned int f,
                                                    DoublePair* in) noexcept
{
    const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
    const double polarity = m_polaritySign;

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
        // The last voice's gain is 0: it is heard only through the cross feedback. Its term,
        // a zero while its values are finite, is left out (the sum, never -0, keeps its bits),
        // so that a voice that cannot be heard never brings a NaN into the output either.
        if (i != kNumVoices - 1)
            wetSum += m_voiceGains[i] * m_rotators[i].rotate(polarity * m_previousOutputs[i] + in[i]);
    }

    const DoublePair shelf = wetShelf(wetSum, m_shelfG, m_shelfH, m_shelfLowPassGain, m_shelfBandGain, m_shelfS1, m_shelfS2);

    const DoublePair out = (m_voiceNormalisation * 0.707 * m_inputGain * m_wetGain) * shelf + m_dryGain * x;
    outputs[0][f] = static_cast<float>(out[0]);
    outputs[1][f] = static_cast<float>(out[1]);
}

void Ensora::processAudioInternal(const float* const* inputs, float* const* outputs, unsigned int frames)
{
    // Ramps end and start only at control steps, so a call ramps throughout or not at all, and
    // the lanes that move stay the same. Only the mode (its lane or its cross-fade) moves the
    // voices' LFO phases and shapes.
    if (!m_modeSmoother.ramping && !(m_smoother.ramping && m_smoother.deltas[kMode] != 0.0f)) {
        if (wideInstructionsEnabled())
            renderSteadyWide(inputs, outputs, frames);
        else
            renderSteadyBaseline(inputs, outputs, frames);
        return;
    }
    invalidatePack();
    for (unsigned int f = 0; f < frames; ++f) {
        processParameterValueSmoother();
        if (m_modeSmoother.ramping) {
            m_modeSmoother.onProcessSample();
            updateModeDependentValues();
        }
        DoublePair in[kNumVoices];
        mixFrame(inputs, outputs, f, in);

        for (int i = 0; i < kNumVoices; ++i)
            m_previousOutputs[i] = m_voices[i].process(in[i]);
    }
}

[[gnu::always_inline]] inline void Ensora::renderSteady(const float* const* inputs, float* const* outputs,
                                                        unsigned int frames) noexcept
{
    // The voices' modulation settings stay put over the call: the modulation runs for two voices
    // at a time (pairs 0-1, 2-3, 4-5 and 6 with a copy of itself) with its state in registers.
    constexpr int kPairs = (kNumVoices + 1) / 2;
    OscillatorPair mainLFO[kPairs], secondLFO[kPairs];
    __m128d secondOn[kPairs], level[kPairs], curvature[kPairs], smoothing[kPairs], keep[kPairs], depth[kPairs],
        base[kPairs], smoothed[kPairs];
    for (int p = 0; p < kPairs; ++p) {
        Voice& a = m_voices[2 * p];
        Voice& b = m_voices[std::min(2 * p + 1, kNumVoices - 1)];
        mainLFO[p] = gatherOscillators(a.mainOscillator(), b.mainOscillator());
        secondLFO[p] = gatherOscillators(a.secondOscillator(), b.secondOscillator());
        secondOn[p] = _mm_castsi128_pd(_mm_set_epi64x(b.secondLFOEnabled() ? -1 : 0, a.secondLFOEnabled() ? -1 : 0));
        level[p] = lanes(a.secondLevel(), b.secondLevel());
        curvature[p] = lanes(a.curvature(), b.curvature());
        smoothing[p] = lanes(a.smoothing(), b.smoothing());
        keep[p] = _mm_sub_pd(_mm_set1_pd(1.0), smoothing[p]);
        depth[p] = lanes(a.getDepth(), b.getDepth());
        base[p] = lanes(a.getBaseDelay(), b.getBaseDelay());
        smoothed[p] = lanes(a.smoothedModulation(), b.smoothedModulation());
    }
    const __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    // Amount and rate ramps move the voices' depths, rate ramps their LFO increments and second
    // LFO levels, delay ramps their base delays: those are taken again after every step.
    const bool ramping = m_smoother.ramping;
    const bool rateMoves = ramping && m_smoother.deltas[kRate] != 0.0f;
    const bool depthMoves = rateMoves || (ramping && m_smoother.deltas[kAmount] != 0.0f);
    const bool baseMoves = ramping && m_smoother.deltas[kDelay] != 0.0f;

    for (unsigned int f = 0; f < frames; ++f) {
        if (ramping) {
            processParameterValueSmoother();
            for (int p = 0; p < kPairs; ++p) {
                const Voice& a = m_voices[2 * p];
                const Voice& b = m_voices[std::min(2 * p + 1, kNumVoices - 1)];
                if (rateMoves) {
                    mainLFO[p].increment =
                        lanes(a.mainLFO().getPhaseIncrement(), b.mainLFO().getPhaseIncrement());
                    secondLFO[p].increment =
                        lanes(a.secondLFO().getPhaseIncrement(), b.secondLFO().getPhaseIncrement());
                    secondOn[p] = _mm_castsi128_pd(
                        _mm_set_epi64x(b.secondLFOEnabled() ? -1 : 0, a.secondLFOEnabled() ? -1 : 0));
                    level[p] = lanes(a.secondLevel(), b.secondLevel());
                }
                if (depthMoves)
                    depth[p] = lanes(a.getDepth(), b.getDepth());
                if (baseMoves)
                    base[p] = lanes(a.getBaseDelay(), b.getBaseDelay());
            }
        }
        // ChorusVoice::process's modulation: the delay each voice reads at this frame.
        alignas(16) double delays[2 * kPairs];
        for (int p = 0; p < kPairs; ++p) {
            const __m128d u = triangle(shaperInput(mainLFO[p]));
            advance(mainLFO[p], all);
            const __m128d v = sine(shaperInput(secondLFO[p]));
            advance(secondLFO[p], secondOn[p]);
            const __m128d c = _mm_and_pd(
                secondOn[p], _mm_mul_pd(level[p], _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.5), v), _mm_set1_pd(1.0))));
            const __m128d one = _mm_set1_pd(1.0);
            const __m128d shape = _mm_mul_pd(
                _mm_sub_pd(_mm_set1_pd(2.0), _mm_mul_pd(curvature[p], _mm_sub_pd(one, u))), _mm_add_pd(u, one));
            // x / 4 and x 0.25 round alike.
            const __m128d m = _mm_add_pd(_mm_mul_pd(shape, _mm_set1_pd(0.25)), c);
            smoothed[p] = _mm_add_pd(_mm_mul_pd(keep[p], m), _mm_mul_pd(smoothing[p], smoothed[p]));
            _mm_store_pd(delays + 2 * p, _mm_add_pd(_mm_mul_pd(smoothed[p], depth[p]), base[p]));
        }

        DoublePair in[kNumVoices];
        mixFrame(inputs, outputs, f, in);

        for (int i = 0; i < kNumVoices; ++i)
            m_previousOutputs[i] = m_voices[i].processAtDelay(in[i], delays[i]);
    }

    for (int p = 0; p < kPairs; ++p) {
        alignas(16) double phase[2], remaining[2], secondPhase[2], secondRemaining[2], modulation[2];
        _mm_store_pd(phase, mainLFO[p].phase);
        _mm_store_pd(remaining, mainLFO[p].remaining);
        _mm_store_pd(secondPhase, secondLFO[p].phase);
        _mm_store_pd(secondRemaining, secondLFO[p].remaining);
        _mm_store_pd(modulation, smoothed[p]);
        for (int lane = 0; lane < 2 && 2 * p + lane < kNumVoices; ++lane) {
            Voice& v = m_voices[2 * p + lane];
            v.mainOscillator().setRunState(phase[lane], remaining[lane]);
            v.secondOscillator().setRunState(secondPhase[lane], secondRemaining[lane]);
            v.setSmoothedModulation(modulation[lane]);
        }
    }
}

void Ensora::renderSteadyBaseline(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept
{
    invalidatePack();
    renderSteady(inputs, outputs, frames);
}

namespace {

// Two voices' stereo frames in one AVX register: (left A, right A, left B, right B). Only the
// AVX2 path below uses it.
using Quad = double __attribute__((vector_size(32)));

[[gnu::always_inline, gnu::target("avx2")]] inline Quad quadOf(DoublePair a, DoublePair b) noexcept
{
    return reinterpret_cast<Quad>(_mm256_set_m128d(reinterpret_cast<__m128d>(b), reinterpret_cast<__m128d>(a)));
}
[[gnu::always_inline, gnu::target("avx2")]] inline DoublePair lowPair(Quad q) noexcept
{
    return reinterpret_cast<DoublePair>(_mm256_castpd256_pd128(reinterpret_cast<__m256d>(q)));
}
[[gnu::always_inline, gnu::target("avx2")]] inline DoublePair highPair(Quad q) noexcept
{
    return reinterpret_cast<DoublePair>(_mm256_extractf128_pd(reinterpret_cast<__m256d>(q), 1));
}
// Four voices' stereo frames in one register of eight doubles (voices 0-3, or 4, 5, 6 and a spare
// copy of voice 6), for the AVX-512 frames. Generic vector operations, lowered where the frames
// are built for AVX-512; macros, so that no function passes the wide type by value.
using Oct = double __attribute__((vector_size(64)));
#define ENSORA_OCT(low, high) __builtin_shufflevector((low), (high), 0, 1, 2, 3, 4, 5, 6, 7)
#define ENSORA_LOW_QUAD(o) __builtin_shufflevector((o), (o), 0, 1, 2, 3)
#define ENSORA_HIGH_QUAD(o) __builtin_shufflevector((o), (o), 4, 5, 6, 7)
// A pair's 16 bytes into all four of an Oct's pairs in one broadcast from memory. GCC's generic
// form loads and shuffles; the 32-bit form of the instruction needs AVX-512F only (the 64-bit one
// needs DQ, which the wide frames' check does not ask for). Clang refuses a 512-bit asm operand
// inside the frames' AVX2-targeted lambdas, and makes the broadcast itself.
#if defined(__clang__)
#define ENSORA_BROADCAST_PAIR(dst, pair)                                                                    \
    do {                                                                                                    \
        const DoublePair broadcastPair_ = (pair);                                                           \
        (dst) = __builtin_shufflevector(broadcastPair_, broadcastPair_, 0, 1, 0, 1, 0, 1, 0, 1);            \
    } while (0)
#else
#define ENSORA_BROADCAST_PAIR(dst, pair) asm("vbroadcastf32x4 %1, %0" : "=v"(dst) : "m"(pair))
#endif
// Four frames' values, each in its frame's two lanes.
#define ENSORA_SPREAD(q) __builtin_shufflevector((q), (q), 0, 0, 1, 1, 2, 2, 3, 3)
// Four frames rounded, their channels side by side.
using Float8 = float __attribute__((vector_size(32)));
// A voice's four stereo frames from its line (aligned to 16 bytes only).
[[gnu::always_inline, gnu::target("avx2")]] inline void loadFourFrames(const DoublePair* p, Oct& frames) noexcept
{
    std::memcpy(&frames, p, sizeof frames);
}
#define ENSORA_PAIR_ALL(o, k) __builtin_shufflevector((o), (o), 2 * (k), 2 * (k) + 1, 2 * (k), 2 * (k) + 1, \
                                                      2 * (k), 2 * (k) + 1, 2 * (k), 2 * (k) + 1)

// Each voice's left / right value in both of its lanes.
[[gnu::always_inline, gnu::target("avx2")]] inline Quad leftOfEach(Quad q) noexcept
{
    return reinterpret_cast<Quad>(_mm256_permute_pd(reinterpret_cast<__m256d>(q), 0x0));
}
[[gnu::always_inline, gnu::target("avx2")]] inline Quad rightOfEach(Quad q) noexcept
{
    return reinterpret_cast<Quad>(_mm256_permute_pd(reinterpret_cast<__m256d>(q), 0xf));
}

// ChorusVoice::filterAndWrite's filter, lane by lane (V a Quad or a DoublePair).
template <class V>
[[gnu::always_inline, gnu::target("avx2")]] inline V voiceFilter(V in, V g, V h, V& s1, V& s2, V lowPassGain,
                                                                 V highPassGain) noexcept
{
    const V bp = ((in - s2) * g + s1) * h;
    s1 = 2.0 * bp - s1;
    const V s2n = s2 + 2.0 * g * bp;
    const V lp = (s2 + s2n) * 0.5;
    s2 = s2n;
    const V hp = in - 1.4142135623730951 * bp - lp;
    return lowPassGain * lp + highPassGain * hp;
}

// ChorusVoice::read's four-point interpolation, lane by lane.
template <class V>
[[gnu::always_inline, gnu::target("avx2")]] inline V catmullRom(V p3, V p2, V p1, V p0, V f) noexcept
{
    const V c1 = 0.5 * (p2 - p0);
    const V c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
    const V c3 = 0.5 * (p3 - p0) + 1.5 * (p1 - p2);
    return p1 + f * c1 + (f * f) * c2 + (f * f * f) * c3;
}

// ChorusVoice::filterAndWrite's write, for every voice at the write position they share, once
// their frames are in the first copy of their lines. Reads start inside the first copy, so of the
// second copy only its first three frames are ever read: only those are written (the rest is
// never touched again, which keeps that memory out of the cache).
[[gnu::always_inline]] inline void finishWrites(DoublePair* const (&line)[Ensora::kNumVoices], unsigned& at) noexcept
{
    if (at < 3) [[unlikely]]
        for (DoublePair* l : line)
            l[at + Ensora::Voice::kLineFrames] = l[at];
    at = (at + 1) & Ensora::Voice::kMask;
}

// ChorusVoice::read's positions for four voices at delays d with newest write indexes `newest`
// (where their four frames start), and the fractions. The index is truncated to 32 bits, which
// keep the bits the mask takes (a NaN's index as well). The delays are above 0 and stay far inside
// the int range, where d less d rounded toward zero is the fraction read takes (for a NaN too).
using Index4 = std::int32_t __attribute__((vector_size(16)));
[[gnu::always_inline, gnu::target("avx2")]] inline Quad readPoints(Quad d, Index4 newest, Index4& position) noexcept
{
    const Index4 i = __builtin_convertvector(d, Index4);
    position = (newest - 2 - i) & static_cast<std::int32_t>(Ensora::Voice::kMask);
    const __m256d whole = _mm256_round_pd(reinterpret_cast<__m256d>(d), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return d - reinterpret_cast<Quad>(whole);
}

// The modulation of four voices, as OscillatorPair's steps above, one AVX register per value.
struct OscillatorQuad {
    __m256d phase, remaining, increment, offset, step, direction;
};

[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadLanes(double a, double b, double c, double d) noexcept
{
    return _mm256_setr_pd(a, b, c, d);
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadSelect(__m256d mask, __m256d a, __m256d b) noexcept
{
    return _mm256_blendv_pd(b, a, mask);
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadShaperInput(const OscillatorQuad& o) noexcept
{
    const __m256d x = _mm256_add_pd(o.phase, o.offset);
    const __m256d one = _mm256_set1_pd(1.0);
    return quadSelect(_mm256_cmp_pd(x, one, _CMP_NLT_US), _mm256_sub_pd(x, one), x);
}
[[gnu::always_inline, gnu::target("avx2")]] inline void quadAdvance(OscillatorQuad& o, __m256d active) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d c = _mm256_min_pd(o.step, o.remaining);
    const __m256d remaining = _mm256_sub_pd(o.remaining, c);
    __m256d p = _mm256_add_pd(_mm256_add_pd(o.phase, o.increment), _mm256_mul_pd(c, o.direction));
    p = quadSelect(_mm256_cmp_pd(p, one, _CMP_GT_OS), _mm256_sub_pd(p, one),
                   quadSelect(_mm256_cmp_pd(p, _mm256_setzero_pd(), _CMP_LT_OS), _mm256_add_pd(p, one), p));
    o.remaining = quadSelect(active, remaining, o.remaining);
    o.phase = quadSelect(active, p, o.phase);
}
// quadAdvance once nothing is left to catch up: remaining +0 and step above 0 keep the catch-up
// c at +0, so remaining stays +0, and c x direction (direction finite) is a zero, which leaves
// phase + increment as it is (with increment above 0 that sum is never -0). From a phase of 0
// or more that sum is above 0, and above 1 it loses exactly 1: the phase never goes below 0.
[[gnu::always_inline, gnu::target("avx2")]] inline void quadAdvanceCaughtUp(OscillatorQuad& o, __m256d active) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d p = _mm256_add_pd(o.phase, o.increment);
    p = quadSelect(_mm256_cmp_pd(p, one, _CMP_GT_OS), _mm256_sub_pd(p, one), p);
    o.phase = quadSelect(active, p, o.phase);
}
// quadAdvanceCaughtUp with every lane active.
[[gnu::always_inline, gnu::target("avx2")]] inline void quadAdvanceCaughtUpAll(OscillatorQuad& o) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d p = _mm256_add_pd(o.phase, o.increment);
    o.phase = quadSelect(_mm256_cmp_pd(p, one, _CMP_GT_OS), _mm256_sub_pd(p, one), p);
}
[[gnu::always_inline, gnu::target("avx2")]] inline bool caughtUp(const OscillatorQuad& o) noexcept
{
    const __m256i remaining = _mm256_castpd_si256(o.remaining);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d finite = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), o.direction),
                                         _mm256_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
    const __m256d positive = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(o.step, zero, _CMP_GT_OQ), _mm256_cmp_pd(o.increment, zero, _CMP_GT_OQ)),
        _mm256_cmp_pd(o.phase, zero, _CMP_GE_OQ));
    return _mm256_testz_si256(remaining, remaining) && _mm256_movemask_pd(_mm256_and_pd(finite, positive)) == 0xf;
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadTriangle(__m256d p) noexcept
{
    const __m256d d = _mm256_sub_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(_mm256_set1_pd(4.0), p));
    return _mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_andnot_pd(_mm256_set1_pd(-0.0), d));
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadSine(__m256d p) noexcept
{
    const __m256d t = quadTriangle(p);
    const __m256d t2 = _mm256_mul_pd(t, t);
    const __m256d inner =
        _mm256_add_pd(_mm256_set1_pd(-0.641592653589793), _mm256_mul_pd(t2, _mm256_set1_pd(0.0707963267948966)));
    return _mm256_mul_pd(t, _mm256_add_pd(_mm256_set1_pd(1.5707963267949), _mm256_mul_pd(t2, inner)));
}

[[gnu::always_inline, gnu::target("avx2")]] inline OscillatorQuad gatherOscillatorQuad(
    const utility::PhaseOscillator& a, const utility::PhaseOscillator& b, const utility::PhaseOscillator& c,
    const utility::PhaseOscillator& d) noexcept
{
    return {quadLanes(a.getPhase(), b.getPhase(), c.getPhase(), d.getPhase()),
            quadLanes(a.getCatchUpRemaining(), b.getCatchUpRemaining(), c.getCatchUpRemaining(),
                      d.getCatchUpRemaining()),
            quadLanes(a.getPhaseIncrement(), b.getPhaseIncrement(), c.getPhaseIncrement(), d.getPhaseIncrement()),
            quadLanes(a.getPhaseOffset(), b.getPhaseOffset(), c.getPhaseOffset(), d.getPhaseOffset()),
            quadLanes(a.getCatchUpStep(), b.getCatchUpStep(), c.getCatchUpStep(), d.getCatchUpStep()),
            quadLanes(a.getCatchUpDirection(), b.getCatchUpDirection(), c.getCatchUpDirection(),
                      d.getCatchUpDirection())};
}
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d quadMask(bool a, bool b, bool c, bool d) noexcept
{
    return _mm256_castsi256_pd(_mm256_setr_epi64x(a ? -1 : 0, b ? -1 : 0, c ? -1 : 0, d ? -1 : 0));
}

// The second LFOs of both quads in one register: at rest the voices whose second LFOs run often
// share one (each of its fields and its level the same bits: the same ratios, phases and
// amounts), and in every mode at most four distinct ones run. Their values then come from four
// lanes, moved into each quad's lanes by `from` (and cleared where the quad's LFO is off).
struct SecondLFOs {
    OscillatorQuad osc;
    __m256d level;
    __m256i from[2];
    // The distinct running LFOs (0: none runs).
    int count;
};

// Rows to columns: four registers of four doubles (a value of four lanes each) become four
// registers of one lane's four values each.
[[gnu::always_inline, gnu::target("avx2")]] inline void transpose(__m256d (&r)[4]) noexcept
{
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Gathers the distinct running second LFOs of both quads; false when there are more than four.
// Each lane's seven values (and a zero) sit in two registers, so that lanes compare in a few
// instructions, to the bit.
[[gnu::always_inline, gnu::target("avx2")]] inline bool gatherSecondLFOs(const OscillatorQuad (&o)[2],
                                                                        const __m256d (&on)[2],
                                                                        const __m256d (&level)[2],
                                                                        SecondLFOs& s) noexcept
{
    // key[0][q * 4 + lane]: the lane's phase, remaining, increment and offset; key[1]: its step,
    // direction, level and a zero.
    __m256d key[2][8];
    for (int q = 0; q < 2; ++q) {
        __m256d low[4] = {o[q].phase, o[q].remaining, o[q].increment, o[q].offset};
        __m256d high[4] = {o[q].step, o[q].direction, level[q], _mm256_setzero_pd()};
        transpose(low);
        transpose(high);
        for (int lane = 0; lane < 4; ++lane) {
            key[0][4 * q + lane] = low[lane];
            key[1][4 * q + lane] = high[lane];
        }
    }
    const auto same = [&key](int a, int b) __attribute__((always_inline, target("avx2"))) {
        const __m256i low = _mm256_cmpeq_epi64(_mm256_castpd_si256(key[0][a]), _mm256_castpd_si256(key[0][b]));
        const __m256i high = _mm256_cmpeq_epi64(_mm256_castpd_si256(key[1][a]), _mm256_castpd_si256(key[1][b]));
        return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(low, high))) == 0xf;
    };
    // The lane each distinct LFO's values come from.
    int source[4] = {};
    alignas(32) std::int32_t from[2][8] = {};
    int count = 0;
    for (int q = 0; q < 2; ++q) {
        const int enabled = _mm256_movemask_pd(on[q]);
        for (int lane = 0; lane < 4; ++lane) {
            if (!(enabled & (1 << lane)))
                continue;
            const int at = 4 * q + lane;
            int match = -1;
            for (int c = 0; c < count && match < 0; ++c)
                if (same(source[c], at))
                    match = c;
            if (match < 0) {
                if (count == 4)
                    return false;
                source[count] = at;
                match = count++;
            }
            from[q][2 * lane] = 2 * match;
            from[q][2 * lane + 1] = 2 * match + 1;
        }
    }
    // Unused lanes repeat the first, so that every lane runs on a running LFO's values.
    __m256d low[4], high[4];
    for (int c = 0; c < 4; ++c) {
        low[c] = key[0][source[c < count ? c : 0]];
        high[c] = key[1][source[c < count ? c : 0]];
    }
    transpose(low);
    transpose(high);
    s.osc = {low[0], low[1], low[2], low[3], high[0], high[1]};
    s.level = high[2];
    s.from[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(from[0]));
    s.from[1] = _mm256_load_si256(reinterpret_cast<const __m256i*>(from[1]));
    s.count = count;
    return true;
}

// Field by field: copied whole, these structures went through slow string moves.
[[gnu::always_inline, gnu::target("avx2")]] inline void copy(const OscillatorQuad& from, OscillatorQuad& to) noexcept
{
    to.phase = from.phase;
    to.remaining = from.remaining;
    to.increment = from.increment;
    to.offset = from.offset;
    to.step = from.step;
    to.direction = from.direction;
}
[[gnu::always_inline, gnu::target("avx2")]] inline void clear(SecondLFOs& s) noexcept
{
    const __m256d zero = _mm256_setzero_pd();
    s.osc = {zero, zero, zero, zero, zero, zero};
    s.level = zero;
    s.from[0] = s.from[1] = _mm256_setzero_si256();
    s.count = 0;
}
[[gnu::always_inline, gnu::target("avx2")]] inline void copy(const SecondLFOs& from, SecondLFOs& to) noexcept
{
    copy(from.osc, to.osc);
    to.level = from.level;
    to.from[0] = from.from[0];
    to.from[1] = from.from[1];
    to.count = from.count;
}

// Where each voice reads a frame once the frame has been written: its four points' positions in
// the line and the fraction, in the modulation's lanes (voices 0, 2, 1, 3 and 4, 6, 5, 6).
struct FrameReads {
    Quad fraction[2];
    Index4 position[2];
};

// The modulation ahead of the AVX-512 frames: the wide frames' state and settings of both quads,
// and how their second LFOs run.
struct ModulationAhead {
    enum Second : int { kNone, kShared, kSharedUnwrapped, kEach };
    OscillatorQuad* mainLFO;
    OscillatorQuad* secondLFO;
    SecondLFOs* shared;
    __m256d* smoothed;
    const __m256d *secondOn, *level, *curvature, *smoothing, *keep, *depth, *base;
    // Each frame's depths where a ramp moves them, else null.
    const __m256d (*depthAt)[2];
    bool caughtUp;
    Second second;
    // Each frame's input in doubles times the input gain and, where dryTerm is set, times the dry
    // gain (the input gain 1 where the frames take theirs one by one), frame by frame.
    const float* const* inputs;
    double inputGain, dryGain;
    DoublePair *inputTerm, *dryTerm;
    // Where set, the frames' own input gains from *inputGainsAt on (a feedback ramp's), padded to
    // whole eights, in place of inputGain.
    const double* const* inputGainsAt;
    // Whether modulateAhead tells if a read reaches the frame its own frame writes (the frames at
    // rest ask; with depthAt, an amount ramp's, it always tells).
    bool reach;
};

// The quads' steps above with both quads in one register (lanes 0-3 quad 0, 4-7 quad 1), lane by
// lane the same operations.
#define ENSORA_TARGET_WIDER gnu::target("avx2,avx512f,avx512vl")
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d bothQuads(__m256d low, __m256d high) noexcept
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline void splitQuads(__m512d v, __m256d& low, __m256d& high) noexcept
{
    low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
struct OscillatorOct {
    __m512d phase, remaining, increment, offset, step, direction;
};
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline OscillatorOct octOf(const OscillatorQuad* o) noexcept
{
    return {bothQuads(o[0].phase, o[1].phase),         bothQuads(o[0].remaining, o[1].remaining),
            bothQuads(o[0].increment, o[1].increment), bothQuads(o[0].offset, o[1].offset),
            bothQuads(o[0].step, o[1].step),           bothQuads(o[0].direction, o[1].direction)};
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d octShaperInput(const OscillatorOct& o) noexcept
{
    const __m512d x = _mm512_add_pd(o.phase, o.offset);
    const __m512d one = _mm512_set1_pd(1.0);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, one, _CMP_NLT_US), x, _mm512_sub_pd(x, one));
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline void octAdvance(OscillatorOct& o, __mmask8 active) noexcept
{
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d c = _mm512_maskz_min_pd(0xff, o.step, o.remaining);
    const __m512d remaining = _mm512_sub_pd(o.remaining, c);
    __m512d p = _mm512_add_pd(_mm512_add_pd(o.phase, o.increment), _mm512_mul_pd(c, o.direction));
    const __mmask8 below = _mm512_cmp_pd_mask(p, _mm512_setzero_pd(), _CMP_LT_OS);
    const __mmask8 above = _mm512_cmp_pd_mask(p, one, _CMP_GT_OS);
    p = _mm512_mask_blend_pd(above, _mm512_mask_blend_pd(below, p, _mm512_add_pd(p, one)), _mm512_sub_pd(p, one));
    o.remaining = _mm512_mask_blend_pd(active, o.remaining, remaining);
    o.phase = _mm512_mask_blend_pd(active, o.phase, p);
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline void octAdvanceCaughtUp(OscillatorOct& o, __mmask8 active) noexcept
{
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d p = _mm512_add_pd(o.phase, o.increment);
    p = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(p, one, _CMP_GT_OS), p, _mm512_sub_pd(p, one));
    o.phase = _mm512_mask_blend_pd(active, o.phase, p);
}
// quadAdvanceCaughtUpAll's step, its wrap a vector compare and vblendvpd: built for AVX-512VL, GCC
// lowers quadSelect's blend into a compare into a mask register and a masked add, whose latency
// (about 11 cycles here against 8) then sits on the phase's chain from frame to frame.
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m256d blendOnSign(__m256d mask, __m256d a, __m256d b) noexcept
{
    __m256d r;
    asm("vblendvpd %3, %2, %1, %0" : "=x"(r) : "x"(b), "x"(a), "x"(mask));
    return r;
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m256d stepCaughtUp(__m256d phase, __m256d increment) noexcept
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d p = _mm256_add_pd(phase, increment);
    return blendOnSign(_mm256_cmp_pd(p, one, _CMP_GT_OS), _mm256_sub_pd(p, one), p);
}
// stepCaughtUp on eight lanes.
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d stepCaughtUpWider(__m512d phase, __m512d increment) noexcept
{
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d p = _mm512_add_pd(phase, increment);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(p, one, _CMP_GT_OS), p, _mm512_sub_pd(p, one));
}
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d octTriangle(__m512d p) noexcept
{
    const __m512d d = _mm512_sub_pd(_mm512_set1_pd(2.0), _mm512_mul_pd(_mm512_set1_pd(4.0), p));
    const __m512i magnitude =
        _mm512_maskz_andnot_epi64(0xff, _mm512_castpd_si512(_mm512_set1_pd(-0.0)), _mm512_castpd_si512(d));
    return _mm512_sub_pd(_mm512_set1_pd(1.0), _mm512_castsi512_pd(magnitude));
}
// 0.5 x quadSine on eight lanes: its constants halved, which scales each rounding by a power of
// two, so the same bits as the product without the multiply.
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d octHalfSine(__m512d p) noexcept
{
    const __m512d t = octTriangle(p);
    const __m512d t2 = _mm512_mul_pd(t, t);
    const __m512d inner = _mm512_add_pd(_mm512_set1_pd(0.5 * -0.641592653589793),
                                        _mm512_mul_pd(t2, _mm512_set1_pd(0.5 * 0.0707963267948966)));
    return _mm512_mul_pd(t, _mm512_add_pd(_mm512_set1_pd(0.5 * 1.5707963267949), _mm512_mul_pd(t2, inner)));
}

// The most frames modulateAhead takes at once.
constexpr unsigned kModulationAhead = 16;

// The wide frames' modulate and placeReads for `count` frames, the first written at `at`.
template <bool kCaughtUp, ModulationAhead::Second kSecond, bool kDepthAt, bool kReach>
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline bool modulateAheadFrames(const ModulationAhead& m, unsigned at,
                                                                           unsigned count, FrameReads* reads) noexcept
{
    OscillatorOct mainLFO = octOf(m.mainLFO);
    OscillatorOct secondLFO = {};
    OscillatorQuad shared = {};
    __m512i from = _mm512_setzero_si512();
    __m256d sharedLevel = _mm256_setzero_pd();
    if constexpr (kSecond == ModulationAhead::kEach) {
        secondLFO = octOf(m.secondLFO);
    } else if constexpr (kSecond != ModulationAhead::kNone) {
        copy(m.shared->osc, shared);
        sharedLevel = m.shared->level;
        // permutevar8x32's pairs of indexes (2k, 2k + 1) as the index k of a double.
        const __m256i low = _mm256_set1_epi64x(0xffffffff);
        from = __builtin_shufflevector(_mm256_srli_epi64(_mm256_and_si256(m.shared->from[0], low), 1),
                                       _mm256_srli_epi64(_mm256_and_si256(m.shared->from[1], low), 1), 0, 1, 2, 3,
                                       4, 5, 6, 7);
    }
    const __m512d on = bothQuads(m.secondOn[0], m.secondOn[1]);
    const __mmask8 onMask = _mm512_test_epi64_mask(_mm512_castpd_si512(on), _mm512_castpd_si512(on));
    const __m512d level = bothQuads(m.level[0], m.level[1]);
    // The shape's 0.25 taken into its first factor: 0.25 (2 - c (1 - u)) is 0.5 - (0.25 c)(1 - u),
    // products by a power of two, so the same bits.
    const __m512d quarterCurvature = _mm512_mul_pd(bothQuads(m.curvature[0], m.curvature[1]), _mm512_set1_pd(0.25));
    const __m512d smoothing = bothQuads(m.smoothing[0], m.smoothing[1]);
    const __m512d keep = bothQuads(m.keep[0], m.keep[1]);
    const __m512d base = bothQuads(m.base[0], m.base[1]);
    __m512d depth = bothQuads(m.depth[0], m.depth[1]);
    __m512d smoothed = bothQuads(m.smoothed[0], m.smoothed[1]);
    const __m512d one = _mm512_set1_pd(1.0);
    __m512d modAt[kModulationAhead];
    // The main LFOs' part of frame k with the second LFOs' c.
    const auto mainFrame = [&](unsigned k, __m512d c)
                               __attribute__((always_inline, target("avx2,avx512f,avx512vl"))) {
        const __m512d u = octTriangle(octShaperInput(mainLFO));
        if constexpr (kCaughtUp)
            octAdvanceCaughtUp(mainLFO, 0xff);
        else
            octAdvance(mainLFO, 0xff);
        const __m512d quarterShape = _mm512_mul_pd(
            _mm512_sub_pd(_mm512_set1_pd(0.5), _mm512_mul_pd(quarterCurvature, _mm512_sub_pd(one, u))),
            _mm512_add_pd(u, one));
        modAt[k] = _mm512_add_pd(quarterShape, c);
    };
    constexpr bool kTwoFramesOfSecond =
        kCaughtUp && (kSecond == ModulationAhead::kShared || kSecond == ModulationAhead::kSharedUnwrapped);
    if constexpr (kTwoFramesOfSecond) {
        // At most four shared LFOs fill half a register: two frames' phases (k low, k + 1 high)
        // share each shaper and sine, and two steps take them on to frames k + 2 and k + 3.
        const __m512d increment = bothQuads(shared.increment, shared.increment);
        const __m512d offset = bothQuads(shared.offset, shared.offset);
        const __m512d twoLevel = bothQuads(sharedLevel, sharedLevel);
        __m512d phases = bothQuads(shared.phase, stepCaughtUp(shared.phase, shared.increment));
        const __m512i fromNext = _mm512_add_epi64(from, _mm512_set1_epi64(4));
        __m512d last = phases;
        for (unsigned k = 0; k < count; k += 2) {
            __m512d x = phases;
            if constexpr (kSecond == ModulationAhead::kShared) {
                x = _mm512_add_pd(phases, offset);
                x = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, one, _CMP_NLT_US), x, _mm512_sub_pd(x, one));
            }
            const __m512d second = _mm512_mul_pd(twoLevel, _mm512_add_pd(octHalfSine(x), one));
            last = phases;
            phases = stepCaughtUpWider(stepCaughtUpWider(phases, increment), increment);
            mainFrame(k, _mm512_maskz_permutexvar_pd(onMask, from, second));
            if (k + 1 < count)
                mainFrame(k + 1, _mm512_maskz_permutexvar_pd(onMask, fromNext, second));
        }
        // The phase after `count` frames: the low half after an even count, else the high half of
        // the last pair.
        __m256d low, high;
        splitQuads(count % 2 == 0 ? phases : last, low, high);
        shared.phase = count % 2 == 0 ? low : high;
    }
    for (unsigned k = 0; k < count && !kTwoFramesOfSecond; ++k) {
        __m512d c;
        if constexpr (kSecond == ModulationAhead::kNone) {
            c = _mm512_setzero_pd();
        } else if constexpr (kSecond == ModulationAhead::kEach) {
            const __m512d halfV = octHalfSine(octShaperInput(secondLFO));
            if constexpr (kCaughtUp)
                octAdvanceCaughtUp(secondLFO, onMask);
            else
                octAdvance(secondLFO, onMask);
            c = _mm512_castsi512_pd(_mm512_and_si512(
                _mm512_castpd_si512(on),
                _mm512_castpd_si512(_mm512_mul_pd(
                    level, _mm512_add_pd(halfV, one)))));
        } else {
            const __m256d v = quadSine(kSecond == ModulationAhead::kSharedUnwrapped ? shared.phase
                                                                                   : quadShaperInput(shared));
            if constexpr (kCaughtUp)
                shared.phase = stepCaughtUp(shared.phase, shared.increment);
            else
                quadAdvance(shared, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            const __m256d sharedSecond = _mm256_mul_pd(
                sharedLevel, _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), v), _mm256_set1_pd(1.0)));
            // from's indexes stay below 4: the quad alone in the register's low half serves. The
            // lanes off take +0, as the and with `on` gives them.
            c = _mm512_maskz_permutexvar_pd(onMask, from, _mm512_castpd256_pd512(sharedSecond));
        }
        mainFrame(k, c);
    }
    // The smoothing and the reads in a loop of their own: the modulation above depends only on the
    // phases, so its long chains overlap from frame to frame. readPoints: the newest frame is the
    // one written at `at` + k; its index less 2 counts on from frame to frame (the mask takes the
    // low bits, which wrap alike).
    __m256i newestLess2 = _mm256_set1_epi32(static_cast<std::int32_t>(at + 1 - 2));
    // Where kReach, of each read's index i less 3 (unsigned) the largest: above kMask - 4 (i below 3
    // or above kMask - 1, a NaN's index too) a read may reach the frame written in its own frame.
    __m256i reach = _mm256_setzero_si256();
    for (unsigned k = 0; k < count; ++k) {
        smoothed = _mm512_add_pd(_mm512_mul_pd(keep, modAt[k]), _mm512_mul_pd(smoothing, smoothed));
        if constexpr (kDepthAt)
            depth = bothQuads(m.depthAt[k][0], m.depthAt[k][1]);
        const __m512d d = _mm512_add_pd(_mm512_mul_pd(smoothed, depth), base);
        const __m256i i = _mm512_maskz_cvttpd_epi32(0xff, d);
        const __m256i position = _mm256_and_si256(_mm256_sub_epi32(newestLess2, i),
                                                  _mm256_set1_epi32(static_cast<std::int32_t>(Ensora::Voice::kMask)));
        newestLess2 = _mm256_add_epi32(newestLess2, _mm256_set1_epi32(1));
        if constexpr (kReach)
            reach = _mm256_max_epu32(reach, _mm256_sub_epi32(i, _mm256_set1_epi32(3)));
        const __m512d whole = _mm512_maskz_roundscale_pd(0xff, d, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        _mm512_storeu_pd(reinterpret_cast<double*>(reads[k].fraction), _mm512_sub_pd(d, whole));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(reads[k].position), position);
    }
    splitQuads(mainLFO.phase, m.mainLFO[0].phase, m.mainLFO[1].phase);
    splitQuads(mainLFO.remaining, m.mainLFO[0].remaining, m.mainLFO[1].remaining);
    if constexpr (kSecond == ModulationAhead::kEach) {
        splitQuads(secondLFO.phase, m.secondLFO[0].phase, m.secondLFO[1].phase);
        splitQuads(secondLFO.remaining, m.secondLFO[0].remaining, m.secondLFO[1].remaining);
    } else if constexpr (kSecond != ModulationAhead::kNone) {
        m.shared->osc.phase = shared.phase;
        m.shared->osc.remaining = shared.remaining;
    }
    splitQuads(smoothed, m.smoothed[0], m.smoothed[1]);
    if constexpr (!kReach)
        return false;
    const __m256i bound = _mm256_set1_epi32(static_cast<std::int32_t>(Ensora::Voice::kMask - 4));
    const __m256i within = _mm256_cmpeq_epi32(_mm256_max_epu32(reach, bound), bound);
    return _mm256_movemask_epi8(within) == -1;
}

template <bool kDepthAt, bool kReach>
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline bool modulateAheadOf(const ModulationAhead& m, unsigned at,
                                                                       unsigned count, FrameReads* reads) noexcept
{
    using S = ModulationAhead;
    switch (m.second) {
    case S::kNone:
        return m.caughtUp ? modulateAheadFrames<true, S::kNone, kDepthAt, kReach>(m, at, count, reads)
                          : modulateAheadFrames<false, S::kNone, kDepthAt, kReach>(m, at, count, reads);
    case S::kShared:
        return m.caughtUp ? modulateAheadFrames<true, S::kShared, kDepthAt, kReach>(m, at, count, reads)
                          : modulateAheadFrames<false, S::kShared, kDepthAt, kReach>(m, at, count, reads);
    case S::kSharedUnwrapped:
        return m.caughtUp ? modulateAheadFrames<true, S::kSharedUnwrapped, kDepthAt, kReach>(m, at, count, reads)
                          : modulateAheadFrames<false, S::kSharedUnwrapped, kDepthAt, kReach>(m, at, count, reads);
    default:
        return m.caughtUp ? modulateAheadFrames<true, S::kEach, kDepthAt, kReach>(m, at, count, reads)
                          : modulateAheadFrames<false, S::kEach, kDepthAt, kReach>(m, at, count, reads);
    }
}

// A call per run of frames: the frames' template is built for AVX2 as well, and takes no AVX-512
// operation itself. True where no read of the run reaches the frame its own frame writes: the
// frames may then read before they write.
[[gnu::noinline, ENSORA_TARGET_WIDER]] bool modulateAhead(const ModulationAhead& m, unsigned first, unsigned at,
                                                         unsigned count, FrameReads* reads) noexcept
{
    if (m.inputs) {
        // Frames first to first + count: the channels in doubles, their pairs, the products.
        const __m512d inputGain = _mm512_set1_pd(m.inputGain), dryGain = _mm512_set1_pd(m.dryGain);
        const double* const gains = m.inputGainsAt ? *m.inputGainsAt : nullptr;
        for (unsigned k = 0; k < count; k += 8) {
            const __mmask8 in = static_cast<__mmask8>(count - k >= 8 ? 0xffu : (1u << (count - k)) - 1u);
            const __m512d left = _mm512_maskz_cvtps_pd(0xff, _mm256_maskz_loadu_ps(in, m.inputs[0] + first + k));
            const __m512d right = _mm512_maskz_cvtps_pd(0xff, _mm256_maskz_loadu_ps(in, m.inputs[1] + first + k));
            // The frames' pairs in frame order: an interleave as cheap as the unpacks, and the
            // frames then find their terms without working out a slot.
            const __m512d firstFour = _mm512_permutex2var_pd(left, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), right);
            const __m512d lastFour = _mm512_permutex2var_pd(left, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), right);
            __m512d firstGain = inputGain, lastGain = inputGain;
            if (gains) {
                // Each frame's gain in its frame's two lanes.
                const __m512d eight = _mm512_loadu_pd(gains + k);
                firstGain = _mm512_maskz_permutexvar_pd(0xff, _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3), eight);
                lastGain = _mm512_maskz_permutexvar_pd(0xff, _mm512_setr_epi64(4, 4, 5, 5, 6, 6, 7, 7), eight);
            }
            double* const input = reinterpret_cast<double*>(m.inputTerm + k);
            _mm512_store_pd(input, _mm512_mul_pd(firstGain, firstFour));
            _mm512_store_pd(input + 8, _mm512_mul_pd(lastGain, lastFour));
            if (!m.dryTerm)
                continue;
            double* const dry = reinterpret_cast<double*>(m.dryTerm + k);
            _mm512_store_pd(dry, _mm512_mul_pd(dryGain, firstFour));
            _mm512_store_pd(dry + 8, _mm512_mul_pd(dryGain, lastFour));
        }
    }
    if (m.depthAt)
        return modulateAheadOf<true, true>(m, at, count, reads);
    if (m.reach)
        return modulateAheadOf<false, true>(m, at, count, reads);
    return modulateAheadOf<false, false>(m, at, count, reads);
}

// WideMath's logWide and expWide for eight doubles per AVX-512 register: the same operations
// lane by lane, so the same bits. Here rather than in a header because AVX-512F brings fused
// multiply-adds: the bits hold only where the includer builds without contraction, as this
// library does. GCC 12's unmasked forms of some AVX-512 intrinsics pass an undefined value that
// -Wmaybe-uninitialized reports; their zero-masked forms with every lane set give the same results.
template <class F>
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d patchWider(__m512d result, __m512d x, __mmask8 inRange,
                                                                     F f) noexcept
{
    if (inRange == 0xff) [[likely]]
        return result;
    alignas(64) double lanes[8], in[8];
    _mm512_store_pd(lanes, result);
    _mm512_store_pd(in, x);
    for (int i = 0; i < 8; ++i)
        if ((inRange & (1u << i)) == 0)
            lanes[i] = f(in[i]);
    return _mm512_load_pd(lanes);
}

[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline __m512d logWider(__m512d x) noexcept
{
    const auto mul = _mm512_mul_pd;
    const auto add = _mm512_add_pd;
    const auto sub = _mm512_sub_pd;
    const auto c = _mm512_set1_pd;
    const auto q = _mm512_set1_epi64;
    const __mmask8 inRange = _mm512_cmp_pd_mask(x, c(2.2250738585072014e-308), _CMP_GE_OQ) &
                             _mm512_cmp_pd_mask(x, c(1.7976931348623157e308), _CMP_LE_OQ);
    const __m512i bits = _mm512_castpd_si512(_mm512_mask_blend_pd(inRange, c(1.0), x));
    const __m512i word = _mm512_maskz_srli_epi64(0xff, bits, 32);
    const __m512i mantissaHigh = _mm512_and_si512(word, q(0x000fffff));
    const __m512i down = _mm512_and_si512(_mm512_add_epi64(mantissaHigh, q(0x95f64)), q(0x100000));
    const __m512i k = _mm512_add_epi64(_mm512_sub_epi64(_mm512_maskz_srli_epi64(0xff, word, 20), q(1023)),
                                       _mm512_maskz_srli_epi64(0xff, down, 20));
    const __m512i newWord = _mm512_or_si512(mantissaHigh, _mm512_xor_si512(down, q(0x3ff00000)));
    const __m512d m = _mm512_castsi512_pd(
        _mm512_or_si512(_mm512_maskz_slli_epi64(0xff, newWord, 32), _mm512_and_si512(bits, q(0xffffffff))));
    const __m512d dk = sub(_mm512_castsi512_pd(_mm512_add_epi64(k, q(0x4338000000000000))), c(6755399441055744.0));
    const __m512d f = sub(m, c(1.0));
    const __m512d s = _mm512_div_pd(f, add(c(2.0), f));
    const __m512d z = mul(s, s);
    const __m512d w = mul(z, z);
    const __m512d t1 =
        mul(w, add(c(3.999999999940941908e-01),
                   mul(w, add(c(2.222219843214978396e-01), mul(w, c(1.531383769920937332e-01))))));
    const __m512d t2 =
        mul(z, add(c(6.666666666666735130e-01),
                   mul(w, add(c(2.857142874366239149e-01),
                              mul(w, add(c(1.818357216161805012e-01), mul(w, c(1.479819860511658591e-01))))))));
    const __m512d rr = add(t2, t1);
    const __m512d khi = mul(dk, c(6.93147180369123816490e-01));
    const __m512d klo = mul(dk, c(1.90821492927058770002e-10));
    const __m512i band =
        _mm512_or_si512(_mm512_sub_epi64(mantissaHigh, q(0x6147a)), _mm512_sub_epi64(q(0x6b851), mantissaHigh));
    const __mmask8 outer = _mm512_cmpgt_epi64_mask(band, _mm512_setzero_si512());
    const __m512d hfsq = mul(mul(c(0.5), f), f);
    const __m512d withSquare = sub(khi, sub(sub(hfsq, add(mul(s, add(hfsq, rr)), klo)), f));
    const __m512d plain = sub(khi, sub(sub(mul(s, sub(f, rr)), klo), f));
    return patchWider(_mm512_mask_blend_pd(outer, plain, withSquare), x, inRange,
                      [](double a) { return std::log(a); });
}

template <int N>
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline void expWider(const __m512d (&x)[N], __m512d (&out)[N]) noexcept
{
    const auto mul = _mm512_mul_pd;
    const auto add = _mm512_add_pd;
    const auto sub = _mm512_sub_pd;
    const auto c = _mm512_set1_pd;
    __m512d hi[N], lo[N], k[N], r[N], t[N], p[N];
    __mmask8 inRange[N];
    #pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        inRange[j] = _mm512_cmp_pd_mask(x[j], c(-708.0), _CMP_GE_OQ) & _mm512_cmp_pd_mask(x[j], c(709.0), _CMP_LE_OQ);
        const __m512d v = _mm512_maskz_mov_pd(inRange[j], x[j]);
        k[j] = _mm512_maskz_roundscale_pd(0xff, mul(v, c(1.44269504088896338700e+00)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        hi[j] = sub(v, mul(k[j], c(6.93147180369123816490e-01)));
        lo[j] = mul(k[j], c(1.90821492927058770002e-10));
        r[j] = sub(hi[j], lo[j]);
        t[j] = mul(r[j], r[j]);
        p[j] = add(c(-1.65339022054652515390e-06), mul(t[j], c(4.13813679705723846039e-08)));
    }
    #pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        p[j] = add(c(6.61375632143793436117e-05), mul(t[j], p[j]));
        p[j] = add(c(-2.77777777770155933842e-03), mul(t[j], p[j]));
        p[j] = add(c(1.66666666666666019037e-01), mul(t[j], p[j]));
        const __m512d cr = sub(r[j], mul(t[j], p[j]));
        p[j] = _mm512_div_pd(mul(r[j], cr), sub(c(2.0), cr));
    }
    #pragma GCC unroll 4
    for (int j = 0; j < N; ++j) {
        const __m512d y = sub(c(1.0), sub(sub(lo[j], p[j]), hi[j]));
        const __m512i e = _mm512_maskz_slli_epi64(
            0xff,
            _mm512_add_epi64(_mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_cvtpd_epi32(0xff, k[j])),
                             _mm512_set1_epi64(1023)),
            52);
        out[j] = patchWider(mul(y, _mm512_castsi512_pd(e)), x[j], inRange[j], [](double a) { return std::exp(a); });
    }
}

// The feedback run-ahead's roots, shelf, logarithm and powers for the AVX-512 frames, eight frames
// per register: lane by lane the operations of the AVX2 run-ahead in renderSteadyWideFrames, so
// the same bits. value: the feedback values of up to two runs' frames, padded to a whole register
// with the last; the powers for voices with gainOf[i] == i. shelfA and shelfLast: the gain and
// coefficients of the last frame whose shelf was taken, carried from run to run.
struct FeedbackAheadWider {
    const float* value;
    const int* gainOf;
    const double* ratios;
    double outputScale, wetGain, shelfPiU;
    double* gain[Ensora::kNumVoices];
    double *input, *output, *shelf[4];
};
// The powers b^(T_i / T_0) of the first 8 N frames through logWider and expWider.
template <int N>
[[gnu::always_inline, ENSORA_TARGET_WIDER]] inline void powersWider(const FeedbackAheadWider& r) noexcept
{
    __m512d logs[N];
    for (int j = 0; j < N; ++j)
        logs[j] = logWider(_mm512_loadu_pd(r.gain[0] + 8 * j));
    for (int i = 1; i < Ensora::kNumVoices; ++i)
        if (r.gainOf[i] == i) {
            const __m512d ratio = _mm512_set1_pd(r.ratios[i]);
            __m512d x[N], y[N];
            for (int j = 0; j < N; ++j)
                x[j] = _mm512_mul_pd(logs[j], ratio);
            expWider(x, y);
            for (int j = 0; j < N; ++j)
                _mm512_storeu_pd(r.gain[i] + 8 * j, y[j]);
        }
}
[[gnu::noinline, ENSORA_TARGET_WIDER]] void feedbackAheadWider(const FeedbackAheadWider& r, unsigned count,
                                                               double& shelfA, double (&shelfLast)[4]) noexcept
{
    const auto c = _mm512_set1_pd;
    for (unsigned k = 0; k < count; k += 8) {
        const Oct s = reinterpret_cast<Oct>(_mm512_maskz_cvtps_pd(0xff, _mm256_loadu_ps(r.value + k)));
        const Oct b = 0.999 * reinterpret_cast<Oct>(
                                  _mm512_maskz_sqrt_pd(0xff, _mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(s))));
        const Oct cb = reinterpret_cast<Oct>(_mm512_maskz_min_pd(0xff, reinterpret_cast<__m512d>(b), c(0.99)));
        const Oct input = reinterpret_cast<Oct>(
            _mm512_maskz_sqrt_pd(0xff, _mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(1.0 - cb * cb * cb * cb))));
        const __m512d a = _mm512_maskz_max_pd(0xff, reinterpret_cast<__m512d>(1.0 - b), c(0.2));
        _mm512_storeu_pd(r.gain[0] + k, reinterpret_cast<__m512d>(b));
        _mm512_storeu_pd(r.input + k, reinterpret_cast<__m512d>(input));
        _mm512_storeu_pd(r.output + k, reinterpret_cast<__m512d>(r.outputScale * input * r.wetGain));
        __m512d shelf[4];
        if (_mm512_cmp_pd_mask(a, c(shelfA), _CMP_EQ_OQ) != 0xff) {
            const Oct rootA = reinterpret_cast<Oct>(_mm512_maskz_sqrt_pd(0xff, a));
            const Oct t =
                r.shelfPiU / reinterpret_cast<Oct>(_mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(rootA)));
            const Oct g = t + t * t * t / 3.0 + 2.0 * t * t * t * t * t / 15.0;
            shelf[0] = reinterpret_cast<__m512d>(g);
            shelf[1] = reinterpret_cast<__m512d>(1.0 / (g * g + 1.4142135623730951 * g + 1.0));
            shelf[2] = reinterpret_cast<__m512d>(reinterpret_cast<Oct>(a) - 1.0);
            shelf[3] = reinterpret_cast<__m512d>(1.4142135623730951 * (rootA - 1.0));
            for (int j = 0; j < 4; ++j)
                shelfLast[j] = reinterpret_cast<Oct>(shelf[j])[7];
            shelfA = reinterpret_cast<Oct>(a)[7];
        } else {
            for (int j = 0; j < 4; ++j)
                shelf[j] = c(shelfLast[j]);
        }
        for (int j = 0; j < 4; ++j)
            _mm512_storeu_pd(r.shelf[j] + k, shelf[j]);
    }
    // The frames before the last (the last frame's come from the library), eight per register.
    switch ((count + 6) / 8) {
    case 0: return;
    case 1: return powersWider<1>(r);
    case 2: return powersWider<2>(r);
    case 3: return powersWider<3>(r);
    default: return powersWider<4>(r);
    }
}
#undef ENSORA_TARGET_WIDER

// Whether `frames` of the smoother's onProcessSample can run as one step: it ramps (so it does not
// come to rest within them) and every counter is a whole number that stays at most 2^24 for that
// many more frames, so that adding them at once gives what adding 1 frame by frame gives (the
// bound keeps the truncation to int in range).
template <class S>
[[gnu::always_inline]] inline bool smootherRunsAhead(const S& s, unsigned frames) noexcept
{
    if (s.resting || !s.ramping)
        return false;
    const __m128 zero = _mm_setzero_ps(), most = _mm_set1_ps(16777216.0f - static_cast<float>(frames));
    __m128 whole = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int g = 0; g < S::kGroups; ++g) {
        const __m128 c = _mm_load_ps(s.counters.data() + 4 * g);
        const __m128 inRange = _mm_and_ps(_mm_cmpge_ps(c, zero), _mm_cmple_ps(c, most));
        whole = _mm_and_ps(whole, _mm_and_ps(inRange, _mm_cmpeq_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(c)), c)));
    }
    return _mm_movemask_ps(whole) == 0xf;
}

// onProcessSample's values of parameter P for the next kFrames frames (a multiple of 8) at once,
// where smootherRunsAhead holds: its counter after k frames is c + k to the bit, then the same
// bound, product and sum.
template <int P, unsigned kFrames, class S>
[[gnu::always_inline, gnu::target("avx2")]] inline void smootherValuesAhead(const S& s, float* values) noexcept
{
    constexpr int kLane = P % 4;
    const __m256 counter = _mm256_set1_ps(s.counters[P]);
    const __m256 inc = _mm256_set1_ps(s.positionIncrement[kLane]);
    const __m256 delta = _mm256_set1_ps(s.deltas[P]);
    const __m256 start = _mm256_set1_ps(s.startValues[P]);
    const __m256 one = _mm256_set1_ps(1.0f);
    #pragma GCC unroll 2
    for (unsigned k = 0; k < kFrames; k += 8) {
        const __m256 frame = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
        const __m256 counted = _mm256_add_ps(counter, _mm256_add_ps(frame, _mm256_set1_ps(static_cast<float>(k))));
        const __m256 position = _mm256_min_ps(one, _mm256_mul_ps(counted, inc));
        _mm256_store_ps(values + k, _mm256_add_ps(_mm256_mul_ps(position, delta), start));
    }
}

// The toolbox as `frames` calls of onProcessSample leave it, where smootherRunsAhead holds: the
// values are those of the last frame's counters, with onProcessSample's operations.
template <class S>
[[gnu::always_inline]] inline void finishSmootherRun(S& s, unsigned frames) noexcept
{
    float* const v = s.values.data();
    float* const c = s.counters.data();
    const __m128 inc = _mm_load_ps(s.positionIncrement);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 n = _mm_set1_ps(static_cast<float>(frames));
    for (int g = 0; g < S::kGroups; ++g) {
        const int i = g * 4;
        const __m128 count = _mm_add_ps(_mm_load_ps(c + i), n);
        _mm_store_ps(c + i, count);
        const __m128 position = _mm_min_ps(one, _mm_mul_ps(count, inc));
        _mm_store_ps(v + i, _mm_add_ps(_mm_mul_ps(position, _mm_load_ps(s.deltas.data() + i)),
                                       _mm_load_ps(s.startValues.data() + i)));
    }
}

} // namespace

// The wide frames' packed state, kept between calls at rest and in feedback ramps while nothing
// else touches the voices or the settings (Ensora::invalidatePack). Voices: the modulation,
// filter and line states and the voices' settings; settings: what the frames take from the core.
struct Ensora::PackedVoices {
    static constexpr int kQuads = 2, kPairs = 3;
    OscillatorQuad mainLFO[kQuads], secondLFO[kQuads];
    __m256d secondOn[kQuads], level[kQuads], curvature[kQuads], smoothing[kQuads], keep[kQuads], depth[kQuads],
        base[kQuads], smoothed[kQuads];
    // The filter and line states four voices per register, as the AVX-512 frames keep them (voices
    // 0-3; 4, 5, 6 and a spare copy of 6): those frames take them whole, the AVX2 frames their
    // pairs' quads and voice 6's pair (pairQuad, lastPair).
    Oct g[2], h[2], s1[2], s2[2], lowPassGain[2], highPassGain[2], y[2];
    DoublePair* line[kNumVoices];
    unsigned at;
    SecondLFOs shared;
    bool secondShared;
    // Both hold once true while the pack does (the frames' steps keep them).
    bool lfosCaughtUp, secondUnwrapped;

    Quad feedbackGain[kPairs], voiceGain[kPairs], columnLeft[kPairs], columnRight[kPairs], loopGain[kPairs];
    Quad coefficient[kPairs][kNumVoices];
    // The AVX-512 frames' matrix entries, four voices per register.
    Oct coefficient8[2][kNumVoices];
    // The AVX-512 frames' gains, rotations and loop gains, where octsTaken (the AVX2 frames keep
    // none).
    Oct gain8[2], own8[2], crossed8[2], loop8[2];
    bool gainOne8[2], octsTaken;
    DoublePair feedbackGain6, loopGain6, coefficient6[kNumVoices];
    DoublePair shelfG, shelfH, shelfLowPassGain, shelfBandGain;
    double polarity, inputGain, dryGain, outputGain;
    bool identity, polarityOne, gainOne[kPairs];
};

namespace {
// Voice i's pair, and pair p's quad, of a pack's four-voices-per-register value.
[[gnu::always_inline]] inline DoublePair voicePair(const Oct (&o)[2], int i) noexcept
{
    DoublePair d;
    std::memcpy(&d, reinterpret_cast<const double*>(o) + 2 * i, sizeof d);
    return d;
}
[[gnu::always_inline]] inline DoublePair lastPair(const Oct (&o)[2]) noexcept
{
    return voicePair(o, Ensora::kNumVoices - 1);
}
[[gnu::always_inline, gnu::target("avx2")]] inline Quad pairQuad(const Oct (&o)[2], int p) noexcept
{
    Quad q;
    std::memcpy(&q, reinterpret_cast<const double*>(o) + 4 * p, sizeof q);
    return q;
}
// The pairs' quads and voice 6's pair (twice) into a pack's value.
[[gnu::always_inline, gnu::target("avx2")]] inline void setPairs(Oct (&o)[2], const Quad (&q)[3], DoublePair last) noexcept
{
    double* const d = reinterpret_cast<double*>(o);
    for (int p = 0; p < 3; ++p)
        std::memcpy(d + 4 * p, &q[p], sizeof q[p]);
    std::memcpy(d + 12, &last, sizeof last);
    std::memcpy(d + 14, &last, sizeof last);
}
} // namespace

void Ensora::writeBackVoices() const noexcept
{
    const PackedVoices& pack = *m_pack;
    // The quads' lanes hold the voices 0, 2, 1, 3 and 4, 6, 5 (and a copy of 6).
    constexpr int kQuadVoices[PackedVoices::kQuads][4] = {{0, 2, 1, 3}, {4, 6, 5, 6}};
    const auto lane = [](const __m256d& v, int l) { return reinterpret_cast<const double*>(&v)[l]; };
    for (int q = 0; q < PackedVoices::kQuads; ++q)
        for (int l = 0; l < (q == 0 ? 4 : 3); ++l) {
            Voice& v = m_voices[kQuadVoices[q][l]];
            v.mainOscillator().setRunState(lane(pack.mainLFO[q].phase, l), lane(pack.mainLFO[q].remaining, l));
            v.secondOscillator().setRunState(lane(pack.secondLFO[q].phase, l), lane(pack.secondLFO[q].remaining, l));
            v.setSmoothedModulation(lane(pack.smoothed[q], l));
        }
    for (int i = 0; i < kNumVoices; ++i) {
        const DoublePair y = voicePair(pack.y, i);
        m_previousOutputs[i] = y;
        m_voices[i].setLineRunState(voicePair(pack.s1, i), voicePair(pack.s2, i), pack.at, y);
    }
    m_voicesBehind = false;
}


// renderSteady for AVX2: per voice and lane the same operations in the same order, with the
// modulation of four voices and the mixing, filter and read of two voices per register (four
// where kWider builds it for AVX-512), and the states the frames carry kept in locals (the lines'
// stores could alias the members).
template <bool kRamping, bool kAmountHere, bool kFeedbackHere, bool kWider>
[[gnu::always_inline, gnu::target("avx2")]] inline void Ensora::renderSteadyWideFrames(const float* const* inputs,
                                                                                    float* const* outputs,
                                                                                    unsigned int frames) noexcept
{
    // Modulation: voices 0-3 and 4-6 with a copy of voice 6. The rest: pairs 0-1, 2-3, 4-5 and
    // voice 6 alone. The modulation's lanes hold the voices 0, 2, 1, 3 and 4, 6, 5, 6, so that each
    // pair's read fractions spread within the register halves (no lane crosses a half, which
    // costs on some processors).
    constexpr int kQuads = 2;
    constexpr int kPairs = 3;
    constexpr int kLast = kNumVoices - 1;
    constexpr int kQuadVoices[kQuads][4] = {{0, 2, 1, 3}, {4, 6, 5, kLast}};
    constexpr int kLastLane = 1; // voice 6 in quad 1
    const Voice* quadVoice[kQuads][4];
    for (int q = 0; q < kQuads; ++q)
        for (int lane = 0; lane < 4; ++lane)
            quadVoice[q][lane] = &m_voices[kQuadVoices[q][lane]];

    // At rest and in an amount or a feedback ramp alone the state comes from the pack while it
    // holds; those paths leave it behind for the next call (an amount ramp's with the depths it
    // gave the voices).
    constexpr bool keepsPack = !kRamping || kFeedbackHere || kAmountHere;
    PackedVoices& pack = *m_pack;
    const bool voicesFromPack = keepsPack && m_packedVoicesValid;
    const bool settingsFromPack = !kRamping && voicesFromPack && m_packedSettingsValid;
    // Frames that gather the voices take their run state where a call before left it.
    if (!voicesFromPack)
        syncVoices();

    // The AVX-512 frames that keep the pack run the modulation (modulateAhead) on the pack's own
    // values: no copy in and out of every call.
    constexpr bool modulationInPack = kWider && keepsPack;
    OscillatorQuad ownMainLFO[kQuads], ownSecondLFO[kQuads];
    __m256d ownSecondOn[kQuads], ownLevel[kQuads], ownCurvature[kQuads], ownSmoothing[kQuads], ownKeep[kQuads],
        ownDepth[kQuads], ownBase[kQuads], ownSmoothed[kQuads];
    OscillatorQuad(&mainLFO)[kQuads] = modulationInPack ? pack.mainLFO : ownMainLFO;
    OscillatorQuad(&secondLFO)[kQuads] = modulationInPack ? pack.secondLFO : ownSecondLFO;
    // Each is taken (takeSettings or the pack) before the frames read it.
    __m256d(&secondOn)[kQuads] = modulationInPack ? pack.secondOn : ownSecondOn;
    __m256d(&level)[kQuads] = modulationInPack ? pack.level : ownLevel;
    __m256d(&curvature)[kQuads] = modulationInPack ? pack.curvature : ownCurvature;
    __m256d(&smoothing)[kQuads] = modulationInPack ? pack.smoothing : ownSmoothing;
    __m256d(&keep)[kQuads] = modulationInPack ? pack.keep : ownKeep;
    __m256d(&depth)[kQuads] = modulationInPack ? pack.depth : ownDepth;
    __m256d(&base)[kQuads] = modulationInPack ? pack.base : ownBase;
    __m256d(&smoothed)[kQuads] = modulationInPack ? pack.smoothed : ownSmoothed;
    for (int q = 0; q < kQuads && voicesFromPack && !modulationInPack; ++q) {
        copy(pack.mainLFO[q], mainLFO[q]);
        copy(pack.secondLFO[q], secondLFO[q]);
        secondOn[q] = pack.secondOn[q];
        level[q] = pack.level[q];
        curvature[q] = pack.curvature[q];
        smoothing[q] = pack.smoothing[q];
        keep[q] = pack.keep[q];
        depth[q] = pack.depth[q];
        base[q] = pack.base[q];
        smoothed[q] = pack.smoothed[q];
    }
    for (int q = 0; q < kQuads && !voicesFromPack; ++q) {
        const Voice* const* v = quadVoice[q];
        mainLFO[q] = gatherOscillatorQuad(v[0]->mainLFO(), v[1]->mainLFO(), v[2]->mainLFO(), v[3]->mainLFO());
        secondLFO[q] = gatherOscillatorQuad(v[0]->secondLFO(), v[1]->secondLFO(), v[2]->secondLFO(), v[3]->secondLFO());
        curvature[q] = quadLanes(v[0]->curvature(), v[1]->curvature(), v[2]->curvature(), v[3]->curvature());
        smoothing[q] = quadLanes(v[0]->smoothing(), v[1]->smoothing(), v[2]->smoothing(), v[3]->smoothing());
        keep[q] = _mm256_sub_pd(_mm256_set1_pd(1.0), smoothing[q]);
        smoothed[q] = quadLanes(v[0]->smoothedModulation(), v[1]->smoothedModulation(), v[2]->smoothedModulation(),
                                v[3]->smoothedModulation());
    }

    // Filter and line states.
    Quad g[kPairs], h[kPairs], s1[kPairs], s2[kPairs], lowPassGain[kPairs], highPassGain[kPairs], y[kPairs];
    DoublePair* line[kNumVoices];
    // Zeroed so GCC sees every path set them (the AVX-512 frames take the pack's whole).
    DoublePair g6{}, h6{}, lowPassGain6{}, highPassGain6{}, s16{}, s26{}, y6{};
    unsigned at;
    if (voicesFromPack) {
        // The AVX-512 frames take the pack's values whole.
        for (int p = 0; p < kPairs && !kWider; ++p) {
            g[p] = pairQuad(pack.g, p);
            h[p] = pairQuad(pack.h, p);
            s1[p] = pairQuad(pack.s1, p);
            s2[p] = pairQuad(pack.s2, p);
            lowPassGain[p] = pairQuad(pack.lowPassGain, p);
            highPassGain[p] = pairQuad(pack.highPassGain, p);
            y[p] = pairQuad(pack.y, p);
        }
        if constexpr (!kWider) {
            g6 = lastPair(pack.g);
            h6 = lastPair(pack.h);
            lowPassGain6 = lastPair(pack.lowPassGain);
            highPassGain6 = lastPair(pack.highPassGain);
            s16 = lastPair(pack.s1);
            s26 = lastPair(pack.s2);
            y6 = lastPair(pack.y);
        }
        for (int i = 0; i < kNumVoices; ++i)
            line[i] = pack.line[i];
        at = pack.at;
    } else {
        for (int p = 0; p < kPairs; ++p) {
            const Voice::LineState a = m_voices[2 * p].lineState();
            const Voice::LineState b = m_voices[2 * p + 1].lineState();
            g[p] = quadOf(a.g, b.g);
            h[p] = quadOf(a.h, b.h);
            s1[p] = quadOf(a.s1, b.s1);
            s2[p] = quadOf(a.s2, b.s2);
            lowPassGain[p] = quadOf(pairOf(a.lowPassGain), pairOf(b.lowPassGain));
            highPassGain[p] = quadOf(pairOf(a.highPassGain), pairOf(b.highPassGain));
            y[p] = quadOf(m_previousOutputs[2 * p], m_previousOutputs[2 * p + 1]);
        }
        const Voice::LineState last = m_voices[kLast].lineState();
        g6 = last.g;
        h6 = last.h;
        lowPassGain6 = pairOf(last.lowPassGain);
        highPassGain6 = pairOf(last.highPassGain);
        s16 = last.s1;
        s26 = last.s2;
        y6 = m_previousOutputs[kLast];
        for (int i = 0; i < kNumVoices; ++i)
            line[i] = m_voices[i].lineState().line;
        // renderSteadyWide runs this only while all voices write at one position.
        at = m_voices[0].lineState().writeIndex;
    }
    DoublePair shelfS1 = m_shelfS1, shelfS2 = m_shelfS2;

    // What the frames read from the settings, taken again after each step of a ramp that moves it
    // (kTakeLevels: the dry and the output gain alone, which the mix and the voices move).
    enum : unsigned {
        kTakeRate = 1, kTakeDepth = 2, kTakeBase = 4, kTakeFeedback = 8, kTakeGains = 16, kTakeRotation = 32,
        kTakeMatrix = 64, kTakeOutput = 128, kTakeLevels = 256, kTakeAll = 511,
    };
    constexpr bool ramping = kRamping;
    const auto moves = [&](unsigned parameter) { return ramping && m_smoother.deltas[parameter] != 0.0f; };
    unsigned moving = 0;
    if (moves(kRate))
        moving |= kTakeRate | kTakeDepth;
    if (moves(kAmount))
        moving |= kTakeDepth;
    if (moves(kDelay))
        moving |= kTakeBase | kTakeFeedback;
    if (moves(kFeedback))
        moving |= kTakeFeedback | kTakeOutput;
    if (moves(kVoices))
        moving |= kTakeGains | kTakeLevels;
    if (moves(kWidth))
        moving |= kTakeRotation;
    if (moves(kCrossFeedback))
        moving |= kTakeMatrix;
    if (moves(kPolarity))
        moving |= kTakeOutput;
    if (moves(kMix))
        moving |= kTakeLevels;

    Quad feedbackGain[kPairs], voiceGain[kPairs], columnLeft[kPairs], columnRight[kPairs];
    DoublePair feedbackGain6{};  // set by the first take; zeroed so GCC sees every path set it
    // polarity x feedbackGain, the factor of each voice's mixed previous output.
    Quad loopGain[kPairs];
    DoublePair loopGain6{};
    // coefficient[p][j]: the matrix entries with which voice j's output enters the pair's voices
    // (kept in the pack itself: read from memory either way, they need no copy).
    Quad (&coefficient)[kPairs][kNumVoices] = pack.coefficient;
    DoublePair (&coefficient6)[kNumVoices] = pack.coefficient6;
    bool identity = true;
    double polarity = 0.0, inputGain = 0.0, dryGain = 0.0, outputGain = 0.0;
    bool polarityOne = false, gainOne[kPairs] = {};
    DoublePair shelfG = {}, shelfH = {}, shelfLowPassGain = {}, shelfBandGain = {};

    // An amount ramp alone: its handler's steps run here, with the depths computed in registers as
    // ChorusVoice::updateDepth computes them and the voices given the last amount and pitch ratio
    // after the frames.
    constexpr bool amountHere = kAmountHere;
    __m256d halfPeriod[kQuads], hasFrequency[kQuads];
    if (amountHere) {
        moving &= ~unsigned{kTakeDepth};
        for (int q = 0; q < kQuads; ++q) {
            const Voice* const* v = quadVoice[q];
            halfPeriod[q] = quadLanes(v[0]->getPeriodFrames() * 0.5, v[1]->getPeriodFrames() * 0.5,
                                      v[2]->getPeriodFrames() * 0.5, v[3]->getPeriodFrames() * 0.5);
            hasFrequency[q] = quadMask(v[0]->getMainFrequency() > 0.0, v[1]->getMainFrequency() > 0.0,
                                       v[2]->getMainFrequency() > 0.0, v[3]->getMainFrequency() > 0.0);
        }
    }
    double amount = 0.0, pitchRatio = 0.0;
    bool amountStepped = false;
    constexpr unsigned kAhead = 8;
    double aheadAmount[kAhead], aheadRatio[kAhead];
    bool aheadMoved[kAhead];
    unsigned aheadAt = 0, aheadCount = 0;

    // A feedback ramp alone: up to 16 of the smoother's steps and the feedback's handler run ahead
    // of the frames, its roots and the shelf four frames per register, each lane by the handler's
    // operations in their order, the log and the powers four frames per register as well
    // (logWide, expWide: not always the library's last bit); the AVX-512 frames take all of these
    // eight frames per register (feedbackAheadWider), which halves the square roots' and
    // divisions' cost on this machine. The call's last frame calls the handler itself, which
    // leaves every member as the frame-by-frame steps leave it.
    constexpr bool feedbackHere = kFeedbackHere;
    constexpr unsigned kFeedbackAhead = 16;
    // The AVX-512 frames take the values of two runs at once (their chains from the square roots
    // to the powers then overlap).
    constexpr unsigned kFeedbackBatch = kWider ? 2 * kFeedbackAhead : kFeedbackAhead;
    alignas(32) float feedbackValue[kFeedbackBatch];
    alignas(32) double feedbackLog[kFeedbackAhead], feedbackInput[kFeedbackBatch], feedbackOutput[kFeedbackBatch],
        feedbackShelf[4][kFeedbackBatch], feedbackGains[kNumVoices][kFeedbackBatch];
    // The AVX2 frames' values as they take them: the loop gains with the polarity, the shelf in
    // pairs (the AVX-512 frames take theirs from the arrays, which saves the copy).
    struct FeedbackFrame {
        Quad loopGain[kPairs];
        DoublePair loopGain6, shelfG, shelfH, shelfLowPassGain, shelfBandGain;
        double inputGain, outputGain;
    };
    FeedbackFrame feedbackFrames[feedbackHere && !kWider ? kFeedbackAhead : 1];
    // Voices of one delay share their exponent, so the gain of voice i is voice gainOf[i]'s.
    int gainOf[kNumVoices] = {};
    double shelfU = 0.0, shelfPiU = 0.0, outputScale = 0.0, wetGain = 0.0;
    if (feedbackHere) {
        moving &= ~unsigned{kTakeFeedback | kTakeOutput};
        // The mode, the delay and the rate stand still: the ratios and the shelf's corner do.
        updateDelayRatios();
        for (int i = 2; i < kNumVoices; ++i)
            gainOf[i] = m_delayRatios[i] == m_delayRatios[i - 1] ? gainOf[i - 1] : i;
        gainOf[1] = 1;
        const double t0 = static_cast<double>(modeValue(0, 0)) * m_delayFactor;
        shelfU = std::min(50.0, 0.25 / t0);
        shelfPiU = m_piOverRate[0] * shelfU;
        outputScale = m_voiceNormalisation * 0.707;
        wetGain = m_wetGain;
    }
    // The gain of the shelf's last coefficients (none yet) and those coefficients in every lane.
    double shelfA = std::numeric_limits<double>::quiet_NaN();
    __m256d shelfLanes[4];
    double shelfLast[4] = {};
    // callEnds: the run holds the call's last frame.
    const auto feedbackRunAhead = [&](unsigned count, bool callEnds) __attribute__((always_inline, target("avx2"))) {
        if (!smootherRunsAhead(m_smoother, kFeedbackBatch)) {
            for (unsigned k = 0; k < count; ++k) {
                m_smoother.onProcessSample();
                feedbackValue[k] = m_smoother.values[kFeedback];
            }
        } else {
            // onProcessSample's feedback values for the run's frames at once: its counter after k
            // frames is c + k to the bit (see smootherRunsAhead), then the same bound, product and
            // sum; the toolbox is left as the run's last frame leaves it.
            smootherValuesAhead<kFeedback, kFeedbackBatch>(m_smoother, feedbackValue);
            finishSmootherRun(m_smoother, count);
        }
        for (unsigned k = count; k < kFeedbackBatch; ++k)
            feedbackValue[k] = feedbackValue[count - 1];
        if constexpr (kWider) {
            FeedbackAheadWider wider = {feedbackValue, gainOf,        m_delayRatios,  outputScale, wetGain,
                                        shelfPiU,      {},            feedbackInput, feedbackOutput, {}};
            for (int i = 0; i < kNumVoices; ++i)
                wider.gain[i] = feedbackGains[i];
            for (int j = 0; j < 4; ++j)
                wider.shelf[j] = feedbackShelf[j];
            feedbackAheadWider(wider, count, shelfA, shelfLast);
        }
        for (unsigned k = 0; k < count && !kWider; k += 4) {
            const __m256d s = _mm256_cvtps_pd(_mm_load_ps(feedbackValue + k));
            const Quad b = 0.999 * reinterpret_cast<Quad>(_mm256_sqrt_pd(_mm256_sqrt_pd(s)));
            const Quad c = reinterpret_cast<Quad>(_mm256_min_pd(reinterpret_cast<__m256d>(b), _mm256_set1_pd(0.99)));
            const Quad input = reinterpret_cast<Quad>(
                _mm256_sqrt_pd(_mm256_sqrt_pd(reinterpret_cast<__m256d>(1.0 - c * c * c * c))));
            const __m256d a = _mm256_max_pd(reinterpret_cast<__m256d>(1.0 - b), _mm256_set1_pd(0.2));
            _mm256_store_pd(feedbackGains[0] + k, reinterpret_cast<__m256d>(b));
            _mm256_store_pd(feedbackInput + k, reinterpret_cast<__m256d>(input));
            _mm256_store_pd(feedbackOutput + k, reinterpret_cast<__m256d>(outputScale * input * wetGain));
            // From feedback 0.41 on the gain stays at its bound: four frames at the gain of the
            // last frame before them take its coefficients again, as the handler does.
            if (_mm256_movemask_pd(_mm256_cmp_pd(a, _mm256_set1_pd(shelfA), _CMP_EQ_OQ)) != 0xf) {
                const Quad rootA = reinterpret_cast<Quad>(_mm256_sqrt_pd(a));
                const Quad t = shelfPiU / reinterpret_cast<Quad>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(rootA)));
                const Quad g = t + t * t * t / 3.0 + 2.0 * t * t * t * t * t / 15.0;
                shelfLanes[0] = reinterpret_cast<__m256d>(g);
                shelfLanes[1] = reinterpret_cast<__m256d>(1.0 / (g * g + 1.4142135623730951 * g + 1.0));
                shelfLanes[2] = reinterpret_cast<__m256d>(reinterpret_cast<Quad>(a) - 1.0);
                shelfLanes[3] = reinterpret_cast<__m256d>(1.4142135623730951 * (rootA - 1.0));
                for (int j = 0; j < 4; ++j) {
                    _mm256_store_pd(feedbackShelf[j] + k, shelfLanes[j]);
                    shelfLanes[j] = _mm256_permute4x64_pd(shelfLanes[j], 0xff);
                }
                shelfA = _mm256_cvtsd_f64(_mm256_permute4x64_pd(a, 0xff));
            } else {
                for (int j = 0; j < 4; ++j)
                    _mm256_store_pd(feedbackShelf[j] + k, shelfLanes[j]);
            }
        }
        // The handler's logarithm and powers, four frames per register: each within one unit in
        // the last place of the library's (the last frame's come from the handler itself).
        for (unsigned k = 0; k + 1 < count && !kWider; k += 4)
            _mm256_store_pd(feedbackLog + k, logWide(_mm256_load_pd(feedbackGains[0] + k)));
        // Sixteen frames side by side, so that their chains overlap.
        for (int i = 1; i < kNumVoices && !kWider; ++i)
            if (gainOf[i] == i) {
                const __m256d ratio = _mm256_set1_pd(m_delayRatios[i]);
                unsigned k = 0;
                for (; k + 16 <= count; k += 16) {
                    __m256d x[4], y[4];
                    #pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j)
                        x[j] = _mm256_mul_pd(_mm256_load_pd(feedbackLog + k + 4 * j), ratio);
                    expWide(x, y);
                    #pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j)
                        _mm256_store_pd(feedbackGains[i] + k + 4 * j, y[j]);
                }
                for (; k + 1 < count; k += 4)
                    _mm256_store_pd(feedbackGains[i] + k,
                                    expWide(_mm256_mul_pd(_mm256_load_pd(feedbackLog + k), ratio)));
            }
        // The call's last frame is the handler's: the lanes above computed its roots, gains and
        // shelf with the handler's operations; its logarithm and powers come from the library, and
        // the members are left as the handler leaves them. The frames before it take the lanes'
        // logarithms and powers (within one unit in the last place of the library's), the last
        // frames of the runs before as well: nothing reads the members until the call ends.
        const auto handlerAt = [&](unsigned last) __attribute__((always_inline, target("avx2"))) {
            m_currentValues[kFeedback] = feedbackValue[last];
            invalidatePack(false);
            const double b = feedbackGains[0][last];
            m_feedbackGains[0] = b;
            m_inputGain = feedbackInput[last];
            const double logB = std::log(b);
            for (int i = 1; i < kNumVoices; ++i) {
                m_feedbackGains[i] = gainOf[i] == i ? std::exp(logB * m_delayRatios[i]) : m_feedbackGains[gainOf[i]];
                feedbackGains[i][last] = m_feedbackGains[i];
            }
            // updateLowShelf: the same corner, gain and rate give the coefficients it keeps.
            m_shelfPiOverRate = m_piOverRate[0];
            m_shelfCorner = pairOf(shelfU);
            m_shelfGain = pairOf(std::max(0.2, 1.0 - b));
            m_shelfG = pairOf(feedbackShelf[0][last]);
            m_shelfH = pairOf(feedbackShelf[1][last]);
            m_shelfLowPassGain = pairOf(feedbackShelf[2][last]);
            m_shelfBandGain = pairOf(feedbackShelf[3][last]);
        };
        if (callEnds)
            handlerAt(count - 1);
        const double sign = m_polaritySign;
        for (unsigned k = 0; k < count && !kWider; ++k) {
            FeedbackFrame& frame = feedbackFrames[k];
            Quad loop[kPairs];
            #pragma GCC unroll 8
            for (int p = 0; p < kPairs; ++p)
                loop[p] = sign * quadOf(pairOf(feedbackGains[gainOf[2 * p]][k]),
                                        pairOf(feedbackGains[gainOf[2 * p + 1]][k]));
            #pragma GCC unroll 8
            for (int p = 0; p < kPairs; ++p)
                frame.loopGain[p] = loop[p];
            frame.loopGain6 = sign * pairOf(feedbackGains[gainOf[kLast]][k]);
            frame.shelfG = pairOf(feedbackShelf[0][k]);
            frame.shelfH = pairOf(feedbackShelf[1][k]);
            frame.shelfLowPassGain = pairOf(feedbackShelf[2][k]);
            frame.shelfBandGain = pairOf(feedbackShelf[3][k]);
            frame.inputGain = feedbackInput[k];
            frame.outputGain = feedbackOutput[k];
        }
    };

    unsigned take = kTakeAll;
    if (voicesFromPack)
        take &= ~unsigned{kTakeRate | kTakeDepth | kTakeBase};
    // The LFOs catch up only after a resync, and stay caught up once they are; a rate ramp could
    // move the increments, so it takes the full step.
    bool lfosCaughtUp = !(moving & kTakeRate);
    const bool caughtUpBefore = voicesFromPack && pack.lfosCaughtUp;
    for (int q = 0; q < kQuads && !caughtUpBefore; ++q)
        lfosCaughtUp = lfosCaughtUp && caughtUp(mainLFO[q]) && caughtUp(secondLFO[q]);
    // At rest everything is taken before the frames, so what is computed from it alone can leave
    // the loop.
    const auto takeSettings = [&]() __attribute__((always_inline, target("avx2"))) {
        if (take != 0) {
            #pragma GCC unroll 8
            for (int q = 0; q < kQuads; ++q) {
                const Voice* const* v = quadVoice[q];
                if (take & kTakeRate) {
                    mainLFO[q].increment =
                        quadLanes(v[0]->mainLFO().getPhaseIncrement(), v[1]->mainLFO().getPhaseIncrement(),
                                  v[2]->mainLFO().getPhaseIncrement(), v[3]->mainLFO().getPhaseIncrement());
                    secondLFO[q].increment =
                        quadLanes(v[0]->secondLFO().getPhaseIncrement(), v[1]->secondLFO().getPhaseIncrement(),
                                  v[2]->secondLFO().getPhaseIncrement(), v[3]->secondLFO().getPhaseIncrement());
                    secondOn[q] = quadMask(v[0]->secondLFOEnabled(), v[1]->secondLFOEnabled(),
                                           v[2]->secondLFOEnabled(), v[3]->secondLFOEnabled());
                    level[q] =
                        quadLanes(v[0]->secondLevel(), v[1]->secondLevel(), v[2]->secondLevel(), v[3]->secondLevel());
                }
                if (take & kTakeDepth)
                    depth[q] = quadLanes(v[0]->getDepth(), v[1]->getDepth(), v[2]->getDepth(), v[3]->getDepth());
                if (take & kTakeBase)
                    base[q] = quadLanes(v[0]->getBaseDelay(), v[1]->getBaseDelay(), v[2]->getBaseDelay(),
                                        v[3]->getBaseDelay());
            }
            if (take & kTakeFeedback) {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    feedbackGain[p] = quadOf(pairOf(m_feedbackGains[2 * p]), pairOf(m_feedbackGains[2 * p + 1]));
                feedbackGain6 = pairOf(m_feedbackGains[kLast]);
                shelfG = m_shelfG;
                shelfH = m_shelfH;
                shelfLowPassGain = m_shelfLowPassGain;
                shelfBandGain = m_shelfBandGain;
            }
            if (take & kTakeGains) {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    voiceGain[p] = quadOf(pairOf(m_voiceGains[2 * p]), pairOf(m_voiceGains[2 * p + 1]));
                for (int p = 1; p < kPairs; ++p)
                    gainOne[p] = m_voiceGains[2 * p] == 1.0 && m_voiceGains[2 * p + 1] == 1.0;
            }
            if (take & kTakeRotation) {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p) {
                    const Rotator& a = m_rotators[2 * p];
                    const Rotator& b = m_rotators[2 * p + 1];
                    columnLeft[p] = quadOf(a.columnLeft(), b.columnLeft());
                    columnRight[p] = quadOf(a.columnRight(), b.columnRight());
                }
            }
            if (take & kTakeMatrix)
                identity = m_matrixIsIdentity;
            // Without cross feedback the frames read no entries.
            if ((take & kTakeMatrix) && !identity) {
                const auto entry = [this](int i, int j) {
                    int k = j - i;
                    if (k < 0)
                        k += kNumVoices;
                    return m_matrix[k];
                };
                #pragma GCC unroll 8
                for (int j = 0; j < kNumVoices; ++j) {
                    #pragma GCC unroll 8
                    for (int p = 0; p < kPairs; ++p)
                        coefficient[p][j] = quadOf(pairOf(entry(2 * p, j)), pairOf(entry(2 * p + 1, j)));
                    coefficient6[j] = pairOf(entry(kLast, j));
                }
            }
            if (take & kTakeOutput) {
                polarity = m_polaritySign;
                polarityOne = polarity == 1.0;
                inputGain = m_inputGain;
            }
            if (take & (kTakeOutput | kTakeLevels)) {
                dryGain = m_dryGain;
                outputGain = m_voiceNormalisation * 0.707 * m_inputGain * m_wetGain;
            }
            if (take & (kTakeFeedback | kTakeOutput)) {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    loopGain[p] = polarity * feedbackGain[p];
                loopGain6 = polarity * feedbackGain6;
            }
            take = 0;
        }
    };
    // Everything once before the frames; a ramp takes again what it moves after each step.
    if (settingsFromPack) {
        for (int p = 0; p < kPairs; ++p) {
            feedbackGain[p] = pack.feedbackGain[p];
            voiceGain[p] = pack.voiceGain[p];
            columnLeft[p] = pack.columnLeft[p];
            columnRight[p] = pack.columnRight[p];
            loopGain[p] = pack.loopGain[p];
            gainOne[p] = pack.gainOne[p];
        }
        identity = pack.identity;
        feedbackGain6 = pack.feedbackGain6;
        loopGain6 = pack.loopGain6;
        shelfG = pack.shelfG;
        shelfH = pack.shelfH;
        shelfLowPassGain = pack.shelfLowPassGain;
        shelfBandGain = pack.shelfBandGain;
        polarity = pack.polarity;
        inputGain = pack.inputGain;
        dryGain = pack.dryGain;
        outputGain = pack.outputGain;
        polarityOne = pack.polarityOne;
        take = 0;
    }
    takeSettings();
    // The running second LFOs may share lanes where nothing moves their settings (a rate ramp
    // moves them frame by frame: it takes all lanes). Sharing lanes keep their values alike, so
    // the pack keeps what the gathering found.
    SecondLFOs ownShared;
    SecondLFOs& shared = modulationInPack ? pack.shared : ownShared;
    if (!(modulationInPack && voicesFromPack))
        clear(shared);
    bool secondShared;
    if (voicesFromPack) {
        secondShared = pack.secondShared;
        if (secondShared && !modulationInPack)
            copy(pack.shared, shared);
    } else {
        secondShared = !(moving & kTakeRate) && gatherSecondLFOs(secondLFO, secondOn, level, shared);
    }
    const bool secondNone = secondShared && shared.count == 0;
    // The shaper sees the phase itself when the offsets are +0 and the phases stay in 0..1 (they
    // do once caught up, for increments in 0..1): the wrap then only ever turns 1 into 0, whose
    // triangle is the same -1.
    bool secondUnwrapped = voicesFromPack && pack.secondUnwrapped;
    if (secondShared && !secondNone && !secondUnwrapped) {
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
        const __m256d inRange = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(shared.osc.phase, zero, _CMP_GE_OQ),
                          _mm256_cmp_pd(shared.osc.phase, one, _CMP_LE_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(shared.osc.increment, zero, _CMP_GE_OQ),
                          _mm256_cmp_pd(shared.osc.increment, one, _CMP_LE_OQ)));
        const __m256i offset = _mm256_castpd_si256(shared.osc.offset);
        secondUnwrapped =
            lfosCaughtUp && _mm256_movemask_pd(inRange) == 0xf && _mm256_testz_si256(offset, offset);
    }
    // ChorusVoice::process's modulation: the delay each voice reads at the frame.
    const auto modulate = [&](__m256d(&delays)[kQuads]) __attribute__((always_inline, target("avx2"))) {
        __m256d sharedSecond = _mm256_setzero_pd();
        if (secondShared && !secondNone) {
            // quadSine(quadShaperInput(...)) where the phases need no wrap.
            const __m256d v = quadSine(secondUnwrapped ? shared.osc.phase : quadShaperInput(shared.osc));
            if (lfosCaughtUp)
                quadAdvanceCaughtUpAll(shared.osc);
            else
                quadAdvance(shared.osc, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            sharedSecond = _mm256_mul_pd(shared.level,
                                         _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), v), _mm256_set1_pd(1.0)));
        }
        #pragma GCC unroll 8
        for (int q = 0; q < kQuads; ++q) {
            const __m256d one = _mm256_set1_pd(1.0);
            const __m256d u = quadTriangle(quadShaperInput(mainLFO[q]));
            if (lfosCaughtUp)
                quadAdvanceCaughtUp(mainLFO[q], _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            else
                quadAdvance(mainLFO[q], _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
            __m256d c;
            if (secondNone) {
                c = _mm256_setzero_pd();
            } else if (secondShared) {
                c = _mm256_and_pd(secondOn[q], _mm256_castps_pd(_mm256_permutevar8x32_ps(
                                                   _mm256_castpd_ps(sharedSecond), shared.from[q])));
            } else {
                const __m256d v = quadSine(quadShaperInput(secondLFO[q]));
                if (lfosCaughtUp)
                    quadAdvanceCaughtUp(secondLFO[q], secondOn[q]);
                else
                    quadAdvance(secondLFO[q], secondOn[q]);
                c = _mm256_and_pd(secondOn[q],
                                  _mm256_mul_pd(level[q], _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.5), v), one)));
            }
            const __m256d shape = _mm256_mul_pd(
                _mm256_sub_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(curvature[q], _mm256_sub_pd(one, u))),
                _mm256_add_pd(u, one));
            // x / 4 and x 0.25 round alike.
            const __m256d m = _mm256_add_pd(_mm256_mul_pd(shape, _mm256_set1_pd(0.25)), c);
            smoothed[q] = _mm256_add_pd(_mm256_mul_pd(keep[q], m), _mm256_mul_pd(smoothing[q], smoothed[q]));
            delays[q] = _mm256_add_pd(_mm256_mul_pd(smoothed[q], depth[q]), base[q]);
        }
    };
    // Where each voice reads a frame at `delays` once the frame has been written: its four points'
    // positions in the line (newest: the write position after the write) and the fraction.
    using Reads = FrameReads;
    const auto placeReads = [](const __m256d(&delays)[kQuads], unsigned newest, Reads& r)
                                __attribute__((always_inline, target("avx2"))) {
        #pragma GCC unroll 8
        for (int q = 0; q < kQuads; ++q)
            r.fraction[q] = readPoints(reinterpret_cast<Quad>(delays[q]), Index4{} + static_cast<std::int32_t>(newest),
                                       r.position[q]);
    };
    const auto renderFrame = [&](unsigned int f, const Reads& reads) __attribute__((always_inline, target("avx2"))) {
        // The frame's mix (Ensora::mixFrame): each voice's input from the mixed previous outputs,
        // the output from their rotated sum through the low shelf.
        const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
        const Quad xx = quadOf(x, x);
        Quad in[kPairs], term[kPairs];
        DoublePair in6;
        {
            Quad r[kPairs];
            DoublePair r6;
            if (identity) {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    r[p] = y[p];
                r6 = y6;
            } else {
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    r[p] = Quad{0.0, 0.0, 0.0, 0.0};
                r6 = DoublePair{0.0, 0.0};
                #pragma GCC unroll 8
                for (int j = 0; j < kNumVoices; ++j) {
                    const DoublePair yj = j == kLast ? y6 : (j % 2 == 0 ? lowPair(y[j / 2]) : highPair(y[j / 2]));
                    const Quad yy = quadOf(yj, yj);
                    #pragma GCC unroll 8
                    for (int p = 0; p < kPairs; ++p)
                        r[p] += coefficient[p][j] * yy;
                    r6 += coefficient6[j] * yj;
                }
            }
            #pragma GCC unroll 8
            for (int p = 0; p < kPairs; ++p) {
                in[p] = loopGain[p] * r[p] + inputGain * xx;
                // Products by exactly 1 are left out (x 1 is x, to the bit): the polarity off,
                // voices 0 and 1 always and the others from voices 0.5 and 1 on.
                const Quad v = polarityOne ? y[p] + in[p] : polarity * y[p] + in[p];
                const Quad rotated = columnLeft[p] * leftOfEach(v) + columnRight[p] * rightOfEach(v);
                term[p] = p == 0 || gainOne[p] ? rotated : voiceGain[p] * rotated;
            }
            // inputGain x, as the pairs' first lanes have it.
            in6 = loopGain6 * r6 + lowPair(inputGain * xx);
            DoublePair wetSum = {0.0, 0.0};
            #pragma GCC unroll 8
            for (int p = 0; p < kPairs; ++p) {
                wetSum += lowPair(term[p]);
                wetSum += highPair(term[p]);
            }
            // Voice 6 has no voice gain (mixFrame): its zero term is left out.

            const DoublePair shelf = wetShelf(wetSum, shelfG, shelfH, shelfLowPassGain, shelfBandGain, shelfS1, shelfS2);
            const DoublePair out = outputGain * shelf + dryGain * x;
            storeRoundedFrame(reinterpret_cast<__m128d>(out), outputs[0] + f, outputs[1] + f);
        }

        // The voices: filter and write twice, then read at the frame's delay (each voice its own
        // line: the writes of the others do not touch it).
        #pragma GCC unroll 8
        for (int p = 0; p < kPairs; ++p) {
            const int a = 2 * p, b = 2 * p + 1;
            const Quad filtered = voiceFilter(in[p], g[p], h[p], s1[p], s2[p], lowPassGain[p], highPassGain[p]);
            line[a][at] = lowPair(filtered);
            line[b][at] = highPair(filtered);
        }
        const DoublePair filtered6 = voiceFilter(in6, g6, h6, s16, s26, lowPassGain6, highPassGain6);
        line[kLast][at] = filtered6;
        finishWrites(line, at);
        const auto& fraction = reads.fraction;
        const auto& position = reads.position;
        #pragma GCC unroll 8
        for (int p = 0; p < kPairs; ++p) {
            const int a = 2 * p, b = 2 * p + 1;
            // Voices a and b sit in lanes 0 and 2 (pairs 0, 2) or 1 and 3 (pair 1) of their quad.
            const int q = p / 2, la = p == 1 ? 1 : 0, lb = la + 2;
            const DoublePair* sa = line[a] + static_cast<unsigned>(position[q][la]);
            const DoublePair* sb = line[b] + static_cast<unsigned>(position[q][lb]);
            const Quad f = p == 1 ? __builtin_shufflevector(fraction[q], fraction[q], 1, 1, 3, 3)
                                  : __builtin_shufflevector(fraction[q], fraction[q], 0, 0, 2, 2);
            y[p] = catmullRom(quadOf(sa[0], sb[0]), quadOf(sa[1], sb[1]), quadOf(sa[2], sb[2]), quadOf(sa[3], sb[3]),
                              f);
        }
        {
            const DoublePair* s6 = line[kLast] + static_cast<unsigned>(position[1][kLastLane]);
            y6 = catmullRom(s6[0], s6[1], s6[2], s6[3], pairOf(fraction[1][kLastLane]));
        }
    };
    // One step of the ramps before frame f.
    const auto rampStep = [&](unsigned int f) __attribute__((always_inline, target("avx2"))) {
        bool amountMoved = false;
        if (!amountHere) {
            processParameterValueSmoother();
        } else {
            // processParameterValueSmoother with the amount's handler inlined, run a few steps
            // ahead so the frames between do not call exp2.
            if (aheadAt == aheadCount) {
                aheadCount = std::min(kAhead, frames - f);
                for (unsigned k = 0; k < aheadCount; ++k) {
                    aheadMoved[k] = m_smoother.ramping;
                    if (!aheadMoved[k])
                        continue;
                    m_smoother.onProcessSample();
                    m_currentValues[kAmount] = m_smoother.values[kAmount];
                    const double s = m_currentValues[kAmount];
                    aheadAmount[k] = 0.99 * s * s + 0.01;
                    aheadRatio[k] = std::exp2(30.0 * aheadAmount[k] / 1200.0);
                }
                aheadAt = 0;
            }
            if (aheadMoved[aheadAt]) {
                amount = aheadAmount[aheadAt];
                pitchRatio = aheadRatio[aheadAt];
                amountMoved = amountStepped = true;
            }
            ++aheadAt;
        }
        take |= moving;
        takeSettings();
        if (amountMoved) {
            const __m256d rise = _mm256_set1_pd(pitchRatio - 1.0);
            #pragma GCC unroll 8
            for (int q = 0; q < kQuads; ++q)
                depth[q] = _mm256_and_pd(hasFrequency[q], _mm256_mul_pd(halfPeriod[q], rise));
        }
    };
    const auto frame = [&](unsigned int f) __attribute__((always_inline, target("avx2"))) {
        __m256d delays[kQuads];
        modulate(delays);
        Reads reads;
        placeReads(delays, (at + 1) & Voice::kMask, reads);
        renderFrame(f, reads);
    };
    if constexpr (feedbackHere && !kWider) {
        // The steps of a run ahead of its frames, so that the frames between call nothing.
        for (unsigned int f = 0; f < frames;) {
            const unsigned count = std::min(kFeedbackAhead, frames - f);
            feedbackRunAhead(count, f + count == frames);
            for (unsigned k = 0; k < count; ++k, ++f) {
                const FeedbackFrame& taken = feedbackFrames[k];
                #pragma GCC unroll 8
                for (int p = 0; p < kPairs; ++p)
                    loopGain[p] = taken.loopGain[p];
                loopGain6 = taken.loopGain6;
                shelfG = taken.shelfG;
                shelfH = taken.shelfH;
                shelfLowPassGain = taken.shelfLowPassGain;
                shelfBandGain = taken.shelfBandGain;
                inputGain = taken.inputGain;
                outputGain = taken.outputGain;
                frame(f);
            }
        }
    } else if constexpr (kWider) {
        // On AVX-512 the voices' mixing, filters and reads run four voices per register (voices
        // 0-3; 4, 5, 6 and a spare copy of 6), and the modulation runs ahead with both of its
        // quads in one register, lane by lane the pairs' and the quads' operations; a ramp's steps
        // take the pairs' settings again, and these registers from them what moved. The voice
        // gains' products are left out where all of a register's gains are exactly 1 (x 1 is x,
        // to the bit).
        constexpr int kOcts = 2;
        const Quad none = Quad{0.0, 0.0, 0.0, 0.0};
        // The pack keeps these as the frames do.
        Oct yy[kOcts], s18[kOcts], s28[kOcts], g8[kOcts], h8[kOcts], lowPass8[kOcts], highPass8[kOcts];
        if (voicesFromPack) {
            #pragma GCC unroll 2
            for (int o = 0; o < kOcts; ++o) {
                yy[o] = pack.y[o];
                s18[o] = pack.s1[o];
                s28[o] = pack.s2[o];
                g8[o] = pack.g[o];
                h8[o] = pack.h[o];
                lowPass8[o] = pack.lowPassGain[o];
                highPass8[o] = pack.highPassGain[o];
            }
        } else {
            yy[0] = ENSORA_OCT(y[0], y[1]);
            yy[1] = ENSORA_OCT(y[2], quadOf(y6, y6));
            s18[0] = ENSORA_OCT(s1[0], s1[1]);
            s18[1] = ENSORA_OCT(s1[2], quadOf(s16, s16));
            s28[0] = ENSORA_OCT(s2[0], s2[1]);
            s28[1] = ENSORA_OCT(s2[2], quadOf(s26, s26));
            g8[0] = ENSORA_OCT(g[0], g[1]);
            g8[1] = ENSORA_OCT(g[2], quadOf(g6, g6));
            h8[0] = ENSORA_OCT(h[0], h[1]);
            h8[1] = ENSORA_OCT(h[2], quadOf(h6, h6));
            lowPass8[0] = ENSORA_OCT(lowPassGain[0], lowPassGain[1]);
            lowPass8[1] = ENSORA_OCT(lowPassGain[2], quadOf(lowPassGain6, lowPassGain6));
            highPass8[0] = ENSORA_OCT(highPassGain[0], highPassGain[1]);
            highPass8[1] = ENSORA_OCT(highPassGain[2], quadOf(highPassGain6, highPassGain6));
        }
        // The rotators' columns as each voice's own and crossed channel take them: the rotated left
        // is columnLeft.left x left + columnRight.left x right, the right columnRight.right x
        // right + columnLeft.right x left (products and sums in either order round alike).
        Oct gain8[kOcts], own8[kOcts], crossed8[kOcts], loop8[kOcts];
        // In the pack as the pairs' entries are: taken only with cross feedback.
        Oct (&coefficient8)[kOcts][kNumVoices] = pack.coefficient8;
        bool gainOne8[kOcts] = {};
        const auto takeOcts = [&](unsigned what) __attribute__((always_inline, target("avx2"))) {
            if (what & kTakeGains) {
                gain8[0] = ENSORA_OCT(voiceGain[0], voiceGain[1]);
                gain8[1] = ENSORA_OCT(voiceGain[2], none);
                // Voices 0 and 1 have gain 1, the others from voices 0.5 and 1 on (the second
                // oct's upper lanes reach no output).
                gainOne8[0] = gainOne[1];
                gainOne8[1] = gainOne[2];
            }
            if (what & kTakeRotation) {
                const Oct left8[kOcts] = {ENSORA_OCT(columnLeft[0], columnLeft[1]), ENSORA_OCT(columnLeft[2], none)};
                const Oct right8[kOcts] = {ENSORA_OCT(columnRight[0], columnRight[1]),
                                           ENSORA_OCT(columnRight[2], none)};
                #pragma GCC unroll 2
                for (int o = 0; o < kOcts; ++o) {
                    own8[o] = __builtin_shufflevector(left8[o], right8[o], 0, 9, 2, 11, 4, 13, 6, 15);
                    crossed8[o] = __builtin_shufflevector(right8[o], left8[o], 0, 9, 2, 11, 4, 13, 6, 15);
                }
            }
            // Without cross feedback the frames take no matrix entries.
            if ((what & kTakeMatrix) && !identity) {
                #pragma GCC unroll 8
                for (int j = 0; j < kNumVoices; ++j) {
                    coefficient8[0][j] = ENSORA_OCT(coefficient[0][j], coefficient[1][j]);
                    coefficient8[1][j] = ENSORA_OCT(coefficient[2][j], quadOf(coefficient6[j], coefficient6[j]));
                }
            }
            if (what & (kTakeFeedback | kTakeOutput)) {
                loop8[0] = ENSORA_OCT(loopGain[0], loopGain[1]);
                loop8[1] = ENSORA_OCT(loopGain[2], quadOf(loopGain6, loopGain6));
            }
        };
        // At rest the pack keeps them where the AVX-512 frames took them.
        const bool octsFromPack = settingsFromPack && pack.octsTaken;
        if (octsFromPack) {
            #pragma GCC unroll 2
            for (int o = 0; o < kOcts; ++o) {
                gain8[o] = pack.gain8[o];
                own8[o] = pack.own8[o];
                crossed8[o] = pack.crossed8[o];
                loop8[o] = pack.loop8[o];
                gainOne8[o] = pack.gainOne8[o];
            }
        } else {
            takeOcts(kTakeAll);
        }
        // Each frame's output is taken in the next frame's turn, from the voices' terms and the
        // settings of its own frame: the wet sum and the shelf then run beside the next frame's
        // chains instead of at the end of their own.
        struct PendingOutput {
            DoublePair g, h, lowPassGain, bandGain, dryTerm, x;
            double output, dry;
        } pending = {};
        unsigned pendingFrame = 0;
        bool outputPending = false;
        // The voices' terms of the pending frame (and of the frame before), voice by voice: the wet
        // sum adds them from memory, which takes no shuffle to move them into the sum's lanes.
        alignas(64) DoublePair pendingTerms[2][kNumVoices + 1];
        // At rest and in an amount ramp the output's settings hold throughout: the frame's output
        // takes them as they are, and only its terms wait.
        constexpr bool outputSettingsHold = !kRamping || kAmountHere;
        // With the settings held, the shelf's 2 g and its low-pass gain with the low pass's 0.5 in
        // it, once per call. Both are products by a power of two, so the same bits: the low-pass
        // gain (a - 1, a in [0.2, 1]) stays far from the subnormal range, and of the low pass
        // only what flushes to zero either way could lose its last bit.
        const DoublePair heldTwoG = 2.0 * shelfG, heldHalfLowPass = 0.5 * shelfLowPassGain;
        // The held settings in every frame's lanes, for four frames' outputs at once.
        const Oct batchHalfLowPass = ENSORA_OCT(quadOf(heldHalfLowPass, heldHalfLowPass),
                                                quadOf(heldHalfLowPass, heldHalfLowPass));
        const Oct batchBandGain = ENSORA_OCT(quadOf(shelfBandGain, shelfBandGain), quadOf(shelfBandGain, shelfBandGain));
        const Oct batchOutput = Oct{} + outputGain;
        // Runs of frames take their reads and their inputs ahead of them (where the output's
        // settings hold, the input terms).
        constexpr unsigned kReadsAhead = kFeedbackAhead;
        // A feedback ramp alone holds the dry gain: its frames take their dry terms ahead as well.
        constexpr bool dryAhead = outputSettingsHold || kFeedbackHere;
        alignas(64) DoublePair inputTerm[kReadsAhead] = {}, dryTerm[dryAhead ? kReadsAhead : 1];
        // Where the output's settings hold or come from a feedback ramp's arrays, and the frames run
        // ahead, each frame's wet sum and shelf states still go frame by frame, but the shelf's
        // output, the output's products and the rounding go four frames per register, from what
        // the frames leave here: fewer vector operations per frame, the shelf's chain as short.
        // A run's frames are all taken by its end (the arrays are the run's).
        constexpr bool kBatchable = outputSettingsHold || kFeedbackHere;
        constexpr unsigned kBatch = 4;
        alignas(64) DoublePair runWet[kReadsAhead], runBand[kReadsAhead], runLow[kReadsAhead];
        // A feedback ramp's run within the values taken ahead (its frames' entries start there).
        unsigned feedbackBase = 0;
        const auto batchOutputs = [&](unsigned first, unsigned j) __attribute__((always_inline, target("avx2"))) {
            Oct wet, band, low, dry;
            std::memcpy(&wet, runWet + j, sizeof wet);
            std::memcpy(&band, runBand + j, sizeof band);
            std::memcpy(&low, runLow + j, sizeof low);
            std::memcpy(&dry, dryTerm + j, sizeof dry);
            Oct out;
            if constexpr (outputSettingsHold) {
                out = batchOutput * (wet + batchHalfLowPass * low + batchBandGain * band) + dry;
            } else {
                // The frames' own gains, each in its frame's lanes.
                Quad lowPass, bandPass, output;
                std::memcpy(&lowPass, feedbackShelf[2] + feedbackBase + j, sizeof lowPass);
                std::memcpy(&bandPass, feedbackShelf[3] + feedbackBase + j, sizeof bandPass);
                std::memcpy(&output, feedbackOutput + feedbackBase + j, sizeof output);
                out = ENSORA_SPREAD(output) * (wet + ENSORA_SPREAD(lowPass) * low + ENSORA_SPREAD(bandPass) * band) + dry;
            }
            // Each lane rounded as a cast rounds it, then the channels apart.
            const Float8 rounded = __builtin_convertvector(out, Float8);
            const Float8 channels = __builtin_shufflevector(rounded, rounded, 0, 2, 4, 6, 1, 3, 5, 7);
            std::memcpy(outputs[0] + first + j, &channels, 4 * sizeof(float));
            std::memcpy(outputs[1] + first + j, reinterpret_cast<const float*>(&channels) + 4, 4 * sizeof(float));
        };
        const auto takePendingOutput = [&](auto batched) __attribute__((always_inline, target("avx2"))) {
            if (!outputPending)
                return;
            if constexpr (outputSettingsHold) {
                pending.h = shelfH;
                pending.bandGain = shelfBandGain;
                pending.output = outputGain;
            }
            // Voices 0 to 5 in order; voice 6 has no voice gain (mixFrame).
            const DoublePair* const terms = pendingTerms[pendingFrame % 2];
            DoublePair wetSum = {0.0, 0.0};
            #pragma GCC unroll 6
            for (int t = 0; t < kNumVoices - 1; ++t)
                wetSum += terms[t];
            DoublePair shelf;
            if constexpr (outputSettingsHold) {
                // wetShelf's operations with the held settings.
                const DoublePair bp = ((wetSum - shelfS2) * shelfG + shelfS1) * pending.h;
                shelfS1 = 2.0 * bp - shelfS1;
                const DoublePair s2n = shelfS2 + heldTwoG * bp;
                const DoublePair lp2 = shelfS2 + s2n;
                shelfS2 = s2n;
                if constexpr (decltype(batched)::value) {
                    const unsigned j = pendingFrame % kReadsAhead;
                    runWet[j] = wetSum;
                    runBand[j] = bp;
                    runLow[j] = lp2;
                    // Four frames behind: their sums and shelf terms went to memory frames ago,
                    // where a load of all four finds them (the last four's stores cannot pass
                    // theirs on to one load yet); a run's last four go with its end.
                    if (j % kBatch == kBatch - 1 && j >= 2 * kBatch - 1)
                        batchOutputs(pendingFrame - j, j + 1 - 2 * kBatch);
                    outputPending = false;
                    return;
                }
                shelf = wetSum + heldHalfLowPass * lp2 + pending.bandGain * bp;
            } else if constexpr (kFeedbackHere && decltype(batched)::value) {
                // wetShelf's states and parts; its output with the batch.
                const DoublePair bp = ((wetSum - shelfS2) * pending.g + shelfS1) * pending.h;
                shelfS1 = 2.0 * bp - shelfS1;
                const DoublePair s2n = shelfS2 + 2.0 * pending.g * bp;
                const DoublePair lp = (shelfS2 + s2n) * 0.5;
                shelfS2 = s2n;
                const unsigned j = pendingFrame % kReadsAhead;
                runWet[j] = wetSum;
                runBand[j] = bp;
                runLow[j] = lp;
                // Four frames behind, as above.
                if (j % kBatch == kBatch - 1 && j >= 2 * kBatch - 1)
                    batchOutputs(pendingFrame - j, j + 1 - 2 * kBatch);
                outputPending = false;
                return;
            } else {
                shelf = wetShelf(wetSum, pending.g, pending.h, pending.lowPassGain, pending.bandGain, shelfS1, shelfS2);
            }
            DoublePair out;
            if constexpr (dryAhead) {
                out = pending.output * shelf + pending.dryTerm;
            } else {
                out = pending.output * shelf + pending.dry * pending.x;
            }
            storeRoundedFrame(reinterpret_cast<__m128d>(out), outputs[0] + pendingFrame, outputs[1] + pendingFrame);
        };
        // The end of a run of `count` frames from `first` whose outputs go four at a time: its last
        // frame's shelf, the outputs of its last whole four and of the frames after them.
        const auto finishRun = [&](unsigned first, unsigned count) __attribute__((always_inline, target("avx2"))) {
            takePendingOutput(std::true_type{});
            if (count >= kBatch)
                batchOutputs(first, count - count % kBatch - kBatch);
            for (unsigned j = count - count % kBatch; j < count; ++j) {
                DoublePair out;
                if constexpr (outputSettingsHold)
                    out = outputGain * (runWet[j] + heldHalfLowPass * runLow[j] + shelfBandGain * runBand[j]) +
                          dryTerm[j];
                else
                    out = feedbackOutput[feedbackBase + j] *
                              (runWet[j] + pairOf(feedbackShelf[2][feedbackBase + j]) * runLow[j] +
                               pairOf(feedbackShelf[3][feedbackBase + j]) * runBand[j]) +
                          dryTerm[j];
                storeRoundedFrame(reinterpret_cast<__m128d>(out), outputs[0] + first + j, outputs[1] + first + j);
            }
        };
        // inputAhead: std::true_type where the run's inputs came with its reads.
        // readsFirst: std::true_type where no read reaches the frame its frame writes (modulateAhead).
        const auto octFrame = [&](unsigned int f, const Reads& reads, const Oct(&loop8)[kOcts], auto inputAhead,
                                  auto readsFirst) __attribute__((always_inline, target("avx2"))) {
            // The frame's reads (ChorusVoice::read) into next.
            Oct next[kOcts];
            const auto readFrame = [&]() __attribute__((always_inline, target("avx2"))) {
                // The modulation's lanes hold voices 0, 2, 1, 3 and 4, 6, 5, 6.
                const auto& position = reads.position;
                const DoublePair* src[kNumVoices] = {
                    line[0] + static_cast<unsigned>(position[0][0]), line[1] + static_cast<unsigned>(position[0][2]),
                    line[2] + static_cast<unsigned>(position[0][1]), line[3] + static_cast<unsigned>(position[0][3]),
                    line[4] + static_cast<unsigned>(position[1][0]), line[5] + static_cast<unsigned>(position[1][2]),
                    line[6] + static_cast<unsigned>(position[1][1])};
                #pragma GCC unroll 2
                for (int o = 0; o < kOcts; ++o) {
                    const DoublePair* const* v = src + 4 * o;
                    const DoublePair* last = o == 0 ? v[3] : v[2];
                    // Each voice's four frames in one load, then the four voices' frame k together:
                    // a transpose of two-double blocks.
                    Oct a, b, c, d;
                    loadFourFrames(v[0], a);
                    loadFourFrames(v[1], b);
                    loadFourFrames(v[2], c);
                    const Oct ab01 = __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
                    const Oct ab23 = __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
                    Oct point[4];
                    if (o == 0) {
                        loadFourFrames(last, d);
                        const Oct cd01 = __builtin_shufflevector(c, d, 0, 1, 2, 3, 8, 9, 10, 11);
                        const Oct cd23 = __builtin_shufflevector(c, d, 4, 5, 6, 7, 12, 13, 14, 15);
                        point[0] = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5, 8, 9, 12, 13);
                        point[1] = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7, 10, 11, 14, 15);
                        point[2] = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5, 8, 9, 12, 13);
                        point[3] = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7, 10, 11, 14, 15);
                    } else {
                        // Voice 6 and its spare copy: frame k of the third voice's load twice, straight
                        // from it (two shuffles fewer).
                        point[0] = __builtin_shufflevector(ab01, c, 0, 1, 4, 5, 8, 9, 8, 9);
                        point[1] = __builtin_shufflevector(ab01, c, 2, 3, 6, 7, 10, 11, 10, 11);
                        point[2] = __builtin_shufflevector(ab23, c, 0, 1, 4, 5, 12, 13, 12, 13);
                        point[3] = __builtin_shufflevector(ab23, c, 2, 3, 6, 7, 14, 15, 14, 15);
                    }
                    // Both quads in one register, so that the permute takes its load.
                    Oct fractions;
                    std::memcpy(&fractions, reads.fraction, sizeof fractions);
                    const Oct fr = o == 0 ? __builtin_shufflevector(fractions, fractions, 0, 0, 2, 2, 1, 1, 3, 3)
                                          : __builtin_shufflevector(fractions, fractions, 4, 4, 6, 6, 5, 5, 7, 7);
                    // catmullRom, lane by lane, with c1's and c3's 0.5 taken into the fraction: fr x 0.5 d
                    // is 0.5 fr x d, and 0.5 a + 1.5 b is 0.5 (a + 3 b), each rounding scaled by a power
                    // of two (short of overflow and of the subnormal range), so the same bits with one
                    // multiply fewer.
                    const Oct p3 = point[0], p2 = point[1], p1 = point[2], p0 = point[3];
                    const Oct halfFr = 0.5 * fr, fr2 = fr * fr;
                    const Oct c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
                    const Oct twoC3 = (p3 - p0) + 3.0 * (p1 - p2);
                    next[o] = p1 + halfFr * (p2 - p0) + fr2 * c2 + (fr2 * halfFr) * twoC3;
                }
            };
            // Reads that reach no frame this frame writes go first, so that their chains start
            // before the mixing's and the filter's.
            if constexpr (decltype(readsFirst)::value)
                readFrame();
            takePendingOutput(std::bool_constant<kBatchable && decltype(inputAhead)::value>{});
            Oct inputTerm8;
            if constexpr (outputSettingsHold) {
                const unsigned slot = f % kReadsAhead;
                // One broadcast of the frame's 16 bytes: a whole register's load from the slot
                // would span two of modulateAhead's stores, which cannot pass it on while they wait
                // (GCC makes such a load and a shuffle of the generic form).
                ENSORA_BROADCAST_PAIR(inputTerm8, inputTerm[slot]);
                if constexpr (!decltype(inputAhead)::value)
                    pending.dryTerm = dryTerm[slot];
            } else {
                DoublePair x;
                if constexpr (decltype(inputAhead)::value && kFeedbackHere) {
                    // The run's input terms came with their frames' input gains (one broadcast,
                    // as above).
                    ENSORA_BROADCAST_PAIR(inputTerm8, inputTerm[f % kReadsAhead]);
                } else {
                    if constexpr (decltype(inputAhead)::value)
                        x = inputTerm[f % kReadsAhead];
                    else
                        x = DoublePair{static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
                    inputTerm8 = inputGain * ENSORA_OCT(quadOf(x, x), quadOf(x, x));
                    pending.x = x;
                }
            }
            Oct r[kOcts], in[kOcts];
            if (identity) {
                r[0] = yy[0];
                r[1] = yy[1];
            } else {
                // Voice j's frame in every lane, added in the pairs' order.
                const Oct yj[kNumVoices] = {ENSORA_PAIR_ALL(yy[0], 0), ENSORA_PAIR_ALL(yy[0], 1),
                                            ENSORA_PAIR_ALL(yy[0], 2), ENSORA_PAIR_ALL(yy[0], 3),
                                            ENSORA_PAIR_ALL(yy[1], 0), ENSORA_PAIR_ALL(yy[1], 1),
                                            ENSORA_PAIR_ALL(yy[1], 2)};
                r[0] = r[1] = ENSORA_OCT(none, none);
                #pragma GCC unroll 8
                for (int j = 0; j < kNumVoices; ++j) {
                    r[0] += coefficient8[0][j] * yj[j];
                    r[1] += coefficient8[1][j] * yj[j];
                }
            }
            Oct v[kOcts], term[kOcts];
            #pragma GCC unroll 2
            for (int o = 0; o < kOcts; ++o) {
                in[o] = loop8[o] * r[o] + inputTerm8;
                v[o] = polarityOne ? yy[o] + in[o] : polarity * yy[o] + in[o];
                const Oct rotated =
                    own8[o] * v[o] + crossed8[o] * __builtin_shufflevector(v[o], v[o], 1, 0, 3, 2, 5, 4, 7, 6);
                term[o] = gainOne8[o] ? rotated : gain8[o] * rotated;
            }
            std::memcpy(pendingTerms[f % 2], &term[0], sizeof term[0]);
            std::memcpy(pendingTerms[f % 2] + 4, &term[1], 2 * sizeof(DoublePair));
            if constexpr (!outputSettingsHold) {
                pending.g = shelfG;
                pending.h = shelfH;
                pending.lowPassGain = shelfLowPassGain;
                pending.bandGain = shelfBandGain;
                pending.output = outputGain;
                pending.dry = dryGain;
            }
            pendingFrame = f;
            outputPending = true;

            // voiceFilter, lane by lane.
            Oct filtered[kOcts];
            #pragma GCC unroll 2
            for (int o = 0; o < kOcts; ++o) {
                const Oct vbp = ((in[o] - s28[o]) * g8[o] + s18[o]) * h8[o];
                s18[o] = 2.0 * vbp - s18[o];
                const Oct vs2 = s28[o] + 2.0 * g8[o] * vbp;
                const Oct vlp = (s28[o] + vs2) * 0.5;
                s28[o] = vs2;
                const Oct vhp = in[o] - 1.4142135623730951 * vbp - vlp;
                filtered[o] = lowPass8[o] * vlp + highPass8[o] * vhp;
            }
            {
                const Quad a = ENSORA_LOW_QUAD(filtered[0]), b = ENSORA_HIGH_QUAD(filtered[0]),
                           c = ENSORA_LOW_QUAD(filtered[1]), d = ENSORA_HIGH_QUAD(filtered[1]);
                line[0][at] = lowPair(a);
                line[1][at] = highPair(a);
                line[2][at] = lowPair(b);
                line[3][at] = highPair(b);
                line[4][at] = lowPair(c);
                line[5][at] = highPair(c);
                line[6][at] = lowPair(d);
            }
            finishWrites(line, at);
            if constexpr (!decltype(readsFirst)::value)
                readFrame();
            yy[0] = next[0];
            yy[1] = next[1];
        };
        // The modulation reads nothing the frames write: unless a ramp's steps move its settings
        // (the rate, the depth or the base delays; an amount ramp's own steps run with it), a run
        // of frames takes its reads ahead of them, which leaves the frames' registers to the
        // mixing and the voices.
        static_assert(kReadsAhead <= kModulationAhead, "modulateAhead takes at most kModulationAhead frames");
        // A feedback ramp's run's input gains, for its input terms.
        const double* feedbackInputAt = feedbackInput;
        Reads ahead[kReadsAhead];
        __m256d depthAt[amountHere ? kReadsAhead : 1][kQuads];
        const ModulationAhead modulation = {
            mainLFO, secondLFO, &shared, smoothed, secondOn, level, curvature, smoothing, keep, depth, base,
            amountHere ? depthAt : nullptr, lfosCaughtUp,
            secondNone     ? ModulationAhead::kNone
            : !secondShared ? ModulationAhead::kEach
            : secondUnwrapped ? ModulationAhead::kSharedUnwrapped
                              : ModulationAhead::kShared,
            inputs, outputSettingsHold ? inputGain : 1.0, dryAhead ? dryGain : 1.0, inputTerm,
            dryAhead ? dryTerm : nullptr, kFeedbackHere ? &feedbackInputAt : nullptr, outputSettingsHold};
        // A ramp that moves only the dry and the output gain (the mix's) runs its steps ahead as
        // well, so that the frames between call nothing.
        const bool levelsAhead = ramping && !amountHere && moving == kTakeLevels;
        double dryAt[kReadsAhead], outputAt[kReadsAhead];
        // Whether the run's frames may read before they write (modulateAhead).
        bool readsFirst = false;
        const auto readAhead = [&](unsigned int f, unsigned count) __attribute__((always_inline, target("avx2"))) {
            if constexpr (amountHere) {
                if (smootherRunsAhead(m_smoother, count)) {
                    // The run's smoother values at once, as the feedback's run ahead takes them:
                    // the amount's values from onProcessSample's operations, then rampStep's amount,
                    // ratio and depths from each, and the toolbox and the member as the run's last
                    // frame leaves them.
                    alignas(32) float amountValue[kReadsAhead];
                    smootherValuesAhead<kAmount, kReadsAhead>(m_smoother, amountValue);
                    finishSmootherRun(m_smoother, count);
                    m_currentValues[kAmount] = amountValue[count - 1];
                    for (unsigned k = 0; k < count; ++k) {
                        const double s = amountValue[k];
                        amount = 0.99 * s * s + 0.01;
                        pitchRatio = std::exp2(30.0 * amount / 1200.0);
                        const __m256d rise = _mm256_set1_pd(pitchRatio - 1.0);
                        #pragma GCC unroll 2
                        for (int q = 0; q < kQuads; ++q)
                            depthAt[k][q] = _mm256_and_pd(hasFrequency[q], _mm256_mul_pd(halfPeriod[q], rise));
                    }
                    amountStepped = true;
                    depth[0] = depthAt[count - 1][0];
                    depth[1] = depthAt[count - 1][1];
                } else {
                    for (unsigned k = 0; k < count; ++k) {
                        rampStep(f + k);
                        depthAt[k][0] = depth[0];
                        depthAt[k][1] = depth[1];
                    }
                }
            } else if constexpr (ramping) {
                if (levelsAhead && smootherRunsAhead(m_smoother, count)) {
                    // The run's steps at once, as the feedback's run ahead takes them: the mix's
                    // values from onProcessSample's operations, the mix handler's and takeSettings'
                    // gains from those, and the toolbox and the members as the last step leaves them.
                    alignas(32) float mixValue[kReadsAhead];
                    smootherValuesAhead<kMix, kReadsAhead>(m_smoother, mixValue);
                    finishSmootherRun(m_smoother, count);
                    const double outputScale = m_voiceNormalisation * 0.707 * m_inputGain;
                    for (unsigned k = 0; k < count; ++k) {
                        const double wet = mixValue[k];
                        dryAt[k] = 1.0 - wet;
                        outputAt[k] = outputScale * wet;
                    }
                    m_currentValues[kMix] = mixValue[count - 1];
                    invalidatePack(false);
                    m_wetGain = m_currentValues[kMix];
                    m_dryGain = 1.0 - m_wetGain;
                    dryGain = dryAt[count - 1];
                    outputGain = outputAt[count - 1];
                } else if (levelsAhead) {
                    for (unsigned k = 0; k < count; ++k) {
                        rampStep(f + k);
                        dryAt[k] = dryGain;
                        outputAt[k] = outputGain;
                    }
                }
            }
            readsFirst = modulateAhead(modulation, f, at, count, ahead);
        };
        if constexpr (feedbackHere) {
            for (unsigned int f = 0; f < frames;) {
                const unsigned batch = std::min(kFeedbackBatch, frames - f);
                feedbackRunAhead(batch, f + batch == frames);
                for (feedbackBase = 0; feedbackBase < batch; feedbackBase += kFeedbackAhead) {
                    const unsigned count = std::min(kFeedbackAhead, batch - feedbackBase);
                    feedbackInputAt = feedbackInput + feedbackBase;
                    readAhead(f, count);
                    const double sign = m_polaritySign;
                    const unsigned base = feedbackBase;
                    const double* const gainAt[kNumVoices] = {
                        feedbackGains[gainOf[0]] + base, feedbackGains[gainOf[1]] + base,
                        feedbackGains[gainOf[2]] + base, feedbackGains[gainOf[3]] + base,
                        feedbackGains[gainOf[4]] + base, feedbackGains[gainOf[5]] + base,
                        feedbackGains[gainOf[kLast]] + base};
                    const double* const shelfAt[4] = {feedbackShelf[0] + base, feedbackShelf[1] + base,
                                                      feedbackShelf[2] + base, feedbackShelf[3] + base};
                    for (unsigned k = 0; k < count; ++k, ++f) {
                        // The loop gains with the polarity, each voice's in both of its lanes.
                        const Oct gains0 = {gainAt[0][k], gainAt[0][k], gainAt[1][k], gainAt[1][k],
                                            gainAt[2][k], gainAt[2][k], gainAt[3][k], gainAt[3][k]};
                        const Oct gains1 = {gainAt[4][k], gainAt[4][k], gainAt[5][k], gainAt[5][k],
                                            gainAt[6][k], gainAt[6][k], gainAt[6][k], gainAt[6][k]};
                        // x 1 (the polarity off) is x, to the bit.
                        loop8[0] = polarityOne ? gains0 : sign * gains0;
                        loop8[1] = polarityOne ? gains1 : sign * gains1;
                        shelfG = pairOf(shelfAt[0][k]);
                        shelfH = pairOf(shelfAt[1][k]);
                        shelfLowPassGain = pairOf(shelfAt[2][k]);
                        shelfBandGain = pairOf(shelfAt[3][k]);
                        inputGain = feedbackInput[base + k];
                        outputGain = feedbackOutput[base + k];
                        // Its frames keep their reads last: first, they took longer here.
                        octFrame(f, ahead[k], loop8, std::true_type{}, std::false_type{});
                    }
                    finishRun(f - count, count);
                }
            }
        } else if (!ramping || amountHere || !(moving & (kTakeRate | kTakeDepth | kTakeBase))) {
            // An amount ramp alone moves nothing else: its steps take no settings here.
            for (unsigned int f = 0; f < frames;) {
                const unsigned count = std::min(kReadsAhead, frames - f);
                readAhead(f, count);
                const auto runFrames = [&](auto first) __attribute__((always_inline, target("avx2"))) {
                    for (unsigned k = 0; k < count; ++k, ++f) {
                        if constexpr (ramping && !amountHere) {
                            if (levelsAhead) {
                                dryGain = dryAt[k];
                                outputGain = outputAt[k];
                            } else {
                                rampStep(f);
                                takeOcts(moving);
                            }
                        }
                        octFrame(f, ahead[k], loop8, std::true_type{}, first);
                    }
                };
                // At rest and in an amount ramp only: the other ramps' frames took longer with
                // their reads first.
                if (outputSettingsHold && readsFirst)
                    runFrames(std::true_type{});
                else
                    runFrames(std::false_type{});
                if constexpr (outputSettingsHold)
                    finishRun(f - count, count);
            }
        } else {
            for (unsigned int f = 0; f < frames; ++f) {
                rampStep(f);
                takeOcts(moving);
                __m256d delays[kQuads];
                modulate(delays);
                Reads reads;
                placeReads(delays, (at + 1) & Voice::kMask, reads);
                octFrame(f, reads, loop8, std::false_type{}, std::false_type{});
            }
        }
        takePendingOutput(std::false_type{});
        if constexpr (keepsPack) {
            #pragma GCC unroll 2
            for (int o = 0; o < kOcts; ++o) {
                pack.y[o] = yy[o];
                pack.s1[o] = s18[o];
                pack.s2[o] = s28[o];
            }
            if (!voicesFromPack) {
                #pragma GCC unroll 2
                for (int o = 0; o < kOcts; ++o) {
                    pack.g[o] = g8[o];
                    pack.h[o] = h8[o];
                    pack.lowPassGain[o] = lowPass8[o];
                    pack.highPassGain[o] = highPass8[o];
                }
            }
            // Settings at rest only (a feedback ramp's handler moved them).
            if (!ramping && !octsFromPack) {
                #pragma GCC unroll 2
                for (int o = 0; o < kOcts; ++o) {
                    pack.gain8[o] = gain8[o];
                    pack.own8[o] = own8[o];
                    pack.crossed8[o] = crossed8[o];
                    pack.loop8[o] = loop8[o];
                    pack.gainOne8[o] = gainOne8[o];
                }
                pack.octsTaken = true;
            }
        } else {
        y[0] = ENSORA_LOW_QUAD(yy[0]);
        y[1] = ENSORA_HIGH_QUAD(yy[0]);
        y[2] = ENSORA_LOW_QUAD(yy[1]);
        y6 = lowPair(ENSORA_HIGH_QUAD(yy[1]));
        s1[0] = ENSORA_LOW_QUAD(s18[0]);
        s1[1] = ENSORA_HIGH_QUAD(s18[0]);
        s1[2] = ENSORA_LOW_QUAD(s18[1]);
        s16 = lowPair(ENSORA_HIGH_QUAD(s18[1]));
        s2[0] = ENSORA_LOW_QUAD(s28[0]);
        s2[1] = ENSORA_HIGH_QUAD(s28[0]);
        s2[2] = ENSORA_LOW_QUAD(s28[1]);
        s26 = lowPair(ENSORA_HIGH_QUAD(s28[1]));
        }
    } else {
        for (unsigned int f = 0; f < frames; ++f) {
            if constexpr (ramping)
                rampStep(f);
            frame(f);
        }
    }

    // Back into the voices and the core.
    if (amountStepped)
        for (Voice& v : m_voices) {
            v.setAmount(amount);
            v.setPitchRatio(pitchRatio);
        }
    if (secondShared && !secondNone) {
        // Each running lane takes its shared LFO's state; the others stood still.
        for (int q = 0; q < kQuads; ++q) {
            const __m256d on = secondOn[q];
            const auto moved = [&](__m256d v) __attribute__((always_inline, target("avx2"))) {
                return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), shared.from[q]));
            };
            secondLFO[q].phase = quadSelect(on, moved(shared.osc.phase), secondLFO[q].phase);
            secondLFO[q].remaining = quadSelect(on, moved(shared.osc.remaining), secondLFO[q].remaining);
        }
    }
    for (int q = 0; q < kQuads && !keepsPack; ++q) {
        alignas(32) double phase[4], remaining[4], secondPhase[4], secondRemaining[4], modulation[4];
        _mm256_store_pd(phase, mainLFO[q].phase);
        _mm256_store_pd(remaining, mainLFO[q].remaining);
        _mm256_store_pd(secondPhase, secondLFO[q].phase);
        _mm256_store_pd(secondRemaining, secondLFO[q].remaining);
        _mm256_store_pd(modulation, smoothed[q]);
        // Quad 1's last lane is a copy of voice 6.
        for (int lane = 0; lane < (q == 0 ? 4 : 3); ++lane) {
            Voice& v = m_voices[kQuadVoices[q][lane]];
            v.mainOscillator().setRunState(phase[lane], remaining[lane]);
            v.secondOscillator().setRunState(secondPhase[lane], secondRemaining[lane]);
            v.setSmoothedModulation(modulation[lane]);
        }
    }
    for (int p = 0; p < kPairs && !keepsPack; ++p) {
        const int a = 2 * p, b = 2 * p + 1;
        m_previousOutputs[a] = lowPair(y[p]);
        m_previousOutputs[b] = highPair(y[p]);
        m_voices[a].setLineRunState(lowPair(s1[p]), lowPair(s2[p]), at, m_previousOutputs[a]);
        m_voices[b].setLineRunState(highPair(s1[p]), highPair(s2[p]), at, m_previousOutputs[b]);
    }
    if (!keepsPack) {
        m_previousOutputs[kLast] = y6;
        m_voices[kLast].setLineRunState(s16, s26, at, y6);
    }
    m_shelfS1 = shelfS1;
    m_shelfS2 = shelfS2;

    if constexpr (keepsPack) {
        // The voices' run state; taken from the pack, their settings stayed as it holds them (the
        // AVX-512 frames' modulation ran there).
        for (int q = 0; q < kQuads && !modulationInPack; ++q) {
            pack.mainLFO[q].phase = mainLFO[q].phase;
            pack.mainLFO[q].remaining = mainLFO[q].remaining;
            pack.secondLFO[q].phase = secondLFO[q].phase;
            pack.secondLFO[q].remaining = secondLFO[q].remaining;
            pack.smoothed[q] = smoothed[q];
            if (amountHere)
                pack.depth[q] = depth[q];
        }
        // The AVX-512 frames stored theirs whole.
        if constexpr (!kWider) {
            setPairs(pack.s1, s1, s16);
            setPairs(pack.s2, s2, s26);
            setPairs(pack.y, y, y6);
        }
        pack.at = at;
        pack.lfosCaughtUp = lfosCaughtUp;
        pack.secondUnwrapped = secondUnwrapped;
        if (secondShared && !modulationInPack) {
            pack.shared.osc.phase = shared.osc.phase;
            pack.shared.osc.remaining = shared.osc.remaining;
        }
        for (int q = 0; q < kQuads && !voicesFromPack && !modulationInPack; ++q) {
            copy(mainLFO[q], pack.mainLFO[q]);
            copy(secondLFO[q], pack.secondLFO[q]);
            pack.secondOn[q] = secondOn[q];
            pack.level[q] = level[q];
            pack.curvature[q] = curvature[q];
            pack.smoothing[q] = smoothing[q];
            pack.keep[q] = keep[q];
            pack.depth[q] = depth[q];
            pack.base[q] = base[q];
        }
        if (!voicesFromPack) {
            if constexpr (!kWider) {
                setPairs(pack.g, g, g6);
                setPairs(pack.h, h, h6);
                setPairs(pack.lowPassGain, lowPassGain, lowPassGain6);
                setPairs(pack.highPassGain, highPassGain, highPassGain6);
            }
            for (int i = 0; i < kNumVoices; ++i)
                pack.line[i] = line[i];
            pack.secondShared = secondShared;
            if (secondShared && !modulationInPack)
                copy(shared, pack.shared);
        }
        m_packedVoicesValid = true;
        m_voicesBehind = true;
        // A feedback ramp's handler moved the settings (and marked them so).
        if (!ramping && !settingsFromPack) {
            for (int p = 0; p < kPairs; ++p) {
                pack.feedbackGain[p] = feedbackGain[p];
                pack.voiceGain[p] = voiceGain[p];
                pack.columnLeft[p] = columnLeft[p];
                pack.columnRight[p] = columnRight[p];
                pack.loopGain[p] = loopGain[p];
                pack.gainOne[p] = gainOne[p];
            }
            pack.feedbackGain6 = feedbackGain6;
            pack.loopGain6 = loopGain6;
            pack.shelfG = shelfG;
            pack.shelfH = shelfH;
            pack.shelfLowPassGain = shelfLowPassGain;
            pack.shelfBandGain = shelfBandGain;
            pack.polarity = polarity;
            pack.inputGain = inputGain;
            pack.dryGain = dryGain;
            pack.outputGain = outputGain;
            pack.identity = identity;
            pack.polarityOne = polarityOne;
            if constexpr (!kWider)
                pack.octsTaken = false;
            m_packedSettingsValid = true;
        }
    } else {
        invalidatePack();
    }
}

bool Ensora::rampsAlone(unsigned int parameter) const noexcept
{
    if (!(m_smoother.deltas[parameter] != 0.0f))
        return false;
    for (unsigned int i = 0; i < kNumParameters; ++i)
        if (i != parameter && m_smoother.deltas[i] != 0.0f)
            return false;
    return true;
}

// The frames at rest and those of other ramps than the amount's or the feedback's alone, each in a
// function of their own: built beside the other loops, theirs ran slower.
[[gnu::target("avx2"), gnu::noinline]] void Ensora::renderRestWide(const float* const* inputs, float* const* outputs,
                                                                 unsigned int frames) noexcept
{
    renderSteadyWideFrames<false, false, false, false>(inputs, outputs, frames);
}

[[gnu::target("avx2"), gnu::noinline]] void Ensora::renderRampWide(const float* const* inputs, float* const* outputs,
                                                                 unsigned int frames) noexcept
{
    renderSteadyWideFrames<true, false, false, false>(inputs, outputs, frames);
}

// A feedback ramp alone, in a function of its own: beside the others it slowed their loops.
[[gnu::target("avx2"), gnu::noinline]] void Ensora::renderFeedbackRampWide(const float* const* inputs,
                                                                         float* const* outputs,
                                                                         unsigned int frames) noexcept
{
    renderSteadyWideFrames<true, false, true, false>(inputs, outputs, frames);
}

[[gnu::target("avx2,avx512f,avx512vl"), gnu::noinline]] void Ensora::renderRestWider(const float* const* inputs,
                                                                               float* const* outputs,
                                                                               unsigned int frames) noexcept
{
    renderSteadyWideFrames<false, false, false, true>(inputs, outputs, frames);
}
[[gnu::target("avx2,avx512f,avx512vl"), gnu::noinline]] void Ensora::renderRampWider(const float* const* inputs,
                                                                               float* const* outputs,
                                                                               unsigned int frames) noexcept
{
    renderSteadyWideFrames<true, false, false, true>(inputs, outputs, frames);
}
[[gnu::target("avx2,avx512f,avx512vl"), gnu::noinline]] void Ensora::renderAmountRampWider(const float* const* inputs,
                                                                                     float* const* outputs,
                                                                                     unsigned int frames) noexcept
{
    renderSteadyWideFrames<true, true, false, true>(inputs, outputs, frames);
}
[[gnu::target("avx2,avx512f,avx512vl"), gnu::noinline]] void Ensora::renderFeedbackRampWider(const float* const* inputs,
                                                                                       float* const* outputs,
                                                                                       unsigned int frames) noexcept
{
    renderSteadyWideFrames<true, false, true, true>(inputs, outputs, frames);
}

// Built once without a ramp, once each for an amount or a feedback ramp alone and once for other
// ramps: the frames at rest call nothing, so their values can stay in registers throughout, and
// the amount's and the feedback's own steps stay out of the other ramps' loop.
[[gnu::target("avx2")]] void Ensora::renderSteadyWide(const float* const* inputs, float* const* outputs,
                                                      unsigned int frames) noexcept
{
    // The voices are cleared, reset and run together, so they always write at one position, which
    // the wide frames keep in one index. Were they ever apart, the baseline renders.
    for (const Voice& v : m_voices)
        if (!m_packedVoicesValid && v.lineState().writeIndex != m_voices[0].lineState().writeIndex) [[unlikely]] {
            renderSteadyBaseline(inputs, outputs, frames);
            return;
        }
    if (widerInstructionsEnabled()) {
        if (!m_smoother.ramping)
            renderRestWider(inputs, outputs, frames);
        else if (rampsAlone(kAmount))
            renderAmountRampWider(inputs, outputs, frames);
        else if (rampsAlone(kFeedback))
            renderFeedbackRampWider(inputs, outputs, frames);
        else
            renderRampWider(inputs, outputs, frames);
        return;
    }
    if (!m_smoother.ramping)
        renderRestWide(inputs, outputs, frames);
    else if (rampsAlone(kAmount))
        renderSteadyWideFrames<true, true, false, false>(inputs, outputs, frames);
    else if (rampsAlone(kFeedback))
        renderFeedbackRampWide(inputs, outputs, frames);
    else
        renderRampWide(inputs, outputs, frames);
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
