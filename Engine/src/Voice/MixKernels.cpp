#include "Voice/MixKernels.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include <immintrin.h>

// Each loop is built for AVX2 and for the SSE2 baseline, and the loader picks one for the
// machine, so the binaries still run on any x86-64. On channels in cache the AVX2 loops mix
// twice as fast (a gain-and-add of 512 frames: 9.2 against 4.3 G frames/s); the multi's whole
// audio path is bound by memory and by its objects and gains nothing measurable from them yet.
// (Neither compiler clones templates: the bodies below are templates inlined into plain
// functions that are cloned.)
//
// The sanitizer builds take the baseline loops only: the loader runs the clones' resolvers
// before any sanitizer runtime exists, and ThreadSanitizer's entry hook in them crashes there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSORA_MIX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSORA_MIX_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TESSORA_MIX_SANITIZED)
#define TESSORA_MIX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TESSORA_MIX_CLONES
#endif

// The loops' source and destination are the same channel or distinct ones (never partly
// overlapping), so no frame depends on another: the loops are marked so, which spares the
// vectorised loops their run-time overlap checks, and unrolled to spend fewer instructions per
// frame on loop control.
// Clang is left to its own choice: a forced vectorisation warns where the sanitizer builds'
// lower optimisation level does not vectorise.
#if defined(__GNUC__) && !defined(__clang__)
#define TESSORA_MIX_LOOP _Pragma("GCC ivdep") _Pragma("GCC unroll 4")
#else
#define TESSORA_MIX_LOOP
#endif

namespace audio_path {

namespace {

// The factor kinds of a loop, so that every loop is one plain loop the compiler vectorises.
struct Const {
    float v;
    float operator()(float x, int) const noexcept { return x * v; }
};
struct Ramp {
    const float* r;
    float operator()(float x, int i) const noexcept { return x * r[i]; }
};
struct One {
    float operator()(float x, int) const noexcept { return x; }
};

template <bool Add, class A, class B>
[[gnu::always_inline]] inline void loop(float* dst, const float* src, int n, A a, B b) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        const float v = b(a(src[i], i), i);
        dst[i] = Add ? dst[i] + v : v;
    }
}

// A stereo pair in one pass. A factor of exactly 1 is multiplied through here: x * 1 is x, so
// the sums are those of the single-channel loops; only a plain copy (which keeps a denormal that
// a product would flush) is left to them.
template <bool Add, class A, class B>
[[gnu::always_inline]] inline void loop2(float* d0, float* d1, const float* s0, const float* s1, int n, A a, B b0,
                                         B b1) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        const float v0 = b0(a(s0[i], i), i);
        const float v1 = b1(a(s1[i], i), i);
        d0[i] = Add ? d0[i] + v0 : v0;
        d1[i] = Add ? d1[i] + v1 : v1;
    }
}

TESSORA_MIX_CLONES void toPairRC(float* d0, float* d1, const float* s0, const float* s1, int n, const float* a, float b0,
                                    float b1) noexcept
{
    loop2<false>(d0, d1, s0, s1, n, Ramp{a}, Const{b0}, Const{b1});
}

TESSORA_MIX_CLONES void addPairRC(float* d0, float* d1, const float* s0, const float* s1, int n, const float* a, float b0,
                                    float b1) noexcept
{
    loop2<true>(d0, d1, s0, s1, n, Ramp{a}, Const{b0}, Const{b1});
}

TESSORA_MIX_CLONES void toPairCR(float* d0, float* d1, const float* s0, const float* s1, int n, float a, const float* b0,
                                    const float* b1) noexcept
{
    loop2<false>(d0, d1, s0, s1, n, Const{a}, Ramp{b0}, Ramp{b1});
}

TESSORA_MIX_CLONES void addPairCR(float* d0, float* d1, const float* s0, const float* s1, int n, float a, const float* b0,
                                    const float* b1) noexcept
{
    loop2<true>(d0, d1, s0, s1, n, Const{a}, Ramp{b0}, Ramp{b1});
}

TESSORA_MIX_CLONES void toPairRR(float* d0, float* d1, const float* s0, const float* s1, int n, const float* a, const float* b0,
                                    const float* b1) noexcept
{
    loop2<false>(d0, d1, s0, s1, n, Ramp{a}, Ramp{b0}, Ramp{b1});
}

TESSORA_MIX_CLONES void addPairRR(float* d0, float* d1, const float* s0, const float* s1, int n, const float* a, const float* b0,
                                    const float* b1) noexcept
{
    loop2<true>(d0, d1, s0, s1, n, Ramp{a}, Ramp{b0}, Ramp{b1});
}

TESSORA_MIX_CLONES void addPlain(float* d, const float* s, int n) noexcept { loop<true>(d, s, n, One{}, One{}); }

TESSORA_MIX_CLONES void toC(float* d, const float* s, int n, float a) noexcept { loop<false>(d, s, n, Const{a}, One{}); }
TESSORA_MIX_CLONES void addC(float* d, const float* s, int n, float a) noexcept { loop<true>(d, s, n, Const{a}, One{}); }
TESSORA_MIX_CLONES void toR(float* d, const float* s, int n, const float* a) noexcept
{
    loop<false>(d, s, n, Ramp{a}, One{});
}
TESSORA_MIX_CLONES void addR(float* d, const float* s, int n, const float* a) noexcept
{
    loop<true>(d, s, n, Ramp{a}, One{});
}
TESSORA_MIX_CLONES void toCC(float* d, const float* s, int n, float a, float b) noexcept
{
    loop<false>(d, s, n, Const{a}, Const{b});
}
TESSORA_MIX_CLONES void addCC(float* d, const float* s, int n, float a, float b) noexcept
{
    loop<true>(d, s, n, Const{a}, Const{b});
}
TESSORA_MIX_CLONES void toRC(float* d, const float* s, int n, const float* a, float b) noexcept
{
    loop<false>(d, s, n, Ramp{a}, Const{b});
}
TESSORA_MIX_CLONES void addRC(float* d, const float* s, int n, const float* a, float b) noexcept
{
    loop<true>(d, s, n, Ramp{a}, Const{b});
}
TESSORA_MIX_CLONES void toCR(float* d, const float* s, int n, float a, const float* b) noexcept
{
    loop<false>(d, s, n, Const{a}, Ramp{b});
}
TESSORA_MIX_CLONES void addCR(float* d, const float* s, int n, float a, const float* b) noexcept
{
    loop<true>(d, s, n, Const{a}, Ramp{b});
}
TESSORA_MIX_CLONES void toRR(float* d, const float* s, int n, const float* a, const float* b) noexcept
{
    loop<false>(d, s, n, Ramp{a}, Ramp{b});
}
TESSORA_MIX_CLONES void addRR(float* d, const float* s, int n, const float* a, const float* b) noexcept
{
    loop<true>(d, s, n, Ramp{a}, Ramp{b});
}

[[gnu::always_inline]] inline void mix(float* dst, const float* src, int n, Gain first, Gain second, bool add) noexcept
{
    // A unity factor drops out (x * 1 is x), which leaves the result as it was.
    if (first.IsUnity())
        std::swap(first, second);
    if (first.IsUnity()) {
        if (add)
            addPlain(dst, src, n);
        else if (dst != src)
            std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
        return;
    }
    if (second.IsUnity()) {
        if (first.ramp != nullptr)
            add ? addR(dst, src, n, first.ramp) : toR(dst, src, n, first.ramp);
        else
            add ? addC(dst, src, n, first.value) : toC(dst, src, n, first.value);
    } else if (first.ramp == nullptr && second.ramp == nullptr) {
        add ? addCC(dst, src, n, first.value, second.value) : toCC(dst, src, n, first.value, second.value);
    } else if (second.ramp == nullptr) {
        add ? addRC(dst, src, n, first.ramp, second.value) : toRC(dst, src, n, first.ramp, second.value);
    } else if (first.ramp == nullptr) {
        add ? addCR(dst, src, n, first.value, second.ramp) : toCR(dst, src, n, first.value, second.ramp);
    } else {
        add ? addRR(dst, src, n, first.ramp, second.ramp) : toRR(dst, src, n, first.ramp, second.ramp);
    }
}

} // namespace

void detail::MixChannelGeneral(float* dst, const float* src, int frames, Gain first, Gain second, bool replace) noexcept
{
    mix(dst, src, frames, first, second, !replace);
}

namespace detail {

TESSORA_MIX_CLONES void ReplacePairConstant(float* d0, float* d1, const float* s0, const float* s1, int n, float a,
                                            float b0, float b1) noexcept
{
    loop2<false>(d0, d1, s0, s1, n, Const{a}, Const{b0}, Const{b1});
}

TESSORA_MIX_CLONES void AddPairConstant(float* d0, float* d1, const float* s0, const float* s1, int n, float a, float b0,
                                        float b1) noexcept
{
    loop2<true>(d0, d1, s0, s1, n, Const{a}, Const{b0}, Const{b1});
}

TESSORA_MIX_CLONES void ReplacePairEach(float* d0, float* d1, const float* s0, const float* s1, int n, float g0,
                                        float g1) noexcept
{
    loop2<false>(d0, d1, s0, s1, n, One{}, Const{g0}, Const{g1});
}

TESSORA_MIX_CLONES void AddPairEach(float* d0, float* d1, const float* s0, const float* s1, int n, float g0,
                                    float g1) noexcept
{
    loop2<true>(d0, d1, s0, s1, n, One{}, Const{g0}, Const{g1});
}

void MixChannelPairGeneral(float* dst0, float* dst1, const float* src0, const float* src1, int frames, Gain first,
                           Gain second0, Gain second1, bool replace) noexcept
{
    if (frames <= 0)
        return;
    // The pair loops take both second factors of one kind; a missing channel, mixed kinds and a
    // plain copy go channel by channel.
    if (dst0 == nullptr || dst1 == nullptr || src0 == nullptr || src1 == nullptr ||
        (second0.ramp == nullptr) != (second1.ramp == nullptr) ||
        (replace && first.IsUnity() && (second0.IsUnity() || second1.IsUnity()))) {
        MixChannel(dst0, src0, frames, first, second0, replace);
        MixChannel(dst1, src1, frames, first, second1, replace);
        return;
    }
    const int n = frames;
    if (second0.ramp == nullptr) {
        if (first.ramp == nullptr)
            replace ? ReplacePairConstant(dst0, dst1, src0, src1, n, first.value, second0.value, second1.value)
                    : AddPairConstant(dst0, dst1, src0, src1, n, first.value, second0.value, second1.value);
        else
            replace ? toPairRC(dst0, dst1, src0, src1, n, first.ramp, second0.value, second1.value)
                    : addPairRC(dst0, dst1, src0, src1, n, first.ramp, second0.value, second1.value);
    } else {
        if (first.ramp == nullptr)
            replace ? toPairCR(dst0, dst1, src0, src1, n, first.value, second0.ramp, second1.ramp)
                    : addPairCR(dst0, dst1, src0, src1, n, first.value, second0.ramp, second1.ramp);
        else
            replace ? toPairRR(dst0, dst1, src0, src1, n, first.ramp, second0.ramp, second1.ramp)
                    : addPairRR(dst0, dst1, src0, src1, n, first.ramp, second0.ramp, second1.ramp);
    }
}

} // namespace detail

void ScaleChannel(float* x, int frames, Gain first, Gain second) noexcept
{
    if (frames > 0 && x != nullptr && !(first.IsUnity() && second.IsUnity()))
        mix(x, x, frames, first, second, false);
}

namespace detail {

TESSORA_MIX_CLONES void SwapReplace(float* line, float* io, int n, float gain) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        const float delayed = line[i];
        line[i] = io[i];
        io[i] = delayed * gain;
    }
}

TESSORA_MIX_CLONES void SwapAdd(float* line, float* io, int n, float gain) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        const float delayed = line[i];
        const float x = io[i];
        line[i] = x;
        io[i] = x + delayed * gain;
    }
}

TESSORA_MIX_CLONES void PassCopy(float* dst, float* line, const float* src, int n) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] = line[i];
        line[i] = src[i];
    }
}

TESSORA_MIX_CLONES void PassReplace(float* dst, float* line, const float* src, int n, float gain) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] = line[i] * gain;
        line[i] = src[i];
    }
}

TESSORA_MIX_CLONES void PassAdd(float* dst, float* line, const float* src, int n, float gain) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] += line[i] * gain;
        line[i] = src[i];
    }
}

TESSORA_MIX_CLONES void PassAddPlain(float* dst, float* line, const float* src, int n) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] += line[i];
        line[i] = src[i];
    }
}

TESSORA_MIX_CLONES void TakeReplace(float* dst, float* line, int n) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] = line[i];
        line[i] = 0.0f;
    }
}

TESSORA_MIX_CLONES void TakeAdd(float* dst, float* line, int n) noexcept
{
    TESSORA_MIX_LOOP
    for (int i = 0; i < n; ++i) {
        dst[i] += line[i];
        line[i] = 0.0f;
    }
}

} // namespace detail

} // namespace audio_path

namespace audio_path {

// The slot's only instrument mixed into the slot with the peaks of what it read and wrote, for
// the instrument's main-bus meters and the slot's output meters.
namespace {

// What MixChannelPair's replace computes per sample for constant factors: x * a (a centred
// balance), (x * a) * b or x (a plain copy).
enum PeakPairMode { kPeakVolume, kPeakVolumeBalance, kPeakCopy };
// What the loops do with a second destination pair: nothing, write it as the first, or add to
// it what they write to the first (o + y, the sum of the unity add's o + y * 1).
enum PeakPairOut { kOutNone, kOutReplace, kOutAdd };

template <int Mode>
inline float pairSample(float x, float a, float b) noexcept
{
    if constexpr (Mode == kPeakVolume)
        return x * a;
    else if constexpr (Mode == kPeakVolumeBalance)
        return (x * a) * b;
    else
        return x;
}

// The loops note the peaks of the source: the written ones follow from them (below). The tail
// goes one sample at a time; `a > peak` is what the vector maximum keeps (its first operand when
// greater, else the second, also for a NaN).
template <int Mode, int Out>
void pairPeaksTail(float* d0, float* d1, float* o0, float* o1, const float* s0, const float* s1, int i, int n,
                   float a, float b0, float b1, float& p0, float& p1) noexcept
{
    for (; i < n; ++i) {
        const float x0 = s0[i];
        const float x1 = s1[i];
        const float y0 = pairSample<Mode>(x0, a, b0);
        const float y1 = pairSample<Mode>(x1, a, b1);
        d0[i] = y0;
        d1[i] = y1;
        if constexpr (Out == kOutReplace) {
            o0[i] = y0;
            o1[i] = y1;
        } else if constexpr (Out == kOutAdd) {
            o0[i] = o0[i] + y0;
            o1[i] = o1[i] + y1;
        }
        const float m0 = std::fabs(x0);
        const float m1 = std::fabs(x1);
        if (m0 > p0)
            p0 = m0;
        if (m1 > p1)
            p1 = m1;
    }
}

inline float reducePeak(__m128 v) noexcept
{
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}

template <int Mode>
inline __m128 pairVector(__m128 x, __m128 a, __m128 b) noexcept
{
    if constexpr (Mode == kPeakVolume)
        return _mm_mul_ps(x, a);
    else if constexpr (Mode == kPeakVolumeBalance)
        return _mm_mul_ps(_mm_mul_ps(x, a), b);
    else
        return x;
}

// The peaks are maxima of non-negative values that start at 0, so the lanes may be reduced in
// any order.
// Frame i of the second pair's channel o, which is null without one (no offset is taken then).
template <int Out>
inline void pairOut(float* o, int i, __m128 y) noexcept
{
    if constexpr (Out == kOutReplace)
        _mm_storeu_ps(o + i, y);
    else if constexpr (Out == kOutAdd)
        _mm_storeu_ps(o + i, _mm_add_ps(_mm_loadu_ps(o + i), y));
}

template <int Mode, int Out>
void pairPeaksSse2(float* d0, float* d1, float* o0, float* o1, const float* s0, const float* s1, int n, float a,
                   float b0, float b1, float& p0, float& p1) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 va = _mm_set1_ps(a);
    const __m128 vb0 = _mm_set1_ps(b0);
    const __m128 vb1 = _mm_set1_ps(b1);
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 x0 = _mm_loadu_ps(s0 + i);
        const __m128 x1 = _mm_loadu_ps(s1 + i);
        const __m128 y0 = pairVector<Mode>(x0, va, vb0);
        const __m128 y1 = pairVector<Mode>(x1, va, vb1);
        _mm_storeu_ps(d0 + i, y0);
        _mm_storeu_ps(d1 + i, y1);
        pairOut<Out>(o0, i, y0);
        pairOut<Out>(o1, i, y1);
        acc0 = _mm_max_ps(_mm_and_ps(x0, absMask), acc0);
        acc1 = _mm_max_ps(_mm_and_ps(x1, absMask), acc1);
    }
    p0 = reducePeak(acc0);
    p1 = reducePeak(acc1);
    pairPeaksTail<Mode, Out>(d0, d1, o0, o1, s0, s1, i, n, a, b0, b1, p0, p1);
}

// Built for AVX2 beside the SSE2 baseline and picked by a flag set once at load (not a loader
// resolver, so the sanitizer builds take it too).
#if defined(__x86_64__) && defined(__GNUC__)
#define TESSORA_PAIR_PEAKS_AVX2 1
#endif

#ifdef TESSORA_PAIR_PEAKS_AVX2
template <int Mode>
__attribute__((target("avx2"))) inline __m256 pairVector256(__m256 x, __m256 a, __m256 b) noexcept
{
    if constexpr (Mode == kPeakVolume)
        return _mm256_mul_ps(x, a);
    else if constexpr (Mode == kPeakVolumeBalance)
        return _mm256_mul_ps(_mm256_mul_ps(x, a), b);
    else
        return x;
}

__attribute__((target("avx2"))) inline float reducePeak256(__m256 v) noexcept
{
    return reducePeak(_mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

template <int Out>
__attribute__((target("avx2"))) inline void pairOut256(float* o, int i, __m256 y) noexcept
{
    if constexpr (Out == kOutReplace)
        _mm256_storeu_ps(o + i, y);
    else if constexpr (Out == kOutAdd)
        _mm256_storeu_ps(o + i, _mm256_add_ps(_mm256_loadu_ps(o + i), y));
}

template <int Mode, int Out>
__attribute__((target("avx2"))) void pairPeaksAvx2(float* d0, float* d1, float* o0, float* o1, const float* s0,
                                                   const float* s1, int n, float a, float b0, float b1, float& p0,
                                                   float& p1) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 va = _mm256_set1_ps(a);
    const __m256 vb0 = _mm256_set1_ps(b0);
    const __m256 vb1 = _mm256_set1_ps(b1);
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = acc0;
    __m256 acc2 = acc0;
    __m256 acc3 = acc0;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 x0 = _mm256_loadu_ps(s0 + i);
        const __m256 x1 = _mm256_loadu_ps(s1 + i);
        const __m256 x2 = _mm256_loadu_ps(s0 + i + 8);
        const __m256 x3 = _mm256_loadu_ps(s1 + i + 8);
        const __m256 y0 = pairVector256<Mode>(x0, va, vb0);
        const __m256 y1 = pairVector256<Mode>(x1, va, vb1);
        const __m256 y2 = pairVector256<Mode>(x2, va, vb0);
        const __m256 y3 = pairVector256<Mode>(x3, va, vb1);
        _mm256_storeu_ps(d0 + i, y0);
        _mm256_storeu_ps(d1 + i, y1);
        _mm256_storeu_ps(d0 + i + 8, y2);
        _mm256_storeu_ps(d1 + i + 8, y3);
        pairOut256<Out>(o0, i, y0);
        pairOut256<Out>(o1, i, y1);
        pairOut256<Out>(o0, i + 8, y2);
        pairOut256<Out>(o1, i + 8, y3);
        acc0 = _mm256_max_ps(_mm256_and_ps(x0, absMask), acc0);
        acc1 = _mm256_max_ps(_mm256_and_ps(x1, absMask), acc1);
        acc2 = _mm256_max_ps(_mm256_and_ps(x2, absMask), acc2);
        acc3 = _mm256_max_ps(_mm256_and_ps(x3, absMask), acc3);
    }
    for (; i + 8 <= n; i += 8) {
        const __m256 x0 = _mm256_loadu_ps(s0 + i);
        const __m256 x1 = _mm256_loadu_ps(s1 + i);
        const __m256 y0 = pairVector256<Mode>(x0, va, vb0);
        const __m256 y1 = pairVector256<Mode>(x1, va, vb1);
        _mm256_storeu_ps(d0 + i, y0);
        _mm256_storeu_ps(d1 + i, y1);
        pairOut256<Out>(o0, i, y0);
        pairOut256<Out>(o1, i, y1);
        acc0 = _mm256_max_ps(_mm256_and_ps(x0, absMask), acc0);
        acc1 = _mm256_max_ps(_mm256_and_ps(x1, absMask), acc1);
    }
    p0 = reducePeak256(_mm256_max_ps(acc0, acc2));
    p1 = reducePeak256(_mm256_max_ps(acc1, acc3));
    pairPeaksTail<Mode, Out>(d0, d1, o0, o1, s0, s1, i, n, a, b0, b1, p0, p1);
}

const bool kPairPeaksAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

template <int Mode, int Out>
void pairPeaks(float* d0, float* d1, float* o0, float* o1, const float* s0, const float* s1, int n, float a, float b0,
               float b1, float& p0, float& p1) noexcept
{
#ifdef TESSORA_PAIR_PEAKS_AVX2
    if (kPairPeaksAvx2) {
        pairPeaksAvx2<Mode, Out>(d0, d1, o0, o1, s0, s1, n, a, b0, b1, p0, p1);
        return;
    }
#endif
    pairPeaksSse2<Mode, Out>(d0, d1, o0, o1, s0, s1, n, a, b0, b1, p0, p1);
}

// A NaN value leaves the peak.
inline void raise(float& peak, float value) noexcept
{
    if (value > peak)
        peak = value;
}

template <int Out>
bool pairWithPeaks(float* dst0, float* dst1, float* out0, float* out1, const float* src0, const float* src1,
                   int frames, Gain first, Gain second0, Gain second1, PairPeaks& peaks) noexcept
{
    if (first.ramp != nullptr || second0.ramp != nullptr || second1.ramp != nullptr || frames <= 0 ||
        dst0 == nullptr || dst1 == nullptr || src0 == nullptr || src1 == nullptr ||
        (Out != kOutNone && (out0 == nullptr || out1 == nullptr)))
        return false;
    // The same choice of loop as MixChannelPair's, so the same products.
    const float a = first.value;
    const float b0 = second0.value;
    const float b1 = second1.value;
    const bool centred = b0 == 1.0f && b1 == 1.0f;
    float read[2] = {0.0f, 0.0f};
    if (a != 1.0f) {
        if (centred)
            pairPeaks<kPeakVolume, Out>(dst0, dst1, out0, out1, src0, src1, frames, a, b0, b1, read[0], read[1]);
        else
            pairPeaks<kPeakVolumeBalance, Out>(dst0, dst1, out0, out1, src0, src1, frames, a, b0, b1, read[0],
                                               read[1]);
    } else if (centred) {
        pairPeaks<kPeakCopy, Out>(dst0, dst1, out0, out1, src0, src1, frames, a, b0, b1, read[0], read[1]);
    } else {
        // A unity volume with a balance on either channel, which the slot's balance law never
        // gives both: left to MixChannelPair.
        return false;
    }
    // Rounding keeps the order of magnitudes (|x| <= |x'| gives |x * g| <= |x' * g|, each
    // product rounded, denormals flushed or not), so the largest sample written is the largest
    // read times the factors, rounded as the loop rounded it. Where that product is NaN (0 or
    // infinity times infinity or 0, a NaN factor), every sample written was 0 or NaN: it raises
    // nothing, as a scan of them would not.
    float written0 = read[0];
    float written1 = read[1];
    if (a != 1.0f) {
        const float volume = std::fabs(a);
        written0 = written0 * volume;
        written1 = written1 * volume;
        if (!centred) {
            written0 = written0 * std::fabs(b0);
            written1 = written1 * std::fabs(b1);
        }
    }
    raise(peaks.source[0], read[0]);
    raise(peaks.source[1], read[1]);
    raise(peaks.written[0], written0);
    raise(peaks.written[1], written1);
    return true;
}

} // namespace

bool ReplacePairWithPeaks(float* dst0, float* dst1, const float* src0, const float* src1, int frames, Gain first,
                          Gain second0, Gain second1, PairPeaks& peaks) noexcept
{
    return pairWithPeaks<kOutNone>(dst0, dst1, nullptr, nullptr, src0, src1, frames, first, second0, second1, peaks);
}

bool ReplacePairWithPeaksInto(float* dst0, float* dst1, float* out0, float* out1, bool replaceOut, const float* src0,
                              const float* src1, int frames, Gain first, Gain second0, Gain second1,
                              PairPeaks& peaks) noexcept
{
    return replaceOut ? pairWithPeaks<kOutReplace>(dst0, dst1, out0, out1, src0, src1, frames, first, second0,
                                                   second1, peaks)
                      : pairWithPeaks<kOutAdd>(dst0, dst1, out0, out1, src0, src1, frames, first, second0, second1,
                                               peaks);
}

} // namespace audio_path
