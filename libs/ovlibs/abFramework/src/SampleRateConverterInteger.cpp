// Whole-number ratios: polyphase filters on a 16-tap Kaiser-windowed sinc.
//
// History layout per channel (4N - 2 vectors of four floats): N - 1 phases of 16 accumulators of
// a transposed FIR (phase p at (p - 1) * 16), then an eight-frame delay line that carries the
// centre tap, whose other taps all fall on zeros of the sinc.

#include "abFramework/SampleRateConverter.h"

#include "abFramework/KaiserSinc.h"

#include "SampleRateConverterInternal.h"

#include <cstring>

#include <immintrin.h>

namespace OV::AB {

namespace {

constexpr unsigned int kTaps = 16;
constexpr unsigned int kHalfWidth = KaiserSinc::kHalfWidth;
using KaiserSinc::prototype;

// One step of a transposed 16-tap filter: adds x times the row, returns the finished
// accumulator 0 and moves the others down with a zero entering at the top.
inline float transposedStep(float* acc, const float* row, float x)
{
    const float out = acc[0] + row[0] * x;
    for (unsigned int i = 0; i + 1 < kTaps; ++i)
        acc[i] = acc[i + 1] + row[i + 1] * x;
    acc[kTaps - 1] = 0.0f;
    return out;
}

// Pushes x into the eight-frame delay line and returns the frame eight pushes old.
inline float delayStep(float* delay, float x)
{
    const float out = delay[0];
    std::memmove(delay, delay + 1, (kHalfWidth - 1) * sizeof(float));
    delay[kHalfWidth - 1] = x;
    return out;
}

// The N - 1 accumulator rows and the delay line of one channel, stepped in its history.
struct HistorySteps {
    float* history;
    const float* table;
    unsigned int n;

    float transposed(unsigned int phase, float x)
    {
        return transposedStep(history + (phase - 1) * kTaps, table + (phase - 1) * kTaps, x);
    }
    float delay(float x) { return delayStep(history + (n - 1) * kTaps, x); }
    void store() {}
};

// By 2: the one accumulator row and the delay line held in registers over a call, stored back
// at its end. Each step rounds as transposedStep and delayStep do (an accumulator is the next
// one plus its coefficient times x, the top one zero), without going through memory, where each
// step would wait for the unaligned stores of the one before.
struct RegisterSteps2 {
    float* history;
    float first;
    __m128 row[4]; // coefficients 1 to 15, then 0
    __m128 acc[4];
    __m128 line[2];

    RegisterSteps2(float* h, const float* table) : history(h), first(table[0])
    {
        for (int k = 0; k < 3; ++k)
            row[k] = _mm_loadu_ps(table + 1 + 4 * k);
        row[3] = _mm_setr_ps(table[13], table[14], table[15], 0.0f);
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_loadu_ps(h + 4 * k);
        line[0] = _mm_loadu_ps(h + kTaps);
        line[1] = _mm_loadu_ps(h + kTaps + 4);
    }
    // (a1, a2, a3, b0).
    static __m128 next(__m128 a, __m128 b)
    {
        return _mm_shuffle_ps(a, _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
    }
    float transposed(unsigned int, float x)
    {
        const float out = _mm_cvtss_f32(acc[0]) + first * x;
        const __m128 v = _mm_set1_ps(x);
        acc[0] = _mm_add_ps(next(acc[0], acc[1]), _mm_mul_ps(row[0], v));
        acc[1] = _mm_add_ps(next(acc[1], acc[2]), _mm_mul_ps(row[1], v));
        acc[2] = _mm_add_ps(next(acc[2], acc[3]), _mm_mul_ps(row[2], v));
        const __m128 top = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        acc[3] = _mm_and_ps(_mm_add_ps(next(acc[3], _mm_setzero_ps()), _mm_mul_ps(row[3], v)), top);
        return out;
    }
    float delay(float x)
    {
        const float out = _mm_cvtss_f32(line[0]);
        line[0] = next(line[0], line[1]);
        line[1] = next(line[1], _mm_set_ss(x));
        return out;
    }
    void store()
    {
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(history + 4 * k, acc[k]);
        _mm_storeu_ps(history + kTaps, line[0]);
        _mm_storeu_ps(history + kTaps + 4, line[1]);
    }
};

struct IntState {
    int32_t pending;
    uint32_t phase;
};

// By 2 on two channels at once: the state machines of upChannel<2> and downChannel<2>, whole
// call, for both channels in one loop, channel 0 in the low and channel 1 in the high half of each
// 256-bit register. Each half takes the operations of RegisterSteps2 for its channel, so every
// output rounds as before; one instruction steps both channels, and neither channel's chain waits
// on the other's. The channels' histories and held values are stored back.

// Decided while the library loads, so that the audio thread never meets a static's first-use guard.
const bool g_pairs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

struct PairSteps2 {
    float* history[2];
    __m256 first;
    __m256 row[4]; // coefficients 1 to 15, then 0, in both halves
    __m256 acc[4];
    __m256 line[2];

    __attribute__((target("avx2"))) static __m256 both(__m128 low, __m128 high)
    {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }
    __attribute__((target("avx2"))) PairSteps2(float* h0, float* h1, const float* table) : history{h0, h1}
    {
        first = _mm256_set1_ps(table[0]);
        for (int k = 0; k < 3; ++k) {
            const __m128 r = _mm_loadu_ps(table + 1 + 4 * k);
            row[k] = both(r, r);
        }
        const __m128 top = _mm_setr_ps(table[13], table[14], table[15], 0.0f);
        row[3] = both(top, top);
        for (int k = 0; k < 4; ++k)
            acc[k] = both(_mm_loadu_ps(h0 + 4 * k), _mm_loadu_ps(h1 + 4 * k));
        line[0] = both(_mm_loadu_ps(h0 + kTaps), _mm_loadu_ps(h1 + kTaps));
        line[1] = both(_mm_loadu_ps(h0 + kTaps + 4), _mm_loadu_ps(h1 + kTaps + 4));
    }
    // Per half: (a1, a2, a3, b0), in one byte shift across the two registers.
    __attribute__((target("avx2"))) static __m256 next(__m256 a, __m256 b)
    {
        return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(b), _mm256_castps_si256(a), 4));
    }
    // v holds channel 0's input in its low half and channel 1's in its high half; the outputs
    // are in element 0 of each half.
    __attribute__((target("avx2"))) __m256 transposed(__m256 v)
    {
        const __m256 out = _mm256_add_ps(acc[0], _mm256_mul_ps(first, v));
        acc[0] = _mm256_add_ps(next(acc[0], acc[1]), _mm256_mul_ps(row[0], v));
        acc[1] = _mm256_add_ps(next(acc[1], acc[2]), _mm256_mul_ps(row[1], v));
        acc[2] = _mm256_add_ps(next(acc[2], acc[3]), _mm256_mul_ps(row[2], v));
        const __m256 top = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
        acc[3] = _mm256_and_ps(_mm256_add_ps(next(acc[3], _mm256_setzero_ps()), _mm256_mul_ps(row[3], v)), top);
        return out;
    }
    __attribute__((target("avx2"))) __m256 delay(__m256 v)
    {
        const __m256 out = line[0];
        line[0] = next(line[0], line[1]);
        line[1] = next(line[1], v);
        return out;
    }
    __attribute__((target("avx2"))) void store()
    {
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(history[0] + 4 * k, _mm256_castps256_ps128(acc[k]));
            _mm_storeu_ps(history[1] + 4 * k, _mm256_extractf128_ps(acc[k], 1));
        }
        for (int k = 0; k < 2; ++k) {
            _mm_storeu_ps(history[0] + kTaps + 4 * k, _mm256_castps256_ps128(line[k]));
            _mm_storeu_ps(history[1] + kTaps + 4 * k, _mm256_extractf128_ps(line[k], 1));
        }
    }
};

__attribute__((target("avx2"))) inline __m256 pairOf(float x0, float x1)
{
    return PairSteps2::both(_mm_set1_ps(x0), _mm_set1_ps(x1));
}

__attribute__((target("avx2"))) inline void storePair(__m256 v, float* to0, float* to1)
{
    *to0 = _mm_cvtss_f32(_mm256_castps256_ps128(v));
    *to1 = _mm_cvtss_f32(_mm256_extractf128_ps(v, 1));
}

// As upChannel<2> from state s, both channels present.
__attribute__((target("avx2"))) IntState upPair2(IntState s, const float* in0, const float* in1, unsigned int inFrames,
                                              float* out0, float* out1, unsigned int outFrames, float* history0,
                                              float* history1, float* held0, float* held1, const float* table)
{
    PairSteps2 steps(history0, history1, table);
    unsigned int pos = 0, k = 0;
    __m256 x = pairOf(*held0, *held1);
    for (;;) {
        if (s.phase == 0 && s.pending == 1) {
            for (; pos < inFrames && k + 2 <= outFrames; k += 2) {
                x = pairOf(in0[pos], in1[pos]);
                ++pos;
                storePair(steps.delay(x), out0 + k, out1 + k);
                storePair(steps.transposed(x), out0 + k + 1, out1 + k + 1);
            }
            if (pos < inFrames) {
                x = pairOf(in0[pos], in1[pos]);
                ++pos;
            } else if (k < outFrames) {
                // The caller gave fewer frames than its outputs need: the missing one is silence.
                x = _mm256_setzero_ps();
            } else {
                break;
            }
            s.pending = 0;
        }
        if (k == outFrames)
            break;
        storePair(s.phase == 0 ? steps.delay(x) : steps.transposed(x), out0 + k, out1 + k);
        ++k;
        if (++s.phase == 2) {
            s.phase = 0;
            s.pending = 1;
        }
    }
    steps.store();
    storePair(x, held0, held1);
    return s;
}

// As downChannel<2> from pending (0 to 2), both channels present; returns the pending left.
__attribute__((target("avx2"))) int32_t downPair2(int32_t pending, const float* in0, const float* in1,
                                               unsigned int inFrames, float* out0, float* out1,
                                               unsigned int outFrames, float* history0, float* history1,
                                               float* held0, float* held1, const float* table, float gain)
{
    PairSteps2 steps(history0, history1, table);
    unsigned int pos = 0, k = 0;
    __m256 acc = pairOf(*held0, *held1);
    const __m256 g = _mm256_set1_ps(gain);
    for (;;) {
        if (pending == 2)
            for (; pos + 2 <= inFrames && k < outFrames; pos += 2) {
                acc = _mm256_add_ps(acc, steps.transposed(pairOf(in0[pos], in1[pos])));
                acc = _mm256_add_ps(acc, steps.delay(pairOf(in0[pos + 1], in1[pos + 1])));
                storePair(_mm256_mul_ps(acc, g), out0 + k, out1 + k);
                ++k;
                acc = _mm256_setzero_ps();
            }
        if (pending == 0) {
            if (k == outFrames)
                break;
            storePair(_mm256_mul_ps(acc, g), out0 + k, out1 + k);
            ++k;
            acc = _mm256_setzero_ps();
            pending = 2;
            continue;
        }
        if (pos == inFrames)
            break;
        const __m256 v = pairOf(in0[pos], in1[pos]);
        ++pos;
        acc = _mm256_add_ps(acc, pending == 1 ? steps.delay(v) : steps.transposed(v));
        --pending;
    }
    steps.store();
    // Outputs the input did not reach stay silent rather than stale.
    if (k < outFrames) {
        std::memset(out0 + k, 0, (outFrames - k) * sizeof(float));
        std::memset(out1 + k, 0, (outFrames - k) * sizeof(float));
    }
    storePair(acc, held0, held1);
    return pending;
}

template <unsigned int FixedN>
auto stepsFor(unsigned int n, float* history, const float* table)
{
    if constexpr (FixedN == 2)
        return RegisterSteps2(history, table);
    else
        return HistorySteps{history, table, n};
}

// Up by N: output p of input frame n is the input at n - 8 + p / N. The held value is the frame
// being expanded, the phase the next output index; pending 1 means a new frame is due.
template <unsigned int FixedN>
IntState upChannel(unsigned int runtimeN, IntState s, const float* in, unsigned int inFrames, float* out,
                   unsigned int outFrames, float* history, float* held, const float* table)
{
    const unsigned int n = FixedN ? FixedN : runtimeN;
    auto steps = stepsFor<FixedN>(n, history, table);
    float x = *held;
    unsigned int pos = 0;
    unsigned int k = 0;
    for (;;) {
        if constexpr (FixedN == 2) {
            // Whole groups while a frame is due: its two outputs, as the steps below give them.
            if (s.phase == 0 && s.pending == 1 && in && out)
                for (; pos < inFrames && k + 2 <= outFrames; k += 2) {
                    x = in[pos++];
                    out[k] = steps.delay(x);
                    out[k + 1] = steps.transposed(1, x);
                }
        }
        if (s.phase == 0 && s.pending == 1) {
            if (pos < inFrames) {
                x = SRC::readFrame(in, pos++);
                s.pending = 0;
            } else if (k < outFrames) {
                // The caller gave fewer frames than its outputs need: the missing one is silence.
                x = 0.0f;
                s.pending = 0;
            } else {
                break;
            }
        }
        if (k == outFrames)
            break;
        float y;
        if (s.phase == 0)
            y = steps.delay(x);
        else
            y = steps.transposed(s.phase, x);
        if (out)
            out[k] = y;
        ++k;
        if (++s.phase == n) {
            s.phase = 0;
            s.pending = 1;
        }
    }
    steps.store();
    *held = x;
    return s;
}

// Down by N: the prototype at steps of 1/N applied at the input rate, taken every N-th frame and
// scaled by 1/N. Frame position p = 1..N - 1 of a group feeds row p; the group's last frame is
// the centre tap. The held value accumulates the current output, pending counts the frames it
// still needs; at 0 the output is ready and waits for an output frame.
template <unsigned int FixedN>
IntState downChannel(unsigned int runtimeN, IntState s, const float* in, unsigned int inFrames, float* out,
                     unsigned int outFrames, float* history, float* held, const float* table, float gain)
{
    const unsigned int n = FixedN ? FixedN : runtimeN;
    auto steps = stepsFor<FixedN>(n, history, table);
    float acc = *held;
    unsigned int pos = 0;
    unsigned int k = 0;
    for (;;) {
        if constexpr (FixedN == 2) {
            // Whole groups while none is begun, each output as the steps below give it.
            if (s.pending == 2 && in && out)
                for (; pos + 2 <= inFrames && k < outFrames; pos += 2) {
                    acc += steps.transposed(1, in[pos]);
                    acc += steps.delay(in[pos + 1]);
                    out[k++] = acc * gain;
                    acc = 0.0f;
                }
        }
        if (s.pending == 0) {
            if (k == outFrames)
                break;
            if (out)
                out[k] = acc * gain;
            ++k;
            acc = 0.0f;
            s.pending = static_cast<int32_t>(n);
            continue;
        }
        if (pos == inFrames)
            break;
        const float x = SRC::readFrame(in, pos++);
        if (s.pending == 1) {
            acc += steps.delay(x);
        } else {
            const unsigned int p = n + 1 - static_cast<unsigned int>(s.pending);
            acc += steps.transposed(p, x);
        }
        --s.pending;
    }
    steps.store();
    // Outputs the input did not reach stay silent rather than stale.
    if (out && k < outFrames)
        std::memset(out + k, 0, (outFrames - k) * sizeof(float));
    *held = acc;
    return s;
}

// One whole group of one channel by N (the oversampling cores call this once per frame): the
// same steps as upChannel and downChannel take for it, without their state machine, so the
// output is the same to the bit.
template <unsigned int N>
inline void upGroup(float x, float* out, float* history, const float* table)
{
    out[0] = delayStep(history + (N - 1) * kTaps, x);
    for (unsigned int p = 1; p < N; ++p)
        out[p] = transposedStep(history + (p - 1) * kTaps, table + (p - 1) * kTaps, x);
}

template <unsigned int N>
inline float downGroup(const float* in, float* held, float* history, const float* table, float gain)
{
    const float out = (*held + delayStep(history + (N - 1) * kTaps, SRC::readFrame(in, 0))) * gain;
    float acc = 0.0f;
    for (unsigned int p = 1; p < N; ++p)
        acc += transposedStep(history + (p - 1) * kTaps, table + (p - 1) * kTaps, SRC::readFrame(in, p));
    *held = acc;
    return out;
}

} // namespace

bool SampleRateConverter::convertOneGroup(const float* in, unsigned int inFrames, float* out, unsigned int outFrames)
{
    if (m_uN != 4 || !out)
        return false;
    if (m_iKind == eKindIntegerUp) {
        // A frame is due and the call asks exactly for its four outputs.
        if (inFrames != 1 || outFrames != 4 || m_iPending != 1 || m_fPhase != 0.0f)
            return false;
        const float x = SRC::readFrame(in, 0);
        upGroup<4>(x, out, m_ppHistories[0], m_pfCoefficients);
        m_pfHeld[0] = x;
    } else if (m_iKind == eKindIntegerDown) {
        // The group's centre frame is due first: the call finishes the held output and starts
        // the next group with the other three frames.
        if (inFrames != 4 || outFrames != 1 || m_iPending != 1)
            return false;
        out[0] = downGroup<4>(in, &m_pfHeld[0], m_ppHistories[0], m_pfCoefficients, m_fGain);
    } else {
        return false;
    }
    m_uCallChannels = 1;
    m_uCallInFrames = inFrames;
    m_uCallOutFrames = outFrames;
    return true;
}

void SampleRateConverter::init_intrat()
{
    const bool up = m_iKind == eKindIntegerUp || m_iKind == eKindDouble;
    if (m_iKind == eKindDouble || m_iKind == eKindHalve)
        m_uN = 2;
    else if (up)
        m_uN = static_cast<uint32_t>(m_fRatio);
    else
        m_uN = static_cast<uint32_t>(m_fSourceRate / m_fTargetRate);

    if (up) {
        m_uWholeStep = 0;
        m_fFractionalStep = 1.0f;
        m_fPhaseModulus = static_cast<float>(m_uN);
        m_uLatencyFrames = kHalfWidth;
    } else {
        m_uLatencyFrames = kHalfWidth * m_uN;
    }
    m_fLatency = static_cast<float>(m_uLatencyFrames);
    m_fGain = m_fRatio;

    m_pfCoefficients = SRC::allocateAligned((m_uN - 1) * kTaps);
    const double step = 1.0 / m_uN;
    double phi = up ? 0.0 : 1.0;
    for (uint32_t p = 1; p < m_uN; ++p) {
        phi += up ? step : -step;
        float* row = m_pfCoefficients + (p - 1) * kTaps;
        for (unsigned int i = 0; i < kTaps; ++i)
            row[i] = static_cast<float>(prototype(static_cast<double>(i) - kHalfWidth + phi));
    }

    m_uHistoryVectors = 4 * m_uN - 2;
    allocateChannelState(m_uHistoryVectors * 4);
}

void SampleRateConverter::process_intratUP()
{
    IntState end{m_iPending, static_cast<uint32_t>(m_fPhase)};
    for (uint32_t c = m_uCallChannels; c-- > 0;)
        end = upChannel<0>(m_uN, {m_iPending, static_cast<uint32_t>(m_fPhase)}, m_ppIn[c], m_uCallInFrames,
                           m_ppOut[c], m_uCallOutFrames, m_ppHistory[c], m_ppHeld[c], m_pfCoefficients);
    m_iPending = end.pending;
    m_fPhase = static_cast<float>(end.phase);
}

void SampleRateConverter::process_intratDOUBLE()
{
    IntState end{m_iPending, static_cast<uint32_t>(m_fPhase)};
    // Two channels, both present, in a state the one-channel steps can be in: together.
    if (g_pairs && m_uCallChannels == 2 && end.pending >= 0 && end.pending <= 1 && end.phase <= 1 &&
        m_fPhase == static_cast<float>(end.phase) && m_ppIn[0] && m_ppIn[1] && m_ppOut[0] && m_ppOut[1]) {
        end = upPair2(end, m_ppIn[0], m_ppIn[1], m_uCallInFrames, m_ppOut[0], m_ppOut[1], m_uCallOutFrames,
                      m_ppHistory[0], m_ppHistory[1], m_ppHeld[0], m_ppHeld[1], m_pfCoefficients);
    } else {
        for (uint32_t c = m_uCallChannels; c-- > 0;)
            end = upChannel<2>(2, {m_iPending, static_cast<uint32_t>(m_fPhase)}, m_ppIn[c], m_uCallInFrames,
                               m_ppOut[c], m_uCallOutFrames, m_ppHistory[c], m_ppHeld[c], m_pfCoefficients);
    }
    m_iPending = end.pending;
    m_fPhase = static_cast<float>(end.phase);
}

void SampleRateConverter::process_intratDOWN()
{
    IntState end{m_iPending, 0};
    for (uint32_t c = m_uCallChannels; c-- > 0;)
        end = downChannel<0>(m_uN, {m_iPending, 0}, m_ppIn[c], m_uCallInFrames, m_ppOut[c], m_uCallOutFrames,
                             m_ppHistory[c], m_ppHeld[c], m_pfCoefficients, m_fGain);
    m_iPending = end.pending;
}

void SampleRateConverter::process_intratHALF()
{
    // Two channels, both present: together.
    if (g_pairs && m_uCallChannels == 2 && m_iPending >= 0 && m_iPending <= 2 && m_ppIn[0] && m_ppIn[1] &&
        m_ppOut[0] && m_ppOut[1]) {
        m_iPending = downPair2(m_iPending, m_ppIn[0], m_ppIn[1], m_uCallInFrames, m_ppOut[0], m_ppOut[1],
                               m_uCallOutFrames, m_ppHistory[0], m_ppHistory[1], m_ppHeld[0], m_ppHeld[1],
                               m_pfCoefficients, m_fGain);
        return;
    }
    IntState end{m_iPending, 0};
    for (uint32_t c = m_uCallChannels; c-- > 0;)
        end = downChannel<2>(2, {m_iPending, 0}, m_ppIn[c], m_uCallInFrames, m_ppOut[c], m_uCallOutFrames,
                             m_ppHistory[c], m_ppHeld[c], m_pfCoefficients, m_fGain);
    m_iPending = end.pending;
}

} // namespace OV::AB
