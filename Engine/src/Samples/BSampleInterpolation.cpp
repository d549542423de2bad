// The interpolation kernels of BSample: unit-ratio copy, four-point Lagrange, windowed sinc and
// the position-only forms. The common case (the whole window in one cache buffer, no loop
// mapping at its ends) reads cache memory directly in lanes of four (where the processor has
// AVX2, Lagrange eight outputs at a time and the sinc two, each output with the same operations);
// windows at the sample's ends, at loop edges or across two blocks are gathered frame by frame
// through GetFrame.

#include "Core/BWindowedSinc.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSampleLagrangeHalf.h"
#include "Engine/Voice/BVoice.h"
#include "Samples/BSampleCopy.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int kBlock = BPCMCache::kFrames;

// Steps are kept in [0, kMaxStep]: 8 octaves up is far beyond any pitch a zone plays, and with it
// the sinc kernel of every table at most a few thousand taps wide, well inside the scratch. A
// negative or NaN step (a broken modulation value) holds the position.
constexpr float kMaxStep = 256.0f;

float sanitizeStep(float step) noexcept
{
    return step > 0.0f ? (step < kMaxStep ? step : kMaxStep) : 0.0f;
}

float stepAt(float ratio, const float* pitchMod, int q) noexcept
{
    return sanitizeStep(pitchMod != nullptr ? ratio * pitchMod[q] : ratio);
}

inline float lagrange(float a, float b, float c, float d, float x) noexcept
{
    return (x - 2.0f) * (b * (x + 1.0f) * (x - 1.0f) - c * (x + 1.0f) * x) * 0.5f +
           (d * (x + 1.0f) * x * (x - 1.0f) - a * x * (x - 1.0f) * (x - 2.0f)) * 0.16666667f;
}

// One gathered pass: outputs from fraction x over the four taps of each channel (none when
// out is null) until the position passes the next frame or count runs out; answers x.
[[gnu::always_inline]] inline float lagrangePass(float** out, const float (*tap)[BPCMCache::kMaxChannels], int channels,
                                                 float x, float ratio, const float* pitchMod, int& produced,
                                                 int& count) noexcept
{
    while (count > 0) {
        if (out != nullptr)
            for (int c = 0; c < channels; ++c)
                if (out[c] != nullptr)
                    out[c][produced] = lagrange(tap[0][c], tap[1][c], tap[2][c], tap[3][c], x);
        x += stepAt(ratio, pitchMod, produced);
        ++produced;
        --count;
        if (x >= 1.0f)
            break;
    }
    return x;
}

inline __m128 lagrange4(__m128 a, __m128 b, __m128 c, __m128 d, __m128 x) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 xp1 = _mm_add_ps(x, one);
    const __m128 xm1 = _mm_sub_ps(x, one);
    const __m128 xm2 = _mm_sub_ps(x, two);
    // Same operation order as the scalar form, so both give the same bits.
    const __m128 t0 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(b, xp1), xm1), _mm_mul_ps(_mm_mul_ps(c, xp1), x));
    const __m128 t1 = _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(d, xp1), x), xm1),
                                 _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(a, x), xm1), xm2));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(xm2, t0), _mm_set1_ps(0.5f)), _mm_mul_ps(t1, _mm_set1_ps(0.16666667f)));
}

inline float lagrangeAt(const float* src, float p) noexcept
{
    const int n = static_cast<int>(p);
    const float x = p - static_cast<float>(n);
    return lagrange(src[n - 1], src[n], src[n + 1], src[n + 2], x);
}

// Four outputs at positions p[0..3] (each at least 1, below the run's limit). The store is
// unaligned: outputs before an aligned slot would cost a single-output pass each.
inline void lagrangeQuad(const float* src, __m128 p, float* dst) noexcept
{
    const __m128i whole = _mm_cvttps_epi32(p);
    const __m128 x = _mm_sub_ps(p, _mm_cvtepi32_ps(whole));
    alignas(16) std::int32_t n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), whole);
    __m128 r0 = _mm_loadu_ps(src + n[0] - 1);
    __m128 r1 = _mm_loadu_ps(src + n[1] - 1);
    __m128 r2 = _mm_loadu_ps(src + n[2] - 1);
    __m128 r3 = _mm_loadu_ps(src + n[3] - 1);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r0 = taps n-1 of the four outputs, ... r3 = taps n+2
    _mm_storeu_ps(dst, lagrange4(r0, r1, r2, r3, x));
}

// Read at load, so the audio thread never runs a guarded static initialiser. A kernel called
// before this unit's initialisers ran would see false and take the SSE2 form, with the same bits.
const bool kHaveAVX2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Cores with AVX-512F execute 256-bit operations whole (none splits them in two), so there the
// eight outputs of a group go through one 256-bit vector: on a Zen 5 core, a tenth less time per
// voice-frame at 512-frame blocks than the four-wide halves; 512-bit vectors gained nothing.
const bool kWhole256 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0;
}();

__attribute__((target("avx2"))) inline __m256 lagrange8(__m256 a, __m256 b, __m256 c, __m256 d, __m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 xp1 = _mm256_add_ps(x, one);
    const __m256 xm1 = _mm256_sub_ps(x, one);
    const __m256 xm2 = _mm256_sub_ps(x, two);
    // lagrange4's operations lane by lane.
    const __m256 t0 =
        _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(b, xp1), xm1), _mm256_mul_ps(_mm256_mul_ps(c, xp1), x));
    const __m256 t1 = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(d, xp1), x), xm1),
                                    _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(a, x), xm1), xm2));
    return _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(xm2, t0), _mm256_set1_ps(0.5f)),
                         _mm256_mul_ps(t1, _mm256_set1_ps(0.16666667f)));
}

// Row i holds the four taps of output i (low half) and of output i + 4 (high half): the in-lane
// transpose gives taps n-1, n, n+1, n+2 of all eight.
__attribute__((target("avx2"), always_inline)) inline __m256 lagrangeRows8(__m256 r0, __m256 r1, __m256 r2, __m256 r3,
                                                                          __m256 x) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t2 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 a = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 b = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 c = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 d = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
    return lagrange8(a, b, c, d, x);
}

// The groups of lagrangeOctsAVX2 in 256-bit vectors: output k + i in lane i, its position and
// taps as the four-wide halves have them (the indices are whole numbers below 2^24, so kk + 8
// is exact), hence the same bits.
__attribute__((target("avx2"))) int lagrangeGroups256(const float* src, float* dst, float start, float ratio, int k,
                                                      int groups) noexcept
{
    const __m256 vStart = _mm256_set1_ps(start);
    const __m256 vRatio = _mm256_set1_ps(ratio);
    __m256 kk = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 eight = _mm256_set1_ps(8.0f);
    alignas(32) std::int32_t n[8];
    __m256 p = _mm256_add_ps(vStart, _mm256_mul_ps(kk, vRatio));
    __m256i whole = _mm256_cvttps_epi32(p);
    __m256 x = _mm256_sub_ps(p, _mm256_cvtepi32_ps(whole));
    _mm256_store_si256(reinterpret_cast<__m256i*>(n), whole);
    for (; groups > 0; --groups) {
        asm("" : "+m"(n));
        // The rows lagrangeRows8 takes.
        __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[0] - 1)),
                                         _mm_loadu_ps(src + n[4] - 1), 1);
        __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[1] - 1)),
                                         _mm_loadu_ps(src + n[5] - 1), 1);
        __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[2] - 1)),
                                         _mm_loadu_ps(src + n[6] - 1), 1);
        __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[3] - 1)),
                                         _mm_loadu_ps(src + n[7] - 1), 1);
        // The next group's (past the last group: unused).
        kk = _mm256_add_ps(kk, eight);
        p = _mm256_add_ps(vStart, _mm256_mul_ps(kk, vRatio));
        whole = _mm256_cvttps_epi32(p);
        const __m256 y = _mm256_sub_ps(p, _mm256_cvtepi32_ps(whole));
        _mm256_store_si256(reinterpret_cast<__m256i*>(n), whole);
        _mm256_storeu_ps(dst + k, lagrangeRows8(r0, r1, r2, r3, x));
        x = y;
        k += 8;
    }
    return k;
}

// Outputs k, k + 1, ... of a run at positions start + k * ratio, eight at a time while eight
// remain and the whole part of each position lies in [1, lim); returns the next k. Each output
// takes the operations of lagrange() in its lane (no fused multiply-add), so it has the bits of
// the four-wide and the single form.
__attribute__((target("avx2"))) int lagrangeOctsAVX2(const float* src, float* dst, float start, float ratio,
                                                     float lim, int k, int count) noexcept
{
    const __m128 vStart = _mm_set1_ps(start);
    const __m128 vRatio = _mm_set1_ps(ratio);
    auto at = [&](int i) { return start + static_cast<float>(i) * ratio; };
    // Positions never fall as k grows (the step is at least 0, and rounding keeps the order), so
    // once the first lies in [1, lim) the groups of eight that qualify are those whose last
    // position lies below lim: a leading run of them, whose length a bisection finds.
    int groups = (count - k) / 8;
    if (groups <= 0)
        return k;
    if (const float p0 = at(k); !(p0 >= 1.0f && p0 < lim))
        return k;
    if (!(at(k + 8 * groups - 1) < lim)) {
        int lo = 0; // group lo - 1 qualifies (or lo is 0); group hi does not
        int hi = groups - 1;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (at(k + 8 * mid + 7) < lim)
                lo = mid + 1;
            else
                hi = mid;
        }
        groups = lo;
    }
    if (kWhole256)
        return lagrangeGroups256(src, dst, start, ratio, k, groups);
    // Elsewhere the body works in two four-wide halves, not in 256-bit vectors: on a core that
    // splits 256-bit operations in two, the lane inserts that build 256-bit rows are pure cost
    // (about 13 % per output there), while the arithmetic takes as many operations either way.
    // The lanes' output indices as floats, stepped by 4: exact, as every index is far below 2^24.
    __m128 kk = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3)));
    const __m128 four = _mm_set1_ps(4.0f);
    // The indices go through memory: two stores and eight loads cost less than eight moves from
    // vector lanes. They are worked out one group ahead, so that a group's tap loads wait on no
    // arithmetic of its own and its multiplies do not queue behind them.
    alignas(16) std::int32_t n[8];
    __m128 x0, x1;
    auto positions = [&](std::int32_t* to, __m128& f0, __m128& f1) {
        const __m128 p0 = _mm_add_ps(vStart, _mm_mul_ps(kk, vRatio));
        kk = _mm_add_ps(kk, four);
        const __m128 p1 = _mm_add_ps(vStart, _mm_mul_ps(kk, vRatio));
        kk = _mm_add_ps(kk, four);
        const __m128i whole0 = _mm_cvttps_epi32(p0);
        const __m128i whole1 = _mm_cvttps_epi32(p1);
        f0 = _mm_sub_ps(p0, _mm_cvtepi32_ps(whole0));
        f1 = _mm_sub_ps(p1, _mm_cvtepi32_ps(whole1));
        _mm_store_si128(reinterpret_cast<__m128i*>(to), whole0);
        _mm_store_si128(reinterpret_cast<__m128i*>(to + 4), whole1);
    };
    positions(n, x0, x1);
    for (; groups > 0; --groups) {
        asm("" : "+m"(n));
        // Rows of four taps, transposed into taps n-1, n, n+1, n+2 of four outputs.
        __m128 r0 = _mm_loadu_ps(src + n[0] - 1);
        __m128 r1 = _mm_loadu_ps(src + n[1] - 1);
        __m128 r2 = _mm_loadu_ps(src + n[2] - 1);
        __m128 r3 = _mm_loadu_ps(src + n[3] - 1);
        __m128 s0 = _mm_loadu_ps(src + n[4] - 1);
        __m128 s1 = _mm_loadu_ps(src + n[5] - 1);
        __m128 s2 = _mm_loadu_ps(src + n[6] - 1);
        __m128 s3 = _mm_loadu_ps(src + n[7] - 1);
        // The next group's (past the last group: unused).
        __m128 y0, y1;
        positions(n, y0, y1);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
        _mm_storeu_ps(dst + k, lagrange4(r0, r1, r2, r3, x0));
        _mm_storeu_ps(dst + k + 4, lagrange4(s0, s1, s2, s3, x1));
        x0 = y0;
        x1 = y1;
        k += 8;
    }
    return k;
}

// The outputs of a run that lagrangeOctsAVX2 leaves: fewer than eight lie in [1, lim) after it
// (positions never fall), so one group of eight takes them all, each lane with lagrange()'s
// operations (hence the bits of the quad and single forms), and only the leading lanes in range
// are stored. Where a run stops at a buffer's end or after a pass at a join, this replaced up to
// seven outputs one by one. Lanes out of range read at the first lane's position, inside the run.
__attribute__((target("avx2"))) int lagrangeTailAVX2(const float* src, float* dst, float start, float ratio,
                                                     float lim, int k, int count) noexcept
{
    const int left = std::min(count - k, 8);
    if (left <= 0)
        return k;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 kk = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(k), lane));
    const __m256 p = _mm256_add_ps(_mm256_set1_ps(start), _mm256_mul_ps(kk, _mm256_set1_ps(ratio)));
    const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(p, _mm256_set1_ps(1.0f), _CMP_GE_OQ),
                                         _mm256_cmp_ps(p, _mm256_set1_ps(lim), _CMP_LT_OQ));
    const unsigned leading = static_cast<unsigned>(_mm256_movemask_ps(inRange)) & ((1u << left) - 1u);
    const int made = std::countr_one(leading);
    if (made == 0)
        return k;
    const __m256 q = _mm256_blendv_ps(_mm256_permutevar8x32_ps(p, _mm256_setzero_si256()), p, inRange);
    const __m256i whole = _mm256_cvttps_epi32(q);
    const __m256 x = _mm256_sub_ps(q, _mm256_cvtepi32_ps(whole));
    alignas(32) std::int32_t n[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(n), whole);
    const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[0] - 1)),
                                             _mm_loadu_ps(src + n[4] - 1), 1);
    const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[1] - 1)),
                                             _mm_loadu_ps(src + n[5] - 1), 1);
    const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[2] - 1)),
                                             _mm_loadu_ps(src + n[6] - 1), 1);
    const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(src + n[3] - 1)),
                                             _mm_loadu_ps(src + n[7] - 1), 1);
    const __m256i stored = _mm256_cmpgt_epi32(_mm256_set1_epi32(made), lane);
    _mm256_maskstore_ps(dst + k, stored, lagrangeRows8(r0, r1, r2, r3, x));
    return k + made;
}

int roundUp4(int v) noexcept
{
    return (v + 3) & ~3;
}

std::int32_t clampFrame(std::int64_t j, std::int32_t frames) noexcept
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, 0, frames - 1));
}

// Buffer slot of playback frame n in buffer b (which FindFramesInBuffer found for it).
int slotOf(const BPCMCache& cache, int b, std::int64_t n, std::int32_t frames) noexcept
{
    if (cache.reversed[b] != 0)
        return static_cast<int>(cache.bufferStart[b] + (kBlock - 1) - (frames - 1 - n));
    return static_cast<int>(n - cache.bufferStart[b]);
}

// The buffer holding playback frames first..last, or -1 when no single buffer holds both.
int bufferHolding(const BPCMCache& cache, std::int64_t first, std::int64_t last) noexcept
{
    if (first < INT32_MIN || last > INT32_MAX)
        return -1;
    const std::uint64_t found =
        cache.FindFramesInBuffer(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last));
    const int b = BPCMCache::FirstFrameBuffer(found);
    return b >= 0 && b == BPCMCache::LastFrameBuffer(found) ? b : -1;
}

// The buffer that holds frame x for a reader that plays forwards, or -1 (FindFramesInBuffer's
// test, inline).
inline int forwardBufferOf(const BPCMCache& cache, std::int64_t x) noexcept
{
    for (int b = 0; b < 2; ++b) {
        const std::int64_t start = cache.bufferStart[b];
        if (start >= 0 && cache.reversed[b] == 0 && x >= start && x < start + BPCMCache::kFrames)
            return b;
    }
    return -1;
}

// bufferHolding for a reader that plays forwards, first <= last. The buffer found for first
// holds last too unless last lies past its end; and buffer 1 is the one found for last only
// when buffer 0 does not hold it.
inline __attribute__((always_inline)) int forwardBufferHolding(const BPCMCache& cache, std::int64_t first,
                                                               std::int64_t last) noexcept
{
    if (first < INT32_MIN || last > INT32_MAX)
        return -1;
    const int b = forwardBufferOf(cache, first);
    if (b < 0 || last >= std::int64_t{cache.bufferStart[b]} + BPCMCache::kFrames)
        return -1;
    if (b == 1 && forwardBufferOf(cache, last) == 0)
        return -1;
    return b;
}

// The current reader's window, given in playback frames, stored in sample frames; `reversed` is
// cache.ReadsReversed().
inline __attribute__((always_inline)) void setReadWindow(BPCMCache& cache, std::int32_t frames, std::int64_t first,
                                                        std::int64_t last, bool reversed) noexcept
{
    if (frames <= 0)
        return;
    std::int32_t a = clampFrame(std::min(first, last), frames);
    std::int32_t b = clampFrame(std::max(first, last), frames);
    if (reversed) {
        const std::int32_t m = frames - 1 - b;
        b = frames - 1 - a;
        a = m;
    }
    cache.ReadWindow(cache.readerSlot).Set(a, b);
}

void setReadWindow(BPCMCache& cache, std::int32_t frames, std::int64_t first, std::int64_t last) noexcept
{
    setReadWindow(cache, frames, first, last, cache.ReadsReversed());
}

// BPCMCache::ReadsReversed, inline.
inline bool readsReversed(const BPCMCache& cache) noexcept
{
    return cache.voice != nullptr && cache.voice->playDirection < 0;
}

// BPCMCache::KeepSharedBlocks with RefillSharedBlocks' test in line: a reader whose shared
// blocks are current, as on nearly every block, makes no call.
inline void keepSharedBlocks(BPCMCache& cache, const BSample& sample, BProcessData* data) noexcept
{
    if (cache.sharedData[0] == nullptr && cache.sharedData[1] == nullptr)
        return;
    if (data != nullptr && data == cache.sharedOwner &&
        (cache.sharedData[0] == nullptr || data->sharedPCMFill[cache.sharedEntry[0]] == cache.sharedFill[0]) &&
        (cache.sharedData[1] == nullptr || data->sharedPCMFill[cache.sharedEntry[1]] == cache.sharedFill[1]))
        return;
    cache.RefillSharedBlocks(sample, data);
}

// The window at-1..at+2 of a forward reader at frame `at`, through `mapped`; one inside the sample
// and the identity range [identityLo, identityHi) is stored as it is, which is what
// setReadWindow makes of it.
template <typename Mapped>
[[gnu::always_inline]] inline void storeForwardWindow(BPCMCache& cache, std::int32_t frames, std::int32_t at,
                                                      std::int64_t identityLo, std::int64_t identityHi,
                                                      const Mapped& mapped) noexcept
{
    const std::int64_t lo = std::int64_t{at} - 1, hi = std::int64_t{at} + 2;
    if (lo >= 0 && hi < frames && lo >= identityLo && hi < identityHi)
        cache.ReadWindow(cache.readerSlot).Set(static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi));
    else
        setReadWindow(cache, frames, mapped(at > INT32_MIN ? at - 1 : at), mapped(at < INT32_MAX - 2 ? at + 2 : at),
                      false);
}

// IdentityInfo::WrapFlags, inline: under -fPIC the member is an interposable call, paid every fill.
inline __attribute__((always_inline)) std::uint8_t wrapFlagsOf(const BSample::IdentityInfo& map) noexcept
{
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(map.wrapFlags)).load(std::memory_order_relaxed);
}

// The frames [lo, hi) that the loop map leaves as they are and that are not silenced: the ends
// of a window inside it are unchanged exactly when the whole window is.
inline __attribute__((always_inline)) void identityRange(const BSample::IdentityInfo& map, std::int64_t& lo,
                                                        std::int64_t& hi) noexcept
{
    lo = INT64_MIN;
    hi = INT64_MAX;
    if (!map.HasLoop())
        return;
    if (map.silenceBeyondEnd)
        hi = map.loopEnd;
    if (std::int64_t{map.loopEnd} - map.loopStart <= 0)
        return;
    const std::uint8_t flags = wrapFlagsOf(map);
    if ((flags & BSample::IdentityInfo::kWrapBeforeStart) != 0)
        lo = map.loopStart;
    if ((flags & BSample::IdentityInfo::kWrapAtEnd) != 0)
        hi = std::min<std::int64_t>(hi, map.alternating ? std::int64_t{map.loopEnd} + 1 : map.loopEnd);
}

// Exclusive bound on the frames from `from` on that the loop map leaves as they are and that are
// not silenced; INT64_MAX when none above `from` changes. An alternating loop keeps loopEnd
// itself and reflects only the frames after it.
std::int64_t unmappedEnd(const BSample::IdentityInfo& map, std::int64_t from) noexcept
{
    std::int64_t end = INT64_MAX;
    if (!map.HasLoop())
        return end;
    if (map.silenceBeyondEnd && from < map.loopEnd)
        end = map.loopEnd;
    if ((wrapFlagsOf(map) & BSample::IdentityInfo::kWrapAtEnd) != 0) {
        const std::int64_t first = map.alternating ? std::int64_t{map.loopEnd} + 1 : map.loopEnd;
        if (from < first)
            end = std::min(end, first);
    }
    return end;
}

// (lane 0 + lane 1) + (lane 2 + lane 3), in registers.
inline float laneSum(__m128 acc) noexcept
{
    const __m128 pairs = _mm_add_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs)));
}

// Per-lane sums of src * kernel over length floats (a multiple of 4), then the lanes pairwise.
float dot(const float* src, const float* kernel, int length) noexcept
{
    __m128 acc = _mm_setzero_ps();
    for (int i = 0; i < length; i += 4)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(src + i), _mm_load_ps(kernel + i)));
    return laneSum(acc);
}

// Table entries per frame below which a kernel of `table` would outgrow the scratch (kernel
// slots on either side, gather run).
float minTableStep(const BWindowedSinc& table) noexcept
{
    constexpr int kRoom = std::min(BProcessData::kSincRightSlots, BProcessData::kSincGatherFrames / 2) - 16;
    return static_cast<float>(table.tableLength) / static_cast<float>(kRoom);
}

struct SincChoice {
    const BWindowedSinc* table = nullptr;
    float tableStep = 0.0f;
    float gain = 1.0f;
};

// Faster than recorded: the "up" table stretched by the ratio and scaled down, so the kernel's
// cutoff follows the output's Nyquist frequency. A missing table falls back to the other one.
SincChoice chooseSinc(const BWindowedSinc* up, const BWindowedSinc* down, float step) noexcept
{
    SincChoice c;
    const bool faster = step > 1.0f;
    c.table = faster ? (up != nullptr ? up : down) : (down != nullptr ? down : up);
    if (c.table == nullptr)
        return c;
    const float over = static_cast<float>(c.table->oversampling);
    c.tableStep = faster ? over / step : over;
    c.tableStep = std::max(c.tableStep, minTableStep(*c.table));
    c.gain = faster ? c.tableStep / over : 1.0f;
    return c;
}

// Kernel extents as BuildWSinc would produce them, without building it.
void sincExtents(const BWindowedSinc& table, float fraction, float step, int& left, int& right) noexcept
{
    const double length = table.tableLength;
    left = static_cast<int>(std::ceil((length - static_cast<double>(step) * fraction) / step)) - 1;
    right = static_cast<int>(std::ceil((length - (1.0 - fraction) * static_cast<double>(step)) / step)) + 1;
    left = std::max(left, 0);
    right = std::max(right, 1);
}

float sanitizeFraction(float f) noexcept
{
    return f >= 0.0f && f < 1.0f ? f : 0.0f;
}

// Which cache buffer holds a playback frame, as FindFramesInBuffer answers it, from the
// buffers' bookkeeping taken once (again after every fill): a buffer holds the 512 playback
// frames from `start` on. A reversed reader whose voice names a sample of another length (the
// buffer test and the slot would disagree) gets no usable buffer and is gathered frame by frame.
struct BufferView {
    std::int64_t start[2] = {};
    bool usable[2] = {};

    void Load(const BPCMCache& cache, std::int32_t frames) noexcept
    {
        const bool reversedReader = readsReversed(cache);
        const std::int32_t mirror = reversedReader ? BSample::GetNumFramesChecked(cache.voice->sample, false) : 0;
        for (int b = 0; b < 2; ++b) {
            const std::int32_t bs = cache.bufferStart[b];
            usable[b] = bs >= 0 && (cache.reversed[b] != 0) == reversedReader && (!reversedReader || mirror == frames);
            start[b] = reversedReader ? std::int64_t{mirror} - 1 - (std::int64_t{bs} + kBlock - 1) : bs;
        }
    }
    int Find(std::int64_t x) const noexcept
    {
        for (int b = 0; b < 2; ++b)
            if (usable[b] && x >= start[b] && x < start[b] + kBlock)
                return b;
        return -1;
    }
    // The buffer holding both frames, or -1.
    int Holding(std::int64_t first, std::int64_t last) const noexcept
    {
        const int b = Find(first);
        return b >= 0 && b == Find(last) ? b : -1;
    }
};

} // namespace

std::uint8_t BSample::IdentityInfo::WrapFlags() const noexcept
{
    return wrapFlagsOf(*this);
}

std::int32_t BSample::IdentityInfo::Map(std::int32_t frame) const noexcept
{
    const std::int64_t length = std::int64_t{loopEnd} - loopStart;
    if (length <= 0)
        return frame;
    const std::uint8_t flags = wrapFlagsOf(*this);
    const bool before = (flags & kWrapBeforeStart) != 0;
    const bool after = (flags & kWrapAtEnd) != 0;
    std::int64_t j = frame;
    if (!alternating) {
        if (j < loopStart && before) {
            const std::int64_t r = (loopStart - j) % length;
            j = r < 1 ? loopStart : loopEnd - r;
        }
        if (after && j >= loopEnd)
            j = loopStart + (j - loopEnd) % length;
        return static_cast<std::int32_t>(j);
    }
    if (before && after) {
        // Reflections about both ends repeat with period 2L; folding avoids walking there one
        // reflection at a time for a far frame.
        std::int64_t t = (j - loopStart) % (2 * length);
        if (t < 0)
            t += 2 * length;
        j = t <= length ? loopStart + t : loopStart + 2 * length - t;
        return static_cast<std::int32_t>(j);
    }
    // One wrapping end: at most one reflection, after which the other end stops it.
    if (j < loopStart && before)
        j = 2 * std::int64_t{loopStart} - j;
    else if (j > loopEnd && after)
        j = 2 * std::int64_t{loopEnd} - j;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, INT32_MIN, INT32_MAX));
}

// ---- unit ratio ------------------------------------------------------------------------------

bool BSample::FillBlock(BProcessData* data, BPCMCache& cache, float** out, int& count, std::int32_t& framePos,
                        std::int32_t limit) const
{
    cache.KeepSharedBlocks(*this, data);
    const std::int32_t frames = settings.numFrames;
    const int channels = std::clamp<int>(settings.numChannels, 0, BPCMCache::kMaxChannels);
    setReadWindow(cache, frames, framePos, framePos);
    // Audio held only as float channels is copied as it stands wherever every block fill would
    // give the same values (shapes agreeing, every buffer attached, no fade baked in, forwards,
    // not streamed): the fill is a second copy of it.
    // The pointer arrays are set for the channels read only: zeroing all 16 on every pass costs
    // as much as a short copy.
    const float* inPlace[BPCMCache::kMaxChannels];
    bool readInPlace = out != nullptr && !cache.noData && channels > 0 && channels == settings.numChannels &&
                       channels == numChannels && frames == numFrames && holdsFloatsOnly() && !IsStreamedFromDisk() &&
                       cache.fadeStart == cache.fadeEnd && !cache.ReadsReversed();
    for (int c = 0; c < channels && readInPlace; ++c) {
        // A detached buffer reads as silence, which the channel would not.
        inPlace[c] = PeekChannelData(c);
        readInPlace = inPlace[c] != nullptr && cache.channelData[0][c] != nullptr && cache.channelData[1][c] != nullptr;
    }
    int produced = 0;
    while (count > 0 && framePos < limit) {
        int take = static_cast<int>(std::min<std::int64_t>(count, std::int64_t{limit} - framePos));
        const float* src[BPCMCache::kMaxChannels];
        if (framePos < 0 || framePos >= frames) {
            // Outside the sample: silence up to its start, or to the limit past its end.
            if (framePos < 0)
                take = static_cast<int>(std::min<std::int64_t>(take, -std::int64_t{framePos}));
            for (int c = 0; c < channels; ++c)
                src[c] = nullptr;
        } else if (readInPlace) {
            take = std::min(take, frames - framePos);
            for (int c = 0; c < channels; ++c)
                src[c] = inPlace[c] + framePos;
        } else {
            // Filled also without output: a simulated voice's fills tell streaming where it is.
            int b = BPCMCache::FirstFrameBuffer(cache.FindFramesInBuffer(framePos, framePos));
            if (b < 0) {
                cache.fillIndex = 1 - cache.fillIndex;
                if (!CachePCM(data, framePos, cache)) {
                    setReadWindow(cache, frames, framePos, framePos);
                    return false;
                }
                b = cache.fillIndex;
            }
            const int slot = slotOf(cache, b, framePos, frames);
            if (slot < 0 || slot >= kBlock) // the fill did not give the block asked for
                return false;
            take = std::min({take, kBlock - slot, frames - framePos});
            for (int c = 0; c < channels; ++c)
                src[c] = cache.Data(b, c) != nullptr ? cache.Data(b, c) + slot : nullptr;
        }
        if (out != nullptr && !cache.noData) {
            for (int c = 0; c < channels; ++c) {
                if (out[c] == nullptr)
                    continue;
                if (src[c] != nullptr)
                    sample_copy::copyFloats(out[c] + produced, src[c], take);
                else
                    std::fill_n(out[c] + produced, take, 0.0f);
            }
        }
        produced += take;
        count -= take;
        std::atomic_ref<std::int32_t>(framePos).store(framePos + take, std::memory_order_release);
    }
    setReadWindow(cache, frames, framePos, framePos);
    return true;
}

// ---- four-point Lagrange ---------------------------------------------------------------------

namespace {

// ResampleChannelQuad_L_SSE2's body, inlined into the block reader's direct runs: a block's run
// is one call of the kernel, so the call levels around it were a tenth of the fetch.
[[gnu::always_inline]] inline void resampleChannelL(const float* src, float* dst, float ratio, float& pos, int limit,
                                                    int& count) noexcept
{
    ratio = sanitizeStep(ratio);
    const float start = pos;
    const float lim = static_cast<float>(limit);
    // Output k sits at start + k * ratio whichever path computes it, so channels resampled with
    // different destination alignments stop at the same output and agree bit for bit.
    auto at = [&](int k) { return start + static_cast<float>(k) * ratio; };
    int k = 0;
    auto inRange = [&](float p) { return p >= 1.0f && p < lim; };
    if (kHaveAVX2) {
        k = lagrangeOctsAVX2(src, dst, start, ratio, lim, k, count);
        k = lagrangeTailAVX2(src, dst, start, ratio, lim, k, count);
    }
    const __m128 vStart = _mm_set1_ps(start);
    const __m128 vRatio = _mm_set1_ps(ratio);
    while (count - k >= 4 && inRange(at(k)) && at(k + 3) < lim) {
        const __m128 kk = _mm_cvtepi32_ps(_mm_setr_epi32(k, k + 1, k + 2, k + 3));
        lagrangeQuad(src, _mm_add_ps(vStart, _mm_mul_ps(kk, vRatio)), dst + k);
        k += 4;
    }
    while (k < count && inRange(at(k))) {
        dst[k] = lagrangeAt(src, at(k));
        ++k;
    }
    pos = at(k);
    count -= k;
}

} // namespace

void BSample::ResampleChannelQuad_L_SSE2(const float* src, float* dst, float ratio, float& pos, int limit,
                                         int& count) noexcept
{
    resampleChannelL(src, dst, ratio, pos, limit, count);
}

void BSample::ResampleChannelQuad_L_mod_SSE2(const float* src, float* dst, float ratio, const float* pitchMod,
                                             float& pos, int limit, int& count) noexcept
{
    const double lim = limit;
    auto inRange = [&](double p) { return p >= 1.0 && p < lim; };
    // The running sum is kept in double: in float, hundreds of steps near position 500 would
    // drift by more than the fraction's resolution.
    double p = pos;
    int k = 0;
    while (count - k >= 4) {
        double q[4];
        q[0] = p;
        q[1] = q[0] + stepAt(ratio, pitchMod, k);
        q[2] = q[1] + stepAt(ratio, pitchMod, k + 1);
        q[3] = q[2] + stepAt(ratio, pitchMod, k + 2);
        if (!inRange(q[0]) || !inRange(q[3]))
            break; // steps are never negative, so the middle two lie between
        lagrangeQuad(src, _mm_setr_ps(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]),
                                      static_cast<float>(q[3])),
                     dst + k);
        p = q[3] + stepAt(ratio, pitchMod, k + 3);
        k += 4;
    }
    while (k < count && inRange(p)) {
        dst[k] = lagrangeAt(src, static_cast<float>(p));
        p += stepAt(ratio, pitchMod, k);
        ++k;
    }
    pos = static_cast<float>(p);
    count -= k;
}

float BSample::GetFrameResL(BProcessData* data, BPCMCache& cache, const BFractionalPos& pos, int channel,
                            bool& ok) const
{
    cache.KeepSharedBlocks(*this, data);
    ok = true;
    const std::int32_t frames = settings.numFrames;
    float tap[4];
    for (int t = 0; t < 4; ++t) {
        const std::int64_t j = std::int64_t{pos.frame} - 1 + t;
        tap[t] = 0.0f;
        if (j < 0 || j >= frames)
            continue;
        tap[t] = GetFrame(data, cache, static_cast<int>(j), channel, ok);
        if (!ok)
            return 0.0f;
    }
    return lagrange(tap[0], tap[1], tap[2], tap[3], sanitizeFraction(pos.fraction));
}

namespace {

// The gather of FillBlock_ResL for a reader that plays forwards, from its pass at pos.frame on,
// while each window n-1..n+2 lies inside the sample, inside the identity range [identityLo,
// identityHi) of the loop map and in no single cache buffer: the passes across a buffer join,
// which the direct runs leave. With nothing to map, each pass reads the taps as the gather reads
// them (a tap that a buffer holds from it, the others through GetFrame, which fills), produces
// the same outputs and position and leaves the same read window. The caller checked the first
// window, whose pass is a gather whichever buffers hold it. Returns false when a read failed.
// Channels fixes the channel count (0: channelsIn) and Modulated whether pitchModIn is read: the
// usual crossing, one channel without a pitch buffer, loses the per-tap and per-output loops and
// tests (at 64-frame blocks about 2 % of a Lagrange voice's time).
// lagrangePass for one channel without a pitch buffer, four outputs a turn: lane i holds the
// position after i steps as the same running sum (adding 0 leaves a lane as it is), each lane
// takes lagrange()'s operations, and the leading lanes below 1 are stored, so the outputs, the
// position and the count are those of lagrangePass. A pass at a buffer join makes one to a few
// outputs, and there the one-by-one loop's exit was the costly part.
__attribute__((target("avx2"))) float lonePassAVX2(float a, float b, float c, float d, float x, float step, float* out,
                                                   int& produced, int& count) noexcept
{
    const __m128 ta = _mm_set1_ps(a), tb = _mm_set1_ps(b), tc = _mm_set1_ps(c), td = _mm_set1_ps(d);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 step1 = _mm_setr_ps(0.0f, step, step, step);
    const __m128 step2 = _mm_setr_ps(0.0f, 0.0f, step, step);
    const __m128 step3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, step);
    alignas(16) float lanes[4];
    while (count > 0) {
        const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(x), step1), step2), step3);
        // Lane 0 is x itself, below 1; the turn's outputs end at the first lane that is not.
        const int below = std::countr_one(static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(p, one))));
        const int made = std::min(below, count);
        const __m128i stored = _mm_cmpgt_epi32(_mm_set1_epi32(made), _mm_setr_epi32(0, 1, 2, 3));
        _mm_maskstore_ps(out + produced, stored, lagrange4(ta, tb, tc, td, p));
        produced += made;
        count -= made;
        _mm_store_ps(lanes, p);
        if (made < 4)
            return lanes[made];
        x = lanes[3] + step;
        if (x >= 1.0f)
            break;
    }
    return x;
}

template <int Channels, bool Modulated>
bool identityGatherPasses(const BSample& sample, BProcessData* data, BPCMCache& cache, float** out, float ratio,
                          const float* pitchModIn, int& count, BFractionalPos& pos, std::int32_t limit, int& produced,
                          int channelsIn, std::int32_t frames, const BSample::IdentityInfo& map,
                          std::int64_t identityLo, std::int64_t identityHi)
{
    const int channels = Channels > 0 ? Channels : channelsIn;
    const float* const pitchMod = Modulated ? pitchModIn : nullptr;
    auto mapped = [&](std::int32_t j) { return j >= identityLo && j < identityHi ? j : map.Map(j); };
    // forwardBufferOf on a copy of the buffers' bookkeeping, taken again after every fill: the
    // passes at a join read the same taps without reloading it after each store. A buffer that
    // cannot serve (empty, or filled for the other direction) gets a start that no frame comes
    // near, so that each test is one unsigned range compare.
    constexpr std::int64_t kUnusable = INT64_MIN / 4;
    std::int64_t start[2];
    auto load = [&] {
        for (int b = 0; b < 2; ++b)
            start[b] = cache.bufferStart[b] >= 0 && cache.reversed[b] == 0 ? std::int64_t{cache.bufferStart[b]}
                                                                              : kUnusable;
    };
    auto find = [&](std::int64_t x) {
        for (int b = 0; b < 2; ++b)
            if (static_cast<std::uint64_t>(x - start[b]) < std::uint64_t{BPCMCache::kFrames})
                return b;
        return -1;
    };
    load();
    const bool lone = Channels == 1 && !Modulated && kHaveAVX2 && out[0] != nullptr;
    const float step = sanitizeStep(ratio);
    std::int32_t n = pos.frame;
    float fraction = sanitizeFraction(pos.fraction);
    for (;;) {
        float tap[4][BPCMCache::kMaxChannels];
        for (int t = 0; t < 4; ++t) {
            const std::int32_t j = n - 1 + t;
            const int held = find(j);
            for (int c = 0; c < channels; ++c) {
                if (held >= 0 && cache.Data(held, c) != nullptr) {
                    tap[t][c] = cache.Data(held, c)[j - start[held]];
                    continue;
                }
                bool ok = true;
                tap[t][c] = sample.GetFrame(data, cache, j, c, ok);
                if (!ok)
                    return false;
                load();
            }
        }
        const float x = lone ? lonePassAVX2(tap[0][0], tap[1][0], tap[2][0], tap[3][0], fraction, step, out[0],
                                            produced, count)
                             : lagrangePass(out, tap, channels, fraction, ratio, pitchMod, produced, count);
        const float whole = std::trunc(x);
        const float left = x - whole;
        const std::int32_t at = static_cast<std::int32_t>(std::min<double>(static_cast<double>(n) + whole, INT32_MAX));
        pos.Store(at, left);
        storeForwardWindow(cache, frames, at, identityLo, identityHi, mapped);
        const std::int64_t lo = std::int64_t{at} - 1, hi = std::int64_t{at} + 2;
        // The next pass is such a gather too while its window stays unmapped, inside the sample
        // and in no single buffer (so that no direct run takes it); positions never fall, so its
        // start stays in range.
        if (count <= 0 || at >= limit || at >= frames - 2 || hi >= identityHi)
            return true;
        if (const int b = find(lo); b >= 0 && b == find(hi))
            return true;
        n = at;
        fraction = sanitizeFraction(left);
    }
}

__attribute__((target("avx2"))) void resampleChannelHalfAVX2(const float* src, float* dst, float& pos, int limit,
                                                             int& count) noexcept;

// One direct run of every channel from cache buffer b, starting at slot position `start`: every
// channel runs the same positions, so any one of them gives the new position and the frames left.
// Half runs at ratio 0.5 without a pitch buffer, through resampleChannelHalfAVX2.
template <bool Half = false>
[[gnu::always_inline]] inline void directRunAllChannels(const BPCMCache& cache, int b, float** out, int channels,
                                                        int produced, float ratio, const float* pitchMod, float start,
                                                        int limitSlot, int count, float& p, int& left) noexcept
{
    p = start;
    left = count;
    for (int c = 0; c < channels; ++c) {
        if (out[c] == nullptr)
            continue;
        p = start;
        left = count;
        if constexpr (Half)
            resampleChannelHalfAVX2(cache.Data(b, c), out[c] + produced, p, limitSlot, left);
        else if (pitchMod != nullptr)
            BSample::ResampleChannelQuad_L_mod_SSE2(cache.Data(b, c), out[c] + produced, ratio,
                                                    pitchMod + produced, p, limitSlot, left);
        else
            resampleChannelL(cache.Data(b, c), out[c] + produced, ratio, p, limitSlot, left);
    }
}

} // namespace

namespace {

// The passes of FillBlock_ResL after its first direct run: the gathers at buffer joins, loop
// edges and the sample's ends, and the runs between them. Out of line, so that a block that the
// first run completes does not set up this frame.
[[gnu::noinline]] bool lagrangePasses(const BSample& sample, BProcessData* data, BPCMCache& cache, float** out,
                                      float ratio, const float* pitchMod, int& count, BFractionalPos& pos,
                                      std::int32_t limit, const BSample::IdentityInfo& map, bool positionOnly,
                                      bool reversedReader, int produced)
{
    const std::int32_t frames = sample.settings.numFrames;
    const int channels = std::clamp<int>(sample.settings.numChannels, 0, BPCMCache::kMaxChannels);
    std::int64_t identityLo = 0, identityHi = 0;
    identityRange(map, identityLo, identityHi);
    const bool identityIsRunEnd = !map.HasLoop() || map.loopEnd > map.loopStart;
    auto mapped = [&](std::int32_t j) {
        return j >= identityLo && j < identityHi ? j : map.Map(j);
    };
    while (count > 0 && pos.frame < limit) {
        const std::int32_t n = pos.frame;
        const float fraction = sanitizeFraction(pos.fraction);
        const std::int64_t first = std::int64_t{n} - 1;
        const std::int64_t last = std::int64_t{n} + 2;
        const std::int32_t mappedFirst = mapped(static_cast<std::int32_t>(first));
        const std::int32_t mappedLast = mapped(static_cast<std::int32_t>(std::min<std::int64_t>(last, INT32_MAX)));
        const bool unmapped = mappedFirst == first && mappedLast == last && !map.Silenced(static_cast<std::int32_t>(last));
        // Positions n of a direct run: each window n-1..n+2 must stay unmapped. Inside the identity
        // range the first frame that the map changes or silences is its upper end.
        std::int64_t runEnd = limit;
        if (unmapped)
            runEnd = std::min(runEnd, (identityIsRunEnd && last < identityHi ? identityHi : unmappedEnd(map, last)) - 2);

        bool done = false;
        if (unmapped && runEnd > n && positionOnly) {
            // Nothing to read: move the position arithmetically.
            const double p = n + static_cast<double>(fraction);
            int h = count;
            double travelled = 0.0;
            if (pitchMod == nullptr) {
                const double r = sanitizeStep(ratio);
                if (r > 0.0 && p + count * r >= static_cast<double>(runEnd))
                    h = std::clamp(static_cast<int>(std::ceil((static_cast<double>(runEnd) - p) / r)), 1, count);
                travelled = h * r;
            } else {
                int q = 0;
                for (; q < count && p + travelled < static_cast<double>(runEnd); ++q)
                    travelled += stepAt(ratio, pitchMod, produced + q);
                h = std::max(q, 1);
            }
            produced += h;
            count -= h;
            pos.SetFromDouble(p + travelled);
            done = true;
        } else if (unmapped && runEnd > n && n + 2 < frames && n >= 1) {
            const int b = reversedReader ? bufferHolding(cache, first, last) : forwardBufferHolding(cache, first, last);
            const int slotN = b >= 0 ? slotOf(cache, b, n, frames) : -1;
            bool haveData = b >= 0 && slotN >= 1;
            for (int c = 0; haveData && c < channels; ++c)
                haveData = cache.Data(b, c) != nullptr;
            if (haveData) {
                const std::int64_t runLimit = std::min<std::int64_t>(runEnd, frames - 2);
                const int limitSlot = static_cast<int>(std::min<std::int64_t>(kBlock - 2, slotN + (runLimit - n)));
                float p = 0.0f;
                int left = 0;
                directRunAllChannels(cache, b, out, channels, produced, ratio, pitchMod,
                                     static_cast<float>(slotN) + fraction, limitSlot, count, p, left);
                const int made = count - left;
                if (made > 0) {
                    const int whole = static_cast<int>(p);
                    pos.Store(n + (whole - slotN), p - static_cast<float>(whole));
                    produced += made;
                    count = left;
                    done = true;
                }
            }
        }

        if (!done && !positionOnly && !reversedReader && n >= 1 && last < frames && first >= identityLo &&
            last < identityHi) {
            const bool ok =
                channels == 1 && pitchMod == nullptr
                    ? identityGatherPasses<1, false>(sample, data, cache, out, ratio, pitchMod, count, pos, limit,
                                                     produced, channels, frames, map, identityLo, identityHi)
                    : identityGatherPasses<0, true>(sample, data, cache, out, ratio, pitchMod, count, pos, limit,
                                                    produced, channels, frames, map, identityLo, identityHi);
            if (!ok)
                return false;
            continue; // each pass left the reader's window
        }
        if (!done) {
            // Gather the window n-1..n+2 and produce outputs while the position stays in [n, n+1).
            // A tap that a cache buffer holds is read from it, as GetFrame would read it; the
            // others go through GetFrame, which fills.
            float tap[4][BPCMCache::kMaxChannels];
            BufferView view;
            view.Load(cache, frames);
            for (int t = 0; t < 4; ++t) {
                const std::int64_t j = first + t;
                const std::int32_t m = mapped(static_cast<std::int32_t>(std::clamp<std::int64_t>(j, INT32_MIN, INT32_MAX)));
                const bool silent = m < 0 || m >= frames || map.Silenced(static_cast<std::int32_t>(std::min<std::int64_t>(j, INT32_MAX)));
                const int held = silent || positionOnly ? -1 : view.Find(m);
                for (int c = 0; c < channels; ++c) {
                    tap[t][c] = 0.0f;
                    if (silent || positionOnly)
                        continue;
                    if (held >= 0 && cache.Data(held, c) != nullptr) {
                        tap[t][c] = cache.Data(held, c)[m - view.start[held]];
                        continue;
                    }
                    bool ok = true;
                    tap[t][c] = sample.GetFrame(data, cache, m, c, ok);
                    if (!ok)
                        return false;
                    view.Load(cache, frames);
                }
            }
            const float x =
                lagrangePass(positionOnly ? nullptr : out, tap, channels, fraction, ratio, pitchMod, produced, count);
            const float whole = std::trunc(x);
            pos.Store(static_cast<std::int32_t>(std::min<double>(static_cast<double>(n) + whole, INT32_MAX)), x - whole);
        }
        // The window where the pass left the reader, so that streaming sees the voice's block.
        const std::int32_t at = pos.frame;
        if (reversedReader)
            setReadWindow(cache, frames, mapped(at > INT32_MIN ? at - 1 : at),
                          mapped(at < INT32_MAX - 2 ? at + 2 : at), true);
        else
            storeForwardWindow(cache, frames, at, identityLo, identityHi, mapped);
    }
    return true;
}

} // namespace

namespace {

// FillBlock_ResL's passes; Half makes the direct runs by the half-ratio kernel (ratio 0.5, no
// pitch buffer).
template <bool Half>
[[gnu::always_inline]] inline bool lagrangeFill(const BSample& sample, BProcessData* data, BPCMCache& cache,
                                                float** out, float ratio, const float* pitchMod, int& count,
                                                BFractionalPos& pos, std::int32_t limit,
                                                const BSample::IdentityInfo& map)
{
    cache.KeepSharedBlocks(sample, data);
    const std::int32_t frames = sample.settings.numFrames;
    const int channels = std::clamp<int>(sample.settings.numChannels, 0, BPCMCache::kMaxChannels);
    bool positionOnly = out == nullptr || cache.noData;
    if (!positionOnly)
        positionOnly = std::none_of(out, out + channels, [](const float* o) { return o != nullptr; });
    // Taken once per call (the map and the reader's direction stay as they are): frames inside
    // [identityLo, identityHi) map to themselves, so the common pass maps nothing.
    std::int64_t identityLo = 0, identityHi = 0;
    identityRange(map, identityLo, identityHi);
    const bool identityIsRunEnd = !map.HasLoop() || map.loopEnd > map.loopStart;
    auto mapped = [&](std::int32_t j) {
        return j >= identityLo && j < identityHi ? j : map.Map(j);
    };
    const bool reversedReader = readsReversed(cache);
    int produced = 0;
    // The usual passes, a forward reader without a pitch buffer whose windows lie inside the
    // identity range: the direct runs of lagrangePasses without its look-ups through the map
    // (inside the range a window is unmapped and its run ends at identityHi - 2), and between
    // them the gathers at the buffers' joins, as lagrangePasses takes them. Only what leaves the
    // range (a loop edge, the sample's ends) goes there, so a block that crosses a join does not
    // set the passes up twice. A run that makes nothing changes nothing and leaves the start to
    // lagrangePasses.
    if (!positionOnly && pitchMod == nullptr && !reversedReader && identityIsRunEnd) {
        while (count > 0 && pos.frame < limit) {
            const std::int32_t n = pos.frame;
            const std::int64_t first = std::int64_t{n} - 1;
            const std::int64_t last = std::int64_t{n} + 2;
            if (!(n >= 1 && last < frames && first >= identityLo && last < identityHi))
                break;
            const std::int64_t runEnd = std::min<std::int64_t>(limit, identityHi - 2);
            const int b = runEnd > n ? forwardBufferHolding(cache, first, last) : -1;
            bool haveData = b >= 0;
            for (int c = 0; haveData && c < channels; ++c)
                haveData = cache.Data(b, c) != nullptr;
            if (!haveData) {
                const bool ok =
                    channels == 1
                        ? identityGatherPasses<1, false>(sample, data, cache, out, ratio, nullptr, count, pos, limit,
                                                         produced, channels, frames, map, identityLo, identityHi)
                        : identityGatherPasses<0, true>(sample, data, cache, out, ratio, nullptr, count, pos, limit,
                                                        produced, channels, frames, map, identityLo, identityHi);
                if (!ok)
                    return false;
                continue;
            }
            const int slotN = static_cast<int>(n - cache.bufferStart[b]);
            const std::int64_t runLimit = std::min<std::int64_t>(runEnd, frames - 2);
            const int limitSlot = static_cast<int>(std::min<std::int64_t>(kBlock - 2, slotN + (runLimit - n)));
            float p = 0.0f;
            int left = 0;
            const float start = static_cast<float>(slotN) + sanitizeFraction(pos.fraction);
            directRunAllChannels<Half>(cache, b, out, channels, produced, ratio, nullptr, start, limitSlot, count, p,
                                       left);
            if (left >= count)
                break;
            const int whole = static_cast<int>(p);
            pos.Store(n + (whole - slotN), p - static_cast<float>(whole));
            produced += count - left;
            count = left;
            storeForwardWindow(cache, frames, pos.frame, identityLo, identityHi, mapped);
        }
    }
    if (count <= 0 || pos.frame >= limit)
        return true;
    return lagrangePasses(sample, data, cache, out, ratio, pitchMod, count, pos, limit, map, positionOnly, reversedReader,
                          produced);
}

} // namespace

bool BSample::FillBlock_ResL(BProcessData* data, BPCMCache& cache, float** out, float ratio, const float* pitchMod,
                             int& count, BFractionalPos& pos, std::int32_t limit, const IdentityInfo& map) const
{
    return lagrangeFill<false>(*this, data, cache, out, ratio, pitchMod, count, pos, limit, map);
}

namespace {

// At ratio 0.5 from a whole position m, outputs 2i and 2i + 1 lie at frame m + i and halfway
// past it, and share the taps m + i - 1 .. m + i + 2: eight frames' sixteen outputs take four
// loads of eight taps instead of sixteen gathered windows and their positions. Each lane takes
// lagrange8's operations at its fraction, 0 or 0.5 (the same as a position's own), or their
// known result, so the outputs have the general run's bits; lo holds outputs 0 .. 7, hi 8 .. 15.
// The fractions come in registers the compiler cannot see into: with constants it made a
// multiply by x - 1 = -1 a sign flip, which flips a NaN's sign where the multiply keeps it.
// Masked reads only the taps of the frames in `frames`' lanes.
template <bool Masked>
__attribute__((target("avx2"), always_inline)) inline void lagrangeHalves16(const float* src, __m256 zero, __m256 half,
                                                                           __m256i frames, __m256& lo,
                                                                           __m256& hi) noexcept
{
    auto load = [&](int at) __attribute__((target("avx2"), always_inline)) {
        if constexpr (Masked)
            return _mm256_maskload_ps(src + at, frames);
        else
            return _mm256_loadu_ps(src + at);
    };
    const __m256 a = load(-1), b = load(0), c = load(1), d = load(2);
    const __m256 halfway = lagrange8(a, b, c, d, half);
    // At fraction 0 the formula gives the frame itself, exactly and in every rounding and
    // flush-to-zero mode, where the frame is a normal float below 2^126 and its neighbours are
    // finite (which a finite halfway output shows): only then is its sum taken short.
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), b);
    const __m256 plain = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(std::numeric_limits<float>::min()), _CMP_GE_OQ),
                      _mm256_cmp_ps(magnitude, _mm256_set1_ps(0x1p126f), _CMP_LT_OQ)),
        _mm256_cmp_ps(_mm256_sub_ps(halfway, halfway), _mm256_setzero_ps(), _CMP_EQ_OQ));
    const __m256 onFrame = _mm256_movemask_ps(plain) == 0xff ? b : lagrange8(a, b, c, d, zero);
    const __m256 l = _mm256_unpacklo_ps(onFrame, halfway);
    const __m256 u = _mm256_unpackhi_ps(onFrame, halfway);
    lo = _mm256_permute2f128_ps(l, u, 0x20);
    hi = _mm256_permute2f128_ps(l, u, 0x31);
}

// resampleChannelL at ratio 0.5 (its outputs, position and count bit for bit), for a start on a
// frame or halfway past one (a start halfway takes its first output alone); any other start
// goes there.
__attribute__((target("avx2"))) void resampleChannelHalfAVX2(const float* src, float* dst, float& pos, int limit,
                                                             int& count) noexcept
{
    const float start = pos;
    const float lim = static_cast<float>(limit);
    const int total = count; // in a local: the stores could reach count, which was reloaded every turn
    auto at = [start](int k) { return start + static_cast<float>(k) * 0.5f; };
    int k = 0;
    if (total > 0 && start >= 1.0f && start < lim && start - std::trunc(start) == 0.5f) {
        dst[0] = lagrangeAt(src, start);
        k = 1;
    }
    const float first = at(k);
    if (!(first >= 1.0f && first < lim && first == std::trunc(first))) {
        float p = first;
        int left = total - k;
        resampleChannelL(src, dst + k, 0.5f, p, limit, left);
        pos = p;
        count = left;
        return;
    }
    // Positions below the limit: output j from here lies at m + j / 2.
    int m = static_cast<int>(first);
    __m256 zero = _mm256_setzero_ps();
    __m256 half = _mm256_set1_ps(0.5f);
    __asm__("" : "+x"(zero), "+x"(half));
    for (; total - k >= 16 && m + 8 <= limit; m += 8, k += 16) {
        __m256 lo, hi;
        lagrangeHalves16<false>(src + m, zero, half, __m256i{}, lo, hi);
        _mm256_storeu_ps(dst + k, lo);
        _mm256_storeu_ps(dst + k + 8, hi);
    }
    // Fewer than sixteen are left below the limit: one masked turn, reading the taps of the
    // frames it makes only (those of the general run).
    const int made = std::min(total - k, 2 * (limit - m));
    if (made > 0) {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256 lo, hi;
        lagrangeHalves16<true>(src + m, zero, half, _mm256_cmpgt_epi32(_mm256_set1_epi32((made + 1) / 2), lane), lo,
                               hi);
        _mm256_maskstore_ps(dst + k, _mm256_cmpgt_epi32(_mm256_set1_epi32(made), lane), lo);
        _mm256_maskstore_ps(dst + k + 8, _mm256_cmpgt_epi32(_mm256_set1_epi32(made - 8), lane), hi);
        k += made;
    }
    pos = at(k);
    count = total - k;
}

} // namespace

// FillBlock_ResL's passes, as it takes them, with the direct runs through
// resampleChannelHalfAVX2; the rest in lagrangePasses.
bool sample_lagrange::FillBlockHalf(const BSample& sample, BProcessData* data, BPCMCache& cache, float** out,
                                    int& count, BFractionalPos& pos, std::int32_t limit,
                                    const BSample::IdentityInfo& map)
{
    if (!kHaveAVX2)
        return sample.FillBlock_ResL(data, cache, out, 0.5f, nullptr, count, pos, limit, map);
    return lagrangeFill<true>(sample, data, cache, out, 0.5f, nullptr, count, pos, limit, map);
}

// ---- windowed sinc ---------------------------------------------------------------------------

// Frames first .. first + length - 1 of one channel through the loop map into run: 0 outside the
// sample and where silenced. Stretches that the map leaves alone and that a cache buffer holds
// are copied in one go; the rest goes frame by frame through GetFrame, which fills on a miss.
// Without Fill, a frame that no buffer holds ends the copy with false instead, so the cache
// and what streaming is told stay as they were; `copied` then tells how many frames from the
// first on were copied before it.
namespace {

template <bool Fill = true>
bool gatherRun(const BSample& sample, BProcessData* data, BPCMCache& cache, const BSample::IdentityInfo& map,
               std::int64_t first, int length, int channel, float* run, int* copied = nullptr)
{
    const std::int32_t frames = sample.settings.numFrames;
    // Frames inside [identityLo, identityHi) map to themselves and are not silenced; a reader
    // that plays forwards finds its buffers inline, and reads a frame that a buffer holds from
    // it as GetFrame would.
    std::int64_t identityLo = 0, identityHi = 0;
    identityRange(map, identityLo, identityHi);
    const bool identityIsRunEnd = !map.HasLoop() || map.loopEnd > map.loopStart;
    const bool forward = !readsReversed(cache);
    // A forward loop that wraps at its end, read forwards: frames from the loop end on map to
    // consecutive frames up to the loop end again, so a stretch of them that one buffer holds is
    // copied in one go, as the frame-by-frame reads below would take it.
    const bool wrapsOnward = forward && !cache.noData && map.HasLoop() && !map.alternating &&
                             !map.silenceBeyondEnd && map.loopEnd > map.loopStart &&
                             (wrapFlagsOf(map) & BSample::IdentityInfo::kWrapAtEnd) != 0;
    int i = 0;
    while (i < length) {
        const std::int64_t j = first + i;
        if (wrapsOnward && j >= map.loopEnd && j < INT32_MAX) {
            const std::int32_t m = map.Map(static_cast<std::int32_t>(j));
            const int held = m >= 0 && m < frames ? forwardBufferOf(cache, m) : -1;
            const float* src = held >= 0 ? cache.Data(held, channel) : nullptr;
            if (src != nullptr) {
                const int slot = static_cast<int>(m - cache.bufferStart[held]);
                const int take = static_cast<int>(std::min<std::int64_t>(
                    {length - i, kBlock - slot, std::int64_t{map.loopEnd} - m, std::int64_t{frames} - m,
                     std::int64_t{INT32_MAX} - j}));
                std::memcpy(run + i, src + slot, sizeof(float) * static_cast<std::size_t>(take));
                i += take;
                continue;
            }
        }
        // The mapped frame, once it has been asked for (a frame outside the identity range).
        std::int32_t mappedJ = 0;
        bool haveMapped = false;
        bool unmapped = false;
        if (j >= 0 && j < frames) {
            unmapped = j >= identityLo && j < identityHi;
            if (!unmapped) {
                mappedJ = map.Map(static_cast<std::int32_t>(j));
                haveMapped = true;
                unmapped = mappedJ == j && !map.Silenced(static_cast<std::int32_t>(j));
            }
        }
        if (unmapped) {
            const std::int64_t identityEnd = std::min<std::int64_t>(
                identityIsRunEnd && j < identityHi ? identityHi : unmappedEnd(map, j), frames);
            const int b = j >= identityEnd ? -1
                          : forward        ? forwardBufferOf(cache, j)
                                           : BPCMCache::FirstFrameBuffer(cache.FindFramesInBuffer(
                                                 static_cast<std::int32_t>(j), static_cast<std::int32_t>(j)));
            const float* src = b >= 0 ? cache.Data(b, channel) : nullptr;
            if (src != nullptr) {
                const int slot = slotOf(cache, b, j, frames);
                const int take = static_cast<int>(std::min<std::int64_t>({length - i, kBlock - slot, identityEnd - j}));
                std::memcpy(run + i, src + slot, sizeof(float) * static_cast<std::size_t>(take));
                i += take;
                continue;
            }
        }
        const std::int32_t jc = static_cast<std::int32_t>(std::clamp<std::int64_t>(j, INT32_MIN, INT32_MAX));
        // j lies in int32 range wherever it was mapped above, so jc == j there.
        const std::int32_t m = haveMapped ? mappedJ : jc >= identityLo && jc < identityHi ? jc : map.Map(jc);
        run[i] = 0.0f;
        if (m >= 0 && m < frames && !map.Silenced(static_cast<std::int32_t>(std::min<std::int64_t>(j, INT32_MAX)))) {
            const int held = forward && !cache.noData ? forwardBufferOf(cache, m) : -1;
            if (held >= 0 && cache.Data(held, channel) != nullptr) {
                run[i] = cache.Data(held, channel)[m - cache.bufferStart[held]];
                ++i;
                continue;
            }
            if constexpr (!Fill) {
                if (copied != nullptr)
                    *copied = i;
                return false;
            }
            bool ok = true;
            run[i] = sample.GetFrame(data, cache, m, channel, ok);
            if (!ok)
                return false;
        }
        ++i;
    }
    if (copied != nullptr)
        *copied = length;
    return true;
}

} // namespace

// ---- windowed sinc: kernel and read helpers --------------------------------------------------
namespace {

// Frames copied for a bridge (the frames around a buffer join or a loop end, in playback order),
// and the run index that names that copy.
constexpr std::int64_t kSincBridge = 160;
constexpr int kBridgeRun = 2;
// The gather runs that hold a bridge (of one or two channels, so the gather's own runs are the
// two before them).
constexpr int kBridgeGather = 2;
static_assert(kBridgeGather + 2 <= BProcessData::kSincGatherChannels);

// Taps a kernel of step s can have per side: ceil(length / s). Tap q's coordinate is
// fl(fl(x + q) * s) with x = f or 1 - f in [0, 1], which is at least fl(q * s), and a rounding
// never takes a product of length or more below length; so tap q lies inside only when
// q * s < length, that is q < length / s. The quotient in double is exact enough: length / s
// is either whole or further from a whole number than the division's error.
int maxSincTaps(int length, float s) noexcept
{
    return static_cast<int>(std::ceil(static_cast<double>(length) / static_cast<double>(s)));
}

// Slots [-fmax, gmax) of the kernel for fraction f at table step s, relative to `centre` (fmax
// and gmax multiples of 4), four slots at a time. Slot
// o <= 0 is left tap q = -o at table coordinate (f + q) * s, slot o >= 1 right tap q = o - 1 at
// (1 - f + q) * s; a tap is inside while the whole part of its coordinate is below the table
// length, and a slot outside holds 0. Every coefficient is value + (d - floor d) * slope with
// the same float operations as one computed alone, however many are computed at once. The tap
// counts per side come back (coordinates grow with q, so the taps inside are the first ones).
constexpr std::uint8_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// FixedF and FixedG, when not 0, give fmax and gmax at compile time, so the groups unroll.
template <int FixedF = 0, int FixedG = 0>
inline __attribute__((always_inline)) void buildSincSlots(const BWindowedSincPair* t, int length, float f, float s,
                                                          float* centre, int fmax, int gmax, int& leftTaps,
                                                          int& rightTaps) noexcept
{
    if constexpr (FixedF != 0) {
        fmax = FixedF;
        gmax = FixedG;
    }
    const __m128 vStep = _mm_set1_ps(s);
    const __m128i vLength = _mm_set1_epi32(length);
    const auto* pairs = reinterpret_cast<const unsigned char*>(t);
    auto group = [&](__m128 base, __m128 q, float* dst) {
        const __m128 d = _mm_mul_ps(_mm_add_ps(base, q), vStep);
        const __m128i whole = _mm_cvttps_epi32(d);
        const __m128i inside = _mm_cmplt_epi32(whole, vLength);
        // Byte offsets of the pairs, 0 outside; non-negative, so they widen as unsigned.
        const __m128i offset = _mm_slli_epi32(_mm_and_si128(whole, inside), 3);
        // Two offsets per 64-bit move, split in a general register.
        const auto o01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offset));
        const auto o23 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offset, offset)));
        const std::uint32_t o0 = static_cast<std::uint32_t>(o01);
        const std::uint64_t o1 = o01 >> 32;
        const std::uint32_t o2 = static_cast<std::uint32_t>(o23);
        const std::uint64_t o3 = o23 >> 32;
        const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pairs + o0)),
                                        reinterpret_cast<const __m64*>(pairs + o1));
        const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pairs + o2)),
                                        reinterpret_cast<const __m64*>(pairs + o3));
        const __m128 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 r = _mm_add_ps(value, _mm_mul_ps(_mm_sub_ps(d, _mm_cvtepi32_ps(whole)), slope));
        _mm_storeu_ps(dst, _mm_and_ps(r, _mm_castsi128_ps(inside)));
        return _mm_movemask_ps(_mm_castsi128_ps(inside));
    };
    const __m128 vf = _mm_set1_ps(f);
    const __m128 vg = _mm_set1_ps(1.0f - f);
    const __m128 four = _mm_set1_ps(4.0f);
    int left = 0;
    int right = 0;
    // Whole numbers this small are exact in float, so the q of each group is the last one's + 4.
    __m128 q = _mm_setr_ps(static_cast<float>(fmax), static_cast<float>(fmax - 1), static_cast<float>(fmax - 2),
                           static_cast<float>(fmax - 3));
    for (int o = -fmax; o < 0; o += 4) {
        left += kBitCount[group(vf, q, centre + o)];
        q = _mm_sub_ps(q, four);
    }
    // Slot 0 is left tap 0, slots 1..3 right taps 0..2.
    const float g = 1.0f - f;
    const int mixed = group(_mm_setr_ps(f, g, g, g), _mm_setr_ps(0.0f, 0.0f, 1.0f, 2.0f), centre);
    left += mixed & 1;
    right += kBitCount[mixed >> 1];
    q = _mm_setr_ps(3.0f, 4.0f, 5.0f, 6.0f);
    for (int o = 4; o < gmax; o += 4) {
        right += kBitCount[group(vg, q, centre + o)];
        q = _mm_add_ps(q, four);
    }
    leftTaps = left;
    rightTaps = right;
}

// The tap counts per side of buildSincSlots<FMAX, GMAX> at fraction f: the same coordinates and
// tests, without the coefficients.
template <int FMAX, int GMAX>
inline __attribute__((always_inline)) void sincTapCounts(int length, float f, float s, int& leftTaps,
                                                        int& rightTaps) noexcept
{
    const __m128 vStep = _mm_set1_ps(s);
    const __m128i vLength = _mm_set1_epi32(length);
    auto inside = [&](__m128 base, __m128 q) {
        const __m128i whole = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(base, q), vStep));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(whole, vLength)));
    };
    const __m128 vf = _mm_set1_ps(f);
    const __m128 vg = _mm_set1_ps(1.0f - f);
    const __m128 four = _mm_set1_ps(4.0f);
    int left = 0;
    int right = 0;
    __m128 q = _mm_setr_ps(static_cast<float>(FMAX), static_cast<float>(FMAX - 1), static_cast<float>(FMAX - 2),
                           static_cast<float>(FMAX - 3));
    for (int o = -FMAX; o < 0; o += 4) {
        left += kBitCount[inside(vf, q)];
        q = _mm_sub_ps(q, four);
    }
    const float g = 1.0f - f;
    const int mixed = inside(_mm_setr_ps(f, g, g, g), _mm_setr_ps(0.0f, 0.0f, 1.0f, 2.0f));
    left += mixed & 1;
    right += kBitCount[mixed >> 1];
    q = _mm_setr_ps(3.0f, 4.0f, 5.0f, 6.0f);
    for (int o = 4; o < GMAX; o += 4) {
        right += kBitCount[inside(vg, q)];
        q = _mm_add_ps(q, four);
    }
    leftTaps = left;
    rightTaps = right;
}

// Slots of one table at one step: the step as the kernel uses it and the slot range that holds
// every tap of any fraction.
struct SincShape {
    float step = -1.0f;
    float s = 0.0f;
    int fmax = 0;
    int gmax = 0;
    int id = 0; // fmax * 64 + gmax, to pick an unrolled builder
};

// The step bounded to what the scratch holds (and to the table length, above which every tap
// past the first lies outside and the coordinates could leave int range).
float boundedTableStep(const BWindowedSinc& table, float step) noexcept
{
    return step >= minTableStep(table) ? std::min(step, static_cast<float>(table.tableLength)) : minTableStep(table);
}

void shapeFor(const BWindowedSinc& table, float step, SincShape& shape) noexcept
{
    if (shape.step == step)
        return;
    shape.step = step;
    shape.s = boundedTableStep(table, step);
    const int taps = maxSincTaps(table.tableLength, shape.s);
    shape.fmax = roundUp4(taps - 1);
    shape.gmax = roundUp4(taps + 1);
    shape.id = shape.fmax * 64 + shape.gmax;
}

// Row p of a step's kernel rows: slots [-fmax, gmax) of the kernel at fraction p / 256, each tap
// as buildSincSlots computes it. A kernel between two rows takes row p's coefficient plus t times
// the difference to row p + 1's, a linear interpolation of the table's kernel over a 256th of a
// frame, which at steps up to 128 entries per frame is at most half a table entry. Where a tap
// leaves the table between two rows, the kernel tests the tap itself; the row outside then holds
// the last table pair's line continued (the table's 0 there would bend every coefficient between
// the rows towards 0).
void buildPitchRow(const BWindowedSincPair* t, int length, float s, int fmax, int gmax, int p, float* rows) noexcept
{
    const BWindowedSincPair last = t[length - 1];
    const float f = static_cast<float>(p) / static_cast<float>(BProcessData::kSincPitchPhases);
    const float g = 1.0f - f;
    float* const centre = rows + p * (fmax + gmax) + fmax;
    for (int o = -fmax; o < gmax; ++o) {
        const float x = o <= 0 ? f : g;
        const float q = static_cast<float>(o <= 0 ? -o : o - 1);
        // At most (q + 1) x length: in int range.
        const float d = (x + q) * s;
        const auto whole = static_cast<std::int32_t>(d);
        float v = 0.0f;
        if (whole < length)
            v = t[whole].value + (d - static_cast<float>(whole)) * t[whole].slope;
        else if (d < static_cast<float>(length) + 2.0f)
            v = last.value + (d - static_cast<float>(length - 1)) * last.slope;
        centre[o] = v;
    }
}

// The step's kernel rows in this thread's keeping: their storage and which rows are built.
struct PitchRows {
    float* rows = nullptr;
    std::uint64_t* built = nullptr;
    const BWindowedSincPair* table = nullptr;
    int length = 0;
    float step = 0.0f;
    int fmax = 0;
    int gmax = 0;

    // Whether every row is built (rows 0..255 and row 256), so a run need not test its frames' rows.
    bool Complete() const noexcept
    {
        static_assert(BProcessData::kSincPitchPhases == 256 && BProcessData::kSincPitchBuiltWords == 5);
        return (built[0] & built[1] & built[2] & built[3]) == ~std::uint64_t{0} && (built[4] & 1u) != 0;
    }
    // Builds rows p and p + 1 where not built yet.
    void Need(int p) noexcept
    {
        for (int r = p; r <= p + 1; ++r)
            if ((built[r >> 6] >> (r & 63) & 1u) == 0) {
                buildPitchRow(table, length, step, fmax, gmax, r, rows);
                built[r >> 6] |= std::uint64_t{1} << (r & 63);
            }
    }
};

// The kernel rows of table t at step s (no rows where the shape is too wide for them), taking
// over the least recently used ones for a step not kept. A row's values depend on the table and
// the step only, so the outputs do not depend on which thread renders a voice or what it did
// before. `slot` is the reader's guess of the entry, tried before the search and set to the entry
// found: no two entries have the same key, so an entry whose key matches is the one the search
// would find.
[[gnu::noinline]] PitchRows pitchRowsFound(BProcessData* data, const BWindowedSincPair* t, int length, float s,
                                           int fmax, int gmax, std::int32_t& slot) noexcept
{
    if (data == nullptr || t == nullptr || length < 1 || fmax + gmax > BProcessData::kSincPitchSlots ||
        !(s > 0.0f && s <= static_cast<float>(length)))
        return {};
    const std::uint32_t now = ++data->sincPitchClock;
    int at = -1;
    if (slot >= 0 && slot < BProcessData::kSincPitchTables) {
        const BProcessData::SincPitchKey& k = data->sincPitchKeys[slot];
        if (k.table == t && k.length == length && k.step == s)
            at = slot;
    }
    int oldest = 0;
    std::uint32_t oldestAge = 0;
    for (int i = 0; i < BProcessData::kSincPitchTables && at < 0; ++i) {
        const BProcessData::SincPitchKey& k = data->sincPitchKeys[i];
        if (k.table == t && k.length == length && k.step == s)
            at = i;
        const std::uint32_t age = k.table == nullptr ? UINT32_MAX : now - data->sincPitchUsed[i];
        if (age > oldestAge) {
            oldest = i;
            oldestAge = age;
        }
    }
    if (at < 0) {
        at = oldest;
        data->sincPitchKeys[at] = {t, length, s};
        for (std::uint64_t& w : data->sincPitchBuilt[at])
            w = 0;
    }
    data->sincPitchUsed[at] = now;
    slot = at;
    return {data->sincPitchRows[at], data->sincPitchBuilt[at], t, length, s, fmax, gmax};
}

// pitchRowsFound with the reader's guess tried in line: a voice whose step holds finds its
// entry there on every block, without the call.
inline __attribute__((always_inline)) PitchRows pitchRows(BProcessData* data, const BWindowedSincPair* t, int length,
                                                           float s, int fmax, int gmax, std::int32_t& slot) noexcept
{
    if (data != nullptr && t != nullptr && length >= 1 && fmax + gmax <= BProcessData::kSincPitchSlots &&
        s > 0.0f && s <= static_cast<float>(length) && slot >= 0 && slot < BProcessData::kSincPitchTables) {
        const BProcessData::SincPitchKey& k = data->sincPitchKeys[slot];
        if (k.table == t && k.length == length && k.step == s) {
            data->sincPitchUsed[slot] = ++data->sincPitchClock;
            return {data->sincPitchRows[slot], data->sincPitchBuilt[slot], t, length, s, fmax, gmax};
        }
    }
    return pitchRowsFound(data, t, length, s, fmax, gmax, slot);
}

// Slots [-FMAX, GMAX) of the kernel for fraction f from the step's kernel rows, as the pair
// kernels take them (see sincTabledTermAVX2), four slots at a time; the taps outside the table
// hold 0, and the tap counts per side come back, both as buildSincSlots has them.
template <int FMAX, int GMAX>
void pitchRowSlots(const float* rows, int length, float f, float s, float* centre, int& leftTaps,
                   int& rightTaps) noexcept
{
    constexpr int kWidth = FMAX + GMAX;
    const float scaled = f * static_cast<float>(BProcessData::kSincPitchPhases);
    const int p = static_cast<int>(scaled);
    const __m128 t = _mm_set1_ps(scaled - static_cast<float>(p));
    const float* const row = rows + p * kWidth + FMAX;
    const __m128 vStep = _mm_set1_ps(s);
    const __m128i vLength = _mm_set1_epi32(length);
    auto group = [&](__m128 base, __m128 q, int o) {
        const __m128 a = _mm_load_ps(row + o);
        const __m128 b = _mm_load_ps(row + kWidth + o);
        const __m128 k = _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
        const __m128i inside = _mm_cmplt_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(base, q), vStep)), vLength);
        _mm_storeu_ps(centre + o, _mm_and_ps(k, _mm_castsi128_ps(inside)));
        return _mm_movemask_ps(_mm_castsi128_ps(inside));
    };
    const float g = 1.0f - f;
    const __m128 vf = _mm_set1_ps(f);
    const __m128 vg = _mm_set1_ps(g);
    int left = 0;
    int right = 0;
    for (int o = -FMAX; o < 0; o += 4) {
        const float q0 = static_cast<float>(-o);
        left += kBitCount[group(vf, _mm_setr_ps(q0, q0 - 1, q0 - 2, q0 - 3), o)];
    }
    const int mixed = group(_mm_setr_ps(f, g, g, g), _mm_setr_ps(0.0f, 0.0f, 1.0f, 2.0f), 0);
    left += mixed & 1;
    right += kBitCount[mixed >> 1];
    for (int o = 4; o < GMAX; o += 4) {
        const float q0 = static_cast<float>(o - 1);
        right += kBitCount[group(vg, _mm_setr_ps(q0, q0 + 1, q0 + 2, q0 + 3), o)];
    }
    leftTaps = left;
    rightTaps = right;
}

// Two channels in one pass; each keeps its own lane order, as dot() computes it.
inline void dot2(const float* a, const float* b, const float* kernel, int length, float& ra, float& rb) noexcept
{
    __m128 accA = _mm_setzero_ps();
    __m128 accB = _mm_setzero_ps();
    for (int i = 0; i < length; i += 4) {
        const __m128 k = _mm_load_ps(kernel + i);
        accA = _mm_add_ps(accA, _mm_mul_ps(_mm_loadu_ps(a + i), k));
        accB = _mm_add_ps(accB, _mm_mul_ps(_mm_loadu_ps(b + i), k));
    }
    ra = laneSum(accA);
    rb = laneSum(accB);
}

// As BFractionalPos::Advance. A step is never negative, so below 2^23 the whole part is the
// truncating conversion's; anything else (NaN) takes std::trunc.
inline void advanceSincPos(std::int32_t& frame, float& fraction, float r) noexcept
{
    float advanced = fraction + r;
    const float whole = advanced >= 0.0f && advanced < 8388608.0f
                            ? static_cast<float>(static_cast<std::int32_t>(advanced))
                            : std::trunc(advanced);
    advanced -= whole;
    frame += static_cast<std::int32_t>(whole);
    fraction = advanced;
}

// A run of sinc outputs read straight from one cache buffer, two frames at a time: frame k in
// the low half of each AVX2 register, frame k + 1 in the high half. Each half takes the
// operations of buildSincSlots and dot() for its frame in the same order (no fused multiply-add),
// so the outputs have the bits of the one-frame loop.
struct SincPairRun {
    const BWindowedSincPair* table;
    const BWindowedSincPhases* phases; // the table in phase layout, when read at one step per frame
    PitchRows* rows;                   // the step's kernel rows (pitchRows)
    int tableLength;
    float tableStep;
    float gain;
    float ratio;
    int channels;                // 1 or 2
    const float* src[2];         // the buffer's channels
    std::int64_t bufferStart;    // playback frame of src[c][0]
    std::int64_t lo;             // every window [n - F, n + G] must lie in [lo, hi)
    std::int64_t hi;
    std::int32_t end;            // the end limit
    float* out[2];
    BPCMCache::SincPositionsAhead* ahead; // the reader's positions kept across blocks, or null
    // In and out: the position, the next output index, the outputs still to produce, and the
    // window [n - F, n + G] of the last frame produced.
    std::int32_t frame;
    float fraction;
    int produced;
    int remaining;
    std::int64_t windowFirst;
    std::int64_t windowLast;
    // Out: a trimmed run (Lead != 0) stopped before a batch whose windows hold a frame that is not
    // finite; the full layout takes over from there.
    bool stoppedAtNonFinite;
};

#define TESSORA_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The products of a pair's kernel with its windows, summed as each group of coefficients is built
// (the coefficients never go through memory): per channel, frame k's sums and frame k + 1's, each
// group's products added in group order, lane by lane as dot() adds them. With Joined the two
// frames share one 256-bit sum (frame k in the low half), for kernels built in that form.
template <int Channels, bool Joined>
struct SincPairDot {
    const float* at[2][2]; // [channel][frame]: the window's centre frame in the buffer
    __m128 sum[2][2];
    __m256 joined[2];

    TESSORA_AVX2_INLINE void Half(int o, int h, __m128 k) noexcept
    {
        for (int c = 0; c < Channels; ++c)
            sum[c][h] = _mm_add_ps(sum[c][h], _mm_mul_ps(_mm_loadu_ps(at[c][h] + o), k));
    }
    TESSORA_AVX2_INLINE void Both(int o, __m256 k) noexcept
    {
        if constexpr (Joined) {
            for (int c = 0; c < Channels; ++c)
                joined[c] = _mm256_add_ps(
                    joined[c], _mm256_mul_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(at[c][0] + o)),
                                                                  _mm_loadu_ps(at[c][1] + o), 1),
                                             k));
        } else {
            Half(o, 0, _mm256_castps256_ps128(k));
            Half(o, 1, _mm256_extractf128_ps(k, 1));
        }
    }
    // Makes a and b and the window's addresses hang on the sums so far, by an empty statement (no
    // code): a group's loads then follow the groups before it, where GCC otherwise issues every
    // group's loads first and spills what they load. The core still runs the loads ahead.
    TESSORA_AVX2_INLINE void Follow(const float*& a, const float*& b) noexcept
    {
        static_assert(Joined);
        if constexpr (Channels == 2)
            asm("" : "+r"(a), "+r"(b), "+r"(at[0][0]), "+r"(at[0][1]), "+r"(at[1][0]), "+r"(at[1][1])
                : "x"(joined[0]), "x"(joined[1]));
        else
            asm("" : "+r"(a), "+r"(b), "+r"(at[0][0]), "+r"(at[0][1]) : "x"(joined[0]));
    }
    // Per channel, the lane sums with frame k in the low half.
    TESSORA_AVX2_INLINE __m256 Sums(int c) const noexcept
    {
        if constexpr (Joined)
            return joined[c];
        else
            return _mm256_set_m128(sum[c][1], sum[c][0]);
    }
};

// Kernel slots o .. o + 3 of both frames from their table coordinates (base + q) * step, as the
// group of buildSincSlots computes them, frame k's four and frame k + 1's into the sums. Without
// Masked the caller knows every tap of the group lies inside the table, so the test that would
// keep all lanes is left out. Each frame goes in a 128-bit half of its own: the pairs then meet
// their frame's lanes without a move across the halves, which costs several times an in-half
// operation on cores that split 256-bit work, and the halves cost no more there than one
// 256-bit operation.
template <bool Masked, class Dot>
TESSORA_AVX2_INLINE void sincGroupAVX2(const unsigned char* pairs, __m256 vStep, __m256i vLength, __m256 base,
                                       __m256 q, int o, Dot& dot) noexcept
{
    const __m128 step = _mm256_castps256_ps128(vStep);
    const __m128i length = _mm256_castsi256_si128(vLength);
    // The pair indices leave the vector two at a time, split in a general register: two 64-bit
    // moves cost less than four 32-bit ones, or than a store and four loads, which compete with
    // the loads of the pairs themselves. The address scales them (pairs are 8 bytes).
    const auto two = [pairs](long long both) {
        const auto bits = static_cast<std::uint64_t>(both);
        const std::uint64_t low = static_cast<std::uint32_t>(bits);
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(pairs + 8 * low)),
                            reinterpret_cast<const __m64*>(pairs + 8 * (bits >> 32)));
    };
    auto half = [&](__m128 x, __m128 qh, int h) __attribute__((target("avx2"), always_inline)) {
        const __m128 d = _mm_mul_ps(_mm_add_ps(x, qh), step);
        const __m128i whole = _mm_cvttps_epi32(d);
        const __m128i inside = Masked ? _mm_cmpgt_epi32(length, whole) : _mm_set1_epi32(-1);
        const __m128i offset = Masked ? _mm_and_si128(whole, inside) : whole;
        const __m128 p01 = two(_mm_cvtsi128_si64(offset));
        const __m128 p23 = two(_mm_extract_epi64(offset, 1));
        const __m128 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 r = _mm_add_ps(value, _mm_mul_ps(_mm_sub_ps(d, _mm_cvtepi32_ps(whole)), slope));
        dot.Half(o, h, Masked ? _mm_and_ps(r, _mm_castsi128_ps(inside)) : r);
    };
    half(_mm256_castps256_ps128(base), _mm256_castps256_ps128(q), 0);
    half(_mm256_extractf128_ps(base, 1), _mm256_extractf128_ps(q, 1), 1);
}

// What a pair of frames reads of a table in phase layout (at one table step per frame): the
// rows of both frames' left and right taps, and (for the shapes built per half) their phases as
// floats. A row holds a tap when the whole part of the tap's table coordinate is the phase +
// 128 q (see sincPhasesHold), and then that whole part converted back is the phase + 128 q too,
// with no conversion.
struct SincPairPhases {
    const float* values;
    const float* slopes;
    int left[2];  // row offsets (row x row length) of frame k's left taps, phase floor(128 f)
    int right[2]; // and of its right taps, phase floor(128 (1 - f))
    __m256 leftPhase;
    __m256 rightPhase;
};

// Group I of slots -FMAX + 4I .. -FMAX + 4I + 3 of both kernels (left taps, the mixed group at
// the centre, or right taps, with the coordinates of buildSincSlots), added into the pair's sums.
// With phases, each group loads its entries from one row per frame and side; the caller has made
// sure that every tap's coordinate has the row's whole part (sincPhasesHold), else the pair is
// built again the other way. With InnerInside only
// the outermost group of each side tests its taps against the table length (see innerTapsInside).
// With Lead 1 (phases only: the trimmed layout of sincPairsAVX2) the groups start at -FMAX + 1,
// every group lies on one side, and the first and the last of the Groups hold the largest q.
template <int FMAX, int GMAX, int I, bool Phased, bool InnerInside, int Lead = 0, int Groups = 0, bool Whole = false,
          class Dot>
TESSORA_AVX2_INLINE void sincPairTermAVX2(const unsigned char* pairs, __m256 vStep, __m256i vLength, __m256 vf,
                                          __m256 vg, __m256 mixed, Dot& dot, const SincPairPhases* ph) noexcept
{
    static_assert(Lead == 0 || (Phased && Lead == 1));
    constexpr int o = -FMAX + Lead + 4 * I;
    if constexpr (Phased && o != 0) {
        constexpr bool left = o < 0;
        constexpr int qLow = left ? -o - 3 : o - 1; // the lowest of the group's four taps
        constexpr float q0 = qLow;
        // Lanes in slot order: left taps fall as the slot rises, right taps rise.
        const __m256 q = left ? _mm256_setr_ps(q0 + 3, q0 + 2, q0 + 1, q0, q0 + 3, q0 + 2, q0 + 1, q0)
                              : _mm256_setr_ps(q0, q0 + 1, q0 + 2, q0 + 3, q0, q0 + 1, q0 + 2, q0 + 3);
        constexpr float s = BWindowedSincPhases::kSteps;
        const __m256 qSteps = left ? _mm256_setr_ps((q0 + 3) * s, (q0 + 2) * s, (q0 + 1) * s, q0 * s, (q0 + 3) * s,
                                                    (q0 + 2) * s, (q0 + 1) * s, q0 * s)
                                   : _mm256_setr_ps(q0 * s, (q0 + 1) * s, (q0 + 2) * s, (q0 + 3) * s, q0 * s,
                                                    (q0 + 1) * s, (q0 + 2) * s, (q0 + 3) * s);
        const __m256 x = left ? vf : vg;
        const int* rows = left ? ph->left : ph->right;
        // Entries from the half span on hold 0, so a tap outside comes out 0 as the masked one.
        if constexpr (FMAX > 4 && !Whole) {
            // Per frame in a 128-bit half of its own, as sincGroupAVX2; the halves of the fractions
            // and phases are taken once per pair for all its groups, which pays only with more
            // groups than the narrow shape has, and only on cores that split 256-bit work.
            const __m128 step = _mm256_castps256_ps128(vStep);
            // The whole part of d as a float: the phase + 128 q, exact in float.
            const __m256 phase = left ? ph->leftPhase : ph->rightPhase;
            auto half = [&](__m128 xh, __m128 phaseh, int row, int h)
                            __attribute__((target("avx2"), always_inline)) {
                const __m128 d = _mm_mul_ps(_mm_add_ps(xh, _mm256_castps256_ps128(q)), step);
                const __m128 whole = _mm_add_ps(phaseh, _mm256_castps256_ps128(qSteps));
                __m128 value = _mm_loadu_ps(ph->values + row + qLow);
                __m128 slope = _mm_loadu_ps(ph->slopes + row + qLow);
                if constexpr (left) {
                    value = _mm_permute_ps(value, _MM_SHUFFLE(0, 1, 2, 3));
                    slope = _mm_permute_ps(slope, _MM_SHUFFLE(0, 1, 2, 3));
                }
                dot.Half(o, h, _mm_add_ps(value, _mm_mul_ps(_mm_sub_ps(d, whole), slope)));
            };
            half(_mm256_castps256_ps128(x), _mm256_castps256_ps128(phase), rows[0], 0);
            half(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(phase, 1), rows[1], 1);
        } else {
            const float* values = ph->values;
            const float* slopes = ph->slopes;
            if constexpr (Whole)
                dot.Follow(values, slopes);
            // In row order (q rising), the left taps' coefficients turned into slot order once
            // built: one permute where the entries would take two.
            const __m256 qRow = _mm256_setr_ps(q0, q0 + 1, q0 + 2, q0 + 3, q0, q0 + 1, q0 + 2, q0 + 3);
            const __m256 d = _mm256_mul_ps(_mm256_add_ps(x, qRow), vStep);
            // The whole part by one rounding on the coordinate itself: where the rows hold the
            // taps it is the phase + 128 q, and elsewhere the pair is built again the other way.
            const __m256 whole = _mm256_round_ps(d, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256 value = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(values + rows[0] + qLow)),
                                                      _mm_loadu_ps(values + rows[1] + qLow), 1);
            const __m256 slope = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(slopes + rows[0] + qLow)),
                                                      _mm_loadu_ps(slopes + rows[1] + qLow), 1);
            __m256 k = _mm256_add_ps(value, _mm256_mul_ps(_mm256_sub_ps(d, whole), slope));
            if constexpr (left)
                k = _mm256_permute_ps(k, _MM_SHUFFLE(0, 1, 2, 3));
            dot.Both(o, k);
        }
    } else if constexpr (Phased) {
        // Slot 0 is left tap 0, slots 1..3 right taps 0..2: entry 0 of the left row, then entries
        // 0..2 of the right row.
        const __m256 q = _mm256_setr_ps(0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 2.0f);
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(mixed, q), vStep);
        const __m256i whole = _mm256_cvttps_epi32(d);
        // Left tap 0 is 128 f itself, right taps 0..2 are covered by the outermost right group.
        auto rows = [ph](const float* table) __attribute__((target("avx2"), always_inline)) {
            const __m256 left = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + ph->left[0])),
                                                     _mm_loadu_ps(table + ph->left[1]), 1);
            const __m256 right = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(table + ph->right[0])),
                                                      _mm_loadu_ps(table + ph->right[1]), 1);
            return _mm256_blend_ps(_mm256_permute_ps(right, _MM_SHUFFLE(2, 1, 0, 0)), left, 0x11);
        };
        const __m256 value = rows(ph->values);
        const __m256 slope = rows(ph->slopes);
        dot.Both(o, _mm256_add_ps(value, _mm256_mul_ps(_mm256_sub_ps(d, _mm256_cvtepi32_ps(whole)), slope)));
    } else if constexpr (constexpr bool kMasked = !InnerInside || o == -FMAX || o + 4 >= GMAX; o < 0) {
        constexpr float q0 = -o;
        sincGroupAVX2<kMasked>(pairs, vStep, vLength, vf,
                               _mm256_setr_ps(q0, q0 - 1, q0 - 2, q0 - 3, q0, q0 - 1, q0 - 2, q0 - 3), o, dot);
    } else if constexpr (o == 0) {
        sincGroupAVX2<kMasked>(pairs, vStep, vLength, mixed,
                               _mm256_setr_ps(0.0f, 0.0f, 1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 2.0f), o, dot);
    } else {
        constexpr float q0 = o - 1;
        sincGroupAVX2<kMasked>(pairs, vStep, vLength, vg,
                               _mm256_setr_ps(q0, q0 + 1, q0 + 2, q0 + 3, q0, q0 + 1, q0 + 2, q0 + 3), o, dot);
    }
}

// Group I of the trimmed layout: slots o .. o + 3 with o = -FMAX + Lead + 4I, where every slot
// below -FMAX + Lead and above FMAX - Lead + 1 holds 0 for any fraction (see trimmedLead). A
// group may hold left and right taps both; each tap takes its own base (f or 1 - f) and q, so its
// coefficient has the operations of the group of buildSincSlots that holds it. Only the taps q = Q
// (Q = FMAX - Lead), in the first and the last group, may lie outside the table; trimmedLead
// leaves every tap below them inside, so only those two groups test.
template <int FMAX, int Lead, int Groups, int I, class Dot>
TESSORA_AVX2_INLINE void sincTrimmedTermAVX2(const unsigned char* pairs, __m256 vStep, __m256i vLength, __m256 vf,
                                             __m256 vg, Dot& dot) noexcept
{
    constexpr int o = -FMAX + Lead + 4 * I;
    constexpr auto qOf = [](int slot) { return static_cast<float>(slot <= 0 ? -slot : slot - 1); };
    // Lanes whose slot is a left tap (slot <= 0) take f, the others 1 - f.
    constexpr int leftLanes = (o <= 0 ? 0x11 : 0) | (o + 1 <= 0 ? 0x22 : 0) | (o + 2 <= 0 ? 0x44 : 0) |
                              (o + 3 <= 0 ? 0x88 : 0);
    const __m256 base = leftLanes == 0xFF ? vf : leftLanes == 0 ? vg : _mm256_blend_ps(vg, vf, leftLanes);
    const __m256 q = _mm256_setr_ps(qOf(o), qOf(o + 1), qOf(o + 2), qOf(o + 3), qOf(o), qOf(o + 1), qOf(o + 2),
                                    qOf(o + 3));
    constexpr bool kMasked = I == 0 || I == Groups - 1;
    sincGroupAVX2<kMasked>(pairs, vStep, vLength, base, q, o, dot);
}

template <int FMAX, int Lead, class Dot, std::size_t... I>
TESSORA_AVX2_INLINE void sincTrimmedTermsAVX2(std::index_sequence<I...>, const unsigned char* pairs, __m256 vStep,
                                              __m256i vLength, __m256 vf, __m256 vg, Dot& dot) noexcept
{
    (sincTrimmedTermAVX2<FMAX, Lead, sizeof...(I), static_cast<int>(I)>(pairs, vStep, vLength, vf, vg, dot), ...);
}

template <int FMAX, int GMAX, bool Phased, bool InnerInside, int Lead = 0, bool Whole = false, class Dot,
          std::size_t... I>
TESSORA_AVX2_INLINE void sincPairTermsAVX2(std::index_sequence<I...>, const unsigned char* pairs, __m256 vStep,
                                           __m256i vLength, __m256 vf, __m256 vg, __m256 mixed, Dot& dot,
                                           const SincPairPhases* ph) noexcept
{
    (sincPairTermAVX2<FMAX, GMAX, static_cast<int>(I), Phased, InnerInside, Lead, sizeof...(I), Whole>(
         pairs, vStep, vLength, vf, vg, mixed, dot, ph),
     ...);
}

// Group I of slots -FMAX + 4I .. -FMAX + 4I + 3 of both kernels from the step's kernel rows: per
// frame, rows p and p + 1 around its fraction (p = floor(256 f)), the coefficient the row's plus
// t (b - a) with t = 256 f - p, added into the pair's sums in the group order of sincPairTermAVX2.
// Where a tap of the group may lie outside the table (all groups without InnerInside, else the
// outermost of each side), its coordinate is tested as buildSincSlots tests it, so a tap comes out
// 0 exactly where the kernel built from the table has it 0.
template <int FMAX, int GMAX, int I, bool InnerInside, bool Whole, class Dot>
TESSORA_AVX2_INLINE void sincTabledTermAVX2(const float* row0, const float* row1, __m128 t0, __m128 t1, __m256 vStep,
                                            __m256i vLength, __m256 vf, __m256 vg, __m256 mixed, Dot& dot) noexcept
{
    constexpr int o = -FMAX + 4 * I;
    constexpr int kWidth = FMAX + GMAX;
    constexpr bool kMasked = !InnerInside || o == -FMAX || o + 4 >= GMAX;
    const __m256 base = o < 0 ? vf : o == 0 ? mixed : vg;
    constexpr float q0 = o < 0 ? -o : o == 0 ? 0.0f : o - 1;
    const __m128 q = o < 0    ? _mm_setr_ps(q0, q0 - 1, q0 - 2, q0 - 3)
                     : o == 0 ? _mm_setr_ps(0.0f, 0.0f, 1.0f, 2.0f)
                              : _mm_setr_ps(q0, q0 + 1, q0 + 2, q0 + 3);
    if constexpr (Whole) {
        dot.Follow(row0, row1);
        // Both frames in one 256-bit register (frame k in the low half), lane by lane the
        // operations of the halves below.
        const __m256 a =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(row0 + FMAX + o)), _mm_load_ps(row1 + FMAX + o), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(row0 + kWidth + FMAX + o)),
                                              _mm_load_ps(row1 + kWidth + FMAX + o), 1);
        __m256 k = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set_m128(t1, t0), _mm256_sub_ps(b, a)));
        if constexpr (kMasked) {
            const __m256 d = _mm256_mul_ps(_mm256_add_ps(base, _mm256_set_m128(q, q)), vStep);
            const __m256i inside = _mm256_cmpgt_epi32(vLength, _mm256_cvttps_epi32(d));
            k = _mm256_and_ps(k, _mm256_castsi256_ps(inside));
        }
        dot.Both(o, k);
        return;
    }
    auto half = [&](const float* row, __m128 t, __m128 x, int h) __attribute__((target("avx2"), always_inline)) {
        const __m128 a = _mm_load_ps(row + FMAX + o);
        const __m128 b = _mm_load_ps(row + kWidth + FMAX + o);
        __m128 k = _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
        if constexpr (kMasked) {
            const __m128 d = _mm_mul_ps(_mm_add_ps(x, q), _mm256_castps256_ps128(vStep));
            const __m128i inside = _mm_cmpgt_epi32(_mm256_castsi256_si128(vLength), _mm_cvttps_epi32(d));
            k = _mm_and_ps(k, _mm_castsi128_ps(inside));
        }
        dot.Half(o, h, k);
    };
    half(row0, t0, _mm256_castps256_ps128(base), 0);
    half(row1, t1, _mm256_extractf128_ps(base, 1), 1);
}

template <int FMAX, int GMAX, bool InnerInside, bool Whole, class Dot, std::size_t... I>
TESSORA_AVX2_INLINE void sincTabledTermsAVX2(std::index_sequence<I...>, const float* row0, const float* row1, __m128 t0,
                                             __m128 t1, __m256 vStep, __m256i vLength, __m256 vf, __m256 vg,
                                             __m256 mixed, Dot& dot) noexcept
{
    (sincTabledTermAVX2<FMAX, GMAX, static_cast<int>(I), InnerInside, Whole>(row0, row1, t0, t1, vStep, vLength, vf, vg,
                                                                      mixed, dot),
     ...);
}

// Whether, at table step s, every tap of the groups between the outermost ones of each side lies
// inside the table for any fraction. Tap q's coordinate fl(fl(x + q) * s), x in [0, 1], is at
// most fl((q + 1) * s) (rounding is monotone and q + 1 is exact), and coordinates grow with q;
// the largest inner taps are left tap FMAX - 4, right tap GMAX - 6 and right tap 2 of the centre
// group. Tested with the whole part, as the kernel tests each tap.
inline bool innerTapsInside(int fmax, int gmax, float s, int length) noexcept
{
    const float d = static_cast<float>(std::max({fmax - 3, gmax - 5, 3})) * s;
    return d < 2147483648.0f && static_cast<std::int32_t>(d) < length;
}

// The lead that trims the slots [-FMAX, GMAX) of a run at table step s over a table of `length`
// entries, or 0 to keep them all. Tap q of either side has the coordinate fl(fl(x + q) * s) with x
// in [0, 1], at least fl(q * s) (rounding is monotone and q is exact), so no tap past the last q
// whose fl(q * s) lies inside is ever inside: with that q = Q, slots -Q .. Q + 1 hold every tap.
// And every tap q < Q is inside for any x, its coordinate being at most fl((q + 1) * s), so at most
// fl(Q * s). Only an odd Q saves a group; the slot range then starts at -FMAX + (FMAX - Q).
// The lead that a shape can trim: the odd Q that it can hold.
template <int FMAX, int GMAX>
inline constexpr int kTrimLead = FMAX == GMAX ? 3 : 1;

template <int FMAX, int GMAX>
int trimmedLead(float s, int length) noexcept
{
    constexpr int kLead = kTrimLead<FMAX, GMAX>;
    if constexpr (FMAX - kLead + 2 > GMAX || FMAX < 4) {
        return 0;
    } else {
        constexpr int q = FMAX - kLead;
        const float d = static_cast<float>(q) * s;
        const float next = static_cast<float>(q + 1) * s;
        const bool qInside = d < 2147483648.0f && static_cast<std::int32_t>(d) < length;
        const bool nextOutside = !(next < 2147483648.0f) || static_cast<std::int32_t>(next) >= length;
        return qInside && nextOutside ? kLead : 0;
    }
}

// advanceSincPos with the whole part from std::trunc, which this target turns into one rounding
// instruction on the register itself: the same value, with a shorter latency from one fraction
// to the next (the chain that every frame waits on).
TESSORA_AVX2_INLINE void advanceSincPosAVX2(std::int32_t& frame, float& fraction, float r) noexcept
{
    float advanced = fraction + r;
    const float whole = std::trunc(advanced);
    advanced -= whole;
    frame += static_cast<std::int32_t>(whole);
    fraction = advanced;
}

// Lanes 0..3 the value at p, lanes 4..7 the one after: two broadcast loads joined, where a permute
// across the halves costs several times as much on cores that split 256-bit work.
TESSORA_AVX2_INLINE __m256 pairOf(const void* p) noexcept
{
    const float* const v = static_cast<const float*>(p);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(v)), _mm_broadcast_ss(v + 1), 1);
}

// The class sums of two pairs' lane sums a and b, per half [a: 0 + 1, 2 + 3; b: 0 + 1, 2 + 3] in
// classes. Lane j holds class (j + Lead) mod 4: with Lead 0 the classes pair as lanes 0 + 1 and
// 2 + 3, with an odd Lead as lanes 0 + 3 and 1 + 2.
template <int Lead>
TESSORA_AVX2_INLINE __m256 sincClassSums(__m256 a, __m256 b) noexcept
{
    if constexpr (Lead == 0)
        return _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                             _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    else
        return _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                             _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 3, 2, 3)));
}

// Per lane (frame) of fractions f and g = 1 - f and their phases floor(128 f) and floor(128 g):
// -1 where every tap of the kernel layout has the table coordinate whose whole part is its
// row's, phase + 128 q, so that the rows hold them, else 0. At 128 entries per frame the
// coordinate of tap q is exactly 128 x fl(f + q), whose whole part leaves the row only where f
// rounds up to the next phase on the grid of f + q; a coarser grid (a larger q) rounds it up as
// well, so the largest q of each side fails whenever any of its taps does, and only that one is
// tested, with the operations the kernel uses for it.
template <int FMAX, int GMAX, int Lead>
TESSORA_AVX2_INLINE __m256i sincPhasesHold(__m256 f, __m256 g, __m256i leftPhase, __m256i rightPhase,
                                           __m256 vStep) noexcept
{
    // The largest q of each side that a slot of the layout holds.
    constexpr int qLeft = Lead == 0 ? FMAX : FMAX - Lead;
    constexpr int qRight = Lead == 0 ? GMAX - 2 : FMAX - Lead;
    constexpr int s = BWindowedSincPhases::kSteps;
    const __m256i wholeLeft = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(f, _mm256_set1_ps(qLeft)), vStep));
    const __m256i wholeRight = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(g, _mm256_set1_ps(qRight)), vStep));
    const __m256i heldLeft = _mm256_cmpeq_epi32(wholeLeft, _mm256_add_epi32(leftPhase, _mm256_set1_epi32(qLeft * s)));
    const __m256i heldRight = _mm256_cmpeq_epi32(wholeRight, _mm256_add_epi32(rightPhase, _mm256_set1_epi32(qRight * s)));
    return _mm256_and_si256(heldLeft, heldRight);
}

// advanceSincPosAVX2 for a fraction in [0, 1) and a step r in [0, 2^22), without the rounding on
// the chain from one fraction to the next. There a = fl(x + r) lies in [w, w + 2) with w = trunc(r):
// a >= w as rounding is monotone, and the exact x + r lies at least one ulp of r plus 2^-24 below
// w + 2, more than half an ulp of a, so a stays below w + 2. The whole part of a is therefore w or
// w + 1, told by one compare, and both differences a - w and a - (w + 1) are the ones
// advanceSincPosAVX2 takes (each exact, by Sterbenz, where it is chosen), so the new fraction has
// its bits and lies in [0, 1) again.
struct SincStepper {
    __m128 r;
    __m128 whole;     // w
    __m128 wholeNext; // w + 1
    std::int32_t frames;

    // Whether the form applies from this fraction on.
    static bool Applies(float fraction, float r) noexcept
    {
        return fraction >= 0.0f && fraction < 1.0f && r >= 0.0f && r < 4194304.0f;
    }
    explicit SincStepper(float step) noexcept
    {
        const float w = std::trunc(step);
        r = _mm_set_ss(step);
        whole = _mm_set_ss(w);
        wholeNext = _mm_set_ss(w + 1.0f);
        frames = static_cast<std::int32_t>(w);
    }
};

TESSORA_AVX2_INLINE void advanceSincPosStepper(std::int32_t& frame, __m128& fraction, const SincStepper& st) noexcept
{
    const __m128 a = _mm_add_ss(fraction, st.r);
    const __m128 up = _mm_cmp_ss(a, st.wholeNext, _CMP_GE_OQ);
    fraction = _mm_sub_ss(a, _mm_blendv_ps(st.whole, st.wholeNext, up));
    frame += st.frames - _mm_cvtsi128_si32(_mm_castps_si128(up));
}

// advanceSincPosAVX2 on the register that the chain keeps, with the same operations. Where the
// pairs' kernels run beside the chain, its rounding costs less than the stepper's compare, blend
// and move of the mask, though the chain gets a rounding longer.
TESSORA_AVX2_INLINE void advanceSincPosRounded(std::int32_t& frame, __m128& fraction, __m128 r) noexcept
{
    const __m128 a = _mm_add_ss(fraction, r);
    const __m128 whole = _mm_round_ss(a, a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    fraction = _mm_sub_ss(a, whole);
    frame += _mm_cvttss_si32(whole);
}

// Whether rows p and p + 1 are built for the first `count` rows p of `rows` (each at most 255),
// eight frames a step: the built bits of rows 0..255 looked up as eight 32-bit words by a
// permutation, row 256's apart. A voice whose fractions keep to a few rows (a step with no
// fractional part, as an octave's) never sees its rows complete, and a test per frame and row
// there cost about a fifth of its kernel.
TESSORA_AVX2_INLINE bool pitchRowsHeld(const PitchRows& rows, const std::int32_t* row, int count) noexcept
{
    static_assert(BProcessData::kSincPitchPhases == 256);
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.built));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i low5 = _mm256_set1_epi32(31);
    const __m256i top = _mm256_set1_epi32(BProcessData::kSincPitchPhases);
    const __m256i topBuilt = _mm256_set1_epi32(static_cast<int>(rows.built[4] & 1u));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i missing = _mm256_setzero_si256();
    for (int k = 0; k < count; k += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k));
        const __m256i q = _mm256_add_epi32(p, one);
        const __m256i atP =
            _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(bits, _mm256_srli_epi32(p, 5)), _mm256_and_si256(p, low5));
        __m256i atQ =
            _mm256_srlv_epi32(_mm256_permutevar8x32_epi32(bits, _mm256_srli_epi32(q, 5)), _mm256_and_si256(q, low5));
        atQ = _mm256_blendv_epi8(atQ, topBuilt, _mm256_cmpeq_epi32(q, top));
        const __m256i held = _mm256_and_si256(_mm256_and_si256(atP, atQ), one);
        const __m256i asked = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - k), lane);
        missing = _mm256_or_si256(missing, _mm256_andnot_si256(held, _mm256_and_si256(asked, one)));
    }
    return _mm256_testz_si256(missing, missing) != 0;
}

// The slots run over [-FMAX, GMAX) for every frame, where a frame's own kernel may cover fewer
// (F < FMAX or G < GMAX); the extra slots hold 0, and with finite frames their products add
// nothing. A non-finite result may come from a frame outside the kernel: that pair is left to
// the one-frame loop, which sums over the kernel's own extent.
// Channels (1 or 2) is fixed at compile time, so the sums stay in registers.
// With Lead (1 or 3, from trimmedLead; 1 only with phases) the slots run over
// [-FMAX + Lead, FMAX - Lead + 2) only, the slots left out holding 0 for every fraction: a slot's
// lane class (its slot mod 4) and the order of the products in each class stay as they were, and
// the zero products left out change no sum (a sum that starts at +0 never becomes -0, and adding
// a signed zero to it keeps it).
// What the left-out products would still do, turn a frame that is not finite into a non-finite
// sum, is kept by testing the frames of each batch's windows first.
template <int FMAX, int GMAX, bool Phased, int Channels, int Lead = 0, bool Tabled = false, bool Whole = false>
__attribute__((target("avx2"), aligned(64))) void sincPairsAVX2(SincPairRun& run) noexcept
{
    static_assert(Lead == 0 || Lead == 1 || (!Phased && Lead == 3));
    static_assert(!Tabled || (!Phased && Lead == 0));
    static_assert(!Whole || Phased || Tabled);
    constexpr int kGroups = Lead == 0 ? (FMAX + GMAX) / 4 : (FMAX - Lead + 1) / 2;
    static_assert(Lead == 0 || FMAX - Lead + 2 <= GMAX);
    const __m256 vStep = _mm256_set1_ps(run.tableStep);
    const __m256i vLength = _mm256_set1_epi32(run.tableLength);
    const __m256 vInf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 vAbs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const auto* tablePairs = reinterpret_cast<const unsigned char*>(run.table);
    const float ratio = run.ratio;
    const float gain = run.gain;
    const std::int32_t end = run.end;
    const std::int64_t lo = run.lo;
    const std::int64_t hi = run.hi;
    const std::int64_t bufferStart = run.bufferStart;
    const float* const src0 = run.src[0];
    const float* const src1 = run.src[1];
    float* const out0 = run.out[0];
    float* const out1 = run.out[1];
    std::int32_t frame = run.frame;
    float fraction = run.fraction;
    int produced = run.produced;
    int remaining = run.remaining;
    const bool innerInside = innerTapsInside(FMAX, GMAX, run.tableStep, run.tableLength);
    bool any = false;
    std::int32_t lastN = 0;
    float lastF = 0.0f;
    run.stoppedAtNonFinite = false;
    std::int64_t finiteUpTo = INT64_MIN; // frames below it (from the run's first window on) are finite
    const SincStepper stepper(ratio);
    const bool stepperApplies = SincStepper::Applies(fraction, ratio);
    BPCMCache::SincPositionsAhead* const kept = run.ahead;
    // A batch of frames goes in three passes: the positions, each from the one before by
    // advanceSincPosAVX2 as the frames are produced (or its shorter form, advanceSincPosStepper,
    // where that applies); the kernels of its pairs, each group's coefficients multiplied into the
    // pair's sums as they are built; then the totals. No pass waits on a result of the pass's
    // previous pair, so the out-of-order core overlaps the pairs, where a pair's kernel, sum and
    // next position in one chain held each pair back. The positions of the next batch are worked
    // out inside this batch's kernel pass: the chain from one fraction to the next is then the
    // only long path, and it runs beside the kernels instead of ahead of them.
    constexpr int kBatch = 16;
    static_assert(kBatch == BPCMCache::SincPositionsAhead::kMax);
    // Ends below which a batch's positions past the end stay in int range (steps of at most 257).
    constexpr std::int32_t kFreeChainEnd = INT32_MAX - 257 * (kBatch + 2);
    // The phased narrow shape builds both frames' coefficients in one 256-bit register, and with
    // Whole (cores that execute 256-bit operations whole) every phased or tabled shape does.
    constexpr bool kJoined = (Phased && FMAX <= 4) || Whole;
    using Dot = SincPairDot<Channels, kJoined>;
    // Only the phased shapes built per half take the phases as floats from the lanes; the joined
    // ones round each coordinate to its whole part instead.
    constexpr bool kPhaseLanes = Phased && !kJoined;
    std::int32_t frames[2][kBatch + 1];
    // Set in full, so that the eight-wide steps below read no unset lane; by vector stores, which
    // cost less than the string store an initialiser of this size becomes.
    alignas(32) float fractions[2][kBatch + 8];
    static_assert((kBatch + 8) % 8 == 0);
    for (auto& half : fractions)
        for (int k = 0; k < kBatch + 8; k += 8)
            _mm256_store_ps(half + k, _mm256_setzero_ps());
    std::int32_t* batchFrame = frames[0];
    float* batchFraction = fractions[0];
    std::int32_t* nextFrame = frames[1];
    float* nextFraction = fractions[1];
    // What the kernels take of each frame of a batch, in one record: the pairs then reach every
    // field from the stack pointer, where separate arrays each held a base register (and spilled).
    struct {
        alignas(32) float f[kBatch];
        // With phases: the offsets of the rows of tap 0 on either side.
        alignas(32) std::int32_t l[kBatch];
        alignas(32) std::int32_t r[kBatch];
        alignas(32) float lf[kBatch];
        alignas(32) float rf[kBatch];
        __m256 pairSums[kBatch / 2][2]; // per pair and channel, the lane sums, frame k in the low half
    } lanes;
    const float* const phaseValues = Phased ? run.phases->values : nullptr;
    const float* const phaseSlopes = Phased ? run.phases->slopes : nullptr;
    const float* const stepRows = Tabled ? run.rows->rows : nullptr;
    bool more = true;
    bool ahead = false; // the batch's positions were worked out by the batch before
    int nextKnown = 0;
    while (more && remaining >= 2 && frame < end) {
        const int wanted = std::min(remaining, kBatch) & ~1;
        int known = 0; // positions 0 .. known are set; a position at or past the end is the last
        if (ahead) {
            std::swap(batchFrame, nextFrame);
            std::swap(batchFraction, nextFraction);
            known = nextKnown;
        } else {
            std::int32_t n = frame;
            float x = fraction;
            batchFrame[0] = n;
            batchFraction[0] = x;
            if (stepperApplies) {
                // The positions the reader's last block worked out past its end, when the run
                // starts there at the same step: the ones the steps below would give.
                if (kept != nullptr && kept->count > 0 && kept->frame == n &&
                    std::bit_cast<std::uint32_t>(kept->fraction) == std::bit_cast<std::uint32_t>(x) &&
                    std::bit_cast<std::uint32_t>(kept->step) == std::bit_cast<std::uint32_t>(ratio)) {
                    // Copied whole (the ones past those taken are overwritten or left unused, as
                    // stale positions are); taken up to the first at or past the end, where the
                    // steps below would stop too.
                    std::memcpy(batchFrame + 1, kept->frames, sizeof kept->frames);
                    std::memcpy(batchFraction + 1, kept->fractions, sizeof kept->fractions);
                    const __m256i vEnd = _mm256_set1_epi32(end);
                    const auto before = [&](int k) __attribute__((target("avx2"), always_inline)) {
                        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept->frames + k));
                        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(vEnd, v))));
                    };
                    // Bit k - 1: position k (one of those taken) lies at or past the end.
                    const int have = std::min(kept->count, wanted);
                    const unsigned past = ~(before(0) | before(8) << 8) & ((1u << have) - 1u);
                    known = past != 0 ? std::countr_zero(past) + 1 : have;
                    n = batchFrame[known];
                    x = batchFraction[known];
                }
                __m128 vx = _mm_set_ss(x);
                while (known < wanted && n < end) {
                    advanceSincPosStepper(n, vx, stepper);
                    ++known;
                    batchFrame[known] = n;
                    _mm_store_ss(batchFraction + known, vx);
                }
            } else {
                while (known < wanted && n < end) {
                    advanceSincPosAVX2(n, x, ratio);
                    ++known;
                    batchFrame[known] = n;
                    batchFraction[known] = x;
                }
            }
        }
        // The pairs whose frames lie before the end and whose windows lie in the run. The
        // stepper's frames never fall, so when the batch's last frame lies before the end with
        // its window below hi, and its first frame's window from lo on, every pair does.
        int pairs = 0;
        if (stepperApplies && known == wanted && batchFrame[wanted - 1] < end &&
            std::int64_t{batchFrame[wanted - 1]} + GMAX < hi && std::int64_t{batchFrame[0]} - FMAX >= lo) {
            pairs = wanted / 2;
        } else {
            for (int k = 0; k < wanted; k += 2, ++pairs) {
                const std::int32_t n0 = batchFrame[k];
                if (n0 >= end)
                    break;
                const std::int32_t n1 = batchFrame[k + 1];
                if (n1 >= end || std::int64_t{n0} - FMAX < lo || std::int64_t{n1} + GMAX >= hi)
                    break;
            }
        }
        if (pairs * 2 < wanted)
            more = false;
        if constexpr (Lead != 0) {
            // The frames of the batch's windows [n - FMAX, n + GMAX], each tested once per run;
            // the pairs above keep them in [lo, hi), inside the buffer.
            if (pairs > 0) {
                const std::int64_t first = std::max(finiteUpTo, std::int64_t{batchFrame[0]} - FMAX);
                const std::int64_t last = std::int64_t{batchFrame[2 * pairs - 1]} + GMAX;
                __m256 bad = _mm256_setzero_ps();
                // Eight frames a step, the last step ending at `last`: a range of the first window
                // spans FMAX + GMAX + 1 > 8 frames, and a later one that starts past the tested
                // frames may step back over them.
                auto test = [&](const float* src) __attribute__((target("avx2"), always_inline)) {
                    const float* const from = src + (first - bufferStart);
                    const std::int64_t count = last + 1 - first;
                    auto eight = [&](std::int64_t i) __attribute__((target("avx2"), always_inline)) {
                        const __m256 x = _mm256_and_ps(_mm256_loadu_ps(from + i), vAbs);
                        bad = _mm256_or_ps(bad, _mm256_cmp_ps(x, vInf, _CMP_NLT_UQ));
                    };
                    // Up to 32 frames (a batch's at the steps up to about 1) in four steps
                    // whatever the count, the later ones stepping back from `last`: the count
                    // follows the step, which differs from voice to voice, and a loop over it left
                    // its exit to be guessed in every voice's first batch.
                    if (count <= 32) {
                        for (std::int64_t j = 0; j < 32; j += 8)
                            eight(std::min(j, count - 8));
                        return;
                    }
                    std::int64_t i = 0;
                    for (; i + 8 <= count; i += 8)
                        eight(i);
                    if (i < count)
                        eight(count - 8);
                };
                if (last >= first) {
                    test(src0);
                    if constexpr (Channels == 2)
                        test(src1);
                    finiteUpTo = last + 1;
                }
                if (_mm256_movemask_ps(bad) != 0) {
                    run.stoppedAtNonFinite = true;
                    break;
                }
            }
        }
        // What the kernels take of each fraction, eight frames per step: the fraction as the
        // kernel reads it (sanitizeFraction: NaN and values outside [0, 1) read as 0), 1 - f, and
        // with phases the rows of tap 0 on either side, (int)(f x 128) and (int)((1 - f) x 128).
        // With phases, bit k of `held` is set where the rows hold frame k's taps.
        unsigned held = 0;
        for (int k = 0; k < 2 * pairs; k += 8) {
            const __m256 x = _mm256_loadu_ps(batchFraction + k);
            const __m256 inRange = _mm256_and_ps(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GE_OQ),
                                                 _mm256_cmp_ps(x, _mm256_set1_ps(1.0f), _CMP_LT_OQ));
            const __m256 f = _mm256_and_ps(x, inRange);
            const __m256 g = _mm256_sub_ps(_mm256_set1_ps(1.0f), f);
            _mm256_store_ps(lanes.f + k, f);
            if constexpr (Phased) {
                const __m256 steps = _mm256_set1_ps(static_cast<float>(BWindowedSincPhases::kSteps));
                const __m256i left = _mm256_cvttps_epi32(_mm256_mul_ps(f, steps));
                const __m256i right = _mm256_cvttps_epi32(_mm256_mul_ps(g, steps));
                constexpr int kRowShift = 4;
                static_assert(BWindowedSincPhases::kRowLength == 1 << kRowShift);
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.l + k), _mm256_slli_epi32(left, kRowShift));
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.r + k), _mm256_slli_epi32(right, kRowShift));
                if constexpr (kPhaseLanes) {
                    _mm256_store_ps(lanes.lf + k, _mm256_cvtepi32_ps(left));
                    _mm256_store_ps(lanes.rf + k, _mm256_cvtepi32_ps(right));
                }
                const __m256i hold = sincPhasesHold<FMAX, GMAX, Lead>(f, g, left, right, vStep);
                held |= static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hold))) << k;
            }
            if constexpr (Tabled) {
                // The offset of row p = floor(256 f) and t = 256 f - p, both exact: f scales by a
                // power of two, and f < 1 keeps p at most 255 (row 256 is f = 1).
                const __m256 scaled = _mm256_mul_ps(f, _mm256_set1_ps(static_cast<float>(BProcessData::kSincPitchPhases)));
                const __m256i row = _mm256_cvttps_epi32(scaled);
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.l + k),
                                   _mm256_mullo_epi32(row, _mm256_set1_epi32(FMAX + GMAX)));
                _mm256_store_ps(lanes.lf + k, _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(row)));
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.r + k), row);
            }
        }
        if constexpr (Tabled)
            if (!run.rows->Complete() && !pitchRowsHeld(*run.rows, lanes.r, 2 * pairs))
                for (int k = 0; k < 2 * pairs; ++k)
                    run.rows->Need(lanes.r[k]);
        // The next batch, if this one is produced in full: it starts where this one ends and
        // wants min(remaining - wanted, kBatch) & ~1 positions, two per pair of this batch.
        int nextWanted = pairs * 2 == wanted ? std::min(remaining - wanted, kBatch) & ~1 : 0;
        // The run's last batch, produced in full, works out as many positions past it for the
        // reader's next block, in the chain beside its kernels as any other batch.
        const bool keepAhead = kept != nullptr && pairs * 2 == wanted && remaining == wanted && stepperApplies &&
                               end <= kFreeChainEnd;
        if (keepAhead)
            nextWanted = wanted;
        std::int32_t nextN = batchFrame[known];
        __m128 nextX = _mm_load_ss(batchFraction + known);
        nextKnown = 0;
        nextFrame[0] = nextN;
        nextFraction[0] = _mm_cvtss_f32(nextX);
        const bool chainAhead = known == wanted && nextWanted >= 2 && nextN < end;
        auto nextPosition = [&]() __attribute__((target("avx2"), always_inline)) {
            if (nextKnown < nextWanted && nextN < end) {
                if (stepperApplies) {
                    advanceSincPosStepper(nextN, nextX, stepper);
                } else {
                    float x = _mm_cvtss_f32(nextX);
                    advanceSincPosAVX2(nextN, x, ratio);
                    nextX = _mm_set_ss(x);
                }
                ++nextKnown;
                nextFrame[nextKnown] = nextN;
                _mm_store_ss(nextFraction + nextKnown, nextX);
            }
        };
        // Two positions a pair, unconditionally: the chain then keeps to registers. Positions past
        // the end are worked out too but never read (the pairs stop at the first one), which
        // needs the frames to stay in int range for a batch past the end.
        const bool freeChain = chainAhead && stepperApplies && end <= kFreeChainEnd;
        auto pair = [&](int p) __attribute__((target("avx2"), always_inline)) {
            const __m256 vf = pairOf(lanes.f + 2 * p);
            // 1 - f as the lanes hold it, in one subtraction rather than two loads and a join.
            const __m256 vg = _mm256_sub_ps(_mm256_set1_ps(1.0f), vf);
            // Slot 0 is left tap 0, slots 1..3 right taps 0..2.
            const __m256 mixed = _mm256_blend_ps(vg, vf, 0x11);
            SincPairPhases ph;
            if constexpr (Phased) {
                ph.values = phaseValues;
                ph.slopes = phaseSlopes;
                ph.left[0] = lanes.l[2 * p];
                ph.left[1] = lanes.l[2 * p + 1];
                ph.right[0] = lanes.r[2 * p];
                ph.right[1] = lanes.r[2 * p + 1];
                if constexpr (kPhaseLanes) {
                    ph.leftPhase = pairOf(lanes.lf + 2 * p);
                    ph.rightPhase = pairOf(lanes.rf + 2 * p);
                }
            }
            // The window's slots of both frames are offsets from the frame itself: slot o of
            // frame n reads src[n - bufferStart + o].
            Dot dot;
            {
                const std::int64_t slot0 = std::int64_t{batchFrame[2 * p]} - bufferStart;
                const std::int64_t slot1 = std::int64_t{batchFrame[2 * p + 1]} - bufferStart;
                dot.at[0][0] = src0 + slot0;
                dot.at[0][1] = src0 + slot1;
                if constexpr (Channels == 2) {
                    dot.at[1][0] = src1 + slot0;
                    dot.at[1][1] = src1 + slot1;
                }
                for (int c = 0; c < Channels; ++c) {
                    dot.sum[c][0] = _mm_setzero_ps();
                    dot.sum[c][1] = _mm_setzero_ps();
                    dot.joined[c] = _mm256_setzero_ps();
                }
            }
            if constexpr (Tabled) {
                const float* const row0 = stepRows + lanes.l[2 * p];
                const float* const row1 = stepRows + lanes.l[2 * p + 1];
                const __m128 t0 = _mm_broadcast_ss(lanes.lf + 2 * p);
                const __m128 t1 = _mm_broadcast_ss(lanes.lf + 2 * p + 1);
                if (innerInside)
                    sincTabledTermsAVX2<FMAX, GMAX, true, Whole>(std::make_index_sequence<kGroups>{}, row0, row1, t0,
                                                                 t1, vStep, vLength, vf, vg, mixed, dot);
                else
                    sincTabledTermsAVX2<FMAX, GMAX, false, Whole>(std::make_index_sequence<kGroups>{}, row0, row1, t0,
                                                                  t1, vStep, vLength, vf, vg, mixed, dot);
            } else if constexpr (Lead != 0 && Phased)
                sincPairTermsAVX2<FMAX, GMAX, true, false, Lead, Whole>(std::make_index_sequence<kGroups>{}, tablePairs,
                                                                        vStep, vLength, vf, vg, mixed, dot, &ph);
            else if constexpr (Lead != 0)
                sincTrimmedTermsAVX2<FMAX, Lead>(std::make_index_sequence<kGroups>{}, tablePairs, vStep, vLength, vf,
                                                 vg, dot);
            else if (!Phased && innerInside)
                sincPairTermsAVX2<FMAX, GMAX, Phased, true, 0, Whole>(std::make_index_sequence<kGroups>{}, tablePairs,
                                                                      vStep, vLength, vf, vg, mixed, dot, &ph);
            else
                sincPairTermsAVX2<FMAX, GMAX, Phased, false, 0, Whole>(std::make_index_sequence<kGroups>{}, tablePairs,
                                                                       vStep, vLength, vf, vg, mixed, dot, &ph);
            for (int c = 0; c < Channels; ++c)
                lanes.pairSums[p][c] = dot.Sums(c);
        };
        // The chain's form chosen once per batch, outside the pairs.
        if (freeChain) {
            for (int p = 0; p < pairs; ++p) {
                // The second fraction's address hidden from the compiler, which would otherwise
                // join the two stores by two shuffles into one.
                float* second = nextFraction + 2 * p + 2;
                asm("" : "+r"(second));
                advanceSincPosRounded(nextN, nextX, stepper.r);
                nextFrame[2 * p + 1] = nextN;
                _mm_store_ss(nextFraction + 2 * p + 1, nextX);
                advanceSincPosRounded(nextN, nextX, stepper.r);
                nextFrame[2 * p + 2] = nextN;
                _mm_store_ss(second, nextX);
                pair(p);
            }
        } else {
            for (int p = 0; p < pairs; ++p) {
                if (chainAhead) {
                    nextPosition();
                    nextPosition();
                }
                pair(p);
            }
        }
        if (freeChain)
            nextKnown = nextWanted;
        else if (chainAhead)
            while (nextKnown < nextWanted && nextN < end)
                nextPosition();
        int p = 0;
        // Four pairs at a time while their kernels hold: the lane sums of four pairs reduced
        // together by in-half shuffles, each total with the additions of the one-pair form below
        // (classes 0 + 1 and 2 + 3, then their sum). A batch of four with a total that is not
        // finite is left to the one-pair form, which stops at its pair.
        // With phases the pairs end at the first whose rows do not hold both frames' taps.
        int quadEnd = pairs;
        if constexpr (Phased) {
            const unsigned bothHeld = held & held >> 1 & 0x5555u;
            quadEnd = std::min(pairs, std::countr_zero(~bothHeld & 0x5555u) / 2);
        }
        const __m256 vGain = _mm256_set1_ps(gain);
        for (; p + 4 <= quadEnd; p += 4) {
            const __m256(*const acc)[2] = lanes.pairSums + p;
            __m256 total[2];
            __m256 nonFinite = _mm256_setzero_ps();
            for (int c = 0; c < Channels; ++c) {
                const __m256 s01 = sincClassSums<Lead>(acc[0][c], acc[1][c]);
                const __m256 s23 = sincClassSums<Lead>(acc[2][c], acc[3][c]);
                total[c] = _mm256_add_ps(_mm256_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0)),
                                         _mm256_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1)));
                nonFinite = _mm256_or_ps(nonFinite, _mm256_cmp_ps(_mm256_and_ps(total[c], vAbs), vInf, _CMP_NLT_UQ));
            }
            if (_mm256_movemask_ps(nonFinite) != 0)
                break;
            // Lanes 0..3 the pairs' frames k, lanes 4..7 their frames k + 1: interleaved into order.
            const int at = produced + 2 * p;
            for (int c = 0; c < Channels; ++c) {
                const __m256 v = _mm256_mul_ps(vGain, total[c]);
                const __m128 first = _mm256_castps256_ps128(v);
                const __m128 second = _mm256_extractf128_ps(v, 1);
                float* const o = c == 0 ? out0 : out1;
                _mm_storeu_ps(o + at, _mm_unpacklo_ps(first, second));
                _mm_storeu_ps(o + at + 4, _mm_unpackhi_ps(first, second));
            }
        }
        for (; p < (Phased ? quadEnd : pairs); ++p) {
            const __m256* const acc = lanes.pairSums[p];
            // Per half as laneSum: (a0 + a1) + (a2 + a3).
            __m256 total[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
            __m256 nonFinite = _mm256_setzero_ps();
            for (int c = 0; c < Channels; ++c) {
                if constexpr (Lead == 0) {
                    const __m256 sums = _mm256_add_ps(acc[c], _mm256_shuffle_ps(acc[c], acc[c], _MM_SHUFFLE(2, 3, 0, 1)));
                    total[c] = _mm256_add_ps(sums, _mm256_permute_ps(sums, _MM_SHUFFLE(3, 2, 3, 2)));
                } else {
                    // Lane j holds class (j + Lead) mod 4: classes 0 + 1 and 2 + 3 are lanes 0 + 3
                    // and 1 + 2 for either odd Lead.
                    const __m256 sums = _mm256_add_ps(acc[c], _mm256_permute_ps(acc[c], _MM_SHUFFLE(0, 1, 2, 3)));
                    total[c] = _mm256_add_ps(sums, _mm256_permute_ps(sums, _MM_SHUFFLE(3, 2, 1, 1)));
                }
                nonFinite = _mm256_or_ps(nonFinite, _mm256_cmp_ps(_mm256_and_ps(total[c], vAbs), vInf, _CMP_NLT_UQ));
            }
            if (_mm256_movemask_ps(nonFinite) != 0)
                break;
            const int at = produced + 2 * p;
            out0[at] = gain * _mm256_cvtss_f32(total[0]);
            out0[at + 1] = gain * _mm_cvtss_f32(_mm256_extractf128_ps(total[0], 1));
            if constexpr (Channels == 2) {
                out1[at] = gain * _mm256_cvtss_f32(total[1]);
                out1[at + 1] = gain * _mm_cvtss_f32(_mm256_extractf128_ps(total[1], 1));
            }
        }
        if (p < pairs)
            more = false;
        // Only a batch produced in full hands its successor's positions on.
        ahead = chainAhead && p == pairs;
        if (keepAhead && ahead) {
            kept->frame = nextFrame[0];
            kept->fraction = nextFraction[0];
            kept->step = ratio;
            kept->count = nextKnown;
            std::memcpy(kept->frames, nextFrame + 1, sizeof kept->frames);
            std::memcpy(kept->fractions, nextFraction + 1, sizeof kept->fractions);
        }
        if (p > 0) {
            any = true;
            lastN = batchFrame[2 * p - 1];
            lastF = sanitizeFraction(batchFraction[2 * p - 1]);
            frame = batchFrame[2 * p];
            fraction = batchFraction[2 * p];
            produced += 2 * p;
            remaining -= 2 * p;
        }
    }
    if (any) {
        // The window of the last frame: its kernel's own extent.
        int leftTaps = 0;
        int rightTaps = 0;
        sincTapCounts<FMAX, GMAX>(run.tableLength, lastF, run.tableStep, leftTaps, rightTaps);
        run.windowFirst = std::int64_t{lastN} - roundUp4(leftTaps - 1);
        run.windowLast = std::int64_t{lastN} + roundUp4(rightTaps + 1);
    }
    run.frame = frame;
    run.fraction = fraction;
    run.produced = produced;
    run.remaining = remaining;
}

#undef TESSORA_AVX2_INLINE

} // namespace

void BSample::BuildWSinc(BProcessData* data, const BWindowedSinc& table, float fraction, float step, int& leftCount,
                         int& rightCount) noexcept
{
    leftCount = 0;
    rightCount = 0;
    if (data == nullptr || table.table == nullptr || table.tableLength <= 0)
        return;
    SincShape shape;
    shapeFor(table, step, shape);
    float* centre = data->SincCentre();
    int left = 0;
    int right = 0;
    buildSincSlots(table.table, table.tableLength, sanitizeFraction(fraction), shape.s, centre, shape.fmax,
                   shape.gmax, left, right);
    for (int z = 0; z < 6; ++z) {
        centre[-left - z] = 0.0f;
        centre[1 + right + z] = 0.0f;
    }
    leftCount = left - 1;
    rightCount = right + 1;
}

template <bool PositionOnly>
bool BSample::FillBlock_ResWS(BProcessData* data, const BWindowedSinc* up, const BWindowedSinc* down,
                              BPCMCache& cache, float** out, float ratio, const float* pitchMod, int& count,
                              BFractionalPos& pos, std::int32_t limit, const IdentityInfo& map) const
{
    keepSharedBlocks(cache, *this, data);
    if (up == nullptr && down == nullptr)
        return FillBlock_ResL(data, cache, PositionOnly ? nullptr : out, ratio, pitchMod, count, pos, limit, map);
    if (data == nullptr && !PositionOnly)
        return false; // the kernel lives in the render thread's scratch
    const std::int32_t frames = settings.numFrames;
    const int channels = std::clamp<int>(settings.numChannels, 0, BPCMCache::kMaxChannels);
    const bool writes = !PositionOnly && out != nullptr;
    SincChoice choice;
    int produced = 0;
    if constexpr (!PositionOnly) {
        // Per output frame: the kernel for the current fraction, then the dot product straight from
        // the cache buffer when the window lies in one buffer and the loop map leaves it alone,
        // else over a gathered run. The per-frame tests use the buffers' bookkeeping and the
        // map's identity range taken once per call (again after a gather, which may fill). The
        // position and the read window are carried locally and stored before every gather (whose
        // fills tell streaming about the reader) and at the end, so they end as a store per frame
        // would leave them.
        // Without pitch modulation the shape stays for the whole call: the loop is instantiated
        // for it once, rather than picking the kernel builder for every frame. Its state lives in
        // the loop's own locals, where the compiler keeps it in registers.
        // The choice and shape come from the cache's memo when the tables and the step are the
        // ones it was taken for (each table's length and oversampling as they were then).
        SincShape startShape;
        {
            BPCMCache::SincShapeMemo& memo = cache.sincShape;
            const float step = sanitizeStep(ratio);
            const auto* kept = static_cast<const BWindowedSinc*>(memo.table);
            if (kept != nullptr && memo.up == up && memo.down == down && memo.step == step &&
                kept->tableLength == memo.tableLength && kept->oversampling == memo.oversampling) {
                choice.table = kept;
                choice.tableStep = memo.tableStep;
                choice.gain = memo.gain;
                startShape.step = memo.tableStep;
                startShape.s = memo.s;
                startShape.fmax = memo.fmax;
                startShape.gmax = memo.gmax;
                startShape.id = memo.fmax * 64 + memo.gmax;
            } else {
                choice = chooseSinc(up, down, step);
                shapeFor(*choice.table, choice.tableStep, startShape);
                memo = {up, down, choice.table, step, choice.table->tableLength, choice.table->oversampling,
                        choice.tableStep, choice.gain, startShape.s, startShape.fmax, startShape.gmax};
            }
        }
        const SincChoice startChoice = choice;
        auto run = [&]<int FixedF, int FixedG>() -> bool {
            BufferView view;
            view.Load(cache, frames);
            std::int64_t identityLo = 0;
            std::int64_t identityHi = 0;
            identityRange(map, identityLo, identityHi);
            const bool reversedReader = readsReversed(cache);
            BPCMCache::Window& window = cache.ReadWindow(cache.readerSlot);
            std::int64_t windowFirst = 0;
            std::int64_t windowLast = 0;
            bool windowPending = false;
            bool windowThroughMap = false; // the window is in playback frames still to be mapped
            auto storeWindow = [&] {
                if (!windowPending || frames <= 0)
                    return;
                windowPending = false;
                if (windowThroughMap) {
                    windowThroughMap = false;
                    windowFirst = map.Map(static_cast<std::int32_t>(std::clamp<std::int64_t>(windowFirst, INT32_MIN, INT32_MAX)));
                    windowLast = map.Map(static_cast<std::int32_t>(std::clamp<std::int64_t>(windowLast, INT32_MIN, INT32_MAX)));
                }
                std::int32_t lo = clampFrame(std::min(windowFirst, windowLast), frames);
                std::int32_t hi = clampFrame(std::max(windowFirst, windowLast), frames);
                if (reversedReader) {
                    const std::int32_t m = frames - 1 - hi;
                    hi = frames - 1 - lo;
                    lo = m;
                }
                window.Set(lo, hi);
            };
            std::int32_t frame = pos.frame;
            float fraction = pos.fraction;
            float* const centre = data->SincCentre();
            float* const out0 = writes && channels >= 1 ? out[0] : nullptr;
            float* const out1 = writes && channels >= 2 ? out[1] : nullptr;
            SincShape shape = startShape;
            SincChoice choice = startChoice;
            // The run of the last direct read (a cache buffer, or the bridge over two adjacent
            // ones) and the windows [first, last] it answers for. runSrc[c] holds playback frame
            // runStart at index 0.
            int runBuffer = -1;
            std::int64_t runLo = 0;
            std::int64_t runHi = 0;
            std::int64_t runStart = 0;
            const float* runSrc[2] = {nullptr, nullptr};
            const int bridgeFmax = FixedF != 0 ? FixedF : startShape.fmax;
            bool runMapped = false; // the bridge reads through the loop map or beyond the sample
            // Playback frames [gatheredFirst, gatheredEnd) as the last gather read them, from index
            // 0 of its runs (the bridge copies into runs of its own): the next gather takes the
            // frames they share from there. Across a loop end whose frames lie in three cache
            // buffers, each window's gather would otherwise fill two of them in turn, a block each
            // time.
            bool gathered = false;
            std::int64_t gatheredFirst = 0;
            std::int64_t gatheredEnd = 0;
            auto mapped = [&](std::int64_t j) {
                return map.Map(static_cast<std::int32_t>(std::clamp<std::int64_t>(j, INT32_MIN, INT32_MAX)));
            };
            float r = sanitizeStep(ratio); // with pitchMod, taken per frame
            int produced = 0;
            // The kernel's stores may alias anything, so what the loop reads every frame is held
            // in locals of its own rather than read again through references; the count is
            // written back wherever the loop is left.
            const float* const mod = pitchMod;
            const float baseRatio = ratio;
            const std::int32_t end = limit;
            int remaining = count;
            const BWindowedSincPair* tablePairs = startChoice.table->table;
            int tl = startChoice.table->tableLength;
            float tableStep = shape.s;
            float gain = choice.gain;
            // The down tables at one step per frame read their taps by phase.
            const BWindowedSincPhases* phases =
                tableStep == static_cast<float>(BWindowedSincPhases::kSteps) && tl <= 12 * BWindowedSincPhases::kSteps
                    ? BWindowedSincPhasesOf(tablePairs)
                    : nullptr;
            if (phases != nullptr && phases->values == nullptr)
                phases = nullptr; // asked before the tables were built
            // Two frames per step where the processor has AVX2 and both windows lie in the run
            // of the last direct read.
            const bool twoAtOnce = FixedF != 0 && kHaveAVX2 && writes && out0 != nullptr &&
                               (channels == 1 || (channels == 2 && out1 != nullptr));
            // A step read at a fraction that the tables do not lay out by phase takes its
            // coefficients from the step's kernel rows, where the thread keeps them.
            PitchRows pitch = FixedF != 0 && phases == nullptr
                                  ? pitchRows(data, tablePairs, tl, tableStep, FixedF, FixedG, cache.sincShape.pitchSlot)
                                  : PitchRows{};
            const float* const stepRows = pitch.rows;
            // The trimmed lead of the shape at the step, kept in the memo with the shape (the
            // fixed shapes hold one step and table for the whole call).
            auto runLead = [&]() -> int {
                std::int32_t& lead = cache.sincShape.lead;
                if (lead < 0)
                    lead = trimmedLead<FixedF, FixedG>(tableStep, tl);
                return lead;
            };
            // The run starts at the buffer that holds the position, so the first outputs go in pairs
            // too (the pairs test their windows against the run themselves).
            auto takeBuffer = [&](int b) {
                runBuffer = b;
                runLo = std::max({std::int64_t{0}, identityLo, view.start[b]});
                runHi = std::min({std::int64_t{frames}, identityHi, view.start[b] + kBlock});
                runStart = view.start[b];
                runSrc[0] = channels >= 1 ? cache.Data(b, 0) : nullptr;
                runSrc[1] = channels >= 2 ? cache.Data(b, 1) : nullptr;
            };
            // Whether the pairs can start at frame n in the current run: its window from n - FixedF
            // and the next frame's (at most the step's whole part and one further) up to GMAX past
            // it. Where they cannot, a call of the pairs would produce nothing.
            const std::int64_t pairReach = static_cast<std::int64_t>(r) + 1;
            const bool wholeStep = stepRows != nullptr && r >= 1.0f && r < 4194304.0f && r == std::trunc(r) &&
                                   end <= INT32_MAX - 4194304;
            auto pairFits = [&](std::int64_t n) {
                return n - FixedF >= runLo && n + pairReach + FixedG < runHi;
            };
            if (twoAtOnce && view.Find(frame) >= 0)
                takeBuffer(view.Find(frame));
            while (remaining > 0 && frame < end) {
                if constexpr (FixedF != 0) {
                    if (twoAtOnce && runBuffer >= 0 && remaining >= 2 && runSrc[0] != nullptr &&
                        (channels == 1 || runSrc[1] != nullptr) && pairFits(frame)) {
                        // A whole step that leaves the fraction as it is (an octave up, once the
                        // fraction lies on the grid of the step's binade) reads every frame with one
                        // kernel: built once, as the one-frame loop builds it, and summed as that
                        // loop sums it, without the pairs' per-frame coefficients.
                        if (wholeStep && fraction >= 0.0f && fraction < 1.0f) {
                            std::int32_t nextFrame = frame;
                            float nextFraction = fraction;
                            advanceSincPos(nextFrame, nextFraction, r);
                            if (std::bit_cast<std::uint32_t>(nextFraction) == std::bit_cast<std::uint32_t>(fraction)) {
                                constexpr float kPhases = BProcessData::kSincPitchPhases;
                                pitch.Need(static_cast<int>(fraction * kPhases));
                                int leftTaps = 0;
                                int rightTaps = 0;
                                pitchRowSlots<FixedF, FixedG>(stepRows, tl, fraction, tableStep, centre, leftTaps,
                                                              rightTaps);
                                const int F = roundUp4(leftTaps - 1);
                                const int G = roundUp4(rightTaps + 1);
                                const int length = F + G;
                                const float* const kernel = centre - F;
                                const std::int32_t advance = nextFrame - frame;
                                const int before = produced;
                                while (remaining > 0 && frame < end && frame - F >= runLo && frame + G < runHi) {
                                    const int slot = static_cast<int>(frame - F - runStart);
                                    if (channels == 1) {
                                        out0[produced] = gain * dot(runSrc[0] + slot, kernel, length);
                                    } else {
                                        float v0 = 0.0f;
                                        float v1 = 0.0f;
                                        dot2(runSrc[0] + slot, runSrc[1] + slot, kernel, length, v0, v1);
                                        out0[produced] = gain * v0;
                                        out1[produced] = gain * v1;
                                    }
                                    windowFirst = frame - F;
                                    windowLast = frame + G;
                                    frame += advance;
                                    ++produced;
                                    --remaining;
                                }
                                if (produced != before) {
                                    windowThroughMap = runMapped && runBuffer == kBridgeRun;
                                    windowPending = true;
                                    continue;
                                }
                            }
                        }
                        // Set field by field: the braced form zeroes the whole record with a
                        // string store first, whose start-up costs more than the fields.
                        SincPairRun pr;
                        pr.table = tablePairs;
                        pr.phases = phases;
                        pr.rows = &pitch;
                        pr.tableLength = tl;
                        pr.tableStep = tableStep;
                        pr.gain = gain;
                        pr.ratio = r;
                        pr.channels = channels;
                        pr.src[0] = runSrc[0];
                        pr.src[1] = channels == 2 ? runSrc[1] : nullptr;
                        pr.bufferStart = runStart;
                        pr.lo = runLo;
                        pr.hi = runHi;
                        pr.end = end;
                        pr.out[0] = out0;
                        pr.out[1] = out1;
                        pr.ahead = &cache.sincAhead;
                        pr.frame = frame;
                        pr.fraction = fraction;
                        pr.produced = produced;
                        pr.remaining = remaining;
                        pr.windowFirst = windowFirst;
                        pr.windowLast = windowLast;
                        pr.stoppedAtNonFinite = false;
                        constexpr bool kDownShape = (FixedF == 4 && FixedG == 8) || (FixedF == 12 && FixedG == 16);
                        // Cores that execute 256-bit operations whole take both frames of a pair in
                        // one register (the narrow phased shape does so on any core).
                        constexpr bool kWholePhased = kDownShape && FixedF > 4;
                        if (kDownShape && phases != nullptr) {
                            bool trimmed = false;
                            if constexpr (kDownShape) {
                                trimmed = runLead() == 1;
                                if (trimmed && kWholePhased && kWhole256)
                                    channels == 1 ? sincPairsAVX2<FixedF, FixedG, true, 1, 1, false, kWholePhased>(pr)
                                                  : sincPairsAVX2<FixedF, FixedG, true, 2, 1, false, kWholePhased>(pr);
                                else if (trimmed)
                                    channels == 1 ? sincPairsAVX2<FixedF, FixedG, true, 1, 1>(pr)
                                                  : sincPairsAVX2<FixedF, FixedG, true, 2, 1>(pr);
                            }
                            if ((!trimmed || pr.stoppedAtNonFinite) && kWholePhased && kWhole256)
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, kDownShape, 1, 0, false, kWholePhased>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, kDownShape, 2, 0, false, kWholePhased>(pr);
                            else if (!trimmed || pr.stoppedAtNonFinite)
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, kDownShape, 1>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, kDownShape, 2>(pr);
                        } else if (stepRows != nullptr) {
                            if (kWhole256)
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, false, 1, 0, true, true>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, false, 2, 0, true, true>(pr);
                            else
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, false, 1, 0, true>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, false, 2, 0, true>(pr);
                        } else {
                            constexpr int kLead = kTrimLead<FixedF, FixedG>;
                            const bool trimmed = runLead() == kLead;
                            if (trimmed) {
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, false, 1, kLead>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, false, 2, kLead>(pr);
                            }
                            if (!trimmed || pr.stoppedAtNonFinite)
                                channels == 1 ? sincPairsAVX2<FixedF, FixedG, false, 1>(pr)
                                              : sincPairsAVX2<FixedF, FixedG, false, 2>(pr);
                        }
                        if (pr.produced != produced) {
                            frame = pr.frame;
                            fraction = pr.fraction;
                            produced = pr.produced;
                            remaining = pr.remaining;
                            // A bridge through the loop map keeps the window in mapped frames, as
                            // the gather does.
                            const bool throughMap = runMapped && runBuffer == kBridgeRun;
                            windowFirst = pr.windowFirst;
                            windowLast = pr.windowLast;
                            windowThroughMap = throughMap;
                            windowPending = true;
                            if (remaining <= 0 || frame >= end)
                                break;
                        }
                    }
                }
                // The fixed shapes are taken only without pitch modulation.
                if (FixedF == 0 && mod != nullptr) {
                    r = stepAt(baseRatio, mod, produced);
                    choice = chooseSinc(up, down, r);
                    shapeFor(*choice.table, choice.tableStep, shape);
                    tablePairs = choice.table->table;
                    tl = choice.table->tableLength;
                    tableStep = shape.s;
                    gain = choice.gain;
                }
                const std::int64_t n = frame;
                int leftTaps = 0;
                int rightTaps = 0;
                // The common shapes unrolled: the down tables (9 and 25 taps at 128 entries per frame)
                // and the up tables at the ratios up to about 2.5 (9 taps) and 2 (25 taps).
                const float fr = sanitizeFraction(fraction);
                if constexpr (FixedF != 0) {
                    if (stepRows != nullptr) {
                        pitch.Need(static_cast<int>(fr * static_cast<float>(BProcessData::kSincPitchPhases)));
                        pitchRowSlots<FixedF, FixedG>(stepRows, tl, fr, tableStep, centre, leftTaps, rightTaps);
                    }
                    else
                        buildSincSlots<FixedF, FixedG>(tablePairs, tl, fr, tableStep, centre, FixedF, FixedG, leftTaps,
                                                       rightTaps);
                } else {
                    switch (shape.id) {
                    case 4 * 64 + 8: buildSincSlots<4, 8>(tablePairs, tl, fr, tableStep, centre, 4, 8, leftTaps, rightTaps); break;
                    case 8 * 64 + 8: buildSincSlots<8, 8>(tablePairs, tl, fr, tableStep, centre, 8, 8, leftTaps, rightTaps); break;
                    case 8 * 64 + 12: buildSincSlots<8, 12>(tablePairs, tl, fr, tableStep, centre, 8, 12, leftTaps, rightTaps); break;
                    case 12 * 64 + 16:
                        buildSincSlots<12, 16>(tablePairs, tl, fr, tableStep, centre, 12, 16, leftTaps, rightTaps);
                        break;
                    case 12 * 64 + 12:
                        buildSincSlots<12, 12>(tablePairs, tl, fr, tableStep, centre, 12, 12, leftTaps, rightTaps);
                        break;
                    case 16 * 64 + 16:
                        buildSincSlots<16, 16>(tablePairs, tl, fr, tableStep, centre, 16, 16, leftTaps, rightTaps);
                        break;
                    case 16 * 64 + 20:
                        buildSincSlots<16, 20>(tablePairs, tl, fr, tableStep, centre, 16, 20, leftTaps, rightTaps);
                        break;
                    case 20 * 64 + 20:
                        buildSincSlots<20, 20>(tablePairs, tl, fr, tableStep, centre, 20, 20, leftTaps, rightTaps);
                        break;
                    case 20 * 64 + 24:
                        buildSincSlots<20, 24>(tablePairs, tl, fr, tableStep, centre, 20, 24, leftTaps, rightTaps);
                        break;
                    case 24 * 64 + 24:
                        buildSincSlots<24, 24>(tablePairs, tl, fr, tableStep, centre, 24, 24, leftTaps, rightTaps);
                        break;
                    case 24 * 64 + 28:
                        buildSincSlots<24, 28>(tablePairs, tl, fr, tableStep, centre, 24, 28, leftTaps, rightTaps);
                        break;
                    default: buildSincSlots(tablePairs, tl, fr, tableStep, centre, shape.fmax, shape.gmax, leftTaps, rightTaps); break;
                    }
                }
                const int F = roundUp4(leftTaps - 1);
                const int G = roundUp4(rightTaps + 1);
                const std::int64_t first = n - F;
                const std::int64_t last = n + G;
                const int length = F + G;
                const float* kernel = centre - F;
                int b = runBuffer;
                if (b < 0 || first < runLo || last >= runHi) {
                    b = n >= F && last < frames && first >= identityLo && last < identityHi ? view.Holding(first, last)
                                                                                            : -1;
                    if (b >= 0) {
                        // Blocks lie on one grid, so two buffers hold the same frames or none in
                        // common: inside this range the buffer test answers b for either end.
                        takeBuffer(b);
                    } else if (channels >= 1 && channels <= 2 && std::min(first, n - bridgeFmax) + kSincBridge > last)
                        [[unlikely]] { // once a join or a loop end: kept off the path of the frames in one buffer
                        // A window across the join of two buffers or across a loop end: the frames
                        // the gather below would read for this and the next outputs, copied once
                        // while the buffers hold them (no fill, so nothing else changes). Where a
                        // later frame is not held (the frames span three buffers, as around a loop
                        // whose start lies just before a join), the frames up to it still serve
                        // while they hold the window.
                        const std::int64_t lo = std::min(first, n - bridgeFmax);
                        int held = static_cast<int>(kSincBridge);
                        for (int c = 0; c < channels && lo + held > last; ++c) {
                            int copied = 0;
                            gatherRun<false>(*this, data, cache, map, lo, held, c, data->sincGather[kBridgeGather + c],
                                             &copied);
                            held = copied;
                        }
                        if (lo + held > last) {
                            for (int c = 0; c < channels; ++c)
                                runSrc[c] = data->sincGather[kBridgeGather + c];
                            b = runBuffer = kBridgeRun;
                            runLo = lo;
                            runHi = lo + held;
                            runStart = lo;
                            runMapped = lo < identityLo || runHi > identityHi || lo < 0 || runHi > frames;
                        } else {
                            runBuffer = -1;
                        }
                    }
                    // A run just taken goes to the pairs from this frame on where they fit (the
                    // frame's output has the same bits there), rather than this frame alone
                    // first: at a join it was one more output on its own per run.
                    if constexpr (FixedF != 0)
                        if (b >= 0 && twoAtOnce && remaining >= 2 && pairFits(n))
                            continue;
                }
                if (b == kBridgeRun) {
                    windowFirst = first;
                    windowLast = last;
                    windowThroughMap = runMapped;
                    windowPending = true;
                    if (writes) {
                        const int slot = static_cast<int>(first - runStart);
                        if (channels == 1) {
                            if (out0 != nullptr)
                                out0[produced] = gain * dot(runSrc[0] + slot, kernel, length);
                        } else {
                            float v0 = 0.0f;
                            float v1 = 0.0f;
                            dot2(runSrc[0] + slot, runSrc[1] + slot, kernel, length, v0, v1);
                            if (out0 != nullptr)
                                out0[produced] = gain * v0;
                            if (out1 != nullptr)
                                out1[produced] = gain * v1;
                        }
                    }
                } else if (b >= 0) {
                    windowFirst = first;
                    windowLast = last;
                    windowThroughMap = false;
                    windowPending = true;
                    if (writes) {
                        const int slot = static_cast<int>(first - view.start[b]);
                        const float* s0 = cache.Data(b, 0);
                        if (channels == 1) {
                            const float v = s0 != nullptr ? gain * dot(s0 + slot, kernel, length) : 0.0f;
                            if (out0 != nullptr)
                                out0[produced] = v;
                        } else if (channels == 2 && s0 != nullptr && cache.Data(b, 1) != nullptr) {
                            float v0 = 0.0f;
                            float v1 = 0.0f;
                            dot2(s0 + slot, cache.Data(b, 1) + slot, kernel, length, v0, v1);
                            if (out0 != nullptr)
                                out0[produced] = gain * v0;
                            if (out1 != nullptr)
                                out1[produced] = gain * v1;
                        } else {
                            for (int c = 0; c < channels; ++c) {
                                const float* src = cache.Data(b, c);
                                const float v = src != nullptr ? gain * dot(src + slot, kernel, length) : 0.0f;
                                if (out[c] != nullptr)
                                    out[c][produced] = v;
                            }
                        }
                    }
                } else [[unlikely]] {
                    pos.Store(frame, fraction);
                    storeWindow();
                    // Each frame reads the same whichever buffers the cache holds, so the frames
                    // gathered before stand for a gather of their own.
                    const int kept = gathered && first >= gatheredFirst && first < gatheredEnd
                                         ? static_cast<int>(std::min<std::int64_t>(gatheredEnd - first, length))
                                         : 0;
                    gathered = false;
                    for (int c = 0; c < channels; ++c) {
                        float* run = data->sincGather[c];
                        if (kept > 0 && first > gatheredFirst)
                            std::memmove(run, run + (first - gatheredFirst),
                                         sizeof(float) * static_cast<std::size_t>(kept));
                        if (!gatherRun(*this, data, cache, map, first + kept, length - kept, c, run + kept)) {
                            count = remaining;
                            return false;
                        }
                        if (writes && out[c] != nullptr)
                            out[c][produced] = gain * dot(run, kernel, length);
                    }
                    gathered = true;
                    gatheredFirst = first;
                    gatheredEnd = first + length;
                    view.Load(cache, frames);
                    runBuffer = -1;
                    windowFirst = mapped(first);
                    windowLast = mapped(last);
                    windowThroughMap = false;
                    windowPending = true;
                }
                advanceSincPos(frame, fraction, r);
                ++produced;
                --remaining;
            }
            count = remaining;
            pos.Store(frame, fraction);
            storeWindow();
            return true;
        };
        bool ok = false;
        if (pitchMod != nullptr) {
            ok = run.template operator()<0, 0>();
        } else {
            switch (startShape.id) {
            case 4 * 64 + 8: ok = run.template operator()<4, 8>(); break;
            case 8 * 64 + 8: ok = run.template operator()<8, 8>(); break;
            case 8 * 64 + 12: ok = run.template operator()<8, 12>(); break;
            case 12 * 64 + 16: ok = run.template operator()<12, 16>(); break;
            case 12 * 64 + 12: ok = run.template operator()<12, 12>(); break;
            case 16 * 64 + 16: ok = run.template operator()<16, 16>(); break;
            case 16 * 64 + 20: ok = run.template operator()<16, 20>(); break;
            case 20 * 64 + 20: ok = run.template operator()<20, 20>(); break;
            case 20 * 64 + 24: ok = run.template operator()<20, 24>(); break;
            case 24 * 64 + 24: ok = run.template operator()<24, 24>(); break;
            case 24 * 64 + 28: ok = run.template operator()<24, 28>(); break;
            default: ok = run.template operator()<0, 0>(); break;
            }
        }
        return ok;
    }
    choice = chooseSinc(up, down, sanitizeStep(ratio));
    while (count > 0 && pos.frame < limit) {
        const float r = stepAt(ratio, pitchMod, produced);
        if (pitchMod != nullptr)
            choice = chooseSinc(up, down, r);
        const float f = sanitizeFraction(pos.fraction);
        const std::int64_t n = pos.frame;
        int left = 0;
        int right = 0;
        sincExtents(*choice.table, f, choice.tableStep, left, right);
        const int F = roundUp4(left);
        const int G = roundUp4(right);
        const std::int64_t first = n - F;
        const std::int64_t last = n + G;
        auto mapped = [&](std::int64_t j) {
            return map.Map(static_cast<std::int32_t>(std::clamp<std::int64_t>(j, INT32_MIN, INT32_MAX)));
        };
        const std::int32_t mappedFirst = mapped(first);
        const std::int32_t mappedLast = mapped(last);
        const bool unmapped = mappedFirst == first && mappedLast == last &&
                              !map.Silenced(static_cast<std::int32_t>(std::min<std::int64_t>(last, INT32_MAX)));
        const bool inside = n >= F && last < frames && unmapped;
        const int b = inside ? bufferHolding(cache, first, last) : -1;
        if (b < 0) {
            // Fill the end that no buffer holds, so that the cache (and with it streaming)
            // follows the position; in position-only mode the fill keeps only the bookkeeping.
            const bool firstHeld = BPCMCache::FirstFrameBuffer(cache.FindFramesInBuffer(mappedFirst, mappedFirst)) >= 0;
            const std::int32_t j = firstHeld ? mappedLast : mappedFirst;
            if (j >= 0 && j < frames && BPCMCache::FirstFrameBuffer(cache.FindFramesInBuffer(j, j)) < 0) {
                cache.fillIndex = 1 - cache.fillIndex;
                if (!CachePCM(data, j, cache))
                    return false;
            }
        }
        setReadWindow(cache, frames, mappedFirst, mappedLast);
        pos.Advance(r);
        ++produced;
        --count;
    }
    return true;
}

template bool BSample::FillBlock_ResWS<false>(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&,
                                              float**, float, const float*, int&, BFractionalPos&, std::int32_t,
                                              const IdentityInfo&) const;
template bool BSample::FillBlock_ResWS<true>(BProcessData*, const BWindowedSinc*, const BWindowedSinc*, BPCMCache&,
                                             float**, float, const float*, int&, BFractionalPos&, std::int32_t,
                                             const IdentityInfo&) const;

// ---- voices that are not heard ---------------------------------------------------------------

bool BSample::FillBlockSimulated(BProcessData* data, const BWindowedSinc* up, const BWindowedSinc* down,
                                 BPCMCache& cache, int& count, float ratio, BFractionalPos& pos, std::int32_t limit,
                                 const IdentityInfo& map) const
{
    cache.KeepSharedBlocks(*this, data);
    const bool resampling = std::fabs(ratio - 1.0f) > 0.0001f;
    const double r = sanitizeStep(ratio);
    const std::int32_t frames = settings.numFrames;
    const bool reversed = cache.ReadsReversed();
    int hint = -1;
    // Skip through resident segments block-wise: their data needs no streaming, so a simulated
    // voice has nothing to announce there.
    while (count > 0 && std::int64_t{pos.frame} < std::int64_t{limit} - 32 && pos.frame >= 0 && pos.frame < frames) {
        const std::int32_t sampleFrame = reversed ? frames - 1 - pos.frame : pos.frame;
        const int segment = FindDFDSegment(sampleFrame / kBlock, hint);
        if (segment < 0 || !dfdSegments[segment].resident)
            break;
        hint = segment;
        const DFDSegment& s = dfdSegments[segment];
        const std::int64_t segmentEnd =
            reversed ? std::int64_t{frames} - std::int64_t{s.firstBlock} * kBlock
                     : std::min<std::int64_t>(std::int64_t{s.firstBlock + s.numBlocks} * kBlock, frames);
        if (segmentEnd >= std::int64_t{limit} - 32)
            break;
        cache.fillIndex = 1 - cache.fillIndex;
        setReadWindow(cache, frames, pos.frame, pos.frame);
        if (!CachePCM(data, pos.frame, cache))
            return false;
        const std::int64_t distance = segmentEnd - pos.frame;
        if (resampling) {
            const int h = r > 0.0 ? static_cast<int>(std::min<double>(std::ceil(distance / r), count)) : count;
            pos.SetFromDouble(pos.AsDouble() + h * r);
            count -= h;
        } else {
            const int h = static_cast<int>(std::min<std::int64_t>(count, distance));
            pos.Store(static_cast<std::int32_t>(pos.frame + h), pos.fraction);
            count -= h;
        }
    }
    if (count <= 0 || pos.frame >= limit)
        return true;
    if (!resampling) {
        std::int32_t frame = pos.frame;
        const bool ok = FillBlock(data, cache, nullptr, count, frame, limit);
        pos.Store(frame, pos.fraction);
        return ok;
    }
    if (up == nullptr)
        return FillBlock_ResL(data, cache, nullptr, ratio, nullptr, count, pos, limit, map);
    if (cache.noData || data == nullptr)
        return FillBlock_ResWS<true>(data, up, down, cache, nullptr, ratio, nullptr, count, pos, limit, map);
    return FillBlock_ResWS<false>(data, up, down, cache, nullptr, ratio, nullptr, count, pos, limit, map);
}
