#include "Core/BLevelInformation.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <immintrin.h>

namespace {

// The peak scans run several accumulators side by side; each accumulator lane keeps the larger
// of itself and a sample (the SSE maximum keeps its second operand when either is NaN), so a NaN
// sample never wins, as with a plain `a > peak` scan, and the lanes end at least at `floor`. The
// lanes then reduce in any order, since none holds a NaN unless the floor did (then all do).
// Unscaled meters (gain 1, every engine meter) skip the multiply: |x| x 1 is |x|.

template <bool Scaled>
float peakTail(const float* samples, int i, int count, float gain, float peak) noexcept
{
    for (; i < count; ++i) {
        const float a = Scaled ? std::fabs(samples[i]) * gain : std::fabs(samples[i]);
        if (a > peak)
            peak = a;
    }
    return peak;
}

inline float reduceMax(__m128 v) noexcept
{
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}

template <bool Scaled>
float peakSse2(const float* samples, int count, float gain, float floor) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 g = _mm_set1_ps(gain);
    const auto load = [&](int i) noexcept {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(samples + i), absMask);
        return Scaled ? _mm_mul_ps(a, g) : a;
    };
    __m128 acc0 = _mm_set1_ps(floor);
    __m128 acc1 = acc0;
    __m128 acc2 = acc0;
    __m128 acc3 = acc0;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        acc0 = _mm_max_ps(load(i), acc0);
        acc1 = _mm_max_ps(load(i + 4), acc1);
        acc2 = _mm_max_ps(load(i + 8), acc2);
        acc3 = _mm_max_ps(load(i + 12), acc3);
    }
    for (; i + 4 <= count; i += 4)
        acc0 = _mm_max_ps(load(i), acc0);
    const float peak = reduceMax(_mm_max_ps(_mm_max_ps(acc0, acc1), _mm_max_ps(acc2, acc3)));
    return peakTail<Scaled>(samples, i, count, gain, peak);
}

// Built for AVX2 beside the SSE2 baseline and picked once at load (a plain flag, not a loader
// resolver, so the sanitizer builds take it too), so the binaries run on any x86-64.
#if defined(__x86_64__) && defined(__GNUC__)
#define TESSORA_PEAK_AVX2 1
#endif

#ifdef TESSORA_PEAK_AVX2
template <bool Scaled>
__attribute__((target("avx2"))) float peakAvx2(const float* samples, int count, float gain, float floor) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 g = _mm256_set1_ps(gain);
#define TESSORA_PEAK_LOAD(i)                                                                                   \
    (Scaled ? _mm256_mul_ps(_mm256_and_ps(_mm256_loadu_ps(samples + (i)), absMask), g)                         \
            : _mm256_and_ps(_mm256_loadu_ps(samples + (i)), absMask))
    __m256 acc0 = _mm256_set1_ps(floor);
    __m256 acc1 = acc0;
    __m256 acc2 = acc0;
    __m256 acc3 = acc0;
    int i = 0;
    // 64 samples a turn: the loop's own steps weigh on every block length from 64 up.
    for (; i + 64 <= count; i += 64) {
        acc0 = _mm256_max_ps(TESSORA_PEAK_LOAD(i), acc0);
        acc1 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 8), acc1);
        acc2 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 16), acc2);
        acc3 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 24), acc3);
        acc0 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 32), acc0);
        acc1 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 40), acc1);
        acc2 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 48), acc2);
        acc3 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 56), acc3);
    }
    if (i + 32 <= count) {
        acc0 = _mm256_max_ps(TESSORA_PEAK_LOAD(i), acc0);
        acc1 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 8), acc1);
        acc2 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 16), acc2);
        acc3 = _mm256_max_ps(TESSORA_PEAK_LOAD(i + 24), acc3);
        i += 32;
    }
    for (; i + 8 <= count; i += 8)
        acc0 = _mm256_max_ps(TESSORA_PEAK_LOAD(i), acc0);
#undef TESSORA_PEAK_LOAD
    const __m256 acc = _mm256_max_ps(_mm256_max_ps(acc0, acc1), _mm256_max_ps(acc2, acc3));
    const float peak = reduceMax(_mm_max_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1)));
    return peakTail<Scaled>(samples, i, count, gain, peak);
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The largest |x| x gain of the samples, at least `floor`. Inlined into both meters: the scan
// of a short block costs little more than the dispatch.
[[gnu::always_inline]] inline float peakOf(const float* samples, int count, float gain, float floor) noexcept
{
#ifdef TESSORA_PEAK_AVX2
    if (kHasAvx2)
        return gain == 1.0f ? peakAvx2<false>(samples, count, gain, floor)
                            : peakAvx2<true>(samples, count, gain, floor);
#endif
    return gain == 1.0f ? peakSse2<false>(samples, count, gain, floor) : peakSse2<true>(samples, count, gain, floor);
}

} // namespace

float BLevelInformation::MapToLevel54(float value) noexcept
{
    if (!(value >= 0.001953125f)) // below 2^-9 (and NaN)
        return 0.0f;
    const float x = value < 1.0f ? value : 1.0f;
    // The exponent and mantissa bits read as an integer are a piecewise-linear log2, exact at
    // powers of two; the parabola corrects it to within a few thousandths.
    const auto bits = std::bit_cast<std::int32_t>(x);
    const float l = static_cast<float>(bits) * (1.0f / 8388608.0f) - 127.0f;
    const float f = l - std::floor(l);
    const float l2 = l + (f - f * f) * 0.346607f;
    return l2 / 9.0f + 1.0f;
}

BLevelInformation& BLevelInformation::operator=(const BLevelInformation& other) noexcept
{
    if (this == &other)
        return *this;
    for (std::uint32_t i = 0; i < kRingSize; ++i)
        m_ring[i] = other.m_ring[i];
    m_falling.store(other.m_falling.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_peak.store(other.m_peak.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_fallingValue = other.m_fallingValue;
    m_writeIndex = other.m_writeIndex;
    m_quietBlocks = other.m_quietBlocks;
    return *this;
}

[[gnu::always_inline]] inline void BLevelInformation::takeDelayed(int blockFrames) noexcept
{
    const int delay = (blockFrames >= -1023 && blockFrames <= 1023) ? 1 : blockFrames / 1024;
    const float delayed = m_ring[(m_writeIndex - static_cast<std::uint32_t>(delay)) % kRingSize];
    if (delayed > m_peak.load(std::memory_order_relaxed)) {
        m_peak.store(delayed, std::memory_order_relaxed);
        m_falling.store(false, std::memory_order_relaxed);
    }
}

void BLevelInformation::collectSlow(const float* samples, int count, int blockFrames, float gain,
                                    bool advance) noexcept
{
    const bool fed = count > 0 && samples;
    takeDelayed(blockFrames);
    if (fed) {
        float& entry = m_ring[m_writeIndex % kRingSize];
        entry = peakOf(samples, count, gain, entry); // a NaN never raises the entry
        if (entry != 0.0f)
            m_quietBlocks = 0;
    }
    if (advance)
        AdvanceRing();
}

void BLevelInformation::CollectPeak(float peak, int blockFrames, bool advance) noexcept
{
    takeDelayed(blockFrames);
    // The scan's floor is the entry: it rises only where the peak is greater.
    float& entry = m_ring[m_writeIndex % kRingSize];
    if (peak > entry)
        entry = peak;
    if (entry != 0.0f)
        m_quietBlocks = 0;
    if (advance)
        AdvanceRing();
}

float BLevelInformation::GetLevelDB_54Smooth() noexcept
{
    float value;
    if (m_falling.load(std::memory_order_relaxed)) {
        value = m_fallingValue;
        m_fallingValue -= 0.01f;
    } else {
        value = m_peak.exchange(0.0f, std::memory_order_relaxed);
        m_fallingValue = value;
        m_falling.store(true, std::memory_order_relaxed);
    }
    return MapToLevel54(value);
}

LevelInformation::LevelInformation() noexcept = default;

void LevelInformation::collectAt(std::uint32_t blockCounter, const float* samples, int count, int frames,
                                 float gain) noexcept
{
    collectPeakAt(blockCounter, samples != nullptr && count > 0 ? peakOf(samples, count, gain, 0.0f) : 0.0f, count,
                  frames);
}

void LevelInformation::collectPeakAt(std::uint32_t blockCounter, float peak, int count, int frames) noexcept
{
    // Levels are shown up to full scale. A peak is never NaN (a NaN sample never wins over the
    // floor of 0), so a compare caps it as fmin would.
    peak = peak < 1.0f ? peak : 1.0f;
    const std::uint32_t index = m_writeIndex.load(std::memory_order_relaxed);
    Entry& entry = m_history[index % kHistorySize];
    entry.level.store(peak, std::memory_order_relaxed);
    entry.stamp.store(blockCounter, std::memory_order_relaxed);
    // A count of 0 would divide by zero; callers pass the block length.
    m_blocksPerCall.store(count > 0 ? frames / count : 0, std::memory_order_relaxed);
    m_writeIndex.store((index + 1) % kHistorySize, std::memory_order_relaxed);
    const std::uint32_t filled = m_filled.load(std::memory_order_relaxed);
    if (filled < kHistorySize)
        m_filled.store(filled + 1, std::memory_order_relaxed);
}

float LevelInformation::getLevelAt(std::uint32_t blockCounter) noexcept
{
    const std::int64_t sum = static_cast<std::int64_t>(m_blocksPerCall.load(std::memory_order_relaxed)) + 1;
    const std::uint32_t writeIndex = m_writeIndex.load(std::memory_order_relaxed);
    const std::uint32_t n = (sum >= 0 && sum <= 29) ? static_cast<std::uint32_t>(sum) : 30u;
    if (n >= 1) {
        for (std::uint32_t k = std::min(n, m_filled.load(std::memory_order_relaxed)); k >= 1; --k) {
            const Entry& entry = m_history[(writeIndex - k) % kHistorySize];
            // Recent: stamped at most n blocks before the counter, told by the difference so that
            // the first blocks (counter below n + 1) and the counter's wrap count like any others;
            // a stamp ahead of a stale counter is recent too.
            const auto age = static_cast<std::int32_t>(blockCounter - entry.stamp.load(std::memory_order_relaxed));
            if (age <= static_cast<std::int32_t>(n)) {
                m_cleared = false;
                return BLevelInformation::MapToLevel54(entry.level.load(std::memory_order_relaxed));
            }
        }
    }
    if (!m_cleared) {
        for (Entry& entry : m_history)
            entry.level.store(0.0f, std::memory_order_relaxed);
        m_cleared = true;
    }
    return 0.0f;
}
