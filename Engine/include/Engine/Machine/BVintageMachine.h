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
#include "Engine/Voice/BFractionalPos.h"

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

// The AVX2 and AVX-512VL filter pipes' members (undefined at the end).
#define VINTAGE_AVX2 __attribute__((target("avx2")))
#define VINTAGE_AVX2_INLINE __attribute__((target("avx2"))) inline
#define VINTAGE_AVX512VL_INLINE __attribute__((target("avx2,avx512f,avx512vl"))) inline
// A fill compiled for AVX-512VL, with the filter pipes' VL steps taken in. GCC would otherwise
// fuse their multiplies and additions (AVX-512 brings FMA), and the results would depend on
// the processor; clang fuses only within an expression.
#if defined(__clang__)
#define BVINTAGE_FILL_AVX512 __attribute__((target("avx2,avx512f,avx512vl"), flatten))
#else
#define BVINTAGE_FILL_AVX512 __attribute__((target("avx2,avx512f,avx512vl"), optimize("fp-contract=off"), flatten))
#endif

struct BVoice;
struct BPCMCache;
class BSample;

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
    // [audio] The sample frame at which playback ends.
    virtual void SetEndPos(int end) noexcept { endPos = end; }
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
    // State of one section in transposed direct form II (the same transfer function with two
    // states, which keeps a cascade's states in registers).
    struct SectionState {
        float s1, s2;
    };
    // The states are updated from the input and the old s1 rather than from y (b1 x + a1 y =
    // (b1 + a1) x + a1 s1, b2 x + a2 y = (b2 + a2) x + a2 s1), the old s1's term last: the
    // recursion then waits for s1 through one multiply and one addition, where through y it took
    // two additions and a multiply. The same transfer function; the vector forms add in the same
    // order.
    static float Lift1(const Section& k) noexcept { return k.b1 + k.a1; }
    static float Lift2(const Section& k) noexcept { return k.b2 + k.a2; }
    static float RunSection(const Section& k, SectionState& s, float x) noexcept
    {
        const float y = x + s.s1;
        const float s1 = s.s1;
        s.s1 = (s.s2 + Lift1(k) * x) + k.a1 * s1;
        s.s2 = k.a2 * s1 + Lift2(k) * x;
        return y;
    }
    template <int N>
    static float RunCascade(const Section (&k)[N], SectionState (&s)[N], float gain, float x) noexcept
    {
#pragma GCC unroll 16
        for (int i = 0; i < N; ++i)
            x = RunSection(k[i], s[i], x);
        return x * gain;
    }

    // A cascade's coefficients and states with one lane per section, zero past the last, for
    // the vector forms below.
    template <int N>
    struct SectionLanes {
        SectionLanes(const Section (&k)[N], const SectionState (&s)[N]) noexcept
        {
            for (int i = 0; i < N; ++i) {
                c1[i] = Lift1(k[i]);
                c2[i] = Lift2(k[i]);
                a1[i] = k[i].a1;
                a2[i] = k[i].a2;
                s1[i] = s[i].s1;
                s2[i] = s[i].s2;
            }
        }
        alignas(32) float c1[8] = {}, c2[8] = {}, a1[8] = {}, a2[8] = {}, s1[8] = {}, s2[8] = {};
        // A vector of lanes, gathered lane by lane: a vector load of the lanes just written
        // would wait for those stores to retire (they cannot be forwarded to it).
        static __m128 Lanes(const float* p) noexcept { return _mm_setr_ps(p[0], p[1], p[2], p[3]); }
    };

    // A cascade step's new section states (n), taken into s by the sections that hold a sample:
    // all of them while the stream runs through, only t - count < i <= t while it fills or drains.
    template <int N>
    [[gnu::always_inline]] static void TakeNewStates(int t, int count, __m128 n1l, __m128 n1h, __m128 n2l,
                                                     __m128 n2h, __m128& s1l, __m128& s1h, __m128& s2l,
                                                     __m128& s2h) noexcept
    {
        if (t >= N - 1 && t < count) {
            s1l = n1l;
            s1h = n1h;
            s2l = n2l;
            s2h = n2h;
            return;
        }
        const __m128i lanesLow = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i lanesHigh = _mm_setr_epi32(4, 5, 6, 7);
        const __m128i first = _mm_set1_epi32(t - count);
        const __m128i last = _mm_set1_epi32(t + 1);
        const __m128 ml =
            _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(lanesLow, first), _mm_cmplt_epi32(lanesLow, last)));
        const __m128 mh =
            _mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(lanesHigh, first), _mm_cmplt_epi32(lanesHigh, last)));
        s1l = _mm_or_ps(_mm_and_ps(ml, n1l), _mm_andnot_ps(ml, s1l));
        s1h = _mm_or_ps(_mm_and_ps(mh, n1h), _mm_andnot_ps(mh, s1h));
        s2l = _mm_or_ps(_mm_and_ps(ml, n2l), _mm_andnot_ps(ml, s2l));
        s2h = _mm_or_ps(_mm_and_ps(mh, n2h), _mm_andnot_ps(mh, s2h));
    }

    // RunCascade over a stream of count samples, with the same arithmetic per sample and
    // section. The sections run side by side, one per vector lane, section i on the sample that
    // section i - 1 finished one step before: a step then costs one section's recursion instead
    // of the whole cascade's. Step t feeds sample t to section 0 and takes sample t - (N - 1)
    // out of the last one; Count() + N - 1 steps run the stream through. The recursion is a
    // latency chain, so a caller may interleave the steps with independent work.
    // With VL it may only run in a fill compiled for AVX-512VL and flattened, which moves the
    // low sections' outputs on in one instruction instead of two (the same results).
    template <int N, bool VL = false>
    class CascadePipe {
        static_assert(N >= 1 && N <= 8, "two vectors of sections");

    public:
        CascadePipe(const Section (&k)[N], const SectionState (&s)[N], float gain, int count) noexcept
            : gain_(gain), count_(std::max(count, 0))
        {
            using V = SectionLanes<N>;
            const V v(k, s);
            c1l = V::Lanes(v.c1), c1h = V::Lanes(v.c1 + 4);
            c2l = V::Lanes(v.c2), c2h = V::Lanes(v.c2 + 4);
            a1l = V::Lanes(v.a1), a1h = V::Lanes(v.a1 + 4);
            a2l = V::Lanes(v.a2), a2h = V::Lanes(v.a2 + 4);
            s1l = V::Lanes(v.s1), s1h = V::Lanes(v.s1 + 4);
            s2l = V::Lanes(v.s2), s2h = V::Lanes(v.s2 + 4);
        }
        int Count() const noexcept { return count_; }
        int Steps() const noexcept { return count_ > 0 ? count_ + N - 1 : 0; }
        // The next step's number.
        int At() const noexcept { return t_; }
        // Runs step At() with `in` as sample At() (not read from Count() on); returns the
        // cascade's output for sample At() - (N - 1), meaningful from step N - 1 on.
        float Step(float in) noexcept
        {
            const int t = t_++;
            if (t >= count_)
                in = 0.0f;
            __m128 n1l, n1h, n2l, n2h;
            const float y = Advance(in, n1l, n1h, n2l, n2h);
            TakeNewStates<N>(t, count_, n1l, n1h, n2l, n2h, s1l, s1h, s2l, s2h);
            return y;
        }
        // Step while the stream runs through (N - 1 <= At() < Count()), where every section
        // holds a sample and takes its new state.
        float StepRunning(float in) noexcept
        {
            ++t_;
            return Advance(in, s1l, s1h, s2l, s2h);
        }
        // Runs the steps before `end` (at most Steps()) over buf in place: sample t read at
        // step t, output t - (N - 1) written back.
        void RunInPlace(float* buf, int end) noexcept
        {
            Run([buf](int t) { return buf[t]; }, buf, end);
        }
        // Runs the steps before `end` (at most Steps()): sample t is input(t), called for
        // t < Count() in step t; output t - (N - 1) goes to out[t - (N - 1)].
        template <class Input>
        void Run(Input&& input, float* out, int end) noexcept
        {
            // A local copy keeps the state in registers across the loop's stores.
            CascadePipe p = *this;
            end = std::min(end, p.Steps());
            for (const int fill = std::min(end, N - 1); p.t_ < fill;) {
                const int t = p.t_;
                p.Step(t < p.count_ ? input(t) : 0.0f);
            }
            for (const int running = std::min(end, p.count_); p.t_ < running;) {
                const int t = p.t_;
                out[t - (N - 1)] = p.StepRunning(input(t));
            }
            while (p.t_ < end) {
                const int t = p.t_;
                out[t - (N - 1)] = p.Step(0.0f);
            }
            *this = p;
        }
        void Store(SectionState (&s)[N]) const noexcept
        {
            alignas(16) float s1[8], s2[8];
            _mm_store_ps(s1, s1l);
            _mm_store_ps(s1 + 4, s1h);
            _mm_store_ps(s2, s2l);
            _mm_store_ps(s2 + 4, s2h);
            for (int i = 0; i < N; ++i)
                s[i] = {s1[i], s2[i]};
        }

    private:
        // The step's arithmetic: the sections' outputs into yl, yh and their new states into
        // n1l .. n2h (the high ones unchanged up to four sections); returns the last section's
        // output times the gain.
        [[gnu::always_inline]] float Advance(float in, __m128& n1l, __m128& n1h, __m128& n2l, __m128& n2h) noexcept
        {
            const __m128 yl0 = yl;
            __m128 xl;
            if constexpr (VL)
                xl = ShiftInVL(yl, in);
            else
                xl = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(yl), 4)), _mm_set_ss(in));
            yl = _mm_add_ps(xl, s1l);
            const __m128 m1l = _mm_add_ps(_mm_add_ps(s2l, _mm_mul_ps(c1l, xl)), _mm_mul_ps(a1l, s1l));
            const __m128 m2l = _mm_add_ps(_mm_mul_ps(a2l, s1l), _mm_mul_ps(c2l, xl));
            // Up to four sections fit the low vector: the high one then stays idle.
            __m128 m1h = s1h, m2h = s2h;
            if constexpr (N > 4) {
                const __m128 xh = _mm_castsi128_ps(
                    _mm_or_si128(_mm_slli_si128(_mm_castps_si128(yh), 4), _mm_srli_si128(_mm_castps_si128(yl0), 12)));
                yh = _mm_add_ps(xh, s1h);
                m1h = _mm_add_ps(_mm_add_ps(s2h, _mm_mul_ps(c1h, xh)), _mm_mul_ps(a1h, s1h));
                m2h = _mm_add_ps(_mm_mul_ps(a2h, s1h), _mm_mul_ps(c2h, xh));
            }
            n1l = m1l, n1h = m1h, n2l = m2l, n2h = m2h;
            const __m128 last = N <= 4 ? yl : yh;
            constexpr int lane = (N - 1) & 3;
            return _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(lane, lane, lane, lane))) * gain_;
        }

        // y moved up a lane with `in` below it. Not always_inline: only a flattened AVX-512VL
        // fill takes it in.
        VINTAGE_AVX512VL_INLINE static __m128 ShiftInVL(__m128 y, float in) noexcept
        {
            return _mm_castsi128_ps(_mm_alignr_epi32(_mm_castps_si128(y), _mm_castps_si128(_mm_set1_ps(in)), 3));
        }

        __m128 c1l, c1h, c2l, c2h, a1l, a1h, a2l, a2h;
        __m128 s1l, s1h, s2l, s2h;
        __m128 yl = _mm_setzero_ps(), yh = _mm_setzero_ps();
        float gain_;
        int count_;
        int t_ = 0;
    };

    // CascadePipe in one 256-bit vector, for processors with AVX2: the same arithmetic per lane
    // (no fused multiply-add), in half the instructions, so that the work interleaved with
    // the recursion overlaps it. Only code compiled for AVX2 may use it; with VL, only a fill
    // compiled for AVX-512VL and flattened, which moves the sections' outputs on in one
    // instruction instead of two (the same results).
    template <int N, bool VL = false>
    class CascadePipe8 {
        static_assert(N >= 1 && N <= 8, "one vector of sections");

    public:
        VINTAGE_AVX2 CascadePipe8(const Section (&k)[N], const SectionState (&s)[N], float gain, int count) noexcept
            : gain_(gain), count_(std::max(count, 0))
        {
            const SectionLanes<N> v(k, s);
            c1 = Lanes8(v.c1);
            c2 = Lanes8(v.c2);
            a1 = Lanes8(v.a1);
            a2 = Lanes8(v.a2);
            s1 = Lanes8(v.s1);
            s2 = Lanes8(v.s2);
            y = _mm256_setzero_ps();
        }
        int Count() const noexcept { return count_; }
        int Steps() const noexcept { return count_ > 0 ? count_ + N - 1 : 0; }
        int At() const noexcept { return t_; }
        VINTAGE_AVX2_INLINE float Step(float in) noexcept
        {
            const int t = t_++;
            if (t >= count_)
                in = 0.0f;
            __m256 n1, n2;
            const float out = Advance(in, n1, n2);
            if (t >= N - 1 && t < count_) {
                s1 = n1;
                s2 = n2;
            } else {
                // Filling or draining: only the sections holding a sample (t - count < i <= t).
                const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
                const __m256i after = _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(t - count_));
                const __m256i upTo = _mm256_cmpgt_epi32(_mm256_set1_epi32(t + 1), lanes);
                const __m256 m = _mm256_castsi256_ps(_mm256_and_si256(after, upTo));
                s1 = _mm256_blendv_ps(s1, n1, m);
                s2 = _mm256_blendv_ps(s2, n2, m);
            }
            return out;
        }
        VINTAGE_AVX2_INLINE float StepRunning(float in) noexcept
        {
            ++t_;
            return Advance(in, s1, s2);
        }
        VINTAGE_AVX2_INLINE void RunInPlace(float* buf, int end) noexcept
        {
            Run([buf](int t) { return buf[t]; }, buf, end);
        }
        template <class Input>
        VINTAGE_AVX2_INLINE void Run(Input&& input, float* out, int end) noexcept
        {
            CascadePipe8 p = *this;
            end = std::min(end, p.Steps());
            for (const int fill = std::min(end, N - 1); p.t_ < fill;) {
                const int t = p.t_;
                p.Step(t < p.count_ ? input(t) : 0.0f);
            }
            for (const int running = std::min(end, p.count_); p.t_ < running;) {
                const int t = p.t_;
                out[t - (N - 1)] = p.StepRunning(input(t));
            }
            while (p.t_ < end) {
                const int t = p.t_;
                out[t - (N - 1)] = p.Step(0.0f);
            }
            *this = p;
        }
        VINTAGE_AVX2_INLINE void Store(SectionState (&s)[N]) const noexcept
        {
            alignas(32) float S1[8], S2[8];
            _mm256_store_ps(S1, s1);
            _mm256_store_ps(S2, s2);
            for (int i = 0; i < N; ++i)
                s[i] = {S1[i], S2[i]};
        }

    private:
        // As SectionLanes::Lanes.
        VINTAGE_AVX2_INLINE static __m256 Lanes8(const float* p) noexcept
        {
            return _mm256_setr_ps(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        }
        VINTAGE_AVX2_INLINE float Advance(float in, __m256& n1, __m256& n2) noexcept
        {
            if constexpr (VL) {
                return AdvanceVL(in, n1, n2);
            } else {
                const __m256 moved = _mm256_permutevar8x32_ps(y, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
                const __m256 x = _mm256_blend_ps(moved, _mm256_castps128_ps256(_mm_set_ss(in)), 1);
                return Sections(x, n1, n2);
            }
        }
        // The sections' input in one instruction: y moved up a lane with `in` below it. Not
        // always_inline: an AVX2 caller cannot take it in, a flattened AVX-512VL fill does.
        VINTAGE_AVX512VL_INLINE float AdvanceVL(float in, __m256& n1, __m256& n2) noexcept
        {
            const __m256i moved = _mm256_alignr_epi32(_mm256_castps_si256(y), _mm256_castps_si256(_mm256_set1_ps(in)), 7);
            return Sections(_mm256_castsi256_ps(moved), n1, n2);
        }
        VINTAGE_AVX2_INLINE float Sections(__m256 x, __m256& n1, __m256& n2) noexcept
        {
            y = _mm256_add_ps(x, s1);
            const __m256 m1 = _mm256_add_ps(_mm256_add_ps(s2, _mm256_mul_ps(c1, x)), _mm256_mul_ps(a1, s1));
            const __m256 m2 = _mm256_add_ps(_mm256_mul_ps(a2, s1), _mm256_mul_ps(c2, x));
            n1 = m1;
            n2 = m2;
            const __m128 half = N > 4 ? _mm256_extractf128_ps(y, 1) : _mm256_castps256_ps128(y);
            constexpr int lane = (N - 1) & 3;
            return _mm_cvtss_f32(_mm_shuffle_ps(half, half, _MM_SHUFFLE(lane, lane, lane, lane))) * gain_;
        }

        __m256 c1, c2, a1, a2, s1, s2;
        __m256 y;
        float gain_;
        int count_;
        int t_ = 0;
    };

    template <int N>
    using CascadePipeVL = CascadePipe<N, true>;
    template <int N>
    using CascadePipe8VL = CascadePipe8<N, true>;

    // RunCascade over count samples of buf in place, with the same arithmetic per sample and
    // section, through CascadePipe (one section's recursion a step instead of the cascade's).
    template <int N>
    static void RunCascadeBlock(const Section (&k)[N], SectionState (&s)[N], float gain, float* buf,
                                int count) noexcept
    {
        if (count <= 0)
            return;
        CascadePipe<N> pipe(k, s, gain, count);
        pipe.RunInPlace(buf, pipe.Steps());
        pipe.Store(s);
    }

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
    // An output frame of a run: its four history taps and the interpolation fraction.
    struct OutFrame {
        int tap[4];
        float g;
        static constexpr float OutFrame::*kFraction = &OutFrame::g;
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
    // Hermite reads of history h at points (four taps and a fraction, as OutFrame), four
    // points at a time: to[i] = map(Hermite(...)), where map takes and returns four values.
    template <class Point, class Map>
    static void HermiteReads(const float* h, const Point* points, int count, float* to, Map&& map) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4) {
            const Point* q = points + i;
            auto tap = [h, q](int k) {
                return _mm_setr_ps(h[q[0].tap[k]], h[q[1].tap[k]], h[q[2].tap[k]], h[q[3].tap[k]]);
            };
            const __m128 g = _mm_setr_ps(q[0].*Point::kFraction, q[1].*Point::kFraction, q[2].*Point::kFraction,
                                         q[3].*Point::kFraction);
            _mm_storeu_ps(to + i, map(Hermite4(tap(0), tap(1), tap(2), tap(3), g)));
        }
        for (; i < count; ++i) {
            const Point& q = points[i];
            _mm_store_ss(to + i, map(_mm_set_ss(Hermite(h[q.tap[0]], h[q.tap[1]], h[q.tap[2]], h[q.tap[3]],
                                                        q.*Point::kFraction))));
        }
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
        std::int32_t loopEnd = -1;
    };
    // False when there is nothing to render (no frames, outputs or engine rate) or nothing to
    // render from (no voice, sample, cache or sample rate). Otherwise sets N to the call's output
    // frames (count, at most a block) and takes the fetch buffers (scratch channels of `data`;
    // FetchChunk zeroes what it leaves).
    bool BeginCall(BProcessData& data, BVoice* voice, float** outputs, int count, Call& call, int& N) const noexcept;
    // Ends a render call: the voice's playback position follows the source, count gets pending.
    void EndCall(BVoice* voice, int& count, int pending) const noexcept;
    // Fetches B frames at ratio R (times the chunk's share of pitchMod) from the source position
    // into the fetch buffers, runs the end test and zeroes what the sample did not give; returns
    // the shortfall. n and N: the call's fetch and output frame counts, done the outputs so far.
    int FetchChunk(BProcessData& data, BVoice* voice, Call& call, int B, float R, const float* pitchMod, int N, int n,
                   int done) noexcept;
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
    // Runs the input filter k (state s) over the valid fetched frames of channel c, when it works.
    template <int N>
    static void FilterFetched(const Call& call, int c, bool work, int valid, const Section (&k)[N],
                              SectionState (&s)[N], float gain) noexcept
    {
        if (!work)
            return;
        RunCascadeBlock(k, s, gain, call.fetch[c], valid);
    }
    std::int32_t endPos = -1;
    bool finished = false;
    bool needsClearing = true;
    BFractionalPos sourcePos;
};

#undef VINTAGE_AVX2
#undef VINTAGE_AVX2_INLINE
#undef VINTAGE_AVX512VL_INLINE
