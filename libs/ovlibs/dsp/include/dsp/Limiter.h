#pragma once
// OV::DSP::Limiter: a small stereo peak limiter working on the level in dB, with a fast follower
// (5 ms rise, adjustable fall) and a slow one (15 s rise, 3 s fall), a gain that removes what the
// larger of them lies above 0 dB, input and output gains and a hard clip at +-2.5. Not an effect
// of its own: the multi-mode delay core holds four as members and calls them frame by frame.
//
// Parameters: 0 input gain (+40..0 dB), 1 release (0.001..6 s), 2 output gain (-40..0 dB),
// 3 side-chain detection (on above 0.5), 4 instant attack (on from 0.5).
//
// Owned by value by its delay core and called only on that core's render thread ([audio] for
// processAudio, processControlRate and setParameter; lifecycle calls between blocks). No heap
// memory, no lock, no atomic.

#include "dsp/AlignedObject.h"
#include "dsp/ExpTable.h"
#include "dsp/IDSPCore.h"
#include "dsp/SelectGreater.h"
#include "dsp/SmoothingToolbox.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace OV::DSP {

namespace limiter_detail {

// 20 log10 of a positive float as three terms: the exponent's share e x 20 log10(2), and of the
// mantissa m in [1, 2) the share of the start c of its 1/512 interval, read from a table, plus
// 20 log10(1 + r) for r = (m - c) / c in [0, 2^-9), by its series to r^2 (truncation below 3e-8
// dB). m - c is the mantissa's low 14 bits n times 2^-23, so the series K r - (K / 2) r^2
// (K = 20 / ln 10) is n a - n^2 b with a = K 2^-23 / c and b = (K / 2) 2^-46 / c^2: n and n^2
// are at hand before the entry is read, so two products side by side and a difference follow the
// read (against n (a - b n), one multiply fewer after it, for one more beside). Each entry
// holds 20 log10(c), a and b, rounded from double precision. Against 1/128 intervals and the
// series to r^3 on r = (m - c) x (1 / c), the logarithm takes seven operations fewer and a
// shorter chain, which the frame-by-frame paths wait on; the table takes 8 KB instead of 1. A
// power of two gives n = 0 and an exact multiple of the octave's share (0 dB for 1).
struct LevelEntry {
    float dB;
    float a;
    float b;
    float unused;
};

constexpr double kDbPerNeper = 8.685889638065036553; // 20 / ln(10)

inline constexpr int kLevelBits = 9;
inline constexpr int kLevelEntries = 1 << kLevelBits;
inline constexpr std::uint32_t kLevelLowMask = (1u << (23 - kLevelBits)) - 1;

constexpr std::array<LevelEntry, kLevelEntries> makeLevelTable() noexcept
{
    std::array<LevelEntry, kLevelEntries> table{};
    for (int i = 0; i < kLevelEntries; ++i) {
        const double c = 1.0 + static_cast<double>(i) / kLevelEntries;
        // ln(c) = 2 atanh(s), s = (c - 1) / (c + 1) < 1/3 here: 30 terms are far below a
        // double's precision.
        const double s = (c - 1.0) / (c + 1.0);
        double term = s, sum = 0.0;
        for (int k = 0; k < 30; ++k) {
            sum += term / (2 * k + 1);
            term *= s * s;
        }
        table[static_cast<std::size_t>(i)] = {static_cast<float>(kDbPerNeper * 2.0 * sum),
                                              static_cast<float>(kDbPerNeper * 0x1p-23 / c),
                                              static_cast<float>(kDbPerNeper / 2.0 * 0x1p-46 / (c * c)), 0.0f};
    }
    return table;
}

// The tables here are hidden: in position-independent code one of default visibility is reached
// through the global offset table, an addition of a loaded address on the frame path's way to
// its entry, where a hidden one's address is formed directly.
alignas(64) [[gnu::visibility("hidden")]] inline constexpr
    std::array<LevelEntry, kLevelEntries> kLevelTable = makeLevelTable();

// 20 log10(2) split so that e x kOctaveHigh is exact for every float exponent e.
inline constexpr float kOctaveHigh = 6.0205078125f;
inline constexpr float kOctaveLow = static_cast<float>(6.020599913279623904 - 6.0205078125);

// e x kOctaveHigh and e x kOctaveLow for each biased exponent e + 127, as the products round: the
// one-frame logarithm reads them beside its interval's entry, which leaves five vector operations
// (the exponent's conversion and the two products) out of the frame.
struct OctaveEntry {
    float high;
    float low;
};

constexpr std::array<OctaveEntry, 256> makeOctaveTable() noexcept
{
    std::array<OctaveEntry, 256> table{};
    for (int biased = 0; biased < 256; ++biased) {
        const float e = static_cast<float>(biased - 127);
        table[static_cast<std::size_t>(biased)] = {e * kOctaveHigh, e * kOctaveLow};
    }
    return table;
}

alignas(64) [[gnu::visibility("hidden")]] inline constexpr
    std::array<OctaveEntry, 256> kOctaveTable = makeOctaveTable();

// The limiting gain dBToGain(-top) for top above 0 dB, as the shared exponential table's line
// between its entries a and a + 1 (2^(a/60 - 20) and the step to the next), written in
// y = -9.965784 top (y + 1200 is the table position) as c + y x slope with c the entry less
// (a - 1200) x slope: the position's fraction (its conversion back to float and a subtraction)
// drops out of the gain. Entry j = trunc(y) + 1200 holds the line between a = j - 1 and j (entry
// 0 that from 0, which the table extends below its start), with c and slope each twice, as the
// frame path reads them into two lanes. Folding the entry into c costs rounding where c and
// y x slope grow past the gain (to 15 times it at the table's far end): the gain stays within
// 2.5e-6 of dBToGain's, whose position rounds too. The entry values are the shared table's (2^x
// in double precision, rounded).
struct GainEntry {
    float c[2];
    float slope[2];
};

inline constexpr float kGainSteps = 9.965784f; // table steps per dB, as dBToGain
inline constexpr int kGainEntries = 1201;

// 2^(-w/60) for w >= 0 in double precision: whole octaves exactly, the rest by its series.
constexpr double exp2Sixtieths(int w) noexcept
{
    const double x = -0.693147180559945309417232 * static_cast<double>(w % 60) / 60.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= x / k;
        sum += term;
    }
    for (int octave = 0; octave < w / 60; ++octave)
        sum *= 0.5;
    return sum;
}

constexpr std::array<GainEntry, kGainEntries> makeGainTable() noexcept
{
    std::array<GainEntry, kGainEntries> table{};
    for (int j = 0; j < kGainEntries; ++j) {
        const int a = j > 0 ? j - 1 : 0;
        const auto value = static_cast<float>(exp2Sixtieths(1200 - a));
        const float slope = static_cast<float>(exp2Sixtieths(1199 - a)) - value;
        const auto c = static_cast<float>(static_cast<double>(value) - (a - 1200) * static_cast<double>(slope));
        table[static_cast<std::size_t>(j)] = {{c, c}, {slope, slope}};
    }
    return table;
}

alignas(64) [[gnu::visibility("hidden")]] inline constexpr
    std::array<GainEntry, kGainEntries> kGainTable = makeGainTable();
// At or below 0 dB the block path reads the last entry at y = 0: the gain must be 1 exactly.
static_assert(kGainTable[kGainEntries - 1].c[0] == 1.0f);

// The entries' c pairs and slope pairs each in a table of their own, for the frame path: an
// entry of 8 bytes is found from the truncated position by the load's own scaling, where the
// 16-byte entries take an addition and a shift on the way to the read.
using GainPair = std::array<float, 2>;

constexpr std::array<GainPair, kGainEntries> makeGainColumn(bool slope) noexcept
{
    std::array<GainPair, kGainEntries> column{};
    for (int j = 0; j < kGainEntries; ++j) {
        const GainEntry& e = kGainTable[static_cast<std::size_t>(j)];
        column[static_cast<std::size_t>(j)] = slope ? GainPair{e.slope[0], e.slope[1]} : GainPair{e.c[0], e.c[1]};
    }
    return column;
}

alignas(64) [[gnu::visibility("hidden")]] inline constexpr
    std::array<GainPair, kGainEntries> kGainLines = makeGainColumn(false);
alignas(64) [[gnu::visibility("hidden")]] inline constexpr
    std::array<GainPair, kGainEntries> kGainSlopes = makeGainColumn(true);

} // namespace limiter_detail

class Limiter : public FXPLUGIN::IDSPCore, public ov::memory::aligned_object<64> {
public:
    static constexpr float kClip = 2.5f;

    Limiter() noexcept;
    ~Limiter() override = default;

    bool onInit() override;
    void onDeInit() override {}
    // A rate or block length that is not positive is refused (the last good one stays).
    bool onSetSampleRate(float sampleRate, int blockLength) override;
    void onResume() override;
    void onSuspend() override;
    void onReset() override {}
    // in and out may be the same arrays. Side-chain detection reads in[2] and in[3], and only
    // once the owner has said it passes them (setKeyInputsProvided).
    void processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent* events,
                      unsigned numEvents) override;
    void processControlRate() override { m_Smoother.onControlRate(); }
    // A control step that would only count down, and n of them at once.
    bool controlStepsOnlyCount() const noexcept { return m_Smoother.stepsOnlyCount(); }
    void countControlSteps(std::int32_t n) noexcept { m_Smoother.countSteps(n); }
    unsigned getNumInputChannels() const override { return 4; }
    unsigned getNumOutputChannels() const override { return 2; }
    bool wantsMIDI() const override { return false; }
    void setParameter(unsigned index, float value) override;
    float getParameter(unsigned index) const override;
    bool wantsBPMChangeNotification() const override { return false; }
    void onBPMChanged(double) override {}
    bool wantsPositionChangeNotification() const override { return false; }
    void onPositionChanged(double, bool) override {}

    // What the inline one-frame form reads and writes every frame: the gains' ramp, the followers
    // and the limiting gain's last table entry. A caller's frame loop takes it before the loop
    // (inlineState), passes it to every frame and puts it back after (storeInlineState), so that it
    // stays in registers: in the members the caller's float stores may alias it, and every frame
    // stored it and read it back on the loop's chain. In between nothing else may run, tick,
    // suspend or resume the limiter or set its parameters.
#if defined(__SSE2__)
    // A gain-table index counted back from the last entry: 64 bits where the conversion gives
    // them without a widening.
#if defined(__x86_64__)
    using GainIndex = std::int64_t;
#else
    using GainIndex = int;
#endif
    struct InlineState {
        __m128 gains, envelopes;
        // The entry's c and slope pairs, and its index counted back from the last entry.
        __m128 line, slope;
        GainIndex index;
    };
    InlineState inlineState() const noexcept
    {
        using namespace limiter_detail;
        return {_mm_load_ps(m_Smoother.current), loadEnv(), loadPair(kGainLines[kGainEntries - 1].data()),
                loadPair(kGainSlopes[kGainEntries - 1].data()), 0};
    }
    void storeInlineState(const InlineState& s) noexcept
    {
        _mm_store_ps(m_Smoother.current, s.gains);
        storeEnv(s.envelopes);
    }
#else
    struct InlineState {};
    InlineState inlineState() const noexcept { return {}; }
    void storeInlineState(const InlineState&) noexcept {}
#endif

    // [audio] One stereo frame in place on the state taken: processAudio's one-frame path inline,
    // the same bits, without the pointer arrays and the calls (the delay core runs its feedback
    // limiters frame by frame, in its loops). There are no key channels here: the frame itself
    // is detected.
    [[gnu::always_inline]] void processFrameInPlace(InlineState& s, float& left, float& right) noexcept
    {
#if defined(__SSE2__)
        if (m_bInstantAttack)
            frame<false, true, true>(&s, &left, &right, &left, &right, &left, &right);
        else
            frame<false, false, true>(&s, &left, &right, &left, &right, &left, &right);
#else
        if (m_bInstantAttack)
            frame<false, true>(&left, &right, &left, &right, &left, &right);
        else
            frame<false, false>(&left, &right, &left, &right, &left, &right);
        static_cast<void>(s);
#endif
    }

#if defined(__x86_64__) || defined(__i386__)
    // Two peak followers in doubles, lane 0 left: e = (e - |x|) x (|x| > e ? attack : release) + |x|.
    struct OutputFollowers {
        __m128d envelope, attack, release;
    };
    // Whether processScaledAndFollow may run: it is built for AVX-512VL only.
    bool canFollowOutputs() const noexcept { return m_bWide; }
    // [audio] processAudio over the two channels in place, without key channels, each output then
    // multiplied by scale and followed. The followers' chain runs beside the limiter's own in its
    // block loop instead of after it.
    void processScaledAndFollow(float* left, float* right, unsigned frames, float scale,
                                OutputFollowers& followers) noexcept;
#else
    struct OutputFollowers;
#endif

    // [control] Whether the caller's input arrays hold the two key channels 2 and 3. The delay
    // core passes two channels only, so side-chain detection stays off until this is set.
    void setKeyInputsProvided(bool provided) noexcept
    {
        m_bKeyInputs = provided;
        selectFramePath();
    }

    // dB to a linear gain through the shared exponential table.
    static float dBToGain(float dB) noexcept
    {
        const float i = dB * 9.965784f + 1200.0f;
        const auto& table = AB::ExpTable::m_fExpTable;
        if (i >= 2400.0f)
            return table[2400][0];
        if (!(i > -1.0f))
            return 0.0f;
        const int n = static_cast<int>(i);
        return table[n][0] + (i - static_cast<float>(n)) * table[n][1];
    }

    // The limiting gain dBToGain(min(0 - top, 0)) as the frame and block paths compute it (see
    // kGainTable): 1 at or below 0 dB, 0 where the table ends (and for not a number).
    static float limitingGain(float top) noexcept
    {
        using namespace limiter_detail;
        float y = top * -kGainSteps;
        y = 0.0f < y ? 0.0f : y;
        if (!(y > -1201.0f))
            return 0.0f;
        const GainEntry& e = kGainTable[static_cast<std::size_t>(static_cast<int>(y) + 1200)];
        return e.c[0] + y * e.slope[0];
    }

#if defined(__SSE2__)
    // y = top x -kGainSteps, where trunc(y) = j - 1200 from 0 down to -1200 inside the table (y <= 0
    // for top above 0); y <= -1201 or NaN, above 1200 dB, gives less. The pairs are read counted
    // back from the last entry, without an addition.
    [[gnu::always_inline]] static __m128 gainPosition(__m128 top) noexcept
    {
        return _mm_mul_ps(top, _mm_set1_ps(-limiter_detail::kGainSteps));
    }
    [[gnu::always_inline]] static GainIndex gainIndex(__m128 y) noexcept
    {
#if defined(__x86_64__)
        return _mm_cvttss_si64(y);
#else
        return _mm_cvttss_si32(y);
#endif
    }
    // limitingGain in lanes 0 and 1 for top (the same in both) above 0 dB or not a number. The
    // index leaves for the table read straight from the product, and the two lanes come from the
    // entry's pairs, so no shuffle waits on the gain.
    [[gnu::always_inline]] static __m128 gainAbove(__m128 top) noexcept
    {
        using namespace limiter_detail;
        const __m128 y = gainPosition(top);
        const GainIndex k = gainIndex(y);
        if (__builtin_expect(k < 1 - kGainEntries, 0))
            return _mm_setzero_ps();
        const float* const lines = kGainLines[kGainEntries - 1].data();
        const float* const slopes = kGainSlopes[kGainEntries - 1].data();
        return _mm_add_ps(loadPair(lines + 2 * k), _mm_mul_ps(y, loadPair(slopes + 2 * k)));
    }
#endif

    // 20 log10(x) of a positive normal float (or +inf), to within 3e-7 dB plus 1.5 units in the
    // last place of the result; the frame and block paths give the same bits.
    static float levelDb(float x) noexcept;
#if defined(__SSE2__)
    // levelDb of the low lane (upper lanes not meaningful) and of four lanes.
    [[gnu::always_inline]] static __m128 levelDb1(__m128 x) noexcept
    {
        using namespace limiter_detail;
        const __m128i bits = _mm_castps_si128(x);
        const auto u = static_cast<unsigned>(_mm_cvtsi128_si32(bits));
        // The entry's byte offset from the mantissa's top bits by one shift and one mask (the index
        // times 16, which the compiler forms by a third operation).
        constexpr unsigned kShift = 23 - kLevelBits - 4;
        static_assert(sizeof(LevelEntry) == 16);
        const LevelEntry& t = *reinterpret_cast<const LevelEntry*>(reinterpret_cast<const char*>(kLevelTable.data()) +
                                                                   (u >> kShift & (kLevelEntries - 1) << 4));
        const OctaveEntry& octave = kOctaveTable[u >> 23];
        const __m128 n = _mm_cvtepi32_ps(_mm_and_si128(bits, _mm_cvtsi32_si128(kLevelLowMask)));
        const __m128 head = _mm_add_ss(_mm_load_ss(&octave.high), _mm_load_ss(&t.dB));
        const __m128 series =
            _mm_sub_ss(_mm_mul_ss(n, _mm_load_ss(&t.a)), _mm_mul_ss(_mm_mul_ss(n, n), _mm_load_ss(&t.b)));
        return _mm_add_ss(head, _mm_add_ss(_mm_load_ss(&octave.low), series));
    }
    static __m128 levelDb4(__m128 x) noexcept;
#endif

    bool isSuspended() const noexcept { return m_bSuspended; }
    float releaseTime() const noexcept { return m_fReleaseTime; }
    float inputGain() const noexcept { return m_Smoother.current[0]; }
    float outputGain() const noexcept { return m_Smoother.current[1]; }
    float fastEnvelope() const noexcept { return std::bit_cast<std::array<float, 2>>(m_dEnv)[0]; }
    float slowEnvelope() const noexcept { return std::bit_cast<std::array<float, 2>>(m_dEnv)[1]; }

private:
    template <bool SideChain, bool InstantAttack, bool Follow = false>
    void processBlock(const float* const* in, float* const* out, unsigned frames, float scale = 1.0f,
                      OutputFollowers* followers = nullptr) noexcept;
    template <bool SideChain, bool InstantAttack>
    void process(const float* const* in, float* const* out, unsigned frames) noexcept;
#if defined(__x86_64__) || defined(__i386__)
    // processBlock built for AVX-512VL: the same operations, with 32 vector registers the
    // pipelined block loop keeps its three groups without spilling them.
    template <bool SideChain, bool InstantAttack>
    __attribute__((target("avx512f,avx512vl"))) void processWide(const float* const* in, float* const* out,
                                                                  unsigned frames) noexcept;
    template <bool InstantAttack>
    __attribute__((target("avx512f,avx512vl"))) void processWideFollow(float* left, float* right, unsigned frames,
                                                                        float scale,
                                                                        OutputFollowers& followers) noexcept;
#endif
    template <bool SideChain, bool InstantAttack>
    [[gnu::always_inline]] void processFrame(const float* const* in, float* const* out) noexcept
    {
        frame<SideChain, InstantAttack>(in[SideChain ? 2 : 0], in[SideChain ? 3 : 1], in[0], in[1], out[0], out[1]);
    }
    template <bool SideChain, bool InstantAttack>
    static void processFrameCall(Limiter& self, const float* const* in, float* const* out) noexcept;
    // The one-frame and block paths for the current switches (side chain with key inputs,
    // instant attack) and processor, chosen whenever one of them changes.
    void selectFramePath() noexcept;
    // A plain function rather than a member pointer: the call takes neither the member pointer's
    // this adjustment nor its test for a virtual function, which a one-frame call would feel.
    using FramePath = void (*)(Limiter&, const float* const*, float* const*) noexcept;
    using BlockPath = void (Limiter::*)(const float* const*, float* const*, unsigned) noexcept;
    FramePath m_pFrame = nullptr;
    BlockPath m_pBlock = nullptr;
#if defined(__x86_64__) || defined(__i386__)
    // processFrame built with the three-operand (VEX) encoding: the same operations, without the
    // register copies that the two-operand forms need. A one-frame call is short enough for
    // those copies to count.
    template <bool SideChain, bool InstantAttack>
    __attribute__((target("avx"))) static void processFrameVex(Limiter& self, const float* const* in,
                                                                float* const* out) noexcept;
    // And for AVX-512VL, whose three-input logic operations merge the followers' and the
    // logarithm's mask pairs.
    template <bool SideChain, bool InstantAttack>
    __attribute__((target("avx512f,avx512vl"))) static void processFrameWide(Limiter& self, const float* const* in,
                                                                             float* const* out) noexcept;
#endif
    // One frame: detector (dL, dR), signal (l, r), each read before anything is written, so the
    // outputs may be the same places.
    template <bool SideChain, bool InstantAttack>
    [[gnu::always_inline]] void frame(const float* dL, const float* dR, const float* l, const float* r, float* outL,
                                      float* outR) noexcept
    {
#if defined(__SSE2__)
        frame<SideChain, InstantAttack, false>(nullptr, dL, dR, l, r, outL, outR);
#else
        const float lIn = *l, rIn = *r;
        m_Smoother.advance();
        const float gIn = m_Smoother.current[0], gOut = m_Smoother.current[1];
        const float mL = std::fabs(*dL * gIn + 1e-12f);
        const float mR = std::fabs(*dR * gIn + 1e-12f);
        const float lvl = levelDb(maxps(maxps(mR, mL), kLevelFloor));
        auto envPair = std::bit_cast<std::array<float, 2>>(m_dEnv);
        float fast = envPair[0];
        if constexpr (InstantAttack)
            fast = selectGreater(lvl, fast, lvl, (fast - lvl) * m_fFastFall + lvl);
        else
            fast = (fast - lvl) * selectGreater(lvl, fast, m_fFastRise, m_fFastFall) + lvl;
        const float slow = (envPair[1] - lvl) * selectGreater(lvl, envPair[1], m_fSlowRise, m_fSlowFall) + lvl;
        envPair = {fast, slow};
        m_dEnv = std::bit_cast<double>(envPair);
        const float gain = limitingGain(maxps(fast, slow));
        const float a = SideChain ? gIn : 1.0f;
        *outL = clip(lIn * a * gOut * gain);
        *outR = clip(rIn * a * gOut * gain);
#endif
    }
#if defined(__SSE2__)
    // The frame on the state held by the caller (Held, s) or on the members, each stored there as
    // soon as it is advanced (stored at the frame's end, the gains waited longer for the next
    // frame's read).
    template <bool SideChain, bool InstantAttack, bool Held>
    [[gnu::always_inline]] void frame([[maybe_unused]] InlineState* s, const float* dL, const float* dR,
                                      const float* l, const float* r, float* outL, float* outR) noexcept
    {
        // The scalar form in the low lanes of vector registers: the comparisons become masks
        // rather than branches, and the constants are read by the instructions themselves. Lane
        // copies by pshufd, which leaves its source, where shufps took a register copy first.
        const __m128 detL = _mm_load_ss(dL), detR = _mm_load_ss(dR);
        const __m128 vl = _mm_load_ss(l), vr = _mm_load_ss(r);
        const __m128 cur =
            _mm_add_ps(Held ? s->gains : _mm_load_ps(m_Smoother.current), _mm_load_ps(m_Smoother.increments));
        if constexpr (Held)
            s->gains = cur;
        else
            _mm_store_ps(m_Smoother.current, cur);
        const __m128 sign = _mm_set_ss(-0.0f), tiny = _mm_set_ss(1e-12f);
        const __m128 mL = _mm_andnot_ps(sign, _mm_add_ss(_mm_mul_ss(detL, cur), tiny));
        const __m128 mR = _mm_andnot_ps(sign, _mm_add_ss(_mm_mul_ss(detR, cur), tiny));
        const __m128 peak = _mm_max_ss(_mm_max_ss(mR, mL), _mm_set_ss(kLevelFloor));
        const __m128 lvl = levelDb1(peak);
        // Both followers in one vector (fast in lane 0, slow in lane 1), their state, fall
        // coefficients and rise ^ fall flips read and written as pairs.
        const __m128 next = followers<InstantAttack>(Held ? s->envelopes : loadEnv(), _mm_shuffle_ps(lvl, lvl, 0x00),
                                                     loadWord(m_dFall), loadWord(InstantAttack ? m_dFlipInstant : m_dFlip));
        if constexpr (Held)
            s->envelopes = next;
        else
            storeEnv(next);
        // Both channels in lanes 0 and 1 from here: the gain, last to arrive, has half as many
        // operations waiting on it, and a call spends less of the processor's window on them. The
        // output gain comes before the limiting gain, (x a) g_out G, so that only one multiply waits
        // on G.
        __m128 v = _mm_unpacklo_ps(vl, vr);
        if constexpr (SideChain)
            v = _mm_mul_ps(v, lanes<0, 0>(cur));
        v = _mm_mul_ps(v, lanes<1, 1>(cur));
        // G = limitingGain(max(fast, slow)), top in lanes 0 and 1, either way round: the followers
        // are never a NaN, and where they differ only in a zero's sign G is 1. At or below 0 dB,
        // nearly always, G is exactly 1, so the multiply drops out and the frame need not wait for
        // the level's log and the followers. The limiting code still lies in line, the idle frame
        // jumping over it: out of line, a limiting frame took four jumps.
        const __m128 top = _mm_max_ps(lanes<1, 0>(next), next);
        if (__builtin_expect(!(_mm_cvtss_f32(top) <= 0.0f), 1)) {
            if constexpr (Held)
                v = _mm_mul_ps(v, heldGainAbove(*s, top));
            else
                v = _mm_mul_ps(v, gainAbove(top));
        }
        v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kClip)), _mm_set1_ps(kClip));
        _mm_store_ss(outL, v);
        _mm_store_ss(outR, lanes<1, 1>(v));
    }
    // Lanes a and b of x in lanes 0 and 1 (the upper lanes b).
    template <int a, int b>
    [[gnu::always_inline]] static __m128 lanes(__m128 x) noexcept
    {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(x), _MM_SHUFFLE(b, b, b, a)));
    }
    // gainAbove through the state's entry, that of the last limiting frame: one entry spans a
    // tenth of a dB, so nearly always the frame's entry is the one held, and the gain waits only
    // for the product, not for the conversion and the table read behind it (the index's test
    // against the held one runs beside). The same entry gives the same bits.
    [[gnu::always_inline]] static __m128 heldGainAbove(InlineState& s, __m128 top) noexcept
    {
        using namespace limiter_detail;
        const __m128 y = gainPosition(top);
        const GainIndex k = gainIndex(y);
        if (__builtin_expect(k != s.index, 0)) {
            if (k < 1 - kGainEntries)
                return _mm_setzero_ps();
            s.line = loadPair(kGainLines[kGainEntries - 1].data() + 2 * k);
            s.slope = loadPair(kGainSlopes[kGainEntries - 1].data() + 2 * k);
            s.index = k;
        }
        return _mm_add_ps(s.line, _mm_mul_ps(y, s.slope));
    }
#endif
#if defined(__SSE2__)
    // Two floats in lanes 0 and 1 (the upper lanes 0).
    static __m128 loadPair(const float* p) noexcept
    {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    // The state's and the coefficients' pairs, each held as one double word. A plain double
    // access, unlike the pair loads above (whose vector types alias everything), cannot alias the
    // caller's float samples, so a caller's frame loop without calls may keep the pairs in
    // registers rather than read them again after every sample it writes.
    static __m128 loadWord(const double& word) noexcept { return _mm_castpd_ps(_mm_load_sd(&word)); }
    __m128 loadEnv() const noexcept { return loadWord(m_dEnv); }
    void storeEnv(__m128 v) noexcept { _mm_store_sd(&m_dEnv, _mm_castps_pd(v)); }
    // Both followers, fast in lane 0 and slow in lane 1, on the level lvl (in both lanes):
    // E = (E - lvl) x (lvl > E ? rise : fall) + lvl, the coefficient picked as fall ^ (rise ^ fall)
    // where lvl > E. With instant attack the fast lane's flip is 0 (it falls either way) and the
    // lane takes lvl itself where lvl > E.
    template <bool InstantAttack>
    [[gnu::always_inline]] static __m128 followers(__m128 env, __m128 lvl, __m128 fall, __m128 flip) noexcept
    {
        const __m128 up = _mm_cmplt_ps(env, lvl);
        const __m128 c = _mm_xor_ps(fall, _mm_and_ps(up, flip));
        const __m128 next = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(env, lvl), c), lvl);
        if constexpr (InstantAttack) {
            const __m128 jump = _mm_and_ps(up, _mm_castsi128_ps(_mm_cvtsi32_si128(-1)));
            return _mm_xor_ps(next, _mm_and_ps(jump, _mm_xor_ps(lvl, next)));
        } else {
            return next;
        }
    }
#endif
    // The smallest detector magnitude (-240 dB).
    static constexpr float kLevelFloor = 1e-12f;
    // Maximum and minimum as the vector instructions take them: the second operand when either
    // is not a number, so the vector and frame paths agree and a NaN never reaches the followers.
    static float maxps(float a, float b) noexcept { return a > b ? a : b; }
    static float minps(float a, float b) noexcept { return a < b ? a : b; }
    // The maximum with -2.5 first, then the minimum with +2.5 (a not-a-number sample leaves as
    // -2.5).
    static float clip(float v) noexcept { return minps(maxps(v, -kClip), kClip); }
    void takeTargets() noexcept;
    // The coefficient pairs of the vector paths from the four coefficients.
    void packCoefficients() noexcept;
    void requestRamp() noexcept;

    float m_fSampleRate = 0.0f;
    bool m_bSuspended = true;
    AB::SmoothingToolbox<4> m_Smoother;
    float m_fInputGainParam = 0.0f;
    float m_fReleaseParam = 0.0f;
    float m_fOutputGainParam = 0.0f;
    bool m_bSideChain = false;
    bool m_bInstantAttack = false;
    float m_fReleaseTime = 1.0f;
    float m_fSlowRise = 0.0f;
    float m_fSlowFall = 0.0f;
    float m_fFastRise = 0.0f;
    float m_fFastFall = 0.0f;
    // As pairs of floats, each held as one word: the followers fast, slow; their fall
    // coefficients; rise ^ fall (bits), with instant attack 0 for the fast one.
    double m_dEnv = 0.0;
    double m_dFall = 0.0;
    double m_dFlip = 0.0;
    double m_dFlipInstant = 0.0;
    bool m_bKeyInputs = false;
    // Whether the processor has AVX and AVX-512VL, for the paths built for them.
    bool m_bVex = false;
    bool m_bWide = false;
};

} // namespace OV::DSP
