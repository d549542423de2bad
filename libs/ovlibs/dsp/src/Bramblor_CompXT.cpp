#include "dsp/Bramblor_CompXT.h"

#include <algorithm>
#include <cmath>

namespace OV::DSP::CSL {

namespace {

constexpr float kReleaseStepsMs[Bramblor_CompXT::kNumReleaseSteps] = {50.0f, 100.0f, 200.0f, 400.0f, 800.0f, 1600.0f};
constexpr float kRatio = 4.0f;

float unit(float v) noexcept { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }
float dBToGain(float dB) noexcept { return std::pow(10.0f, dB / 20.0f); }
float gainToDB(float g) noexcept { return g > 1e-5f ? 20.0f * std::log10(g) : -100.0f; }
// Per-frame factor that covers 60 dB in ms.
float timeFactor(float ms, float rate) noexcept { return std::pow(0.001f, 1000.0f / (std::max(ms, 0.01f) * rate)); }

} // namespace

float Bramblor_CompXT::Curve::at(float v) const noexcept
{
    v = unit(v);
    for (int i = 1; i < count; ++i)
        if (v <= x[i] || i == count - 1) {
            const float span = x[i] - x[i - 1];
            const float t = span > 0.0f ? (v - x[i - 1]) / span : 1.0f;
            return y[i - 1] + t * (y[i] - y[i - 1]);
        }
    return y[0];
}

Bramblor_CompXT::Bramblor_CompXT() noexcept
{
    m_parameters[kAttack] = 0.3f;
    m_parameters[kRelease] = 0.5f;
}

void Bramblor_CompXT::initCompressMacroPoints() noexcept
{
    // Gentle first half, then down to -40 dB.
    m_compress = Curve{{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0.0f, -4.0f, -10.0f, -22.0f, -40.0f}, 5};
}

void Bramblor_CompXT::initSaturationMacroPoints() noexcept
{
    m_saturation = Curve{{0.0f, 0.5f, 1.0f}, {0.0f, 6.0f, 24.0f}, 3};
}

void Bramblor_CompXT::initCharacterMacroPoints() noexcept
{
    m_character = Curve{{0.0f, 0.5f, 1.0f}, {0.0f, 6.0f, 18.0f}, 3};
}

bool Bramblor_CompXT::onInit()
{
    processControlRate();
    onReset();
    return true;
}

bool Bramblor_CompXT::onSetSampleRate(float sampleRate, int)
{
    m_sampleRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    processControlRate();
    onReset();
    return true;
}

void Bramblor_CompXT::onReset()
{
    m_envelopeDB = -100.0f;
    m_inputLevelDB = -100.0f;
    m_gainReductionDB = 0.0f;
}

void Bramblor_CompXT::processControlRate()
{
    m_trim = dBToGain(60.0f * m_parameters[kInputTrim] - 30.0f);
    m_thresholdDB = m_compress.at(m_parameters[kCompress]);
    m_kneeDB = m_character.at(m_parameters[kCharacter]);
    m_drive = dBToGain(m_saturation.at(m_parameters[kSaturation]));
    m_dry = m_parameters[kDryMix];
    m_attackFactor = timeFactor(0.1f + 99.9f * m_parameters[kAttack] * m_parameters[kAttack], m_sampleRate);
    float releaseMs = 10.0f * std::pow(100.0f, m_parameters[kRelease]); // 10..1000 ms
    if (m_steppedRelease)
        releaseMs = kReleaseStepsMs[static_cast<int>(m_parameters[kRelease] * (kNumReleaseSteps - 1) + 0.5f)];
    m_releaseFactor = timeFactor(releaseMs, m_sampleRate);
}

void Bramblor_CompXT::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                   unsigned)
{
    const bool keyed = m_parameters[kSideChain] > 0.5f;
    const float* detect0 = keyed ? in[2] : in[0];
    const float* detect1 = keyed ? in[3] : in[1];
    const float halfKnee = 0.5f * m_kneeDB;
    const float slope = 1.0f - 1.0f / kRatio;
    const float normalise = 1.0f / std::tanh(m_drive);
    float peak = 0.0f, largestReduction = 0.0f;
    for (unsigned i = 0; i < frames; ++i) {
        const float level = std::max(std::fabs(detect0[i]), std::fabs(detect1[i])) * m_trim;
        peak = std::max(peak, level);
        const float levelDB = gainToDB(level);
        const float factor = levelDB > m_envelopeDB ? m_attackFactor : m_releaseFactor;
        m_envelopeDB = levelDB + factor * (m_envelopeDB - levelDB);
        // Soft knee around the threshold.
        const float over = m_envelopeDB - m_thresholdDB;
        float reduction = 0.0f;
        if (over >= halfKnee)
            reduction = slope * over;
        else if (over > -halfKnee)
            reduction = slope * (over + halfKnee) * (over + halfKnee) / (2.0f * m_kneeDB);
        largestReduction = std::max(largestReduction, reduction);
        const float gain = dBToGain(-reduction) * m_trim;
        const float l = in[0][i], r = in[1][i];
        const float wetL = std::tanh(m_drive * l * gain) * normalise;
        const float wetR = std::tanh(m_drive * r * gain) * normalise;
        out[0][i] = wetL + m_dry * (l - wetL);
        out[1][i] = wetR + m_dry * (r - wetR);
    }
    m_inputLevelDB = gainToDB(peak);
    m_gainReductionDB = largestReduction;
}

void Bramblor_CompXT::setParameter(unsigned index, float value)
{
    if (index < kNumParameters)
        m_parameters[index] = unit(value);
}

float Bramblor_CompXT::getParameter(unsigned index) const
{
    if (index < kNumParameters)
        return m_parameters[index];
    if (index == kInputLevel)
        return m_inputLevelDB;
    return index == kGainReduction ? m_gainReductionDB : 0.0f;
}

Bramblor_CompXTWrapper::Bramblor_CompXTWrapper()
{
    m_steppedRelease = false;
    initCompressMacroPoints();
    initSaturationMacroPoints();
    initCharacterMacroPoints();
    // Through the table, as the effect's fixed settings.
    Bramblor_CompXT& core = *this;
    core.setParameter(42, 0.1f);
    core.setParameter(43, 0.1f);
    core.setParameter(7, 0.0f);
    core.setParameter(8, 1.0f);
    for (unsigned index : {9u, 46u, 48u, 51u, 54u})
        core.setParameter(index, 0.0f);
    core.setParameter(22, 1.0f);
}

bool Bramblor_CompXTWrapper::onInit()
{
    if (!Bramblor_CompXT::onInit())
        return false;
    setParameter(20, 0.5f);
    return true;
}

} // namespace OV::DSP::CSL
