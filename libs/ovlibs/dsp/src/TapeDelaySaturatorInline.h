#pragma once
// The Tape saturator's shapers and its halves in lanes, inline: the saturator's own entry points
// and the delay unit's wide Tape frame both expand them, so that frame runs the saturators' halves
// without a call each (the calls saved and restored the frame's registers around them).

#include "dsp/SelectGreater.h"
#include "dsp/TapeDelaySaturator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace OV::DSP::TapeDelaySaturatorDetail {

using Shaper = SineSaturator<4>;

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
// sin x ~ x + x^3 (c3 + c5 x^2 + c7 x^4) on [-pi/2, pi/2], minimax: within 1e-6 of the sine
// (the longer series of the generic saturator is within 1.4e-6), in three fused steps where that
// series takes eleven roundings in a row. The three shaper evaluations sit on the chain that each
// sample waits for, so their length is the saturator's speed.
constexpr float kSin3 = -1.666568071e-01f;
constexpr float kSin5 = 8.312365972e-03f;
constexpr float kSin7 = -1.849218097e-04f;

inline float sinShort(float x) noexcept
{
    const float d = x * x;
    return std::fma(x * d, std::fma(std::fma(kSin7, d, kSin5), d, kSin3), x);
}

// The shaper's sum of sines, sum a_j sin(j t) for j = 1 ... 4, as a polynomial in sin t and
// cos t (sin 2t = 2 s k, sin 3t = s (3 - 4 s^2), sin 4t = 4 s k (1 - 2 s^2)):
// s ((p0 + p1 s^2) + k (q0 + q1 s^2)); and sum b_j cos(j t) in cos t alone:
// k (r0 + r1 k^2) + (t0 + k^2 (t1 + t2 k^2)). One sine and one cosine of pi u replace the four
// folded sines of the generic saturator and their sum, on a shorter chain. Every
// SineSaturator<4> solves the same system, so one set of terms serves all of them.
struct SineSums {
    float p0, p1, q0, q1, r0, r1, t0, t1, t2;
};

inline SineSums sumsOf(const Shaper& s) noexcept
{
    const float* a = s.a;
    const float* b = s.b;
    return SineSums{a[0] + 3.0f * a[2], -4.0f * a[2], 2.0f * a[1] + 4.0f * a[3], -8.0f * a[3],
                    b[0] - 3.0f * b[2], 4.0f * b[2], b[3] - b[1], 2.0f * b[1] - 8.0f * b[3], 8.0f * b[3]};
}

// Set on first use, so that no other unit's static initialisation meets it unset.
inline const SineSums& sums() noexcept
{
    static const SineSums terms = sumsOf(Shaper{});
    return terms;
}

// pi c for c in [-1, 1] onto [-pi/2, pi/2] by symmetry, for its sine; cos x = sin(pi/2 - |x|).
inline float sineArgument(float t) noexcept
{
    return t > kHalfPi ? kPi - t : (t < -kHalfPi ? -kPi - t : t);
}

inline float cosineArgument(float t) noexcept
{
    return kHalfPi - std::abs(t);
}

// The shaper's f(u), u clamped to [-1, 1].
inline float shape(const SineSums& m, float u) noexcept
{
    const float c = std::clamp(u, -1.0f, 1.0f);
    const float t = kPi * c;
    const float sn = sinShort(sineArgument(t));
    const float k = sinShort(cosineArgument(t));
    const float q = sn * sn;
    return std::fma(sn, std::fma(k, std::fma(q, m.q1, m.q0), std::fma(q, m.p1, m.p0)), c);
}

// sum b_j cos(j pi u) from k = cos(pi u).
inline float cosineSum(const SineSums& m, float k) noexcept
{
    const float p = k * k;
    return std::fma(k, std::fma(p, m.r1, m.r0), std::fma(p, std::fma(p, m.t2, m.t1), m.t0));
}

// The shaper's F(u), continued linearly beyond +-1.
inline float finishAntiderivative(const Shaper& s, float u, float cosines) noexcept
{
    if (u > 1.0f)
        return s.extension + u;
    if (u < -1.0f)
        return s.extension - u;
    return 0.5f * u * u - cosines - s.antiderivativeOffset;
}

inline float antiderivativeOf(const Shaper& s, const SineSums& m, float u) noexcept
{
    if (u > 1.0f || u < -1.0f)
        return finishAntiderivative(s, u, 0.0f);
    return finishAntiderivative(s, u, cosineSum(m, sinShort(cosineArgument(kPi * u))));
}

// The anti-aliased step from the previous input to z, given F(z); the near-equal step takes f(z).
// The quotient by the step is a product with its inverse, which is ready long before F(z) is.
inline float adaaStep(Shaper& o, const SineSums& m, float z, float F) noexcept
{
    const float d = z - o.previousInput;
    const float w = std::abs(d) < 1e-4f ? shape(m, z) : (F - o.previousAntiderivative) * (1.0f / d);
    o.previousAntiderivative = F;
    o.previousInput = z;
    return w;
}

#if defined(__x86_64__) || defined(__i386__)
// Both channels' sines and cosines in the lanes of one register: the same single-precision
// operations per lane as the scalar shape and antiderivativeOf above (fused where those call
// std::fma), so the same results.
#define TAPE_WIDE __attribute__((target("avx,fma")))
// For the block's stages, lambdas that take neither the function's target nor its inlining.
#define TAPE_WIDE_INLINE __attribute__((target("avx,fma"), always_inline))

// The steps of shape and antiderivativeOf above on both channels in 128-bit lanes.
TAPE_WIDE inline __m128 sinShort4(__m128 x) noexcept
{
    const __m128 d = _mm_mul_ps(x, x);
    const __m128 q = _mm_fmadd_ps(_mm_fmadd_ps(_mm_set1_ps(kSin7), d, _mm_set1_ps(kSin5)), d, _mm_set1_ps(kSin3));
    return _mm_fmadd_ps(_mm_mul_ps(x, d), q, x);
}

// f(u) of both channels: lanes 0-1 the sine arguments, 2-3 the cosine arguments, of left and right.
TAPE_WIDE inline __m128 shapePair(const SineSums& m, float ul, float ur) noexcept
{
    const __m128 c2 = _mm_unpacklo_ps(_mm_set_ss(std::clamp(ul, -1.0f, 1.0f)), _mm_set_ss(std::clamp(ur, -1.0f, 1.0f)));
    const __m128 t = _mm_mul_ps(_mm_set1_ps(kPi), _mm_movelh_ps(c2, c2));
    const __m128 above = _mm_cmpgt_ps(t, _mm_set1_ps(kHalfPi));
    const __m128 below = _mm_cmplt_ps(t, _mm_set1_ps(-kHalfPi));
    const __m128 up = _mm_sub_ps(_mm_set1_ps(kPi), t);
    const __m128 down = _mm_sub_ps(_mm_set1_ps(-kPi), t);
    // Variable blends by the intrinsic: one step each on the state's chain, where the masks'
    // and/or took two (GCC 12 turns a ?: on the lanes into a branch per lane).
    const __m128 lower = _mm_blendv_ps(t, down, below);
    const __m128 sineArg = _mm_blendv_ps(lower, up, above);
    const __m128 cosineArg = _mm_sub_ps(_mm_set1_ps(kHalfPi), _mm_andnot_ps(_mm_set1_ps(-0.0f), t));
    const __m128 y = sinShort4(_mm_blend_ps(sineArg, cosineArg, 0b1100));
    const __m128 k = _mm_movehl_ps(y, y);
    const __m128 q = _mm_mul_ps(y, y);
    const __m128 inner = _mm_fmadd_ps(k, _mm_fmadd_ps(q, _mm_set1_ps(m.q1), _mm_set1_ps(m.q0)),
                                      _mm_fmadd_ps(q, _mm_set1_ps(m.p1), _mm_set1_ps(m.p0)));
    return _mm_fmadd_ps(y, inner, c2);
}

TAPE_WIDE inline float lane0(__m128 v) noexcept
{
    return _mm_cvtss_f32(v);
}

TAPE_WIDE inline float lane1(__m128 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

// F(u) of both channels; beyond +-1 the linear continuation (its lanes' cosines go unused).
TAPE_WIDE inline void antiderivativePair(const SineSums& m, const Shaper& sl, const Shaper& sr, float ul, float ur,
                                         float& Fl, float& Fr) noexcept
{
    const __m128 t = _mm_mul_ps(_mm_set1_ps(kPi), _mm_unpacklo_ps(_mm_set_ss(ul), _mm_set_ss(ur)));
    const __m128 k = sinShort4(_mm_sub_ps(_mm_set1_ps(kHalfPi), _mm_andnot_ps(_mm_set1_ps(-0.0f), t)));
    const __m128 p = _mm_mul_ps(k, k);
    const __m128 sum =
        _mm_fmadd_ps(k, _mm_fmadd_ps(p, _mm_set1_ps(m.r1), _mm_set1_ps(m.r0)),
                     _mm_fmadd_ps(p, _mm_fmadd_ps(p, _mm_set1_ps(m.t2), _mm_set1_ps(m.t1)), _mm_set1_ps(m.t0)));
    Fl = finishAntiderivative(sl, ul, lane0(sum));
    Fr = finishAntiderivative(sr, ur, lane1(sum));
}

// What a pair's front hands its back: the filter's coefficient, the state update's shaper input and
// the output shaper's input, per channel. Held in registers by the delay unit's wide frame: through
// the saturators' fields, the line stores between the halves could alias them, and the back waited
// for them to come back from memory.
struct PairFront {
    float gainL, gainR, updateL, updateR, outputL, outputR;
};

// process on two saturators with the shapers of both in shared lanes: per channel the operations
// of run in the same order, so the same results. The front ends at the filter's output, the back
// finishes the frame.
TAPE_WIDE inline PairFront pairFrontLocal(TapeDelaySaturator& L, TapeDelaySaturator& R, float l, float r) noexcept
{
    // Taken once, before any value is live: a call in between spills them all.
    const SineSums& m = sums();
    // Named values per channel rather than two-entry arrays: GCC stored such pairs with one
    // 64-bit move and read them back one by one, a forwarding stall on the chain.
    struct Channel {
        float xd, E;
    };
    const auto enter = [](TapeDelaySaturator& k, float x) {
        Channel h{};
        h.xd = x * k.drive;
        const float n = k.noise.next();
        k.noiseLowpass = (k.noiseLowpass - n) * k.noiseCoefficient + n;
        const float a = std::abs(h.xd);
        const float e = selectGreater(a, k.envelope, k.attackCoefficient, k.releaseCoefficient);
        k.envelope = (k.envelope - a) * e + a;
        h.E = 4.0f * k.envelope + 1e-6f;
        return h;
    };
    const auto filter = [](const TapeDelaySaturator& k, const Channel& h, float f, float& gain, float& update,
                           float& output) {
        const float G = std::fma(f, 1.0f / h.E, 0.1f);
        const float v = k.noiseLowpass * k.noiseLevel + (1.0f + k.noiseModulationDepth * k.noiseLowpass) * h.xd;
        const float y = std::fma(G, v, k.s) / (1.0f + G);
        gain = G;
        output = y * (0.5f * k.outputShaper.inputGain);
        update = k.levelShaper.inputGain * (v - y);
    };
    const Channel hl = enter(L, l);
    const Channel hr = enter(R, r);
    const __m128 level = shapePair(m, L.levelShaper.inputGain * hl.E, R.levelShaper.inputGain * hr.E);
    PairFront h;
    filter(L, hl, lane0(level), h.gainL, h.updateL, h.outputL);
    filter(R, hr, lane1(level), h.gainR, h.updateR, h.outputR);
    return h;
}

TAPE_WIDE inline void pairBackLocal(TapeDelaySaturator& L, TapeDelaySaturator& R, const PairFront& h, float& l,
                                    float& r) noexcept
{
    const SineSums& m = sums();
    const auto leave = [&m](TapeDelaySaturator& k, float G, float z, float f, float F) {
        k.s = k.s + 2.0f * G * f;
        const float w = adaaStep(k.outputShaper, m, z, F);
        k.bandPass.tick(2.0f * k.makeup * w);
        return k.bandPass.damp * k.bandPass.bandOut;
    };
    const __m128 update = shapePair(m, h.updateL, h.updateR);
    float Fl, Fr;
    antiderivativePair(m, L.outputShaper, R.outputShaper, h.outputL, h.outputR, Fl, Fr);
    l = leave(L, h.gainL, h.outputL, lane0(update), Fl);
    r = leave(R, h.gainR, h.outputR, lane1(update), Fr);
}

// The halves through the saturators' fields, for owners that run them apart.
TAPE_WIDE inline void pairFrontWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float l, float r) noexcept
{
    const PairFront h = pairFrontLocal(L, R, l, r);
    L.frontGain = h.gainL;
    L.frontOutput = h.outputL;
    L.frontUpdate = h.updateL;
    R.frontGain = h.gainR;
    R.frontOutput = h.outputR;
    R.frontUpdate = h.updateR;
}

TAPE_WIDE inline void pairBackWide(TapeDelaySaturator& L, TapeDelaySaturator& R, float& l, float& r) noexcept
{
    const PairFront h{L.frontGain, R.frontGain, L.frontUpdate, R.frontUpdate, L.frontOutput, R.frontOutput};
    pairBackLocal(L, R, h, l, r);
}
// The steps of shape and antiderivativeOf in eight lanes, for the block form below.
TAPE_WIDE inline __m256 sinShort8(__m256 x) noexcept
{
    const __m256 d = _mm256_mul_ps(x, x);
    const __m256 q =
        _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_set1_ps(kSin7), d, _mm256_set1_ps(kSin5)), d, _mm256_set1_ps(kSin3));
    return _mm256_fmadd_ps(_mm256_mul_ps(x, d), q, x);
}

// std::clamp(u, -1, 1) per lane, a not-a-number kept as the comparisons keep it.
TAPE_WIDE inline __m256 clampUnit8(__m256 u) noexcept
{
    return _mm256_max_ps(_mm256_set1_ps(-1.0f), _mm256_min_ps(_mm256_set1_ps(1.0f), u));
}

TAPE_WIDE inline __m256 shape8(const SineSums& m, __m256 u) noexcept
{
    const __m256 c = clampUnit8(u);
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(kPi), c);
    const __m256 lower = _mm256_blendv_ps(t, _mm256_sub_ps(_mm256_set1_ps(-kPi), t),
                                          _mm256_cmp_ps(t, _mm256_set1_ps(-kHalfPi), _CMP_LT_OQ));
    const __m256 sineArg =
        _mm256_blendv_ps(lower, _mm256_sub_ps(_mm256_set1_ps(kPi), t), _mm256_cmp_ps(t, _mm256_set1_ps(kHalfPi), _CMP_GT_OQ));
    const __m256 sn = sinShort8(sineArg);
    const __m256 k = sinShort8(_mm256_sub_ps(_mm256_set1_ps(kHalfPi), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), t)));
    const __m256 q = _mm256_mul_ps(sn, sn);
    const __m256 inner = _mm256_fmadd_ps(k, _mm256_fmadd_ps(q, _mm256_set1_ps(m.q1), _mm256_set1_ps(m.q0)),
                                         _mm256_fmadd_ps(q, _mm256_set1_ps(m.p1), _mm256_set1_ps(m.p0)));
    return _mm256_fmadd_ps(sn, inner, c);
}

// shapePair on lanes 0 and 1 of u.
TAPE_WIDE inline __m128 shapeLanes(const SineSums& m, __m128 u) noexcept
{
    // Inside -1 ... 1 (nearly always) the clamp gives u back: the branch takes it off the
    // filter's chain.
    __m128 c2 = u;
    if (_mm_movemask_ps(_mm_cmpnle_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), u), _mm_set1_ps(1.0f))) & 3) [[unlikely]]
        c2 = _mm_max_ps(_mm_set1_ps(-1.0f), _mm_min_ps(_mm_set1_ps(1.0f), u));
    // Within pi/2 the sine's argument is t itself, and the branch takes the fold off the chain;
    // beyond it either way pi - t or -pi - t, that pi taking c2's sign: one blend.
    const __m128 t = _mm_mul_ps(_mm_set1_ps(kPi), c2);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), t);
    const __m128 fold = _mm_cmpgt_ps(magnitude, _mm_set1_ps(kHalfPi));
    __m128 sineArg = t;
    if (_mm_movemask_ps(fold) & 3) {
        const __m128 pi = _mm_or_ps(_mm_set1_ps(kPi), _mm_and_ps(_mm_set1_ps(-0.0f), c2));
        sineArg = _mm_blendv_ps(t, _mm_sub_ps(pi, t), fold);
    }
    // The sine and the cosine each in a register of its own: putting the arguments side by side
    // and taking the cosine out again were two shuffles on the chain.
    const __m128 cosineArg = _mm_sub_ps(_mm_set1_ps(kHalfPi), magnitude);
    const __m128 y = sinShort4(sineArg);
    const __m128 k = sinShort4(cosineArg);
    const __m128 q = _mm_mul_ps(y, y);
    const __m128 inner = _mm_fmadd_ps(k, _mm_fmadd_ps(q, _mm_set1_ps(m.q1), _mm_set1_ps(m.q0)),
                                      _mm_fmadd_ps(q, _mm_set1_ps(m.p1), _mm_set1_ps(m.p0)));
    return _mm_fmadd_ps(y, inner, c2);
}

// F(u) in eight lanes, lanes alternating left and right (the shapers' own terms per lane).
TAPE_WIDE inline __m256 antiderivative8(const SineSums& m, __m256 u, __m256 extension, __m256 offset) noexcept
{
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(kPi), u);
    const __m256 k = sinShort8(_mm256_sub_ps(_mm256_set1_ps(kHalfPi), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), t)));
    const __m256 p = _mm256_mul_ps(k, k);
    const __m256 sum = _mm256_fmadd_ps(
        k, _mm256_fmadd_ps(p, _mm256_set1_ps(m.r1), _mm256_set1_ps(m.r0)),
        _mm256_fmadd_ps(p, _mm256_fmadd_ps(p, _mm256_set1_ps(m.t2), _mm256_set1_ps(m.t1)), _mm256_set1_ps(m.t0)));
    const __m256 inside = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), u), u), sum), offset);
    const __m256 above = _mm256_cmp_ps(u, _mm256_set1_ps(1.0f), _CMP_GT_OQ);
    const __m256 below = _mm256_cmp_ps(u, _mm256_set1_ps(-1.0f), _CMP_LT_OQ);
    const __m256 r = _mm256_blendv_ps(inside, _mm256_sub_ps(extension, u), below);
    return _mm256_blendv_ps(r, _mm256_add_ps(extension, u), above);
}

TAPE_WIDE inline __m256 alternating(float left, float right) noexcept
{
    return _mm256_setr_ps(left, right, left, right, left, right, left, right);
}

TAPE_WIDE inline __m128 lanePair(const float* p) noexcept
{
    return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}

TAPE_WIDE inline void storePair(float* p, __m128 v) noexcept
{
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
}

// Four frames' pairs that storePair has just stored one by one, a load each: a load over several
// stores takes nothing from them until they have left the store queue.
TAPE_WIDE inline __m256 fourPairs(const float* p) noexcept
{
    const auto two = [p](int at) {
        return _mm_loadh_pd(_mm_load_sd(reinterpret_cast<const double*>(p + at)),
                            reinterpret_cast<const double*>(p + at + 2));
    };
    return _mm256_castpd_ps(_mm256_set_m128d(two(4), two(0)));
}

// A group whose pairs were stored a frame before or earlier, loaded whole; one just stored
// (fresh), a pair at a time.
TAPE_WIDE inline __m256 groupOf(const float* p, bool fresh) noexcept
{
    return fresh ? fourPairs(p) : _mm256_load_ps(p);
}

// Four frames' pairs a frame behind current, in registers: the last of previous, then the first
// three of current.
TAPE_WIDE inline __m256 behind(__m256 previous, __m256 current) noexcept
{
    const __m256d c = _mm256_castps_pd(current);
    return _mm256_castpd_ps(_mm256_shuffle_pd(_mm256_permute2f128_pd(_mm256_castps_pd(previous), c, 0x21), c, 0b0101));
}

// Lanes 0 to 3 of v.
TAPE_WIDE inline __m128 lowerHalf(__m256 v) noexcept
{
    return _mm256_castps256_ps128(v);
}

constexpr int kBlockFrames = 64;

// A state-variable filter of the owner's (lanes 0 and 1) whose output nothing in the block
// takes, with the low cut's flush of tiny states: where on, pairPipeline ticks its frames in lanes
// 4 and 5 of the band-pass's register, beside the band-pass and follow, frame i's input at
// inputs[2i] (read four at a time: two entries past the last frame's are read too).
struct RidingFilter {
    __m128 a1, a2, a3;
    __m128 ic1, ic2, input, error, band, low;
    float tiny;
    const float* inputs;
    bool on;
};

// A two-channel state-variable filter (lanes 0 and 1, lane 0 left) that takes the saturators'
// outputs: pairPipeline runs its frames in the band-pass's idle lanes 2 and 3, one frame behind
// the band-pass, with StateVariableFilter's tick operations in their order.
struct FollowingFilter {
    __m128 ic1, ic2, input, error, band, low;
    // a1, a2, a3 for frame i at coefficients[i], or for every frame at coefficients[0].
    const __m128 (*coefficients)[3];
    bool perFrame;
    // Never null; its on may be false.
    RidingFilter* ride;
};

// process on both saturators for up to frames frames (at most kBlockFrames), then follow on the
// outputs: front(i, x) gives frame i's inputs in lanes 0 and 1 of x (or false, and the block ends
// before frame i), back(i, y) takes follow's output of frame i (lanes 0 and 1), both in frame
// order. Per channel and frame the operations of process in the same order, so the same results.
// The stages that no frame carries to the next (the level shaper, the filter's gain and input,
// the output shaper's antiderivative and step) run on four frames at a time, one eight-lane
// register (channels alternating) where a frame took two four-lane ones; the recurrences (noise
// and envelope, the filter's state, the band-pass and follow) frame by frame, both channels in
// two lanes, each some frames behind the one before, so that their chains overlap each other and
// the work of front and back. Returns the frames run. AVX2 for the delay unit's back, which
// writes its lines from eight-lane registers. Always inline: GCC's own choice put it out of line
// once the owner's block grew, and front and back then reached the owner's values through memory.
// Rides: that the riding filter's on holds; Steady: that follow's coefficients are those of every
// frame; each for the usual block's copy, which tests neither in its frames.
template <bool Rides, bool Steady, class Front, class Back>
__attribute__((target("avx2,fma"), always_inline)) inline int
pairPipeline(TapeDelaySaturator& L, TapeDelaySaturator& R, int frames, FollowingFilter& follow, Front&& front,
             Back&& back) noexcept
{
    // A copy: through the reference every frame loaded the terms again, as the block's stores
    // might have changed them.
    const SineSums m = sums();
    // Per lane 2i + c, channel c of frame i; Z and F two lanes later, behind the previous
    // frame's output shaper input and antiderivative.
    alignas(32) float xd[2 * kBlockFrames], nl[2 * kBlockFrames], E[2 * kBlockFrames];
    alignas(32) float G[2 * kBlockFrames], V[2 * kBlockFrames], P[2 * kBlockFrames];
    alignas(32) float Y[2 * kBlockFrames], U[2 * kBlockFrames];
    alignas(32) float Z[2 * kBlockFrames + 8], F[2 * kBlockFrames + 8];

    // The noise of every frame ahead, lanes as above: next's states take nothing from the audio,
    // and x a^4 mod m is four of next's steps, so that two registers of two frames each move on
    // together (the states' sequence, so the same values).
    alignas(32) float noise[2 * kBlockFrames];
    alignas(32) std::uint32_t states[2 * kBlockFrames];
    {
        MinStdNoise l = L.noise, r = R.noise;
        for (int i = 0; i < 4; ++i) {
            noise[2 * i] = l.next();
            noise[2 * i + 1] = r.next();
            states[2 * i] = l.state;
            states[2 * i + 1] = r.state;
        }
        // next's modulus and multiplier.
        constexpr std::uint64_t kM = 2147483647u;
        constexpr std::uint64_t kA2 = 48271u * 48271u % kM;
        constexpr std::uint64_t kA4 = kA2 * kA2 % kM;
        const __m256i a4 = _mm256_set1_epi64x(static_cast<long long>(kA4));
        const __m256i modulus = _mm256_set1_epi64x(static_cast<long long>(kM));
        const __m256i below = _mm256_set1_epi64x(static_cast<long long>(kM - 1));
        const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m128 lower = _mm_setr_ps(l.lower, r.lower, l.lower, r.lower);
        const __m128 span = _mm_setr_ps(l.upper - l.lower, r.upper - r.lower, l.upper - l.lower, r.upper - r.lower);
        const auto advance = [&](__m256i x, int at) __attribute__((target("avx2,fma"), always_inline)) {
            // next's fold and subtraction of m on the 62-bit products.
            const __m256i p = _mm256_mul_epu32(x, a4);
            __m256i t = _mm256_add_epi64(_mm256_and_si256(p, modulus), _mm256_srli_epi64(p, 31));
            t = _mm256_sub_epi64(t, _mm256_and_si256(_mm256_cmpgt_epi64(t, below), modulus));
            const __m128i state = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(t, evens));
            _mm_store_si128(reinterpret_cast<__m128i*>(states + at), state);
            const __m128 unit = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(state, _mm_set1_epi32(1))),
                                                              _mm256_set1_pd(1.0 / 2147483648.0)));
            _mm_store_ps(noise + at, _mm_add_ps(lower, _mm_mul_ps(unit, span)));
            return t;
        };
        __m256i x0 = _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(states)));
        __m256i x1 = _mm256_cvtepu32_epi64(_mm_load_si128(reinterpret_cast<const __m128i*>(states + 4)));
        // No further than the block's arrays, as the frame loop below.
        for (int i = 4; i < std::min(frames, kBlockFrames); i += 4) {
            x0 = advance(x0, 2 * i);
            x1 = advance(x1, 2 * i + 4);
        }
    }

    // Noise low-pass and envelope, both channels in lanes 0 and 1.
    const auto pair = [](float a, float b) TAPE_WIDE_INLINE { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
    const __m128 drive = pair(L.drive, R.drive);
    const __m128 coefficient = pair(L.noiseCoefficient, R.noiseCoefficient);
    const __m128 attack = pair(L.attackCoefficient, R.attackCoefficient);
    const __m128 release = pair(L.releaseCoefficient, R.releaseCoefficient);
    __m128 lowpass = pair(L.noiseLowpass, R.noiseLowpass);
    __m128 envelope = pair(L.envelope, R.envelope);
    const auto enter = [&](int i, __m128 x) TAPE_WIDE_INLINE {
        const __m128 d = _mm_mul_ps(x, drive);
        const __m128 n = lanePair(noise + 2 * i);
        lowpass = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(lowpass, n), coefficient), n);
        const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
        // selectGreater's comparison: a not-a-number takes the release.
        const __m128 e = _mm_blendv_ps(release, attack, _mm_cmpgt_ps(a, envelope));
        envelope = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(envelope, a), e), a);
        storePair(xd + 2 * i, d);
        storePair(nl + 2 * i, lowpass);
        storePair(E + 2 * i, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(4.0f), envelope), _mm_set1_ps(1e-6f)));
    };
    // The filter's gain and input, four frames.
    const __m256 levelGain = alternating(L.levelShaper.inputGain, R.levelShaper.inputGain);
    const __m256 noiseLevel = alternating(L.noiseLevel, R.noiseLevel);
    const __m256 depth = alternating(L.noiseModulationDepth, R.noiseModulationDepth);
    const auto gains = [&](int at, bool fresh) TAPE_WIDE_INLINE {
        const int j = 8 * at;
        const __m256 e = groupOf(E + j, fresh);
        const __m256 level = shape8(m, _mm256_mul_ps(levelGain, e));
        const __m256 g = _mm256_fmadd_ps(level, _mm256_div_ps(_mm256_set1_ps(1.0f), e), _mm256_set1_ps(0.1f));
        const __m256 n = groupOf(nl + j, fresh);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(n, noiseLevel),
                                       _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(depth, n)),
                                                     groupOf(xd + j, fresh)));
        _mm256_store_ps(G + j, g);
        _mm256_store_ps(V + j, v);
        _mm256_store_ps(P + j, _mm256_add_ps(_mm256_set1_ps(1.0f), g));
    };
    // The filter's state, the chain each frame waits for.
    __m128 state = _mm_unpacklo_ps(_mm_set_ss(L.s), _mm_set_ss(R.s));
    const __m128 updateGain = _mm_unpacklo_ps(_mm_set_ss(L.levelShaper.inputGain), _mm_set_ss(R.levelShaper.inputGain));
    const auto filter = [&](int i) TAPE_WIDE_INLINE {
        const __m128 g = lanePair(G + 2 * i);
        const __m128 v = lanePair(V + 2 * i);
        const __m128 out = _mm_div_ps(_mm_fmadd_ps(g, v, state), lanePair(P + 2 * i));
        storePair(Y + 2 * i, out);
        const __m128 f = shapeLanes(m, _mm_mul_ps(updateGain, _mm_sub_ps(v, out)));
        state = _mm_add_ps(state, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), g), f));
    };
    // The output shaper, four frames: F of each input, then the step from the previous one.
    Z[0] = L.outputShaper.previousInput;
    Z[1] = R.outputShaper.previousInput;
    F[0] = L.outputShaper.previousAntiderivative;
    F[1] = R.outputShaper.previousAntiderivative;
    const __m256 zGain = alternating(0.5f * L.outputShaper.inputGain, 0.5f * R.outputShaper.inputGain);
    const __m256 extension = alternating(L.outputShaper.extension, R.outputShaper.extension);
    const __m256 offset = alternating(L.outputShaper.antiderivativeOffset, R.outputShaper.antiderivativeOffset);
    const __m256 twoMakeup = alternating(2.0f * L.makeup, 2.0f * R.makeup);
    // The output shaper's previous input and antiderivative, as the last frame of a group.
    __m256 lastZ = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(Z)));
    __m256 lastF = _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(F)));
    const auto shapeOut = [&](int at, bool fresh) TAPE_WIDE_INLINE {
        const int j = 8 * at;
        const __m256 z = _mm256_mul_ps(groupOf(Y + j, fresh), zGain);
        const __m256 a = antiderivative8(m, z, extension, offset);
        _mm256_storeu_ps(Z + 2 + j, z);
        _mm256_storeu_ps(F + 2 + j, a);
        const __m256 d = _mm256_sub_ps(z, behind(lastZ, z));
        __m256 w = _mm256_mul_ps(_mm256_sub_ps(a, behind(lastF, a)), _mm256_div_ps(_mm256_set1_ps(1.0f), d));
        lastZ = z;
        lastF = a;
        const __m256 near = _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), d), _mm256_set1_ps(1e-4f), _CMP_LT_OQ);
        if (_mm256_movemask_ps(near) != 0)
            w = _mm256_blendv_ps(w, shape8(m, z), near);
        _mm256_store_ps(U + j, _mm256_mul_ps(twoMakeup, w));
    };
    // The band-pass, both channels in lanes 0 and 1, and follow in lanes 2 and 3 a frame behind
    // it: one register's operations for both filters' frames, one set of states; the riding
    // filter, where on, in lanes 4 and 5 of the same operations (its own ticks in the front
    // took a dozen operations a frame more).
    StateVariableFilter& bl = L.bandPass;
    StateVariableFilter& br = R.bandPass;
    RidingFilter& ride = *follow.ride;
    const bool riding = Rides || ride.on;
    const float* const rideInputs = ride.inputs;
    const __m128 bandA1 = pair(bl.a1, br.a1), bandA2 = pair(bl.a2, br.a2), bandA3 = pair(bl.a3, br.a3);
    const bool perFrame = !Steady && follow.perFrame;
    const __m128 (*const coefficients)[3] = follow.coefficients;
    const __m128* const c0 = coefficients[0];
    const __m256 a1 = _mm256_set_m128(ride.a1, _mm_movelh_ps(bandA1, c0[0]));
    const __m256 a2 = _mm256_set_m128(ride.a2, _mm_movelh_ps(bandA2, c0[1]));
    const __m256 a3 = _mm256_set_m128(ride.a3, _mm_movelh_ps(bandA3, c0[2]));
    const __m128 damp = pair(bl.damp, br.damp);
    // The flush of the riding filter's tiny states; |x| < 0 holds for no lane of the others.
    const __m256 tiny = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, ride.tiny, ride.tiny, 0.0f, 0.0f);
    __m256 ic1 = _mm256_set_m128(ride.ic1, _mm_movelh_ps(pair(bl.ic1eq, br.ic1eq), follow.ic1));
    __m256 ic2 = _mm256_set_m128(ride.ic2, _mm_movelh_ps(pair(bl.ic2eq, br.ic2eq), follow.ic2));
    __m256 in = _mm256_set_m128(ride.input, _mm_movelh_ps(pair(bl.input, br.input), follow.input));
    __m256 error = _mm256_set_m128(ride.error, _mm_movelh_ps(pair(bl.error, br.error), follow.error));
    __m256 band = _mm256_set_m128(ride.band, _mm_movelh_ps(pair(bl.bandOut, br.bandOut), follow.band));
    __m256 low = _mm256_set_m128(ride.low, _mm_movelh_ps(pair(bl.lowOut, br.lowOut), follow.low));
    // The band-pass's frame i and follow's frame i - 1; u in lanes 0 and 1, the band-pass's input.
    const auto tick = [&](int i, __m128 u) __attribute__((target("avx2,fma"), always_inline)) {
        const __m128 lower = _mm_movelh_ps(u, _mm_mul_ps(damp, lowerHalf(band)));
        __m256 b1 = a1, b2 = a2, b3 = a3;
        if (perFrame && i > 0) {
            const __m128* c = coefficients[i - 1];
            b1 = _mm256_insertf128_ps(a1, _mm_movelh_ps(bandA1, c[0]), 0);
            b2 = _mm256_insertf128_ps(a2, _mm_movelh_ps(bandA2, c[1]), 0);
            b3 = _mm256_insertf128_ps(a3, _mm_movelh_ps(bandA3, c[2]), 0);
        }
        if (riding) {
            in = _mm256_insertf128_ps(_mm256_castps128_ps256(lower), _mm_loadu_ps(rideInputs + 2 * i), 1);
            error = _mm256_sub_ps(in, ic2);
            band = _mm256_add_ps(_mm256_mul_ps(b2, error), _mm256_mul_ps(b1, ic1));
            low = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b3, error), _mm256_mul_ps(b2, ic1)), ic2);
            const __m256 n1 = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), band), ic1);
            const __m256 n2 = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), low), ic2);
            const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
            ic1 = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(n1, magnitude), tiny, _CMP_LT_OS), n1);
            ic2 = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(n2, magnitude), tiny, _CMP_LT_OS), n2);
        } else {
            // The lower lanes alone.
            const __m128 e = _mm_sub_ps(lower, lowerHalf(ic2));
            const __m128 b = _mm_add_ps(_mm_mul_ps(lowerHalf(b2), e), _mm_mul_ps(lowerHalf(b1), lowerHalf(ic1)));
            const __m128 l =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(lowerHalf(b3), e), _mm_mul_ps(lowerHalf(b2), lowerHalf(ic1))), lowerHalf(ic2));
            ic1 = _mm256_castps128_ps256(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), b), lowerHalf(ic1)));
            ic2 = _mm256_castps128_ps256(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), lowerHalf(ic2)));
            in = _mm256_castps128_ps256(lower);
            error = _mm256_castps128_ps256(e);
            band = _mm256_castps128_ps256(b);
            low = _mm256_castps128_ps256(l);
        }
    };
    // The states as they were in the lanes of mask (0b0011 the band-pass's, 0b1100 follow's,
    // 0b110000 the riding filter's).
    const auto keep = [&](const __m256* was, auto mask) __attribute__((target("avx2,fma"), always_inline)) {
        ic1 = _mm256_blend_ps(ic1, was[0], decltype(mask)::value);
        ic2 = _mm256_blend_ps(ic2, was[1], decltype(mask)::value);
        in = _mm256_blend_ps(in, was[2], decltype(mask)::value);
        error = _mm256_blend_ps(error, was[3], decltype(mask)::value);
        band = _mm256_blend_ps(band, was[4], decltype(mask)::value);
        low = _mm256_blend_ps(low, was[5], decltype(mask)::value);
    };
    const auto leave = [&](int i) __attribute__((target("avx2,fma"), always_inline)) {
        if (i == 0) {
            // No frame of follow's yet.
            const __m256 was[6] = {ic1, ic2, in, error, band, low};
            tick(0, lanePair(U));
            keep(was, std::integral_constant<int, 0b1100>{});
            return;
        }
        tick(i, lanePair(U + 2 * i));
        const __m128 l = lowerHalf(low);
        back(i - 1, _mm_movehl_ps(l, l));
    };

    // Each stage some frames behind the one before: the gains of a group two frames after its
    // last frame is in, the filter five frames behind, the output shaper of a group a frame after
    // the filter is through it, the band-pass four frames after that. The frames in between let
    // the group's stores leave the store queue before the group loads them whole; for the gains
    // two ran faster than one in blocks of 32 frames, the longer end costing blocks of 16 a little.
    int n = 0, gainsDone = 0, filterDone = 0, shapeDone = 0, leaveDone = 0;
    for (; n < std::min(frames, kBlockFrames); ++n) {
        __m128 x;
        if (!front(n, x))
            break;
        enter(n, x);
        if (n >= 5 && (n & 3) == 1)
            gains(gainsDone++, false);
        if (n >= 5)
            filter(filterDone++);
        if (n >= 9 && (n & 3) == 1)
            shapeOut(shapeDone++, false);
        if (n >= 9)
            leave(leaveDone++);
    }
    // The rest; the lanes past the last frame compute nothing that is kept.
    const int lanes = 2 * n;
    for (int i = lanes; i < ((lanes + 7) & ~7); ++i) {
        xd[i] = nl[i] = Y[i] = 0.0f;
        E[i] = 1.0f;
    }
    while (4 * gainsDone < n)
        gains(gainsDone++, true);
    // The filter's last frames and the band-pass's frames behind them side by side.
    while (leaveDone < n) {
        if (filterDone < n)
            filter(filterDone++);
        if (4 * shapeDone < n && filterDone >= std::min(n, 4 * shapeDone + 4))
            shapeOut(shapeDone++, true);
        if (leaveDone < std::min(n, 4 * shapeDone))
            leave(leaveDone++);
    }

    // Follow's last frame, the band-pass's and the riding filter's states kept.
    if (n > 0) {
        const __m256 was[6] = {ic1, ic2, in, error, band, low};
        tick(n, lowerHalf(in));
        keep(was, std::integral_constant<int, 0b11110011>{});
        const __m128 l = lowerHalf(low);
        back(n - 1, _mm_movehl_ps(l, l));
    }

    if (n > 0) {
        L.noise.state = states[2 * n - 2];
        R.noise.state = states[2 * n - 1];
    }
    L.noiseLowpass = lane0(lowpass);
    R.noiseLowpass = lane1(lowpass);
    L.envelope = lane0(envelope);
    R.envelope = lane1(envelope);
    L.s = lane0(state);
    R.s = lane1(state);
    L.outputShaper.previousInput = Z[lanes];
    R.outputShaper.previousInput = Z[lanes + 1];
    L.outputShaper.previousAntiderivative = F[lanes];
    R.outputShaper.previousAntiderivative = F[lanes + 1];
    const auto put = [](StateVariableFilter& f, StateVariableFilter& g, __m128 v,
                        float StateVariableFilter::*field) TAPE_WIDE_INLINE {
        f.*field = lane0(v);
        g.*field = lane1(v);
    };
    put(bl, br, lowerHalf(ic1), &StateVariableFilter::ic1eq);
    put(bl, br, lowerHalf(ic2), &StateVariableFilter::ic2eq);
    put(bl, br, lowerHalf(in), &StateVariableFilter::input);
    put(bl, br, lowerHalf(error), &StateVariableFilter::error);
    put(bl, br, lowerHalf(band), &StateVariableFilter::bandOut);
    put(bl, br, lowerHalf(low), &StateVariableFilter::lowOut);
    const auto upper = [](__m128 v) TAPE_WIDE_INLINE { return _mm_movehl_ps(v, v); };
    follow.ic1 = upper(lowerHalf(ic1));
    follow.ic2 = upper(lowerHalf(ic2));
    follow.input = upper(lowerHalf(in));
    follow.error = upper(lowerHalf(error));
    follow.band = upper(lowerHalf(band));
    follow.low = upper(lowerHalf(low));
    if (riding) {
        ride.ic1 = _mm256_extractf128_ps(ic1, 1);
        ride.ic2 = _mm256_extractf128_ps(ic2, 1);
        ride.input = _mm256_extractf128_ps(in, 1);
        ride.error = _mm256_extractf128_ps(error, 1);
        ride.band = _mm256_extractf128_ps(band, 1);
        ride.low = _mm256_extractf128_ps(low, 1);
    }
    return n;
}
#undef TAPE_WIDE_INLINE
#undef TAPE_WIDE
#endif

} // namespace OV::DSP::TapeDelaySaturatorDetail
