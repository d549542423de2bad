#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include <cmath>

namespace ov::moldari::dsp {

// Cutoff 0.4 (a low-pass at 0.2 cycles per sample), 256 entries per sample, beta the float 9.6.
// High is built first: both belong to this file's static initialisation, before any render thread.
const WindowedSinc WavetableOscillator::wSincHigh(9, 256, 0.4, static_cast<double>(9.6f));
const WindowedSinc WavetableOscillator::wSincUltra(18, 256, 0.4, static_cast<double>(9.6f));

void WavetableOscillator::setSampleRate(double rate) noexcept
{
    sampleRate = rate;
    inverseSampleRate = static_cast<float>(1.0 / rate);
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
    // A negative start phase counts back from the cycle's end; a sum that rounds up to 1 (a tiny
    // negative phase) and a NaN start at 0.
    if (p < 0.0f)
        p = p + 1.0f;
    phase = p >= 0.0f && p < 1.0f ? p : 0.0f;
    shiftPhase = 0.25f;
}

} // namespace ov::moldari::dsp
