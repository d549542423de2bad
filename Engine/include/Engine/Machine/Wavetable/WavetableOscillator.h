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

#include "Engine/Machine/Wavetable/WavetableLevels.h"
#include "Engine/Machine/Wavetable/WavetableReads.h"
#include "Engine/Machine/Wavetable/WavetableWarp.h"
#include "Engine/Machine/Wavetable/WindowedSinc.h"
#include "Engine/Machine/WavetableCreate.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

    // The places of one output sample's reads (frame pair; per level index, fraction, sinc ratio).
    using mipMapReadIndeces = wavetable::mipMapReadIndeces;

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

    // What a sample takes from its inputs alone, apart from the phases: the held warp amount, the
    // shift frequency and the frame pair. takeInputs also sets the phase increment and the level
    // pair, which depend on the inputs alone. sampleWith gives the bits of
    // sampleAt(takeInputs(params)); a run of samples with the same inputs may take them once and
    // call sampleAt for each sample, to the same bits (takeInputs gives the same state again).
    struct SampleInputs {
        float warpAmount = 0.0f;
        float shift = 0.0f;
        mipMapReadIndeces frames;
    };
    template <Quality Q, wavetable::WarpMode W, InharmonicMode H>
    [[gnu::always_inline]] SampleInputs takeInputs(const wtOscillatorParams& params) noexcept;
    // [audio] One output sample at the present phases from inputs takeInputs took.
    template <Quality Q, wavetable::WarpMode W, InharmonicMode H, class Lanes>
    [[gnu::always_inline]] float sampleAt(const wavetable::WavetableData& data, const SampleInputs& in) noexcept;
    // [audio] Two samples of sampleAt (four-lane policy) in turn, to the same bits: the sinc
    // qualities without the shift build both samples' weights in one pass.
    template <Quality Q, wavetable::WarpMode W, InharmonicMode H>
    [[gnu::always_inline]] void sampleAtTwice(const wavetable::WavetableData& data, const SampleInputs& in,
                                              float (&out)[2]) noexcept;
    // [audio] The phase one increment after z, wrapped below 1.
    [[gnu::always_inline]] float phaseAfter(float z) const noexcept
    {
        const float next = z + phaseIncrement;
        return next > 1.0f ? next - 1.0f : next;
    }
    // [audio] The read phase of the other shapes, taken after the shift's call, where their short
    // chains run beside its latency (Bend -+ from its cosine half); ahead where shapeAhead took it.
    template <wavetable::WarpMode W>
    [[gnu::always_inline]] float shapeAfter(float ahead, float z, float u) noexcept;
    // [audio] A sample's end from its reads at phase z: the shift's mix, the phases' steps and the
    // window of the windowed modes.
    template <wavetable::WarpMode W, InharmonicMode H>
    [[gnu::always_inline]] float finishSample(const wavetable::WavetableData& data, const mipMapReadIndeces& at,
                                              const wavetable::SincValues& read, float z, float shift, float sinS,
                                              float cosS) noexcept;
    // [audio] The read phase of the arcsine Bend shapes, which is taken ahead of the shift's call
    // (Bend -+ only from its arcsine half; z where the shape comes later or is another one).
    template <wavetable::WarpMode W>
    [[gnu::always_inline]] float shapeAhead(float z, float u) noexcept;

    // [audio] The Medium read of one table (frames or quadrature frames) at the record's places:
    // a four-point Hermite curve per frame and level, blended over the levels by mipFraction,
    // then over the frames.
    template <Quality Q, class Lanes = WideLanes>
    [[gnu::always_inline]] float readMipMap(const wavetable::FrameList& table, const mipMapReadIndeces& at) const noexcept
    {
        static_assert(Q == Medium, "only the Medium quality has a read function of its own");
        if constexpr (Lanes::kWide)
            return wavetable::readMipMap(table, at, mipFraction);
        else
            return wavetable::readMipMapScalar(table, at, mipFraction);
    }

    // [audio] The read phase of mode W from the phase z and the held amount u.
    template <wavetable::WarpMode W>
    [[gnu::always_inline]] float warpedPhase(float z, float u) noexcept;

    // [audio] The places of this sample's reads: the frame pair from the position (in [0, 1]),
    // and per level of the stored level pair the index, fraction and sinc ratio at the read
    // phase (in [0, 1]) and the stored phaseIncrement. The table holds at least one frame.
    [[gnu::always_inline]] mipMapReadIndeces readPlaces(const wavetable::WavetableData& data, float readPhase,
                                                        float position) const noexcept;

    // [audio] The level pair and blend for a period of P samples per cycle, keeping the stored
    // pair while it still brackets P.
    [[gnu::always_inline]] void selectMipMapLevels(float period) noexcept
    {
        wavetable::selectMipMapLevels(period, mipLevel, mipLevelNext, mipFraction);
    }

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
    // Quantize's step count for the amount it was taken for (NaN: none yet).
    float quantizeAmount = std::numeric_limits<float>::quiet_NaN();
    float quantizeStepCount = 0.0f;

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
    // Whether the read phase is taken before the calls of the shift: the Bend shapes, whose long
    // inline curves then run in the calls' shadow.
    static constexpr bool kShapeAhead =
        W == wavetable::BendPlus || W == wavetable::BendMinus || W == wavetable::BendMinusPlus;

    // The read phase from the phase Z on entry: the warp shape itself, phaseShapping's to the
    // bit. With Z and the held amount in [0, 1] every shape stays in [0, 1], so no read leaves
    // the level's guards.
    [[gnu::always_inline]] static float readPhase(float z, float u) noexcept
    {
        if constexpr (W == wavetable::Linear) {
            (void)u;
            return z;
        } else {
            return wavetable::phaseShape<W, true>(z, u);
        }
    }

    // The period the level choice takes: the sync modes and PWM raise the rate by 15u + 1 (for
    // PWM above the compressed cycle's own speed-up between the ends, a coarser level).
    static constexpr bool kRaisedLevels = kSync || W == wavetable::PWM;
    [[gnu::always_inline]] static float period(float increment, float u) noexcept
    {
        if constexpr (kRaisedLevels) {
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

// ---- read policy: the main (and with the shift the quadrature) value at the sample's places,
// each blended over the levels, then over the frames ----
template <Osc::Quality Q, class Lanes, bool Quadrature>
struct Read {
    [[gnu::always_inline]] static wavetable::SincValues values(Osc& osc, const wavetable::WavetableData& data,
                                                               const Osc::mipMapReadIndeces& at) noexcept
    {
        wavetable::SincValues r;
        if constexpr (Q == Osc::LoFi) {
            r.main = wavetable::readLoFi(data.frameTables, at, osc.mipFraction);
            if constexpr (Quadrature)
                r.quadrature = wavetable::readLoFi(data.quadratureFrameTables, at, osc.mipFraction);
        } else if constexpr (Q == Osc::Medium) {
            r.main = osc.template readMipMap<Osc::Medium, Lanes>(data.frameTables, at);
            if constexpr (Quadrature)
                r.quadrature = osc.template readMipMap<Osc::Medium, Lanes>(data.quadratureFrameTables, at);
        } else {
            const WindowedSinc& kernel = Q == Osc::High ? Osc::wSincHigh : Osc::wSincUltra;
            if constexpr (Lanes::kWide) {
                r = wavetable::readSinc<Quadrature>(osc.interpolator, kernel, data.frameTables,
                                                    data.quadratureFrameTables, at, osc.mipFraction);
            } else {
                r.main = scalarSinc(osc, kernel, data.frameTables, at);
                if constexpr (Quadrature)
                    r.quadrature = scalarSinc(osc, kernel, data.quadratureFrameTables, at);
            }
        }
        return r;
    }

    // The eight (or four) sinc reads one by one, each with a weight build of its own, summed by
    // the scalar reference: what the shared builds and the four-lane sums must reproduce.
    static float scalarSinc(Osc& osc, const WindowedSinc& kernel, const wavetable::FrameList& table,
                            const Osc::mipMapReadIndeces& at) noexcept
    {
        WinSincInterpolator& ip = osc.interpolator;
        const float* a = table[at.frameIndex].data();
        const float* b = table[at.frameIndexNext].data();
        ip.prepareWS(kernel, at.sincRatio, at.readFraction);
        const float a0 = ip.applyWSScalar(at.readIndex, a);
        const float b0 = ip.applyWSScalar(at.readIndex, b);
        ip.prepareWS(kernel, at.sincRatioNext, at.readFractionNext);
        const float a1 = ip.applyWSScalar(at.readIndexNext, a);
        const float b1 = ip.applyWSScalar(at.readIndexNext, b);
        return wavetable::blend(wavetable::blend(a0, a1, osc.mipFraction), wavetable::blend(b0, b1, osc.mipFraction),
                                at.frameFraction);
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

template <wavetable::WarpMode W>
inline float WavetableOscillator::warpedPhase(float z, float u) noexcept
{
    if constexpr (W == wavetable::Quantize) {
        // The step count changes only with the amount: its power of 2 is taken again only then.
        if (!(u == quantizeAmount)) {
            quantizeAmount = u;
            quantizeStepCount = wavetable::warp_detail::quantizeSteps(u);
        }
        return wavetable::warp_detail::quantizePhase(z, quantizeStepCount);
    } else {
        return wavetable_kernel::Warp<W>::readPhase(z, u);
    }
}

template <wavetable::WarpMode W, WavetableOscillator::InharmonicMode H>
inline float WavetableOscillator::finishSample(const wavetable::WavetableData& data, const mipMapReadIndeces& at,
                                               const wavetable::SincValues& read, float z, float shift, float sinS,
                                               float cosS) noexcept
{
    using WarpP = wavetable_kernel::Warp<W>;
    float result = read.main;
    if constexpr (wavetable_kernel::Frame<H>::kShift) {
        const float dc = wavetable::readFrameDC(data.frameDC.data(), at);
        float t = shiftPhase + shift * inverseSampleRate;
        if (t > 1.0f)
            t = t - 1.0f;
        else if (t < -16.0f)
            t = t + 8.0f; // exact; a falling phase stays at magnitudes 8 to 16 from then on
        shiftPhase = t;
        result = dc + ((read.main - dc) * sinS - cosS * read.quadrature);
    }

    phase = phaseAfter(z);

    if constexpr (WarpP::kWindowed)
        result = result * WarpP::gain(z);
    return result;
}

template <wavetable::WarpMode W>
inline float WavetableOscillator::shapeAhead(float z, float u) noexcept
{
    if constexpr (wavetable_kernel::Warp<W>::kShapeAhead)
        return warpedPhase<W>(z, u);
    else
        return z;
}

template <wavetable::WarpMode W>
inline float WavetableOscillator::shapeAfter(float ahead, float z, float u) noexcept
{
    if constexpr (wavetable_kernel::Warp<W>::kShapeAhead)
        return ahead;
    else
        return warpedPhase<W>(z, u);
}

// The per-sample path is written out whole rather than as sampleAt(takeInputs(params)): its warp
// shapes sit between the shift's calls where their chains hide the calls' latency, and the warped
// voices lose a tenth of their speed as the composed form. The render tests hold the two to the
// same bits.
template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode H, class Lanes>
inline float WavetableOscillator::sampleWith(const wtOscillatorParams& params) noexcept
{
    using namespace wavetable;
    using WarpP = wavetable_kernel::Warp<W>;
    using FrameP = wavetable_kernel::Frame<H>;
    using ReadP = wavetable_kernel::Read<Q, Lanes, H == Inharmonic>;

    const float z = phase;
    float u = 0.0f;
    if constexpr (WarpP::kReadsAmount)
        u = wavetable_kernel::limitUnit(*params.warpAmount);
    float w = shapeAhead<W>(z, u);

    const float h = static_cast<float>(sampleRate) * 0.5f;
    const float f = wavetable_kernel::holdFrequency(*params.frequency, h);
    float shift = 0.0f;
    float played = f;
    float sinS = 0.0f;
    float cosS = 0.0f;
    if constexpr (FrameP::kShift) {
        const float a = wavetable_kernel::limitUnit(*params.inharmonicAmount);
        const float g = std::exp2((a + a) - 1.0f);
        shift = (g - 1.0f) * f;
        played = f + shift;
        // Taken before the reads, so that no read value has to outlive a call.
        ::sincosf(shiftPhase * 6.2831855f, &sinS, &cosS);
    }
    // The short shapes run beside the calls' latency; the arcsine's long chain started ahead of them.
    w = shapeAfter<W>(w, z, u);
    const float mainFrequency = h < played ? h : played;
    phaseIncrement = mainFrequency * inverseSampleRate;
    selectMipMapLevels(WarpP::period(phaseIncrement, u));

    const WavetableData& data = *params.data;
    const mipMapReadIndeces at = readPlaces(data, w, wavetable_kernel::limitUnit(*params.position));
    const wavetable::SincValues read = ReadP::values(*this, data, at);
    return finishSample<W, H>(data, at, read, z, shift, sinS, cosS);
}

template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode H>
inline WavetableOscillator::SampleInputs WavetableOscillator::takeInputs(const wtOscillatorParams& params) noexcept
{
    using WarpP = wavetable_kernel::Warp<W>;
    using FrameP = wavetable_kernel::Frame<H>;

    SampleInputs in;
    float u = 0.0f;
    if constexpr (WarpP::kReadsAmount)
        u = wavetable_kernel::limitUnit(*params.warpAmount);
    in.warpAmount = u;

    const float h = static_cast<float>(sampleRate) * 0.5f;
    const float f = wavetable_kernel::holdFrequency(*params.frequency, h);
    float played = f;
    if constexpr (FrameP::kShift) {
        const float a = wavetable_kernel::limitUnit(*params.inharmonicAmount);
        const float g = std::exp2((a + a) - 1.0f);
        in.shift = (g - 1.0f) * f;
        played = f + in.shift;
    }
    const float mainFrequency = h < played ? h : played;
    phaseIncrement = mainFrequency * inverseSampleRate;
    selectMipMapLevels(WarpP::period(phaseIncrement, u));
    wavetable::setFramePlaces(in.frames, params.data->frameTables.size(),
                              wavetable_kernel::limitUnit(*params.position));
    return in;
}

template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode H, class Lanes>
inline float WavetableOscillator::sampleAt(const wavetable::WavetableData& data, const SampleInputs& in) noexcept
{
    using namespace wavetable;
    using FrameP = wavetable_kernel::Frame<H>;
    using ReadP = wavetable_kernel::Read<Q, Lanes, H == Inharmonic>;

    const float z = phase;
    const float u = in.warpAmount;
    float w = shapeAhead<W>(z, u);

    float sinS = 0.0f;
    float cosS = 0.0f;
    if constexpr (FrameP::kShift) {
        // Taken before the reads, so that no read value has to outlive a call.
        ::sincosf(shiftPhase * 6.2831855f, &sinS, &cosS);
    }
    w = shapeAfter<W>(w, z, u);

    mipMapReadIndeces at = in.frames;
    wavetable::setReadPlaces(at, w, mipLevel, mipLevelNext, phaseIncrement);
    const wavetable::SincValues read = ReadP::values(*this, data, at);
    return finishSample<W, H>(data, at, read, z, in.shift, sinS, cosS);
}

template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode H>
inline void WavetableOscillator::sampleAtTwice(const wavetable::WavetableData& data, const SampleInputs& in,
                                               float (&out)[2]) noexcept
{
    if constexpr ((Q == High || Q == Best) && H == Plain) {
        // sampleAt's steps for both samples, the second's phase taken ahead as finishSample steps it.
        const float z0 = phase;
        const float z1 = phaseAfter(z0);
        const float u = in.warpAmount;
        const float w0 = shapeAfter<W>(shapeAhead<W>(z0, u), z0, u);
        const float w1 = shapeAfter<W>(shapeAhead<W>(z1, u), z1, u);
        mipMapReadIndeces at0 = in.frames;
        mipMapReadIndeces at1 = in.frames;
        wavetable::setReadPlaces(at0, w0, mipLevel, mipLevelNext, phaseIncrement);
        wavetable::setReadPlaces(at1, w1, mipLevel, mipLevelNext, phaseIncrement);
        const WindowedSinc& kernel = Q == High ? wSincHigh : wSincUltra;
        float v[2];
        wavetable::readSincTwice(interpolator, kernel, data.frameTables, at0, at1, mipFraction, v);
        wavetable::SincValues read;
        read.main = v[0];
        out[0] = finishSample<W, H>(data, at0, read, z0, in.shift, 0.0f, 0.0f);
        read.main = v[1];
        out[1] = finishSample<W, H>(data, at1, read, z1, in.shift, 0.0f, 0.0f);
    } else {
        out[0] = sampleAt<Q, W, H, WideLanes>(data, in);
        out[1] = sampleAt<Q, W, H, WideLanes>(data, in);
    }
}

inline WavetableOscillator::mipMapReadIndeces
WavetableOscillator::readPlaces(const wavetable::WavetableData& data, float readPhase, float position) const noexcept
{
    mipMapReadIndeces at;
    wavetable::setFramePlaces(at, data.frameTables.size(), position);
    wavetable::setReadPlaces(at, readPhase, mipLevel, mipLevelNext, phaseIncrement);
    return at;
}

} // namespace ov::moldari::dsp
