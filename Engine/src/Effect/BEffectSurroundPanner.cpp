#include "Engine/Effect/BEffectSurroundPanner.h"

#include "Parameters/BParConversionText.h"

#include <cmath>
#include <cstring>
#include <numbers>

int BEffectSurroundPanner::ChannelsOfSetup(int setup) noexcept {
    return BSurroundField::GetNumSpeakers(setup);
}

void BEffectSurroundPanner::SetSpeakerSetup(int setup) noexcept {
    if (setup >= 0 && setup < kNumSetups)
        m_setup = setup;
}

namespace {

// The crossover's prototype: two Butterworth low-pass sections with their edge at 1 radian per
// sample (bilinear, K = tan 0.5), together a fourth-order Linkwitz-Riley low-pass.
BEffectSurroundPanner::LFESection prototypeSection() noexcept {
    const double k = std::tan(0.5);
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * k + k * k);
    const double b0 = k * k * norm;
    return {static_cast<float>(b0), static_cast<float>(2.0 * b0), static_cast<float>(b0),
            static_cast<float>(-2.0 * (k * k - 1.0) * norm),
            static_cast<float>(-(1.0 - std::sqrt(2.0) * k + k * k) * norm)};
}

// The sine's series to the seventh power, flat at 0 near 0.
double sineSeries(double x) noexcept {
    if (x > -0.0001 && x < 0.0001)
        return 0.0;
    const double x2 = x * x;
    return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0)));
}

} // namespace

// The delay lines depend on the speaker and source counts and on the delay and Doppler switches.
bool BEffectSurroundPanner::sameLayout(const State& a, const State& b) noexcept {
    return a.speakers.numSpeakers == b.speakers.numSpeakers && a.sources.numSpeakers == b.sources.numSpeakers &&
           a.useSpeakerDelays == b.useSpeakerDelays && a.useDopplerEffect == b.useDopplerEffect;
}

void BEffectSurroundPanner::SetSurroundPanner(const BSurroundField& speakerField, const BSurroundField& sourceField,
                                              float size, float divergence, float lfeXOverFreq, float lfeVolume,
                                              bool useSpeakerDelays, bool useAirAbsorption, bool useDopplerEffect,
                                              float amountAir, float amountDelay, float amountDoppler,
                                              eVolumeAlgorithm volumeAlgorithm, eMouseMode mouseMode, float offsetX,
                                              float offsetY, float offsetDistance, float offsetAzimuth,
                                              bool keepDelayLines) noexcept {
    m_parametersChanged = true;
    const float gain = std::exp2(lfeVolume / 6.0f);
    const State before = m_state;
    m_state.speakers = speakerField;
    m_state.sources = sourceField;
    SetOffset(offsetX * 0.5f, offsetY * 0.5f, offsetDistance * 0.5f, offsetAzimuth);
    m_state.divergenceFactor = divergence * 2.0f;
    m_state.sizeTerm = 1.1f - size;
    m_state.useSpeakerDelays = useSpeakerDelays;
    m_state.useAirAbsorption = useAirAbsorption;
    m_state.useDopplerEffect = useDopplerEffect;
    m_state.amountAir = amountAir;
    m_state.amountDelay = amountDelay;
    m_state.amountDoppler = amountDoppler;
    m_state.volumeAlgorithm = volumeAlgorithm;
    m_state.mouseMode = mouseMode;
    if (!sameLayout(before, m_state) && !keepDelayLines)
        SetupDelayLines();
    m_state.lfeUpdate = true;
    computeLFEFilter(lfeXOverFreq);
    m_state.lfeGain = gain;
}

void BEffectSurroundPanner::SetOffset(float x, float y, float distance, float azimuth) noexcept {
    // The comparisons also turn a NaN into the range's low end.
    auto limit = [](float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; };
    m_state.offsetX = limit(x, -1.0f, 1.0f);
    m_state.offsetY = limit(y, -1.0f, 1.0f);
    m_state.offsetDistance = limit(distance, 0.0f, 1.0f);
    m_state.offsetAzimuth = limit(azimuth, -1.0f, 1.0f);
}

void BEffectSurroundPanner::SetupDelayLines() noexcept {
    // Until the panning law arrives the outputs carry no per-speaker delay; what is laid out is
    // the layout the lines were made for.
    ++m_delayLineLayouts;
}

// Moves the prototype's edge from 1 radian per sample to the crossover with the low-pass to
// low-pass transformation, then scales both numerators for unity gain at DC.
void BEffectSurroundPanner::computeLFEFilter(float frequency) noexcept {
    static const LFESection prototype = prototypeSection();
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const double edge = static_cast<double>(static_cast<float>(frequency / (rate * 0.5f) * (std::numbers::pi / 2.0))) *
                        0.9987809049669;
    const double denominator = sineSeries(0.5 + edge);
    const double a = denominator != 0.0 ? sineSeries(0.5 - edge) / denominator : 0.0;
    const double a2 = a * a;
    double numerators = 0.0;
    double feedback = 0.0;
    for (LFESection& s : m_state.lfe) {
        const double b0 = prototype.b0, b1 = prototype.b1, b2 = prototype.b2;
        const double c1 = prototype.c1, c2 = prototype.c2;
        const double a0 = 1.0 + a * c1 - a2 * c2;
        s.b0 = static_cast<float>((b0 - a * b1 + a2 * b2) / a0);
        s.b1 = static_cast<float>((b1 * (1.0 + a2) - 2.0 * a * b0 - 2.0 * a * b2) / a0);
        s.b2 = static_cast<float>((a2 * b0 - a * b1 + b2) / a0);
        s.c1 = static_cast<float>((2.0 * a + c1 * (1.0 + a2) - 2.0 * a * c2) / a0);
        s.c2 = static_cast<float>((c2 - a * c1 - a2) / a0);
        numerators += static_cast<double>(s.b0) + s.b1 + s.b2;
        feedback += static_cast<double>(s.c1) + s.c2;
    }
    if (numerators != 0.0) {
        const auto q = static_cast<float>((2.0 - feedback) / numerators);
        for (LFESection& s : m_state.lfe) {
            s.b0 *= q;
            s.b1 *= q;
            s.b2 *= q;
        }
    }
}

void BEffectSurroundPanner::CopyCoefficients(BSoundObj* from) {
    auto* other = dynamic_cast<BEffectSurroundPanner*>(from);
    if (other == nullptr || other == this)
        return;
    m_setup = other->m_setup;
    bypass = other->bypass;
    if (!other->m_parametersChanged)
        return;
    other->m_parametersChanged = false;
    const bool relayout = !sameLayout(m_state, other->m_state);
    m_state = other->m_state;
    if (relayout)
        SetupDelayLines();
}

void BEffectSurroundPanner::Process(BProcessData&, bool replace) {
    if (numChannelsIn <= 0)
        return;
    // In place the inputs must be read before the wider outputs overwrite them: walk downwards.
    for (int c = numChannelsOut - 1; c >= 0; --c) {
        const float* in = srcBuf[c % numChannelsIn];
        float* out = dstBuf[c];
        if (in == nullptr || out == nullptr || in == out)
            continue;
        for (int f = 0; f < blockSize; ++f)
            out[f] = replace ? in[f] : out[f] + in[f];
    }
}

// ---- conversions ----

float BEffectSurroundPanner::NatToUnity_Size(float x) { return ParConv::linearToUnity(x, 0.1f, 0.9f); }
float BEffectSurroundPanner::UnityToNat_Size(float u) { return ParConv::linearFromUnity(u, 0.1f, 0.9f); }
float BEffectSurroundPanner::NatToUnity_Gain(float x) { return ParConv::bipolarToUnity(x, -36.0f, 36.0f); }
float BEffectSurroundPanner::UnityToNat_Gain(float u) { return ParConv::bipolarFromUnity(u, -36.0f, 36.0f); }
void BEffectSurroundPanner::NatToDisplay_Azi(float x, char* text) { ParConv::print(text, "%5.1f", 180.0f * x); }
float BEffectSurroundPanner::DisplayToNat_Azi(char* text)
{
    return static_cast<float>(ParConv::cleanNumber(text) / 180.0);
}
