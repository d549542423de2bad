#pragma once
// Windowed-sinc interpolation for the two highest qualities of the wavetable oscillator.
// WindowedSinc is one oversampled wing of a Kaiser-windowed sinc (built once, read-only after,
// shared by every render thread). WinSincInterpolator is the per-oscillator scratch: one per
// voice, used only by the thread that renders the voice; nothing in it outlives one read.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::moldari::dsp {

class WindowedSinc {
public:
    // [control] A low-pass at cutoff / 2 cycles per table sample under a Kaiser window of shape
    // beta, `resolution` points per table sample, reaching (taps - 1) / 2 table samples either
    // side of the centre. Throws std::bad_alloc.
    WindowedSinc(std::uint64_t taps, std::uint64_t resolution, double cutoff, double beta);
    // The table pointers point into the object's own vectors.
    WindowedSinc(const WindowedSinc&) = delete;
    WindowedSinc& operator=(const WindowedSinc&) = delete;

    std::uint64_t resolution; // kernel points per table sample
    std::uint64_t halfLength; // kernel points in one wing
    // Entry i: the windowed sinc i / resolution table samples from the centre; zero past
    // halfLength, so that a tap just inside the wing interpolates towards zero.
    const float* sincTable;
    // Entry i: sincTable[i + 1] - sincTable[i] below halfLength, zero after.
    const float* slopeTable;
    // Entries 2i and 2i + 1: sincTable[i] and slopeTable[i], so that one 64-bit load fetches both
    // values a tap needs.
    const float* pairTable;

private:
    std::vector<float> m_sinc;
    std::vector<float> m_slope;
    std::vector<float> m_pairs;
};

class WinSincInterpolator {
public:
    static constexpr int kBufferLength = 8192;
    // coefficientBuffer[kCentre] weights the sample at the read index, [kCentre + 1] the next.
    static constexpr int kCentre = 4096;
    // Taps one side may hold: a widened kernel beyond this would leave the buffers.
    static constexpr int kMaxSideTaps = 4000;

    // [audio] The windowed-sinc value of table at index + fraction (fraction in [0, 1)). A ratio
    // above 1 widens the kernel by it (spacing and gain divided by it), which holds the cutoff at
    // 0.4 cycles per output sample while the read advances 2 * ratio table samples per output
    // sample. The weighted sum runs in four partial sums by the tap's offset from index modulo 4,
    // added as ((S0 + S1) + S2) + S3. The caller keeps table readable over the kernel's window:
    // index - 4 .. index + 7 (High) or index - 8 .. index + 11 (Best) up to ratio 1, widened in
    // proportion above.
    float interpWS(const WindowedSinc& kernel, float ratio, std::uint64_t index, float fraction,
                   const float* table) noexcept;

    // [audio] Writes the left weights from coefficientBuffer[kCentre] downwards and the right ones
    // from [kCentre + 1] upwards, zeroes six slots past either end; left returns the left tap
    // count minus 1, right the right tap count plus 1.
    void BuildWSinc(const WindowedSinc& kernel, float fraction, float spacing, int& left, int& right) noexcept;

    // [audio] The two halves of interpWS, so that reads of several tables at one index, fraction
    // and ratio share one weight build: prepareWS builds the weights, applyWS reads a table with
    // them (bit-identical to interpWS with the prepared arguments). applyWS2 and applyWS4 read
    // two or four tables at one index.
    void prepareWS(const WindowedSinc& kernel, float ratio, float fraction) noexcept;
    float applyWS(std::uint64_t index, const float* table) noexcept;
    void applyWS2(std::uint64_t index, const float* const (&tables)[2], float (&out)[2]) noexcept;
    void applyWS4(std::uint64_t index, const float* const (&tables)[4], float (&out)[4]) noexcept;
    // [audio] applyWS in plain scalar code, the reference of the four-lane sum.
    float applyWSScalar(std::uint64_t index, const float* table) noexcept;

#if defined(__SSE2__)
    // [audio] applyWS of N tables (2, 4 or 8), each read at its own index: at[k] points at table
    // k's sample at its read index. Value k lands in lane k % 4 of out[k / 4] (N = 2: lanes 0
    // and 1). One pass loads each weight group once for all N sums, and the sums' totals are
    // taken four at a time across lanes, in the order applyWS adds them.
    template <int N>
    [[gnu::always_inline]] void applyWSLanes(const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept;
#endif

    // Table samples the prepared window reaches before and after the read index.
    int windowBefore() const noexcept { return m_before; }
    int windowAfter() const noexcept { return m_count - m_before - 1; }

private:
    alignas(64) float coefficientBuffer[kBufferLength];
    alignas(64) float sampleBuffer[kBufferLength];
    // The prepared window: m_count samples (a multiple of 4) from index - m_before, weights from
    // coefficientBuffer[kCentre - m_before]; m_gain multiplies the sum.
    int m_before = 0;
    int m_count = 0;
    float m_gain = 1.0f;
};

#if defined(__SSE2__)

template <int N>
inline void WinSincInterpolator::applyWSLanes(const float* const (&at)[N], __m128 (&out)[(N + 3) / 4]) noexcept
{
    static_assert(N == 2 || N == 4 || N == 8);
    const float* weight = coefficientBuffer + kCentre - m_before;
    // Unrolled, so that the sums stay in registers.
    __m128 s[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k)
        s[k] = _mm_setzero_ps();
    for (int q = 0; q < m_count; q += 4) {
        const __m128 w = _mm_load_ps(weight + q);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            s[k] = _mm_add_ps(s[k], _mm_mul_ps(w, _mm_loadu_ps(at[k] - m_before + q)));
    }
    const __m128 gain = _mm_set1_ps(m_gain);
#pragma GCC unroll 2
    for (int g = 0; g < (N + 3) / 4; ++g) {
        // Rows: the four sums of group g (the second pair repeats the first when N is 2); after
        // the transposition row m holds lane m of each, so ((r0 + r1) + r2) + r3 is every
        // total at once.
        __m128 r0 = s[4 * g];
        __m128 r1 = s[4 * g + 1];
        __m128 r2 = s[(4 * g + 2) % N];
        __m128 r3 = s[(4 * g + 3) % N];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        out[g] = _mm_mul_ps(gain, _mm_add_ps(_mm_add_ps(_mm_add_ps(r0, r1), r2), r3));
    }
}

#endif

} // namespace ov::moldari::dsp
