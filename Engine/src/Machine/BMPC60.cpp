#include "Engine/Machine/BMPC60.h"

#include "Engine/Samples/BSample.h"
#include "Engine/Voice/BProcessData.h"
#include "Engine/Voice/BVoice.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// A tick's tap distance q = floor(x) and its fraction x - q in [0, 1): Floor's rounding of
// x - 0.5 can leave the fraction at 1 exactly, which moves one over.
[[gnu::always_inline]] inline int TapAndFraction(float x, float& f) noexcept
{
    int q = BVintageMachine::Floor(x);
    f = x - static_cast<float>(q);
    if (f >= 1.0f) {
        f -= 1.0f;
        q += 1;
    }
    return q;
}

// Filter A, at 88.2 kHz: a high-frequency lift and anti-alias filter (about -17.7 dB at low
// frequencies, -1.5 dB at 18 kHz, falling steeply above 19 kHz).
constexpr BVintageMachine::Section kFilterA[6] = {
    {-0.281414866f, 0.811038613f, 0.749325335f, -0.68763572f},
    {0.0895688459f, 0.54539299f, 0.975014627f, -0.337810099f},
    {2.36959529f, 0.0f, 0.514748096f, -0.930681288f},
    {1.83696651f, 0.0f, -0.605756938f, 0.0f},
    {-0.832279623f, 0.0f, 0.0441877469f, 0.0f},
    {0.674675167f, 0.0f, 0.0f, 0.0f},
};
constexpr float kGainA = -0.0143042998f;

// Filter B, at 44.1 kHz after the quantiser: the matching cut and reconstruction filter (about
// +18.7 dB at low frequencies, 0 dB near 16 kHz, falling steeply above 19 kHz).
constexpr BVintageMachine::Section kFilterB[7] = {
    {1.64301491f, 0.787041545f, -1.68950641f, -0.904690504f},
    {-0.0557262748f, 0.00160257076f, -0.691566825f, -0.336920917f},
    {0.11763238f, 0.0f, 0.402364343f, -0.218526095f},
    {2.05787325f, 0.0f, 0.0446448401f, -0.00134661421f},
    {-0.563114703f, 0.0f, 0.631354988f, 0.0f},
    {0.581867099f, 0.0f, 0.581395864f, 0.0f},
    {0.14030731f, 0.0f, 0.0f, 0.0f},
};
constexpr float kGainB = 0.863762081f;

// Both filters in block form (16 samples a step); built once, read by every voice's fill.
const BVintageMachine::CascadeBlocks<6, 3> kBlocksA(kFilterA, kGainA);
const BVintageMachine::CascadeBlocks<7, 4> kBlocksB(kFilterB, kGainB);

} // namespace

void BMPC60::ClockAndFetch(float ratio, float sr, float fs, float& clock, float& fetch) noexcept
{
    const float p = ratio * (sr / kClockRate) * (kInternalRate / fs) * 0.5f;
    // NaN pitch plays at the recorded one.
    const float t = p == p ? std::clamp(p, kMinClock, kMaxClock) : 1.0f;
    clock = t > 0.9999f && t < 1.0001f ? 1.0f : t;
    fetch = p == p ? (p / t) * fs / kInternalRate : fs / kInternalRate;
}

const BMPC60::Rates& BMPC60::RatesFor(float ratio, float sr, float fs) noexcept
{
    if (!rates.Take(ratio, sr, fs))
        return rates;
    Rates& r = rates;
    r.clock = 1.0f;
    r.R = 1.0f;
    ClockAndFetch(ratio, sr, fs, r.clock, r.R);
    r.fetchStep = 2.0f * (kClockRate / sr) * r.clock;
    r.clockStep = kClockRate / sr;
    // A frame's clock ticks at most this often (phi2 stays in [0, 1] between frames).
    const double ticksPerFrame = std::ceil(static_cast<double>(r.clockStep)) + 1.0;
    r.playable = ticksPerFrame <= kRunTicks;
    r.runFrames = r.playable ? static_cast<int>(std::min<double>(kRunFrames, kRunTicks / ticksPerFrame)) : 0;
    r.atClockRate = sr == kClockRate;
    r.fetchPerFrame = 2.0 * (static_cast<double>(kClockRate) / sr);
    r.onGrid = r.input.Prepare(r.fetchStep);
    return r;
}

void BMPC60::ClearHistory() noexcept
{
    std::memset(lanes, 0, sizeof(lanes));
    phi1 = phi2 = 0.0f;
    needsClearing = false;
}

namespace {

// A run of output frames is scheduled once for every channel: the clocks alone decide which
// frames each step takes in and where every read falls, so the channels then go through the
// stages one after another with no clock arithmetic left (each stage a plain loop, filter B a
// tight recursion). Reads are indexes into linear histories: the 16 entries a ring held at the
// run's start (oldest first), then what the run wrote into it.
constexpr int kHistory = BVintageMachine::kRingSize;
// Ring 1's history: the ring, then the chunk's fetched frames from the run's first one on, then
// silence for reads past the fetch buffer. It lies in the fetch buffer itself, which starts a
// ring's floats into its scratch channel, the ring in front of the chunk's first frame and one
// silent entry after its last: a run reads it from its first frame's ring on. Only a run that
// takes frames past the fetch buffer (once the sample has ended) reads a copy, with silence after
// them.
constexpr int kInputFloats = kHistory + BVintageMachine::kFetchFloats + 1;
constexpr int kRingBefore = kHistory;
static_assert(kRingBefore + BVintageMachine::kFetchFloats + 1 <= EngineConfig::kMaxBlockFrames,
              "the ring, the fetch buffer and the silent entry fit a scratch channel");

} // namespace

// The free frames of a run at the clock rate from a phase of 0 or 1 (see Fill): pairs of a frame
// that ticks twice and one that does not, with only the ticks' first taps written (a free
// frame's four follow each other downwards: its ticks fall 0 .. 6 entries back, ph1 lying in
// [0, 1] and the clock in [0.5, 1.5]). Kept out of the fill, whose body left the loop's clock
// and counters on the stack. Returns the ticks written.
template <bool Rounds>
inline int BMPC60::TiedFrames(InputClock& input, int free, float& ph1, float& ph2, float clock, int& consumed,
                              int consumedAt, TickFirstTap* taps, float* fractions) noexcept
{
    // The clock and counters in locals: through the references they stayed on the stack.
    InputClock c = input;
    const float c2 = 2.0f * clock;
    const float c4 = c2 * 2.0f;
    // A tick's first tap, ring 1's entry q back once `taken` frames of the run are in, is
    // NewestInRun(taken, q) = base + consumed - q.
    const int base = kHistory - 1 - consumedAt;
    int at = consumed;
    int count = 0;
    // Two frames' ticks side by side (a frame's two at once), with tickAt's arithmetic in each
    // lane (the conversions round as Floor's), taking x = points - phases.
    const __m128 points = _mm_setr_ps(c4, c2, c4, c2);
    auto ticks = [&](__m128 phases, __m128i firsts) {
        const __m128 x = _mm_sub_ps(points, phases);
        __m128i q = _mm_cvtps_epi32(_mm_sub_ps(x, _mm_set1_ps(0.5f)));
        __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(q));
        const __m128 over = _mm_cmpge_ps(f, _mm_set1_ps(1.0f));
        f = _mm_sub_ps(f, _mm_and_ps(over, _mm_set1_ps(1.0f)));
        q = _mm_sub_epi32(q, _mm_castps_si128(over));
        assert(_mm_cvtsi128_si32(q) >= 0 && _mm_cvtsi128_si32(q) <= kHistory - 4);
        return std::pair{f, _mm_sub_epi32(firsts, q)};
    };
    static_assert(sizeof(TickFirstTap) == sizeof(int));
    int k = 0;
    if (ph2 == 0.0f) {
        at += c.Step<Rounds>();
        ++k;
    }
    // The frames taken in this loop are the clock's whole frames since its start (each step's
    // are the difference of two multiples of one unit): worked out only where a tick reads them.
    const std::int64_t takenBefore = c.taken;
    const int firstBefore = base + at;
    auto firstNow = [&] { return firstBefore + static_cast<int>((c.taken - takenBefore) >> c.shift); };
    for (; k + 4 <= free; k += 4) {
        c.Step<Rounds>();
        const float p0 = c.Phase();
        const int first0 = firstNow();
        c.Step<Rounds>();
        c.Step<Rounds>();
        const float p1 = c.Phase();
        const int first1 = firstNow();
        c.Step<Rounds>();
        const auto [f, first] = ticks(_mm_setr_ps(p0, p0, p1, p1), _mm_setr_epi32(first0, first0, first1, first1));
        _mm_storeu_ps(fractions + count, f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(taps + count), first);
        count += 4;
    }
    at = firstNow() - base;
    ph2 = 1.0f; // whole pairs so far
    for (; k < free; k += 2) {
        at += c.Step<Rounds>();
        const auto [f, first] = ticks(_mm_set1_ps(c.Phase()), _mm_set1_epi32(base + at));
        _mm_storel_pi(reinterpret_cast<__m64*>(fractions + count), f);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(taps + count), first);
        count += 2;
        ph2 = 0.0f;
        if (k + 1 < free) {
            at += c.Step<Rounds>();
            ph2 = 1.0f;
        }
    }
    ph1 = c.Phase();
    consumed = at;
    input = c;
    return count;
}

template <bool Rounds>
int BMPC60::TiedFreeFrames(InputClock& input, int free, float& ph1, float& ph2, float clock, int& consumed,
                           int consumedAt, TickFirstTap* taps, float* fractions) noexcept
{
    return TiedFrames<Rounds>(input, free, ph1, ph2, clock, consumed, consumedAt, taps, fractions);
}

// TiedFreeFrames for the AVX-512 fill: without the rounding, sixteen steps at once, the clock
// relative to its whole frames at the group's start (one + 16 steps lie below 2^29). Where no step
// of a group ends on a whole frame (which Step's tie to even would take back), each step's frames
// are its sum's whole part, whatever the step before took, so every lane is Step's result; the
// even steps tick, twice each, so that a group's sixteen ticks are one store. From a group with a
// tie on, TiedFrames takes the steps.
template <bool Rounds>
BVINTAGE_FILL_AVX512 int BMPC60::TiedFreeFramesAvx512(InputClock& input, int free, float& ph1, float& ph2,
                                                      float clock, int& consumed, int consumedAt, TickFirstTap* taps,
                                                      float* fractions) noexcept
{
    if constexpr (Rounds) {
        return TiedFrames<Rounds>(input, free, ph1, ph2, clock, consumed, consumedAt, taps, fractions);
    } else {
        InputClock c = input;
        const float c2 = 2.0f * clock;
        const float c4 = c2 * 2.0f;
        const int base = kHistory - 1 - consumedAt;
        int at = consumed;
        int count = 0;
        int k = 0;
        if (ph2 == 0.0f) {
            at += c.Step<false>();
            ++k;
        }
        const int pairsFrom = k;
        constexpr __mmask16 kAll = 0xFFFF;
        const __m512i zero = _mm512_setzero_si512();
        const __m512i below = _mm512_set1_epi32(static_cast<int>(c.one - 1));
        const __m512i steps =
            _mm512_maskz_mullo_epi32(kAll, _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16),
                                     _mm512_set1_epi32(static_cast<int>(c.step)));
        const __m128i shift = _mm_cvtsi32_si128(c.shift);
        const __m512 points = _mm512_setr_ps(c4, c2, c4, c2, c4, c2, c4, c2, c4, c2, c4, c2, c4, c2, c4, c2);
        // Each tick's step: the even lanes, twice each.
        const __m512i pairs = _mm512_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14);
        while (k < free) {
            const int n = std::min(16, free - k);
            const __mmask16 live = static_cast<__mmask16>((1u << n) - 1u);
            const __m512i rel =
                _mm512_maskz_add_epi32(kAll, _mm512_set1_epi32(static_cast<int>(c.at - c.taken)), steps);
            const __m512i part = _mm512_maskz_and_epi32(kAll, rel, below);
            if (_mm512_mask_cmpeq_epi32_mask(live, part, zero) != 0)
                break;
            // Each step's first tap, NewestInRun(taken, 0) after it, and its phase.
            const __m512i first = _mm512_maskz_add_epi32(
                kAll, _mm512_maskz_srl_epi32(kAll, _mm512_maskz_sub_epi32(kAll, rel, part), shift),
                _mm512_set1_epi32(base + at));
            const __m512 phase = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, part), _mm512_set1_ps(c.unit));
            const __m512 x = _mm512_sub_ps(points, _mm512_maskz_permutexvar_ps(kAll, pairs, phase));
            __m512i q = _mm512_maskz_cvtps_epi32(kAll, _mm512_sub_ps(x, _mm512_set1_ps(0.5f)));
            __m512 f = _mm512_sub_ps(x, _mm512_maskz_cvtepi32_ps(kAll, q));
            const __mmask16 over = _mm512_cmp_ps_mask(f, _mm512_set1_ps(1.0f), _CMP_GE_OQ);
            f = _mm512_mask_sub_ps(f, over, f, _mm512_set1_ps(1.0f));
            q = _mm512_mask_add_epi32(q, over, q, _mm512_set1_epi32(1));
            const int ticks = 2 * ((n + 1) / 2);
            const auto written = static_cast<__mmask16>((1u << ticks) - 1u);
            _mm512_mask_storeu_ps(fractions + count, written, f);
            _mm512_mask_storeu_epi32(taps + count, written,
                                     _mm512_maskz_sub_epi32(kAll, _mm512_maskz_permutexvar_epi32(kAll, pairs, first), q));
            count += ticks;
            k += n;
            // The clock after the group's last step (which ends off a whole frame).
            c.at += static_cast<std::int64_t>(n) * c.step;
            const std::int64_t taken = c.at & ~(c.one - 1);
            at += static_cast<int>((taken - c.taken) >> c.shift);
            c.taken = taken;
        }
        consumed = at;
        input = c;
        if (k < free) {
            ph2 = 1.0f; // whole groups: the next step ticks
            return count + TiedFrames<false>(input, free - k, ph1, ph2, clock, consumed, consumedAt, taps + count,
                                             fractions + count);
        }
        ph1 = c.Phase();
        ph2 = (k - pairsFrom) % 2 != 0 ? 0.0f : 1.0f; // the last step may tick
        return count;
    }
}

// The free frames of a run away from the clock rate (see Fill), out of the fill as
// TiedFreeFrames, with only the ticks' first taps written: Fill calls it where no tick can fall
// more than 12 entries back, so that each tick's four follow each other downwards. The input
// phase is worked out only for the frames that tick. OneTick: the clock steps by less than 1, so
// that a frame ticks at most once. Returns the ticks written.
template <bool Rounds, bool OneTick>
int BMPC60::GeneralFreeFrames(InputClock& input, int free, float& ph1, float& ph2, float clock, float clockStep,
                              int& consumed, int consumedAt, TickFirstTap* taps, float* fractions,
                              FrameFirstTap* frames, float* frameFractions) noexcept
{
    InputClock c = input;
    const float c2 = 2.0f * clock;
    const int base = kHistory - 1 - consumedAt;
    float p2 = ph2;
    int at = consumed;
    int count = 0;
    for (int k = 0; k < free; ++k) {
        at += c.Step<Rounds>();
        p2 += clockStep;
        // With one tick at most, p2 lies below 2 and Floor(p2) is 1 exactly when p2 > 1 (p2 - 0.5
        // is exact from 0.25 on, and Floor(1) is 0): a compare, not a conversion, decides the
        // branch, sooner after the addition (about 2 % faster at 96 kHz).
        const int m = OneTick ? (p2 > 1.0f ? 1 : 0) : std::max(0, Floor(p2));
        assert(m == std::max(0, Floor(p2)));
        assert(!OneTick || m <= 1);
        if (m > 0) {
            const float p1 = c.Phase();
            const int tap = base + at;
            for (int tick = OneTick ? 1 : m; tick >= 1; --tick) {
                const float x = c2 * p2 - p1;
                float f;
                const int q = TapAndFraction(x, f);
                assert(q >= 0 && q <= kHistory - 4);
                fractions[count] = f;
                taps[count++].tap[0] = tap - q; // NewestInRun(taken, q)
                p2 -= 1.0f;
            }
        }
        assert(p2 >= 0.0f && p2 <= 1.0f);
        frames[k].tap[0] = count; // NewestInRun(count, ~0u)
        frameFractions[k] = p2;
    }
    ph1 = c.Phase();
    ph2 = p2;
    consumed = at;
    input = c;
    return count;
}

namespace {

// The sampler phase's next min(count, 16) additions from p2, the phase after each addition (before
// a tick's subtraction) in the lanes of one vector: through memory, the group's load waited for
// the chain's stores to retire. (A function, not a lambda: that would lose the target.)
[[gnu::always_inline]] BVINTAGE_FILL_AVX512 inline __m512 PhaseChain(float& p2, float clockStep, int count) noexcept
{
    __m512 v = _mm512_setzero_ps();
    unsigned lane = 1;
    for (int k = 0, to = std::min(count, 16); k < to; ++k) {
        p2 += clockStep;
        v = _mm512_mask_broadcastss_ps(v, static_cast<__mmask16>(lane), _mm_set_ss(p2));
        lane <<= 1;
        if (p2 > 1.0f)
            p2 -= 1.0f;
    }
    return v;
}

// The sampler phase chain in integers, for a step in (0.35, 0.5) whose units of 2^-25 are odd
// (S; 96 kHz's). A sum lands on two units from 0.5 on and on four from 1 on, so from a phase on
// four units each addition steps by the multiple of four next to S (S4) in either binade, the tie
// at two units going to four. Only a phase below 0.5 - step (about 4 % of them at 96 kHz) leaves
// a sum below 0.5: a detour of three steps (S, S, then S4 + 4 e once rounded, e = S - S4) that
// shifts every later phase by 4 e. In lanes, a frame's phase is then the group's first plus a
// multiple of S4, wrapped below 1, with the shifts of the detours that a compare found: no chain
// of float additions. Every lane is checked against the float addition from the phase before it
// (one compare for the group), and a group the form misses (more than three detours, or a shift
// that hid or made up one) takes the chain: the same bits either way. (Nearer 1/3 the detours
// come too often.)
struct PhaseInts {
    bool on = false;
    int s4 = 0;     // S4 in units
    int e = 0;      // S - S4 (+-1)
    int low = 0;    // a wrapped lane below it starts a detour (its phase below 0.5 - step)
    int a = 0;      // the group's first lane, one unit below its phase before the addition, less
                    // the detours' shifts since the seed
    int shift = 0;  // the detours' shifts since the seed
    int first = 0;  // lane 0's shift within a detour that began at the group before's last lane
    __m512i ramp{}; // i S4 in lane i
};

constexpr int kPhaseOne = 1 << 25;

// The integer form of phase p2 (on four units, or within a detour's first two sums).
[[gnu::always_inline]] inline void SeedPhaseInts(PhaseInts& st, float p2, int s) noexcept
{
    const int p = static_cast<int>(p2 * static_cast<float>(kPhaseOne));
    st.first = 0;
    st.shift = 0;
    if ((p & 3) == 0) {
        st.a = p - 1;
    } else if ((p & 1) != 0) { // the detour's first sum: the next lane is its second
        st.a = p - s - 1 + st.s4 + 4 * st.e;
        st.first = -2 * st.e;
    } else { // its second: the next lane is its third
        st.a = p - 2 * s - 1 + 2 * st.s4 + 4 * st.e;
    }
}

// PhaseChain through the integer form where it is on (the same results).
[[gnu::always_inline]] BVINTAGE_FILL_AVX512 inline __m512 PhaseInts16(float& p2, PhaseInts& st, float clockStep,
                                                                      int count) noexcept
{
    const int n = std::min(count, 16);
    if (!st.on || n <= 0)
        return PhaseChain(p2, clockStep, count);
    constexpr __mmask16 kAll = 0xFFFF;
    const auto live = static_cast<__mmask16>((1u << n) - 1u);
    // The detours are found on the lanes without the shifts of the detours before them (a few
    // units), so that no group waits on the compares of the one before: a detour they hide or
    // make up fails the check.
    const __m512i plain = _mm512_add_epi32(_mm512_set1_epi32(st.a), st.ramp);
    const __m512i wrap = _mm512_set1_epi32(kPhaseOne - 1);
    const unsigned m =
        _mm512_mask_cmplt_epi32_mask(live, _mm512_and_si512(plain, wrap), _mm512_set1_epi32(st.low));
    __m512i x = _mm512_add_epi32(plain, _mm512_set1_epi32(st.shift));
    x = _mm512_mask_add_epi32(x, 1, x, _mm512_set1_epi32(st.first));
    // Three detours at most: the lanes from each one's third on shift by 4 e, its first two by e
    // and 2 e.
    const unsigned later = (m << 2) & 0xFFFFu;
    const unsigned second = later & (later - 1u);
    const __m512i e4 = _mm512_set1_epi32(4 * st.e);
    x = _mm512_mask_add_epi32(x, static_cast<__mmask16>(-(later & -later)), x, e4);
    x = _mm512_mask_add_epi32(x, static_cast<__mmask16>(-(second & -second)), x, e4);
    const unsigned third = second & (second - 1u);
    x = _mm512_mask_add_epi32(x, static_cast<__mmask16>(-(third & -third)), x, e4);
    x = _mm512_mask_add_epi32(x, static_cast<__mmask16>(m), x, _mm512_set1_epi32(st.e));
    x = _mm512_mask_add_epi32(x, static_cast<__mmask16>(m << 1), x, _mm512_set1_epi32(2 * st.e));
    const __m512i sums = _mm512_add_epi32(_mm512_and_si512(x, wrap), _mm512_set1_epi32(1 + st.s4));
    const __m512 v = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, sums), _mm512_set1_ps(1.0f / kPhaseOne));
    const __mmask16 ticks = _mm512_cmp_ps_mask(v, _mm512_set1_ps(1.0f), _CMP_GT_OQ);
    const __m512 after = _mm512_mask_sub_ps(v, ticks, v, _mm512_set1_ps(1.0f));
    const __m512 before =
        _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(kAll, _mm512_castps_si512(after),
                                                       _mm512_castps_si512(_mm512_set1_ps(p2)), 15));
    const __mmask16 same =
        _mm512_mask_cmp_ps_mask(live, _mm512_add_ps(before, _mm512_set1_ps(clockStep)), v, _CMP_EQ_OQ);
    if (same != live) [[unlikely]] {
        const __m512 chain = PhaseChain(p2, clockStep, count);
        SeedPhaseInts(st, p2, st.s4 + st.e);
        return chain;
    }
    p2 = _mm512_cvtss_f32(_mm512_maskz_permutexvar_ps(kAll, _mm512_set1_epi32(n - 1), after));
    // Only its value modulo one (2^25 units) counts; kept there so that a long run cannot overflow.
    st.a = (st.a + 16 * st.s4) & (kPhaseOne - 1);
    st.shift += 4 * st.e * __builtin_popcount(m);
    st.first = (m & 0x8000u) != 0 ? -2 * st.e : 0;
    return v;
}

} // namespace

// GeneralFreeFrames<false, true> for the AVX-512 fill: at 96 kHz the loop waited on the sampler
// phase's chain of additions while the ticks' arithmetic filled the gaps. Here the chain runs
// alone (in the integer form where it is on), a group of sixteen frames ahead, leaving each
// frame's phase before its tick's subtraction, and the rest follows sixteen frames at once with
// the same arithmetic in every lane: the input clock's steps relative to its whole frames at the
// group's start (a group where a step ends on a whole frame, whose tie to even needs the step
// before, goes through the scalar steps), the ticks packed in order and each frame's tick count.
BVINTAGE_FILL_AVX512 int BMPC60::GeneralFreeFramesAvx512(InputClock& input, int free, float& ph1, float& ph2,
                                                         float clock, float clockStep, int& consumed, int consumedAt,
                                                         TickFirstTap* taps, float* fractions, FrameFirstTap* frames,
                                                         float* frameFractions) noexcept
{
    float p2 = ph2;
    InputClock c = input;
    const float c2 = 2.0f * clock;
    const int base = kHistory - 1 - consumedAt;
    int at = consumed;
    int count = 0;
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    // Within a group the clock lies less than one + 16 steps past its whole frames (below 2^29).
    const auto step = static_cast<int>(c.step);
    const __m512i below = _mm512_set1_epi32(static_cast<int>(c.one - 1));
    const __m512i steps = _mm512_maskz_mullo_epi32(
        kAll, _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), _mm512_set1_epi32(step));
    const __m128i shift = _mm_cvtsi32_si128(c.shift);
    PhaseInts form;
    if (const int s = clockStep > 0.35f && clockStep < 0.5f
                          ? static_cast<int>(clockStep * static_cast<float>(kPhaseOne))
                          : 0;
        (s & 1) != 0) {
        form.on = true;
        form.e = (s & 3) == 1 ? 1 : -1;
        form.s4 = s - form.e;
        form.low = (1 << 24) - s - 1;
        form.ramp = _mm512_maskz_mullo_epi32(
            kAll, _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(form.s4));
        SeedPhaseInts(form, p2, s);
    }
    __m512 next = PhaseInts16(p2, form, clockStep, free);
    for (int k = 0; k < free; k += 16) {
        const __m512 p = next;
        next = PhaseInts16(p2, form, clockStep, free - k - 16);
        const int n = std::min(16, free - k);
        const __mmask16 live = static_cast<__mmask16>((1u << n) - 1u);
        const __m512i rel = _mm512_maskz_add_epi32(kAll, _mm512_set1_epi32(static_cast<int>(c.at - c.taken)), steps);
        const __m512i part = _mm512_maskz_and_epi32(kAll, rel, below);
        if (_mm512_mask_cmpeq_epi32_mask(live, part, zero) != 0) {
            // The scalar steps, from the phases before the ticks' subtractions.
            _mm512_mask_storeu_ps(frameFractions + k, live, p);
            for (int j = k; j < k + n; ++j) {
                at += c.Step<false>();
                float pj = frameFractions[j];
                if (pj > 1.0f) {
                    const float p1 = c.Phase();
                    const float lift = c2 * pj; // apart from the subtraction: clang would fuse them here
                    const float x = lift - p1;
                    float f;
                    const int q = TapAndFraction(x, f);
                    fractions[count] = f;
                    taps[count++].tap[0] = base + at - q;
                    pj -= 1.0f;
                }
                frames[j].tap[0] = count;
                frameFractions[j] = pj;
            }
            continue;
        }
        // Each step's frames from the group's start on, and NewestInRun(taken, 0) after it.
        const __m512i whole = _mm512_maskz_srl_epi32(kAll, _mm512_maskz_sub_epi32(kAll, rel, part), shift);
        const __m512i newest = _mm512_maskz_add_epi32(kAll, whole, _mm512_set1_epi32(base + at));
        const __m512 p1 = _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, part), _mm512_set1_ps(c.unit));
        const __mmask16 ticks = _mm512_mask_cmp_ps_mask(live, p, _mm512_set1_ps(1.0f), _CMP_GT_OQ);
        _mm512_mask_storeu_ps(frameFractions + k, live, _mm512_mask_sub_ps(p, ticks, p, _mm512_set1_ps(1.0f)));
        const __m512 x = _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(c2), p), p1);
        __m512i q = _mm512_maskz_cvtps_epi32(kAll, _mm512_sub_ps(x, _mm512_set1_ps(0.5f)));
        __m512 f = _mm512_sub_ps(x, _mm512_maskz_cvtepi32_ps(kAll, q));
        const __mmask16 over = _mm512_cmp_ps_mask(f, _mm512_set1_ps(1.0f), _CMP_GE_OQ);
        f = _mm512_mask_sub_ps(f, over, f, _mm512_set1_ps(1.0f));
        q = _mm512_mask_add_epi32(q, over, q, _mm512_set1_epi32(1));
        _mm512_storeu_ps(fractions + count, _mm512_maskz_compress_ps(ticks, f));
        _mm512_storeu_si512(taps + count,
                            _mm512_maskz_compress_epi32(ticks, _mm512_maskz_sub_epi32(kAll, newest, q)));
        // Each frame's ticks so far: the ticks' running sum.
        __m512i sum = _mm512_maskz_mov_epi32(ticks, _mm512_set1_epi32(1));
        sum = _mm512_maskz_add_epi32(kAll, sum, _mm512_maskz_alignr_epi32(kAll, sum, zero, 15));
        sum = _mm512_maskz_add_epi32(kAll, sum, _mm512_maskz_alignr_epi32(kAll, sum, zero, 14));
        sum = _mm512_maskz_add_epi32(kAll, sum, _mm512_maskz_alignr_epi32(kAll, sum, zero, 12));
        sum = _mm512_maskz_add_epi32(kAll, sum, _mm512_maskz_alignr_epi32(kAll, sum, zero, 8));
        _mm512_mask_storeu_epi32(frames + k, live, _mm512_maskz_add_epi32(kAll, sum, _mm512_set1_epi32(count)));
        count += __builtin_popcount(ticks);
        // The clock after the group's last step (which ends off a whole frame).
        c.at += static_cast<std::int64_t>(n) * c.step;
        const std::int64_t taken = c.at & ~(c.one - 1);
        at += static_cast<int>((taken - c.taken) >> c.shift);
        c.taken = taken;
    }
    ph1 = c.Phase();
    ph2 = p2;
    consumed = at;
    input = c;
    return count;
}

namespace {
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHasAvx512vl = [] {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}();
} // namespace

// HermiteReads<true> sixteen points at a time for the AVX-512 fill, the same arithmetic in every
// lane (as HermiteReadsConsecutive8). Ticks: the ticks' reads, descending and quantised to 12
// bits, which filter B's blocks then load sixteen at a time from the one store that wrote them
// (a load across two eight-wide stores waited for both to retire); otherwise the output frames'
// reads at the output level.
template <bool Ticks, class Point>
BVINTAGE_FILL_AVX512 void BMPC60::Reads16(const float* h, const Point* points, const float* fractions, int count,
                                          float* to) noexcept
{
    constexpr int kFirst = Ticks ? -3 : 0;
    // Every lane, in the zero-masked forms: the plain ones' undefined sources draw GCC's
    // uninitialised-use warnings under the fill's optimize attribute.
    constexpr __mmask16 kAll = 0xFFFF;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const Point* q = points + i;
        // Points k, k + 4, k + 8 and k + 12 in the four quarters of one vector.
#define BVINTAGE_QUARTERS(k)                                                                                 \
    _mm512_insertf32x4(                                                                                      \
        _mm512_insertf32x4(_mm512_insertf32x4(_mm512_castps128_ps512(_mm_loadu_ps(h + q[k].tap[0] + kFirst)),     \
                                              _mm_loadu_ps(h + q[(k) + 4].tap[0] + kFirst), 1),                   \
                           _mm_loadu_ps(h + q[(k) + 8].tap[0] + kFirst), 2),                                      \
        _mm_loadu_ps(h + q[(k) + 12].tap[0] + kFirst), 3)
        const __m512 r0 = BVINTAGE_QUARTERS(0), r1 = BVINTAGE_QUARTERS(1), r2 = BVINTAGE_QUARTERS(2),
                     r3 = BVINTAGE_QUARTERS(3);
#undef BVINTAGE_QUARTERS
        // Each quarter's 4 x 4 transpose: t[j] holds element j of every point's load.
        const __m512 u0 = _mm512_maskz_unpacklo_ps(kAll, r0, r1), u1 = _mm512_maskz_unpackhi_ps(kAll, r0, r1);
        const __m512 u2 = _mm512_maskz_unpacklo_ps(kAll, r2, r3), u3 = _mm512_maskz_unpackhi_ps(kAll, r2, r3);
        const __m512 t0 = _mm512_shuffle_ps(u0, u2, 0x44), t1 = _mm512_shuffle_ps(u0, u2, 0xEE);
        const __m512 t2 = _mm512_shuffle_ps(u1, u3, 0x44), t3 = _mm512_shuffle_ps(u1, u3, 0xEE);
        const __m512 p0 = Ticks ? t3 : t0, p1 = Ticks ? t2 : t1, p2 = Ticks ? t1 : t2, p3 = Ticks ? t0 : t3;
        const __m512 g = _mm512_loadu_ps(fractions + i);
        const __m512 g2 = _mm512_mul_ps(g, g);
        const __m512 g3 = _mm512_mul_ps(g2, g);
        const __m512 t =
            _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(2.0f), g3), _mm512_mul_ps(_mm512_set1_ps(3.0f), g2));
        const __m512 a = _mm512_mul_ps(p1, _mm512_add_ps(t, _mm512_set1_ps(1.0f)));
        const __m512 b = _mm512_mul_ps(p2, t);
        const __m512 c = _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(p2, p0), _mm512_set1_ps(0.5f)),
                                       _mm512_add_ps(_mm512_sub_ps(g3, _mm512_mul_ps(_mm512_set1_ps(2.0f), g2)), g));
        const __m512 d =
            _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(p3, p1), _mm512_set1_ps(0.5f)), _mm512_sub_ps(g3, g2));
        const __m512 v = _mm512_add_ps(_mm512_add_ps(_mm512_sub_ps(a, b), c), d);
        if constexpr (Ticks) {
            const __m512i n = _mm512_maskz_cvtps_epi32(kAll, _mm512_mul_ps(v, _mm512_set1_ps(2048.0f)));
            _mm512_storeu_ps(to + i,
                             _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, n), _mm512_set1_ps(1.0f / 2048.0f)));
        } else {
            _mm512_storeu_ps(to + i, _mm512_mul_ps(_mm512_set1_ps(0.8f), v));
        }
    }
    // The rest through the AVX2 reads, whose scalar Hermite clang would otherwise fuse here (it
    // brings FMA).
    if constexpr (Ticks) {
        HermiteReadsConsecutive8<true, true>(h, points + i, fractions + i, count - i, to + i);
    } else {
        HermiteReadsConsecutive8<false, false>(h, points + i, fractions + i, count - i, to + i);
        // The output level in loads the size of the reads' stores, which forward their values.
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(to + i, _mm256_mul_ps(_mm256_set1_ps(0.8f), _mm256_loadu_ps(to + i)));
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(to + i, _mm_mul_ps(_mm_set1_ps(0.8f), _mm_loadu_ps(to + i)));
        for (; i < count; ++i)
            to[i] *= 0.8f;
    }
}

void BMPC60::FillBufferResampledMod_fwd(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod,
                                        float ratio, int& count, int offset)
{
    if (kHasAvx512vl)
        FillAvx512(data, voice, outputs, pitchMod, ratio, count, offset);
    else if (kHasAvx2)
        FillAvx2(data, voice, outputs, pitchMod, ratio, count, offset);
    else
        Fill<4>(data, voice, outputs, pitchMod, ratio, count, offset);
}

void BMPC60::FillBufferResampled_fwd(BProcessData& data, BVoice* voice, float** outputs, float ratio, int& count,
                                     int offset)
{
    BMPC60::FillBufferResampledMod_fwd(data, voice, outputs, nullptr, ratio, count, offset);
}

// The whole fill compiled for AVX2, the filters' blocks in 256-bit vectors (the same results).
__attribute__((target("avx2"), flatten)) void BMPC60::FillAvx2(BProcessData& data, BVoice* voice, float** outputs,
                                                                const float* pitchMod, float ratio, int& count,
                                                                int offset)
{
    Fill<8>(data, voice, outputs, pitchMod, ratio, count, offset);
}

// The fill compiled for AVX-512: the filters' blocks in 512-bit vectors (the same results).
BVINTAGE_FILL_AVX512 void BMPC60::FillAvx512(BProcessData& data, BVoice* voice, float** outputs,
                                             const float* pitchMod, float ratio, int& count, int offset)
{
    Fill<16>(data, voice, outputs, pitchMod, ratio, count, offset);
}

template <int W>
inline void BMPC60::Fill(BProcessData& data, BVoice* voice, float** outputs, const float* pitchMod, float ratio,
                         int& count, int offset)
{
    Call call;
    call.readsAhead = true; // filter A reads them before the next fetch
    int N = 0;
    if (!BeginCall(data, voice, outputs, count, call, N))
        return;
    for (int c = 0; c < call.channels; ++c)
        call.fetch[c] += kRingBefore;
    const float sr = sampleRate;
    const auto fs = static_cast<float>(call.sample->sampleRate);
    const Rates& rate = RatesFor(ratio, sr, fs);
    if (!rate.playable)
        return; // an engine rate far below any audio rate
    const float clock = rate.clock;
    const float R = rate.R;
    const float fetchStep = rate.fetchStep;
    const float clockStep = rate.clockStep;
    const int runFrames = rate.runFrames;
    if (needsClearing)
        ClearHistory();
    // The clocks and write indexes stay in locals through the loops (the loops' float stores
    // could otherwise reach the members, which would then be reloaded every frame).
    float ph1 = phi1;
    float ph2 = phi2;
    const bool atClockRate = rate.atClockRate;
    const int n = std::max(0, Floor(rate.fetchPerFrame * N * clock + ph1));
    const int channels = call.channels;

    Tick ticks[kRunTicks];
    float copied[kInputFloats];
    TickFirstTap firstTaps[kRunTicks];
    float tickFractions[kRunTicks];
    FrameFirstTap frames[kRunFrames];
    float frameFractions[kRunFrames]; // the output frames' fractions, read four or eight at once
    float held[kHistory + kRunTicks];
    float reads[kRunTicks];

    InputClock input = rate.input;
    // Away from the clock rate a free frame's ticks fall at most 2 clock (1 + clockStep) + 1
    // entries back (x = 2 clock ph2 - ph1, ph2 at most 1 + clockStep, and the fraction's fix-up
    // one more): below 12 their four taps follow each other downwards (GeneralFreeFrames).
    const bool shallowTicks = 2.0f * clock * (1.0f + clockStep) < 10.0f;
    const bool onGrid = rate.onGrid;
    int done = 0;
    int pending = 0;
    int fetchLeft = n;
    while (done < N) {
        const int B = std::min(fetchLeft, kChunkFrames);
        const int shortfall = FetchChunkAhead(data, voice, call, B, R, pitchMod, N, n, done);
        if (shortfall > 0)
            pending = std::clamp(Nearest(static_cast<float>(shortfall) * (sr / kClockRate) * 0.5f / clock), 0, N);
        const int valid = B - shortfall;
        for (int c = 0; c < channels; ++c) {
            kBlocksA.Run<W>(call.in[c], call.fetch[c], valid, lanes[c].filterA);
            CopyFloats(call.fetch[c] - kHistory, lanes[c].ring1, kHistory);
            call.fetch[c][kFetchFloats] = 0.0f;
        }

        int consumed = 0;
        int produced = 0;
        while (done < N && consumed < kChunkFrames && produced < kChunkFrames) {
            // The run's schedule.
            const int consumedAt = consumed;
            const int doneAt = done;
            // Ring 1's d-th newest entry once `taken` frames of the run are in is
            // NewestInRun(taken, d), or the silent entry above this index (past the fetch buffer).
            const int silentAbove = kFetchFloats + kHistory - 1 - consumedAt;
            int tickCount = 0;
            int frameCount = 0;
            const int frameLimit = std::min({runFrames, N - done, kChunkFrames - produced});
            bool exact = onGrid && input.Begin(ph1);
            // At the clock rate the sampler clock steps by exactly 1, and a phase of 0 or 1 stays
            // one of them: a frame from 0 ticks never (Floor(1) is 0, the tie going to even), one
            // from 1 ticks twice, at phases 2 and 1 (Floor(2) is 2), and ends at 0. The frames'
            // ticks then follow from the phase alone, and the output frames read ring 2's
            // entries one after another from 14 + the run's first phase on.
            const bool tied = atClockRate && (ph2 == 0.0f || ph2 == 1.0f);
            const int tiedFirst = ph2 == 0.0f ? 0 : 1;
            // Whether every tick's taps follow each other downwards (tap[k] = tap[0] - k), so
            // that HermiteReads takes each tick's four in one load.
            bool descending = tied || (!atClockRate && shallowTicks);
            // Ticks at the run's start whose records hold only their first tap (the free frames'
            // functions).
            int firstTapsOnly = 0;
            const float c2 = 2.0f * clock;
            const float c4 = c2 * 2.0f;
            // One tick at x = 2 clock ph2 - ph1, `taken` frames of the run in.
            auto tickAt = [&](float x, int taken, auto free) {
                float f;
                const int q = TapAndFraction(x, f);
                tickFractions[tickCount] = f;
                Tick& t = ticks[tickCount++];
                // Ring 1's entries q + k back for k = 0..3 (a free frame's lie in the fetch
                // buffer).
                if constexpr (decltype(free)::value) {
                    NewestInRun4<1>(t.tap, taken, static_cast<unsigned>(q));
                } else {
                    NewestInRun4<1>(t.tap, taken, static_cast<unsigned>(q), silentAbove, silentAbove + 1);
                    descending = descending && q >= 0 && q <= kHistory - 4 && kHistory - 1 + taken - q <= silentAbove;
                }
                firstTaps[tickCount - 1].tap[0] = t.tap[0];
            };
            // One frame of the schedule; free: the frame can neither be cut at the valid frames
            // nor start at the chunk's end, and the input clock runs (no tests for either);
            // rounds: the input clock's; tie: the clock rate's frame from a phase of 0 or 1 (a
            // free one's ticks fall 0 .. 6 entries back: ph1 lies in [0, 1] and clock in
            // [0.5, 1.5]).
            auto frame = [&](auto free, auto rounds, auto tie) {
                if constexpr (decltype(free)::value) {
                    consumed += input.Step<decltype(rounds)::value>();
                    ph1 = input.Phase();
                } else if (int e = 0; exact) {
                    exact = StepInputExact(input, ph1, valid, consumed, e);
                } else {
                    StepInput(ph1, fetchStep, valid, consumed);
                }
                const int taken = consumed - consumedAt;

                if constexpr (decltype(tie)::value) {
                    if (ph2 != 0.0f) {
                        tickAt(c4 - ph1, taken, free);
                        tickAt(c2 - ph1, taken, free);
                        ph2 = 0.0f;
                    } else {
                        ph2 = 1.0f;
                    }
                    ++frameCount;
                    return;
                }
                ph2 += clockStep;
                const int m = std::max(0, Floor(ph2));
                for (int tick = m; tick >= 1; --tick) {
                    tickAt(2.0f * clock * ph2 - ph1, taken, free);
                    ph2 -= 1.0f;
                }

                FrameFirstTap& o = frames[frameCount++];
                if (atClockRate) {
                    o.tap[0] = NewestInRun(tickCount, 2u - static_cast<unsigned>(Nearest(ph2)));
                } else {
                    // ph2 lies in [0, 1] (the ticks took its whole part), so Nearest(0.5 - ph2)
                    // is 0: the taps are ring 2's entries -1 .. -4 back, 15 .. 12 back once
                    // wrapped, which follow each other (HermiteReads<true> reads the first
                    // alone), at the fraction ph2.
                    assert(ph2 >= 0.0f && ph2 <= 1.0f);
                    o.tap[0] = NewestInRun(tickCount, ~0u);
                    frameFractions[frameCount - 1] = ph2;
                }
            };
            const int free = exact ? input.FreeSteps(frameLimit, finished ? INT_MAX : valid - consumedAt,
                                                     kChunkFrames - 1 - consumedAt)
                                   : 0;
            if (tied) {
                if (free > 0) {
                    assert(tickCount == 0);
                    auto run = [&](auto rounds) {
                        constexpr bool kRounds = decltype(rounds)::value;
                        if constexpr (W == 16)
                            return TiedFreeFramesAvx512<kRounds>(input, free, ph1, ph2, clock, consumed, consumedAt,
                                                                 firstTaps, tickFractions);
                        else
                            return TiedFreeFrames<kRounds>(input, free, ph1, ph2, clock, consumed, consumedAt,
                                                           firstTaps, tickFractions);
                    };
                    const int freeTicks = input.rounds ? run(std::true_type{}) : run(std::false_type{});
                    tickCount += freeTicks;
                    frameCount += free;
                    firstTapsOnly = freeTicks;
                }
                while (frameCount < frameLimit && consumed < kChunkFrames)
                    frame(std::false_type{}, std::false_type{}, std::true_type{});
            } else if (!atClockRate && shallowTicks) {
                if (free > 0) {
                    assert(tickCount == 0 && frameCount == 0);
                    auto run = [&](auto rounds, auto oneTick) {
                        if constexpr (W == 16 && !decltype(rounds)::value && decltype(oneTick)::value)
                            return GeneralFreeFramesAvx512(input, free, ph1, ph2, clock, clockStep, consumed,
                                                           consumedAt, firstTaps, tickFractions, frames,
                                                           frameFractions);
                        return GeneralFreeFrames<decltype(rounds)::value, decltype(oneTick)::value>(
                            input, free, ph1, ph2, clock, clockStep, consumed, consumedAt, firstTaps,
                            tickFractions, frames, frameFractions);
                    };
                    if (clockStep < 0.99f)
                        tickCount = input.rounds ? run(std::true_type{}, std::true_type{})
                                                 : run(std::false_type{}, std::true_type{});
                    else
                        tickCount = input.rounds ? run(std::true_type{}, std::false_type{})
                                                 : run(std::false_type{}, std::false_type{});
                    frameCount = free;
                    firstTapsOnly = tickCount;
                }
                while (frameCount < frameLimit && consumed < kChunkFrames)
                    frame(std::false_type{}, std::false_type{}, std::false_type{});
            } else {
                descending = false;
                if (input.rounds)
                    for (int k = 0; k < free; ++k)
                        frame(std::true_type{}, std::true_type{}, std::false_type{});
                else
                    for (int k = 0; k < free; ++k)
                        frame(std::true_type{}, std::false_type{}, std::false_type{});
                while (frameCount < frameLimit && consumed < kChunkFrames)
                    frame(std::false_type{}, std::false_type{}, std::false_type{});
            }
            done += frameCount;
            produced += frameCount;
            const int taken = consumed - consumedAt;
            const int fetched = std::clamp(std::min(taken, kFetchFloats - consumedAt), 0, kFetchFloats);
            const bool direct = consumedAt + taken <= kFetchFloats;
            // Each channel through the stages.
            for (int c = 0; c < channels; ++c) {
                Lane& lane = lanes[c];
                float* const in = direct ? call.fetch[c] + consumedAt - kHistory : copied;
                CopyFloats(held, lane.ring2, kHistory);
                if (!direct) {
                    CopyFloats(in, lane.ring1, kHistory);
                    if (fetched > 0)
                        CopyFloatsIn<W>(in + kHistory, call.fetch[c] + consumedAt, fetched);
                    // What the run took in past the fetch buffer reads silence, in the ring too
                    // (the silent entry the first of them).
                    for (int i = kHistory + std::max(fetched, 0); i < kHistory + taken; ++i)
                        in[i] = 0.0f;
                    in[silentAbove + 1] = 0.0f;
                }
                // The 44.1 kHz clock's reads, quantised to 12 bits (no clipping), then filter B.
                // The reads come first in a loop of their own: in the filter's loop they held
                // registers the recursion needs, and it ran slower.
                auto quantise = [](__m128 v) {
                    const __m128i q = _mm_cvtps_epi32(_mm_mul_ps(v, _mm_set1_ps(2048.0f)));
                    return _mm_mul_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(1.0f / 2048.0f));
                };
                if (!descending)
                    for (int i = 0; i < firstTapsOnly; ++i)
                        for (int k = 0; k < 4; ++k)
                            ticks[i].tap[k] = firstTaps[i].tap[0] - k;
                firstTapsOnly = 0;
                if (descending) {
                    if constexpr (W == 16)
                        Reads16<true>(in, firstTaps, tickFractions, tickCount, reads);
                    else if constexpr (W == 8)
                        HermiteReadsConsecutive8<true, true>(in, firstTaps, tickFractions, tickCount, reads);
                    else
                        HermiteReads<true, true>(in, firstTaps, tickCount, reads, quantise, tickFractions);
                } else {
                    HermiteReads(in, ticks, tickCount, reads, quantise, tickFractions);
                }
                kBlocksB.Run<W>(reads, held + kHistory, tickCount, lane.filterB);

                if (float* const out = outputs[c]; out != nullptr) {
                    float* const to = out + offset + doneAt;
                    if (tied) {
                        CopyFloatsIn<W>(to, held + kHistory - 2 + tiedFirst, frameCount);
                    } else if (atClockRate) {
                        for (int i = 0; i < frameCount; ++i)
                            to[i] = held[frames[i].tap[0]];
                    } else {
                        if constexpr (W == 16) {
                            Reads16<false>(held, frames, frameFractions, frameCount, to);
                        } else if constexpr (W == 8) {
                            // Eight at a time, then the output level (the same products), each load
                            // the size of the store before it, which then forwards its values.
                            HermiteReadsConsecutive8<false, false>(held, frames, frameFractions, frameCount, to);
                            int i = 0;
                            for (; i + 8 <= frameCount; i += 8) {
                                Vector8 v;
                                LoadVector(v, to + i);
                                StoreVector(to + i, v * 0.8f);
                            }
                            for (; i + 4 <= frameCount; i += 4) {
                                Vector4 v;
                                LoadVector(v, to + i);
                                StoreVector(to + i, v * 0.8f);
                            }
                            for (; i < frameCount; ++i)
                                to[i] *= 0.8f;
                        } else {
                            HermiteReads<true>(held, frames, frameCount, to,
                                               [](__m128 v) { return _mm_mul_ps(_mm_set1_ps(0.8f), v); },
                                               frameFractions);
                        }
                    }
                }
                CopyFloats(lane.ring1, in + taken, kHistory);
                CopyFloats(lane.ring2, held + tickCount, kHistory);
            }
        }
        fetchLeft -= B;
    }
    phi1 = ph1;
    phi2 = ph2;
    EndCall(voice, count, pending);
}
