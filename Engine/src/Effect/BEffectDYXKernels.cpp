#include "Engine/Effect/BEffectDYX.h"

#include "Engine/Effect/BFFTW_Engine.h"
#include "Engine/Samples/BSample.h"

#include <immintrin.h>

namespace {

// Bins multiplied as complex numbers; bin kComplexBins is the Nyquist bin.
constexpr int kComplexBins = 1600;

// (re, im) of four interleaved complex values.
struct Split {
    __m128 re, im;
};

inline Split loadSplit(const BComplex* p) noexcept
{
    const __m128 lo = _mm_loadu_ps(&p[0].re); // r0 i0 r1 i1
    const __m128 hi = _mm_loadu_ps(&p[2].re); // r2 i2 r3 i3
    return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

inline Split multiply(Split x, Split a) noexcept
{
    return {_mm_sub_ps(_mm_mul_ps(x.re, a.re), _mm_mul_ps(x.im, a.im)),
            _mm_add_ps(_mm_mul_ps(x.re, a.im), _mm_mul_ps(x.im, a.re))};
}

// The spectral product also runs eight bins at a time where the processor has AVX (the baseline
// stays SSE2); both paths compute the same products in the same order, without fused
// multiply-adds, so they give the same bits.
struct Split8 {
    __m256 re, im;
};

// Lane order r0 r1 r4 r5 | r2 r3 r6 r7: the same for every operand, undone by the unpacks.
[[gnu::target("avx")]] inline Split8 loadSplit8(const BComplex* p) noexcept
{
    const __m256 lo = _mm256_loadu_ps(&p[0].re);
    const __m256 hi = _mm256_loadu_ps(&p[4].re);
    return {_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

[[gnu::target("avx")]] inline Split8 multiply8(Split8 u, Split8 v) noexcept
{
    return {_mm256_sub_ps(_mm256_mul_ps(u.re, v.re), _mm256_mul_ps(u.im, v.im)),
            _mm256_add_ps(_mm256_mul_ps(u.re, v.im), _mm256_mul_ps(u.im, v.re))};
}

[[gnu::target("avx")]] void convolveBinsAvx(BComplex* x, const BComplex* a, const BComplex* b) noexcept
{
    for (int j = 0; j < kComplexBins; j += 8) {
        const Split8 y = multiply8(multiply8(loadSplit8(x + j), loadSplit8(a + j)), loadSplit8(b + j));
        _mm256_storeu_ps(&x[j].re, _mm256_unpacklo_ps(y.re, y.im));
        _mm256_storeu_ps(&x[j + 4].re, _mm256_unpackhi_ps(y.re, y.im));
    }
}

void convolveBinsSse(BComplex* x, const BComplex* a, const BComplex* b) noexcept
{
    for (int j = 0; j < kComplexBins; j += 4) {
        const Split y = multiply(multiply(loadSplit(x + j), loadSplit(a + j)), loadSplit(b + j));
        _mm_storeu_ps(&x[j].re, _mm_unpacklo_ps(y.re, y.im));
        _mm_storeu_ps(&x[j + 2].re, _mm_unpackhi_ps(y.re, y.im));
    }
}

// Decided once, before main: the audio thread then reads a plain flag.
const bool kHaveAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

static_assert(kComplexBins % 8 == 0, "the AVX path takes eight bins at a time");

} // namespace

void BEffectDYXBase::CopySIMDAligned(float* destination, const float* source, float gain, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    const int n = (count + 3) & ~3;
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        _mm_store_ps(destination + i, _mm_mul_ps(_mm_load_ps(source + i), g));
        _mm_store_ps(destination + i + 4, _mm_mul_ps(_mm_load_ps(source + i + 4), g));
        _mm_store_ps(destination + i + 8, _mm_mul_ps(_mm_load_ps(source + i + 8), g));
        _mm_store_ps(destination + i + 12, _mm_mul_ps(_mm_load_ps(source + i + 12), g));
    }
    for (; i < n; i += 4)
        _mm_store_ps(destination + i, _mm_mul_ps(_mm_load_ps(source + i), g));
}

void BEffectDYXBase::MixSIMDAligned(float* destination, const float* source, float gain, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    const int n = (count + 3) & ~3;
    const __m128 g = _mm_set1_ps(gain);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        for (int k = 0; k < 16; k += 4) {
            const __m128 d = _mm_load_ps(destination + i + k);
            _mm_store_ps(destination + i + k, _mm_add_ps(d, _mm_mul_ps(_mm_load_ps(source + i + k), g)));
        }
    }
    for (; i < n; i += 4)
        _mm_store_ps(destination + i, _mm_add_ps(_mm_load_ps(destination + i), _mm_mul_ps(_mm_load_ps(source + i), g)));
}

void BEffectDYXBase::ConvolveSpectrum(BComplex* x, const BComplex* a, const BComplex* b) noexcept
{
    if (kHaveAvx)
        convolveBinsAvx(x, a, b);
    else
        convolveBinsSse(x, a, b);
    // The Nyquist bin of a real signal has no imaginary part; the parts are scaled apart.
    x[kComplexBins].re = (x[kComplexBins].re * a[kComplexBins].re) * b[kComplexBins].re;
    x[kComplexBins].im = (x[kComplexBins].im * a[kComplexBins].im) * b[kComplexBins].im;
}

void BEffectDYXBase::DoConvolveInt(std::int32_t set, std::int32_t channel, const BComplex* a, const BComplex* b) noexcept
{
    BFFTW_Engine* engine = GetFFTEngine();
    if (engine == nullptr || channel < 0 || channel > 1 || a == nullptr || b == nullptr)
        return;
    float* spectra = engine->Spectra(set);
    if (spectra == nullptr)
        return;
    ConvolveSpectrum(reinterpret_cast<BComplex*>(spectra) + channel * BFFTW_Engine::kSpectrumValues, a, b);
}
