#pragma once
// Kaiser-windowed sinc kernels of the band-limited resampler. Four fixed tables, built once at
// program load and read-only afterwards, so the audio thread never evaluates sin or Bessel
// functions: a kernel value is v[j] + f * d[j] on one adjacent (value, slope) pair.
//
// Ownership: the tables are process-wide statics of the core library. Threads: built on the
// main thread before main; then read by the audio thread and its workers without locks.

#include <cstddef>
#include <cstdint>

// One step of a kernel half: the value there and the difference to the next step.
struct BWindowedSincPair {
    float value;
    float slope;
};

// Half of a symmetric kernel of Taps taps, sampled every 1/Steps sample from the centre out to
// the half span H = (Taps - 1) / 2 * Steps. Pairs after pair H are zero.
template <int Taps, int Steps>
class BWindowedSincTable {
public:
    static_assert(Taps % 2 == 1 && Taps >= 3, "a symmetric kernel has an odd tap count");

    static constexpr int kHalfSpan = (Taps - 1) / 2 * Steps;
    // Storage rounds the tap count up to a power of two, halved: 25 taps keep 16 * Steps + 1.
    static constexpr int kNumPairs = [] {
        int p = 1;
        while (p < Taps)
            p *= 2;
        return p / 2 * Steps + 1;
    }();

    // cutoff is relative to the sample's Nyquist frequency; beta is the Kaiser window parameter.
    BWindowedSincTable(float cutoff, float beta);

    constexpr const BWindowedSincPair* data() const { return m_pairs; }

private:
    BWindowedSincPair m_pairs[kNumPairs];
};

extern template class BWindowedSincTable<25, 128>;
extern template class BWindowedSincTable<9, 128>;

// What a voice keeps of one table: entries 0..tableLength of one kernel half, oversampling
// entries per zero crossing (per frame at unit ratio).
struct BWindowedSinc {
    const BWindowedSincPair* table;
    int32_t oversampling;
    int32_t taps;
    int32_t tableLength;

    // Highest interpolation quality (25 taps), for playback faster and not faster than recorded.
    static const BWindowedSinc wSincUltraUp;
    static const BWindowedSinc wSincUltraDown;
    // High quality (9 taps).
    static const BWindowedSinc wSincHighUp;
    static const BWindowedSinc wSincHighDown;
};

extern const BWindowedSincTable<25, 128> s_wSincUltraUp;
extern const BWindowedSincTable<25, 128> s_wSincUltraDown;
extern const BWindowedSincTable<9, 128> s_wSincHighUp;
extern const BWindowedSincTable<9, 128> s_wSincHighDown;

// The entries of a kernel half regrouped by phase, for kernels read at one table step per frame (oversampling
// entries): row p (kRowLength floats apart, on a cache line) holds the entries p, p + 128, p + 256, ... of the half
// that the down kernel reads, values and slopes apart (the 9-tap's slopes in the second half of its value row), and
// 0 from the half span on. One frame's taps on either side then lie side by side in one row.
struct BWindowedSincPhases {
    static constexpr int kSteps = 128;
    static constexpr int kRows = kSteps + 1; // phase 128 is phase 0 one step further out
    static constexpr int kRowLength = 16;
    const float* values; // kRows x kRowLength
    const float* slopes;
};

// The phase layout of the "down" tables (read at one step per entry), or null for any other.
const BWindowedSincPhases* BWindowedSincPhasesOf(const BWindowedSincPair* table) noexcept;
