#pragma once
// The Tape saturator's shapers and its halves in lanes, inline: the saturator's own entry points
// and the delay unit's wide Tape frame both expand them, so that frame runs the saturators' halves
// without a call each (the calls saved and restored the frame's registers around them).

#include "dsp/SelectGreater.h"
#include "dsp/TapeDelaySaturator.h"

#include <algorithm>
#include <cmath>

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
#undef TAPE_WIDE
#endif

} // namespace OV::DSP::TapeDelaySaturatorDetail
