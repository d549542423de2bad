#include "mantlefx/Shimra.h"

#include "gp/GetTextFormatter.h"
#include "mantlefx/SettingSteps.h"
#include "mantlefx/ValueToStringConverter.h"
#include "mantlefx/WideInstructions.h"
#include "mantlefx/WideMath.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace ov::mantlefx::dsp {

namespace {

using OV::GP::DETAIL::BasicFormat;

constexpr std::int32_t s_denominatorValues[7] = {1, 2, 4, 8, 16, 32, 64};

// The frames a lone pitch ramp computes ahead; each run's last frame calls the handler itself.
constexpr unsigned int kPitchAhead = 64;

// Ratios of voices 1..3 to voice 0.
constexpr float kChordRatios[Shimra::kNumChords][3] = {
    {1.25f, 1.5f, 2.0f},             {1.25f, 1.5f, 1.875f},          {1.2f, 1.5f, 2.0f},
    {1.2f, 1.5f, 1.8f},              {1.125f, 1.25f, 1.5f},          {1.125f, 1.5f, 2.0f},
    {4.0f / 3.0f, 1.5f, 2.0f},       {11.0f / 9.0f, 1.5f, 2.0f},     {1.25f, 1.5f, 1.75f},
    {1.4f, 1.8666667f, 2.488889f},   {1.25f, 2.0f, 2.4f},            {1.0909091f, 1.125f, 1.2f},
    {1.125f, 1.265625f, 1.423828125f}, {1.2f, 1.44f, 1.728f},         {1.25f, 1.5625f, 1.953125f},
    {4.0f / 3.0f, 1.7777778f, 2.3703704f}, {1.4f, 1.96f, 2.744f},     {1.5f, 2.25f, 3.375f},
    {2.0f, 4.0f, 8.0f},              {2.0f, 3.0f, 4.0f},             {2.0f, 4.0f, 6.0f},
    {3.0f, 5.0f, 7.0f},              {1.4412954f, 1.5504258f, 1.7292956f}, {1.0006f, 1.0009f, 1.0012f},
};
constexpr const char* kChordNames[Shimra::kNumChords] = {
    "Major", "Major7", "Minor",  "Minor7", "Add2",    "Sus2",  "Sus4",   "N.3rd", "Dom7", "Quartal", "Maj Min", "Cluster",
    "Whole", "Min3rd", "Maj3rd", "Fourth", "Tritone", "Fifth", "Octave", "Harm",  "Even", "Odd",     "Inharm",  "Unison"};

// Detune spread of the four voices.
constexpr double kDetune[Shimra::kNumVoices] = {0.02337389199678, -0.0228400315657541, -0.0340636710751544,
                                                0.03526492384138};

// The sync numerator 1..64 of 64v + 1, clamped as truncClamp clamps.
int syncNumerator(float v) noexcept
{
    return truncClamp(1.0f, 64.0f * v + 1.0f, 1, 64);
}

// 2^x in single precision: nearest integer (halves away from zero) and a quartic on the
// remainder -0.5..0.5; the whole power by the exponent bits, as it runs per sample in ramps.
float exp2Quartic(float x) noexcept
{
    // INT_MIN for NaN and values past int; the clamp below then takes the smallest power.
    const int i = truncateToInt(x + std::copysign(0.5f, x));
    const float r = x - static_cast<float>(i);
    const float p = 1.0f + r * (0.692987621f + r * (0.240424275f + r * (0.0565704182f + r * 0.00942840334f)));
    return p * std::bit_cast<float>(static_cast<std::uint32_t>(std::clamp(i, -126, 127) + 127) << 23);
}

// (96 p - 48) / 12 of the pitch lane p, a float. For p 0 or 2^-29 <= |p| <= 2^20, 96 p - 48 is
// exact (p has 24 bits), so the quotient is 8 p - 4 rounded once, and 8 p is exact: the same
// bits without the division, which a pitch ramp runs on every frame.
double pitchOctaves(double p) noexcept
{
    const double magnitude = std::fabs(p);
    return (magnitude >= 0x1p-29 && magnitude <= 0x1p20) || p == 0.0 ? p * 8.0 - 4.0 : (p * 96.0 - 48.0) / 12.0;
}

double triangle(double p) noexcept
{
    return 1.0 - std::fabs(2.0 - 4.0 * p);
}

} // namespace

const float (&Shimra::chordRatios(int chord))[3]
{
    return kChordRatios[std::clamp(chord, 0, kNumChords - 1)];
}

Shimra::Shimra()
    : ModulatableDSPCore(0, kTarget44100),
      m_lfo(static_cast<double>(utility::randomnumbers::getRandomNumberInRange0to1()))
{
    m_follower = -triangle(m_lfo.getPhase());
    for (int i = 0; i < kNumVoices; ++i)
        m_scanGainStates[i] = m_scanGainTargets[i];
    for (Voice& v : m_voices)
        v.reset();
}

Shimra::~Shimra() = default;

bool Shimra::onInit()
{
    // The ramp lengths belong to the rate; they survive the reset of the bookkeeping.
    const auto keepRamp = [](auto& smoother) {
        const std::int32_t ticks = smoother.rampTicks;
        float inc[4];
        std::copy(std::begin(smoother.positionIncrement), std::end(smoother.positionIncrement), inc);
        smoother.init();
        smoother.rampTicks = ticks;
        std::copy(inc, inc + 4, smoother.positionIncrement);
    };
    keepRamp(m_parameterSmoother);
    keepRamp(m_chordSmoother);
    m_chordSmoother.pendingTargets[0] = 1.0f;
    for (int i = 0; i < 3; ++i)
        m_chordSmoother.pendingTargets[i + 1] = kChordRatios[Major][i];
    m_chordSmoother.startRequested = true;
    m_chordSmoother.state = Smoother4::kWaiting;
    m_chordSmoother.setAllToFinalValue();
    for (unsigned int i = 0; i < kNumParameters; ++i)
        setParameter(i, m_parameterValues[i]);
    return true;
}

void Shimra::onDeInit()
{
    m_up.deInit();
    m_down.deInit();
}

bool Shimra::onSetSampleRate(float sampleRate, int maxFrames)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || maxFrames <= 0)
        return false;
    m_resampling = false;
    m_up.resetAllChannels();
    m_down.resetAllChannels();
    m_buffers[0].clear();
    m_buffers[1].clear();

    static constexpr float kRatios[5] = {2.0f, 1.0f, 0.5f, 0.25f, 0.125f};
    const float ratio = kRatios[std::clamp(static_cast<int>(sampleRate / 88200.0f), 0, 4)];
    m_internalRate = std::round(ratio * sampleRate);
    m_internalBlock = std::max(1, static_cast<int>(std::round(static_cast<float>(maxFrames) * ratio)));
    m_maxFrames = maxFrames;
    if (ratio != 1.0f) {
        m_resampling = true;
        m_up.init(sampleRate, m_internalRate, 2, OV::AB::SampleRateConverter::eQualityHigh);
        m_down.init(m_internalRate, sampleRate, 2, OV::AB::SampleRateConverter::eQualityHigh);
        // The converter may deliver a frame more than the ratio gives, by its phase.
        const std::size_t frames =
            std::max(static_cast<std::size_t>(m_internalBlock),
                     static_cast<std::size_t>(std::ceil(static_cast<double>(maxFrames + 1) * ratio)) + 1);
        m_buffers[0].assign(frames, 0.0f);
        m_buffers[1].assign(frames, 0.0f);
    }

    m_parameterSmoother.setRampTime(0.015f, m_internalRate, m_internalBlock);
    m_chordSmoother.setRampTime(0.01f, m_internalRate, m_internalBlock);
    m_lfo.setTickRate(m_internalRate);
    m_followerCoefficient = std::exp(-8.0 * std::numbers::pi / m_internalRate);
    for (Voice& v : m_voices)
        v.setSampleRate(m_internalRate);
    m_scanCoefficient = std::exp(-160.0 * std::numbers::pi / m_internalRate);
    m_piOverRate = pairOf(std::numbers::pi / m_internalRate);
    updateShelfCoefficients();
    return true;
}

void Shimra::onResume()
{
    m_suspended = false;
}

void Shimra::onSuspend()
{
    m_suspended = true;
    for (int i = 0; i < Smoother13::kLanes; ++i)
        m_parameterSmoother.targets[i] = m_parameterSmoother.pendingTargets[i];
    m_parameterSmoother.endSmooth();
    for (unsigned int i = 0; i < kNumParameters; ++i)
        setParameter(i, m_parameterValues[i]);
    m_chordSmoother.setAllToFinalValue();
    setVoiceDelayTimes();
    setFeedbackGains(lane(Feedback));
}

void Shimra::onReset()
{
    for (DoublePair& s : m_feedbackStates)
        s = DoublePair{0.0, 0.0};
    m_lfo.resetPhase();
    m_follower = -triangle(m_lfo.getPhase());
    copyScanTargetsToStates();
    for (Voice& v : m_voices)
        v.reset();
}

void Shimra::processControlRate()
{
    m_parameterSmoother.onControlRate();
    m_chordSmoother.onControlRate();
}

void Shimra::setParameter(unsigned int index, float v)
{
    if (index >= kNumParameters)
        return;
    m_parameterValues[index] = v;
    switch (index) {
    case Chord: {
        const int chord = truncClamp(24.0f, v, 0, kNumChords - 1);
        if (chord == m_chord)
            return;
        m_chord = chord;
        setChordSmoothingTargetValues(chord);
        if (m_suspended) {
            m_chordSmoother.setAllToFinalValue();
            setVoiceDelayTimes();
            setFeedbackGains(lane(Feedback));
        }
        return;
    }
    case Mode: setModeParameter(truncClamp(3.0f, v, 0, 2)); return;
    case ScanMode:
        m_scanShape = truncClamp(3.0f, v, 0, 2);
        if (m_suspended) {
            setScanModeVoiceGains(lane(Voices), m_lfo.getPhase());
            copyScanTargetsToStates();
        }
        return;
    case SyncMode:
    case Sync:
    case SyncNumerator:
    case SyncDenominator: setParameterDirect(index, v); return;
    default:
        if (m_suspended) {
            m_parameterSmoother.setImmediately(static_cast<int>(index), v);
            setParameterDirect(index, v);
            if (index == Voices) {
                setScanModeVoiceGains(v, m_lfo.getPhase());
                copyScanTargetsToStates();
            }
        } else {
            m_parameterSmoother.setTarget(static_cast<int>(index), v);
        }
        return;
    }
}

[[gnu::always_inline]] inline void Shimra::setParameterDirect(unsigned int index, float v) noexcept
{
    switch (index) {
    case Amount: {
        const double d = (1.0 - static_cast<double>(lane(kScanLane))) * static_cast<double>(v);
        m_depthFactor = d * d;
        updateLowShelf();
        break;
    }
    case Rate: {
        const float x = (static_cast<float>(138.0f * v - 138.0f) - 57.0f) * (1.0f / 12.0f);
        m_lfo.setFreeRunningFrequency(440.0 * static_cast<double>(exp2Quartic(x)));
        break;
    }
    case Pitch:
        m_pitch = 440.0 * static_cast<double>(exp2Quartic((96.0f * v - 57.0f) / 12.0f));
        // Ends with the feedback gains and the low shelf of the new pitch.
        setVoiceDelayTimes();
        break;
    case Voices: {
        // In single precision: a third gives exactly one voice more.
        const float u = 3.0f * v;
        m_voiceGains[0] = 1.0;
        for (int i = 1; i < kNumVoices; ++i)
            m_voiceGains[i] = std::sqrt(static_cast<double>(std::clamp(u - static_cast<float>(i - 1), 0.0f, 1.0f)));
        break;
    }
    case Width: {
        const double a = 0.25 * static_cast<double>(v);
        m_outputRotatorA.setRotation(-a);
        m_outputRotatorB.setRotation(a);
        m_feedbackRotatorA.setRotation(-0.05 * a);
        m_feedbackRotatorB.setRotation(0.05 * a);
        const double l = 0.5 * std::min(10.0 * static_cast<double>(v), 1.0);
        m_minusPathWeight = l;
        m_plusPathWeight = 1.0 - l;
        break;
    }
    case Damping:
        for (Voice& voice : m_voices)
            voice.setDamping(v);
        break;
    case Feedback: setFeedbackGains(v); break;
    case Invert: m_polarity = 1.0 - 2.0 * static_cast<double>(v); break;
    case Mix:
        m_dryGain = static_cast<double>(1.0f - v);
        m_wetGain = v;
        break;
    case Detune:
        m_detuneAmount = v;
        setVoiceDelayTimes();
        break;
    case Offset:
        for (Voice& voice : m_voices)
            voice.setOffsetFactor(0.2 * static_cast<double>(v));
        break;
    case SyncMode: m_lfo.setSyncMode(static_cast<utility::TempoSyncMode>(truncClamp(5.0f, v, 0, 4))); break;
    case Sync: m_lfo.setFreeRunning(v < 0.5f); break;
    case SyncNumerator: m_lfo.setSyncNumerator(syncNumerator(v)); break;
    case SyncDenominator: m_lfo.setSyncDenominator(s_denominatorValues[truncClamp(7.0f, v, 0, 6)]); break;
    default: break;
    }
}

void Shimra::setModeParameter(int mode) noexcept
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    const float scan = mode == Scan ? 1.0f : 0.0f;
    const float thruZero = mode == ThruZero ? 1.0f : 0.0f;
    if (m_suspended) {
        m_parameterSmoother.setImmediately(kScanLane, scan);
        m_parameterSmoother.setImmediately(kThruZeroLane, thruZero);
        const double d = (1.0 - static_cast<double>(scan)) * static_cast<double>(lane(Amount));
        m_depthFactor = d * d;
        updateLowShelf();
    } else {
        m_parameterSmoother.setTarget(kScanLane, scan);
        m_parameterSmoother.setTarget(kThruZeroLane, thruZero);
    }
}

void Shimra::setChordSmoothingTargetValues(int chord) noexcept
{
    m_chordSmoother.pendingTargets[0] = 1.0f;
    for (int i = 0; i < 3; ++i)
        m_chordSmoother.pendingTargets[i + 1] = kChordRatios[chord][i];
    m_chordSmoother.startRequested = true;
    m_chordSmoother.state = Smoother4::kWaiting;
}

void Shimra::setScanModeVoiceGains(double voices, double lfoValue) noexcept
{
    double s;
    switch (m_scanShape) {
    case 0: s = 1.0 - std::fabs(1.0 - 2.0 * lfoValue); break;
    case 1: s = (4.0 / 3.0) * lfoValue; break;
    case 2: s = (4.0 / 3.0) * (1.0 - lfoValue); break;
    default: return;
    }
    double y = static_cast<double>(lane(Amount)) * s + voices;
    if (y >= 4.0 / 3.0)
        y -= 4.0 / 3.0;
    const double centres[kNumVoices] = {y >= 0.9 ? 4.0 / 3.0 : 0.0, y >= 1.2333333333333332 ? 5.0 / 3.0 : 1.0 / 3.0,
                                        2.0 / 3.0, y < 0.1 ? -1.0 / 3.0 : 1.0};
    for (int i = 0; i < kNumVoices; ++i)
        m_scanGainTargets[i] = std::sqrt(std::clamp(1.0 - 2.9 * std::fabs(centres[i] - y), 0.0, 1.0));
}

void Shimra::copyScanTargetsToStates() noexcept
{
    for (int i = 0; i < kNumVoices; ++i)
        m_scanGainStates[i] = m_scanGainTargets[i];
}

[[gnu::always_inline]] inline void Shimra::setVoiceDelayTimes() noexcept
{
    for (int i = 0; i < kNumVoices; ++i) {
        const double r = static_cast<double>(m_chordSmoother.values[i]);
        m_voices[i].setDelayTime(1.0 / ((1.0 + kDetune[i] * m_detuneAmount) * r * m_pitch));
    }
    setFeedbackGains(lane(Feedback));
}

[[gnu::always_inline]] inline void Shimra::setFeedbackGains(double f) noexcept
{
    const double p = static_cast<double>(lane(Pitch));
    const double e = std::exp2(pitchOctaves(p));
    // s = 0.999 sin(pi f / 2) and its logarithm change only with the feedback; a pitch or chord
    // ramp re-runs this on every sample.
    if (!(f == m_feedbackForLog)) {
        m_feedbackForLog = f;
        m_logFeedbackBase = std::log(0.999 * std::sin(std::numbers::pi * f / 2.0));
    }
    // g = s^(1 / e), and g^(1 / r_i) for each voice, through that logarithm.
    const double logG = m_logFeedbackBase / e;
    const double g = std::exp(logG);
    m_inputGain = pairOf(std::sqrt(std::sqrt(1.0 - g)));
    for (int i = 0; i < kNumVoices; ++i) {
        const float inverse = 1.0f / m_chordSmoother.values[i];
        const double exponent = logG * static_cast<double>(inverse);
        // Voice 0's ratio is 1 outside a chord glide: its gain is g itself.
        m_feedbackGains[i] = exponent == logG ? g : std::exp(exponent);
    }
    updateLowShelf();
}

[[gnu::always_inline]] inline void Shimra::updateLowShelf() noexcept
{
    const double a = std::max(0.1, 1.0 - m_feedbackGains[0]);
    m_shelfGain = pairOf(a);
    m_shelfCorner = pairOf(std::min(60.0, 0.25 * m_pitch / (1.0 - 0.99 * m_depthFactor)));
    updateShelfCoefficients();
}

[[gnu::always_inline]] inline void Shimra::updateShelfCoefficients() noexcept
{
    const double a = m_shelfGain[0];
    // The roots change only with the gain; an amount ramp re-runs this on every sample.
    if (!(a == m_shelfGainForRoots)) {
        m_shelfGainForRoots = a;
        m_shelfQuarterRoot = std::sqrt(std::sqrt(a));
        m_bandPassWeight = pairOf(1.414213562373096 * (std::sqrt(a) - 1.0));
    }
    const double w = m_shelfCorner[0] * m_piOverRate[0] / m_shelfQuarterRoot;
    const double g = w + w * w * w / 3.0 + 0.13333333333333333 * w * w * w * w * w;
    m_shelfG = pairOf(g);
    m_lowPassWeight = pairOf(a - 1.0);
    m_shelfA1 = pairOf(1.0 / (1.0 + 2.0 * 0.707106781186548 * g + g * g));
}

void Shimra::onBPMChanged(double bpm)
{
    if (bpm == m_lastTempo)
        return;
    m_lastTempo = bpm;
    m_lfo.setTempo(bpm);
}

void Shimra::onPositionChanged(double position, bool playing)
{
    (void)playing;
    m_lfo.setSongPosition(position);
}

std::int64_t Shimra::getInternalLatency() const
{
    return m_resampling ? 2 * static_cast<std::int64_t>(m_up.getLatency()) : 0;
}

std::string Shimra::getParameterString(unsigned int index, float value) const
{
    static constexpr const char* kModeNames[3] = {"Standard", "Thru Zero", "Scan"};
    static constexpr const char* kShapeNames[3] = {"Triangle", "Saw Up", "Saw Down"};
    static constexpr const char* kSyncModeNames[5] = {"Straight", "Dotted", "Triplet", "Quintuplet", "Septuplet"};
    switch (index) {
    // The rate shown exactly; the LFO runs on the polynomial, within 1e-5 of it.
    case Rate: return BasicFormat("%1.3f Hz", 440.0 * std::exp2((138.0 * value - 138.0 - 57.0) / 12.0));
    case Pitch: {
        // Held inside int's range before the conversion (NaN at note 0): past it a cast is undefined.
        const float note = std::round(96.0f * value);
        return utility::valuetostringconverter::noteWithOctave(
            note == note ? static_cast<int>(std::clamp(note, -0x1p24f, 0x1p24f)) : 0);
    }
    case Voices: return BasicFormat("%1.2f", 3.0f * value + 1.0f);
    case Invert:
    case Sync: return value >= 0.5f ? "On" : "Off";
    case Chord: return kChordNames[truncClamp(24.0f, value, 0, kNumChords - 1)];
    case Mode: return kModeNames[truncClamp(3.0f, value, 0, 2)];
    case ScanMode: return kShapeNames[truncClamp(3.0f, value, 0, 2)];
    case SyncMode: return kSyncModeNames[truncClamp(5.0f, value, 0, 4)];
    case SyncNumerator: return BasicFormat("%d", static_cast<std::int32_t>(syncNumerator(value)));
    case SyncDenominator: return BasicFormat("%d", s_denominatorValues[truncClamp(7.0f, value, 0, 6)]);
    default: return BasicFormat("%3.1f %%", value * 100.0f);
    }
}

void Shimra::processAudio(const float* const* inputs, float* const* outputs, unsigned int frames, const MidiEvent*,
                          unsigned int)
{
    const bool wide = wideInstructionsEnabled();
    const bool wider = widerInstructionsEnabled();
    if (!m_resampling) {
        renderIn(wide, wider, inputs, outputs, frames);
        return;
    }
    // Pieces of at most maxFrames host frames: the internal buffers hold one such piece.
    float* buffers[2] = {m_buffers[0].data(), m_buffers[1].data()};
    const unsigned int capacity = static_cast<unsigned int>(m_buffers[0].size());
    const unsigned int piece = static_cast<unsigned int>(m_maxFrames);
    unsigned int done = 0;
    do {
        const unsigned int n = std::min(piece, frames - done);
        const float* in[2] = {inputs[0] + done, inputs[1] + done};
        float* out[2] = {outputs[0] + done, outputs[1] + done};
        const unsigned int m = std::min(m_up.getOutputFramesFor(n), capacity);
        m_up.convert(in, n, buffers, m, 2);
        renderIn(wide, wider, buffers, buffers, m);
        m_down.convert(buffers, m, out, n, 2);
        done += n;
    } while (done < frames);
}

namespace {

// The voices' soft limits (FlangerVoice::softLimit) two voices per AVX register: roots and
// divisions round alike at any width.
[[gnu::target("avx2")]] inline void softLimitWide(DoublePair input, const DoublePair* feedback,
                                                  DoublePair* limited) noexcept
{
    const __m256d in = _mm256_set_m128d(reinterpret_cast<__m128d>(input), reinterpret_cast<__m128d>(input));
    for (int i = 0; i < Shimra::kNumVoices; i += 2) {
        const __m256d fb = _mm256_set_m128d(reinterpret_cast<const __m128d&>(feedback[i + 1]),
                                            reinterpret_cast<const __m128d&>(feedback[i]));
        const __m256d u = _mm256_mul_pd(fb, _mm256_set1_pd(0.5));
        const __m256d root = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(u, u), _mm256_set1_pd(1.0)));
        const __m256d w = _mm256_add_pd(in, _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), u), root));
        limited[i] = reinterpret_cast<DoublePair>(_mm256_castpd256_pd128(w));
        limited[i + 1] = reinterpret_cast<DoublePair>(_mm256_extractf128_pd(w, 1));
    }
}

} // namespace

// The parameter lanes 0..10 whose ramp moves (bit i for lane i); fixed between control steps.
// Three compares of four lanes (the deltas are 16, aligned): a ramp's call asks this a few
// times, and the lane by lane loop branched on each.
std::uint32_t Shimra::movingLanes() const noexcept
{
    const float* d = m_parameterSmoother.deltas.data();
    const __m128 zero = _mm_setzero_ps();
    const unsigned int mask = static_cast<unsigned int>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_load_ps(d), zero))) |
                              static_cast<unsigned int>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_load_ps(d + 4), zero))) << 4 |
                              static_cast<unsigned int>(_mm_movemask_ps(_mm_cmpneq_ps(_mm_load_ps(d + 8), zero))) << 8;
    return mask & ((1u << (Offset + 1)) - 1u);
}

// One frame's step of both smoothers and the values that depend on the moving lanes.
[[gnu::always_inline]] inline void Shimra::rampStep(std::uint32_t moving) noexcept
{
    if (m_parameterSmoother.ramping) {
        m_parameterSmoother.onProcessSample();
        // Lowest lane first, as a loop over the lanes takes them.
        for (std::uint32_t rest = moving; rest != 0; rest &= rest - 1) {
            const unsigned int i = static_cast<unsigned int>(std::countr_zero(rest));
            setParameterDirect(i, m_parameterSmoother.values[i]);
        }
        if (m_parameterSmoother.deltas[kScanLane] != 0.0f) {
            const double d = (1.0 - static_cast<double>(lane(kScanLane))) * static_cast<double>(lane(Amount));
            m_depthFactor = d * d;
            updateLowShelf();
        }
    }
    if (m_chordSmoother.ramping) {
        m_chordSmoother.onProcessSample();
        // Ends with the feedback gains of the moved ratios.
        setVoiceDelayTimes();
    }
}

template <bool Wide>
inline void Shimra::render(const float* const* inputs, float* const* outputs, unsigned int frames) noexcept
{
    for (unsigned int f = 0; f < frames; ++f) {
        const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};

        // Low shelf with the coefficients in force at the start of the frame.
        const DoublePair bp = (m_shelfG * (x - m_shelfS2) + m_shelfS1) * m_shelfA1;
        const DoublePair s2 = m_shelfS2 + 2.0 * m_shelfG * bp;
        m_shelfS1 = 2.0 * bp - m_shelfS1;
        const DoublePair lp = (m_shelfS2 + s2) * 0.5;
        m_shelfS2 = s2;
        const DoublePair y = x + m_lowPassWeight * lp + m_bandPassWeight * bp;

        rampStep(movingLanes());

        // The LFO's tick with its identity shaper written out, so nothing is called per frame.
        m_lfo.updateFrequency();
        const double v = m_lfo.oscillator().shaperInput();
        m_lfo.oscillator().advance();
        const double tri = triangle(v);
        m_follower = m_followerCoefficient * (m_follower + tri) - tri;
        if (m_mode == Scan)
            setScanModeVoiceGains(lane(Voices), v);
        const double m = m_depthFactor * m_follower;
        const DoublePair input = m_inputGain * y;

        const double tz = lane(kThruZeroLane);
        const double sw = lane(kScanLane);
        const double pol = m_polarity;
        // Outside thru-zero (and its cross-fade) the offset tap is weighted 0: it is not read.
        const bool thruZero = tz != 0.0;
        DoublePair sum = {0.0, 0.0};
        double gainSum = 0.0;
        DoublePair limited[kNumVoices];
        if constexpr (Wide) {
            softLimitWide(input, m_feedbackStates, limited);
        } else {
            for (int i = 0; i < kNumVoices; ++i)
                limited[i] = Voice::softLimit(input, m_feedbackStates[i]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < kNumVoices; ++i) {
            DoublePair plus, minus, offset = {0.0, 0.0};
            m_voices[i].processLimited(limited[i], plus, minus, offset, m, thruZero);
            const Rotator& feedbackRotator = (i & 1) == 0 ? m_feedbackRotatorA : m_feedbackRotatorB;
            m_feedbackStates[i] = (m_feedbackGains[i] * pol) * feedbackRotator.rotate(plus);
            m_scanGainStates[i] = m_scanCoefficient * (m_scanGainStates[i] - m_scanGainTargets[i]) + m_scanGainTargets[i];

            const DoublePair t = input + m_feedbackStates[i];
            const DoublePair b = thruZero ? t + tz * (pol * t + offset) : t;
            const DoublePair a = pol * plus + b;
            const DoublePair c = pol * minus + b;
            const DoublePair voiceOut =
                m_plusPathWeight * m_outputRotatorA.rotate(a) + m_minusPathWeight * m_outputRotatorB.rotate(c);
            const double g = (1.0 - sw) * m_voiceGains[i] + sw * m_scanGainStates[i];
            gainSum += g;
            sum += g * voiceOut;
        }
        // All gains 0 would divide 0 by 0; the wet sum is silent then.
        const double norm = gainSum > 0.0 ? 1.0 / std::sqrt(gainSum) : 0.0;
        const double wet = m_wetGain * 0.5 * (1.0 - 0.5 * tz * std::min(1.0, 1.0 + pol)) * norm;
        const DoublePair out = m_dryGain * x + wet * sum;
        outputs[0][f] = static_cast<float>(out[0]);
        outputs[1][f] = static_cast<float>(out[1]);
    }
}

[[gnu::flatten]] void Shimra::renderBaseline(const float* const* inputs, float* const* outputs,
                                             unsigned int frames) noexcept
{
    render<false>(inputs, outputs, frames);
}

[[gnu::target("avx2"), gnu::flatten]] void Shimra::renderWide(const float* const* inputs, float* const* outputs,
                                                              unsigned int frames) noexcept
{
    render<true>(inputs, outputs, frames);
}

namespace {

// Two stereo frames, one voice in each half, for the steady path's two-voice registers.
using Quad = double __attribute__((vector_size(32)));
using Index4 = std::int32_t __attribute__((vector_size(16)));
using Position4 = std::uint32_t __attribute__((vector_size(16)));

[[gnu::target("avx2"), gnu::always_inline]] inline Quad quadOf(DoublePair low, DoublePair high) noexcept
{
    return Quad{low[0], low[1], high[0], high[1]};
}
[[gnu::target("avx2"), gnu::always_inline]] inline Quad loadQuad(const DoublePair* low, const DoublePair* high) noexcept
{
    return reinterpret_cast<Quad>(
        _mm256_loadu2_m128d(reinterpret_cast<const double*>(high), reinterpret_cast<const double*>(low)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline Quad loadFour(const double* p) noexcept
{
    return reinterpret_cast<Quad>(_mm256_loadu_pd(p));
}
// A stored double in both lanes of a pair.
[[gnu::target("avx2"), gnu::always_inline]] inline DoublePair duplicated(const double* p) noexcept
{
    return reinterpret_cast<DoublePair>(_mm_loaddup_pd(p));
}
// The halves as the register halves are taken (a shuffle of the lanes costs more on some
// processors).
[[gnu::target("avx2"), gnu::always_inline]] inline DoublePair lowOf(Quad v) noexcept
{
    return reinterpret_cast<DoublePair>(_mm256_castpd256_pd128(reinterpret_cast<__m256d>(v)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline DoublePair highOf(Quad v) noexcept
{
    return reinterpret_cast<DoublePair>(_mm256_extractf128_pd(reinterpret_cast<__m256d>(v), 1));
}
// Lanes 0 and 1 (or 2 and 3) of a four-voice value, each spread over its voice's half.
[[gnu::target("avx2"), gnu::always_inline]] inline Quad spreadLow(Quad v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 0, 1, 1);
}
[[gnu::target("avx2"), gnu::always_inline]] inline Quad spreadHigh(Quad v) noexcept
{
    return __builtin_shufflevector(v, v, 2, 2, 3, 3);
}
[[gnu::target("avx2"), gnu::always_inline]] inline Quad spreadPair(Quad v, int pair) noexcept
{
    return pair == 0 ? spreadLow(v) : spreadHigh(v);
}
// The delays and read positions of the four voices' taps hold the voices in the lane order 0, 2,
// 1, 3, so that each pair's spread values stay within the register halves (no lane crosses a
// half, which costs on some processors): voice i is in lane kTapLane[i].
constexpr int kTapLane[Shimra::kNumVoices] = {0, 2, 1, 3};
template <class F>
[[gnu::target("avx2"), gnu::always_inline]] inline Quad tapQuad(F voiceValue) noexcept
{
    return Quad{voiceValue(0), voiceValue(2), voiceValue(1), voiceValue(3)};
}
// Voices 0 and 1 (pair 0) or 2 and 3 (pair 1) of a value in tap order, each over its voice's half.
[[gnu::target("avx2"), gnu::always_inline]] inline Quad spreadTaps(Quad v, int pair) noexcept
{
    return pair == 0 ? __builtin_shufflevector(v, v, 0, 0, 2, 2) : __builtin_shufflevector(v, v, 1, 1, 3, 3);
}
// Rotator::rotate in each half: left column x left + right column x right.
[[gnu::target("avx2"), gnu::always_inline]] inline Quad rotate2(Quad left, Quad right, Quad v) noexcept
{
    return left * __builtin_shufflevector(v, v, 0, 0, 2, 2) + right * __builtin_shufflevector(v, v, 1, 1, 3, 3);
}
// FlangerVoice::read for two voices: the four frames from s0 and s1, f, f^2, f^3 per half.
[[gnu::target("avx2"), gnu::always_inline]] inline Quad catmullRom2(const DoublePair* s0, const DoublePair* s1, Quad f,
                                                                   Quad f2, Quad f3) noexcept
{
    const Quad p3 = loadQuad(s0, s1), p2 = loadQuad(s0 + 1, s1 + 1);
    const Quad p1 = loadQuad(s0 + 2, s1 + 2), p0 = loadQuad(s0 + 3, s1 + 3);
    const Quad c1 = 0.5 * (p2 - p0);
    const Quad c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
    const Quad c3 = 0.5 * (p3 - p0) + 1.5 * (p1 - p2);
    return p1 + f * c1 + f2 * c2 + f3 * c3;
}

// The read positions of four voices' taps at delays d (any lane order), as FlangerVoice::read takes them (the
// delays stay far inside the int range). Returns the fractions.
[[gnu::target("avx2"), gnu::always_inline]] inline Quad tapPositions(Quad d, unsigned writePosition,
                                                                    unsigned (&base)[4]) noexcept
{
    // Truncated to 32 bits, which keep the 16 the mask takes (a NaN's index as well).
    const Index4 i = __builtin_convertvector(d, Index4);
    const Position4 b = (writePosition - 2u - reinterpret_cast<Position4>(i)) & Shimra::Voice::kMask;
    for (int v = 0; v < 4; ++v)
        base[v] = static_cast<unsigned>(b[v]);
    return d - __builtin_convertvector(i, Quad);
}

// 1 / sqrt of the sum of the gains, added voice 0 to 3. All gains 0 would divide 0 by 0; the wet
// sum is silent then.
[[gnu::target("avx2"), gnu::always_inline]] inline double normalisation(Quad gains) noexcept
{
    double gainSum = 0.0;
    for (int i = 0; i < Shimra::kNumVoices; ++i)
        gainSum += gains[i];
    return gainSum > 0.0 ? 1.0 / std::sqrt(gainSum) : 0.0;
}

} // namespace

bool Shimra::voicesAligned() const noexcept
{
    for (int i = 1; i < kNumVoices; ++i)
        if (m_voices[i].getWritePosition() != m_voices[0].getWritePosition() ||
            m_voices[i].getHistoryIndex() != m_voices[0].getHistoryIndex())
            return false;
    return true;
}

bool Shimra::steadyCall() const noexcept
{
    return !m_parameterSmoother.ramping && !m_chordSmoother.ramping && m_mode != Scan && gainsStayStill();
}

// The settings the two-voice frame reads, as registers.
struct Shimra::WideSettings {
    DoublePair shelfG, shelfA1, lowPassWeight, bandPassWeight, inputGain;
    double depthFactor, pol, tz, sw, plusWeight, minusWeight, wetScale, dryGain;
    Quad outer[2], inner[2], centre[2];
    Quad baseDelay, modulationDepth, offsetAt, voiceGains, scanTargets;
    Quad feedbackFactors[2];
    Quad feedbackLeft, feedbackRight, outputALeft, outputARight, outputBLeft, outputBRight;
};

[[gnu::target("avx2"), gnu::always_inline]] inline void Shimra::loadWideSettings(WideSettings& k,
                                                                                bool voices) const noexcept
{
    k.shelfG = m_shelfG;
    k.shelfA1 = m_shelfA1;
    k.lowPassWeight = m_lowPassWeight;
    k.bandPassWeight = m_bandPassWeight;
    k.inputGain = m_inputGain;
    k.depthFactor = m_depthFactor;
    k.pol = m_polarity;
    k.tz = lane(kThruZeroLane);
    k.sw = lane(kScanLane);
    k.plusWeight = m_plusPathWeight;
    k.minusWeight = m_minusPathWeight;
    k.wetScale = m_wetGain * 0.5 * (1.0 - 0.5 * k.tz * std::min(1.0, 1.0 + k.pol));
    k.dryGain = m_dryGain;
    if (!voices)
        return;
    for (int p = 0; p < 2; ++p) {
        const Voice &a = m_voices[2 * p], &b = m_voices[2 * p + 1];
        k.outer[p] = quadOf(a.getOuter(), b.getOuter());
        k.inner[p] = quadOf(a.getInner(), b.getInner());
        k.centre[p] = quadOf(a.getCentre(), b.getCentre());
    }
    // Built in registers: lanes stored one by one and loaded whole would wait for the stores.
    const Voice* v = m_voices;
    k.baseDelay = tapQuad([v](int i) { return v[i].getBaseDelay(); });
    k.modulationDepth = tapQuad([v](int i) { return v[i].getModulationDepth(); });
    k.offsetAt = k.baseDelay + tapQuad([v](int i) { return v[i].getOffsetDelay(); });
    const Quad feedbackFactor = loadFour(m_feedbackGains) * k.pol;
    k.voiceGains = loadFour(m_voiceGains);
    k.scanTargets = loadFour(m_scanGainTargets);
    k.feedbackFactors[0] = spreadLow(feedbackFactor);
    k.feedbackFactors[1] = spreadHigh(feedbackFactor);
    // Voices 0 and 2 feed back through rotator A, 1 and 3 through B.
    k.feedbackLeft = quadOf(m_feedbackRotatorA.columnLeft(), m_feedbackRotatorB.columnLeft());
    k.feedbackRight = quadOf(m_feedbackRotatorA.columnRight(), m_feedbackRotatorB.columnRight());
    k.outputALeft = quadOf(m_outputRotatorA.columnLeft(), m_outputRotatorA.columnLeft());
    k.outputARight = quadOf(m_outputRotatorA.columnRight(), m_outputRotatorA.columnRight());
    k.outputBLeft = quadOf(m_outputRotatorB.columnLeft(), m_outputRotatorB.columnLeft());
    k.outputBRight = quadOf(m_outputRotatorB.columnRight(), m_outputRotatorB.columnRight());
}

// What a pitch ramp's steps move, frame by frame, as the frames read it: the voices' delays per
// frame, the rest as rows over the frames, so that the passes four frames per register store
// whole registers and a frame takes a pair's value by a duplicating load.
struct Shimra::PitchFrames {
    Quad baseDelay[kPitchAhead], modulationDepth[kPitchAhead], offsetAt[kPitchAhead];
    // Each voice's feedback gain times the polarity.
    alignas(32) double feedbackFactors[kNumVoices][kPitchAhead];
    // The same, the four voices side by side frame by frame (the AVX-512 path's frames take them so).
    Quad voiceFactors[kPitchAhead];
    alignas(32) double shelfG[kPitchAhead], shelfA1[kPitchAhead], lowPassWeight[kPitchAhead],
        bandPassWeight[kPitchAhead], inputGain[kPitchAhead];
};

// The smoother's steps of `count` frames of a ramp for the pitch lane alone, eight frames per
// register, with each frame's pitch and octave as stepPitchAhead's frame loop takes them. A step
// adds one to each counter (integers from 0), so frame i's counter is the counter plus i + 1,
// exactly, while it stays at most 2^24; the value is then min(counter x increment, 1) x delta +
// start as the step rounds it. The counters move on by `count`; the values of the other lanes are left
// to the next step, which writes every lane. False (nothing done) for counters near 2^24.
[[gnu::target("avx2"), gnu::always_inline]] inline bool Shimra::stepPitchLaneAhead(unsigned int count, double* pitch,
                                                                                  double* octaves) noexcept
{
    Smoother13& s = m_parameterSmoother;
    constexpr float kLastExact = 16777216.0f - static_cast<float>(kPitchAhead);
    bool exact = s.ramping;
    for (int i = 0; i < Smoother13::kLanes; ++i)
        exact = exact && s.counters[i] <= kLastExact;
    if (!exact)
        return false;
    const __m256 start = _mm256_set1_ps(s.startValues[Pitch]), delta = _mm256_set1_ps(s.deltas[Pitch]);
    const __m256 increment = _mm256_set1_ps(s.positionIncrement[Pitch % 4]);
    const __m256 counter = _mm256_set1_ps(s.counters[Pitch]);
    const __m256 steps = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
    for (unsigned int i = 0; i < count; i += 8) {
        const __m256 c = _mm256_add_ps(counter, _mm256_add_ps(_mm256_set1_ps(static_cast<float>(i)), steps));
        const __m256 position = _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(c, increment));
        const __m256 value = _mm256_add_ps(_mm256_mul_ps(position, delta), start);
        // exp2Quartic((96 v - 57) / 12), lane by lane: the rounding of x + copysign(0.5, x) toward
        // zero, the quartic, and the exponent bits of the clamped integer.
        const __m256 x =
            _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(96.0f), value), _mm256_set1_ps(57.0f)),
                          _mm256_set1_ps(12.0f));
        const __m256 half = _mm256_or_ps(_mm256_and_ps(x, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f));
        const __m256i n = _mm256_cvttps_epi32(_mm256_add_ps(x, half));
        const __m256 r = _mm256_sub_ps(x, _mm256_cvtepi32_ps(n));
        __m256 q = _mm256_add_ps(_mm256_set1_ps(0.0565704182f), _mm256_mul_ps(r, _mm256_set1_ps(0.00942840334f)));
        q = _mm256_add_ps(_mm256_set1_ps(0.240424275f), _mm256_mul_ps(r, q));
        q = _mm256_add_ps(_mm256_set1_ps(0.692987621f), _mm256_mul_ps(r, q));
        q = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(r, q));
        const __m256i clamped = _mm256_min_epi32(_mm256_max_epi32(n, _mm256_set1_epi32(-126)), _mm256_set1_epi32(127));
        const __m256 scale =
            _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(clamped, _mm256_set1_epi32(127)), 23));
        const __m256 power = _mm256_mul_ps(q, scale);
        const __m256d c440 = _mm256_set1_pd(440.0);
        _mm256_store_pd(pitch + i, _mm256_mul_pd(c440, _mm256_cvtps_pd(_mm256_castps256_ps128(power))));
        _mm256_store_pd(pitch + i + 4, _mm256_mul_pd(c440, _mm256_cvtps_pd(_mm256_extractf128_ps(power, 1))));
        // (96 p - 48) / 12 is 8 p - 4 where pitchOctaves finds 96 p - 48 exact.
        const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value);
        const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p-29f), _CMP_GE_OQ),
                                             _mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p20f), _CMP_LE_OQ));
        const bool exact =
            _mm256_movemask_ps(_mm256_or_ps(inRange, _mm256_cmp_ps(magnitude, _mm256_setzero_ps(), _CMP_EQ_OQ))) ==
            0xff;
        for (int h = 0; h < 2; ++h) {
            const __m256d p = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(value) : _mm256_extractf128_ps(value, 1));
            _mm256_store_pd(octaves + i + 4 * h,
                            exact ? _mm256_sub_pd(_mm256_mul_pd(p, _mm256_set1_pd(8.0)), _mm256_set1_pd(4.0))
                                  : _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(p, _mm256_set1_pd(96.0)),
                                                                _mm256_set1_pd(48.0)),
                                                  _mm256_set1_pd(12.0)));
        }
    }
    const __m128 moved = _mm_set1_ps(static_cast<float>(count));
    for (int g = 0; g < Smoother13::kGroups; ++g)
        _mm_store_ps(s.counters.data() + 4 * g, _mm_add_ps(_mm_load_ps(s.counters.data() + 4 * g), moved));
    return true;
}

namespace {

// The voices' feedback gains e^(logG / r) of `count` frames of a pitch ramp, four frames per
// register and the voices side by side, times the polarity; voice 0's gains alone also go to
// `first`. From voice First on (First 1: voice 0's ratio is 1, its gains are g's own).
template <int First>
[[gnu::target("avx2"), gnu::always_inline]] inline void voiceGainsAhead(unsigned int count, const double* logGain,
                                                                       const double* gain, const double* inverse,
                                                                       __m256d polarity, double* first,
                                                                       double (*factors)[kPitchAhead]) noexcept
{
    constexpr int kCount = Shimra::kNumVoices - First;
    for (unsigned int i = 0; i < count; i += 4) {
        const __m256d logG = _mm256_load_pd(logGain + i);
        __m256d exponent[kCount], g[kCount];
        for (int j = 0; j < kCount; ++j)
            exponent[j] = _mm256_mul_pd(logG, _mm256_set1_pd(inverse[First + j]));
        expWide(exponent, g);
        const __m256d g0 = First == 1 ? _mm256_load_pd(gain + i) : g[0];
        _mm256_store_pd(first + i, g0);
        _mm256_store_pd(factors[0] + i, _mm256_mul_pd(g0, polarity));
        for (int j = 1 - First; j < kCount; ++j)
            _mm256_store_pd(factors[First + j] + i, _mm256_mul_pd(g[j], polarity));
    }
}

} // namespace

// `count` frames of the smoother's step and the pitch's handler, as rampStep runs them for a
// pitch ramp alone, each frame's results kept; the members end as the last frame left them.
[[gnu::target("avx2"), gnu::always_inline]] inline void Shimra::stepPitchAhead(unsigned int count,
                                                                              PitchFrames& frames) noexcept
{
    const Voice* v = m_voices;
    // The voices' delays four voices per register: the ratio, detune and rate factors do not move
    // with the pitch, and (1 + detune) x ratio is the handler's first product.
    // In tap order, as the frames take the delays.
    const Quad factor = tapQuad([this](int i) {
        return (1.0 + kDetune[i] * m_detuneAmount) * static_cast<double>(m_chordSmoother.values[i]);
    });
    const Quad rate = tapQuad([v](int i) { return v[i].getSampleRate(); });
    const Quad offsetFactor = tapQuad([v](int i) { return v[i].getOffsetFactor(); });
    const bool withOffset = lane(kThruZeroLane) != 0.0f;
    // The feedback's logarithm, as setFeedbackGains keeps it (the feedback does not move here).
    const double f = lane(Feedback);
    if (!(f == m_feedbackForLog)) {
        m_feedbackForLog = f;
        m_logFeedbackBase = std::log(0.999 * std::sin(std::numbers::pi * f / 2.0));
    }
    double inverse[kNumVoices];
    for (int i = 0; i < kNumVoices; ++i)
        inverse[i] = static_cast<double>(1.0f / m_chordSmoother.values[i]);
    // All frames but the last: the smoother's steps, the exponentials, then the shelf and the input
    // gain four frames per register, each by the handler's operations in its order.
    // The passes four frames per register read up to the next multiple of four (or eight): the
    // lanes past the last frame are computed and never taken.
    alignas(32) double pitch[kPitchAhead], gain[kPitchAhead], firstGain[kPitchAhead];
    const unsigned int ahead = count - 1;
    alignas(32) double octaves[kPitchAhead], logGain[kPitchAhead];
    if (!stepPitchLaneAhead(ahead, pitch, octaves)) {
        unsigned int i = 0;
        for (; i < ahead; ++i) {
            if (m_parameterSmoother.ramping)
                m_parameterSmoother.onProcessSample();
            const float value = m_parameterSmoother.values[Pitch];
            pitch[i] = 440.0 * static_cast<double>(exp2Quartic((96.0f * value - 57.0f) / 12.0f));
            const double p = static_cast<double>(value);
            octaves[i] = (p * 96.0 - 48.0) / 12.0;
        }
        for (; i % 8 != 0; ++i)
            pitch[i] = octaves[i] = 0.0;
    }
    // The handler's exponentials four frames (or voices) per register, two or more registers side
    // by side: each within one unit in the last place of the library's. A voice whose exponent is
    // logG's gets g again. The frames' pass takes eight frames at a time (the rows hold them).
    for (unsigned int i = 0; i < ahead; i += 8) {
        const __m256d octave[2] = {_mm256_load_pd(octaves + i), _mm256_load_pd(octaves + i + 4)};
        __m256d power[2], logG[2], g[2];
        exp2Wide(octave, power);
        for (int j = 0; j < 2; ++j)
            logG[j] = _mm256_div_pd(_mm256_set1_pd(m_logFeedbackBase), power[j]);
        expWide(logG, g);
        for (int j = 0; j < 2; ++j) {
            _mm256_store_pd(logGain + i + 4 * j, logG[j]);
            _mm256_store_pd(gain + i + 4 * j, g[j]);
        }
    }
    // Each voice's gains over four frames, times the polarity as the frame takes them. Voice 0's
    // ratio is 1 outside a chord glide: its exponent is logG itself, and its gains are g's.
    // Frames past the last are written too (the rows hold them); the last is set below.
    const __m256d polarity = _mm256_set1_pd(m_polarity);
    if (inverse[0] == 1.0)
        voiceGainsAhead<1>(ahead, logGain, gain, inverse, polarity, firstGain, frames.feedbackFactors);
    else
        voiceGainsAhead<0>(ahead, logGain, gain, inverse, polarity, firstGain, frames.feedbackFactors);
    for (unsigned int i = 0; i < ahead; ++i) {
        const Quad seconds = 1.0 / (factor * pitch[i]);
        // std::max(3, x) is 3 < x ? x : 3, as the instruction takes it.
        const Quad baseDelay = reinterpret_cast<Quad>(
            _mm256_max_pd(reinterpret_cast<__m256d>(seconds * rate - 4.0), _mm256_set1_pd(3.0)));
        frames.baseDelay[i] = baseDelay;
        frames.modulationDepth[i] = baseDelay - 3.0;
        // The offset tap is read only in thru-zero and its cross-fade, whose weight rests here.
        if (withOffset)
            frames.offsetAt[i] = baseDelay + baseDelay * offsetFactor;
    }
    const double cornerDivisor = 1.0 - 0.99 * m_depthFactor, pi = m_piOverRate[0];
    for (unsigned int i = 0; i < ahead; i += 4) {
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d fromG = _mm256_sub_pd(one, _mm256_load_pd(gain + i));
        // std::max(0.1, x) and std::min(60, x) as the instructions take them.
        const Quad a = reinterpret_cast<Quad>(_mm256_max_pd(
            _mm256_sub_pd(one, _mm256_load_pd(firstGain + i)), _mm256_set1_pd(0.1)));
        const Quad p = reinterpret_cast<Quad>(_mm256_load_pd(pitch + i));
        const Quad c = reinterpret_cast<Quad>(
            _mm256_min_pd(reinterpret_cast<__m256d>(0.25 * p / cornerDivisor), _mm256_set1_pd(60.0)));
        const Quad root = reinterpret_cast<Quad>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(a)));
        const Quad quarterRoot = reinterpret_cast<Quad>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(root)));
        // The input gain is the fourth root of 1 - g: where that is the shelf's a (voice 0's gain is
        // g and above 0.1 of 1), it is the shelf's quarter root already.
        const bool same = _mm256_movemask_pd(_mm256_cmp_pd(reinterpret_cast<__m256d>(a), fromG, _CMP_EQ_OQ)) == 0xf;
        const Quad inputGain =
            same ? quarterRoot : reinterpret_cast<Quad>(_mm256_sqrt_pd(_mm256_sqrt_pd(fromG)));
        const Quad bandPass = 1.414213562373096 * (root - 1.0);
        const Quad w = c * pi / quarterRoot;
        const Quad gw = w + w * w * w / 3.0 + 0.13333333333333333 * w * w * w * w * w;
        const Quad h = 1.0 / (1.0 + 2.0 * 0.707106781186548 * gw + gw * gw);
        const Quad lowPass = a - 1.0;
        _mm256_store_pd(frames.inputGain + i, reinterpret_cast<__m256d>(inputGain));
        _mm256_store_pd(frames.shelfG + i, reinterpret_cast<__m256d>(gw));
        _mm256_store_pd(frames.shelfA1 + i, reinterpret_cast<__m256d>(h));
        _mm256_store_pd(frames.lowPassWeight + i, reinterpret_cast<__m256d>(lowPass));
        _mm256_store_pd(frames.bandPassWeight + i, reinterpret_cast<__m256d>(bandPass));
    }
    // The whole handler on the last frame leaves every member as the frame-by-frame path does
    // (it gives the same results again for an unchanged value, once the ramp ends).
    if (m_parameterSmoother.ramping)
        m_parameterSmoother.onProcessSample();
    setParameterDirect(Pitch, m_parameterSmoother.values[Pitch]);
    const Quad baseDelay = tapQuad([v](int i) { return v[i].getBaseDelay(); });
    frames.baseDelay[ahead] = baseDelay;
    frames.modulationDepth[ahead] = tapQuad([v](int i) { return v[i].getModulationDepth(); });
    frames.offsetAt[ahead] = baseDelay + tapQuad([v](int i) { return v[i].getOffsetDelay(); });
    for (int voice = 0; voice < kNumVoices; ++voice)
        frames.feedbackFactors[voice][ahead] = m_feedbackGains[voice] * m_polarity;
    frames.shelfG[ahead] = m_shelfG[0];
    frames.shelfA1[ahead] = m_shelfA1[0];
    frames.lowPassWeight[ahead] = m_lowPassWeight[0];
    frames.bandPassWeight[ahead] = m_bandPassWeight[0];
    frames.inputGain[ahead] = m_inputGain[0];
}

// render's frame with the voices' steps two voices per register: each lane runs the baseline's
// operations in its order, and the wet sum is still added voice 0 to 3. Steady (no ramp, no scan
// mode, gains still; ThruZero fixed for the call) reads the settings, the LFO's frequency and the
// gains' normalisation once per call, as nothing but the signal, the LFO and the states moves
// then. Otherwise the frame runs the ramp and scan steps and reads everything after them.
template <bool Steady, bool ThruZero, bool Plain>
[[gnu::target("avx2"), gnu::always_inline]] inline void Shimra::renderVoicePairs(const float* const* inputs,
                                                                                float* const* outputs,
                                                                                unsigned int frames) noexcept
{
    WideSettings k;
    loadWideSettings(k, true);
    const std::uint32_t moving = Steady ? 0u : movingLanes();
    // Whether a frame's steps can move any of the voices' settings.
    constexpr std::uint32_t kVoiceLanes = (1u << Pitch) | (1u << Voices) | (1u << Width) | (1u << Damping) |
                                          (1u << Feedback) | (1u << Invert) | (1u << Detune) | (1u << Offset);
    const bool voicesMove =
        !Steady && ((moving & kVoiceLanes) != 0 || m_chordSmoother.ramping || m_mode == Scan);
    DoublePair shelfS1 = m_shelfS1, shelfS2 = m_shelfS2;
    const double followerCoefficient = m_followerCoefficient;
    double follower = m_follower;

    utility::PhaseOscillator& osc = m_lfo.oscillator();
    if constexpr (Steady)
        m_lfo.updateFrequency();
    // Without a catch-up its term adds exactly 0 and can be left out (nothing in a call starts one).
    const bool catchUp = std::bit_cast<std::uint64_t>(osc.getCatchUpRemaining()) != 0u;
    const double phaseOffset = osc.getPhaseOffset();
    double phaseIncrement = osc.getPhaseIncrement();
    double phase = osc.getPhase();

    DoublePair* lines[kNumVoices];
    DoublePair* histories[kNumVoices];
    for (int i = 0; i < kNumVoices; ++i) {
        lines[i] = m_voices[i].lineData();
        histories[i] = m_voices[i].historyData();
    }
    unsigned writePosition = m_voices[0].getWritePosition();
    unsigned historyIndex = m_voices[0].getHistoryIndex();
    Quad scanStates = loadFour(m_scanGainStates);
    const double scanCoefficient = m_scanCoefficient;
    Quad feedback[2] = {quadOf(m_feedbackStates[0], m_feedbackStates[1]),
                        quadOf(m_feedbackStates[2], m_feedbackStates[3])};

    // Steady: the gains hold for the whole call (gainsStayStill).
    Quad gains = (1.0 - k.sw) * k.voiceGains + k.sw * scanStates;
    double norm = Steady ? normalisation(gains) : 0.0;

    // An amount ramp alone (outside scan mode, whose gains read the amount lane) moves only the
    // depth factor and the shelf: the smoother's steps and the amount's handler run a few frames
    // ahead, the handler four frames per register, and nothing else is read again.
    // A thru-zero cross-fade moves the wet scale and the offset tap's weight: it is not alone.
    const bool amountAhead = !Steady && m_parameterSmoother.ramping && moving == (1u << Amount) &&
                             m_parameterSmoother.deltas[kScanLane] == 0.0f &&
                             m_parameterSmoother.deltas[kThruZeroLane] == 0.0f && !m_chordSmoother.ramping &&
                             m_mode != Scan;
    constexpr unsigned int kAhead = 16;
    alignas(32) double aheadDepth[kAhead], aheadCorner[kAhead], aheadG[kAhead], aheadA1[kAhead];
    // A pitch ramp alone moves only the voices' delays, the feedback gains and the shelf: the
    // smoother's steps and the pitch's handler run a few frames ahead, so that the frames'
    // exponentials, roots and divisions overlap, and the frame takes just those results.
    const bool pitchAhead = !Steady && lonePitchRamp();
    PitchFrames pitchFrames;
    unsigned int aheadAt = 0, aheadCount = 0;
    // Nothing in such a ramp moves the LFO's inputs: its frequency is taken once, as in a steady
    // call. The gains, too, may hold for the whole call (gainsStayStill; the scan lane rests).
    const bool gainsStill = !Steady && pitchAhead && gainsStayStill();
    if (!Steady && pitchAhead) {
        m_lfo.updateFrequency();
        phaseIncrement = osc.getPhaseIncrement();
    }
    if (gainsStill)
        norm = normalisation(gains);

    for (unsigned int f = 0; f < frames; ++f) {
        const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};

        // Low shelf with the coefficients in force at the start of the frame.
        const DoublePair bp = (k.shelfG * (x - shelfS2) + shelfS1) * k.shelfA1;
        const DoublePair s2 = shelfS2 + 2.0 * k.shelfG * bp;
        shelfS1 = 2.0 * bp - shelfS1;
        const DoublePair lp = (shelfS2 + s2) * 0.5;
        shelfS2 = s2;
        const DoublePair y = x + k.lowPassWeight * lp + k.bandPassWeight * bp;

        double v;
        if (!Steady && pitchAhead) {
            if (aheadAt == aheadCount) {
                aheadCount = std::min(kPitchAhead, frames - f);
                aheadAt = 0;
                stepPitchAhead(aheadCount, pitchFrames);
            }
        } else if (!Steady && amountAhead) {
            if (aheadAt == aheadCount) {
                aheadCount = std::min(kAhead, frames - f);
                aheadAt = 0;
                stepAmountAhead(aheadCount, aheadDepth, aheadCorner, aheadG, aheadA1);
            }
            m_lfo.updateFrequency();
            phaseIncrement = osc.getPhaseIncrement();
        } else if constexpr (!Steady) {
            rampStep(moving);
            m_lfo.updateFrequency();
            phaseIncrement = osc.getPhaseIncrement();
        }
        if (catchUp) {
            v = osc.shaperInput();
            osc.advance();
        } else {
            v = phase + phaseOffset;
            if (!(v < 1.0))
                v -= 1.0;
            phase = utility::PhaseOscillator::wrapOnce(phase + phaseIncrement);
        }
        const double tri = triangle(v);
        follower = followerCoefficient * (follower + tri) - tri;
        if (!Steady && pitchAhead) {
            const unsigned int i = aheadAt++;
            const PitchFrames& a = pitchFrames;
            k.shelfG = duplicated(a.shelfG + i);
            k.shelfA1 = duplicated(a.shelfA1 + i);
            k.lowPassWeight = duplicated(a.lowPassWeight + i);
            k.bandPassWeight = duplicated(a.bandPassWeight + i);
            k.inputGain = duplicated(a.inputGain + i);
            k.baseDelay = a.baseDelay[i];
            k.modulationDepth = a.modulationDepth[i];
            if (k.tz != 0.0)
                k.offsetAt = a.offsetAt[i];
            k.feedbackFactors[0] = quadOf(duplicated(a.feedbackFactors[0] + i), duplicated(a.feedbackFactors[1] + i));
            k.feedbackFactors[1] = quadOf(duplicated(a.feedbackFactors[2] + i), duplicated(a.feedbackFactors[3] + i));
        } else if (!Steady && amountAhead) {
            k.depthFactor = aheadDepth[aheadAt];
            k.shelfG = pairOf(aheadG[aheadAt]);
            k.shelfA1 = pairOf(aheadA1[aheadAt]);
            ++aheadAt;
        } else if constexpr (!Steady) {
            if (m_mode == Scan)
                setScanModeVoiceGains(lane(Voices), v);
            loadWideSettings(k, voicesMove);
        }
        const double m = k.depthFactor * follower;
        const DoublePair input = k.inputGain * y;
        const Quad input2 = quadOf(input, input);
        // Outside thru-zero (and its cross-fade) the offset tap is weighted 0: it is not read.
        const bool thruZero = Steady ? ThruZero : k.tz != 0.0;

        // Soft limit and damping filter, then the line write, of voices (0, 1) and (2, 3).
#pragma GCC unroll 2
        for (int p = 0; p < 2; ++p) {
            const Quad u = feedback[p] * 0.5;
            const Quad root = reinterpret_cast<Quad>(_mm256_sqrt_pd(reinterpret_cast<__m256d>(u * u + 1.0)));
            const Quad w = input2 + 2.0 * u / root;
            DoublePair* h0 = histories[2 * p] + historyIndex;
            DoublePair* h1 = histories[2 * p + 1] + historyIndex;
            const Quad filtered = k.outer[p] * (w + loadQuad(h0, h1)) +
                                  k.inner[p] * (loadQuad(h0 + 6, h1 + 6) + loadQuad(h0 + 2, h1 + 2)) +
                                  k.centre[p] * loadQuad(h0 + 4, h1 + 4);
            const DoublePair w0 = lowOf(w), w1 = highOf(w);
            h0[0] = w0;
            h0[8] = w0;
            h1[0] = w1;
            h1[8] = w1;
            const DoublePair y0 = lowOf(filtered), y1 = highOf(filtered);
            lines[2 * p][writePosition] = y0;
            lines[2 * p + 1][writePosition] = y1;
            if (writePosition < 3) [[unlikely]] {
                lines[2 * p][writePosition + Voice::kLineFrames] = y0;
                lines[2 * p + 1][writePosition + Voice::kLineFrames] = y1;
            }
        }
        historyIndex = (historyIndex + 1) & 7u;
        writePosition = (writePosition + 1) & Voice::kMask;

        const Quad depth = m * k.modulationDepth;
        unsigned plusBase[4], minusBase[4], offsetBase[4];
        const Quad fPlus = tapPositions(k.baseDelay + depth, writePosition, plusBase);
        const Quad fMinus = tapPositions(k.baseDelay - depth, writePosition, minusBase);
        Quad fOffset = {};
        if (thruZero)
            fOffset = tapPositions(k.offsetAt, writePosition, offsetBase);
        const Quad fPlus2 = fPlus * fPlus, fMinus2 = fMinus * fMinus, fOffset2 = fOffset * fOffset;
        const Quad fPlus3 = fPlus2 * fPlus, fMinus3 = fMinus2 * fMinus, fOffset3 = fOffset2 * fOffset;

        scanStates = scanCoefficient * (scanStates - k.scanTargets) + k.scanTargets;
        if (!Steady && !gainsStill) {
            const Quad moved = (1.0 - k.sw) * k.voiceGains + k.sw * scanStates;
            // The normalisation depends on the gains alone (equal values give equal sums).
            if (_mm256_movemask_pd(_mm256_cmp_pd(reinterpret_cast<__m256d>(moved), reinterpret_cast<__m256d>(gains),
                                                 _CMP_NEQ_UQ)) != 0 ||
                f == 0)
                norm = normalisation(moved);
            gains = moved;
        }
        DoublePair sum = {0.0, 0.0};
#pragma GCC unroll 2
        for (int p = 0; p < 2; ++p) {
            const int a = 2 * p, b = 2 * p + 1;
            const int la = kTapLane[a], lb = kTapLane[b];
            const Quad plus = catmullRom2(lines[a] + plusBase[la], lines[b] + plusBase[lb], spreadTaps(fPlus, p),
                                          spreadTaps(fPlus2, p), spreadTaps(fPlus3, p));
            const Quad minus = catmullRom2(lines[a] + minusBase[la], lines[b] + minusBase[lb],
                                           spreadTaps(fMinus, p), spreadTaps(fMinus2, p), spreadTaps(fMinus3, p));
            feedback[p] = k.feedbackFactors[p] * rotate2(k.feedbackLeft, k.feedbackRight, plus);
            const Quad t = input2 + feedback[p];
            Quad pathIn = t;
            if (thruZero) {
                const Quad offset = catmullRom2(lines[a] + offsetBase[la], lines[b] + offsetBase[lb],
                                                spreadTaps(fOffset, p), spreadTaps(fOffset2, p),
                                                spreadTaps(fOffset3, p));
                pathIn = t + k.tz * (k.pol * t + offset);
            }
            // Plain: the products by the polarity and the gains, all exactly 1, are left out (x 1
            // keeps every bit).
            const Quad plusPath = Plain ? plus + pathIn : k.pol * plus + pathIn;
            const Quad minusPath = Plain ? minus + pathIn : k.pol * minus + pathIn;
            const Quad voiceOut = k.plusWeight * rotate2(k.outputALeft, k.outputARight, plusPath) +
                                  k.minusWeight * rotate2(k.outputBLeft, k.outputBRight, minusPath);
            const Quad weighted = Plain ? voiceOut : spreadPair(gains, p) * voiceOut;
            sum += lowOf(weighted);
            sum += highOf(weighted);
        }
        const double wet = k.wetScale * norm;
        const DoublePair out = k.dryGain * x + wet * sum;
        storeRoundedFrame(reinterpret_cast<__m128d>(out), outputs[0] + f, outputs[1] + f);
    }

    if (amountAhead && aheadCount != 0) {
        // The handler's last results, as its run on the last frame left them.
        const unsigned int last = aheadAt - 1;
        m_depthFactor = aheadDepth[last];
        m_shelfGain = pairOf(std::max(0.1, 1.0 - m_feedbackGains[0]));
        m_shelfCorner = pairOf(aheadCorner[last]);
        m_shelfG = pairOf(aheadG[last]);
        m_lowPassWeight = pairOf(m_shelfGain[0] - 1.0);
        m_shelfA1 = pairOf(aheadA1[last]);
    }
    m_shelfS1 = shelfS1;
    m_shelfS2 = shelfS2;
    m_follower = follower;
    if (!catchUp)
        osc.setRunState(phase, osc.getCatchUpRemaining());
    for (int i = 0; i < kNumVoices; ++i)
        m_voices[i].setPositions(writePosition, historyIndex);
    _mm256_storeu_pd(m_scanGainStates, reinterpret_cast<__m256d>(scanStates));
    m_feedbackStates[0] = lowOf(feedback[0]);
    m_feedbackStates[1] = highOf(feedback[0]);
    m_feedbackStates[2] = lowOf(feedback[1]);
    m_feedbackStates[3] = highOf(feedback[1]);
}

// `count` frames of the smoother's step with the amount's handler (setParameterDirect(Amount) and
// the low shelf's update) for an amount ramp alone: the depth factors, corners and shelf
// coefficients of each frame, computed four frames per register by the handler's operations in
// its order. The shelf's gain and its roots do not move with the amount.
[[gnu::target("avx2"), gnu::always_inline]] inline void Shimra::stepAmountAhead(unsigned int count, double* depth,
                                                                               double* corner, double* g,
                                                                               double* a1) noexcept
{
    alignas(32) double amount[16] = {};
    for (unsigned int i = 0; i < count; ++i) {
        m_parameterSmoother.onProcessSample();
        amount[i] = static_cast<double>(m_parameterSmoother.values[Amount]);
    }
    const double scanFactor = 1.0 - static_cast<double>(lane(kScanLane));
    const double a = std::max(0.1, 1.0 - m_feedbackGains[0]);
    if (!(a == m_shelfGainForRoots)) {
        m_shelfGainForRoots = a;
        m_shelfQuarterRoot = std::sqrt(std::sqrt(a));
        m_bandPassWeight = pairOf(1.414213562373096 * (std::sqrt(a) - 1.0));
    }
    const double pitchQuarter = 0.25 * m_pitch, pi = m_piOverRate[0], root = m_shelfQuarterRoot;
    for (unsigned int i = 0; i < count; i += 4) {
        const Quad d = scanFactor * reinterpret_cast<Quad>(_mm256_load_pd(amount + i));
        const Quad depthFactor = d * d;
        // std::min(60, x) is x < 60 ? x : 60, as the instruction takes it.
        const Quad c = reinterpret_cast<Quad>(_mm256_min_pd(
            reinterpret_cast<__m256d>(pitchQuarter / (1.0 - 0.99 * depthFactor)), _mm256_set1_pd(60.0)));
        const Quad w = c * pi / root;
        const Quad gw = w + w * w * w / 3.0 + 0.13333333333333333 * w * w * w * w * w;
        const Quad h = 1.0 / (1.0 + 2.0 * 0.707106781186548 * gw + gw * gw);
        _mm256_store_pd(depth + i, reinterpret_cast<__m256d>(depthFactor));
        _mm256_store_pd(corner + i, reinterpret_cast<__m256d>(c));
        _mm256_store_pd(g + i, reinterpret_cast<__m256d>(gw));
        _mm256_store_pd(a1 + i, reinterpret_cast<__m256d>(h));
    }
}

// `count` frames of the smoother's step with the mix's handler for a mix ramp alone: each frame's
// dry gain and the wet scale loadWideSettings would form (its thru-zero and polarity factor
// rests).
[[gnu::always_inline]] inline void Shimra::stepMixAhead(unsigned int count, double* dry, double* wetScale) noexcept
{
    const double rest = 1.0 - 0.5 * static_cast<double>(lane(kThruZeroLane)) * std::min(1.0, 1.0 + m_polarity);
    for (unsigned int i = 0; i < count; ++i) {
        m_parameterSmoother.onProcessSample();
        setParameterDirect(Mix, m_parameterSmoother.values[Mix]);
        dry[i] = m_dryGain;
        wetScale[i] = m_wetGain * 0.5 * rest;
    }
}

// The plain builds in a function of their own: beside the others they slowed their loops.
[[gnu::target("avx2"), gnu::flatten, gnu::noinline]] void Shimra::renderVoicePairsPlainWide(
    const float* const* inputs, float* const* outputs, unsigned int frames) noexcept
{
    if (!steadyCall())
        renderVoicePairs<false, false, true>(inputs, outputs, frames);
    else if (lane(kThruZeroLane) != 0.0f)
        renderVoicePairs<true, true, true>(inputs, outputs, frames);
    else
        renderVoicePairs<true, false, true>(inputs, outputs, frames);
}

[[gnu::target("avx2"), gnu::flatten]] void Shimra::renderVoicePairsWide(const float* const* inputs,
                                                                       float* const* outputs,
                                                                       unsigned int frames) noexcept
{
    // Plain: the polarity and the voices' gains are 1 and hold for the call (at rest, and in a
    // lone pitch ramp, which reads the polarity once and keeps the gains still).
    bool plain = m_polarity == 1.0 && gainsStayStill() && (steadyCall() || lonePitchRamp());
    for (int i = 0; i < kNumVoices; ++i)
        plain = plain && m_voiceGains[i] == 1.0;
    if (plain)
        renderVoicePairsPlainWide(inputs, outputs, frames);
    else if (!steadyCall())
        renderVoicePairs<false, false, false>(inputs, outputs, frames);
    else if (lane(kThruZeroLane) != 0.0f)
        renderVoicePairs<true, true, false>(inputs, outputs, frames);
    else
        renderVoicePairs<true, false, false>(inputs, outputs, frames);
}

namespace {

// Four stereo frames, voice i in block i, for the AVX-512 build's four-voice registers.
using Oct = double __attribute__((vector_size(64)));
using Index8 = std::int32_t __attribute__((vector_size(32)));
using Position8 = std::uint32_t __attribute__((vector_size(32)));

// Built from vector operations rather than intrinsics: GCC 12's AVX-512 intrinsics pass an
// undefined value that -Wmaybe-uninitialized reports.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct octOf(Quad low, Quad high) noexcept
{
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}
template <int Block>
[[gnu::target("avx512f"), gnu::always_inline]] inline DoublePair blockOf(Oct v) noexcept
{
    return __builtin_shufflevector(v, v, 2 * Block, 2 * Block + 1);
}
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct octSqrt(Oct v) noexcept
{
    return reinterpret_cast<Oct>(_mm512_maskz_sqrt_pd(0xff, reinterpret_cast<__m512d>(v)));
}
// Voice i's frame to line i at `at`.
[[gnu::target("avx512f"), gnu::always_inline]] inline void storeBlocks(Oct v, DoublePair* const* lines,
                                                                      unsigned at) noexcept
{
    lines[0][at] = blockOf<0>(v);
    lines[1][at] = blockOf<1>(v);
    lines[2][at] = blockOf<2>(v);
    lines[3][at] = blockOf<3>(v);
}
// Lanes First + kTapLane[i] of a value in tap order, each over voice i's block.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct spreadTapsOf(Oct v, int first) noexcept
{
    return first == 0 ? __builtin_shufflevector(v, v, 0, 0, 2, 2, 1, 1, 3, 3)
                      : __builtin_shufflevector(v, v, 4, 4, 6, 6, 5, 5, 7, 7);
}
// The four voices' gains, each over its voice's block.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct spreadVoices(Quad v) noexcept
{
    return __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}
// Rotator::rotate in each block, with the columns as each channel's own and crossed entries
// (ownAndCrossed): the rotated left is left.left x left + right.left x right, the right
// right.right x right + left.right x left. Sums round alike in either order: one shuffle
// instead of two.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct rotate4(Oct own, Oct crossed, Oct v) noexcept
{
    return own * v + crossed * __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}
// rotate4's own and crossed entries of a rotator's columns over each block.
[[gnu::target("avx512f"), gnu::always_inline]] inline void ownAndCrossed(Quad left, Quad right, Oct& own,
                                                                        Oct& crossed) noexcept
{
    const Oct l = octOf(left, left), r = octOf(right, right);
    own = __builtin_shufflevector(l, r, 0, 9, 2, 11, 4, 13, 6, 15);
    crossed = __builtin_shufflevector(r, l, 0, 9, 2, 11, 4, 13, 6, 15);
}
// tapPositions for the taps of d's lanes (eight: two of each voice, or four), the positions as
// byte offsets into the lines: the reads then take them as they are, without a shift each.
template <class Index, class Position, class V, std::size_t N>
[[gnu::target("avx512f"), gnu::always_inline]] inline V tapOffsets(V d, unsigned writePosition,
                                                                   unsigned (&base)[N]) noexcept
{
    const Index i = __builtin_convertvector(d, Index);
    const Position b = ((writePosition - 2u - reinterpret_cast<Position>(i)) & Shimra::Voice::kMask) *
                       static_cast<std::uint32_t>(sizeof(DoublePair));
    for (std::size_t v = 0; v < N; ++v)
        base[v] = static_cast<unsigned>(b[v]);
    // Eight lanes back in one conversion: the generic form took two halves and an insert.
    if constexpr (N == 8)
        return d - reinterpret_cast<V>(_mm512_maskz_cvtepi32_pd(0xff, reinterpret_cast<__m256i>(i)));
    else
        return d - __builtin_convertvector(i, V);
}
// Four registers of four two-double blocks, transposed by blocks: block j of out[i] is block i of
// in[j] (the voices' four frames side by side, or the frames' four voices).
[[gnu::target("avx512f"), gnu::always_inline]] inline void transposeBlocks(const Oct (&in)[4], Oct (&out)[4]) noexcept
{
    const Oct t0 = __builtin_shufflevector(in[0], in[1], 0, 1, 2, 3, 8, 9, 10, 11);
    const Oct t1 = __builtin_shufflevector(in[0], in[1], 4, 5, 6, 7, 12, 13, 14, 15);
    const Oct t2 = __builtin_shufflevector(in[2], in[3], 0, 1, 2, 3, 8, 9, 10, 11);
    const Oct t3 = __builtin_shufflevector(in[2], in[3], 4, 5, 6, 7, 12, 13, 14, 15);
    out[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5, 8, 9, 12, 13);
    out[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7, 10, 11, 14, 15);
    out[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5, 8, 9, 12, 13);
    out[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7, 10, 11, 14, 15);
}
// Two consecutive frames of line a from byte offset at, then two of line b from bt, both Skip
// frames on: the second half inserted straight from memory.
template <int Skip>
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct framePairs(const DoublePair* a, unsigned at,
                                                                    const DoublePair* b, unsigned bt) noexcept
{
    const auto frames = [](const DoublePair* line, unsigned offset) {
        return reinterpret_cast<const double*>(reinterpret_cast<const char*>(line) + offset) + 2 * Skip;
    };
    const Quad low = reinterpret_cast<Quad>(_mm256_loadu_pd(frames(a, at)));
    return reinterpret_cast<Oct>(_mm512_maskz_insertf64x4(0xff, reinterpret_cast<__m512d>(octOf(low, Quad{})),
                                                          _mm256_loadu_pd(frames(b, bt)), 1));
}
// Four consecutive frames of a line from `offset` bytes on.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct loadFrames(const DoublePair* line, unsigned offset) noexcept
{
    return reinterpret_cast<Oct>(_mm512_loadu_pd(reinterpret_cast<const char*>(line) + offset));
}
// FlangerVoice::read for the four voices, voice i from lines[i] at byte offset base[kTapLane[i]].
// ByHalves: each voice's frames two at a time, two voices' to a register, so that the loads
// themselves take the transpose's first level and only its second shuffles; else each voice's
// four frames in one load, then the frames side by side.
template <bool ByHalves>
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct catmullRom4(DoublePair* const* lines, const unsigned* base,
                                                                     Oct f, Oct f2, Oct f3) noexcept
{
    Oct p[4];
    if constexpr (ByHalves) {
        const Oct t0 = framePairs<0>(lines[0], base[kTapLane[0]], lines[1], base[kTapLane[1]]);
        const Oct t1 = framePairs<2>(lines[0], base[kTapLane[0]], lines[1], base[kTapLane[1]]);
        const Oct t2 = framePairs<0>(lines[2], base[kTapLane[2]], lines[3], base[kTapLane[3]]);
        const Oct t3 = framePairs<2>(lines[2], base[kTapLane[2]], lines[3], base[kTapLane[3]]);
        p[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5, 8, 9, 12, 13);
        p[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7, 10, 11, 14, 15);
        p[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5, 8, 9, 12, 13);
        p[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7, 10, 11, 14, 15);
    } else {
        const Oct s[4] = {loadFrames(lines[0], base[kTapLane[0]]), loadFrames(lines[1], base[kTapLane[1]]),
                          loadFrames(lines[2], base[kTapLane[2]]), loadFrames(lines[3], base[kTapLane[3]])};
        transposeBlocks(s, p);
    }
    const Oct p3 = p[0], p2 = p[1], p1 = p[2], p0 = p[3];
    const Oct c1 = 0.5 * (p2 - p0);
    const Oct c2 = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
    const Oct c3 = 0.5 * (p3 - p0) + 1.5 * (p1 - p2);
    return p1 + f * c1 + f2 * c2 + f3 * c3;
}

// The voices' own settings of WideSettings, each voice's over its block, the rotators' as
// rotate4 takes them.
struct VoiceOcts {
    Oct outer, inner, centre, feedbackFactors, feedbackOwn, feedbackCrossed, outputAOwn, outputACrossed, outputBOwn,
        outputBCrossed;
};
template <class Settings>
[[gnu::target("avx512f"), gnu::always_inline]] inline void voiceOctsOf(const Settings& k, VoiceOcts& o) noexcept
{
    o.outer = octOf(k.outer[0], k.outer[1]);
    o.inner = octOf(k.inner[0], k.inner[1]);
    o.centre = octOf(k.centre[0], k.centre[1]);
    o.feedbackFactors = octOf(k.feedbackFactors[0], k.feedbackFactors[1]);
    ownAndCrossed(k.feedbackLeft, k.feedbackRight, o.feedbackOwn, o.feedbackCrossed);
    ownAndCrossed(k.outputALeft, k.outputARight, o.outputAOwn, o.outputACrossed);
    ownAndCrossed(k.outputBLeft, k.outputBRight, o.outputBOwn, o.outputBCrossed);
}

// Where a frame's taps read (tap order, as tapOffsets gives them) and their fractions: the plus
// taps' in the low half, the minus taps' in the high one, the offset taps' over their voices'
// blocks. The frame takes their squares and cubes itself: kept here they cost more in stores
// than they save.
struct TapFrame {
    unsigned base[8], offsetBase[4];
    Oct fractions, offset;
};

// The taps at the plus taps' delays (low half) and the minus taps' (high half), and at offsetAt
// when withOffset is set.
[[gnu::target("avx512f"), gnu::always_inline]] inline void planTapsAt(Oct delays, bool withOffset, Quad offsetAt,
                                                                     unsigned writePosition, TapFrame& t) noexcept
{
    t.fractions = tapOffsets<Index8, Position8>(delays, writePosition, t.base);
    if (withOffset) {
        const Quad offsetFractions = tapOffsets<Index4, Position4>(offsetAt, writePosition, t.offsetBase);
        t.offset = spreadTapsOf(octOf(offsetFractions, Quad{}), 0);
    }
}

// The taps at delays baseDelay +- m x modulationDepth, and at offsetAt when withOffset is set.
[[gnu::target("avx512f"), gnu::always_inline]] inline void planTaps(Quad baseDelay, Quad modulationDepth, double m,
                                                                   bool withOffset, Quad offsetAt,
                                                                   unsigned writePosition, TapFrame& t) noexcept
{
    // m x -depth is -(m x depth) and b + -x is b - x, to the bit: one product and one sum for all
    // eight.
    const Oct m8 = {m, m, m, m, m, m, m, m};
    const Oct delays = octOf(baseDelay, baseDelay) + m8 * octOf(modulationDepth, -modulationDepth);
    planTapsAt(delays, withOffset, offsetAt, writePosition, t);
}

// A Quad in both halves, by a broadcast from memory.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512d doubledQuad(const Quad* q) noexcept
{
    return _mm512_maskz_broadcast_f64x4(0xff, _mm256_load_pd(reinterpret_cast<const double*>(q)));
}
// planTaps for delays that a ramp's frames hold in memory: each doubled by a broadcast from
// memory, the minus taps' depths negated by their sign bits (-x is x with its sign flipped).
[[gnu::target("avx512f"), gnu::always_inline]] inline void planTaps(const Quad* baseDelay, const Quad* modulationDepth,
                                                                   double m, bool withOffset, Quad offsetAt,
                                                                   unsigned writePosition, TapFrame& t) noexcept
{
    const __m512i minusSigns = _mm512_setr_epi64(0, 0, 0, 0, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN);
    const Oct m8 = {m, m, m, m, m, m, m, m};
    const Oct depths =
        reinterpret_cast<Oct>(_mm512_xor_si512(_mm512_castpd_si512(doubledQuad(modulationDepth)), minusSigns));
    const Oct delays = reinterpret_cast<Oct>(doubledQuad(baseDelay)) + m8 * depths;
    planTapsAt(delays, withOffset, offsetAt, writePosition, t);
}

// catmullRom4 at fractions f over the voices' blocks.
template <bool ByHalves>
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct readTaps(DoublePair* const* lines, const unsigned* base,
                                                                  Oct f) noexcept
{
    const Oct f2 = f * f;
    return catmullRom4<ByHalves>(lines, base, f, f2, f2 * f);
}

// Four frames' outputs from the voices' weighted outputs v[j] of frame first + j, with the dry
// gains and wet scales of the frames over their blocks. Each lane runs the frame by frame form's
// operations (the voices summed from 0 in voice order, the conversion to float in the current
// rounding), so the bits stay; the four frames' sums, gains and conversions share registers.
// Four frames of the inputs from `first` on in doubles, frame j in block j.
[[gnu::target("avx512f"), gnu::always_inline]] inline Oct inputFrames(const float* const* inputs,
                                                                      unsigned first) noexcept
{
    using Float4 = float __attribute__((vector_size(16)));
    Float4 left, right;
    __builtin_memcpy(&left, inputs[0] + first, sizeof left);
    __builtin_memcpy(&right, inputs[1] + first, sizeof right);
    const Quad l = __builtin_convertvector(left, Quad), r = __builtin_convertvector(right, Quad);
    return __builtin_shufflevector(l, r, 0, 4, 1, 5, 2, 6, 3, 7);
}
// Frames first to first + count - 1 (at most eight) of the inputs in doubles, to `to`.
[[gnu::target("avx512f"), gnu::always_inline]] inline void convertAhead(const float* const* inputs, unsigned first,
                                                                       unsigned count, DoublePair* to) noexcept
{
    using Float8 = float __attribute__((vector_size(32)));
    if (count == 8) {
        Float8 left, right;
        __builtin_memcpy(&left, inputs[0] + first, sizeof left);
        __builtin_memcpy(&right, inputs[1] + first, sizeof right);
        const Oct l = __builtin_convertvector(left, Oct), r = __builtin_convertvector(right, Oct);
        const Oct low = __builtin_shufflevector(l, r, 0, 8, 1, 9, 2, 10, 3, 11);
        const Oct high = __builtin_shufflevector(l, r, 4, 12, 5, 13, 6, 14, 7, 15);
        __builtin_memcpy(to, &low, sizeof low);
        __builtin_memcpy(to + 4, &high, sizeof high);
        return;
    }
    for (unsigned j = 0; j < count; ++j)
        to[j] = DoublePair{static_cast<double>(inputs[0][first + j]), static_cast<double>(inputs[1][first + j])};
}
[[gnu::target("avx512f"), gnu::always_inline]] inline void mixFourFrames(const Oct (&v)[4], Oct dry, Oct wet, Oct x,
                                                                        float* const* outputs,
                                                                        unsigned first) noexcept
{
    using Float4 = float __attribute__((vector_size(16)));
    using Float8 = float __attribute__((vector_size(32)));
    // Voice i of the four frames, frame j in block j.
    Oct voice[4];
    transposeBlocks(v, voice);
    Oct sum = Oct{};
    sum += voice[0];
    sum += voice[1];
    sum += voice[2];
    sum += voice[3];
    const Oct out = dry * x + wet * sum;
    const Float8 rounded = __builtin_convertvector(out, Float8);
    const Float4 leftOut = __builtin_shufflevector(rounded, rounded, 0, 2, 4, 6);
    const Float4 rightOut = __builtin_shufflevector(rounded, rounded, 1, 3, 5, 7);
    __builtin_memcpy(outputs[0] + first, &leftOut, sizeof leftOut);
    __builtin_memcpy(outputs[1] + first, &rightOut, sizeof rightOut);
}

// mixFourFrames with the dry gains and wet scales of a call at rest, or with each frame's own.
template <bool Steady>
[[gnu::target("avx512f"), gnu::always_inline]] inline void mixFourPending(const Oct (&v)[4], double dryAtRest,
                                                                         double wetAtRest, const double* dry,
                                                                         const double* wet,
                                                                         const DoublePair* converted,
                                                                         const float* const* inputs,
                                                                         float* const* outputs,
                                                                         unsigned first) noexcept
{
    if constexpr (Steady) {
        Oct x;
        __builtin_memcpy(&x, converted + (first & 15u), sizeof x);
        mixFourFrames(v, Oct{dryAtRest, dryAtRest, dryAtRest, dryAtRest, dryAtRest, dryAtRest, dryAtRest, dryAtRest},
                      Oct{wetAtRest, wetAtRest, wetAtRest, wetAtRest, wetAtRest, wetAtRest, wetAtRest, wetAtRest}, x,
                      outputs, first);
    } else {
        mixFourFrames(v, spreadVoices(loadFour(dry)), spreadVoices(loadFour(wet)), inputFrames(inputs, first),
                      outputs, first);
    }
}

// One frame's output as mixFourFrames forms it, for the frames past the last four.
[[gnu::target("avx512f"), gnu::always_inline]] inline void mixFrame(Oct weighted, double dry, double wet,
                                                                   const float* const* inputs, float* const* outputs,
                                                                   unsigned f) noexcept
{
    DoublePair sum = {0.0, 0.0};
    sum += blockOf<0>(weighted);
    sum += blockOf<1>(weighted);
    sum += blockOf<2>(weighted);
    sum += blockOf<3>(weighted);
    const DoublePair x = {static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
    const DoublePair out = dry * x + wet * sum;
    storeRoundedFrame(reinterpret_cast<__m128d>(out), outputs[0] + f, outputs[1] + f);
}

} // namespace


namespace {

// WideMath's expReduced, expWide and exp2Wide for eight doubles per AVX-512 register: the same
// operations lane by lane, so the same bits as the AVX2 builds. They live here rather than beside
// those because AVX-512F brings fused multiply-adds: the bits hold only where the includer builds
// without contraction, as this library does. GCC 12's unmasked forms of some AVX-512 intrinsics
// pass an undefined value that -Wmaybe-uninitialized reports; their zero-masked forms with every
// lane set give the same results.
template <int N>
[[gnu::target("avx512f"), gnu::always_inline]] inline void expReducedWider(const __m512d (&hi)[N], const __m512d (&lo)[N],
                                                                     const __m512d (&k)[N], __m512d (&out)[N]) noexcept
{
    const auto mul = _mm512_mul_pd;
    const auto add = _mm512_add_pd;
    const auto sub = _mm512_sub_pd;
    const auto c = _mm512_set1_pd;
    __m512d r[N], t[N], p[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        r[j] = sub(hi[j], lo[j]);
        t[j] = mul(r[j], r[j]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        p[j] = add(c(-1.65339022054652515390e-06), mul(t[j], c(4.13813679705723846039e-08)));
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        p[j] = add(c(6.61375632143793436117e-05), mul(t[j], p[j]));
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        p[j] = add(c(-2.77777777770155933842e-03), mul(t[j], p[j]));
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        p[j] = add(c(1.66666666666666019037e-01), mul(t[j], p[j]));
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        const __m512d cr = sub(r[j], mul(t[j], p[j]));
        p[j] = _mm512_div_pd(mul(r[j], cr), sub(c(2.0), cr));
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        const __m512d y = sub(c(1.0), sub(sub(lo[j], p[j]), hi[j]));
        const __m512i e = _mm512_maskz_slli_epi64(
            0xff,
            _mm512_add_epi64(_mm512_maskz_cvtepi32_epi64(0xff, _mm512_maskz_cvtpd_epi32(0xff, k[j])),
                             _mm512_set1_epi64(1023)),
            52);
        out[j] = mul(y, _mm512_castsi512_pd(e));
    }
}

template <class F>
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512d patchWider(__m512d result, __m512d x, __mmask8 inRange,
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

[[gnu::target("avx512f"), gnu::always_inline]] inline __m512d roundToInteger(__m512d x) noexcept
{
    return _mm512_maskz_roundscale_pd(0xff, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

template <int N>
[[gnu::target("avx512f"), gnu::always_inline]] inline void expWider(const __m512d (&x)[N], __m512d (&out)[N]) noexcept
{
    __m512d hi[N], lo[N], k[N];
    __mmask8 inRange[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        inRange[j] = _mm512_cmp_pd_mask(x[j], _mm512_set1_pd(-708.0), _CMP_GE_OQ) &
                     _mm512_cmp_pd_mask(x[j], _mm512_set1_pd(709.0), _CMP_LE_OQ);
        const __m512d v = _mm512_maskz_mov_pd(inRange[j], x[j]);
        k[j] = roundToInteger(_mm512_mul_pd(v, _mm512_set1_pd(1.44269504088896338700e+00)));
        hi[j] = _mm512_sub_pd(v, _mm512_mul_pd(k[j], _mm512_set1_pd(6.93147180369123816490e-01)));
        lo[j] = _mm512_mul_pd(k[j], _mm512_set1_pd(1.90821492927058770002e-10));
    }
    expReducedWider(hi, lo, k, out);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        out[j] = patchWider(out[j], x[j], inRange[j], [](double a) { return std::exp(a); });
}

template <int N>
[[gnu::target("avx512f"), gnu::always_inline]] inline void exp2Wider(const __m512d (&x)[N], __m512d (&out)[N]) noexcept
{
    const auto mul = _mm512_mul_pd;
    const auto add = _mm512_add_pd;
    const auto sub = _mm512_sub_pd;
    const auto c = _mm512_set1_pd;
    __m512d hi[N], lo[N], k[N];
    __mmask8 inRange[N];
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        inRange[j] = _mm512_cmp_pd_mask(x[j], c(-1021.0), _CMP_GE_OQ) & _mm512_cmp_pd_mask(x[j], c(1023.0), _CMP_LE_OQ);
        const __m512d v = _mm512_maskz_mov_pd(inRange[j], x[j]);
        k[j] = roundToInteger(v);
        const __m512d r = sub(v, k[j]);
        const __m512d big = mul(r, c(134217729.0));
        const __m512d rHigh = sub(big, sub(big, r));
        const __m512d rLow = sub(r, rHigh);
        constexpr double ln2High = 0.6931471675634384;
        constexpr double ln2Low = 1.2996506893889889e-08;
        hi[j] = mul(rHigh, c(ln2High));
        const __m512d tail = add(mul(rHigh, c(ln2Low)), mul(rLow, c(0.69314718055994530942)));
        lo[j] = sub(_mm512_setzero_pd(), tail);
    }
    expReducedWider(hi, lo, k, out);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j)
        out[j] = patchWider(out[j], x[j], inRange[j], [](double a) { return std::exp2(a); });
}

} // namespace

namespace {

// voiceGainsAhead eight frames per AVX-512 register, 16 frames at a time.
template <int First>
[[gnu::target("avx512f"), gnu::always_inline]] inline void voiceGainsAheadWider(unsigned int count,
                                                                               const double* logGain,
                                                                               const double* gain,
                                                                               const double* inverse,
                                                                               __m512d polarity, double* first,
                                                                               double (*factors)[kPitchAhead]) noexcept
{
    constexpr int kCount = Shimra::kNumVoices - First;
    for (unsigned int i = 0; i < count; i += 16) {
        __m512d exponent[2 * kCount], g[2 * kCount];
        for (int h = 0; h < 2; ++h) {
            const __m512d logG = _mm512_loadu_pd(logGain + i + 8 * h);
            for (int j = 0; j < kCount; ++j)
                exponent[kCount * h + j] = _mm512_mul_pd(logG, _mm512_set1_pd(inverse[First + j]));
        }
        expWider(exponent, g);
        for (int h = 0; h < 2; ++h) {
            const unsigned int at = i + 8 * h;
            const __m512d g0 = First == 1 ? _mm512_loadu_pd(gain + at) : g[kCount * h];
            _mm512_storeu_pd(first + at, g0);
            _mm512_storeu_pd(factors[0] + at, _mm512_mul_pd(g0, polarity));
            for (int j = 1 - First; j < kCount; ++j)
                _mm512_storeu_pd(factors[First + j] + at, _mm512_mul_pd(g[kCount * h + j], polarity));
        }
    }
}

} // namespace

// stepPitchAhead with eight frames (or two frames' four voices) per AVX-512 register: the same
// operations lane by lane.
[[gnu::target("avx512f"), gnu::always_inline]] inline void Shimra::stepPitchAheadWider(unsigned int count,
                                                                                      PitchFrames& frames) noexcept
{
    const Voice* v = m_voices;
    // The voices' delays four voices per half register: the ratio, detune and rate factors do not move
    // with the pitch, and (1 + detune) x ratio is the handler's first product.
    // In tap order, as the frames take the delays.
    const Quad factor = tapQuad([this](int i) {
        return (1.0 + kDetune[i] * m_detuneAmount) * static_cast<double>(m_chordSmoother.values[i]);
    });
    const Quad rate = tapQuad([v](int i) { return v[i].getSampleRate(); });
    const Quad offsetFactor = tapQuad([v](int i) { return v[i].getOffsetFactor(); });
    const bool withOffset = lane(kThruZeroLane) != 0.0f;
    // The feedback's logarithm, as setFeedbackGains keeps it (the feedback does not move here).
    const double f = lane(Feedback);
    if (!(f == m_feedbackForLog)) {
        m_feedbackForLog = f;
        m_logFeedbackBase = std::log(0.999 * std::sin(std::numbers::pi * f / 2.0));
    }
    double inverse[kNumVoices];
    for (int i = 0; i < kNumVoices; ++i)
        inverse[i] = static_cast<double>(1.0f / m_chordSmoother.values[i]);
    // All frames but the last: the smoother's steps, the exponentials, then the shelf and the input
    // gain eight frames per register, each by the handler's operations in its order.
    // The passes eight frames per register read up to the next multiple of eight (or 16, 32): the
    // lanes past the last frame are computed and never taken.
    alignas(32) double pitch[kPitchAhead], gain[kPitchAhead], firstGain[kPitchAhead];
    const unsigned int ahead = count - 1;
    alignas(32) double octaves[kPitchAhead], logGain[kPitchAhead];
    if (!stepPitchLaneAhead(ahead, pitch, octaves)) {
        unsigned int i = 0;
        for (; i < ahead; ++i) {
            if (m_parameterSmoother.ramping)
                m_parameterSmoother.onProcessSample();
            const float value = m_parameterSmoother.values[Pitch];
            pitch[i] = 440.0 * static_cast<double>(exp2Quartic((96.0f * value - 57.0f) / 12.0f));
            const double p = static_cast<double>(value);
            octaves[i] = (p * 96.0 - 48.0) / 12.0;
        }
        for (; i % 8 != 0; ++i)
            pitch[i] = octaves[i] = 0.0;
    }
    // The handler's exponentials eight frames per register, several registers side by side so
    // that their chains overlap: each within one unit in the last place of the library's, and
    // the AVX2 build's bits. A voice whose exponent is logG's gets g again. The frames' pass takes
    // 32 frames at a time (the rows hold them); the lanes past those the smoother's pass wrote
    // take 0.
    for (unsigned int i = (ahead + 7) / 8 * 8; i < (ahead + 31) / 32 * 32; ++i)
        octaves[i] = 0.0;
    for (unsigned int i = 0; i < ahead; i += 32) {
        __m512d octave[4], power[4], logG[4], g[4];
        for (int j = 0; j < 4; ++j)
            octave[j] = _mm512_loadu_pd(octaves + i + 8 * j);
        exp2Wider(octave, power);
        for (int j = 0; j < 4; ++j)
            logG[j] = _mm512_div_pd(_mm512_set1_pd(m_logFeedbackBase), power[j]);
        expWider(logG, g);
        for (int j = 0; j < 4; ++j) {
            _mm512_storeu_pd(logGain + i + 8 * j, logG[j]);
            _mm512_storeu_pd(gain + i + 8 * j, g[j]);
        }
    }
    // Each voice's gains over eight frames, times the polarity as the frame takes them. Voice 0's
    // ratio is 1 outside a chord glide: its exponent is logG itself, and its gains are g's.
    // Frames past the last are written too (the rows hold them); the last is set below.
    const __m512d polarity = _mm512_set1_pd(m_polarity);
    if (inverse[0] == 1.0)
        voiceGainsAheadWider<1>(ahead, logGain, gain, inverse, polarity, firstGain, frames.feedbackFactors);
    else
        voiceGainsAheadWider<0>(ahead, logGain, gain, inverse, polarity, firstGain, frames.feedbackFactors);
    // Two frames per register, the last odd one alone.
    const Oct factor2 = octOf(factor, factor), rate2 = octOf(rate, rate), offsetFactor2 = octOf(offsetFactor, offsetFactor);
    unsigned int i = 0;
    for (; i + 1 < ahead; i += 2) {
        const double p0 = pitch[i], p1 = pitch[i + 1];
        const Oct p = {p0, p0, p0, p0, p1, p1, p1, p1};
        const Oct seconds = 1.0 / (factor2 * p);
        // std::max(3, x) is 3 < x ? x : 3, as the instruction takes it.
        const Oct baseDelay = reinterpret_cast<Oct>(
            _mm512_maskz_max_pd(0xff, reinterpret_cast<__m512d>(seconds * rate2 - 4.0), _mm512_set1_pd(3.0)));
        const Oct depth = baseDelay - 3.0;
        // Frames i and i + 1 side by side in the rows: one store each (by halves it took a
        // shuffle and two).
        __builtin_memcpy(&frames.baseDelay[i], &baseDelay, sizeof baseDelay);
        __builtin_memcpy(&frames.modulationDepth[i], &depth, sizeof depth);
        // The offset tap is read only in thru-zero and its cross-fade, whose weight rests here.
        if (withOffset) {
            const Oct offsetAt = baseDelay + baseDelay * offsetFactor2;
            __builtin_memcpy(&frames.offsetAt[i], &offsetAt, sizeof offsetAt);
        }
    }
    for (; i < ahead; ++i) {
        const Quad seconds = 1.0 / (factor * pitch[i]);
        const Quad baseDelay = reinterpret_cast<Quad>(
            _mm256_max_pd(reinterpret_cast<__m256d>(seconds * rate - 4.0), _mm256_set1_pd(3.0)));
        frames.baseDelay[i] = baseDelay;
        frames.modulationDepth[i] = baseDelay - 3.0;
        if (withOffset)
            frames.offsetAt[i] = baseDelay + baseDelay * offsetFactor;
    }
    const double cornerDivisor = 1.0 - 0.99 * m_depthFactor, pi = m_piOverRate[0];
    for (unsigned int i = 0; i < ahead; i += 8) {
        const __m512d one = _mm512_set1_pd(1.0);
        const __m512d fromG = _mm512_sub_pd(one, _mm512_loadu_pd(gain + i));
        // std::max(0.1, x) and std::min(60, x) as the instructions take them.
        const Oct a = reinterpret_cast<Oct>(
            _mm512_maskz_max_pd(0xff, _mm512_sub_pd(one, _mm512_loadu_pd(firstGain + i)), _mm512_set1_pd(0.1)));
        const Oct p = reinterpret_cast<Oct>(_mm512_loadu_pd(pitch + i));
        const Oct c = reinterpret_cast<Oct>(
            _mm512_maskz_min_pd(0xff, reinterpret_cast<__m512d>(0.25 * p / cornerDivisor), _mm512_set1_pd(60.0)));
        const Oct root = octSqrt(a);
        const Oct quarterRoot = octSqrt(root);
        // The input gain is the fourth root of 1 - g: where that is the shelf's a, it is the
        // shelf's quarter root already.
        const bool same = _mm512_cmp_pd_mask(reinterpret_cast<__m512d>(a), fromG, _CMP_EQ_OQ) == 0xff;
        const Oct inputGain = same ? quarterRoot : octSqrt(octSqrt(reinterpret_cast<Oct>(fromG)));
        const Oct bandPass = 1.414213562373096 * (root - 1.0);
        const Oct w = c * pi / quarterRoot;
        const Oct gw = w + w * w * w / 3.0 + 0.13333333333333333 * w * w * w * w * w;
        const Oct h = 1.0 / (1.0 + 2.0 * 0.707106781186548 * gw + gw * gw);
        const Oct lowPass = a - 1.0;
        _mm512_storeu_pd(frames.inputGain + i, reinterpret_cast<__m512d>(inputGain));
        _mm512_storeu_pd(frames.shelfG + i, reinterpret_cast<__m512d>(gw));
        _mm512_storeu_pd(frames.shelfA1 + i, reinterpret_cast<__m512d>(h));
        _mm512_storeu_pd(frames.lowPassWeight + i, reinterpret_cast<__m512d>(lowPass));
        _mm512_storeu_pd(frames.bandPassWeight + i, reinterpret_cast<__m512d>(bandPass));
    }
    // The whole handler on the last frame leaves every member as the frame-by-frame path does
    // (it gives the same results again for an unchanged value, once the ramp ends).
    if (m_parameterSmoother.ramping)
        m_parameterSmoother.onProcessSample();
    setParameterDirect(Pitch, m_parameterSmoother.values[Pitch]);
    const Quad baseDelay = tapQuad([v](int i) { return v[i].getBaseDelay(); });
    frames.baseDelay[ahead] = baseDelay;
    frames.modulationDepth[ahead] = tapQuad([v](int i) { return v[i].getModulationDepth(); });
    frames.offsetAt[ahead] = baseDelay + tapQuad([v](int i) { return v[i].getOffsetDelay(); });
    for (int voice = 0; voice < kNumVoices; ++voice)
        frames.feedbackFactors[voice][ahead] = m_feedbackGains[voice] * m_polarity;
    // Four frames' factors at a time, turned frame by frame: each frame then takes its four in
    // one load rather than four and three inserts (the lanes past the last frame are never taken).
    for (unsigned int i = 0; i <= ahead; i += 4) {
        const Quad v0 = loadFour(frames.feedbackFactors[0] + i), v1 = loadFour(frames.feedbackFactors[1] + i);
        const Quad v2 = loadFour(frames.feedbackFactors[2] + i), v3 = loadFour(frames.feedbackFactors[3] + i);
        const Quad a = __builtin_shufflevector(v0, v1, 0, 4, 2, 6), b = __builtin_shufflevector(v0, v1, 1, 5, 3, 7);
        const Quad c = __builtin_shufflevector(v2, v3, 0, 4, 2, 6), d = __builtin_shufflevector(v2, v3, 1, 5, 3, 7);
        frames.voiceFactors[i] = __builtin_shufflevector(a, c, 0, 1, 4, 5);
        frames.voiceFactors[i + 1] = __builtin_shufflevector(b, d, 0, 1, 4, 5);
        frames.voiceFactors[i + 2] = __builtin_shufflevector(a, c, 2, 3, 6, 7);
        frames.voiceFactors[i + 3] = __builtin_shufflevector(b, d, 2, 3, 6, 7);
    }
    frames.shelfG[ahead] = m_shelfG[0];
    frames.shelfA1[ahead] = m_shelfA1[0];
    frames.lowPassWeight[ahead] = m_lowPassWeight[0];
    frames.bandPassWeight[ahead] = m_bandPassWeight[0];
    frames.inputGain[ahead] = m_inputGain[0];
}

// renderVoicePairs with the four voices in one AVX-512 register: the same operations lane by
// lane, the wet sum still added voice 0 to 3. A frame's settings, LFO step and tap positions
// are worked out while the frame before it renders: they do not depend on the signal, and the
// chain from the LFO to the taps' reads was what held each frame up.
template <bool Steady, bool ThruZero, bool Plain, bool LonePitch>
[[gnu::target("avx512f"), gnu::always_inline]] inline void Shimra::renderVoiceQuads(const float* const* inputs,
                                                                                float* const* outputs,
                                                                                unsigned int frames) noexcept
{
    // Frame f renders with settings[f & 1], whose step its own prologue took; its shelf still
    // runs on the coefficients of the frame before (settings[1] before the first), as in render.
    // At rest and in a lone pitch ramp settings[0] holds for the call, and the pitch's frames
    // read what moves from the frames worked out ahead.
    constexpr bool kOneSetting = Steady || LonePitch;
    WideSettings settings[2];
    loadWideSettings(settings[0], true);
    if constexpr (!kOneSetting)
        settings[1] = settings[0];
    // The voices' settings over their blocks, for each frame while they move.
    VoiceOcts voiceOcts[2];
    voiceOctsOf(settings[0], voiceOcts[0]);
    const std::uint32_t moving = Steady ? 0u : movingLanes();
    // Whether a frame's steps can move any of the voices' settings.
    constexpr std::uint32_t kVoiceLanes = (1u << Pitch) | (1u << Voices) | (1u << Width) | (1u << Damping) |
                                          (1u << Feedback) | (1u << Invert) | (1u << Detune) | (1u << Offset);
    const bool voicesMove =
        !Steady && ((moving & kVoiceLanes) != 0 || m_chordSmoother.ramping || m_mode == Scan);
    DoublePair shelfS1 = m_shelfS1, shelfS2 = m_shelfS2;
    const double followerCoefficient = m_followerCoefficient;
    double follower = m_follower;

    utility::PhaseOscillator& osc = m_lfo.oscillator();
    if constexpr (Steady)
        m_lfo.updateFrequency();
    // Without a catch-up its term adds exactly 0 and can be left out (nothing in a call starts one).
    const bool catchUp = std::bit_cast<std::uint64_t>(osc.getCatchUpRemaining()) != 0u;
    const double phaseOffset = osc.getPhaseOffset();
    double phaseIncrement = osc.getPhaseIncrement();
    double phase = osc.getPhase();

    DoublePair* lines[kNumVoices];
    for (int i = 0; i < kNumVoices; ++i)
        lines[i] = m_voices[i].lineData();
    unsigned writePosition = m_voices[0].getWritePosition();
    // The write position after the write of the frame whose taps are planned next.
    unsigned planPosition = (writePosition + 1) & Voice::kMask;
    unsigned historyIndex = m_voices[0].getHistoryIndex();
    // The voices' damping histories side by side for the call, frame j of voice i in block i of
    // entry j: one register per read and write.
    Oct history[16];
    for (int j = 0; j < 16; ++j)
        history[j] = octOf(quadOf(m_voices[0].historyData()[j], m_voices[1].historyData()[j]),
                           quadOf(m_voices[2].historyData()[j], m_voices[3].historyData()[j]));
    Quad scanStates = loadFour(m_scanGainStates);
    const double scanCoefficient = m_scanCoefficient;
    Oct feedback = octOf(quadOf(m_feedbackStates[0], m_feedbackStates[1]),
                         quadOf(m_feedbackStates[2], m_feedbackStates[3]));

    // Steady: the gains hold for the whole call (gainsStayStill).
    Quad gains = (1.0 - settings[0].sw) * settings[0].voiceGains + settings[0].sw * scanStates;
    double norm = Steady ? normalisation(gains) : 0.0;

    // An amount ramp alone (outside scan mode, whose gains read the amount lane) moves only the
    // depth factor and the shelf: the smoother's steps and the amount's handler run a few frames
    // ahead, the handler four frames per register, and nothing else is read again.
    // A thru-zero cross-fade moves the wet scale and the offset tap's weight: it is not alone.
    const bool amountAhead = !Steady && !LonePitch && m_parameterSmoother.ramping && moving == (1u << Amount) &&
                             m_parameterSmoother.deltas[kScanLane] == 0.0f &&
                             m_parameterSmoother.deltas[kThruZeroLane] == 0.0f && !m_chordSmoother.ramping &&
                             m_mode != Scan;
    constexpr unsigned int kAhead = 16;
    alignas(32) double aheadDepth[kAhead], aheadCorner[kAhead], aheadG[kAhead], aheadA1[kAhead];
    // A mix ramp alone moves only the dry gain and the wet scale, taken the same way.
    const bool mixAhead = !Steady && !LonePitch && m_parameterSmoother.ramping && moving == (1u << Mix) &&
                          m_parameterSmoother.deltas[kScanLane] == 0.0f &&
                          m_parameterSmoother.deltas[kThruZeroLane] == 0.0f && !m_chordSmoother.ramping &&
                          m_mode != Scan;
    double aheadDry[kAhead], aheadWet[kAhead];
    // A pitch ramp alone moves only the voices' delays, the feedback gains and the shelf: the
    // smoother's steps and the pitch's handler run a few frames ahead, so that the frames'
    // exponentials, roots and divisions overlap, and the frame takes just those results.
    const bool pitchAhead = LonePitch;
    // A frame reads its values where the pass ahead left them (frame rowAt[f & 1] of
    // *rowSet[f & 1]): the passes alternate between two sets, so that a frame's values and the
    // one's before it outlive the next pass. Before the first frame the second set holds the
    // shelf in force.
    PitchFrames pitchFrames[2];
    const PitchFrames* current = &pitchFrames[0];
    const PitchFrames* rowSet[2] = {&pitchFrames[0], &pitchFrames[1]};
    unsigned int rowAt[2] = {0, 0}, sets = 0;
    if constexpr (LonePitch) {
        const WideSettings& k = settings[0];
        pitchFrames[1].shelfG[0] = k.shelfG[0];
        pitchFrames[1].shelfA1[0] = k.shelfA1[0];
        pitchFrames[1].lowPassWeight[0] = k.lowPassWeight[0];
        pitchFrames[1].bandPassWeight[0] = k.bandPassWeight[0];
    }
    unsigned int aheadAt = 0, aheadCount = 0;
    // Nothing in such a ramp moves the LFO's inputs: its frequency is taken once, as in a steady
    // call. The gains, too, may hold for the whole call (gainsStayStill; the scan lane rests).
    // So may they in an amount or a mix ramp alone, which moves neither.
    const bool gainsStill = !Steady && (pitchAhead || amountAhead || mixAhead) && gainsStayStill();
    if (!Steady && pitchAhead) {
        m_lfo.updateFrequency();
        phaseIncrement = osc.getPhaseIncrement();
    }
    if (gainsStill)
        norm = normalisation(gains);

    TapFrame taps[2];
    constexpr unsigned int kLfoAhead = 8;
    alignas(64) double lfoAhead[kLfoAhead];
    Oct pendingWeighted[4];
    alignas(32) double pendingDry[4], pendingWet[4];
    // At rest the dry gain and the wet scale hold for the call.
    const double dryAtRest = settings[0].dryGain, wetAtRest = settings[0].wetScale * norm;
    unsigned int pending = 0;
    // At rest the inputs in doubles eight frames at a time, for the shelf and the mix: frame f at
    // f & 15, so that the frames a mix takes outlive the next eight's conversion. The mix writes
    // only frames whose inputs were converted (the buffers may be the same).
    alignas(64) DoublePair converted[16];
    // A lone pitch ramp's last frame, mixed in the next frame's turn.
    Oct lastPlusPath = {}, lastMinusPath = {};
    Quad lastGains = {};
    double lastWet = 0.0;
    // Pass g plans frame g and renders frame g - 1.
    for (unsigned int g = 0; g <= frames; ++g) {
        const unsigned int f = g - 1;
        DoublePair x = {}, y = {};
        if (g != 0) {
            if constexpr (Steady) {
                if (f % 8 == 0)
                    convertAhead(inputs, f, std::min(8u, frames - f), converted + (f & 8u));
                x = converted[f & 15u];
            } else {
                x = DoublePair{static_cast<double>(inputs[0][f]), static_cast<double>(inputs[1][f])};
            }
            // Low shelf with the coefficients in force at the start of the frame.
            const WideSettings& before = settings[kOneSetting ? 0 : g & 1];
            const PitchFrames& rs = *rowSet[g & 1];
            const unsigned int ri = rowAt[g & 1];
            const DoublePair shelfG = LonePitch ? duplicated(rs.shelfG + ri) : before.shelfG;
            const DoublePair shelfA1 = LonePitch ? duplicated(rs.shelfA1 + ri) : before.shelfA1;
            const DoublePair bp = (shelfG * (x - shelfS2) + shelfS1) * shelfA1;
            const DoublePair s2 = shelfS2 + 2.0 * shelfG * bp;
            shelfS1 = 2.0 * bp - shelfS1;
            const DoublePair lp = (shelfS2 + s2) * 0.5;
            shelfS2 = s2;
            y = x + (LonePitch ? duplicated(rs.lowPassWeight + ri) : before.lowPassWeight) * lp +
                (LonePitch ? duplicated(rs.bandPassWeight + ri) : before.bandPassWeight) * bp;
        }

        if (g != frames) {
            WideSettings& k = settings[kOneSetting ? 0 : g & 1];
            double v;
            if (!Steady && pitchAhead) {
                if (aheadAt == aheadCount) {
                    aheadCount = std::min(kPitchAhead, frames - g);
                    aheadAt = 0;
                    PitchFrames& next = pitchFrames[sets++ & 1];
                    stepPitchAheadWider(aheadCount, next);
                    current = &next;
                }
            } else if (!Steady && amountAhead) {
                if (aheadAt == aheadCount) {
                    aheadCount = std::min(kAhead, frames - g);
                    aheadAt = 0;
                    stepAmountAhead(aheadCount, aheadDepth, aheadCorner, aheadG, aheadA1);
                }
                m_lfo.updateFrequency();
                phaseIncrement = osc.getPhaseIncrement();
            } else if (!Steady && mixAhead) {
                if (aheadAt == aheadCount) {
                    aheadCount = std::min(kAhead, frames - g);
                    aheadAt = 0;
                    stepMixAhead(aheadCount, aheadDry, aheadWet);
                }
                m_lfo.updateFrequency();
                phaseIncrement = osc.getPhaseIncrement();
            } else if constexpr (!Steady) {
                rampStep(moving);
                m_lfo.updateFrequency();
                phaseIncrement = osc.getPhaseIncrement();
            }
            // A steady call's depth of modulation for the frame (a ramp's is taken at its plan).
            double modulation = 0.0;
            if constexpr (Steady) {
                // Nothing in a steady call moves the LFO's inputs: its steps run a few frames
                // ahead, so that their chain to the taps does not hold up each frame's plan.
                if (g % kLfoAhead == 0) {
                    const unsigned int n = std::min(kLfoAhead, frames - g);
                    for (unsigned int j = 0; j < n; ++j) {
                        if (catchUp) {
                            v = osc.shaperInput();
                            osc.advance();
                        } else {
                            v = phase + phaseOffset;
                            if (!(v < 1.0))
                                v -= 1.0;
                            phase = utility::PhaseOscillator::wrapOnce(phase + phaseIncrement);
                        }
                        const double tri = triangle(v);
                        follower = followerCoefficient * (follower + tri) - tri;
                        lfoAhead[j] = k.depthFactor * follower;
                    }
                }
                modulation = lfoAhead[g % kLfoAhead];
            } else {
                if (catchUp) {
                    v = osc.shaperInput();
                    osc.advance();
                } else {
                    v = phase + phaseOffset;
                    if (!(v < 1.0))
                        v -= 1.0;
                    phase = utility::PhaseOscillator::wrapOnce(phase + phaseIncrement);
                }
                const double tri = triangle(v);
                follower = followerCoefficient * (follower + tri) - tri;
            }
            if (!Steady && pitchAhead) {
                const unsigned int i = aheadAt++;
                const PitchFrames& a = *current;
                rowSet[g & 1] = current;
                rowAt[g & 1] = i;
                const bool thruZero = k.tz != 0.0;
                planTaps(&a.baseDelay[i], &a.modulationDepth[i], k.depthFactor * follower, thruZero,
                         thruZero ? a.offsetAt[i] : k.offsetAt, planPosition, taps[g & 1]);
            } else if (!Steady && amountAhead) {
                k.depthFactor = aheadDepth[aheadAt];
                k.shelfG = pairOf(aheadG[aheadAt]);
                k.shelfA1 = pairOf(aheadA1[aheadAt]);
                ++aheadAt;
            } else if (!Steady && mixAhead) {
                k.dryGain = aheadDry[aheadAt];
                k.wetScale = aheadWet[aheadAt];
                ++aheadAt;
            } else if constexpr (!Steady) {
                if (m_mode == Scan)
                    setScanModeVoiceGains(lane(Voices), v);
                loadWideSettings(k, voicesMove);
                if (voicesMove)
                    voiceOctsOf(k, voiceOcts[g & 1]);
            }
            // Outside thru-zero (and its cross-fade) the offset tap is weighted 0: it is not read.
            const bool thruZero = Steady ? ThruZero : k.tz != 0.0;
            if (!LonePitch)
                planTaps(k.baseDelay, k.modulationDepth, Steady ? modulation : k.depthFactor * follower, thruZero,
                         k.offsetAt, planPosition, taps[g & 1]);
            planPosition = (planPosition + 1) & Voice::kMask;
        }

        if (g == 0)
            continue;
        const WideSettings& k = settings[kOneSetting ? 0 : f & 1];
        const TapFrame& tap = taps[f & 1];
        const DoublePair input =
            (LonePitch ? duplicated(rowSet[f & 1]->inputGain + rowAt[f & 1]) : k.inputGain) * y;
        // One broadcast: the generic forms went through an insert and a shuffle, or memory.
        const Oct input4 = reinterpret_cast<Oct>(
            _mm512_maskz_broadcast_f32x4(0xffff, _mm_castpd_ps(reinterpret_cast<__m128d>(input))));
        const bool thruZero = Steady ? ThruZero : k.tz != 0.0;

        // Soft limit and damping filter, then the line write, of the four voices.
        const Oct u = feedback * 0.5;
        const Oct root = octSqrt(u * u + 1.0);
        const Oct w = input4 + 2.0 * u / root;
        Oct* h = history + historyIndex;
        const VoiceOcts& o = voiceOcts[kOneSetting || !voicesMove ? 0 : f & 1];
        const Oct filtered = o.outer * (w + h[0]) + o.inner * (h[6] + h[2]) + o.centre * h[4];
        h[0] = w;
        h[8] = w;
        storeBlocks(filtered, lines, writePosition);
        if (writePosition < 3) [[unlikely]]
            storeBlocks(filtered, lines, writePosition + Voice::kLineFrames);
        historyIndex = (historyIndex + 1) & 7u;
        writePosition = (writePosition + 1) & Voice::kMask;

        scanStates = scanCoefficient * (scanStates - k.scanTargets) + k.scanTargets;
        if (!Steady && !gainsStill) {
            const Quad moved = (1.0 - k.sw) * k.voiceGains + k.sw * scanStates;
            // The normalisation depends on the gains alone (equal values give equal sums).
            if (_mm256_movemask_pd(_mm256_cmp_pd(reinterpret_cast<__m256d>(moved), reinterpret_cast<__m256d>(gains),
                                                 _CMP_NEQ_UQ)) != 0 ||
                f == 0)
                norm = normalisation(moved);
            gains = moved;
        }
        // The plus and minus taps by halves: 3 % off a steady call's frames, 4 % off a lone
        // pitch ramp's. The offset tap (thru-zero) keeps one load per voice: by halves there too,
        // the pitch ramp's frames, which never read it, lose 2 % (the function's layout).
        const Oct plus = readTaps<true>(lines, tap.base, spreadTapsOf(tap.fractions, 0));
        const Oct minus = readTaps<true>(lines, tap.base + 4, spreadTapsOf(tap.fractions, 4));
        const Oct feedbackFactors =
            LonePitch ? spreadVoices(rowSet[f & 1]->voiceFactors[rowAt[f & 1]]) : o.feedbackFactors;
        feedback = feedbackFactors * rotate4(o.feedbackOwn, o.feedbackCrossed, plus);
        const Oct t = input4 + feedback;
        Oct pathIn = t;
        if (thruZero) {
            const Oct offset = readTaps<false>(lines, tap.offsetBase, tap.offset);
            pathIn = t + k.tz * (k.pol * t + offset);
        }
        // Plain: the products by the polarity and the gains, all exactly 1, are left out (x 1
        // keeps every bit).
        const Oct plusPath = Plain ? plus + pathIn : k.pol * plus + pathIn;
        const Oct minusPath = Plain ? minus + pathIn : k.pol * minus + pathIn;
        // A lone pitch ramp's frames run no faster mixed four at a time: they mix one by one,
        // each from its paths in the next frame's turn, so that its output's chain does not end
        // the frame's own (its settings hold for the call).
        if constexpr (LonePitch) {
            if (f != 0) {
                const Oct lastOut = k.plusWeight * rotate4(o.outputAOwn, o.outputACrossed, lastPlusPath) +
                                    k.minusWeight * rotate4(o.outputBOwn, o.outputBCrossed, lastMinusPath);
                mixFrame(Plain ? lastOut : spreadVoices(lastGains) * lastOut, k.dryGain, lastWet, inputs, outputs,
                         f - 1);
            }
            lastPlusPath = plusPath;
            lastMinusPath = minusPath;
            lastGains = gains;
            lastWet = k.wetScale * norm;
            continue;
        }
        const Oct voiceOut =
            k.plusWeight * rotate4(o.outputAOwn, o.outputACrossed, plusPath) +
            k.minusWeight * rotate4(o.outputBOwn, o.outputBCrossed, minusPath);
        const Oct weighted = Plain ? voiceOut : spreadVoices(gains) * voiceOut;
        // Nothing feeds back from the output: it is mixed four frames at a time, in the turn of
        // the frame after the fourth, so that the mix does not end the fourth frame's chain.
        if (pending == 4) {
            mixFourPending<Steady>(pendingWeighted, dryAtRest, wetAtRest, pendingDry, pendingWet, converted, inputs,
                                   outputs, f - 4);
            pending = 0;
        }
        pendingWeighted[pending] = weighted;
        if constexpr (!Steady) {
            pendingDry[pending] = k.dryGain;
            pendingWet[pending] = k.wetScale * norm;
        }
        ++pending;
    }
    if (pending == 4)
        mixFourPending<Steady>(pendingWeighted, dryAtRest, wetAtRest, pendingDry, pendingWet, converted, inputs,
                               outputs, frames - 4);
    else
        for (unsigned int j = 0; j < pending; ++j)
            mixFrame(pendingWeighted[j], Steady ? dryAtRest : pendingDry[j], Steady ? wetAtRest : pendingWet[j],
                     inputs, outputs, frames - pending + j);
    if (LonePitch && frames != 0) {
        const WideSettings& k = settings[0];
        const VoiceOcts& o = voiceOcts[0];
        const Oct lastOut = k.plusWeight * rotate4(o.outputAOwn, o.outputACrossed, lastPlusPath) +
                            k.minusWeight * rotate4(o.outputBOwn, o.outputBCrossed, lastMinusPath);
        mixFrame(Plain ? lastOut : spreadVoices(lastGains) * lastOut, k.dryGain, lastWet, inputs, outputs,
                 frames - 1);
    }

    if (amountAhead && aheadCount != 0) {
        // The handler's last results, as its run on the last frame left them.
        const unsigned int last = aheadAt - 1;
        m_depthFactor = aheadDepth[last];
        m_shelfGain = pairOf(std::max(0.1, 1.0 - m_feedbackGains[0]));
        m_shelfCorner = pairOf(aheadCorner[last]);
        m_shelfG = pairOf(aheadG[last]);
        m_lowPassWeight = pairOf(m_shelfGain[0] - 1.0);
        m_shelfA1 = pairOf(aheadA1[last]);
    }
    m_shelfS1 = shelfS1;
    m_shelfS2 = shelfS2;
    m_follower = follower;
    if (!catchUp)
        osc.setRunState(phase, osc.getCatchUpRemaining());
    for (int i = 0; i < kNumVoices; ++i)
        m_voices[i].setPositions(writePosition, historyIndex);
    for (int j = 0; j < 16; ++j) {
        m_voices[0].historyData()[j] = blockOf<0>(history[j]);
        m_voices[1].historyData()[j] = blockOf<1>(history[j]);
        m_voices[2].historyData()[j] = blockOf<2>(history[j]);
        m_voices[3].historyData()[j] = blockOf<3>(history[j]);
    }
    _mm256_storeu_pd(m_scanGainStates, reinterpret_cast<__m256d>(scanStates));
    m_feedbackStates[0] = blockOf<0>(feedback);
    m_feedbackStates[1] = blockOf<1>(feedback);
    m_feedbackStates[2] = blockOf<2>(feedback);
    m_feedbackStates[3] = blockOf<3>(feedback);
}

// The plain ramps' build in a function of its own: beside the lone pitch ramp's and the steady
// builds, in one function's allocation of registers, the amount and mix ramps' frames ran 3 %
// slower.
template <bool Plain>
[[gnu::target("avx512f"), gnu::flatten, gnu::noinline]] void Shimra::renderRampingQuads(const float* const* inputs,
                                                                                      float* const* outputs,
                                                                                      unsigned int frames) noexcept
{
    renderVoiceQuads<false, false, Plain, false>(inputs, outputs, frames);
}

// The plain builds in a function of their own, as for the two-voice registers.
[[gnu::target("avx512f"), gnu::flatten, gnu::noinline]] void Shimra::renderVoiceQuadsPlainWide(
    const float* const* inputs, float* const* outputs, unsigned int frames, bool lonePitch) noexcept
{
    if (lonePitch)
        renderVoiceQuads<false, false, true, true>(inputs, outputs, frames);
    else if (!steadyCall())
        renderRampingQuads<true>(inputs, outputs, frames);
    else if (lane(kThruZeroLane) != 0.0f)
        renderVoiceQuads<true, true, true, false>(inputs, outputs, frames);
    else
        renderVoiceQuads<true, false, true, false>(inputs, outputs, frames);
}

[[gnu::target("avx512f"), gnu::flatten]] void Shimra::renderVoiceQuadsWide(const float* const* inputs,
                                                                          float* const* outputs,
                                                                          unsigned int frames) noexcept
{
    // Plain as for the two-voice registers, and in an amount or a mix ramp alone, which moves
    // neither the polarity nor the gains either.
    const bool lonePitch = lonePitchRamp();
    bool plain = m_polarity == 1.0 && gainsStayStill() && (steadyCall() || lonePitch || loneAmountOrMixRamp());
    for (int i = 0; i < kNumVoices; ++i)
        plain = plain && m_voiceGains[i] == 1.0;
    if (plain)
        renderVoiceQuadsPlainWide(inputs, outputs, frames, lonePitch);
    else if (lonePitch)
        renderVoiceQuads<false, false, false, true>(inputs, outputs, frames);
    else if (!steadyCall())
        renderVoiceQuads<false, false, false, false>(inputs, outputs, frames);
    else if (lane(kThruZeroLane) != 0.0f)
        renderVoiceQuads<true, true, false, false>(inputs, outputs, frames);
    else
        renderVoiceQuads<true, false, false, false>(inputs, outputs, frames);
}

bool Shimra::lonePitchRamp() const noexcept
{
    return m_parameterSmoother.ramping && movingLanes() == (1u << Pitch) &&
           m_parameterSmoother.deltas[kScanLane] == 0.0f && m_parameterSmoother.deltas[kThruZeroLane] == 0.0f &&
           !m_chordSmoother.ramping && m_mode != Scan;
}

bool Shimra::loneAmountOrMixRamp() const noexcept
{
    const std::uint32_t moving = movingLanes();
    return m_parameterSmoother.ramping && (moving == (1u << Amount) || moving == (1u << Mix)) &&
           m_parameterSmoother.deltas[kScanLane] == 0.0f && m_parameterSmoother.deltas[kThruZeroLane] == 0.0f &&
           !m_chordSmoother.ramping && m_mode != Scan;
}

// A voice's gain (1 - sw) x voice gain + sw x scan state is the voice gain itself, whatever the
// scan state, when sw is 0, the scan states and targets are finite (the states then stay finite)
// and the voice gain's sign bit is clear: sw x state is then a zero that changes no such sum.
bool Shimra::gainsStayStill() const noexcept
{
    if (lane(kScanLane) != 0.0f)
        return false;
    for (int i = 0; i < kNumVoices; ++i)
        if (!std::isfinite(m_scanGainStates[i]) || !std::isfinite(m_scanGainTargets[i]) ||
            !std::isfinite(m_voiceGains[i]) || std::signbit(m_voiceGains[i]))
            return false;
    return true;
}

} // namespace ov::mantlefx::dsp
