#include "Engine/Effect/BEffectShrevik.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include <emmintrin.h>
#include <immintrin.h>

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

using Pair = OV::DSP::WaveshapingTables::Pair;

// Frames per piece of the three-pass loops.
constexpr int kPiece = 32;

// The clipper of a channel pair between pieces: per history age the splatted drive-gained input of
// channel a (lanes 0-3) and b (lanes 4-7), and the four newest sub-step output vectors likewise.
struct alignas(32) PairClip {
    float hist[4][8];
    float shaped[4][8];
};

// What the clipper pass of a pair reads: its coefficients, per frame the splatted driven inputs
// (a in 0-3, b in 4-7), and where it leaves the decimated values (a in lane 0, b in lane 4).
struct PairClipArgs {
    const float (*interp)[4];
    const float (*kernel)[4];
    const float* bound;
    const float* offset;
    const Pair* const* curve;
    const float (*driven)[8];
    float (*clipped)[8];
    int frames;
};

// Indices are clamped to 0..255: taken unsigned, they need no sign extension.
inline const __m64* pairAt(const Pair* curve, int i) noexcept
{
    return reinterpret_cast<const __m64*>(curve + static_cast<std::uint32_t>(i));
}

// One channel of the pair (lanes 4 c to 4 c + 3), four lanes wide.
void clipPairSse(const PairClipArgs& a, PairClip& state) noexcept
{
    const v4 w0 = ld(a.interp[0]), w1 = ld(a.interp[1]), w2 = ld(a.interp[2]), w3 = ld(a.interp[3]);
    const v4 k0 = ld(a.kernel[0]), k1 = ld(a.kernel[1]), k2 = ld(a.kernel[2]), k3 = ld(a.kernel[3]);
    const v4 zero = _mm_setzero_ps(), bound = ld(a.bound), offs = ld(a.offset);
    const Pair *const c0 = a.curve[0], *const c1 = a.curve[1], *const c2 = a.curve[2], *const c3 = a.curve[3];
    for (int c = 0; c < 8; c += 4) {
        v4 m1 = ld(state.hist[0] + c), m2 = ld(state.hist[1] + c), m3 = ld(state.hist[2] + c), m4 = ld(state.hist[3] + c);
        v4 e0 = ld(state.shaped[0] + c), e1 = ld(state.shaped[1] + c), e2 = ld(state.shaped[2] + c), e3 = ld(state.shaped[3] + c);
        for (int f = 0; f < a.frames; ++f) {
            const v4 m0 = ld(a.driven[f] + c);
            v4 x = add(offs, mul(w0, m0));
            x = add(x, mul(w1, m1));
            x = add(x, mul(w2, m2));
            x = add(x, mul(w3, m3));
            m4 = m3;
            m3 = m2;
            m2 = m1;
            m1 = m0;
            const __m128i idx = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(x, zero), bound));
            const v4 frac = sub(x, _mm_cvtepi32_ps(idx));
            const int i0 = _mm_cvtsi128_si32(idx), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0x55));
            const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xAA));
            const int i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(idx, 0xFF));
            const v4 pa = _mm_loadh_pi(_mm_loadl_pi(zero, pairAt(c0, i0)), pairAt(c1, i1));
            const v4 pb = _mm_loadh_pi(_mm_loadl_pi(zero, pairAt(c2, i2)), pairAt(c3, i3));
            const v4 value = _mm_shuffle_ps(pa, pb, _MM_SHUFFLE(2, 0, 2, 0));
            const v4 slope = _mm_shuffle_ps(pa, pb, _MM_SHUFFLE(3, 1, 3, 1));
            e3 = e2;
            e2 = e1;
            e1 = e0;
            e0 = add(value, mul(slope, frac));
            v4 acc = add(add(mul(k0, e0), mul(k1, e1)), add(mul(k2, e2), mul(k3, e3)));
            acc = add(acc, _mm_movehl_ps(acc, acc));
            acc = _mm_add_ss(acc, _mm_shuffle_ps(acc, acc, 0x55));
            a.clipped[f][c] = _mm_cvtss_f32(acc);
        }
        st(state.hist[0] + c, m1);
        st(state.hist[1] + c, m2);
        st(state.hist[2] + c, m3);
        st(state.hist[3] + c, m4);
        st(state.shaped[0] + c, e0);
        st(state.shaped[1] + c, e1);
        st(state.shaped[2] + c, e2);
        st(state.shaped[3] + c, e3);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TESSORA_SHREVIK_AVX2 1

// Four lanes repeated in both halves.
__attribute__((target("avx2"))) inline __m256 wide(const float* p) noexcept
{
    return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(p));
}

// The input stage of a channel pair, both channels in one eight-lane vector (a in lanes 0-3, b
// in 4-7): the lane inputs, the P one-poles' states and the clean delay.
struct alignas(32) PairInputs {
    float u[8], s[8], r[8];
};

// The input stage and the clipper of a pair in one eight-lane loop, so that the one-poles'
// latency hides under the clipper's work. Per lane the same operations in the same order as the
// four-lane input pass and clipPairSse (no fused multiply-adds), so both give the same samples.
__attribute__((target("avx2"))) void inputsAndClipAvx2(const PairClipArgs& a, PairClip& state, PairInputs& in,
                                                       float* current, const float* increment, const float* p,
                                                       const float* inA, const float* inB,
                                                       float (*delayed)[2]) noexcept
{
    const __m256 w0 = wide(a.interp[0]), w1 = wide(a.interp[1]), w2 = wide(a.interp[2]), w3 = wide(a.interp[3]);
    const __m256 k0 = wide(a.kernel[0]), k1 = wide(a.kernel[1]), k2 = wide(a.kernel[2]), k3 = wide(a.kernel[3]);
    const __m256 zero = _mm256_setzero_ps(), bound = wide(a.bound), offs = wide(a.offset);
    const __m128 zero4 = _mm_setzero_ps();
    const Pair *const c0 = a.curve[0], *const c1 = a.curve[1], *const c2 = a.curve[2], *const c3 = a.curve[3];
    const __m256 pp = wide(p), inc = wide(increment);
    __m256 cur = wide(current);
    __m256 u = _mm256_load_ps(in.u), s = _mm256_load_ps(in.s), r = _mm256_load_ps(in.r);
    __m256 m1 = _mm256_load_ps(state.hist[0]), m2 = _mm256_load_ps(state.hist[1]);
    __m256 m3 = _mm256_load_ps(state.hist[2]);
    // The fourth-newest input is only kept for the state: the newest four stay in memory.
    alignas(32) float recent[4][8];
    __m256 e0 = _mm256_load_ps(state.shaped[0]), e1 = _mm256_load_ps(state.shaped[1]);
    __m256 e2 = _mm256_load_ps(state.shaped[2]), e3 = _mm256_load_ps(state.shaped[3]);
    alignas(32) std::int32_t ix[8];
    float(*__restrict clipped)[8] = a.clipped;
    const int frames = a.frames;
    for (int f = 0; f < frames; ++f) {
        cur = _mm256_add_ps(cur, inc);
        const __m256 x1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(inA[f])), _mm_set1_ps(inB[f]), 1);
        u = _mm256_blend_ps(u, x1, 0x22);
        const __m256 h = _mm256_sub_ps(u, s);
        s = _mm256_add_ps(s, _mm256_mul_ps(pp, h));
        const __m256 g = _mm256_mul_ps(cur, h);
        // Clean delay (R1, R2, R3, R4) -> (R3, R1, R4, g1): R2 holds g1 of three frames before.
        r = _mm256_blend_ps(_mm256_permute_ps(r, _MM_SHUFFLE(3, 3, 0, 2)), _mm256_permute_ps(g, 0x55), 0x88);
        const __m128 rLo = _mm256_castps256_ps128(r), rHi = _mm256_extractf128_ps(r, 1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(delayed[f]), _mm_unpacklo_ps(rLo, rHi));
        u = _mm256_blend_ps(u, _mm256_permute_ps(h, 0x55), 0x11); // lane 0: the high-passed input, a frame late

        const __m256 m0 = _mm256_permute_ps(g, 0x00);
        __m256 x = _mm256_add_ps(offs, _mm256_mul_ps(w0, m0));
        x = _mm256_add_ps(x, _mm256_mul_ps(w1, m1));
        x = _mm256_add_ps(x, _mm256_mul_ps(w2, m2));
        x = _mm256_add_ps(x, _mm256_mul_ps(w3, m3));
        _mm256_store_ps(recent[f & 3], m0);
        m3 = m2;
        m2 = m1;
        m1 = m0;
        const __m256i idx = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(x, zero), bound));
        const __m256 frac = _mm256_sub_ps(x, _mm256_cvtepi32_ps(idx));
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), idx);
        // Read back as eight loads: cheaper than eight extractions.
        __asm__("" : "+m"(ix));
        const __m128 pa = _mm_loadh_pi(_mm_loadl_pi(zero4, pairAt(c0, ix[0])), pairAt(c1, ix[1]));
        const __m128 pb = _mm_loadh_pi(_mm_loadl_pi(zero4, pairAt(c2, ix[2])), pairAt(c3, ix[3]));
        const __m128 pc = _mm_loadh_pi(_mm_loadl_pi(zero4, pairAt(c0, ix[4])), pairAt(c1, ix[5]));
        const __m128 pd = _mm_loadh_pi(_mm_loadl_pi(zero4, pairAt(c2, ix[6])), pairAt(c3, ix[7]));
        const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(pa), pc, 1);
        const __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(pb), pd, 1);
        const __m256 value = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 slope = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        e3 = e2;
        e2 = e1;
        e1 = e0;
        e0 = _mm256_add_ps(value, _mm256_mul_ps(slope, frac));
        __m256 acc = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(k0, e0), _mm256_mul_ps(k1, e1)),
                                   _mm256_add_ps(_mm256_mul_ps(k2, e2), _mm256_mul_ps(k3, e3)));
        acc = _mm256_add_ps(acc, _mm256_permute_ps(acc, _MM_SHUFFLE(3, 2, 3, 2)));
        acc = _mm256_add_ps(acc, _mm256_permute_ps(acc, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm256_store_ps(clipped[f], acc);
    }
    const __m256 m4 = _mm256_load_ps(frames >= 4 ? recent[(frames - 4) & 3] : state.hist[3 - frames]);
    _mm_store_ps(current, _mm256_castps256_ps128(cur));
    _mm256_store_ps(in.u, u);
    _mm256_store_ps(in.s, s);
    _mm256_store_ps(in.r, r);
    _mm256_store_ps(state.hist[0], m1);
    _mm256_store_ps(state.hist[1], m2);
    _mm256_store_ps(state.hist[2], m3);
    _mm256_store_ps(state.hist[3], m4);
    _mm256_store_ps(state.shaped[0], e0);
    _mm256_store_ps(state.shaped[1], e1);
    _mm256_store_ps(state.shaped[2], e2);
    _mm256_store_ps(state.shaped[3], e3);
}

// Decided once, before main: the audio thread then reads a plain flag.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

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
    auto fetch = [&](int c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, sizeof(float) * static_cast<std::size_t>(frames));
        else
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(frames));
        return out;
    };
    int c = 0;
    for (; c + 1 < outChannels; c += 2) {
        if (c > 0)
            m_tb = start;
        float* a = fetch(c);
        float* b = fetch(c + 1);
        processPair(m_ch[c], m_ch[c + 1], a, b, frames);
    }
    if (c < outChannels) {
        if (c > 0)
            m_tb = start;
        float* out = fetch(c);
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

void BEffectShrevik::processPair(Channel& a, Channel& b, float* outA, float* outB, int frames) noexcept
{
    const v4 lane1 = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
    const v4 lane3 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const v4 p = ld(m_p);

    v4 cur = ld(m_tb.current);
    const v4 inc = ld(m_tb.increments);
    v4 uA = ld(a.laneIn), sA = ld(a.pState), rA = ld(a.cleanDelay);
    v4 uB = ld(b.laneIn), sB = ld(b.pState), rB = ld(b.cleanDelay);
    // The output stage's states of both channels side by side (a in lane 0, b in lane 1).
    v4 s2 = _mm_setr_ps(a.pState[2], b.pState[2], 0.0f, 0.0f);
    v4 t1 = _mm_setr_ps(a.qState[1], b.qState[1], 0.0f, 0.0f);
    v4 t2 = _mm_setr_ps(a.qState[2], b.qState[2], 0.0f, 0.0f);
    v4 mix = _mm_setr_ps(a.laneIn[2], b.laneIn[2], 0.0f, 0.0f);
    const v4 p2 = _mm_set1_ps(m_p[2]), q1 = _mm_set1_ps(m_q[1]), q2 = _mm_set1_ps(m_q[2]);
    v4 outGain = _mm_set1_ps(m_tb.current[kOutGain]);
    const v4 outInc = _mm_set1_ps(m_tb.increments[kOutGain]);

    PairClip clip;
    for (int k = 0; k < 4; ++k) {
        st(clip.hist[k], _mm_set1_ps(a.shaperIn[k]));
        st(clip.hist[k] + 4, _mm_set1_ps(b.shaperIn[k]));
        st(clip.shaped[k], ld(a.shaped[k]));
        st(clip.shaped[k] + 4, ld(b.shaped[k]));
    }

    // Three passes per piece as in processChannel; the two channels' inputs and outputs run side
    // by side, which hides their one-poles' latency, and the clipper takes both at once.
    alignas(32) float driven[kPiece][8], clipped[kPiece][8];
    alignas(16) float delayed[kPiece][2];
    PairClipArgs args{m_interp, m_kernel, m_bound, m_offset, m_curve, driven, clipped, 0};
#ifdef TESSORA_SHREVIK_AVX2
    const bool fused = kHaveAvx2;
#else
    const bool fused = false;
#endif
    alignas(16) float current[4];
    PairInputs ins;
    if (fused) {
        st(current, cur);
        st(ins.u, uA);
        st(ins.u + 4, uB);
        st(ins.s, sA);
        st(ins.s + 4, sB);
        st(ins.r, rA);
        st(ins.r + 4, rB);
    }
    for (int base = 0; base < frames; base += kPiece) {
        const int n = std::min(kPiece, frames - base);
        args.frames = n;
#ifdef TESSORA_SHREVIK_AVX2
        if (fused)
            inputsAndClipAvx2(args, clip, ins, current, m_tb.increments, m_p, outA + base, outB + base, delayed);
#endif
        for (int f = 0; !fused && f < n; ++f) {
            cur = add(cur, inc);
            uA = select(lane1, _mm_set1_ps(outA[base + f]), uA);
            uB = select(lane1, _mm_set1_ps(outB[base + f]), uB);
            const v4 hA = sub(uA, sA), hB = sub(uB, sB);
            sA = add(sA, mul(p, hA));
            sB = add(sB, mul(p, hB));
            const v4 gA = mul(cur, hA), gB = mul(cur, hB);
            rA = select(lane3, splat<1>(gA), _mm_shuffle_ps(rA, rA, _MM_SHUFFLE(3, 3, 0, 2)));
            rB = select(lane3, splat<1>(gB), _mm_shuffle_ps(rB, rB, _MM_SHUFFLE(3, 3, 0, 2)));
            st(driven[f], splat<0>(gA));
            st(driven[f] + 4, splat<0>(gB));
            _mm_storeh_pi(reinterpret_cast<__m64*>(delayed[f]), _mm_unpacklo_ps(rA, rB));
            uA = _mm_move_ss(uA, splat<1>(hA));
            uB = _mm_move_ss(uB, splat<1>(hB));
        }
        if (!fused)
            clipPairSse(args, clip);
        for (int f = 0; f < n; ++f) {
            const v4 h2 = sub(mix, s2);
            s2 = add(s2, mul(p2, h2));
            // The output gain follows the same ramp as in the input stage, addition for addition.
            outGain = add(outGain, outInc);
            const v4 g2 = mul(outGain, h2);
            const v4 y = _mm_unpacklo_ps(_mm_load_ss(&clipped[f][0]), _mm_load_ss(&clipped[f][4]));
            t1 = add(t1, mul(q1, sub(y, t1)));
            t2 = add(t2, mul(q2, sub(g2, t2)));
            mix = add(t1, _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(delayed[f])));
            _mm_store_ss(outA + base + f, t2);
            _mm_store_ss(outB + base + f, splat<1>(t2));
        }
    }

    if (fused) {
        cur = ld(current);
        uA = ld(ins.u);
        uB = ld(ins.u + 4);
        sA = ld(ins.s);
        sB = ld(ins.s + 4);
        rA = ld(ins.r);
        rB = ld(ins.r + 4);
    }
    st(m_tb.current, cur);
    for (int k = 0; k < 4; ++k) {
        a.shaperIn[k] = clip.hist[k][0];
        b.shaperIn[k] = clip.hist[k][4];
        st(a.shaped[k], ld(clip.shaped[k]));
        st(b.shaped[k], ld(clip.shaped[k] + 4));
    }
    st(a.pState, sA);
    st(b.pState, sB);
    a.pState[2] = lane<0>(s2);
    b.pState[2] = lane<1>(s2);
    st(a.cleanDelay, rA);
    st(b.cleanDelay, rB);
    a.qState[1] = lane<0>(t1);
    b.qState[1] = lane<1>(t1);
    a.qState[2] = lane<0>(t2);
    b.qState[2] = lane<1>(t2);
    st(a.laneIn, uA);
    st(b.laneIn, uB);
    a.laneIn[2] = a.laneIn[3] = lane<0>(mix);
    b.laneIn[2] = b.laneIn[3] = lane<1>(mix);
}
