#include "Engine/Effect/BEffectYowlet.h"

#include "Effect/BEffectSettingsCopy.h"

#include "Engine/Voice/BProcessData.h"
#include "dsp/ExpTable.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.28318548f;

float lane(__m128 v, int i) noexcept
{
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

} // namespace

// The toolbox values and coefficients one channel renders a chunk with; every channel starts
// from the same copy, so that all follow one trajectory.
struct BEffectYowlet::Working {
    __m128 cur[2];
    __m128 inc[2];
    __m128 b, d, a1, a2;
    __m128 mixIn; // lane input levels: 1, 0, 1, q
    __m128 mixBp; // band-pass levels: G, 0, c, r
    __m128 square; // Kp^2, w^2, w0^2, -Kp^2
    float kp, w0;
    bool recompute;
    bool ramping;

    void mixes() noexcept
    {
        // (G, q, c, r) -> (G, 0, c, r) and (1, 0, 1, q).
        const __m128 g = cur[0];
        mixBp = _mm_and_ps(g, _mm_castsi128_ps(_mm_set_epi32(-1, -1, 0, -1)));
        const __m128 q = _mm_shuffle_ps(g, g, _MM_SHUFFLE(1, 1, 1, 1));
        mixIn = _mm_or_ps(_mm_setr_ps(1.0f, 0.0f, 1.0f, 0.0f),
                          _mm_and_ps(q, _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0))));
    }

    // One frame of the ramp: the values advance, the cut and resonance lanes are designed anew.
    void step() noexcept
    {
        cur[0] = _mm_add_ps(cur[0], inc[0]);
        cur[1] = _mm_add_ps(cur[1], inc[1]);
        const float w = lane(cur[1], 0);
        const float q = lane(cur[1], 1);
        const float qc = lane(cur[1], 2);
        const float kp2 = kp * kp;
        const float w2 = w * w;
        const float w02 = w0 * w0;
        const float kw0 = w0 * kp;
        const float kw = kp * w;
        const float cutSum = qc * (kp2 + w02);
        const float resSum = q * (kp2 + w2);
        const float b0 = lane(b, 0), a10 = lane(a1, 0);
        b = _mm_setr_ps(b0, 0.0f, kw0, kw);
        a1 = _mm_setr_ps(a10, 0.0f, -2.0f * qc * (w02 - kp2), -2.0f * q * (w2 - kp2));
        a2 = _mm_setr_ps(0.0f, 0.0f, kw0 - cutSum, kw - resSum);
        square = _mm_setr_ps(kp2, w2, w02, -kp2);
        // Reciprocal estimate and one Newton step, 2e - e^2 x; lanes 0 and 1 refine their last
        // value (1), which they keep exactly.
        const __m128 den = _mm_setr_ps(1.0f, 1.0f, kw0 + cutSum, kw + resSum);
        const __m128 est = _mm_rcp_ps(den);
        const __m128 e = _mm_shuffle_ps(d, est, _MM_SHUFFLE(3, 2, 1, 0));
        d = _mm_sub_ps(_mm_add_ps(e, e), _mm_mul_ps(_mm_mul_ps(e, e), den));
        mixes();
        recompute = ramping;
    }
};

BEffectYowlet::BEffectYowlet() noexcept = default;

void BEffectYowlet::SetYowlet(float pedal, bool mono) noexcept
{
    coefficientsChanged = true;
    m_values.mono = mono;
    setParamPedal(pedal);
}

void BEffectYowlet::PedalTargets(float p, float (&t)[kNumLanes]) noexcept
{
    using OV::AB::ExpTable;
    const float p2 = p * p;
    const float pm = p - 1.0f;
    const float pm2 = pm * pm;
    const float level = -15.4137f * p2 - 16.9186f;
    t[kResonanceOmega] = kTwoPi * ExpTable::lookup(1381.8816 + 5.0 * static_cast<double>(27.17f * p + 69.83f));
    t[kResonanceQ] = 1.0f / (0.21074f * p + 0.10227f);
    t[kShelfGain] = 9.2921f * p2 + 0.7079f - 1.0f;
    t[kCutGain] = ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(level)) - 1.0f;
    t[kCutQ] = 0.7545f * ExpTable::lookup(1200.0 + 9.96578407 * static_cast<double>(level + 10.64f));
    t[kResonanceGain] = 2.0f * (2.9415f * p2 * p2 + 2.985186f);
    t[kLeakGain] = 2.0f * (0.11591439f - 0.048911855f * pm2 * pm2);
}

void BEffectYowlet::setParamPedal(float p) noexcept
{
    m_values.pedal = p;
    float t[kNumLanes];
    PedalTargets(p, t);
    for (int i = 0; i < kNumLanes; ++i)
        m_toolbox.targets[i] = t[i];
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
}

void BEffectYowlet::designFixed(float rate) noexcept
{
    // A rate below about 6.9 kHz would put the cut past the prewarping's pole; no engine rate
    // comes near it.
    const double fs = rate > 0.0f ? std::max(static_cast<double>(rate), 8000.0) : 44100.0;
    m_toolbox.setRampTime(kRampSeconds, static_cast<float>(fs), kControlStepFrames);
    const double w0 = m_w0;
    const double kp = w0 / std::tan(w0 / (2.0 * fs));
    m_kp = static_cast<float>(kp);
    m_b[0] = static_cast<float>(kp / (w0 + kp));
    m_b[2] = static_cast<float>(w0 * kp);
    m_d[0] = m_d[1] = 1.0f;
    m_a1[0] = static_cast<float>((kp - w0) / (w0 + kp));
    m_a2[0] = 0.0f;
    m_square[0] = static_cast<float>(kp * kp);
    m_square[2] = static_cast<float>(w0 * w0);
    m_square[3] = -m_square[0];
    // The pedal at 0, its values in place.
    setParamPedal(0.0f);
    for (int i = 0; i < Toolbox::kLanes; ++i)
        m_toolbox.current[i] = m_toolbox.targets[i];
}

void BEffectYowlet::Initialize(float rate)
{
    m_toolbox = Toolbox{};
    designFixed(rate);
    BSoundObj::UpdateSampleRate(rate);
    Reset();
}

void BEffectYowlet::UpdateSampleRate(float rate)
{
    designFixed(rate);
    BSoundObj::UpdateSampleRate(rate);
}

void BEffectYowlet::Reset()
{
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_toolbox.jumpToTargets();
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    std::memset(m_state, 0, sizeof m_state);
}

void BEffectYowlet::CopyCoefficients(BSoundObj* from)
{
    const BEffectYowlet* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    for (int i = 0; i < Toolbox::kLanes; ++i)
        m_toolbox.targets[i] = other->m_toolbox.targets[i];
    m_toolbox.startFlag = true;
    m_toolbox.state = Toolbox::kWaiting;
    m_values.mono = other->m_values.mono;
}

void BEffectYowlet::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
}

void BEffectYowlet::FrameControlStep(int step) noexcept
{
    if (modPedal != nullptr) {
        // The modulation system's buffers hold one value per step of the longest block.
        const float v = modPedal[std::clamp(step, 0, EngineConfig::kMaxBlockFrames / kControlStepFrames - 1)];
        setParamPedal(v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f); // not-a-number as 0
    }
    const std::int32_t before = m_toolbox.state;
    m_toolbox.onControlRate();
    if (m_toolbox.state == Toolbox::kStarted || (before == Toolbox::kWaiting && m_toolbox.state == Toolbox::kEnded))
        m_recompute = true;
}

void BEffectYowlet::loadWorking(Working& w) const noexcept
{
    w.cur[0] = _mm_loadu_ps(m_toolbox.current);
    w.cur[1] = _mm_loadu_ps(m_toolbox.current + 4);
    w.inc[0] = _mm_loadu_ps(m_toolbox.increments);
    w.inc[1] = _mm_loadu_ps(m_toolbox.increments + 4);
    w.b = _mm_loadu_ps(m_b);
    w.d = _mm_loadu_ps(m_d);
    w.a1 = _mm_loadu_ps(m_a1);
    w.a2 = _mm_loadu_ps(m_a2);
    w.square = _mm_loadu_ps(m_square);
    w.kp = m_kp;
    w.w0 = m_w0;
    w.recompute = m_recompute;
    w.ramping = m_toolbox.active;
    w.mixes();
}

void BEffectYowlet::storeWorking(const Working& w) noexcept
{
    _mm_storeu_ps(m_toolbox.current, w.cur[0]);
    _mm_storeu_ps(m_toolbox.current + 4, w.cur[1]);
    _mm_storeu_ps(m_b, w.b);
    _mm_storeu_ps(m_d, w.d);
    _mm_storeu_ps(m_a1, w.a1);
    _mm_storeu_ps(m_a2, w.a2);
    _mm_storeu_ps(m_square, w.square);
    m_recompute = w.recompute;
}

// Lane inputs per frame: (x, 0, shelf output at n-1, cut output at n-1); lane 0 differences
// against its input at n-1, the band-passes against theirs at n-2. The loop is bound by the
// latency of the lanes' feedback, so the mono average and the second output ride along free.
template <bool kTwoInputs, bool kTwoOutputs>
void BEffectYowlet::renderChannel(Working& w, ChannelState& st, const float* x0, const float* x1, float scale,
                                  float* out, float* out2, int frames) noexcept
{
    __m128 bp1 = _mm_loadu_ps(st.bp1);
    __m128 bp2 = _mm_loadu_ps(st.bp2);
    __m128 next = _mm_loadu_ps(st.in);
    __m128 in1 = _mm_loadu_ps(st.in1);
    __m128 in2 = _mm_loadu_ps(st.in2);
    for (int f = 0; f < frames; ++f) {
        if (w.recompute) [[unlikely]]
            w.step();
        const float x = kTwoInputs ? x0[f] * scale + x1[f] * scale : x0[f];
        const __m128 u = _mm_move_ss(next, _mm_set_ss(x));
        const __m128 past = _mm_move_ss(in2, in1);
        const __m128 acc = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w.a1, bp1), _mm_mul_ps(w.a2, bp2)),
                                      _mm_mul_ps(w.b, _mm_sub_ps(u, past)));
        const __m128 bp = _mm_mul_ps(w.d, acc);
        const __m128 y = _mm_add_ps(_mm_mul_ps(w.mixIn, u), _mm_mul_ps(w.mixBp, bp));
        const __m128 y3 = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_store_ss(out + f, y3);
        if (kTwoOutputs)
            _mm_store_ss(out2 + f, y3);
        // Lane 1 stays 0 throughout, so it may stand in for lane 0 until x replaces it.
        next = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 0, 1, 1));
        bp2 = bp1;
        bp1 = bp;
        in2 = in1;
        in1 = u;
    }
    _mm_storeu_ps(st.bp1, bp1);
    _mm_storeu_ps(st.bp2, bp2);
    _mm_storeu_ps(st.in, next);
    _mm_storeu_ps(st.in1, in1);
    _mm_storeu_ps(st.in2, in2);
}

namespace {
// The input of a channel without a source buffer.
alignas(16) const float kSilence[EngineConfig::kMaxBlockFrames] = {};
} // namespace

void BEffectYowlet::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    frames = std::min(frames, EngineConfig::kMaxBlockFrames);
    const int numIn = EffectChannelsIn();
    const int numOut = EffectChannelsOut();
    const auto source = [&](int c) { return srcBuf[c] != nullptr ? srcBuf[c] + offset : kSilence; };
    Working start;
    loadWorking(start);
    Working w = start;
    if (m_values.mono) {
        float* out = data.ScratchChannel(0) + offset;
        float* out1 = numOut >= 2 ? data.ScratchChannel(1) + offset : nullptr;
        if (numIn == 2) {
            if (out1 != nullptr)
                renderChannel<true, true>(w, m_state[0], source(0), source(1), 0.5f, out, out1, frames);
            else
                renderChannel<true, false>(w, m_state[0], source(0), source(1), 0.5f, out, nullptr, frames);
        } else {
            // Averaged ahead, a control step at a time (chunks end at the control steps).
            float mix[kControlStepFrames];
            const float scale = numIn > 0 ? 1.0f / static_cast<float>(numIn) : 0.0f;
            for (int done = 0; done < frames; done += kControlStepFrames) {
                const int n = std::min(kControlStepFrames, frames - done);
                if (numIn == 1) {
                    std::copy_n(source(0) + done, n, mix);
                } else {
                    std::fill(mix, mix + n, 0.0f);
                    for (int c = 0; c < numIn; ++c)
                        for (int f = 0; f < n; ++f)
                            mix[f] += source(c)[done + f] * scale;
                }
                if (out1 != nullptr)
                    renderChannel<false, true>(w, m_state[0], mix, nullptr, 1.0f, out + done, out1 + done, n);
                else
                    renderChannel<false, false>(w, m_state[0], mix, nullptr, 1.0f, out + done, nullptr, n);
            }
        }
        for (int c = 2; c < numOut; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, out, sizeof(float) * static_cast<std::size_t>(frames));
    } else {
        for (int c = 0; c < numIn; ++c) {
            w = start;
            renderChannel<false, false>(w, m_state[c], source(c), nullptr, 1.0f, data.ScratchChannel(c) + offset,
                                        nullptr, frames);
        }
        if (numIn == 0) {
            // No channel to carry it: the ramp moves all the same.
            for (int f = 0; f < frames && w.recompute; ++f)
                w.step();
        }
        for (int c = numIn; c < numOut; ++c)
            std::memset(data.ScratchChannel(c) + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    storeWorking(w);
}
