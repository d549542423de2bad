#pragma once
// BVintageMachine: what the two vintage-sampler machines (BSP1200, BMPC60) share. Such a
// machine fetches the voice's sample at a fixed internal rate, filters it, plays it through a
// virtual sampler clock that follows the pitch, quantises it to the hardware's resolution,
// filters it again and converts it to the engine rate. All history lives in fixed 16-entry rings
// per channel, kept oldest first: a run reads one as the head of a linear history and takes its
// newest 16 entries back in one copy, so no rate or pitch can take an index outside them.
// The running object is a voice's copy of its group's source template, filled on the voice's
// render thread in passes; the voice's fetch moves it between loop points (SetTargetPos).

#include "Engine/Machine/BMachineBase.h"
#include "Engine/Samples/BPCMCache.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BFractionalPos.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

// A fill compiled for AVX-512, the filters' blocks in 512-bit vectors. GCC would otherwise fuse
// their multiplies and additions (AVX-512 brings FMA), and the results would depend on the
// processor; clang fuses only within an expression.
#if defined(__clang__)
#define BVINTAGE_FILL_AVX512 __attribute__((target("avx2,avx512f,avx512vl"), flatten))
#else
#define BVINTAGE_FILL_AVX512 __attribute__((target("avx2,avx512f,avx512vl"), optimize("fp-contract=off"), flatten))
#endif

class BVintageMachine : public BMachineBase {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kRingSize = 16;
    // Frames of one fetch chunk (a render thread scratch channel holds them).
    static constexpr int kChunkFrames = 512;
    // Floats of a fetch buffer that the ring stages may read: a chunk and a guard for the last
    // frame's steps past it (each step takes at most a few frames at the lowest engine rates).
    static constexpr int kFetchFloats = kChunkFrames + 32;
    // Frames and clock ticks of one run whose schedule is worked out once for every channel.
    static constexpr int kRunFrames = 64;
    static constexpr int kRunTicks = 256;

    // [audio] Finished false, history cleared at the next render, the source at `position`.
    void Reset(double position) noexcept override;
    double GetCurTargetPos() const noexcept override { return sourcePos.AsDouble(); }
    bool IsUseable() const override { return true; }
    void KeyReleased() override {}
    void CopyCoefficients(BSoundObj* from) override;

    virtual bool Finished() const noexcept { return finished; }
    // [audio] Moves the source position (a loop jump); the filter and ring history stay.
    virtual void SetTargetPos(double position) noexcept;
    // [audio] The sample frame at which playback ends (the voice's fetch sets it every block).
    virtual void SetEndPos(int end) noexcept
    {
        if (end != endPos)
            ahead.drop(); // they were fetched up to the old end
        endPos = end;
    }
    // [audio] Render count frames of every channel of the voice's sample into
    // outputs[c][offset ...]; ratio is source frames per output frame, pitchMod null or one
    // ratio factor per output frame (entries past 511 are not read). On return count holds the
    // trailing frames the sample's end left unrendered (0 while it continues).
    virtual void FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& count,
                                         int offset);
    virtual void FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs,
                                            const float* pitchMod, float ratio, int& count, int offset) = 0;
    virtual void FillBufferFast_fwd(BProcessData& data, BVoice* voice, float** outputs, int& count, int offset);

    // One cascade section: y = x + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2].
    struct Section {
        float b1, b2, a1, a2;
    };
    // A block form's states, in its order (zeros: the cascade at rest).
    struct BlockState {
        alignas(64) float lanes[16];
    };
    // A cascade of sections in block form: 16 consecutive outputs at once, one per vector lane,
    // and the states after them, each a sum over the block's inputs and the states before it. The
    // coefficients (the cascade's responses to each input and state over a block, and the states
    // they leave after 1 to 16 samples) are worked out in double and rounded once. The recursion
    // then waits for the states once a block, through a multiply and a few additions, instead of
    // once a sample and section (MachineCascadesStayWithTheDoubleCascade bounds the error); the
    // same results in every instruction set (separate multiplies and additions, a fixed order).
    // Each section keeps two states in transposed direct form II (y = x + s1, then
    // s1 = b1 x + a1 y + s2 and s2 = b2 x + a2 y); the block form keeps s1 of every section, then
    // s2 of the first M (the rest have b2 = a2 = 0, so s2 = 0), then zeros.
    // W floats in one vector of the fill's instruction set (4 SSE2, 8 AVX2, 16 AVX-512): a block
    // of 16 lanes is 16 / W of them, with the same arithmetic in every lane whatever W.
    using Vector4 = float __attribute__((vector_size(16)));
    using Vector8 = float __attribute__((vector_size(32)));
    using Vector16 = float __attribute__((vector_size(64)));
    template <int W>
    using VectorOf = std::conditional_t<W == 4, Vector4, std::conditional_t<W == 8, Vector8, Vector16>>;
    // Loads and stores of the vectors of W floats at p (no alignment needed).
    template <class V>
    [[gnu::always_inline]] static void LoadVector(V& v, const float* p) noexcept
    {
        __builtin_memcpy(&v, p, sizeof(v));
    }
    template <class V>
    [[gnu::always_inline]] static void StoreVector(float* p, const V& v) noexcept
    {
        __builtin_memcpy(p, &v, sizeof(v));
    }

    template <int N, int M>
    class CascadeBlocks {
        static_assert(N >= 1 && N <= 8 && M >= 0 && M <= N, "at most 16 states");

    public:
        static constexpr int kLanes = 16;
        static constexpr int kStates = N + M;
        static_assert(sizeof(BlockState) == sizeof(float) * kLanes);

        CascadeBlocks(const Section (&k)[N], float gain) noexcept
        {
            for (int i = M; i < N; ++i)
                assert(k[i].b2 == 0.0f && k[i].a2 == 0.0f && "a section past M with a second state");
            // The cascade in double, stepped from one state or input at a time.
            auto run = [&k, gain](double (&s)[2 * N], const double* x, int count, double* y, auto&& after) {
                for (int n = 0; n < count; ++n) {
                    double v = x[n];
                    for (int i = 0; i < N; ++i) {
                        const double out = v + s[i];
                        s[i] = double{k[i].b1} * v + double{k[i].a1} * out + s[N + i];
                        s[N + i] = double{k[i].b2} * v + double{k[i].a2} * out;
                        v = out;
                    }
                    y[n] = v * gain;
                    after(n + 1, s);
                }
            };
            for (int m = 1, at = 0; m <= kLanes; ++m) {
                nextAt_[m] = at;
                at += m + kStates;
            }
            const double zeros[kLanes] = {};
            for (int j = 0; j < kLanes; ++j) {
                double s[2 * N] = {};
                double x[kLanes] = {};
                double y[kLanes];
                x[j] = 1.0;
                run(s, x, kLanes, y, [&](int m, const double(&st)[2 * N]) {
                    if (m > j)
                        StoreStates(next_[nextAt_[m] + j], st);
                });
                for (int n = 0; n < kLanes; ++n)
                    input_[j][n] = static_cast<float>(y[n]);
            }
            for (int i = 0; i < kStates; ++i) {
                double s[2 * N] = {};
                s[i] = 1.0; // lane i is s1 of section i below N, s2 of section i - N above
                double y[kLanes];
                run(s, zeros, kLanes, y, [&](int m, const double(&st)[2 * N]) {
                    StoreStates(next_[nextAt_[m] + m + i], st);
                });
                for (int n = 0; n < kLanes; ++n)
                    state_[i][n] = static_cast<float>(y[n]);
            }
            // A short block's rows for its states (lanes below kStates) and outputs (the m lanes
            // from kStates on) in one vector.
            for (int m = 1, at = 0; m <= kPacked; ++m) {
                packedAt_[m] = at;
                for (int r = 0; r < m + kStates; ++r, ++at) {
                    const float* const out = r < m ? input_[r] : state_[r - m];
                    for (int l = 0; l < kLanes; ++l)
                        packed_[at][l] = l < kStates       ? next_[nextAt_[m] + r][l]
                                         : l < kStates + m ? out[l - kStates]
                                                           : 0.0f;
                }
            }
        }

        // A block's states in vectors of W floats, held between blocks by the caller.
        template <int W>
        struct States {
            VectorOf<W> v[kLanes / W];
        };
        template <int W>
        [[gnu::always_inline]] static void Load(States<W>& S, const BlockState& s) noexcept
        {
            for (int q = 0; q < kLanes / W; ++q)
                LoadVector(S.v[q], s.lanes + q * W);
        }
        template <int W>
        [[gnu::always_inline]] static void Store(BlockState& s, const States<W>& S) noexcept
        {
            for (int q = 0; q < kLanes / W; ++q)
                StoreVector(s.lanes + q * W, S.v[q]);
        }

        // The cascade over count samples of x into y (which may be x), from and into state s, in
        // vectors of W floats.
        template <int W>
        [[gnu::always_inline]] void Run(const float* x, float* y, int count, BlockState& s) const noexcept
        {
            States<W> S;
            Load(S, s);
            int at = 0;
            for (; at + kLanes <= count; at += kLanes)
                Block<W, true>(x + at, y + at, kLanes, S);
            if (at < count)
                Block<W, false>(x + at, y + at, count - at, S);
            Store(s, S);
        }
        // One block of Run: m <= 16 samples.
        template <int W>
        [[gnu::always_inline]] void Step(const float* x, float* y, int m, States<W>& S) const noexcept
        {
            if (m == kLanes)
                Block<W, true>(x, y, kLanes, S);
            else
                Block<W, false>(x, y, m, S);
        }

    private:
        void StoreStates(float (&to)[kLanes], const double (&s)[2 * N]) noexcept
        {
            for (float& v : to)
                v = 0.0f;
            for (int i = 0; i < N; ++i)
                to[i] = static_cast<float>(s[i]);
            for (int i = 0; i < M; ++i)
                to[N + i] = static_cast<float>(s[N + i]);
        }
        // The outputs of m <= 16 samples from x (Full: m is 16) into y and the states after them.
        // Each sum is split in four by the term's index and taken pairwise, so that no chain of
        // additions is long; the next block waits for the states through one multiply and a few
        // additions. The states come first, then the outputs (fewer vectors live at once).
        template <int W, bool Full>
        [[gnu::always_inline]] void Block(const float* x, float* y, int m, States<W>& S) const noexcept
        {
            using V = VectorOf<W>;
            constexpr int Q = kLanes / W;
            if constexpr (Full)
                m = kLanes;
            const float(*const next)[kLanes] = next_ + nextAt_[m];
            // A full block's inputs are read before its first outputs are written (y may be x); a
            // shorter block's outputs are written after the last read.
            float full[Full ? kLanes : 1];
            if constexpr (Full)
                __builtin_memcpy(full, x, sizeof(full));
            const float* const in = Full ? full : x;
            float s[kLanes];
            for (int q = 0; q < Q; ++q)
                StoreVector(s + q * W, S.v[q]);
            // In 512-bit vectors GCC permutes each state out of the vector through an index
            // vector, which with many states it reloads from the stack every block (a full load
            // and a shuffle per state). From eight states on (the MPC60's filters) each state takes
            // its shortest route instead (BroadcastStatesShort): the next block waits for them, and
            // filter A's two fixed shuffles a state and filter B's broadcasts from memory took
            // longer (about 1.3 % slower at 44.1 and 96 kHz). With fewer the index vectors stay in
            // registers.
            constexpr bool kShuffled = W == 16 && kStates >= 8;
            V b[kStates];
            if constexpr (kShuffled)
                BroadcastStatesShort(S.v[0], b);
            // The states' copy held in memory: without it, with ten states or more (filter B)
            // GCC hoists the coefficients' loads out of the loop over blocks and spills them to
            // the stack (about 12 % slower at 44.1 kHz).
            if constexpr (W == 16 && kStates > 9)
                __asm__("" : "+m"(s));
            if constexpr (W == 16 && !Full && kPacked > 0) {
                if (m <= kPacked) {
                    if constexpr (kShuffled)
                        PackedBlock(in, y, m, S.v[0], b);
                    else
                        PackedBlock(in, y, m, S.v[0], s);
                    return;
                }
            }
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q) {
                V u[4] = {}, t[4] = {};
#pragma GCC unroll 16
                for (int j = 0; j < kLanes; ++j) {
                    if (j >= m)
                        break;
                    V c;
                    LoadVector(c, next[j] + q * W);
                    const V p = c * in[j];
                    u[j & 3] = j < 4 ? p : u[j & 3] + p;
                }
#pragma GCC unroll 16
                for (int i = 0; i < kStates; ++i) {
                    V c;
                    LoadVector(c, next[m + i] + q * W);
                    V p;
                    if constexpr (kShuffled)
                        p = c * b[i];
                    else
                        p = c * s[i];
                    t[i & 3] = i < 4 ? p : t[i & 3] + p;
                }
                S.v[q] = ((u[0] + u[1]) + (u[2] + u[3])) + ((t[0] + t[1]) + (t[2] + t[3]));
            }
            alignas(64) float out[kLanes];
            float* const to = Full ? y : out;
#pragma GCC unroll 4
            for (int q = 0; q < Q; ++q) {
                V o[4] = {};
#pragma GCC unroll 16
                for (int j = 0; j < kLanes; ++j) {
                    if (j >= m)
                        break;
                    V c;
                    LoadVector(c, input_[j] + q * W);
                    const V p = c * in[j];
                    o[j & 3] = j < 4 ? p : o[j & 3] + p;
                }
#pragma GCC unroll 16
                for (int i = 0; i < kStates; ++i) {
                    V c;
                    LoadVector(c, state_[i] + q * W);
                    V p;
                    if constexpr (kShuffled)
                        p = c * b[i];
                    else
                        p = c * s[i];
                    o[i & 3] = o[i & 3] + p;
                }
                const V sum = (o[0] + o[1]) + (o[2] + o[3]);
                if constexpr (W == 16 && !Full)
                    StoreFirst(y, sum, m); // from the register, not through `out`
                else
                    StoreVector(to + q * W, sum);
            }
            if constexpr (!Full && W != 16)
                CopyShort(y, out, m);
        }
        // Block<16, false> for a block short enough that its states and outputs fit one vector
        // (the MPC60's filter A ends a 44.1 kHz call with 3 or 4 samples): every lane's products
        // and sums in Block's order, the outputs' running sums taking the state terms onto the
        // input terms and the states' kept apart, so that about half the multiplies and a third
        // of the additions go (about 1.5 % of the MPC60's time at 44.1 kHz).
        template <class State>
        __attribute__((target("avx512f"))) void PackedBlock(const float* in, float* y, int m, Vector16& S,
                                                            const State& st) const noexcept
        {
            static_assert(kStates >= 4);
            const float(*const rows)[kLanes] = packed_ + packedAt_[m];
            const auto outs = static_cast<__mmask16>(((1u << m) - 1u) << kStates);
            const auto states = static_cast<__mmask16>((1u << kStates) - 1u);
            Vector16 u[4] = {}, o[4];
#pragma GCC unroll 16
            for (int j = 0; j < kLanes; ++j) {
                if (j >= m)
                    break;
                Vector16 c;
                LoadVector(c, rows[j]);
                const Vector16 p = c * in[j];
                u[j & 3] = j < 4 ? p : u[j & 3] + p;
            }
#pragma GCC unroll 16
            for (int i = 0; i < kStates; ++i) {
                Vector16 c;
                LoadVector(c, rows[m + i]);
                const Vector16 p = c * st[i];
                if (i < 4)
                    o[i] = (Vector16)_mm512_mask_add_ps((__m512)p, outs, (__m512)u[i], (__m512)p);
                else
                    o[i & 3] = o[i & 3] + p;
            }
            const Vector16 sum = (o[0] + o[1]) + (o[2] + o[3]);
            const Vector16 inputs = (u[0] + u[1]) + (u[2] + u[3]);
            S = (Vector16)_mm512_mask_add_ps((__m512)sum, states, (__m512)inputs, (__m512)sum);
            constexpr __mmask16 kAll = 0xFFFF;
            StoreFirst(y, (Vector16)_mm512_maskz_alignr_epi32(kAll, _mm512_setzero_si512(), (__m512i)S, kStates), m);
        }
        // The first m < 16 lanes of v into y, in one masked store.
        __attribute__((target("avx512f"))) static void StoreFirst(float* y, const Vector16& v, int m) noexcept
        {
            _mm512_mask_storeu_ps(y, static_cast<__mmask16>((1u << m) - 1u), reinterpret_cast<__m512>(v));
        }
        // Every state of v in all lanes of b[i] by the shortest route to each: the first
        // broadcast from the low lane, the rest of the first quarter moved there first (about 4
        // cycles), the others by one permute each (about 4.5; a quarter's shuffle after the
        // in-quarter one took about 6.5, a store and a broadcast load longer still).
        [[gnu::always_inline]] static void BroadcastStatesShort(const Vector16& v, Vector16 (&b)[kStates]) noexcept
        {
            BroadcastStatesShortOf(v, b, std::make_integer_sequence<int, kStates>{});
        }
        template <int... i>
        __attribute__((target("avx512f"))) static void BroadcastStatesShortOf(const Vector16& v,
                                                                             Vector16 (&b)[kStates],
                                                                             std::integer_sequence<int, i...>) noexcept
        {
            // The zero-masked forms: the plain ones' undefined sources draw GCC's uninitialised-use
            // warnings under the fill's optimize attribute.
            constexpr __mmask16 kAll = 0xFFFF;
            const __m512 x = (__m512)v;
            const auto low = (__m128)__builtin_shufflevector(v, v, 0, 1, 2, 3);
            ((b[i] = (Vector16)(i == 0   ? _mm512_maskz_broadcastss_ps(kAll, low)
                                : i < 4 ? _mm512_maskz_broadcastss_ps(kAll, _mm_permute_ps(low, (i & 3) * 0x55))
                                        : _mm512_maskz_permutexvar_ps(kAll, _mm512_set1_epi32(i), x))),
             ...);
        }
        static constexpr int kPacked = kLanes - kStates; // the longest packed short block
        static constexpr int kPackedRows = kPacked * (kPacked + 1) / 2 + kPacked * kStates;
        alignas(64) float packed_[kPackedRows > 0 ? kPackedRows : 1][kLanes];
        int packedAt_[kPacked + 1] = {};
        alignas(64) float input_[kLanes][kLanes];
        alignas(64) float state_[kStates][kLanes];
        alignas(64) float next_[kLanes * (kLanes + 1) / 2 + kLanes * kStates][kLanes];
        int nextAt_[kLanes + 1] = {};
    };

    std::int32_t GetEndPos() const noexcept { return endPos; }
    bool NeedsClearing() const noexcept { return needsClearing; }

    // The hardware's integer conversions: floor as x - 0.5 rounded to nearest, ties to even (so
    // an odd integer gives one less), and plain rounding to nearest.
    // Both are the processor's conversion in its default rounding mode; values outside int give
    // INT_MIN.
    static int Floor(float x) noexcept { return _mm_cvt_ss2si(_mm_set_ss(x - 0.5f)); }
    static int Floor(double x) noexcept { return _mm_cvtsd_si32(_mm_set_sd(x - 0.5)); }
    static int Nearest(float x) noexcept { return _mm_cvt_ss2si(_mm_set_ss(x)); }
    // Floor(x) as a float, for the phases' serial chains: below 2^22 x - 0.5 rounded to an
    // integer in the default rounding mode, ties to even (like the conversion), in one rounding
    // instruction where the fill's instruction set has one, instead of a round trip through int.
    // Larger values and NaN go through Floor (INT_MIN for NaN). Truncating the result gives
    // Floor(x) in every case. (Just below 0.5 it is -0 where the additions gave +0: either
    // subtracted from a phase that is not -0 leaves the same phase.)
    static float FloorAsFloat(float x) noexcept
    {
        const float d = x - 0.5f;
        if (!(std::fabs(d) < 4194304.0f)) [[unlikely]]
            return static_cast<float>(Floor(x));
        return std::nearbyint(d);
    }
    static int Truncate(float integral) noexcept { return _mm_cvtt_ss2si(_mm_set_ss(integral)); }
    // Four-point cubic Hermite (Catmull-Rom) between p1 and p2.
    static float Hermite(float p0, float p1, float p2, float p3, float g) noexcept
    {
        const float g2 = g * g;
        const float g3 = g2 * g;
        return p1 * (2.0f * g3 - 3.0f * g2 + 1.0f) - p2 * (2.0f * g3 - 3.0f * g2) + (p2 - p0) * 0.5f * (g3 - 2.0f * g2 + g) +
               (p3 - p1) * 0.5f * (g3 - g2);
    }

protected:
    // An output frame of a run: its four history taps (its fraction lies in an array of its own,
    // read four or more at once).
    struct OutFrame {
        int tap[4];
    };
    // Hermite over four points at once, with Hermite's arithmetic in every lane.
    static __m128 Hermite4(__m128 p0, __m128 p1, __m128 p2, __m128 p3, __m128 g) noexcept
    {
        const __m128 g2 = _mm_mul_ps(g, g);
        const __m128 g3 = _mm_mul_ps(g2, g);
        const __m128 t = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), g3), _mm_mul_ps(_mm_set1_ps(3.0f), g2));
        const __m128 a = _mm_mul_ps(p1, _mm_add_ps(t, _mm_set1_ps(1.0f)));
        const __m128 b = _mm_mul_ps(p2, t);
        const __m128 c = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(p2, p0), _mm_set1_ps(0.5f)),
                                    _mm_add_ps(_mm_sub_ps(g3, _mm_mul_ps(_mm_set1_ps(2.0f), g2)), g));
        const __m128 d = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(p3, p1), _mm_set1_ps(0.5f)), _mm_sub_ps(g3, g2));
        return _mm_add_ps(_mm_add_ps(_mm_sub_ps(a, b), c), d);
    }
    // Hermite reads of history h at points (four taps, as OutFrame), four
    // points at a time: to[i] = map(Hermite(...)), where map takes and returns four values.
    // Consecutive: every point's taps follow each other (tap[k] = tap[0] + k, and only tap[0] is
    // read), so that a point's four are one load and four points' a transpose, instead of sixteen
    // loads and lane inserts (the output frames' reads, a tenth of the SP1200's time at 44.1 kHz).
    // Descending: they follow each other downwards (tap[k] = tap[0] - k), the load at tap[3].
    // The points' fractions lie in an array of their own (one load for four).
    template <bool Consecutive = false, bool Descending = false, class Point, class Map>
    static void HermiteReads(const float* h, const Point* points, int count, float* to, Map&& map,
                             const float* fractions) noexcept
    {
        static_assert(Consecutive || !Descending);
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const Point* q = points + i;
            const __m128 g = _mm_loadu_ps(fractions + i);
            if constexpr (Descending) {
                __m128 t0 = _mm_loadu_ps(h + q[0].tap[0] - 3);
                __m128 t1 = _mm_loadu_ps(h + q[1].tap[0] - 3);
                __m128 t2 = _mm_loadu_ps(h + q[2].tap[0] - 3);
                __m128 t3 = _mm_loadu_ps(h + q[3].tap[0] - 3);
                _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
                _mm_storeu_ps(to + i, map(Hermite4(t3, t2, t1, t0, g)));
            } else if constexpr (Consecutive) {
                __m128 t0 = _mm_loadu_ps(h + q[0].tap[0]);
                __m128 t1 = _mm_loadu_ps(h + q[1].tap[0]);
                __m128 t2 = _mm_loadu_ps(h + q[2].tap[0]);
                __m128 t3 = _mm_loadu_ps(h + q[3].tap[0]);
                _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
                _mm_storeu_ps(to + i, map(Hermite4(t0, t1, t2, t3, g)));
            } else {
                auto tap = [h, q](int k) {
                    return _mm_setr_ps(h[q[0].tap[k]], h[q[1].tap[k]], h[q[2].tap[k]], h[q[3].tap[k]]);
                };
                _mm_storeu_ps(to + i, map(Hermite4(tap(0), tap(1), tap(2), tap(3), g)));
            }
        }
        for (; i < count; ++i) {
            const Point& q = points[i];
            auto tap = [h, &q](int k) {
                return Descending ? h[q.tap[0] - k] : Consecutive ? h[q.tap[0] + k] : h[q.tap[k]];
            };
            _mm_store_ss(to + i, map(_mm_set_ss(Hermite(tap(0), tap(1), tap(2), tap(3), fractions[i]))));
        }
    }
    // HermiteReads<true, Descending> eight points at a time for the AVX2 and AVX-512 fills,
    // fractions in their own array, quantised to 12 bits (as the MPC60's clock reads) or not: the
    // same arithmetic in every lane, the rest four at a time.
    template <bool Descending, bool Quantised, class Point>
    __attribute__((target("avx2"))) static void HermiteReadsConsecutive8(const float* h, const Point* points,
                                                                         const float* fractions, int count,
                                                                         float* to) noexcept
    {
        constexpr int kFirst = Descending ? -3 : 0;
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const Point* q = points + i;
            // Points k and k + 4 in the halves of one vector (no lambda: it would lose the target).
#define BVINTAGE_PAIR(k)                                                                                    \
    _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(h + q[k].tap[0] + kFirst)),                    \
                         _mm_loadu_ps(h + q[(k) + 4].tap[0] + kFirst), 1)
            const __m256 r0 = BVINTAGE_PAIR(0), r1 = BVINTAGE_PAIR(1), r2 = BVINTAGE_PAIR(2), r3 = BVINTAGE_PAIR(3);
#undef BVINTAGE_PAIR
            // Each half's 4 x 4 transpose: t[j] holds element j of every point's load.
            const __m256 u0 = _mm256_unpacklo_ps(r0, r1), u1 = _mm256_unpackhi_ps(r0, r1);
            const __m256 u2 = _mm256_unpacklo_ps(r2, r3), u3 = _mm256_unpackhi_ps(r2, r3);
            const __m256 t0 = _mm256_shuffle_ps(u0, u2, 0x44), t1 = _mm256_shuffle_ps(u0, u2, 0xEE);
            const __m256 t2 = _mm256_shuffle_ps(u1, u3, 0x44), t3 = _mm256_shuffle_ps(u1, u3, 0xEE);
            const __m256 p0 = Descending ? t3 : t0, p1 = Descending ? t2 : t1;
            const __m256 p2 = Descending ? t1 : t2, p3 = Descending ? t0 : t3;
            const __m256 g = _mm256_loadu_ps(fractions + i);
            const __m256 g2 = _mm256_mul_ps(g, g);
            const __m256 g3 = _mm256_mul_ps(g2, g);
            const __m256 t =
                _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), g3), _mm256_mul_ps(_mm256_set1_ps(3.0f), g2));
            const __m256 a = _mm256_mul_ps(p1, _mm256_add_ps(t, _mm256_set1_ps(1.0f)));
            const __m256 b = _mm256_mul_ps(p2, t);
            const __m256 c =
                _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(p2, p0), _mm256_set1_ps(0.5f)),
                              _mm256_add_ps(_mm256_sub_ps(g3, _mm256_mul_ps(_mm256_set1_ps(2.0f), g2)), g));
            const __m256 d = _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(p3, p1), _mm256_set1_ps(0.5f)),
                                           _mm256_sub_ps(g3, g2));
            const __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(a, b), c), d);
            if constexpr (Quantised) {
                const __m256i n = _mm256_cvtps_epi32(_mm256_mul_ps(v, _mm256_set1_ps(2048.0f)));
                _mm256_storeu_ps(to + i, _mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(1.0f / 2048.0f)));
            } else {
                _mm256_storeu_ps(to + i, v);
            }
        }
        HermiteReads<true, Descending>(
            h, points + i, count - i, to + i,
            [](__m128 v) {
                if constexpr (!Quantised)
                    return v;
                const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(2048.0f)));
                return _mm_mul_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(1.0f / 2048.0f));
            },
            fractions + i);
    }
    // Index of the d-th newest entry (d modulo the ring) of a run's history: the ring's
    // kRingSize entries followed by `written` new ones.
    static int NewestInRun(int written, unsigned d) noexcept
    {
        return kRingSize + written - 1 - static_cast<int>(d & (kRingSize - 1));
    }
    // Four NewestInRun(written, d0 + k * Dir) for k = 0..3 (Dir 1 or -1) into to[0..3] at once,
    // indexes above `limit` replaced by `silent`.
    template <int Dir>
    static void NewestInRun4(int* to, int written, unsigned d0, int limit = INT_MAX, int silent = 0) noexcept
    {
        static_assert(Dir == 1 || Dir == -1);
        const __m128i k = _mm_setr_epi32(0, Dir, 2 * Dir, 3 * Dir);
        const __m128i d = _mm_and_si128(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(d0)), k),
                                        _mm_set1_epi32(kRingSize - 1));
        const __m128i at = _mm_sub_epi32(_mm_set1_epi32(kRingSize + written - 1), d);
        const __m128i over = _mm_cmpgt_epi32(at, _mm_set1_epi32(limit));
        const __m128i taps = _mm_or_si128(_mm_and_si128(over, _mm_set1_epi32(silent)), _mm_andnot_si128(over, at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), taps);
    }
    // Copies count < 16 floats in two overlapping copies of fixed size: where count varies, GCC
    // made the copy a call to memcpy (about 4 % of the MPC60's time at 96 kHz).
    [[gnu::always_inline]] static void CopyShort(float* to, const float* from, int count) noexcept
    {
        auto copy = [to, from](int at, auto bytes) {
            __builtin_memcpy(to + at, from + at, decltype(bytes)::value);
        };
        if (count >= 8) {
            copy(0, std::integral_constant<int, 32>{});
            copy(count - 8, std::integral_constant<int, 32>{});
        } else if (count >= 4) {
            copy(0, std::integral_constant<int, 16>{});
            copy(count - 4, std::integral_constant<int, 16>{});
        } else if (count >= 2) {
            copy(0, std::integral_constant<int, 8>{});
            copy(count - 2, std::integral_constant<int, 8>{});
        } else if (count == 1) {
            copy(0, std::integral_constant<int, 4>{});
        }
    }
    // CopyFloats in a fill with vectors of W floats, for W 16 sixteen at a time, the last sixteen
    // overlapping: in stores that hold each of the Hermite reads' loads whole (CopyFloats' four-wide
    // stores measured 5-7 % slower), and inline (the empty asm keeps GCC from making the loop a
    // call to memcpy, about 2 % slower for the MPC60).
    template <int W>
    [[gnu::always_inline]] static void CopyFloatsIn(float* to, const float* from, int count) noexcept
    {
        if constexpr (W != 16) {
            CopyFloats(to, from, count);
        } else if (count < 16) {
            CopyShort(to, from, count);
        } else {
            Vector16 v;
            for (int i = 0; i + 16 <= count; i += 16) {
                __asm__("" : "+r"(i));
                LoadVector(v, from + i);
                StoreVector(to + i, v);
            }
            if (count % 16 != 0) {
                LoadVector(v, from + count - 16);
                StoreVector(to + count - 16, v);
            }
        }
    }
    // Copies count floats four at a time: the runs' copies are a few dozen floats, for which a
    // string move's start-up costs more than the copy.
    static void CopyFloats(float* to, const float* from, int count) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
        for (; i < count; ++i)
            to[i] = from[i];
    }
    BVintageMachine() noexcept = default;

    // What one render call works with: the voice's sample and cache, its channels and the
    // render thread's fetch buffers.
    struct Call {
        const BSample* sample = nullptr;
        BPCMCache* cache = nullptr;
        int channels = 0;
        float* fetch[kMaxChannels] = {};
        // What FetchChunk's valid frames are read from: the fetch buffers, or (for a caller that
        // sets readsAhead and reads them only until the next fetch) frames kept ahead, uncopied.
        const float* in[kMaxChannels] = {};
        bool readsAhead = false; // set before BeginCall
        // Whether the sample may be read ahead at all (BeginCall sets it for a caller that reads
        // ahead: the fill changes none of it).
        bool aheadReadable = false;
    };
    // False when there is nothing to render (no frames, outputs or engine rate) or nothing to
    // render from (no voice, sample, cache or sample rate). Otherwise sets N to the call's output
    // frames (count, at most a block) and takes the fetch buffers (scratch channels of `data`;
    // FetchChunk zeroes what it leaves). Inline, as EndCall: as calls, the two cost a call of a few
    // dozen frames about 1 %.
    bool BeginCall(BProcessData& data, BVoice* voice, float** outputs, int count, Call& call, int& N) const noexcept
    {
        N = std::min(count, EngineConfig::kMaxBlockFrames);
        if (N <= 0 || outputs == nullptr || !(sampleRate > 0.0f))
            return false;
        if (voice == nullptr || voice->sample == nullptr || voice->pcmCache == nullptr ||
            voice->sample->sampleRate <= 0)
            return false;
        call.sample = voice->sample;
        call.cache = voice->pcmCache;
        call.channels = std::clamp(call.sample->numChannels, 0, kMaxChannels);
        for (int c = 0; c < call.channels; ++c)
            call.fetch[c] = data.ScratchChannel(c);
        call.aheadReadable = call.readsAhead && call.channels <= kAheadChannels &&
                             !call.sample->IsStreamedFromDisk() && !call.cache->noData &&
                             !call.cache->ReadsReversed();
        return true;
    }
    // Ends a render call: the voice's playback position follows the source, count gets pending.
    void EndCall(BVoice* voice, int& count, int pending) const noexcept
    {
        if (voice != nullptr)
            voice->playbackPosition.Store(sourcePos.frame, sourcePos.fraction);
        count = pending;
    }
    // Fetches B frames at ratio R (times the chunk's share of pitchMod) from the source position
    // into the fetch buffers, runs the end test and zeroes what the sample did not give; returns
    // the shortfall. n and N: the call's fetch and output frame counts, done the outputs so far.
    int FetchChunk(BProcessData& data, BVoice* voice, Call& call, int B, float R, const float* pitchMod, int N, int n,
                   int done) noexcept;
    // FetchChunk for a caller that reads ahead, inline where the frames kept ahead hold the whole
    // chunk and it ends short of the end position (a call takes a few dozen frames, and the call
    // and FetchChunk's tests cost about as much as the fetch): the same state and result.
    [[gnu::always_inline]] int FetchChunkAhead(BProcessData& data, BVoice* voice, Call& call, int B, float R,
                                               const float* pitchMod, int N, int n, int done) noexcept
    {
        if (call.aheadReadable && R == 0.5f && pitchMod == nullptr && B > 0 && B <= ahead.count - ahead.at &&
            B <= kChunkFrames && !finished && ahead.sample == call.sample && ahead.cache == call.cache &&
            ahead.fadeStart == call.cache->fadeStart && ahead.fadeEnd == call.cache->fadeEnd &&
            (sourcePos.fraction == 0.0f || sourcePos.fraction == 0.5f)) {
            const std::int64_t halves = 2 * std::int64_t{sourcePos.frame} + (sourcePos.fraction != 0.0f ? 1 : 0) + B;
            const auto frame = static_cast<std::int32_t>(halves >> 1);
            if (frame < endPos) { // the position's fraction is 0 or 0.5: short of the end
                for (int c = 0; c < call.channels; ++c)
                    call.in[c] = ahead.frames[c] + ahead.at;
                ahead.at += B;
                sourcePos.Store(frame, (halves & 1) != 0 ? 0.5f : 0.0f);
                return 0;
            }
        }
        return FetchChunk(data, voice, call, B, R, pitchMod, N, n, done);
    }
    // The fetched frame i of channel c, 0 past the buffer.
    static float Fetched(const Call& call, int c, int i) noexcept;
    // One input step at the fetch rate: advances phi by step over the frames it passes. While
    // the sample goes on, the step stops at the chunk's valid frames and keeps the rest of the
    // phase for the next chunk. Adds the frames taken to consumed and returns them. The phase's
    // rounding stays in float (FloorAsFloat), a shorter chain than through int and the same
    // result.
    int StepInput(float& phi, float step, int valid, int& consumed) const noexcept
    {
        phi += step;
        const float whole = FloorAsFloat(phi);
        int e = Truncate(whole);
        phi -= whole;
        if (valid - consumed < e && !finished) {
            const int cut = std::max(0, valid - consumed);
            phi += static_cast<float>(e - cut);
            e = cut;
        }
        e = std::max(e, 0);
        consumed += e;
        return e;
    }
    // The arguments a machine's per-call rates were worked out for. Take stores new ones and says
    // whether they differ from the last, bit for bit (so a NaN pitch matches itself).
    struct RatesKey {
        float ratio = 0.0f, sr = 0.0f, fs = 0.0f;
        bool set = false;
        bool Take(float newRatio, float newSr, float newFs) noexcept
        {
            auto same = [](float a, float b) {
                return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
            };
            if (set && same(ratio, newRatio) && same(sr, newSr) && same(fs, newFs))
                return false;
            ratio = newRatio;
            sr = newSr;
            fs = newFs;
            set = true;
            return true;
        }
    };
    // StepInput's phase in integers, for the runs' serial loops, where its chain of float
    // additions and roundings ran every frame (the SP1200 at 44.1 kHz about 13 % faster without
    // it). Where the increment and the phase lie on the grid of the binade of 1 + increment, every
    // addition is exact and the phase is the absolute clock's fraction (ties aside): a frame is an
    // integer addition and a mask, with StepInput's results bit for bit. An increment in the
    // binade below that one (any increment from 0.5 on) lies on the grid of its own binade, half
    // as fine: the clock then counts in those units and rounds a sum that reaches the upper
    // binade to two of them, ties to even, as the float addition does. Prepare or Begin fails
    // off the grid (the float form then runs), and a cut at the chunk's valid frames leaves it
    // (the rest of the run goes on in float).
    struct InputClock {
        std::int64_t at = 0;    // the absolute clock, in grid units
        std::int64_t taken = 0; // the whole frames it has passed, in grid units (a multiple of one)
        std::int64_t step = 0;
        std::int64_t one = 0;
        int shift = 0;
        bool rounds = false; // sums from 2^24 units on round to two units
        float unit = 0.0f;
        float scale = 0.0f;

        // Whether the increment has a grid (> 0, on the grid of the binade of 1 + it or, from the
        // binade below it on, of its own); once a call.
        bool Prepare(float stepIn) noexcept
        {
            if (!(stepIn > 0.0f && stepIn < 1048576.0f))
                return false;
            // The exponent and the powers of two from the bits: libm's ilogb and ldexp stay calls,
            // which cost a few per cent of a 32-frame render call.
            auto power = [](int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); };
            const double sum = 1.0 + static_cast<double>(stepIn);
            int e = static_cast<int>((std::bit_cast<std::uint64_t>(sum) >> 52) & 0x7ff) - 1023 - 23;
            if (e > -1 || e < -40)
                return false; // 0.5 off the grid
            double s = static_cast<double>(stepIn) * power(-e);
            rounds = s != std::floor(s) && static_cast<double>(stepIn) >= power(e + 22);
            if (rounds) {
                // The sums lie in the binade of the increment or the one above (from 2^24 units).
                e -= 1;
                s *= 2.0;
            }
            const double u = power(e);
            shift = -e;
            one = std::int64_t{1} << shift;
            step = static_cast<std::int64_t>(s);
            unit = static_cast<float>(u);
            scale = static_cast<float>(one);
            return s == std::floor(s) && one + step < (std::int64_t{1} << (rounds ? 25 : 24));
        }
        // Whether phi lies on the prepared grid (phi in [0, 1]); the clock then starts at it.
        bool Begin(float phi) noexcept
        {
            if (!(phi >= 0.0f && phi <= 1.0f))
                return false;
            const float p = phi * scale;
            at = static_cast<std::int64_t>(p);
            taken = 0;
            return static_cast<float>(at) == p;
        }
        float Phase() const noexcept { return static_cast<float>(at - taken) * unit; }
        // A step that is not cut: the whole frames it passes (Rounds: rounds, known to the
        // caller).
        template <bool Rounds>
        int Step() noexcept
        {
            at += step;
            if constexpr (Rounds) {
                // An odd sum from 2^24 units on lies halfway between two floats: to the one whose
                // half is even (taken is a multiple of four units, so at's low bits are the sum's).
                const std::int64_t odd = at & static_cast<std::int64_t>(at - taken >= (std::int64_t{1} << 24));
                at += 2 * (odd & (at >> 1)) - odd;
            }
            std::int64_t whole = at & ~(one - 1);
            if (whole == at) [[unlikely]] {
                // The sum is an integer: the rounding's tie goes to the even one below it.
                if ((((at - taken) >> shift) & 1) != 0)
                    whole -= one;
            }
            const int e = static_cast<int>((whole - taken) >> shift);
            taken = whole;
            return e;
        }
        // How many of the next `limit` steps pass at most min(room, end) frames in all (a tie
        // only takes fewer): steps that neither a cut at `room` frames nor an end at `end` can
        // reach, which then need no test for either.
        int FreeSteps(int limit, int room, int end) const noexcept
        {
            const std::int64_t most = std::min(room, end);
            if (most < 0 || limit <= 0)
                return 0;
            // k steps from here pass at most (at - taken + k step) >> shift frames, or with the
            // rounding (at - taken + k (step + 1)) >> shift.
            const std::int64_t k = (((most + 1) << shift) - 1 - (at - taken)) / (step + (rounds ? 1 : 0));
            return static_cast<int>(std::clamp<std::int64_t>(k, 0, limit));
        }
    };
    // A run's free frames (frame(free, rounds) as the machines' schedules take them), the clock's
    // rounding fixed for the whole loop.
    template <class Frame>
    [[gnu::always_inline]] static void RunFreeFrames(const InputClock& c, int free, Frame& frame) noexcept
    {
        if (c.rounds)
            for (int k = 0; k < free; ++k)
                frame(std::true_type{}, std::true_type{});
        else
            for (int k = 0; k < free; ++k)
                frame(std::true_type{}, std::false_type{});
    }
    // StepInput through clock c (Begin true): the same frames and phase, phi kept equal to it.
    // Returns false when the frames were cut (phi then holds the float phase; the clock is spent).
    bool StepInputExact(InputClock& c, float& phi, int valid, int& consumed, int& e) const noexcept
    {
        e = c.rounds ? c.Step<true>() : c.Step<false>();
        phi = c.Phase();
        if (valid - consumed < e && !finished) [[unlikely]] {
            const int cut = std::max(0, valid - consumed);
            phi += static_cast<float>(e - cut);
            e = cut;
            consumed += e;
            return false;
        }
        consumed += e;
        return true;
    }
    std::int32_t endPos = -1;
    bool finished = false;
    bool needsClearing = true;
    BFractionalPos sourcePos;

private:
    // Frames fetched at 0.5 from the source position on, kept between calls: a call takes a few
    // dozen, and the fill's set-up cost about as much again each time. Only a sample held in
    // memory is read ahead (a streamed one's reader would tell the disk side of frames early),
    // by a reader that plays forwards. Whatever moves the source position otherwise (or the end)
    // drops them, and so does a new fade window (the cache bakes its ramp into what it holds).
    static constexpr int kAheadChannels = 2;
    static constexpr int kAheadFrames = 1024;
    struct Ahead {
        alignas(64) float frames[kAheadChannels][kAheadFrames] = {};
        const BSample* sample = nullptr;
        const BPCMCache* cache = nullptr;
        std::int32_t fadeStart = -1, fadeEnd = -1; // the cache's when they were fetched
        int at = 0;         // the next frame to take, at the source position
        int count = 0;      // frames held
        bool ended = false; // the fill stopped at the end position after them
        BFractionalPos end; // the fill's position after them
        void drop() noexcept { count = at = 0; }
    };
    Ahead ahead;
    // FetchChunk's fetch at 0.5 through `ahead`: `left` frames into the fetch buffers, left
    // then holding those the sample's end left; false when a fill failed (as the fill's own).
    bool FetchAhead(BProcessData& data, Call& call, int& left) noexcept;
};
