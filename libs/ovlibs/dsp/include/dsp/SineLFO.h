#pragma once
// OV::DSP::SineLFO: a quadrature sine turned in double precision; the multi-mode delay owns one
// and steps it once per frame, its delay units read output (the sine, single precision) and x
// (the cosine, double). A plain value on the owner's audio thread.

#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

struct SineLFO {
    float output = 0.0f;
    double x = 1.0; // cosine
    double y = 0.0; // sine
    double c = 1.0; // rotation cosine
    double s = 0.0; // rotation sine
    double increment = 0.0;
    double amplitude = 1.0;

    // [control/audio] Rotation by w radians per frame.
    void setIncrement(double w) noexcept
    {
        increment = w;
        c = std::cos(w) * amplitude;
        s = std::sin(w) * amplitude;
    }
    // [audio] One frame.
    void process() noexcept
    {
#if defined(__SSE2__)
        // [x, y] in one register: c x + (-s) y is c x - s y exactly, so the same phasor.
        static_assert(offsetof(SineLFO, y) == offsetof(SineLFO, x) + sizeof(double) &&
                      offsetof(SineLFO, s) == offsetof(SineLFO, c) + sizeof(double));
        const __m128d v = _mm_loadu_pd(&x);
        const __m128d cs = _mm_loadu_pd(&c);
        const __m128d sines = _mm_xor_pd(_mm_unpackhi_pd(cs, cs), _mm_set_pd(0.0, -0.0));
        const __m128d n =
            _mm_add_pd(_mm_mul_pd(_mm_unpacklo_pd(cs, cs), v), _mm_mul_pd(sines, _mm_shuffle_pd(v, v, 1)));
        _mm_storeu_pd(&x, n);
        output = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(n, n)));
#else
        const double nx = c * x - s * y;
        const double ny = c * y + s * x;
        x = nx;
        y = ny;
        output = static_cast<float>(y);
#endif
    }
    double cosine() const noexcept { return x; }
};

} // namespace OV::DSP
