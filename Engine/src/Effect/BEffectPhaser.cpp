#include "Engine/Effect/BEffectPhaser.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

float stepOf(float rateHz, float updateRate) noexcept {
    return updateRate > 0.0f ? static_cast<float>(2.0 * std::sin(std::numbers::pi * rateHz / updateRate)) : 0.0f;
}

// q less its whole cycles when it is 1 or more, as subtracting 1 until it is below 1 gives, in
// one step: above 2^53 subtracting 1 no longer changes a double, and a stored phase may be any
// float. Values below 1 stay as they are.
double belowOneCycle(double q) noexcept {
    return q >= 1.0 ? q - std::floor(q) : q;
}

} // namespace

void BEffectPhaser::SetPhaser(float depth, float rateHz, float phase, float feedback) noexcept {
    m_depth = depth;
    for (int i = 0; i < 2; ++i) {
        m_lfo[i].rate = rateHz;
        m_lfo[i].step = stepOf(rateHz, LFOUpdateRate(i));
    }
    m_feedback = feedback * kFeedbackScale;
    // An infinite or NaN phase places the second LFO as no offset does.
    const double p = std::isfinite(phase) ? phase * 0.25 : 0.0;
    m_phaseOffset = static_cast<float>(p);
    rephase();
}

void BEffectPhaser::rephase() noexcept {
    const double p = m_phaseOffset;
    // Where the first LFO stands, from its cosine state; the sine state gives the half cycle.
    const LFO& first = m_lfo[0];
    const double x = first.cosine;
    double angle = x >= 1.0 ? 0.0 : (x <= -1.0 ? std::numbers::pi : std::acos(x));
    if (first.step * first.sine < 0.0f)
        angle = kTwoPi - angle;
    const double r = std::fmin(std::fmax(angle / kTwoPi, 0.0), 1.0);
    const double q = belowOneCycle(p + (1.0 - r));
    const double second = (1.0 - q) * kTwoPi;
    m_lfo[1].sine = static_cast<float>(std::sin(second));
    m_lfo[1].cosine = static_cast<float>(std::cos(second));
}

void BEffectPhaser::CopyCoefficients(BSoundObj* from) {
    BEffectMod::CopyCoefficients(from);
    auto* other = dynamic_cast<BEffectPhaser*>(from);
    if (other == nullptr || other == this)
        return;
    m_depth = other->m_depth;
    m_feedback = other->m_feedback;
    m_phaseOffset = other->m_phaseOffset;
    for (int i = 0; i < 2; ++i) {
        m_lfo[i].rate = other->m_lfo[i].rate;
        m_lfo[i].step = other->m_lfo[i].step;
    }
    rephase();
}

void BEffectPhaser::Reset() {
    BEffectBase::Reset();
    for (LFO& lfo : m_lfo) {
        lfo.sine = 0.0f;
        lfo.cosine = 1.0f;
    }
    rephase();
    std::memset(m_in, 0, sizeof(m_in));
    std::memset(m_out, 0, sizeof(m_out));
    coefficientsChanged = true;
}

bool BEffectPhaser::GetHasSignal() const {
    if (BEffectBase::GetHasSignal())
        return true;
    const int channels = std::min(static_cast<int>(numChannelsIn), kMaxModChannels);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < kStages; ++s)
            if (std::fabs(m_in[c][s]) > kTailFloor || std::fabs(m_out[c][s]) > kTailFloor)
                return true;
    return false;
}

float BEffectPhaser::Corner(float depth, float sine) noexcept {
    const float x = 3.0f * depth * sine;
    float e = 1.0f;
    if (!(std::fabs(x) < 9.99999975e-06f)) {
        const float x2 = x * x;
        const float x3 = x2 * x;
        // The series' divisions are multiplications by the reciprocals: a division per term
        // each frame would cost more than the rest of the phaser.
        e = 1.0f + x + x2 * 0.5f + x3 * (1.0f / 6.0f) + x2 * x2 * (1.0f / 24.0f) + x3 * x2 * (1.0f / 120.0f) +
            x3 * x3 * (1.0f / 720.0f);
    }
    return 0.0191666596f +
           0.314166605f * static_cast<float>(0.054310930074677528 * static_cast<double>(e - 1.0f));
}

template <int Lanes>
void BEffectPhaser::renderChannels(BProcessData& data, int first, int frames) noexcept {
    const float depth = m_depth;
    const float feedback = m_feedback;
    float* wet[Lanes];
    const float* in[Lanes];
    LFO lfo[Lanes];
    float pin[Lanes][kStages];
    float pout[Lanes][kStages];
    for (int l = 0; l < Lanes; ++l) {
        const int ch = first + l;
        wet[l] = data.ScratchChannel(ch);
        in[l] = ch < numChannelsIn ? srcBuf[ch] : nullptr;
        lfo[l] = m_lfo[ch & 1];
        std::memcpy(pin[l], m_in[ch], sizeof(pin[l]));
        std::memcpy(pout[l], m_out[ch], sizeof(pout[l]));
    }
    for (int n = 0; n < frames; ++n) {
        for (int l = 0; l < Lanes; ++l) {
            lfo[l].sine -= lfo[l].step * lfo[l].cosine;
            lfo[l].cosine += lfo[l].step * lfo[l].sine;
            const float w = Corner(depth, lfo[l].sine);
            const float a = (1.0f - w) / (1.0f + w);
            float u = (in[l] != nullptr ? in[l][n] : 0.0f) + feedback * pout[l][kStages - 1];
            for (int s = 0; s < kStages; ++s) {
                const float y = a * (u + pout[l][s]) - pin[l][s];
                pin[l][s] = u;
                pout[l][s] = y;
                u = y;
            }
            wet[l][n] = u;
        }
    }
    for (int l = 0; l < Lanes; ++l) {
        const int ch = first + l;
        m_lfo[ch & 1] = lfo[l];
        std::memcpy(m_in[ch], pin[l], sizeof(pin[l]));
        std::memcpy(m_out[ch], pout[l], sizeof(pout[l]));
    }
}

void BEffectPhaser::Process(BProcessData& data, bool replace) {
    const int frames = std::clamp(static_cast<int>(blockSize), 0, EngineConfig::kMaxBlockFrames);
    if (frames <= 0)
        return;
    const int channels = std::min(static_cast<int>(numChannelsOut), BProcessData::kNumScratchChannels);
    SmoothVolumeDry(data, frames, replace, false);
    // Each channel steps the LFO of its parity: with more than two channels an LFO advances
    // once per frame for every channel that uses it. A pair (even, odd) uses both LFOs, one each,
    // so its two chains run side by side without changing either.
    int ch = 0;
    for (; ch + 1 < channels; ch += 2)
        renderChannels<2>(data, ch, frames);
    if (ch < channels)
        renderChannels<1>(data, ch, frames);
    SmoothVolumeAndOut(data, frames, replace, false);
}
