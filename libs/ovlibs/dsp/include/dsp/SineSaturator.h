#pragma once
// OV::DSP::SineSaturator<N>: a smooth odd soft clipper f(u) = u + sum a_j sin(j pi u) on [-1, 1],
// flat beyond, whose amplitudes make f(1) = 1 and its first 2N - 1 derivatives vanish at +-1.
// Evaluated with first-order antiderivative anti-aliasing (adaa), so the delay's coloured styles
// saturate at the base rate without oversampling. Callers scale their input by inputGain
// (1 / f'(0)) themselves. A plain value of one channel, run on its owner's audio thread.

#include "dsp/ApproxUtil.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

template <int N>
class SineSaturator {
    static_assert(N == 4, "the lanes are evaluated as one four-wide group");

public:
    SineSaturator() noexcept
    {
        // sum_j (-1)^(j+1) j^(2n+1) a_j = (1/pi if n == 0 else 0), n = 0 ... N-1, solved in single
        // precision by Gauss-Jordan elimination with partial pivoting.
        float m[N][N + 1];
        for (int n = 0; n < N; ++n) {
            for (int j = 1; j <= N; ++j) {
                float p = 1.0f;
                for (int k = 0; k < 2 * n + 1; ++k)
                    p *= static_cast<float>(j);
                m[n][j - 1] = (j % 2 == 1 ? 1.0f : -1.0f) * p;
            }
            m[n][N] = n == 0 ? static_cast<float>(1.0 / M_PI) : 0.0f;
        }
        for (int c = 0; c < N; ++c) {
            int pivot = c;
            for (int r = c + 1; r < N; ++r)
                if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                    pivot = r;
            for (int k = 0; k <= N; ++k)
                std::swap(m[c][k], m[pivot][k]);
            const float d = m[c][c];
            for (int k = 0; k <= N; ++k)
                m[c][k] /= d;
            for (int r = 0; r < N; ++r) {
                if (r == c)
                    continue;
                const float f = m[r][c];
                for (int k = 0; k <= N; ++k)
                    m[r][k] -= f * m[c][k];
            }
        }
        float sumAW = 0.0f;
        float sumB = 0.0f;
        float sumBCos = 0.0f;
        for (int j = 0; j < N; ++j) {
            a[j] = m[j][N];
            w[j] = static_cast<float>(M_PI) * static_cast<float>(j + 1);
            b[j] = a[j] / w[j];
            sumAW += a[j] * w[j];
            sumB += b[j];
            sumBCos += b[j] * ((j % 2 == 0) ? -1.0f : 1.0f); // cos(j pi)
        }
        antiderivativeOffset = -sumB;
        extension = 0.5f - sumBCos - antiderivativeOffset - 1.0f;
        inputGain = 1.0f / (1.0f + sumAW);
    }

    // f(u), u clamped to [-1, 1].
    float evaluate(float u) const noexcept
    {
        const float c = std::clamp(u, -1.0f, 1.0f);
#if defined(__SSE2__)
        return c + dot(a, sinesSSE(c));
#else
        float s[N];
        sines(c, s);
        return c + ((a[0] * s[0] + a[1] * s[1]) + (a[2] * s[2] + a[3] * s[3]));
#endif
    }

    // F(u), the antiderivative with F(0) = 0, continued linearly beyond +-1.
    float antiderivative(float u) const noexcept
    {
        if (u > 1.0f)
            return extension + u;
        if (u < -1.0f)
            return extension - u;
#if defined(__SSE2__)
        return 0.5f * u * u - dot(b, cosinesSSE(u)) - antiderivativeOffset;
#else
        float k[N];
        cosines(u, k);
        return 0.5f * u * u - ((b[0] * k[0] + b[1] * k[1]) + (b[2] * k[2] + b[3] * k[3])) - antiderivativeOffset;
#endif
    }

    // [audio] The anti-aliased value for the step from the previous input to u.
    float adaa(float u) noexcept
    {
        const float fu = antiderivative(u);
        const float d = u - previousInput;
        const float y = std::abs(d) < 1e-4f ? evaluate(u) : (fu - previousAntiderivative) / d;
        previousAntiderivative = fu;
        previousInput = u;
        return y;
    }

    // [audio] Forgets the previous input.
    void reset() noexcept
    {
        previousInput = 0.0f;
        previousAntiderivative = 0.0f;
    }

    float a[N] = {};
    float b[N] = {};
    float w[N] = {};
    float previousInput = 0.0f;
    float inputGain = 0.0f;
    float extension = 0.0f;
    float previousAntiderivative = 0.0f;
    float antiderivativeOffset = 0.0f;

private:
    // The polynomial sine is most accurate near 0, and f(+-1) = +-1 needs sin(j pi) = 0 to well
    // below 1e-5: each argument j pi u is folded into [-pi, pi] by whole turns and then onto
    // [-pi/2, pi/2] by symmetry (cos x = sin(pi/2 - |x|)), so all lanes use the accurate range.
    // The whole turns are rounded by adding and removing 1.5·2^23, which rounds to the nearest
    // integer (ties to even) as nearbyint does, without its library call (the SSE2 baseline has
    // no rounding instruction); exact for the |x| <= 4 pi these callers pass, and without
    // fast-math the compiler keeps both operations.
#if defined(__SSE2__)
    // The lane loops below in one register: the same single-precision operations per lane, so
    // the same results; a not-a-number fails both comparisons there as here.
    static __m128 foldSSE(__m128 x) noexcept
    {
        const __m128 r = _mm_set1_ps(12582912.0f);
        const __m128 turns = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.0f / 6.28318531f)), r), r);
        return _mm_sub_ps(x, _mm_mul_ps(_mm_set1_ps(6.28318531f), turns));
    }
    static __m128 sinPoly(__m128 x) noexcept
    {
        const __m128 d = _mm_mul_ps(x, x);
        __m128 p = _mm_set1_ps(APPROXUTIL::c_coeff1[0]);
        for (int k = 1; k < 6; ++k)
            p = _mm_add_ps(_mm_mul_ps(p, d), _mm_set1_ps(APPROXUTIL::c_coeff1[k]));
        return _mm_mul_ps(x, p);
    }
    __m128 sinesSSE(float u) const noexcept
    {
        const __m128 v = foldSSE(_mm_mul_ps(_mm_loadu_ps(w), _mm_set1_ps(u)));
        const __m128 halfPi = _mm_set1_ps(1.57079633f);
        const __m128 above = _mm_cmpgt_ps(v, halfPi);
        const __m128 below = _mm_cmplt_ps(v, _mm_set1_ps(-1.57079633f));
        const __m128 up = _mm_sub_ps(_mm_set1_ps(3.14159265f), v);
        const __m128 down = _mm_sub_ps(_mm_set1_ps(-3.14159265f), v);
        const __m128 lower = _mm_or_ps(_mm_and_ps(below, down), _mm_andnot_ps(below, v));
        return sinPoly(_mm_or_ps(_mm_and_ps(above, up), _mm_andnot_ps(above, lower)));
    }
    __m128 cosinesSSE(float u) const noexcept
    {
        const __m128 v = foldSSE(_mm_mul_ps(_mm_loadu_ps(w), _mm_set1_ps(u)));
        return sinPoly(_mm_sub_ps(_mm_set1_ps(1.57079633f), _mm_andnot_ps(_mm_set1_ps(-0.0f), v)));
    }
    // (c0 s0 + c1 s1) + (c2 s2 + c3 s3), in that order.
    static float dot(const float* c, __m128 s) noexcept
    {
        const __m128 m = _mm_mul_ps(_mm_loadu_ps(c), s);
        const __m128 pairs = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
    }
#endif
    static float fold(float x) noexcept
    {
        constexpr float kTwoPi = 6.28318531f;
        constexpr float kRound = 12582912.0f;
        return x - kTwoPi * ((x * (1.0f / kTwoPi) + kRound) - kRound);
    }
    void sines(float u, float* out) const noexcept
    {
        constexpr float kPi = 3.14159265f;
        constexpr float kHalfPi = 1.57079633f;
        float x[N];
        for (int j = 0; j < N; ++j) {
            const float v = fold(w[j] * u);
            x[j] = v > kHalfPi ? kPi - v : (v < -kHalfPi ? -kPi - v : v);
        }
        APPROXUTIL::sin_rx5(x, out);
    }
    void cosines(float u, float* out) const noexcept
    {
        constexpr float kHalfPi = 1.57079633f;
        float x[N];
        for (int j = 0; j < N; ++j)
            x[j] = kHalfPi - std::abs(fold(w[j] * u));
        APPROXUTIL::sin_rx5(x, out);
    }
};

} // namespace OV::DSP
