#pragma once
// OV::DSP::HilbertTransformer: two inputs turned into analytic-signal pairs by two chains of
// first-order all-pass sections (c + z^-D) / (1 + c z^-D) whose outputs stay about 90 degrees
// apart over most of the audio band. Both branches of both inputs run as one four-lane vector per
// section: lane 0 input 1 branch A, lane 1 input 1 branch B, lane 2 input 2 branch A, lane 3
// input 2 branch B. Branch A ends after section 5, branch B after section 6.
// Held by value by its owner (the frequency shifter, the Hilbert limiter); built and given its
// section delays on the control side [control], process() on the audio thread [audio]. Nothing
// allocates.

#include <algorithm>
#include <cstdint>

#include <immintrin.h>

namespace OV::DSP {

class HilbertTransformer {
public:
    static constexpr int kNumSections = 7;
    // Eight vectors per ring: also the longest section delay.
    static constexpr int kRingSize = 8;
    static constexpr int kMaxDelay = kRingSize;

    // Branch A and branch B of one input; B lags A by about 90 degrees.
    struct Pair {
        float a;
        float b;
    };
    struct Output {
        Pair first;
        Pair second;
    };

    // warp: first-order all-pass mapping of the prototype, c = (warp + a) / (1 + warp a).
    explicit HilbertTransformer(float warp = 0.0f) noexcept;

    // Delay of every section, or of one, in samples. Kept within 1..8: a delay of 0 would read
    // the value written eight samples earlier and lose the quadrature of the pair. A section
    // whose delay changes has its ring and position cleared. [control]
    void setDelay(int delay) noexcept;
    void setSectionDelay(int section, int delay) noexcept;
    int getSectionDelay(int section) const noexcept { return m_sections[section].delay; }
    float getCoefficient(int section, int lane) const noexcept { return m_sections[section].coeff[lane]; }

    // Clears every ring and position; coefficients and delays stay. [control]
    void reset() noexcept;

    // [audio]
    Output process(float in1, float in2) noexcept
    {
        V4 v = {in1, in1, in2, in2};
        V4 afterA = v;
        for (int s = 0; s < kNumSections; ++s) {
            Section& sec = m_sections[s];
            const std::uint64_t next = (sec.pos + 1) & (kRingSize - 1);
            const V4 old = sec.ring[(next - static_cast<std::uint64_t>(sec.delay)) & (kRingSize - 1)];
            const V4 m = sec.coeff * (v - old);
            sec.ring[next] = v + m;
            sec.pos = next;
            v = m + old;
            if (s == kNumSections - 2)
                afterA = v;
        }
        return {{afterA[0], v[1]}, {afterA[2], v[3]}};
    }

    // True while every section has the same delay and ring position: always so for an owner
    // that only sets all delays at once (the Hilbert limiter).
    bool sectionsInStep() const noexcept
    {
        for (int s = 1; s < kNumSections; ++s)
            if (m_sections[s].delay != m_sections[0].delay || m_sections[s].pos != m_sections[0].pos)
                return false;
        return true;
    }

    // The same as process() frame by frame, for sections in step, writing the pairs of frame i
    // to a1[i], b1[i] (input 1) and a2[i], b2[i] (input 2). The sections are software-pipelined:
    // each step of the loop runs section s on frame j - s, so the seven sections work on
    // independent values and only each section's own recursion is serial; the arithmetic of
    // every sample stays that of process(). [audio]
    void processInStep(const float* in1, const float* in2, unsigned frames, float* a1, float* b1, float* a2,
                       float* b2) noexcept
    {
        if (frames == 0)
            return;
        const std::uint64_t pos = m_sections[0].pos;
        const std::uint64_t delay = static_cast<std::uint64_t>(m_sections[0].delay);
        V4 c[kNumSections], x[kNumSections] = {};
        for (int s = 0; s < kNumSections; ++s)
            c[s] = m_sections[s].coeff;
        const int n = static_cast<int>(frames);
        // The last section trails the first by kNumSections - 1 frames.
        constexpr int kLag = kNumSections - 1;
        const int headEnd = kLag;
        const int tailStart = std::max(kLag, n);
        if (delay == 1 && m_avx) {
            delayOneAvx(in1, in2, n, a1, b1, a2, b2);
            return;
        }
        if (delay == 1) {
            // Each section reads what it wrote a frame before: kept in registers, and only the
            // newest entry, the one a later call reads, written back to the rings.
            V4 w[kNumSections];
            for (int s = 0; s < kNumSections; ++s)
                w[s] = m_sections[s].ring[pos];
            auto section = [&](int s, int, V4 v) __attribute__((always_inline)) {
                const V4 old = w[s];
                const V4 m = c[s] * (v - old);
                w[s] = v + m;
                return m + old;
            };
            pipeline(in1, in2, n, headEnd, tailStart, x, a1, b1, a2, b2, section);
            const std::uint64_t end = (pos + frames) & (kRingSize - 1);
            for (int s = 0; s < kNumSections; ++s) {
                m_sections[s].ring[end] = w[s];
                m_sections[s].pos = end;
            }
            return;
        }
        if (delay == 2 && m_avx && frames % 2 == 0) {
            pairsInStepAvx(in1, in2, n, a1, b1, a2, b2);
            return;
        }
        // A delay of 2 or more: the rings in memory, each read at least two steps after its write.
        auto section = [&](int s, int i, V4 v) __attribute__((always_inline)) {
            Section& sec = m_sections[s];
            const std::uint64_t next = (pos + static_cast<std::uint64_t>(i) + 1) & (kRingSize - 1);
            const V4 old = sec.ring[(next - delay) & (kRingSize - 1)];
            const V4 m = sec.coeff * (v - old);
            sec.ring[next] = v + m;
            return m + old;
        };
        pipeline(in1, in2, n, headEnd, tailStart, x, a1, b1, a2, b2, section);
        const std::uint64_t end = (pos + frames) & (kRingSize - 1);
        for (Section& sec : m_sections)
            sec.pos = end;
    }

private:
    typedef float V4 __attribute__((vector_size(16)));

    // Step j of delayOneAvx: section s on frame j - s, last section first so that x[s], the
    // input the section before left a step earlier, is read before it is replaced. Checked steps
    // skip sections whose frame lies outside 0..n-1.
    template <bool Checked>
    __attribute__((target("avx"), always_inline)) static inline void
    delayOneStep(int j, const float* in1, const float* in2, int n, __m128* w, const __m128* c, __m128* x,
                 float* a1, float* b1, float* a2, float* b2) noexcept
    {
#pragma GCC unroll 7
        for (int s = kNumSections - 1; s >= 0; --s) {
            const int i = j - s;
            if (Checked && (i < 0 || i >= n))
                continue;
            const __m128 v = s == 0 ? _mm_movelh_ps(_mm_set1_ps(in1[i]), _mm_set1_ps(in2[i])) : x[s];
            const __m128 old = w[s];
            const __m128 m = _mm_mul_ps(c[s], _mm_sub_ps(v, old));
            w[s] = _mm_add_ps(v, m);
            const __m128 y = _mm_add_ps(m, old);
            if (s == kNumSections - 2) {
                _mm_store_ss(a1 + i, y);
                _mm_store_ss(a2 + i, _mm_movehl_ps(y, y));
            }
            if (s == kNumSections - 1) {
                _mm_store_ss(b1 + i, _mm_shuffle_ps(y, y, 1));
                _mm_store_ss(b2 + i, _mm_shuffle_ps(y, y, 3));
            } else {
                x[s + 1] = y;
            }
        }
    }

    // The delay-1 pipeline of processInStep built for AVX (the three-operand encoding saves the
    // register copies of the two-operand one); the same operations in the same order.
    __attribute__((target("avx"))) void delayOneAvx(const float* in1, const float* in2, int n, float* a1,
                                                    float* b1, float* a2, float* b2) noexcept
    {
        const std::uint64_t pos = m_sections[0].pos;
        __m128 w[kNumSections], c[kNumSections], x[kNumSections];
#pragma GCC unroll 7
        for (int s = 0; s < kNumSections; ++s) {
            w[s] = m_sections[s].ring[pos];
            c[s] = m_sections[s].coeff;
            x[s] = _mm_setzero_ps();
        }
        constexpr int kLag = kNumSections - 1;
        for (int j = 0; j < kLag; ++j)
            delayOneStep<true>(j, in1, in2, n, w, c, x, a1, b1, a2, b2);
        for (int j = kLag; j < n; ++j)
            delayOneStep<false>(j, in1, in2, n, w, c, x, a1, b1, a2, b2);
        for (int j = std::max(kLag, n); j < n + kLag; ++j)
            delayOneStep<true>(j, in1, in2, n, w, c, x, a1, b1, a2, b2);
        const std::uint64_t end = (pos + static_cast<std::uint64_t>(n)) & (kRingSize - 1);
#pragma GCC unroll 7
        for (int s = 0; s < kNumSections; ++s) {
            m_sections[s].ring[end] = w[s];
            m_sections[s].pos = end;
        }
    }

    // Step j of pairsInStepAvx: section s on the frame pair j - s. Checked steps skip sections
    // whose pair lies outside 0..pairs-1.
    template <bool Checked>
    __attribute__((target("avx"), always_inline)) static inline void
    framePairStep(int j, const float* in1, const float* in2, int pairs, __m256* w, const __m256* c, __m256* x,
                  float* a1, float* b1, float* a2, float* b2) noexcept
    {
#pragma GCC unroll 7
        for (int s = kNumSections - 1; s >= 0; --s) {
            const int p = j - s;
            if (Checked && (p < 0 || p >= pairs))
                continue;
            const int i = 2 * p;
            const __m256 v =
                s == 0 ? _mm256_setr_ps(in1[i], in1[i], in2[i], in2[i], in1[i + 1], in1[i + 1], in2[i + 1], in2[i + 1])
                       : x[s];
            const __m256 old = w[s];
            const __m256 m = _mm256_mul_ps(c[s], _mm256_sub_ps(v, old));
            w[s] = _mm256_add_ps(v, m);
            const __m256 y = _mm256_add_ps(m, old);
            if (s == kNumSections - 2) {
                const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
                _mm_store_ss(a1 + i, lo);
                _mm_store_ss(a2 + i, _mm_movehl_ps(lo, lo));
                _mm_store_ss(a1 + i + 1, hi);
                _mm_store_ss(a2 + i + 1, _mm_movehl_ps(hi, hi));
            }
            if (s == kNumSections - 1) {
                const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
                _mm_store_ss(b1 + i, _mm_shuffle_ps(lo, lo, 1));
                _mm_store_ss(b2 + i, _mm_shuffle_ps(lo, lo, 3));
                _mm_store_ss(b1 + i + 1, _mm_shuffle_ps(hi, hi, 1));
                _mm_store_ss(b2 + i + 1, _mm_shuffle_ps(hi, hi, 3));
            } else {
                x[s + 1] = y;
            }
        }
    }

    // A delay of 2 over an even number of frames: frames 2p and 2p + 1 do not depend on each
    // other in any section, so each pair runs as one eight-lane vector (AVX), pipelined as the
    // four-lane steps are (section s on pair j - s); lane for lane the same operations.
    __attribute__((target("avx"))) void pairsInStepAvx(const float* in1, const float* in2, int n, float* a1,
                                                       float* b1, float* a2, float* b2) noexcept
    {
        const std::uint64_t pos = m_sections[0].pos;
        const std::uint64_t mask = kRingSize - 1;
        __m256 w[kNumSections], c[kNumSections], x[kNumSections];
#pragma GCC unroll 7
        for (int s = 0; s < kNumSections; ++s) {
            const Section& sec = m_sections[s];
            // Frame 0 reads the entry written two frames before it, frame 1 the newest.
            w[s] = _mm256_insertf128_ps(_mm256_castps128_ps256(sec.ring[(pos - 1) & mask]), sec.ring[pos], 1);
            c[s] = _mm256_insertf128_ps(_mm256_castps128_ps256(sec.coeff), sec.coeff, 1);
            x[s] = _mm256_setzero_ps();
        }
        const int pairs = n / 2;
        constexpr int kLag = kNumSections - 1;
        for (int j = 0; j < kLag; ++j)
            framePairStep<true>(j, in1, in2, pairs, w, c, x, a1, b1, a2, b2);
        for (int j = kLag; j < pairs; ++j)
            framePairStep<false>(j, in1, in2, pairs, w, c, x, a1, b1, a2, b2);
        for (int j = std::max(kLag, pairs); j < pairs + kLag; ++j)
            framePairStep<true>(j, in1, in2, pairs, w, c, x, a1, b1, a2, b2);
        const std::uint64_t end = (pos + static_cast<std::uint64_t>(n)) & mask;
#pragma GCC unroll 7
        for (int s = 0; s < kNumSections; ++s) {
            Section& sec = m_sections[s];
            sec.ring[(end - 1) & mask] = _mm256_castps256_ps128(w[s]);
            sec.ring[end] = _mm256_extractf128_ps(w[s], 1);
            sec.pos = end;
        }
    }

    // Step j of the pipeline: section s on frame j - s, last section first so that x[s], the
    // input the section before left a step earlier, is read before it is replaced. Checked
    // steps (the first and last kNumSections - 1) skip frames outside 0..n-1.
    template <bool Checked, class Section>
    static void pipelineStep(int j, const float* in1, const float* in2, int n, V4* x, float* a1, float* b1,
                             float* a2, float* b2, Section& section) noexcept
    {
#pragma GCC unroll 7
        for (int s = kNumSections - 1; s >= 0; --s) {
            const int i = j - s;
            if (Checked && (i < 0 || i >= n))
                continue;
            const V4 v = s == 0 ? V4{in1[i], in1[i], in2[i], in2[i]} : x[s];
            const V4 y = section(s, i, v);
            if (s == kNumSections - 2) {
                a1[i] = y[0];
                a2[i] = y[2];
            }
            if (s == kNumSections - 1) {
                b1[i] = y[1];
                b2[i] = y[3];
            } else {
                x[s + 1] = y;
            }
        }
    }
    template <class Section>
    static void pipeline(const float* in1, const float* in2, int n, int headEnd, int tailStart, V4* x, float* a1,
                         float* b1, float* a2, float* b2, Section& section) noexcept
    {
        for (int j = 0; j < headEnd; ++j)
            pipelineStep<true>(j, in1, in2, n, x, a1, b1, a2, b2, section);
        for (int j = kNumSections - 1; j < n; ++j)
            pipelineStep<false>(j, in1, in2, n, x, a1, b1, a2, b2, section);
        for (int j = tailStart; j < n + kNumSections - 1; ++j)
            pipelineStep<true>(j, in1, in2, n, x, a1, b1, a2, b2, section);
    }

    struct Section {
        V4 ring[kRingSize];
        std::uint64_t pos;
        V4 coeff;
        std::int32_t delay;
    };

    static void clear(Section& section) noexcept;

    Section m_sections[kNumSections];
    // Eight-lane vectors available (checked when built, on the control side).
    bool m_avx = false;
};

} // namespace OV::DSP
