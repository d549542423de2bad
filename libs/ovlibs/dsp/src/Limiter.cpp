#include "dsp/Limiter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace OV::DSP {

namespace {

// One-pole follower coefficient 1 - 1/(seconds x rate). Before a rate is known (rate 0) the
// follower takes each level at once (0) instead of an infinite coefficient.
float follower(float seconds, float rate) noexcept
{
    const float frames = seconds * rate;
    return frames > 0.0f ? 1.0f - 1.0f / frames : 0.0f;
}

} // namespace

Limiter::Limiter() noexcept
{
    m_Smoother.rampSteps = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    m_bVex = __builtin_cpu_supports("avx") != 0;
    m_bWide = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
#endif
    selectFramePath();
}

void Limiter::requestRamp() noexcept
{
    m_Smoother.startFlag = true;
    m_Smoother.state = AB::SmoothingToolbox<4>::kWaiting;
}

void Limiter::packCoefficients() noexcept
{
    const auto flip = [](float rise, float fall) {
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(rise) ^ std::bit_cast<std::uint32_t>(fall));
    };
    const auto word = [](float first, float second) {
        return std::bit_cast<double>(std::array<float, 2>{first, second});
    };
    const float slowFlip = flip(m_fSlowRise, m_fSlowFall);
    m_dFall = word(m_fFastFall, m_fSlowFall);
    m_dFlip = word(flip(m_fFastRise, m_fFastFall), slowFlip);
    m_dFlipInstant = word(0.0f, slowFlip);
}

void Limiter::takeTargets() noexcept
{
    std::copy(std::begin(m_Smoother.targets), std::end(m_Smoother.targets), std::begin(m_Smoother.current));
    requestRamp();
}

bool Limiter::onInit()
{
    m_fInputGainParam = 1.0f;
    m_fReleaseParam = 0.01f;
    m_fOutputGainParam = 1.0f;
    m_fReleaseTime = 0.01f;
    m_Smoother = {};
    m_Smoother.rampSteps = 0;
    return true;
}

bool Limiter::onSetSampleRate(float sampleRate, int blockLength)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate) || blockLength <= 0)
        return true;
    m_fSampleRate = sampleRate;
    m_Smoother.setRampTime(0.02f, sampleRate, blockLength);
    m_fFastFall = follower(m_fReleaseTime, sampleRate);
    m_fFastRise = follower(0.005f, sampleRate);
    m_fSlowFall = follower(3.0f, sampleRate);
    m_fSlowRise = follower(15.0f, sampleRate);
    packCoefficients();
    return true;
}

void Limiter::onResume()
{
    takeTargets();
    m_bSuspended = false;
}

void Limiter::onSuspend()
{
    m_bSuspended = true;
    takeTargets();
}

void Limiter::setParameter(unsigned index, float v)
{
    switch (index) {
    case 0:
        m_fInputGainParam = v;
        m_Smoother.targets[0] = dBToGain((1.0f - v) * 40.0f);
        requestRamp();
        break;
    case 1:
        m_fReleaseParam = v;
        m_fReleaseTime = 6.0f * v < 0.001f ? 0.001f : 6.0f * v;
        m_fFastFall = follower(m_fReleaseTime, m_fSampleRate);
        packCoefficients();
        break;
    case 2:
        m_fOutputGainParam = v;
        m_Smoother.targets[1] = dBToGain((1.0f - v) * -40.0f);
        requestRamp();
        break;
    case 3:
        m_bSideChain = v > 0.5f;
        selectFramePath();
        break;
    case 4:
        m_bInstantAttack = v >= 0.5f;
        selectFramePath();
        break;
    default: break;
    }
    if (m_bSuspended)
        takeTargets();
}

float Limiter::getParameter(unsigned index) const
{
    switch (index) {
    case 0: return m_fInputGainParam;
    case 1: return m_fReleaseParam;
    case 2: return m_fOutputGainParam;
    case 3: return m_bSideChain ? 1.0f : 0.0f;
    case 4: return m_bInstantAttack ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

float Limiter::levelDb(float x) noexcept
{
    using namespace limiter_detail;
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const LevelEntry& t = kLevelTable[bits >> (23 - kLevelBits) & (kLevelEntries - 1)];
    const float e = static_cast<float>(static_cast<std::int32_t>(bits >> 23) - 127);
    const float n = static_cast<float>(static_cast<std::int32_t>(bits & kLevelLowMask));
    const float head = e * kOctaveHigh + t.dB;
    const float series = n * t.a - n * n * t.b;
    return head + (e * kOctaveLow + series);
}

#if defined(__SSE2__)
namespace {

// The float pairs base[2k], base[2k + 1] of the four indexes k (each at least 0): the first floats
// in first, the second ones in second. The indexes leave the vector as two 64-bit halves that the
// integer units split; each two entries share one register through a low and a high half load
// (of 4-byte alignment), and two shuffles regroup all four.
struct Indexes {
    std::size_t i0, i1, i2, i3;
};

[[gnu::always_inline]] inline Indexes indexesOf(__m128i index) noexcept
{
#if defined(__x86_64__)
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(index));
    const auto hi = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(index, index)));
    return {static_cast<std::uint32_t>(lo), lo >> 32, static_cast<std::uint32_t>(hi), hi >> 32};
#else
    alignas(16) std::uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return {at[0], at[1], at[2], at[3]};
#endif
}

[[gnu::always_inline]] inline void loadPairs(const float* base, __m128i index, __m128& first, __m128& second) noexcept
{
    const Indexes k = indexesOf(index);
    const float *const p0 = base + 2 * k.i0, *const p1 = base + 2 * k.i1, *const p2 = base + 2 * k.i2,
                *const p3 = base + 2 * k.i3;
    const auto pair = [](const float* x, const float* y) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x)),
                            reinterpret_cast<const __m64*>(y));
    };
    const __m128 e01 = pair(p0, p1), e23 = pair(p2, p3); // a0 b0 a1 b1, a2 b2 a3 b3
    first = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1));
}

// Limiter::levelDb4, inline in the block loop: a call there would spill every live vector register
// around it (the ABI keeps none across a call).
[[gnu::always_inline]] inline __m128 levelDb4Inline(__m128 x) noexcept
{
    using namespace limiter_detail;
    static_assert(sizeof(LevelEntry) == 4 * sizeof(float));
    const __m128i bits = _mm_castps_si128(x);
    // The four entries as rows, their first three columns regrouped.
    const Indexes k =
        indexesOf(_mm_and_si128(_mm_srli_epi32(bits, 23 - kLevelBits), _mm_set1_epi32(kLevelEntries - 1)));
    const __m128 r0 = _mm_load_ps(&kLevelTable[k.i0].dB), r1 = _mm_load_ps(&kLevelTable[k.i1].dB);
    const __m128 r2 = _mm_load_ps(&kLevelTable[k.i2].dB), r3 = _mm_load_ps(&kLevelTable[k.i3].dB);
    const __m128 lo01 = _mm_unpacklo_ps(r0, r1), lo23 = _mm_unpacklo_ps(r2, r3); // dB dB a a
    const __m128 hi01 = _mm_unpackhi_ps(r0, r1), hi23 = _mm_unpackhi_ps(r2, r3); // b b - -
    const __m128 dB = _mm_movelh_ps(lo01, lo23), a = _mm_movehl_ps(lo23, lo01), b = _mm_movelh_ps(hi01, hi23);
    const __m128 n = _mm_cvtepi32_ps(_mm_and_si128(bits, _mm_set1_epi32(kLevelLowMask)));
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127)));
    const __m128 head = _mm_add_ps(_mm_mul_ps(e, _mm_set1_ps(kOctaveHigh)), dB);
    const __m128 series = _mm_sub_ps(_mm_mul_ps(n, a), _mm_mul_ps(_mm_mul_ps(n, n), b));
    return _mm_add_ps(head, _mm_add_ps(_mm_mul_ps(e, _mm_set1_ps(kOctaveLow)), series));
}

// Limiter::limitingGain on four lanes: the same operations lane by lane, the entry read per lane
// (its c and slope as one pair); inline for the same reason.
[[gnu::always_inline]] inline __m128 limitingGain4(__m128 top) noexcept
{
    using namespace limiter_detail;
    static_assert(sizeof(GainEntry) == 4 * sizeof(float));
    const __m128 y = _mm_min_ps(_mm_setzero_ps(), _mm_mul_ps(top, _mm_set1_ps(-kGainSteps)));
    const __m128 inside = _mm_cmpgt_ps(y, _mm_set1_ps(-1201.0f));
    // Entry 0 where the lane's gain is 0, so that every index read is in the table; pairs of
    // floats counted from c[1], two to an entry.
    const __m128i j = _mm_and_si128(_mm_add_epi32(_mm_cvttps_epi32(y), _mm_set1_epi32(1200)), _mm_castps_si128(inside));
    __m128 c, slope;
    loadPairs(&kGainTable[0].c[1], _mm_slli_epi32(j, 1), c, slope);
    return _mm_and_ps(inside, _mm_add_ps(c, _mm_mul_ps(y, slope)));
}

} // namespace

__m128 Limiter::levelDb4(__m128 x) noexcept
{
    return levelDb4Inline(x);
}
#endif

template <bool SideChain, bool InstantAttack, bool Follow>
[[gnu::always_inline]] inline void Limiter::processBlock(const float* const* in, float* const* out, unsigned frames,
                                                         [[maybe_unused]] float scale,
                                                         [[maybe_unused]] OutputFollowers* followers) noexcept
{
    const float* detL = in[SideChain ? 2 : 0];
    const float* detR = in[SideChain ? 3 : 1];
    const float* inL = in[0];
    const float* inR = in[1];
    float* outL = out[0];
    float* outR = out[1];
    unsigned i = 0;
#if defined(__SSE2__)
    // Four frames at a time: their levels in the four lanes (the logarithms side by side), the
    // followers frame by frame in two lanes, then the four gains applied. The loop is pipelined:
    // while the followers' chain runs through one group, the next group's levels and the previous
    // group's gains are issued beside it, so the processor need not look a whole group ahead to
    // find work. Each group's inputs are read before its outputs are written, so in and out may be
    // the same arrays.
#if defined(__x86_64__) || defined(__i386__)
    [[maybe_unused]] __m128d meter = _mm_setzero_pd(), attack = meter, release = meter;
    if constexpr (Follow) {
        meter = followers->envelope;
        attack = followers->attack;
        release = followers->release;
    }
    // One follower step per frame, the lanes' magnitudes as doubles (generic, so that only the
    // AVX-512VL entry, which calls it, builds it).
    [[maybe_unused]] const auto meterStep = [&](auto pair) __attribute__((always_inline)) {
        const __m128d v = _mm_cvtps_pd(pair);
        const __m128d up = _mm_cmpgt_pd(v, meter);
        const __m128d c = _mm_or_pd(_mm_and_pd(up, attack), _mm_andnot_pd(up, release));
        meter = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(meter, v), c), v);
    };
#endif
    __m128 cur = _mm_load_ps(m_Smoother.current);
    const __m128 inc = _mm_load_ps(m_Smoother.increments);
    __m128 env = loadEnv();
    const __m128 fall = loadWord(m_dFall);
    const __m128 flip = loadWord(InstantAttack ? m_dFlipInstant : m_dFlip);
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(1e-12f), floor = _mm_set1_ps(kLevelFloor);
    const __m128 lo = _mm_set1_ps(-kClip), hi = _mm_set1_ps(kClip);
    struct Group {
        __m128 gIn, gOut, l, r, level;
    };
    // The smoother's four advances (lane 0 of each the input gain, lane 1 the output gain), the
    // group's inputs and its levels.
    const auto load = [&](unsigned at) __attribute__((always_inline)) {
        const __m128 c1 = _mm_add_ps(cur, inc), c2 = _mm_add_ps(c1, inc), c3 = _mm_add_ps(c2, inc);
        cur = _mm_add_ps(c3, inc);
        const __m128 u12 = _mm_unpacklo_ps(c1, c2), u34 = _mm_unpacklo_ps(c3, cur);
        Group g;
        g.gIn = _mm_movelh_ps(u12, u34);
        g.gOut = _mm_movehl_ps(u34, u12);
        const __m128 mL = _mm_andnot_ps(sign, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(detL + at), g.gIn), tiny));
        const __m128 mR = _mm_andnot_ps(sign, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(detR + at), g.gIn), tiny));
        g.level = levelDb4Inline(_mm_max_ps(_mm_max_ps(mR, mL), floor));
        g.l = _mm_loadu_ps(inL + at);
        g.r = _mm_loadu_ps(inR + at);
        return g;
    };
    // The followers through the group's four frames; of each frame max(slow, fast).
    const auto follow = [&](__m128 level) __attribute__((always_inline)) {
        const __m128 e0 = Limiter::followers<InstantAttack>(env, _mm_shuffle_ps(level, level, 0x00), fall, flip);
        const __m128 e1 = Limiter::followers<InstantAttack>(e0, _mm_shuffle_ps(level, level, 0x55), fall, flip);
        const __m128 e2 = Limiter::followers<InstantAttack>(e1, _mm_shuffle_ps(level, level, 0xaa), fall, flip);
        env = Limiter::followers<InstantAttack>(e2, _mm_shuffle_ps(level, level, 0xff), fall, flip);
        const __m128 f01 = _mm_unpacklo_ps(e0, e1), f23 = _mm_unpacklo_ps(e2, env);
        return _mm_max_ps(_mm_movelh_ps(f01, f23), _mm_movehl_ps(f23, f01));
    };
    // The gains limitingGain(top) applied and written.
    const auto apply = [&](const Group& g, __m128 top, unsigned at) __attribute__((always_inline)) {
        // At or below 0 dB in all four (nearly always) every gain is 1.
        const __m128 gain = __builtin_expect(_mm_movemask_ps(_mm_cmple_ps(top, _mm_setzero_ps())) == 0xF, 1)
                                ? _mm_set1_ps(1.0f)
                                : limitingGain4(top);
        // (x a) g_out G in this order, as the frame path.
        __m128 ol = g.l, orr = g.r;
        if constexpr (SideChain) {
            ol = _mm_mul_ps(ol, g.gIn);
            orr = _mm_mul_ps(orr, g.gIn);
        }
        ol = _mm_mul_ps(_mm_mul_ps(ol, g.gOut), gain);
        orr = _mm_mul_ps(_mm_mul_ps(orr, g.gOut), gain);
        ol = _mm_min_ps(_mm_max_ps(ol, lo), hi);
        orr = _mm_min_ps(_mm_max_ps(orr, lo), hi);
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Follow) {
            ol = _mm_mul_ps(ol, _mm_set1_ps(scale));
            orr = _mm_mul_ps(orr, _mm_set1_ps(scale));
            const __m128 pairs01 = _mm_andnot_ps(sign, _mm_unpacklo_ps(ol, orr));
            const __m128 pairs23 = _mm_andnot_ps(sign, _mm_unpackhi_ps(ol, orr));
            meterStep(pairs01);
            meterStep(_mm_movehl_ps(pairs01, pairs01));
            meterStep(pairs23);
            meterStep(_mm_movehl_ps(pairs23, pairs23));
        }
#endif
        _mm_storeu_ps(outL + at, ol);
        _mm_storeu_ps(outR + at, orr);
    };
    if (frames >= 4) {
        Group prev = load(0);
        __m128 top = follow(prev.level);
        i = 4;
        if (frames >= 8) {
            Group g = load(4);
            for (; i + 8 <= frames; i += 4) {
                // The next group's loads first: issued early, they wait less on the loads
                // behind the chain (about 3 % over the chain first).
                const Group next = load(i + 4);
                const __m128 t = follow(g.level);
                apply(prev, top, i - 4);
                top = t;
                prev = g;
                g = next;
            }
            const __m128 t = follow(g.level);
            apply(prev, top, i - 4);
            top = t;
            prev = g;
            i += 4;
        }
        apply(prev, top, i - 4);
    }
    _mm_store_ps(m_Smoother.current, cur);
    storeEnv(env);
#endif
    for (; i < frames; ++i) {
        frame<SideChain, InstantAttack>(detL + i, detR + i, inL + i, inR + i, outL + i, outR + i);
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (Follow) {
            outL[i] *= scale;
            outR[i] *= scale;
            meterStep(_mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_setr_ps(outL[i], outR[i], 0.0f, 0.0f)));
        }
#endif
    }
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (Follow)
        followers->envelope = meter;
#endif
}

template <bool SideChain, bool InstantAttack>
void Limiter::process(const float* const* in, float* const* out, unsigned frames) noexcept
{
    processBlock<SideChain, InstantAttack>(in, out, frames);
}

#if defined(__x86_64__) || defined(__i386__)
template <bool SideChain, bool InstantAttack>
__attribute__((target("avx512f,avx512vl"))) void Limiter::processWide(const float* const* in, float* const* out,
                                                                       unsigned frames) noexcept
{
    processBlock<SideChain, InstantAttack>(in, out, frames);
}

template <bool InstantAttack>
__attribute__((target("avx512f,avx512vl"))) void Limiter::processWideFollow(float* left, float* right, unsigned frames,
                                                                             float scale,
                                                                             OutputFollowers& followers) noexcept
{
    const float* in[2] = {left, right};
    float* out[2] = {left, right};
    processBlock<false, InstantAttack, true>(in, out, frames, scale, &followers);
}

void Limiter::processScaledAndFollow(float* left, float* right, unsigned frames, float scale,
                                     OutputFollowers& followers) noexcept
{
    if (m_bInstantAttack)
        processWideFollow<true>(left, right, frames, scale, followers);
    else
        processWideFollow<false>(left, right, frames, scale, followers);
}

template <bool SideChain, bool InstantAttack>
__attribute__((target("avx"))) void Limiter::processFrameVex(Limiter& self, const float* const* in,
                                                              float* const* out) noexcept
{
    self.processFrame<SideChain, InstantAttack>(in, out);
}

template <bool SideChain, bool InstantAttack>
__attribute__((target("avx512f,avx512vl"))) void Limiter::processFrameWide(Limiter& self, const float* const* in,
                                                                            float* const* out) noexcept
{
    self.processFrame<SideChain, InstantAttack>(in, out);
}
#endif

void Limiter::selectFramePath() noexcept
{
    const bool key = m_bSideChain && m_bKeyInputs;
#if defined(__x86_64__) || defined(__i386__)
    if (m_bWide)
        m_pBlock = key ? (m_bInstantAttack ? &Limiter::processWide<true, true> : &Limiter::processWide<true, false>)
                       : (m_bInstantAttack ? &Limiter::processWide<false, true> : &Limiter::processWide<false, false>);
    else
#endif
        m_pBlock = key ? (m_bInstantAttack ? &Limiter::process<true, true> : &Limiter::process<true, false>)
                       : (m_bInstantAttack ? &Limiter::process<false, true> : &Limiter::process<false, false>);
#if defined(__x86_64__) || defined(__i386__)
    if (m_bWide) {
        m_pFrame = key ? (m_bInstantAttack ? &Limiter::processFrameWide<true, true> : &Limiter::processFrameWide<true, false>)
                       : (m_bInstantAttack ? &Limiter::processFrameWide<false, true> : &Limiter::processFrameWide<false, false>);
        return;
    }
    if (m_bVex) {
        m_pFrame = key ? (m_bInstantAttack ? &Limiter::processFrameVex<true, true> : &Limiter::processFrameVex<true, false>)
                       : (m_bInstantAttack ? &Limiter::processFrameVex<false, true> : &Limiter::processFrameVex<false, false>);
        return;
    }
#endif
    m_pFrame = key ? (m_bInstantAttack ? &Limiter::processFrameCall<true, true> : &Limiter::processFrameCall<true, false>)
                   : (m_bInstantAttack ? &Limiter::processFrameCall<false, true> : &Limiter::processFrameCall<false, false>);
}

template <bool SideChain, bool InstantAttack>
void Limiter::processFrameCall(Limiter& self, const float* const* in, float* const* out) noexcept
{
    self.processFrame<SideChain, InstantAttack>(in, out);
}

void Limiter::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (in == nullptr || out == nullptr)
        return;
    // The paths the switches chose when they were set: one call, the one-frame path's reached
    // without a taken jump.
    if (__builtin_expect(frames == 1, 1))
        return m_pFrame(*this, in, out);
    if (frames == 0)
        return;
    (this->*m_pBlock)(in, out, frames);
}

} // namespace OV::DSP
