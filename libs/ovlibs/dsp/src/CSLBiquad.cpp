/*
 * Designs peaking equaliser sections and runs pairs of them over two channels of float audio. Both
 * setters turn a frequency into radians per sample and a Q into a bandwidth, then share one design
 * routine that fills the five coefficients; they differ only in how the bandwidth is found. The
 * applyBiquads overloads run one section or two in series per channel, in SSE2 lanes where
 * available and one channel at a time otherwise. Filter history lives in the Biquad objects, so
 * consecutive blocks join without a break.
 */
#include "dsp/CSLBiquad.h"

#include "dsp/CSLFXParameter.h"

#include <cmath>
#include <math.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP::CSL {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kLn2 = 0.6931471805599453;

// The prescribed-Nyquist-gain peaking design from the bandwidth dw (radians) at w0.
void designPeaking(Biquad& s, double gainDb, double w0, double dw) noexcept
{
    const double pi = CSL_PI;
    const double g = ::exp10(gainDb / 20.0);
    // Half the gain in dB sets where the bandwidth is measured: for 12 dB, g2 is about 15.85 and
    // gb2 about 3.98.
    const double gb = ::exp10(gainDb / 40.0);
    const double g2 = g * g;
    const double gb2 = gb * gb;
    // At 0 dB, f, g00 and f00 would all be 0 and the divisions below 0/0, so callers filter that
    // gain out first with passes().
    const double f = std::fabs(g2 - gb2);
    const double g00 = std::fabs(g2 - 1.0);
    const double f00 = std::fabs(gb2 - 1.0);
    const double d = w0 * w0 - pi * pi;
    const double num = g2 * f00 * pi * pi * dw * dw / f + d * d;
    const double den = pi * f00 * pi * dw * dw / f + d * d;
    // Gain the section will have at Nyquist; it depends on the distance of w0 from pi and on dw.
    const double g1 = std::sqrt(num / den);
    const double g01 = std::fabs(g2 - g1);
    const double g11 = std::fabs(g2 - g1 * g1);
    const double f01 = std::fabs(gb2 - g1);
    const double f11 = std::fabs(gb2 - g1 * g1);
    const double tw = std::tan(w0 / 2.0);
    const double w2 = std::sqrt(g11 / g00) * tw * tw;
    const double dww = (1.0 + std::sqrt(f00 / f11) * w2) * std::tan(dw / 2.0);
    const double u = f11 * dww * dww - 2.0 * w2 * (f01 - std::sqrt(f00 * f11));
    const double v = 2.0 * w2 * (g01 - std::sqrt(g00 * g11));
    const double a = std::sqrt((v + u) / f);
    const double b = std::sqrt((u * g2 + gb2 * v) / f);
    // Dividing by a0 makes the leading feedback coefficient 1, which tick() relies on. The
    // numerator and denominator sums are both 4 * w2 / a0, so the gain at DC is 1; with
    // alternating signs they are 4 * g1 / a0 and 4 / a0, which gives g1 at Nyquist.
    const double a0 = 1.0 + w2 + a;
    s.b0 = (g1 + w2 + b) / a0;
    s.b1 = -2.0 * (g1 - w2) / a0;
    s.b2 = (g1 + w2 - b) / a0;
    s.a1 = -2.0 * (1.0 - w2) / a0;
    s.a2 = (1.0 + w2 - a) / a0;
}

bool passes(double frequency, double gainDb) noexcept
{
    // Also a frequency or gain that is not a number: no section is designed from it.
    return !(frequency > kEpsilon) || !(std::fabs(gainDb) > kEpsilon);
}

} // namespace

double Biquad::peqBandwidth(double w0, double q) noexcept
{
    const double x = 1.0 / (q + q);
    // The logarithm is asinh(1 / 2q). For small w0 the sine ratio nears 1 and the result nears w0
    // / q: w0 = 0.01 and q = 1 give about 0.01.
    return (w0 + w0) * std::sinh(std::log(std::sqrt(x * x + 1.0) + x) * (std::sin(w0) / w0));
}

double Biquad::peq2Bandwidth(double w0, double q) noexcept
{
    // The inverse hyperbolic sine in extended precision, rounded once.
    const double a = static_cast<double>(std::asinh(static_cast<long double>(1.0 / (q + q))));
    // Wanted ratio between the upper and lower band edge, about 1.95 for q = 1.
    const double p = std::exp2(a + a);
    const double t = std::tan(w0 * 0.5);
    // Starting guess for e, which places the edges at 2 * atan(e * t) and 2 * atan(t / e). The
    // loop divides the upper edge by p and solves for the e that puts the lower edge there.
    double e = std::exp2(((w0 / std::sin(w0)) * (a + a)) * 0.5);
    for (int i = 0; i < 6; ++i) // a fixed count, not a convergence test
        e = t / std::tan(std::atan(e * t) / p);
    const double l = (std::log(e) / kLn2) * 2.0;
    // Here sinh gives (e - 1 / e) / 2, so the result is exactly the distance between those two
    // edges in radians.
    return 2.0 * std::atan(std::sin(w0) * std::sinh(l * kLn2 * 0.5));
}

void Biquad::setPEQ(double frequency, double gainDb, double q) noexcept
{
    if (passes(frequency, gainDb)) {
        setPassThrough();
        return;
    }
    // 1000 Hz at fs = 48000 gives about 0.131. The design writes coefficients only, so the history
    // survives a parameter change.
    const double w0 = (frequency / fs) * (CSL_PI + CSL_PI);
    designPeaking(*this, gainDb, w0, peqBandwidth(w0, q));
}

void Biquad::setPEQ2(double frequency, double gainDb, double q) noexcept
{
    if (passes(frequency, gainDb)) {
        setPassThrough();
        return;
    }
    const double w0 = (frequency / fs) * (CSL_PI + CSL_PI);
    designPeaking(*this, gainDb, w0, peq2Bandwidth(w0, q));
}

#if defined(__SSE2__)

namespace {

// Two sections (channel 1 in lane 0, channel 2 in lane 1) in registers for a run.
struct PairLanes {
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;

    // _mm_set_pd takes the high lane first, hence s2 before s1.
    PairLanes(const Biquad& s1, const Biquad& s2) noexcept
        : b0(_mm_set_pd(s2.b0, s1.b0)), b1(_mm_set_pd(s2.b1, s1.b1)), b2(_mm_set_pd(s2.b2, s1.b2)),
          a1(_mm_set_pd(s2.a1, s1.a1)), a2(_mm_set_pd(s2.a2, s1.a2)), x1(_mm_set_pd(s2.x1, s1.x1)),
          x2(_mm_set_pd(s2.x2, s1.x2)), y1(_mm_set_pd(s2.y1, s1.y1)), y2(_mm_set_pd(s2.y2, s1.y2))
    {
    }
    __m128d tick(__m128d x) noexcept
    {
        __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), _mm_mul_pd(b1, x1));
        y = _mm_add_pd(y, _mm_mul_pd(b2, x2));
        y = _mm_sub_pd(y, _mm_mul_pd(a1, y1));
        y = _mm_sub_pd(y, _mm_mul_pd(a2, y2));
        // The older value must move before the newer one is overwritten.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // Writes back history only, since tick() leaves the coefficients alone. Without this call the
    // next block would start from old history.
    void store(Biquad& s1, Biquad& s2) const noexcept
    {
        s1.x1 = _mm_cvtsd_f64(x1);
        s1.x2 = _mm_cvtsd_f64(x2);
        s1.y1 = _mm_cvtsd_f64(y1);
        s1.y2 = _mm_cvtsd_f64(y2);
        s2.x1 = _mm_cvtsd_f64(_mm_unpackhi_pd(x1, x1));
        s2.x2 = _mm_cvtsd_f64(_mm_unpackhi_pd(x2, x2));
        s2.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1));
        s2.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
    }
};

inline __m128d load(const float* in1, const float* in2, unsigned i) noexcept
{
    return _mm_set_pd(static_cast<double>(in2[i]), static_cast<double>(in1[i]));
}

// Both inputs of a frame are loaded before either output is written, so filtering in place works.
inline void put(float* out1, float* out2, unsigned i, __m128d y) noexcept
{
    out1[i] = static_cast<float>(_mm_cvtsd_f64(y));
    out2[i] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
}

} // namespace

void Biquad::applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                          unsigned n) noexcept
{
    if (n == 0)
        return;
    PairLanes s(s1, s2);
    unsigned i = 0;
    // Unrolled by three: for n = 8 this handles frames 0 to 5 and the loop below takes 6 and 7.
    for (; i + 3 <= n; i += 3) {
        put(out1, out2, i, s.tick(load(in1, in2, i)));
        put(out1, out2, i + 1, s.tick(load(in1, in2, i + 1)));
        put(out1, out2, i + 2, s.tick(load(in1, in2, i + 2)));
    }
    for (; i < n; ++i)
        put(out1, out2, i, s.tick(load(in1, in2, i)));
    s.store(s1, s2);
}

void Biquad::applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                          Biquad& t1, Biquad& t2, unsigned n) noexcept
{
    if (n == 0)
        return;
    PairLanes s(s1, s2);
    PairLanes t(t1, t2);
    unsigned i = 0;
    for (; i + 3 <= n; i += 3) {
        // The first section's output enters the second as double; rounding to float happens once,
        // in put().
        put(out1, out2, i, t.tick(s.tick(load(in1, in2, i))));
        put(out1, out2, i + 1, t.tick(s.tick(load(in1, in2, i + 1))));
        put(out1, out2, i + 2, t.tick(s.tick(load(in1, in2, i + 2))));
    }
    for (; i < n; ++i)
        put(out1, out2, i, t.tick(s.tick(load(in1, in2, i))));
    s.store(s1, s2);
    t.store(t1, t2);
}

#else

void Biquad::applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                          unsigned n) noexcept
{
    for (unsigned i = 0; i < n; ++i) {
        // Ticks the sections themselves, so there is no copy to store back. Both results are
        // computed before either output is written, as in the SSE2 path.
        const double a = s1.tick(static_cast<double>(in1[i]));
        const double b = s2.tick(static_cast<double>(in2[i]));
        out1[i] = static_cast<float>(a);
        out2[i] = static_cast<float>(b);
    }
}

void Biquad::applyBiquads(const float* in1, const float* in2, float* out1, float* out2, Biquad& s1, Biquad& s2,
                          Biquad& t1, Biquad& t2, unsigned n) noexcept
{
    for (unsigned i = 0; i < n; ++i) {
        // Same order as the SSE2 path: s first, then t, in double throughout.
        const double a = t1.tick(s1.tick(static_cast<double>(in1[i])));
        const double b = t2.tick(s2.tick(static_cast<double>(in2[i])));
        out1[i] = static_cast<float>(a);
        out2[i] = static_cast<float>(b);
    }
}

#endif

} // namespace OV::DSP::CSL
