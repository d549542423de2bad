/*
 * Holds one equaliser band: it converts between natural units and unit ranges and turns frequency,
 * bandwidth and gain into the coefficients of a second-order peaking section. SetBandInt does the
 * design and records the values it used, which later calls fall back on for parameters they do not
 * set. The glide and modulation queries tell the owning filter when it has to design again and
 * whether the band needs to run.
 */
#include "Engine/Filter/BEQBand.h"

#include "Parameters/BParConversionText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace ParConv;

namespace {

// The natural ranges of a band.
constexpr float kMinHz = 20.0f;
constexpr float kHzSpan = 19980.0f;
// One third of an octave up to 3 octaves, as 0.333 + 2.667 = 3.
constexpr float kMinOctaves = 0.33333334f;
constexpr float kOctaveSpan = 2.6666667f;
constexpr float kDBSpan = 36.0f;
// The frequency law: Hz = 20 + 19980 (e^(6.156954 u) - 1) / 468.7109375.
constexpr float kFreqExponent = 6.156954f;
constexpr float kFreqScale = 468.7109375f;
constexpr float kLog2E = 1.442695f;
constexpr float kLn2 = 0.6931472f;
// The centre frequency stays below the Nyquist frequency.
constexpr double kMaxRelativeFreq = 0.49;
constexpr double kTwoPi = 6.283185307179586;

// A NaN reads as `nan`; everything else is clamped to lo..hi.
float clampOr(float v, float lo, float hi, float nan) noexcept { return std::isnan(v) ? nan : std::clamp(v, lo, hi); }

} // namespace

BEQBand::~BEQBand() = default;

// Builds the float from its bits: the whole part of x lands in the exponent and the fraction in
// the mantissa. The parabola q bends that straight line towards the true curve and is 0 at whole
// numbers, so 3 gives exactly 8, while 0.5 gives about 1.4151 instead of 1.4142.
float BEQBand::FastExp2(float x) noexcept
{
    // Outside this range the truncated bit pattern is no longer a normal float (or overflows).
    x = clampOr(x, -126.0f, 127.99f, 0.0f);
    const float m = std::floor(x);
    const float f = x - m;
    const float q = (f - f * f) * -0.33971f;
    const auto bits = static_cast<std::int32_t>(((x + 127.0f) + q) * 8388608.0f);
    return std::bit_cast<float>(bits);
}

// The reverse trick: the bits scaled by 2^-23 read as exponent plus mantissa, then a parabola
// corrects the fraction. 8 gives 3, and 1.5 gives about 0.587 instead of 0.585. The argument must
// be positive; HzToUnity passes 1 or more.
float BEQBand::FastLog2(float a) noexcept
{
    const float t = static_cast<float>(std::bit_cast<std::int32_t>(a)) * 1.1920929e-07f - 127.0f;
    const float f = t - std::floor(t);
    return t + (f - f * f) * 0.346607f;
}

float BEQBand::UnityToHz(float u) noexcept
{
    const float e = FastExp2(u * kFreqExponent * kLog2E);
    const float n = (e - 1.0f) / kFreqScale;
    if (n < 0.0f)
        return kMinHz;
    // At u = 1 the law comes out slightly above 1, so the cap is what makes the top exactly 20000
    // Hz.
    return std::min(n, 1.0f) * kHzSpan + kMinHz;
}

float BEQBand::UnityToOctaves(float v) noexcept
{
    if (v < 0.0f)
        return kMinOctaves;
    return std::min(v, 1.0f) * kOctaveSpan + kMinOctaves;
}

// Symmetric around 0: -1, 0 and 1 give -18, 0 and 18 dB.
float BEQBand::UnityToDB(float g) noexcept { return (std::clamp(g, -1.0f, 1.0f) * 0.5f + 0.5f) * kDBSpan - 18.0f; }

float BEQBand::HzToUnity(float hz) noexcept
{
    const float n = (hz - kMinHz) / kHzSpan;
    if (!(n >= 0.0f)) // below 20 Hz, or NaN
        return 0.0f;
    return FastLog2(std::min(n, 1.0f) * kFreqScale + 1.0f) * kLn2 / kFreqExponent;
}

float BEQBand::OctavesToUnity(float octaves) noexcept
{
    return clampOr((octaves - kMinOctaves) / kOctaveSpan, 0.0f, 1.0f, 0.0f);
}

float BEQBand::DBToUnity(float dB) noexcept { return clampOr((dB + 18.0f) / kDBSpan * 2.0f - 1.0f, -1.0f, 1.0f, 0.0f); }

float BEQBand::FreqRoundTrip(float u) noexcept { return std::clamp(HzToUnity(UnityToHz(u)), 0.0f, 1.0f); }

// Parameters without a flag keep their last applied value, and a flagged NaN counts as 0.
// sampleRate must be positive, as it divides the frequency.
void BEQBand::SetBandInt(float freq, float bw, float gain, unsigned char flags)
{
    if ((flags & (kSetFreq | kSetBandwidth | kSetGain)) == 0)
        return;
    freq = (flags & kSetFreq) != 0 ? clampOr(freq, 0.0f, 1.0f, 0.0f) : freqApplied;
    bw = (flags & kSetBandwidth) != 0 ? clampOr(bw, 0.0f, 1.0f, 0.0f) : bandwidth;
    gain = (flags & kSetGain) != 0 ? clampOr(gain, -1.0f, 1.0f, 0.0f) : gainApplied;
    freqApplied = freq;
    bandwidth = bw;
    gainApplied = gain;

    // At a rate of 32000, 20000 Hz would be 0.625 of the rate and is held at 0.49.
    const double relative = std::min(kMaxRelativeFreq, static_cast<double>(UnityToHz(freq)) / sampleRate);
    const float w = static_cast<float>(relative * kTwoPi);
    const float sn = std::sin(w);
    const float cs = std::cos(w);
    // 2^(dB/6) rather than 2^(dB/12): the centre response is A^2, twice the set gain in dB. Stored
    // instruments are voiced with that, so it stays.
    const float a = FastExp2(UnityToDB(gain) / 6.0f);
    const double p = std::exp2(static_cast<double>(UnityToOctaves(bw)));

    // p is 2 to the bandwidth in octaves, so alpha is sn * (p - 1/p) / 2; one octave gives 0.75 *
    // sn.
    const double alpha = sn / (2.0 / (p - 1.0 / p));
    const double fa = alpha * a;
    const double da = alpha / a;
    // Scales the leading denominator term to 1. At 0 dB a is 1, fa equals da, and numerator and
    // denominator cancel, so the band passes its input unchanged.
    const double g = 1.0 / (da + 1.0);
    coef.b0 = static_cast<float>((fa + 1.0) * g);
    coef.b1 = static_cast<float>(-2.0 * cs * g);
    coef.b2 = static_cast<float>((1.0 - fa) * g);
    coef.c1 = static_cast<float>(2.0 * cs * g);
    coef.c2 = static_cast<float>((da - 1.0) * g);
}

// Leaves the current values and the history alone, so this band glides to the new targets from
// where it stands.
void BEQBand::CopyCoefficients(BEQBand* other)
{
    if (other == nullptr || other == this)
        return;
    freqTarget = other->freqTarget;
    gainTarget = other->gainTarget;
    freqApplied = other->freqApplied;
    bandwidth = other->bandwidth;
    gainApplied = other->gainApplied;
    // A modulated band gets its coefficients from its own inputs, and a gliding one from the
    // coming control steps; taking the other's here would make either jump.
    if (IsModulated())
        return;
    if (std::fabs(static_cast<double>(freqCurrent - freqTarget)) <= kFreqGlideEpsilon &&
        std::fabs(static_cast<double>(gainCurrent - gainTarget)) <= kGainGlideEpsilon)
        coef = other->coef;
}

bool BEQBand::IsModulated() const noexcept
{
    return modData[kModFreq] != nullptr || modData[kModBandwidth] != nullptr || modData[kModGain] != nullptr;
}

// A modulated band stays in the chain even at 0 dB, so its history keeps running while the gain
// passes through zero.
bool BEQBand::IsActive() const noexcept { return std::fabs(gainApplied) >= kActiveGain || IsModulated(); }

bool BEQBand::IsGliding() const noexcept
{
    return std::fabs(static_cast<double>(freqTarget - freqCurrent)) > kFreqGlideEpsilon ||
           std::fabs(static_cast<double>(gainTarget - gainCurrent)) > kGainGlideEpsilon;
}

void BEQBand::SetModulation(ModSlot slot, float* data, bool constant) noexcept
{
    if (slot < 0 || slot >= kNumModSlots)
        return;
    modData[slot] = data;
    modConst[slot] = data == nullptr || constant;
}

void BEQBand::ClearState() noexcept { std::fill(std::begin(state), std::end(state), State{}); }

// A purely logarithmic law, 20 * 1000^u Hz, apart from the one in UnityToHz: 0.5 is about 632 Hz
// here and about 900 Hz there, so values of the two must not be mixed. The lower bound keeps the
// logarithm finite for 0 and below.
float BEQBand::NatToUnity_FreqPrecise(float x)
{
    return (std::log(std::max(x, std::numeric_limits<float>::min())) - 2.9957323f) / 6.9077554f;
}
float BEQBand::UnityToNat_FreqPrecise(float u)
{
    return static_cast<float>(std::exp(6.907755278982137 * u + 2.995732273553991));
}

float BEQBand::NatToUnity_BW(float x) { return linearToUnity(x, 0.33333334f, 2.6666667f); }
float BEQBand::UnityToNat_BW(float u) { return linearFromUnity(u, 0.33333334f, 2.6666667f); }

float BEQBand::NatToUnity_Gain(float x) { return bipolarToUnity(x, -18.0f, 18.0f); }
float BEQBand::UnityToNat_Gain(float u) { return bipolarFromUnity(u, -18.0f, 18.0f); }
