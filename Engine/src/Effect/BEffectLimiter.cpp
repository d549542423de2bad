/*
 * Look-ahead peak limiter whose channels share one gain. ApplyValues turns decibels and
 * milliseconds into the factors FrameRender works with. FrameRender delays the gained input in
 * per-channel rings while the joint peak runs through a release, a peak hold and a low-pass into a
 * gain curve, so the gain can start to fall before the peak leaves its ring. Reset clears that
 * state, then redoes the filter and the coefficients, since both depend on sampleRate.
 */
#include "Engine/Effect/BEffectLimiter.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Parameters/BParConversionText.h"

#include "Engine/Voice/BProcessData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ParConv;

float BEffectLimiter::NatToUnity_Gain(float x) { return bipolarToUnity(x, -24.0f, 24.0f); }
float BEffectLimiter::UnityToNat_Gain(float u) { return bipolarFromUnity(u, -24.0f, 24.0f); }

float BEffectLimiter::NatToUnity_Rls(float x) { return expToUnity(x, 2.4849067f, 4.4248466f); }
float BEffectLimiter::UnityToNat_Rls(float u) { return expFromUnity(u, 2.4849067f, 4.4248466f); }

void BEffectLimiter::CopyCoefficients(BSoundObj* from) {
    const BEffectLimiter* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    // The derived inputGain and releaseCoef come over as they are and so fit the source's sample
    // rate; rings and detector state stay this object's own.
    inputGainDb = other->inputGainDb;
    releaseMs = other->releaseMs;
    inputGain = other->inputGain;
    releaseCoef = other->releaseCoef;
    ceiling = other->ceiling;
    coefficientsChanged = true;
}

void BEffectLimiter::ApplyValues(float gainDb, float releaseMsValue) noexcept {
    inputGainDb = gainDb;
    releaseMs = releaseMsValue;
    coefficientsChanged = true;
    // 6 dB count as exactly one doubling: 12 dB gives 4, -6 dB gives 0.5.
    inputGain = std::exp2(gainDb / 6.0f);
    ceiling = 1.0f;
    // ln 2 over the release in samples makes the release time a half-life: 100 ms at 48000 Hz is
    // 4800 samples, after which half the distance is left. The floor of one sample keeps the
    // coefficient below 1, so a release cannot overshoot.
    releaseCoef = 0.693147f / std::max(1.0f, releaseMsValue * 0.001f * sampleRate);
}

void BEffectLimiter::Initialize(float rate) {
    BEffectPassThrough::Initialize(rate);
    Reset();
}

void BEffectLimiter::clearState() noexcept {
    m_gainDb = 0.0f;
    m_channels = 0;
    m_peak = 0.0f;
    std::fill(std::begin(m_pos), std::end(m_pos), 0);
    for (auto& ring : m_rings)
        std::fill(std::begin(ring), std::end(ring), 0.0f);
    m_hold = BEffectCompressor::PeakHold{};
    // The tiny non-zero seed, like the one added per sample in FrameRender, keeps decaying
    // feedback values out of the slow denormal range.
    m_released = m_w1 = m_w2 = 1e-18f;
}

void BEffectLimiter::Reset() {
    BEffectPassThrough::Reset();
    clearState();
    m_filter = BEffectCompressor::ProLowPass(sampleRate / 32.0f, sampleRate);
    ApplyValues(inputGainDb, releaseMs);
}

void BEffectLimiter::Process(BProcessData& data, bool replace) { ProcessFrame(data, replace); }

// Unmodulated: the common frame hands over the whole block at once (offset 0).
void BEffectLimiter::FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept {
    (void)replace, (void)offset;
    const int channels = EffectChannelsIn();
    m_channels = channels;
    const float G = inputGain, rho = releaseCoef, ceil = ceiling;
    // Three passes: the gained look-ahead rings and the linked detector per channel, the gain per
    // sample (the only serial part), then the gain and clip per channel.
    float peaks[EngineConfig::kMaxBlockFrames];
    float gains[EngineConfig::kMaxBlockFrames];
    const int pos0 = m_pos[0]; // every channel's ring advances together
    std::fill(peaks, peaks + frames, 0.0f);
    for (int c = 0; c < channels; ++c) {
        const float* in = srcBuf[c];
        float* out = data.scratch[c];
        float* ring = m_rings[c];
        int pos = pos0;
        for (int i = 0; i < frames; ++i) {
            // The masked wrap needs kRing to be a power of two. Reading a slot before overwriting
            // it gives a delay of kRing samples.
            pos = (pos + 1) & (kRing - 1);
            const float s = (in != nullptr ? in[i] : 0.0f) * G;
            out[i] = ring[pos];
            ring[pos] = s;
        }
        if (in != nullptr)
            for (int i = 0; i < frames; ++i)
                peaks[i] = std::max(peaks[i], std::fabs(in[i] * G));
    }
    if (channels > 0)
        std::fill(m_pos, m_pos + channels, (pos0 + frames) & (kRing - 1));

    const BEffectCompressor::LowPass lp = m_filter;
    float P = m_peak, W = m_released, w1 = m_w1, w2 = m_w2;
    for (int i = 0; i < frames; ++i) {
        if (channels > 0)
            P = peaks[i];
        const float r = P - W > 0.0f ? P : W + (P - W) * rho;
        W = r + 1e-18f;
        const float h = m_hold.Push(r);
        const float w = h + lp.a1 * w1 + lp.a2 * w2;
        const float v = lp.b0 * w2 + lp.b1 * w1 + lp.b0 * w;
        w2 = w1 + 1e-18f;
        w1 = w + 1e-18f;
        // Below 2 the divisor equals 1 + v*v/4, from 2 on it equals v: v = 1 gives 0.8, v = 2
        // gives 0.5, v = 4 gives 0.25. The parts meet smoothly, and v times the gain does not
        // exceed 1.
        const float m = std::min(v, 2.0f);
        gains[i] = 1.0f / (v - m * (1.0f - 0.25f * m) + 1.0f);
    }
    m_peak = P;
    m_released = W;
    m_w1 = w1;
    m_w2 = w2;
    for (int c = 0; c < channels; ++c) {
        float* out = data.scratch[c];
        // The gain follows a smoothed level, so single samples can still pass 1; the clamp catches
        // them before the ceiling scales.
        for (int i = 0; i < frames; ++i)
            out[i] = std::clamp(out[i] * gains[i], -1.0f, 1.0f) * ceil;
    }
    const float gain = frames > 0 ? gains[frames - 1] : 1.0f;
    if (frames > 0)
        m_gainDb = 6.02053f * BEffectCompressor::FastLog2(std::max(gain, 1e-12f));
    const int outChannels = std::min<int>(EffectChannelsOut(), BProcessData::kNumScratchChannels);
    for (int c = channels; c < outChannels; ++c)
        std::fill(data.scratch[c], data.scratch[c] + frames, 0.0f);
}
