#include "Engine/Effect/BEffectShrevik.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include <emmintrin.h>

namespace {

using OV::AB::ExpTable;

// The one-pole scale 6.283 / fs; the constant is as the pedal was voiced, not 2 pi.
constexpr float kTwoPiApprox = 6.283f;

float noteHz(float n) noexcept { return ExpTable::lookup(1381.8816 + 5.0 * static_cast<double>(n)); }
float dB(float g) noexcept { return ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(g)); }

// Catmull-Rom weights of the sub-steps at n-1, n-1.25, n-1.5 and n-1.75 (newest first), by the
// age of the history value they weigh.
constexpr float kInterp[4][4] = {
    {0.0f, -0.0703125f, -0.0625f, -0.0234375f},
    {1.0f, 0.8671875f, 0.5625f, 0.2265625f},
    {0.0f, 0.2265625f, 0.5625f, 0.8671875f},
    {0.0f, -0.0234375f, -0.0625f, -0.0703125f},
};

using v4 = __m128;

inline v4 ld(const float* p) noexcept { return _mm_load_ps(p); }
inline void st(float* p, v4 v) noexcept { _mm_store_ps(p, v); }
inline v4 add(v4 a, v4 b) noexcept { return _mm_add_ps(a, b); }
inline v4 sub(v4 a, v4 b) noexcept { return _mm_sub_ps(a, b); }
inline v4 mul(v4 a, v4 b) noexcept { return _mm_mul_ps(a, b); }
template <int k>
inline v4 splat(v4 v) noexcept
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}
template <int k>
inline float lane(v4 v) noexcept
{
    return _mm_cvtss_f32(splat<k>(v));
}
inline v4 select(v4 mask, v4 a, v4 b) noexcept { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

} // namespace

void BEffectShrevik::SetShrevikInt(float toneValue, float driveValue, float bassValue, float brightValue,
                                   float cleanValue, std::uint16_t mask) noexcept
{
    if (mask & kMaskTone) {
        tone = toneValue;
        m_q[2] = std::min(1.0f, m_x * noteHz(45.0f * toneValue * toneValue + 67.0f));
    }
    if (mask & kMaskDrive) {
        drive = driveValue;
        setBrightCoefficient();
        m_tb.setTarget(kDriveGain, 4.0f * dB(20.0f * driveValue + 35.2f));
    }
    if (mask & kMaskBass) {
        bass = bassValue;
        m_p[0] = std::min(1.0f, m_x * noteHz(114.0f - 80.0f * bassValue));
    }
    if (mask & kMaskBright) {
        bright = brightValue;
        m_brightBase = 40.0f * brightValue + 130.0f;
        setBrightCoefficient();
    }
    if (mask & kMaskClean) {
        clean = cleanValue;
        m_tb.setTarget(kCleanGain, 0.5f * dB(40.0f * cleanValue - 13.0f));
    }
}

void BEffectShrevik::setBrightCoefficient() noexcept
{
    m_q[1] = std::min(1.0f, m_x * noteHz(m_brightBase - 40.0f * drive));
}

void BEffectShrevik::Initialize(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    Reset();
    m_x = kTwoPiApprox / sampleRate;
    m_tb = Toolbox{};
    m_tb.state = Toolbox::kWaiting;
    for (int k = 0; k < 4; ++k) {
        m_bound[k] = 255.0f;
        m_offset[k] = 128.0f;
        m_curve[k] = OV::DSP::WaveshapingTables::getTable(0);
        m_p[k] = m_q[k] = 0.0f;
        for (int j = 0; j < 4; ++j) {
            m_interp[k][j] = kInterp[k][j];
            m_kernel[k][j] = OV::DSP::AmpTables::kDecimationKernel[4 * k + j];
        }
    }
    m_tb.targets[kOutGain] = kOutputGain;
    m_tb.startFlag = true;
    // The DC blockers and the ramp length belong to the rate as well: a pedal initialised and
    // never given a rate change must still block DC and ramp its gains.
    setRateCoefficients(sampleRate);
}

void BEffectShrevik::UpdateSampleRate(float rate)
{
    BSoundObj::UpdateSampleRate(rate);
    m_x = kTwoPiApprox / sampleRate;
    setRateCoefficients(sampleRate);
}

void BEffectShrevik::setRateCoefficients(float rate) noexcept
{
    // About 10 ms of 32-frame control steps.
    const int steps = static_cast<int>(rate * 0.01f * 0.03125f + 0.5f);
    m_tb.rampSteps = std::max(1, steps);
    m_tb.stepFactor = 1.0f / static_cast<float>(m_tb.rampSteps * 32);
    m_p[2] = std::min(1.0f, 4.6f * m_x);
    m_p[1] = std::min(1.0f, 20.6f * m_x);
}

void BEffectShrevik::Reset()
{
    BEffectBase::Reset();
    const int count = numChannelsIn > 0 ? std::min(numChannelsIn, kChannels) : kChannels;
    for (int c = 0; c < count; ++c)
        m_ch[c] = Channel{};
}

void BEffectShrevik::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectShrevik*>(from);
    for (int k = 0; k < 3; ++k)
        m_tb.targets[k] = other->m_tb.targets[k];
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
    std::memcpy(m_q, other->m_q, sizeof m_q);
    std::memcpy(m_p, other->m_p, sizeof m_p);
    tone = other->tone;
    drive = other->drive;
    bass = other->bass;
    bright = other->bright;
    clean = other->clean;
    currentTone = other->currentTone;
    currentDrive = other->currentDrive;
    m_brightBase = other->m_brightBase;
}

void BEffectShrevik::SetHasSignal(bool signal)
{
    if (signal)
        m_tail = kTailFrames;
    BEffectBase::SetHasSignal(signal);
}

bool BEffectShrevik::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectShrevik::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

void BEffectShrevik::FrameControlStep(int step) noexcept
{
    std::uint16_t mask = 0;
    float t = 0.0f, d = 0.0f;
    // Modulated values stay inside the controls' range.
    if (modDrive != nullptr) {
        d = std::clamp(modDrive[step], 0.0f, 1.0f);
        mask |= kMaskDrive;
    }
    if (modTone != nullptr) {
        t = std::clamp(modTone[step], 0.0f, 1.0f);
        mask |= kMaskTone;
    }
    if (mask != 0)
        SetShrevikInt(t, d, 0.0f, 0.0f, 0.0f, mask);
    m_tb.onControlRate();
}

void BEffectShrevik::FrameRender(BProcessData& data, int offset, int frames, bool replace) noexcept
{
    ProcessInt(data, offset, frames, replace);
}

void BEffectShrevik::ProcessInt(BProcessData& data, int offset, int frames, bool) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    // Every channel follows the same ramp: each after the first starts from the chunk's start.
    const Toolbox start = m_tb;
    for (int c = 0; c < outChannels; ++c) {
        if (c > 0)
            m_tb = start;
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, sizeof(float) * static_cast<std::size_t>(frames));
        else
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        processChannel(m_ch[c], out, out, frames);
    }
    if (!BEffectBase::GetHasSignal() && m_tail > 0)
        m_tail = std::max(0, m_tail - frames);
}

void BEffectShrevik::processChannel(Channel& ch, const float* in, float* out, int frames) noexcept
{
    const v4 lane1 = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
    const v4 lane3 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const v4 p = ld(m_p);
    const float p2 = m_p[2], q1 = m_q[1], q2 = m_q[2];
    const v4 w0 = ld(m_interp[0]), w1 = ld(m_interp[1]), w2 = ld(m_interp[2]), w3 = ld(m_interp[3]);
    const v4 k0 = ld(m_kernel[0]), k1 = ld(m_kernel[1]), k2 = ld(m_kernel[2]), k3 = ld(m_kernel[3]);
    const v4 zero = _mm_setzero_ps(), bound = ld(m_bound), offs = ld(m_offset);
    const OV::DSP::WaveshapingTables::Pair* const c0 = m_curve[0];
    const OV::DSP::WaveshapingTables::Pair* const c1 = m_curve[1];
    const OV::DSP::WaveshapingTables::Pair* const c2 = m_curve[2];
    const OV::DSP::WaveshapingTables::Pair* const c3 = m_curve[3];

    v4 cur = ld(m_tb.current);
    const v4 inc = ld(m_tb.increments);
    v4 m = ld(ch.shaperIn), u = ld(ch.laneIn), s = ld(ch.pState), r = ld(ch.cleanDelay);
    v4 e0 = ld(ch.shaped[0]), e1 = ld(ch.shaped[1]), e2 = ld(ch.shaped[2]), e3 = ld(ch.shaped[3]);
    float s2 = ch.pState[2], t1 = ch.qState[1], t2 = ch.qState[2], mix = ch.laneIn[2];

    // Three passes per piece: the driven and clean inputs (lanes 0 and 1), the oversampled
    // clipper, whose frames do not depend on one another, and the mix with the output filters.
    // Same arithmetic as one pass, without the clipper on the feedback's dependency chain.
    constexpr int kPiece = 32;
    alignas(16) float driven[kPiece], delayed[kPiece], outGain[kPiece], clipped[kPiece];
    for (int base = 0; base < frames; base += kPiece) {
        const int n = std::min(kPiece, frames - base);
        for (int f = 0; f < n; ++f) {
            cur = add(cur, inc);
            u = select(lane1, _mm_set1_ps(in[base + f]), u);
            const v4 h = sub(u, s);
            s = add(s, mul(p, h));
            const v4 g = mul(cur, h); // driven, clean
            // Clean delay (R1, R2, R3, R4) -> (R3, R1, R4, g1): R2 holds g1 of three frames before.
            r = select(lane3, splat<1>(g), _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 0, 2)));
            driven[f] = lane<0>(g);
            delayed[f] = lane<1>(r);
            outGain[f] = lane<2>(cur);
            u = _mm_move_ss(u, splat<1>(h)); // lane 0: the high-passed input, a frame late
        }
        for (int f = 0; f < n; ++f) {
            // Shaper input history, newest first, and the four sub-step inputs.
            m = _mm_move_ss(_mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(driven[f]));
            v4 x = add(offs, mul(w0, splat<0>(m)));
            x = add(x, mul(w1, splat<1>(m)));
            x = add(x, mul(w2, splat<2>(m)));
            x = add(x, mul(w3, splat<3>(m)));
            // Branch-free lookup of the four sub-steps: clamp, truncate, one pair load per lane.
            const __m128i idx = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), bound));
            const v4 frac = sub(x, _mm_cvtepi32_ps(idx));
            const int i0 = _mm_cvtsi128_si32(idx), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0x55));
            const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xAA));
            const int i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xFF));
            const v4 pa = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(c0 + i0)),
                                       reinterpret_cast<const __m64*>(c1 + i1));
            const v4 pb = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(c2 + i2)),
                                       reinterpret_cast<const __m64*>(c3 + i3));
            const v4 value = _mm_shuffle_ps(pa, pb, _MM_SHUFFLE(2, 0, 2, 0));
            const v4 slope = _mm_shuffle_ps(pa, pb, _MM_SHUFFLE(3, 1, 3, 1));
            e3 = e2;
            e2 = e1;
            e1 = e0;
            e0 = add(value, mul(slope, frac));
            // Decimation over the sixteen newest sub-step outputs.
            v4 acc = add(add(mul(k0, e0), mul(k1, e1)), add(mul(k2, e2), mul(k3, e3)));
            acc = add(acc, _mm_movehl_ps(acc, acc));
            acc = _mm_add_ss(acc, _mm_shuffle_ps(acc, acc, 0x55));
            clipped[f] = _mm_cvtss_f32(acc);
        }
        for (int f = 0; f < n; ++f) {
            // The mix high-passed at 4.6 Hz, the clipped signal low-passed at the bright
            // frequency, the output signal at the tone frequency.
            const float h2 = mix - s2;
            s2 += p2 * h2;
            const float g2 = outGain[f] * h2;
            t1 += q1 * (clipped[f] - t1);
            t2 += q2 * (g2 - t2);
            mix = t1 + delayed[f];
            out[base + f] = t2;
        }
    }

    st(m_tb.current, cur);
    st(ch.shaperIn, m);
    st(ch.pState, s);
    ch.pState[2] = s2;
    st(ch.cleanDelay, r);
    ch.qState[1] = t1;
    ch.qState[2] = t2;
    st(ch.laneIn, u);
    ch.laneIn[2] = ch.laneIn[3] = mix;
    st(ch.shaped[0], e0);
    st(ch.shaped[1], e1);
    st(ch.shaped[2], e2);
    st(ch.shaped[3], e3);
}
