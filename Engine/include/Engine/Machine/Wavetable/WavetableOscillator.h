#pragma once
// The wavetable oscillator: plays the frames of a WavetableData at a frequency, a position that
// selects and blends frames, a warped phase, and optionally with every partial shifted by one
// frequency (the inharmonic rendering, through the quadrature levels). Per output sample it
// reads the two mip-map levels that bracket the period and blends them.
// One per voice, inside its wavetable machine; used only by the thread that renders the voice.
// [audio] sample, setSampleRate and reset allocate nothing and take no lock.

#include "Engine/Machine/Wavetable/WavetableWarp.h"
#include "Engine/Machine/Wavetable/WindowedSinc.h"
#include "Engine/Machine/WavetableCreate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ov::moldari::dsp {

class WavetableOscillator {
public:
    enum Quality : std::int32_t { LoFi = 0, Medium = 1, High = 2, Best = 3 };
    // Template argument of the render loops: 0 shifts the partials, 1 plays them as they are.
    enum InharmonicMode : std::int32_t { Inharmonic = 0, Plain = 1 };

    // The kernel tables of the sinc qualities, built before main.
    static const WindowedSinc wSincHigh;  // 9 taps, quality High
    static const WindowedSinc wSincUltra; // 18 taps, quality Best

    void setSampleRate(double rate) noexcept;
    // Phase = fmod(startPhase + r * randomAmount, 1) with r in [0, 1) from the oscillator's own
    // generator (not the process-wide rand, which other threads share); the shift oscillator
    // restarts at a quarter cycle, where the shifted output equals the plain one.
    void reset(float startPhase, float randomAmount) noexcept;
    // Gives the generator a state of its own: the machine mixes in its address, as every voice's
    // machine starts as a byte copy of its group's template.
    void seedRandom(std::uint64_t seed) noexcept { m_random ^= seed; }

    // One output value. position 0..1 over the frames; frequency in Hz (negative plays the
    // cycle backwards); warp amount and inharmonic factor 0..1 (0.5: no shift; 0 and 1 shift
    // the partials down and up by the fundamental).
    template <Quality Q, wavetable::WarpMode W, InharmonicMode I>
    [[gnu::always_inline]] float sample(const wavetable::WavetableData& table, float warpFactor, float position, float frequency,
                 float inharmonicFactor) noexcept;

    float GetPhase() const noexcept { return phase; }
    float GetShiftPhase() const noexcept { return shiftPhase; }
    std::uint64_t GetLowerLevel() const noexcept { return lowerLevel; }
    std::uint64_t GetUpperLevel() const noexcept { return upperLevel; }
    float GetLevelBlend() const noexcept { return levelBlend; }

private:
    // Finds the levels bracketing period p, keeping the last pair while it still brackets it.
    void selectLevels(float period) noexcept;
    float nextRandom() noexcept;

    template <Quality Q>
    struct Reader;

    WinSincInterpolator interpolator;
    float phaseIncrement = 0.0f;
    float phase = 0.0f;
    float levelBlend = 0.0f;
    std::uint64_t lowerLevel = 0;
    std::uint64_t upperLevel = 0;
    double sampleRate = 44100.0;
    float invSampleRate = 1.0f / 44100.0f;
    float shiftPhase = 0.25f;
    // The |increment| the levels were selected for; none yet.
    float levelSpeed = -1.0f;
    // The rows read for the current position and levels: [level: lower, upper][frame: a, b],
    // plain and quadrature; refreshed when the table, the position or the levels change.
    void selectRows(const wavetable::WavetableData& table, float position) noexcept;
    const wavetable::WavetableData* rowTable = nullptr;
    float rowPosition = -1.0f;
    bool rowsStale = true;
    float frameBlend = 0.0f;
    const float* rows[2][2] = {};
    const float* quadratureRows[2][2] = {};
    float rowDcOffset[2] = {};
    std::uint64_t m_random = 0x9e3779b97f4a7c15ull;
};

// ---- the per-sample read (inlined into the render loops) ----

// Reads one level of a frame at a phase. Lo-Fi interpolates linearly, Medium with a four-point
// Hermite curve, both inside the level's guard samples; High and Best use the windowed sinc,
// reading the level modulo its length whenever the widened kernel reaches past the guards.
template <WavetableOscillator::Quality Q>
struct WavetableOscillator::Reader {
    std::uint64_t n = 0;
    std::uint64_t index = 0;
    float frac = 0.0f;
    WinSincInterpolator::Span span;
    bool direct = true;

    [[gnu::always_inline]] void prepare(WavetableOscillator& osc, std::uint64_t level, float warped,
                                        float increment) noexcept
    {
        n = wavetable::WTsize[level];
        const float at = warped * static_cast<float>(static_cast<std::int64_t>(n));
        auto i = static_cast<std::int64_t>(at);
        frac = at - static_cast<float>(i);
        if (!(frac >= 0.0f && frac < 1.0f))
            frac = 0.0f;
        if (i >= static_cast<std::int64_t>(n))
            i -= static_cast<std::int64_t>(n); // a phase just below 1 that rounded up to n
        i = std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(n) - 1);
        index = static_cast<std::uint64_t>(i);
        if constexpr (Q == High || Q == Best) {
            const WindowedSinc& ws = Q == High ? wSincHigh : wSincUltra;
            const float ratio = increment * static_cast<float>(static_cast<std::int64_t>(n));
            span = osc.interpolator.Prepare(ws, ratio, frac);
            const auto guards = static_cast<int>(wavetable::kGuardSamples);
            direct = span.reach <= static_cast<int>(index) + guards &&
                     span.count - span.reach <= static_cast<int>(n - index) + guards;
        } else {
            (void)osc;
            (void)increment;
        }
    }

    [[gnu::always_inline]] float read(WavetableOscillator& osc, const float* levelData) const noexcept
    {
        const float* s = levelData + index;
        if constexpr (Q == LoFi) {
            (void)osc;
            return s[0] + frac * (s[1] - s[0]);
        } else if constexpr (Q == Medium) {
            (void)osc;
            const float xm1 = s[-1];
            const float x0 = s[0];
            const float x1 = s[1];
            const float x2 = s[2];
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            return ((c3 * frac + c2) * frac + c1) * frac + x0;
        } else {
            if (direct)
                return osc.interpolator.Apply(span, levelData, index);
            return osc.interpolator.ApplyPeriodic(span, levelData, n, index);
        }
    }
};

template <WavetableOscillator::Quality Q, wavetable::WarpMode W, WavetableOscillator::InharmonicMode I>
inline float WavetableOscillator::sample(const wavetable::WavetableData& table, float warpFactor, float position,
                                  float frequency, float inharmonicFactor) noexcept
{
    using namespace wavetable;
    const std::size_t frames = table.frameTables.size();
    float increment = frequency * invSampleRate;
    if (!std::isfinite(increment))
        increment = 0.0f;
    phaseIncrement = increment;
    const float speed = std::fabs(increment);
    // The levels depend on the period alone, which is steady between control changes.
    if (speed != levelSpeed) {
        levelSpeed = speed;
        selectLevels(speed > 0.0f ? 1.0f / speed : 1e30f);
        rowsStale = true;
    }

    float warped = phaseShape<W>(phase, warpFactor);
    if (!(warped >= 0.0f && warped < 1.0f)) {
        warped -= std::floor(warped);
        if (!(warped >= 0.0f && warped < 1.0f))
            warped = 0.0f;
    }

    float value = 0.0f;
    if (frames != 0) {
        if (rowsStale || &table != rowTable || !(position == rowPosition))
            selectRows(table, position);
        auto frameValue = [&](const float* const* r, const Reader<Q>& reader) {
            float x = reader.read(*this, r[0]);
            if (frameBlend > 0.0f)
                x += frameBlend * (reader.read(*this, r[1]) - x);
            return x;
        };
        // The sinc kernel lives in the interpolator: each level is prepared and read in turn.
        float quadrature = 0.0f;
        auto levelValues = [&](int which, std::uint64_t l, float& x, float& xq) {
            Reader<Q> reader;
            reader.prepare(*this, l, warped, speed);
            x = frameValue(rows[which], reader);
            if constexpr (I == Inharmonic)
                xq = frameValue(quadratureRows[which], reader);
        };
        levelValues(0, lowerLevel, value, quadrature);
        if (levelBlend > 0.0f && upperLevel != lowerLevel) {
            float upper = 0.0f;
            float upperQuadrature = 0.0f;
            levelValues(1, upperLevel, upper, upperQuadrature);
            value += levelBlend * (upper - value);
            quadrature += levelBlend * (upperQuadrature - quadrature);
        }
        if constexpr (I == Inharmonic) {
            const float dc = rowDcOffset[0] + frameBlend * (rowDcOffset[1] - rowDcOffset[0]);
            constexpr float kTwoPi = 6.2831855f;
            const float angle = kTwoPi * shiftPhase;
            value = (value - dc) * std::sin(angle) + quadrature * std::cos(angle) + dc;
            float shift = std::isfinite(inharmonicFactor) ? std::clamp(inharmonicFactor, 0.0f, 1.0f) : 0.5f;
            shiftPhase += (shift - 0.5f) * 2.0f * increment;
            shiftPhase -= std::floor(shiftPhase);
        } else {
            (void)inharmonicFactor;
        }
        // Every level holds its partials at half their amplitude in the sample.
        value *= 2.0f;
    }

    if constexpr (W == Sync2)
        value *= 1.0f - phase;
    else if constexpr (W == Sync3)
        value *= 4.0f * phase * (1.0f - phase);

    // One wrap covers every increment below a whole cycle; faster ones take the general form.
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
    else if (phase < 0.0f)
        phase += 1.0f;
    if (!(phase >= 0.0f && phase < 1.0f)) {
        phase -= std::floor(phase);
        if (!(phase >= 0.0f && phase < 1.0f))
            phase = 0.0f;
    }
    return value;
}

} // namespace ov::moldari::dsp
