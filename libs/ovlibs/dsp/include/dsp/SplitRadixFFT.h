#pragma once
// OV::DSP::SplitRadixFFT: the real-input split-radix FFT (decimation in frequency) of the
// partitioned convolvers, driven by flat precomputed butterfly lists (plans) so that a transform
// can be run in slices, a few list entries per audio sample.
//
// For a partition size S the transform has N = 2S points. Outputs stay in bit-reversed order. The
// spectrum format: S complex slots; slot s (1 <= s < S) holds bin R(s) (R the (m-1)-bit reversal,
// m = log2 N); slot 0 holds DC in its real part and Nyquist in its imaginary part.
//
// The forward plan prunes what is redundant for real input; the inverse plan computes, from a
// Hermitian half-spectrum, only the second half of the output block (overlap-save).
//
// All tables and lists live in memory the caller provides (SplitRadixTables points into it).
// Building a plan allocates (control side); running one touches only the given arrays and never
// allocates, so the transforms and slices are real-time safe.

#include <cstdint>
#include <vector>

namespace OV::DSP {

// Reserved plan-list lengths for one partition size.
struct FFTMemoryRow {
    int32_t size;
    int32_t forwardPositions;
    int32_t forwardTwiddles;
    int32_t inversePositions;
    int32_t inverseTwiddles;
};

inline constexpr int kFFTMemoryRows = 16;

// Tables and plans of one size; every pointer leads into caller memory. Float arrays are 16-byte
// aligned.
struct SplitRadixTables {
    int32_t size = 0;  // S
    int32_t log2N = 0; // log2(2S)
    float* cosTable = nullptr;       // N: cos(2 pi i / N)
    float* minusSinTable = nullptr;  // N: -sin(2 pi i / N)
    int32_t* longReversal = nullptr;  // N
    int32_t* shortReversal = nullptr; // S
    int32_t* partner = nullptr;       // S
    int32_t* firstPartner = nullptr;  // S/4
    int32_t* forwardPositions = nullptr;
    uint8_t* forwardFlags = nullptr;
    int32_t* forwardTwiddles = nullptr;
    int32_t* inversePositions = nullptr;
    uint8_t* inverseFlags = nullptr;
    int32_t* inverseTwiddles = nullptr;
    int32_t forwardFinalStart = 0;
    int32_t inverseFinalStart = 0;
    int32_t forwardLength = 0; // entries including the unread tail
    int32_t inverseLength = 0;
    int32_t forwardEnd = 0; // one past the last entry a transform reads
    int32_t inverseEnd = 0;
};

// Where an executor stands in a plan.
struct SplitRadixCursor {
    int32_t position = 0; // list index
    int32_t twiddle = 0;  // twiddle-offset index
    int32_t level = 0;
    int32_t span = 0;
};

class SplitRadixFFT {
public:
    // Reserved list lengths for the sizes of the zero-latency layouts (and more); every size
    // those layouts use holds its plans.
    static const FFTMemoryRow FFTmemoryArray[kFFTMemoryRows];

    // Plan lists as the builder makes them (ordinary heap memory, control side), each behind a
    // placeholder entry 0.
    struct Lists {
        std::vector<int32_t> forwardPositions{0};
        std::vector<uint8_t> forwardFlags{0};
        std::vector<int32_t> forwardTwiddles{0};
        std::vector<int32_t> inversePositions{0};
        std::vector<uint8_t> inverseFlags{0};
        std::vector<int32_t> inverseTwiddles{0};
        int32_t forwardFinalStart = 0;
        int32_t inverseFinalStart = 0;
    };

    // The row of size S in a reservation table, or null.
    static const FFTMemoryRow* reservation(const FFTMemoryRow* table, int size) noexcept;

    // Fills the twiddle, bit-reversal and partner tables of t (t.size set, arrays carved).
    static void fillTables(SplitRadixTables& t) noexcept;

    // [control] The plan builder: appends both plans of size S behind the placeholders of lists.
    // With tables, re (N real samples) and im (N zeros) given, it also leaves their forward
    // transform in them, compacted and scaled by 1/N.
    static void SplitRadixFFT_build(int size, Lists& lists, const SplitRadixTables* tables = nullptr,
                                    float* re = nullptr, float* im = nullptr);

    // [control] Copies built lists (without placeholders) into t's list arrays. False, with
    // nothing copied, when a list exceeds its reservation.
    static bool install(SplitRadixTables& t, const Lists& lists, const FFTMemoryRow& reserved) noexcept;

    // [audio] Forward transform of one block: re holds N real samples, im N values (ignored,
    // overwritten). Leaves the spectrum format in re[0..S), im[0..S), scaled by 1/N.
    static void FastSplitRadixFFT(const SplitRadixTables& t, float* re, float* im) noexcept;

    // [audio] Runs forward-plan entries up to list index target (sliced). The first pass reads the
    // window ring[(readStart + q) & mask], ring[(readStart + q + S) & mask]; the final pass writes
    // the unscaled spectrum straight into slotRe/slotIm (S slots). re, im: the N-point work arrays.
    static void forwardSlice(const SplitRadixTables& t, SplitRadixCursor& c, int32_t target, const float* ring,
                             int32_t readStart, int32_t mask, float* re, float* im, float* slotRe,
                             float* slotIm) noexcept;

    // [audio] Runs inverse-plan entries up to list index target. The first pass reads the product
    // spectrum yRe/yIm (S + 1 values: DC real at 0, Nyquist real at S, imaginary parts there 0);
    // the final pass adds the overlap-save outputs v[t], S <= t < N, to out[(outStart - S + t) &
    // mask].
    static void inverseSlice(const SplitRadixTables& t, SplitRadixCursor& c, int32_t target, const float* yRe,
                             const float* yIm, float* re, float* im, float* out, int32_t outStart,
                             int32_t mask) noexcept;

    // A cursor at the start of a plan of size S.
    static SplitRadixCursor start(int size) noexcept { return SplitRadixCursor{0, 0, 0, size}; }
};

} // namespace OV::DSP
