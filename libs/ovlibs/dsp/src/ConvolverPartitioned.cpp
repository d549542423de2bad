#include "dsp/ConvolverPartitioned.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace OV::DSP {

namespace {

// FFTW's planner is not thread-safe, and the engine plans its own transforms on other threads.
// Making it thread-safe once, before main and so before any thread plans, serialises every
// planner call of the process without a lock of ours that the others would have to know.
[[maybe_unused]] const bool kPlannerThreadSafe = [] {
    fftwf_make_planner_thread_safe();
    return true;
}();

constexpr int kMinPartition = 16;
constexpr int kMaxPartition = 65536;
constexpr int kMaxIrLength = 67108864;
constexpr std::size_t kAlign = 64;

bool isPowerOfTwo(int v) noexcept { return v > 0 && (v & (v - 1)) == 0; }

// Floats per spectrum: P + 1 bins, rounded up so that every array starts 64-byte aligned.
int strideFor(int partition) noexcept { return (partition + 1 + 15) & ~15; }

int partitionsFor(int irLength, int partition, bool head) noexcept
{
    const int64_t rest = std::max<int64_t>(0, std::min(irLength, kMaxIrLength) - (head ? partition : 0));
    return std::max<int>(1, static_cast<int>((rest + partition - 1) / partition));
}

// Floats of one channel's buffers, in the order setup carves them.
int64_t channelFloats(int partition, int stride, int numPartitions, bool head) noexcept
{
    const int64_t p = partition;
    const int64_t spectra = static_cast<int64_t>(numPartitions) * stride;
    return 2 * p + p + 2 * p + 2 * int64_t(stride) + 4 * spectra + (head ? p : 0);
}

// acc += x * h over `count` bins (a multiple of 16) of split-format spectra. Where the
// processor has AVX the loop takes eight bins at a time (the baseline stays SSE2); both paths
// compute the same products in the same order, without fused multiply-adds.
#if defined(__x86_64__)
[[gnu::target("avx")]] void multiplyAddAvx(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                                           const float* __restrict xIm, const float* __restrict hRe,
                                           const float* __restrict hIm, int count) noexcept
{
    for (int k = 0; k < count; k += 8) {
        const __m256 a = _mm256_load_ps(xRe + k);
        const __m256 b = _mm256_load_ps(xIm + k);
        const __m256 c = _mm256_load_ps(hRe + k);
        const __m256 d = _mm256_load_ps(hIm + k);
        const __m256 re = _mm256_sub_ps(_mm256_mul_ps(a, c), _mm256_mul_ps(b, d));
        const __m256 im = _mm256_add_ps(_mm256_mul_ps(a, d), _mm256_mul_ps(b, c));
        _mm256_store_ps(accRe + k, _mm256_add_ps(_mm256_load_ps(accRe + k), re));
        _mm256_store_ps(accIm + k, _mm256_add_ps(_mm256_load_ps(accIm + k), im));
    }
}

void multiplyAddSse(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                    const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                    int count) noexcept
{
    for (int k = 0; k < count; k += 4) {
        const __m128 a = _mm_load_ps(xRe + k);
        const __m128 b = _mm_load_ps(xIm + k);
        const __m128 c = _mm_load_ps(hRe + k);
        const __m128 d = _mm_load_ps(hIm + k);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, d));
        const __m128 im = _mm_add_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c));
        _mm_store_ps(accRe + k, _mm_add_ps(_mm_load_ps(accRe + k), re));
        _mm_store_ps(accIm + k, _mm_add_ps(_mm_load_ps(accIm + k), im));
    }
}

// Decided once, before main: the audio thread then reads a plain flag.
const bool kHaveAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

inline void multiplyAdd(float* accRe, float* accIm, const float* xRe, const float* xIm, const float* hRe,
                        const float* hIm, int count) noexcept
{
    if (kHaveAvx)
        multiplyAddAvx(accRe, accIm, xRe, xIm, hRe, hIm, count);
    else
        multiplyAddSse(accRe, accIm, xRe, xIm, hRe, hIm, count);
}
#else
inline void multiplyAdd(float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe,
                        const float* __restrict xIm, const float* __restrict hRe, const float* __restrict hIm,
                        int count) noexcept
{
    for (int k = 0; k < count; ++k) {
        accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
        accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
    }
}
#endif

// Dot product of `count` (a multiple of 4) taps with an unaligned window.
inline float dot(const float* __restrict taps, const float* __restrict window, int count) noexcept
{
#if defined(__x86_64__)
    __m128 s0 = _mm_setzero_ps();
    __m128 s1 = _mm_setzero_ps();
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_load_ps(taps + k), _mm_loadu_ps(window + k)));
        s1 = _mm_add_ps(s1, _mm_mul_ps(_mm_load_ps(taps + k + 4), _mm_loadu_ps(window + k + 4)));
    }
    for (; k < count; k += 4)
        s0 = _mm_add_ps(s0, _mm_mul_ps(_mm_load_ps(taps + k), _mm_loadu_ps(window + k)));
    s0 = _mm_add_ps(s0, s1);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, s0);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float s = 0.0f;
    for (int k = 0; k < count; ++k)
        s += taps[k] * window[k];
    return s;
#endif
}

} // namespace

PartitionedConvolution::~PartitionedConvolution()
{
    release();
}

int64_t PartitionedConvolution::memorySize(int irLength, int numChannels, int partition, bool zeroLatencyHead) noexcept
{
    if (!isPowerOfTwo(partition) || partition < kMinPartition || partition > kMaxPartition)
        return 0;
    const int channels = numChannels == 2 ? 2 : 1;
    const int q = partitionsFor(irLength, partition, zeroLatencyHead);
    return channels * channelFloats(partition, strideFor(partition), q, zeroLatencyHead) * int64_t(sizeof(float)) +
           int64_t(kAlign);
}

void PartitionedConvolution::release() noexcept
{
    m_ready = false;
    if (m_forward)
        fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(m_forward));
    if (m_inverse)
        fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(m_inverse));
    m_forward = nullptr;
    m_inverse = nullptr;
    if (m_ownedMemory)
        ::operator delete(m_ownedMemory, std::align_val_t(kAlign));
    m_ownedMemory = nullptr;
    for (Channel& ch : m_channels)
        ch = Channel{};
    m_numChannels = 0;
}

bool PartitionedConvolution::setup(const float* const* ir, int numChannels, int irLength, int partition,
                                   bool zeroLatencyHead, void* memory)
{
    release();
    const int64_t bytes = memorySize(irLength, numChannels, partition, zeroLatencyHead);
    if (bytes <= 0 || !ir)
        return false;
    const int channels = numChannels == 2 ? 2 : 1;
    for (int c = 0; c < channels; ++c)
        if (!ir[c] && irLength > 0)
            return false;
    if (!memory) {
        memory = ::operator new(static_cast<std::size_t>(bytes), std::align_val_t(kAlign), std::nothrow);
        if (!memory)
            return false;
        m_ownedMemory = memory;
    }
    std::memset(memory, 0, static_cast<std::size_t>(bytes));

    const int p = partition;
    const int stride = strideFor(p);
    const int q = partitionsFor(irLength, p, zeroLatencyHead);
    const std::size_t spectra = static_cast<std::size_t>(q) * stride;
    auto* base = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(memory) + kAlign - 1) & ~(kAlign - 1));
    for (int c = 0; c < channels; ++c) {
        Channel& ch = m_channels[c];
        ch.input = base;      base += 2 * p;
        ch.tail = base;       base += p;
        ch.time = base;       base += 2 * p;
        ch.accRe = base;      base += stride;
        ch.accIm = base;      base += stride;
        ch.lineRe = base;     base += spectra;
        ch.lineIm = base;     base += spectra;
        ch.irRe = base;       base += spectra;
        ch.irIm = base;       base += spectra;
        if (zeroLatencyHead) {
            ch.headTaps = base;
            base += p;
        }
    }

    // Plans on the first channel's arrays; the others are aligned alike and run them through the
    // new-array calls.
    fftwf_iodim dim{2 * p, 1, 1};
    Channel& first = m_channels[0];
    m_forward = reinterpret_cast<fftwf_plan_s*>(fftwf_plan_guru_split_dft_r2c(
        1, &dim, 0, nullptr, first.time, first.accRe, first.accIm, FFTW_ESTIMATE));
    m_inverse = reinterpret_cast<fftwf_plan_s*>(fftwf_plan_guru_split_dft_c2r(
        1, &dim, 0, nullptr, first.accRe, first.accIm, first.time, FFTW_ESTIMATE));
    if (!m_forward || !m_inverse) {
        release();
        return false;
    }

    const int length = std::clamp(irLength, 0, kMaxIrLength);
    const int headLength = zeroLatencyHead ? p : 0;
    const float scale = 1.0f / static_cast<float>(2 * p);
    for (int c = 0; c < channels; ++c) {
        Channel& ch = m_channels[c];
        const float* h = ir[c];
        // Head taps reversed, so that the per-sample dot product runs forward over the input.
        for (int t = 0; t < headLength && t < length; ++t)
            ch.headTaps[p - 1 - t] = h[t];
        for (int j = 0; j < q; ++j) {
            std::memset(ch.time, 0, sizeof(float) * 2 * p);
            const int start = headLength + j * p;
            const int count = std::clamp(length - start, 0, p);
            for (int t = 0; t < count; ++t)
                ch.time[t] = h[start + t] * scale;
            fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(m_forward), ch.time, ch.irRe + j * stride,
                                        ch.irIm + j * stride);
        }
        std::memset(ch.time, 0, sizeof(float) * 2 * p);
    }

    m_numChannels = channels;
    m_partition = p;
    m_stride = stride;
    m_numPartitions = q;
    m_head = zeroLatencyHead;
    m_ready = true;
    reset();
    return true;
}

void PartitionedConvolution::reset() noexcept
{
    m_newest = 0;
    m_fill = 0;
    if (!m_ready)
        return;
    const std::size_t p = m_partition;
    const std::size_t spectra = static_cast<std::size_t>(m_numPartitions) * m_stride;
    for (int c = 0; c < m_numChannels; ++c) {
        Channel& ch = m_channels[c];
        std::memset(ch.input, 0, sizeof(float) * 2 * p);
        std::memset(ch.tail, 0, sizeof(float) * p);
        std::memset(ch.lineRe, 0, sizeof(float) * spectra);
        std::memset(ch.lineIm, 0, sizeof(float) * spectra);
    }
}

void PartitionedConvolution::runBlock(Channel& ch) noexcept
{
    const int p = m_partition;
    const int stride = m_stride;
    const int q = m_numPartitions;
    // The newest window (previous block, this block) into the line slot m_newest.
    fftwf_execute_split_dft_r2c(reinterpret_cast<fftwf_plan>(m_forward), ch.input, ch.lineRe + m_newest * stride,
                                ch.lineIm + m_newest * stride);
    std::memcpy(ch.input, ch.input + p, sizeof(float) * p);

    // Partition j meets the window of j blocks ago: slots m_newest, m_newest - 1, ... wrapping.
    std::memset(ch.accRe, 0, sizeof(float) * stride);
    std::memset(ch.accIm, 0, sizeof(float) * stride);
    int slot = m_newest;
    for (int j = 0; j < q; ++j) {
        const std::size_t x = static_cast<std::size_t>(slot) * stride;
        const std::size_t h = static_cast<std::size_t>(j) * stride;
        multiplyAdd(ch.accRe, ch.accIm, ch.lineRe + x, ch.lineIm + x, ch.irRe + h, ch.irIm + h, stride);
        slot = slot == 0 ? q - 1 : slot - 1;
    }
    fftwf_execute_split_dft_c2r(reinterpret_cast<fftwf_plan>(m_inverse), ch.accRe, ch.accIm, ch.time);
    // Overlap-save: the second half is the partitions' output for the next block.
    std::memcpy(ch.tail, ch.time + p, sizeof(float) * p);
}

void PartitionedConvolution::processChannel(Channel& ch, const float* in, float* out, int numFrames, int fill) noexcept
{
    const int p = m_partition;
    float* current = ch.input + p + fill;
    std::memcpy(current, in, sizeof(float) * numFrames);
    if (m_head) {
        // Window of the P newest samples ending at the output sample (the previous block's last
        // samples sit just before the current block).
        for (int i = 0; i < numFrames; ++i)
            out[i] = ch.tail[fill + i] + dot(ch.headTaps, current + i - (p - 1), p);
    } else {
        std::memcpy(out, ch.tail + fill, sizeof(float) * numFrames);
    }
}

void PartitionedConvolution::process(const float* const* in, float* const* out, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    if (!m_ready) {
        for (int c = 0; c < kMaxChannels; ++c)
            if (out[c])
                std::memset(out[c], 0, sizeof(float) * numFrames);
        return;
    }
    const int p = m_partition;
    int done = 0;
    while (done < numFrames) {
        const int chunk = std::min(numFrames - done, p - m_fill);
        for (int c = 0; c < m_numChannels; ++c)
            processChannel(m_channels[c], in[c] + done, out[c] + done, chunk, m_fill);
        m_fill += chunk;
        done += chunk;
        if (m_fill == p) {
            for (int c = 0; c < m_numChannels; ++c)
                runBlock(m_channels[c]);
            m_newest = m_newest + 1 == m_numPartitions ? 0 : m_newest + 1;
            m_fill = 0;
        }
    }
    if (m_numChannels == 1 && out[1] && out[1] != out[0])
        std::memcpy(out[1], out[0], sizeof(float) * numFrames);
}

} // namespace OV::DSP
