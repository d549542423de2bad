#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include <algorithm>
#include <cmath>

namespace ov::moldari::dsp {

// Cutoff 0.4 (a low-pass at 0.2 cycles per sample), 256 entries per sample, beta the float 9.6.
const WindowedSinc WavetableOscillator::wSincHigh(9, 256, 0.4, static_cast<double>(9.6f));
const WindowedSinc WavetableOscillator::wSincUltra(18, 256, 0.4, static_cast<double>(9.6f));

void WavetableOscillator::setSampleRate(double rate) noexcept
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return;
    sampleRate = rate;
    invSampleRate = static_cast<float>(1.0 / rate);
}

float WavetableOscillator::nextRandom() noexcept
{
    // splitmix64: a full-period sequence from any state, in a few integer operations.
    m_random += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = m_random;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f); // 24 bits: [0, 1)
}

void WavetableOscillator::reset(float startPhase, float randomAmount) noexcept
{
    const float r = nextRandom();
    float p = std::fmod(startPhase + r * randomAmount, 1.0f);
    if (p < 0.0f)
        p += 1.0f;
    phase = p >= 0.0f && p < 1.0f ? p : 0.0f;
    shiftPhase = 0.25f;
    rowsStale = true; // a new voice may play a rebuilt table at the same address
}

void WavetableOscillator::selectRows(const wavetable::WavetableData& table, float position) noexcept
{
    using namespace wavetable;
    rowTable = &table;
    rowPosition = position;
    rowsStale = false;
    const std::size_t frames = table.frameTables.size();
    float where = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
    where *= static_cast<float>(frames - 1);
    const std::size_t f[2] = {std::min(static_cast<std::size_t>(where), frames - 1), 0};
    const std::size_t f1 = std::min(f[0] + 1, frames - 1);
    frameBlend = where - static_cast<float>(f[0]);
    const std::uint64_t levels[2] = {lowerLevel, upperLevel};
    const bool quadrature = table.quadratureFrameTables.size() == frames;
    for (int k = 0; k < 2; ++k) {
        const std::uint64_t start = WTstartPos[levels[k]];
        rows[k][0] = table.frameTables[f[0]].data() + start;
        rows[k][1] = table.frameTables[f1].data() + start;
        quadratureRows[k][0] = quadrature ? table.quadratureFrameTables[f[0]].data() + start : rows[k][0];
        quadratureRows[k][1] = quadrature ? table.quadratureFrameTables[f1].data() + start : rows[k][1];
    }
    const bool dc = table.frameDC.size() == frames;
    rowDcOffset[0] = dc ? table.frameDC[f[0]] : 0.0f;
    rowDcOffset[1] = dc ? table.frameDC[f1] : 0.0f;
}

void WavetableOscillator::selectLevels(float period) noexcept
{
    using namespace wavetable;
    constexpr std::uint64_t kLast = kNumLevels - 1;
    if (!(period > 2.0f)) {
        lowerLevel = upperLevel = kLast;
        levelBlend = 0.0f;
        return;
    }
    if (period >= 2047.0f) {
        lowerLevel = upperLevel = 0;
        levelBlend = 0.0f;
        return;
    }
    const bool brackets =
        upperLevel == lowerLevel + 1 && Cutoff[lowerLevel] >= period && period > Cutoff[upperLevel];
    if (!brackets) {
        std::uint64_t lo = 0;     // Cutoff[lo] >= period
        std::uint64_t hi = kLast; // Cutoff[hi] < period
        while (hi - lo > 1) {
            const std::uint64_t mid = (lo + hi) / 2;
            if (Cutoff[mid] >= period)
                lo = mid;
            else
                hi = mid;
        }
        lowerLevel = lo;
        upperLevel = lo + 1;
    }
    levelBlend = (Cutoff[lowerLevel] - period) * InvertedCutoffRanges[lowerLevel];
}

} // namespace ov::moldari::dsp
