#pragma once
// The wavetable oscillator: plays the frames of a WavetableData at a frequency, a position that
// selects and blends two neighbouring frames, a warped read phase, and optionally with every
// partial above the fundamental spread by one shift frequency (the inharmonic rendering, which
// mixes each frame with its quadrature partner under a shift oscillator). Per output sample it
// reads the two mip-map levels that bracket the period and blends them.
//
// One kernel body, sample<Q, W, H>, serves every quality, warp mode and inharmonic mode through
// three policies: the table read (by quality), the frame (with or without the shift) and the warp
// (read phase, level factor, window). Every arithmetic step is single precision, separately
// rounded and in a fixed order, so the kernel's output does not depend on the compiler's choices.
//
// One per voice, inside its wavetable machine; used only by the thread that renders the voice.
// [audio] sample, setSampleRate and reset allocate nothing and take no lock.

#include "Engine/Machine/Wavetable/WavetableWarp.h"
#include "Engine/Machine/Wavetable/WindowedSinc.h"
#include "Engine/Machine/WavetableCreate.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ov::moldari::dsp {

// Lane policies of the kernel and the render loop: WideLanes runs the four-lane steps as SSE
// vectors, ScalarLanes lane by lane. Both give the same bits; the scalar one exists to prove it.
struct WideLanes {
    static constexpr bool kWide = true;
};
struct ScalarLanes {
    static constexpr bool kWide = false;
};

class WavetableOscillator {
public:
    enum Quality : std::int32_t { LoFi = 0, Medium = 1, High = 2, Best = 3 };
    // 0 renders with the inharmonic shift (the machine's switch on), 1 without it.
    enum InharmonicMode : std::int32_t { Inharmonic = 0, Plain = 1 };

    // What the render loop hands the kernel for one sample; the pointers stay valid for the call.
    // The kernel instance fixes quality, warp mode and inharmonic mode, so it never reads those.
    struct wtOscillatorParams {
        const wavetable::WavetableData* data;
        const Quality* quality;
        const wavetable::WarpMode* warpMode;
        const float* warpAmount;
        const float* position;
        const float* frequency;
        const bool* inharmonicMode;
        const float* inharmonicAmount;
    };

    // The places of one output sample's reads: the frame pair and, per level of the level pair,
    // the absolute index into a frame's vector, the fraction after it and half the level samples
    // one phase increment spans.
    struct mipMapReadIndeces {
        float frameFraction;
        std::uint64_t frameIndex;
        std::uint64_t frameIndexNext;
        std::uint64_t readIndex;
        std::uint64_t readIndexNext;
        float readFraction;
        float readFractionNext;
        float sincRatio;
        float sincRatioNext;
    };

    // The kernel tables of the sinc qualities, built before main.
    static const WindowedSinc wSincHigh;  // 9 taps, quality High
    static const WindowedSinc wSincUltra; // 18 taps, quality Best

    // [control] Stores the rate and its reciprocal (divided in double, kept as float), unchecked:
    // the machine renders silence while its rate is not positive and finite.
    void setSampleRate(double rate) noexcept;
    // [audio] phase = fmod(startPhase + r x randomAmount, 1) with r in [0, 1) from the
    // oscillator's own generator (the C library's rand takes a lock and is shared by threads),
    // moved into [0, 1) when negative or not a number; the shift oscillator restarts at a quarter
    // cycle, where the shifted output equals the plain one.
    void reset(float startPhase, float randomAmount) noexcept;
    // Gives the generator a state of its own: the machine mixes in its address, as every voice's
    // machine starts as a byte copy of its group's template.
    void seedRandom(std::uint64_t seed) noexcept { m_random ^= seed; }

    // [audio] One output sample. Inputs outside their ranges are held: position, warp and
    // inharmonic amount in [0, 1] (NaN as 1, as the modulation values are); a NaN or negative
    // frequency as 0 and +inf as half the rate. The table must hold at least one frame, with
    // quadrature frames and DC values for every frame when H is Inharmonic.
    template <Quality Q, wavetable::WarpMode W, InharmonicMode H>
    [[gnu::always_inline]] float sample(const wtOscillatorParams& params) noexcept
    {
        return sampleWith<Q, W, H, WideLanes>(params);
    }
    template <Quality Q, wavetable::WarpMode W, InharmonicMode H, class Lanes>
    [[gnu::always_inline]] float sampleWith(const wtOscillatorParams& params) noexcept;

    // [audio] The Medium read of one table (frames or quadrature frames) at the record's places:
    // a four-point Hermite curve per frame and level, blended over the levels by mipFraction,
    // then over the frames.
    template <Quality Q, class Lanes = WideLanes>
    [[gnu::always_inline]] float readMipMap(const std::vector<wavetable::MipMap>& table,
                                            const mipMapReadIndeces& at) const noexcept;

    // [audio] The places of this sample's reads: the frame pair from the position (in [0, 1]),
    // and per level of the stored level pair the index, fraction and sinc ratio at the read
    // phase (in [0, 1]) and the stored phaseIncrement. The table holds at least one frame.
    [[gnu::always_inline]] mipMapReadIndeces readPlaces(const wavetable::WavetableData& data, float readPhase,
                                                        float position) const noexcept;

    // [audio] The level pair and blend for a period of P samples per cycle, keeping the stored
    // pair while it still brackets P.
    [[gnu::always_inline]] void selectMipMapLevels(float period) noexcept;

    // ---- state (the render thread of the voice writes all of it) ----
    WinSincInterpolator interpolator;
    float phaseIncrement = 0.0f;
    float phase = 0.0f;
    float mipFraction = 0.0f;
    std::uint64_t mipLevel = 0;
    std::uint64_t mipLevelNext = 0;
    double sampleRate = 0.0;
    float inverseSampleRate = 0.0f;
    float shiftPhase = 0.0f;

private:
    float nextRandom() noexcept;
    std::uint64_t m_random = 0x9e3779b97f4a7c15ull;
};

namespace wavetable_kernel {

using Osc = WavetableOscillator;
using wavetable::WarpMode;

// A value held in [0, 1], NaN as 1: the rule the render loop applies to modulation values.
[[gnu::always_inline]] inline float limitUnit(float v) noexcept
{
    const float a = v <= 1.0f ? v : 1.0f; // NaN fails the test and gives 1
    return a >= 0.0f ? a : 0.0f;
}

// The two cubic halves of the sync windows' S curve over b in [0, 0.5].
[[gnu::always_inline]] inline float windowCurve(float b) noexcept
{
    if (b > 0.25f) {
        const float c = 0.5f - b;
        return ((-32.0f * c) * c) * c + 1.0f;
    }
    return ((32.0f * b) * b) * b;
}

// ---- warp policy: read phase, level-choice period and gain ----
template <WarpMode W>
struct Warp {
    static constexpr bool kSync = W == wavetable::Sync1 || W == wavetable::Sync2 || W == wavetable::Sync3;
    static constexpr bool kReadsAmount = W != wavetable::Linear;
    static constexpr bool kWindowed = W == wavetable::Sync2 || W == wavetable::Sync3;

    // The read phase from the phase Z on entry: the warp shape itself (phaseShapping's), for
    // modes whose shapes this kernel has not taken over yet held in [0, 1] so that no read leaves
    // the level's guards.
    [[gnu::always_inline]] static float readPhase(float z, float u) noexcept
    {
        if constexpr (W == wavetable::Linear) {
            (void)u;
            return z;
        } else if constexpr (kSync || W == wavetable::Mirror || W == wavetable::Quantize) {
            return wavetable::phaseShape<W>(z, u);
        } else {
            const float w = wavetable::phaseShape<W>(z, u);
            return w >= 0.0f ? (w <= 1.0f ? w : 1.0f) : 0.0f;
        }
    }

    // The period the level choice takes: the sync modes raise the rate by 15u + 1.
    [[gnu::always_inline]] static float period(float increment, float u) noexcept
    {
        if constexpr (kSync) {
            return 1.0f / (((15.0f * u) + 1.0f) * increment);
        } else {
            (void)u;
            return 1.0f / increment;
        }
    }

    // Sync 2 fades the outer quarters of the cycle, Sync 3 the whole cycle, by the phase Z.
    [[gnu::always_inline]] static float gain(float z) noexcept
    {
        if constexpr (W == wavetable::Sync3) {
            return windowCurve(z > 0.5f ? 1.0f - z : z);
        } else if constexpr (W == wavetable::Sync2) {
            float a;
            if (z < 0.25f) {
                a = z + z;
            } else if (z > 0.75f) {
                const float d = z + (-0.75f);
                a = (d + d) + 0.5f;
            } else {
                return 1.0f;
            }
            return windowCurve(a > 0.5f ? 1.0f - a : a);
        } else {
            (void)z;
            return 1.0f;
        }
    }
};

// ---- read policy: one table's value at the sample's places, blended over levels then frames ----
template <Osc::Quality Q, class Lanes>
struct Read {
    [[gnu::always_inline]] static float value(Osc& osc, const std::vector<wavetable::MipMap>& table,
                                              const Osc::mipMapReadIndeces& at) noexcept
    {
        if constexpr (Q == Osc::Medium) {
            return osc.template readMipMap<Osc::Medium, Lanes>(table, at);
        } else {
            const float* a = table[at.frameIndex].data();
            const float* b = table[at.frameIndexNext].data();
            float a0, b0, a1, b1;
            if constexpr (Q == Osc::LoFi) {
                a0 = a[at.readIndex];
                b0 = b[at.readIndex];
                a1 = a[at.readIndexNext];
                b1 = b[at.readIndexNext];
            } else {
                const WindowedSinc& ws = Q == Osc::High ? Osc::wSincHigh : Osc::wSincUltra;
                a0 = osc.interpolator.interpWS(ws, at.sincRatio, at.readIndex, at.readFraction, a);
                b0 = osc.interpolator.interpWS(ws, at.sincRatio, at.readIndex, at.readFraction, b);
                a1 = osc.interpolator.interpWS(ws, at.sincRatioNext, at.readIndexNext, at.readFractionNext, a);
                b1 = osc.interpolator.interpWS(ws, at.sincRatioNext, at.readIndexNext, at.readFractionNext, b);
            }
            const float va = a0 + osc.mipFraction * (a1 - a0);
            const float vb = b0 + osc.mipFraction * (b1 - b0);
            return va + at.frameFraction * (vb - va);
        }
    }
};

// ---- frame policy: the main frequency, and with the shift the quadrature mix ----
template <Osc::InharmonicMode H>
struct Frame {
    static constexpr bool kShift = H == Osc::Inharmonic;
};

// The frequency as the kernel takes it: NaN and negative values as 0 (-0 stays, as it plays like
// 0), +inf as the band limit; finite non-negative values unchanged.
[[gnu::always_inline]] inline float holdFrequency(float f, float halfRate) noexcept
{
    if (f >= 0.0f)
        return f <= FLT_MAX ? f : halfRate;
    return 0.0f;
}

} // namespace wavetable_kernel

// ---- the kernel ----

template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode H, class Lanes>
inline float WavetableOscillator::sampleWith(const wtOscillatorParams& params) noexcept
{
    using namespace wavetable;
    using WarpP = wavetable_kernel::Warp<W>;
    using FrameP = wavetable_kernel::Frame<H>;
    using ReadP = wavetable_kernel::Read<Q, Lanes>;

    const float z = phase;
    float u = 0.0f;
    if constexpr (WarpP::kReadsAmount)
        u = wavetable_kernel::limitUnit(*params.warpAmount);
    const float w = WarpP::readPhase(z, u);

    const float h = static_cast<float>(sampleRate) * 0.5f;
    const float f = wavetable_kernel::holdFrequency(*params.frequency, h);
    float shift = 0.0f;
    float played = f;
    if constexpr (FrameP::kShift) {
        const float a = wavetable_kernel::limitUnit(*params.inharmonicAmount);
        const float g = std::exp2((a + a) - 1.0f);
        shift = (g - 1.0f) * f;
        played = f + shift;
    }
    const float mainFrequency = h < played ? h : played;
    phaseIncrement = mainFrequency * inverseSampleRate;
    selectMipMapLevels(WarpP::period(phaseIncrement, u));

    const WavetableData& data = *params.data;
    const mipMapReadIndeces at = readPlaces(data, w, wavetable_kernel::limitUnit(*params.position));
    const float v = ReadP::value(*this, data.mipMaps, at);
    float result = v;
    if constexpr (FrameP::kShift) {
        float sinS;
        float cosS;
        ::sincosf(shiftPhase * 6.2831855f, &sinS, &cosS);
        const float q = ReadP::value(*this, data.quadratureMipMaps, at);
        const float dcA = data.dcOffsets[at.frameIndex];
        const float dc = dcA + (data.dcOffsets[at.frameIndexNext] - dcA) * at.frameFraction;
        float t = shiftPhase + shift * inverseSampleRate;
        if (t > 1.0f)
            t = t - 1.0f;
        shiftPhase = t;
        result = dc + ((v - dc) * sinS - cosS * q);
    }

    float next = z + phaseIncrement;
    if (next > 1.0f)
        next = next - 1.0f;
    phase = next;

    if constexpr (WarpP::kWindowed)
        result = result * WarpP::gain(z);
    return result;
}

inline WavetableOscillator::mipMapReadIndeces
WavetableOscillator::readPlaces(const wavetable::WavetableData& data, float readPhase, float position) const noexcept
{
    using namespace wavetable;
    mipMapReadIndeces at;
    const std::uint64_t last = static_cast<std::uint64_t>(data.mipMaps.size()) - 1;
    const float x = static_cast<float>(last) * position;
    at.frameIndex = static_cast<std::uint64_t>(x);
    at.frameIndexNext = last < at.frameIndex + 1 ? last : at.frameIndex + 1;
    at.frameFraction = x - static_cast<float>(at.frameIndex);

    const std::uint64_t size0 = WTsize[mipLevel];
    const std::uint64_t size1 = WTsize[mipLevelNext];
    const float s0 = static_cast<float>(size0);
    const float p0 = readPhase * s0;
    const std::uint64_t i0 = static_cast<std::uint64_t>(p0);
    at.readIndex = WTstartPos[mipLevel] + i0;
    at.readFraction = p0 - static_cast<float>(i0);
    at.sincRatio = (s0 * phaseIncrement) * 0.5f;
    if (size1 == size0) {
        at.readIndexNext = WTstartPos[mipLevelNext] + i0;
        at.readFractionNext = at.readFraction;
        at.sincRatioNext = at.sincRatio;
    } else {
        const float s1 = static_cast<float>(size1);
        const float p1 = readPhase * s1;
        const std::uint64_t i1 = static_cast<std::uint64_t>(p1);
        at.readIndexNext = WTstartPos[mipLevelNext] + i1;
        at.readFractionNext = p1 - static_cast<float>(i1);
        at.sincRatioNext = (s1 * phaseIncrement) * 0.5f;
    }
    return at;
}

inline void WavetableOscillator::selectMipMapLevels(float period) noexcept
{
    using namespace wavetable;
    if (!(period > 2.0f)) { // 2 and below, and a NaN
        mipLevel = mipLevelNext = kNumLevels - 1;
        mipFraction = 0.0f;
        return;
    }
    if (period >= 2047.0f) {
        mipLevel = mipLevelNext = 0;
        mipFraction = 0.0f;
        return;
    }
    if (!(Cutoff[mipLevel] >= period && period > Cutoff[mipLevelNext])) {
        // The first level whose cutoff lies below the period, by halving: Cutoff falls with the
        // index, Cutoff[0] >= period > Cutoff[28] here.
        std::uint64_t lo = 0;
        std::uint64_t hi = kNumLevels - 1;
        while (hi - lo > 1) {
            const std::uint64_t mid = (lo + hi) / 2;
            if (Cutoff[mid] >= period)
                lo = mid;
            else
                hi = mid;
        }
        mipLevel = lo;
        mipLevelNext = hi;
    }
    mipFraction = (Cutoff[mipLevel] - period) * InvertedCutoffRanges[mipLevel];
}

template <WavetableOscillator::Quality Q, class Lanes>
inline float WavetableOscillator::readMipMap(const std::vector<wavetable::MipMap>& table,
                                             const mipMapReadIndeces& at) const noexcept
{
    static_assert(Q == Medium, "only the Medium quality has a read function of its own");
    const float* a = table[at.frameIndex].data();
    const float* b = table[at.frameIndexNext].data();
    float h[4]; // frame, next frame at level 0; frame, next frame at level 1
#if defined(__SSE2__)
    if constexpr (Lanes::kWide) {
        const std::uint64_t n0 = at.readIndex - 1;
        const std::uint64_t n1 = at.readIndexNext - 1;
        __m128 r0 = _mm_loadu_ps(a + n0);
        __m128 r1 = _mm_loadu_ps(b + n0);
        __m128 r2 = _mm_loadu_ps(a + n1);
        __m128 r3 = _mm_loadu_ps(b + n1);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // r0 = y(-1) of the four places, ... r3 = y(2)
        const __m128 t = _mm_setr_ps(at.readFraction, at.readFraction, at.readFractionNext, at.readFractionNext);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 c = _mm_mul_ps(_mm_sub_ps(r2, r0), half);
        const __m128 v = _mm_sub_ps(r1, r2);
        const __m128 wv = _mm_add_ps(c, v);
        const __m128 av = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(r3, r1), half), wv), v);
        const __m128 bv = _mm_add_ps(wv, av);
        const __m128 y = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(av, t), bv), t), c), t), r1);
        _mm_storeu_ps(h, y);
    } else
#endif
    {
        const std::uint64_t index[4] = {at.readIndex, at.readIndex, at.readIndexNext, at.readIndexNext};
        const float* frame[4] = {a, b, a, b};
        const float frac[4] = {at.readFraction, at.readFraction, at.readFractionNext, at.readFractionNext};
        for (int k = 0; k < 4; ++k) {
            const float* y = frame[k] + index[k];
            const float t = frac[k];
            const float c = (y[1] - y[-1]) * 0.5f;
            const float v = y[0] - y[1];
            const float wv = c + v;
            const float av = ((y[2] - y[0]) * 0.5f + wv) + v;
            const float bv = wv + av;
            h[k] = ((av * t - bv) * t + c) * t + y[0];
        }
    }
    const float ha = h[0] + mipFraction * (h[2] - h[0]);
    const float hb = h[1] + mipFraction * (h[3] - h[1]);
    return ha + at.frameFraction * (hb - ha);
}

} // namespace ov::moldari::dsp
