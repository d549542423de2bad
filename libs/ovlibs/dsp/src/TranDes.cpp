#include "dsp/TranDes.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace OV::DSP {

alignas(64) float TranDes::s_cfmapVectorPower0p1[TranDes::kPowerTableSize] = {};

namespace {

constexpr float kLn2 = 0.693147f;
constexpr float kFallbackRate = 44100.0f;
constexpr int kSmoothSlots[] = {0, 1, 2};
constexpr int kFadeSlot = 7;

// Rest values of the six followers.
constexpr float kRestFast = 0.262f, kRestSlow = 0.425f, kRestPeak = 0.403f, kRestBody = 0.403f, kRestTail = 0.63f;

// Follower time constant: ln 2 / (t x rate), single precision, unclamped (the fastest one exceeds
// 1 below about 58.7 kHz and then overshoots a rise on purpose).
float envCoefficient(float seconds, float rate) noexcept
{
    return kLn2 / (seconds * rate);
}

// The bilinear warp of a first-order design, tan(pi f T) with omega = pi f. The frequency stays below half the rate
// so that a very low rate cannot make the tangent infinite.
float warp(float omega, float rate, float period) noexcept
{
    const float limit = 0.45f * 3.1415927f * rate;
    return std::tan(std::min(omega, limit) * period);
}

// 1/60-octave dB-to-gain lookup of the shared table, index x = dB x 9.965784 + 1200. Not-a-number
// and everything below index 0 read as 0.
inline float gainOf(float dB) noexcept
{
    const float x = dB * 9.965784f + 1200.0f;
    const auto& t = AB::ExpTable::m_fExpTable;
    if (x >= 2400.0f)
        return t[2400][0];
    if (!(x > -1.0f))
        return 0.0f;
    const int h = static_cast<int>(x);
    return t[h][0] + (x - static_cast<float>(h)) * t[h][1];
}

// peak^0.1: the table between 0.0005 and 3, powf outside (powf(0, 0.1) is 0).
inline float compressed(float peak) noexcept
{
    if (peak >= 0.0005f && peak <= 3.0f) {
        const float pos = peak * 10000.0f;
        const int j = static_cast<int>(pos);
        const float* t = TranDes::s_cfmapVectorPower0p1;
        return t[j] + (t[j + 1] - t[j]) * (pos - static_cast<float>(j));
    }
    return std::pow(peak, 0.1f);
}

const struct TableFiller {
    TableFiller() { TranDes::initTables(); }
} s_tableFiller;

} // namespace

void TranDes::initTables() noexcept
{
    static std::once_flag filled;
    std::call_once(filled, [] {
        for (int j = 0; j < kPowerTableSize; ++j)
            s_cfmapVectorPower0p1[j] = static_cast<float>(std::pow(j / 10000.0, 0.1));
    });
}

const TranDes::Variant TranDes::s_variants[kNumModes] = {
#define TRANDES_V(n) &TranDes::processAudio<n>
    TRANDES_V(0),  TRANDES_V(1),  TRANDES_V(2),  TRANDES_V(3),  TRANDES_V(4),  TRANDES_V(5),  TRANDES_V(6),
    TRANDES_V(7),  TRANDES_V(8),  TRANDES_V(9),  TRANDES_V(10), TRANDES_V(11), TRANDES_V(12), TRANDES_V(13),
    TRANDES_V(14), TRANDES_V(15), TRANDES_V(16), TRANDES_V(17), TRANDES_V(18), TRANDES_V(19), TRANDES_V(20),
    TRANDES_V(21), TRANDES_V(22), TRANDES_V(23), TRANDES_V(24), TRANDES_V(25), TRANDES_V(26), TRANDES_V(27),
    TRANDES_V(28), TRANDES_V(29), TRANDES_V(30), TRANDES_V(31), TRANDES_V(32), TRANDES_V(33), TRANDES_V(34),
    TRANDES_V(35), TRANDES_V(36), TRANDES_V(37), TRANDES_V(38), TRANDES_V(39), TRANDES_V(40), TRANDES_V(41),
    TRANDES_V(42), TRANDES_V(43), TRANDES_V(44), TRANDES_V(45), TRANDES_V(46), TRANDES_V(47), TRANDES_V(48),
    TRANDES_V(49), TRANDES_V(50), TRANDES_V(51), TRANDES_V(52), TRANDES_V(53), TRANDES_V(54), TRANDES_V(55),
    TRANDES_V(56), TRANDES_V(57), TRANDES_V(58), TRANDES_V(59), TRANDES_V(60), TRANDES_V(61), TRANDES_V(62),
    TRANDES_V(63),
#undef TRANDES_V
};

TranDes::TranDes() noexcept
{
    // A core built during another unit's static initialisation still finds both tables filled.
    initTables();
    AB::ExpTable::init();
    setEnvelopesToRest();
    m_Smoother = AB::SmoothingToolbox<8>{};
    m_Smoother.rampSteps = 0;
}

bool TranDes::onInit()
{
    m_Smoother = AB::SmoothingToolbox<8>{};
    m_Smoother.rampSteps = 0;
    return true;
}

bool TranDes::onSetSampleRate(float sampleRate, int controlBlock)
{
    if (sampleRate > 0.0f && std::isfinite(sampleRate))
        m_fSampleRate = sampleRate;
    else if (!(m_fSampleRate > 0.0f))
        m_fSampleRate = kFallbackRate;
    const float rate = m_fSampleRate;
    const int block = std::max(1, controlBlock);

    // Computed in double and bounded, so that no rate makes the conversion overflow.
    const double ticks = std::floor(0.02 * static_cast<double>(rate) / block + 0.5);
    const int n = ticks < 1.0 ? 1 : static_cast<int>(std::min(ticks, 1.0e6));
    m_Smoother.rampSteps = n;
    m_Smoother.stepFactor = 1.0f / static_cast<float>(static_cast<double>(n) * block);

    const float T = 1.0f / rate;
    m_fSamplePeriod = T;

    m_fFastRise = envCoefficient(1.18e-5f, rate);
    m_fFastRiseSmooth = envCoefficient(3.13e-5f, rate);
    m_fFastFall = envCoefficient(0.066f, rate);
    m_fFastFallSmooth = envCoefficient(0.066f, rate);
    m_fSlowRise = envCoefficient(0.00677f, rate);
    m_fSlowRiseSmooth = envCoefficient(0.008124f, rate);
    m_fSlowFall = envCoefficient(0.066f, rate);
    m_fSlowFallSmooth = envCoefficient(0.066f, rate);
    m_fTransientFall = envCoefficient(0.008031f, rate);
    m_fTransientFallSmooth = envCoefficient(0.007795f, rate);
    m_fPeakFall = envCoefficient(0.05f, rate);
    m_fBodyRise = envCoefficient(0.0005f, rate);
    m_fBodyFall = envCoefficient(0.05f, rate);
    m_fTailRise = envCoefficient(0.00012f, rate);
    m_fTailFall = envCoefficient(1.7f, rate);

    float q = warp(31.415928f, rate, T);
    m_fDcB0 = 1.0f / (1.0f + q);
    m_fDcB1 = -1.0f / (1.0f + q);
    m_fDcA1 = (q - 1.0f) / (1.0f + q);

    q = warp(12.566371f, rate, T);
    m_fTrB0 = 1.0f / (1.0f + q);
    m_fTrB1 = -1.0f / (1.0f + q);
    m_fTrA1 = (q - 1.0f) / (1.0f + q);

    q = warp(942.47784f, rate, T);
    m_fLpB0 = q / (1.0f + q);
    m_fLpB1 = q / (1.0f + q);
    m_fLpA1 = (q - 1.0f) / (1.0f + q);
    return true;
}

void TranDes::setEnvelopesToRest() noexcept
{
    m_fEnvFast = kRestFast;
    m_fEnvSlow = kRestSlow;
    m_fEnvTransient = 0.0f;
    m_fEnvPeak = kRestPeak;
    m_fEnvBody = kRestBody;
    m_fEnvTail = kRestTail;
}

void TranDes::onReset()
{
    std::fill(std::begin(m_afDetX1), std::end(m_afDetX1), 0.0f);
    std::fill(std::begin(m_afDetY1), std::end(m_afDetY1), 0.0f);
    std::fill(std::begin(m_afOutX1), std::end(m_afOutX1), 0.0f);
    std::fill(std::begin(m_afOutY1), std::end(m_afOutY1), 0.0f);
    m_fTrX1 = m_fTrY1 = 0.0f;
    m_fLpX1 = m_fLpY1 = 0.0f;
    setEnvelopesToRest();
}

void TranDes::onResume()
{
    m_suspended = false;
    // Settings made meanwhile take effect at once; the increments go too, so a ramp cut short
    // cannot carry a value past its target before the next tick.
    m_Smoother.jumpToTargets();
    m_fActiveGain = 1.0f;
    m_Smoother.setTarget(kFadeSlot, 1.0f);
}

void TranDes::onSuspend()
{
    m_suspended = true;
    m_fActiveGain = 0.0f;
    m_Smoother.setTarget(kFadeSlot, 0.0f);
}

void TranDes::setParameter(unsigned index, float value)
{
    if (index < kNumParameters) {
        m_afParams[index] = value;
        switch (index) {
        case kAttack: m_Smoother.setTarget(0, (value - 0.5f) * 120.0f * 2.0f); break;
        case kSustain: m_Smoother.setTarget(1, (value - 0.5f) * 115.0f * 2.0f); break;
        case kGain: m_Smoother.setTarget(2, (value - 0.5f) * 2.0f * (value < 0.5f ? 24.0f : 6.0f)); break;
        case kClip: m_bClip = value > 0.5f; break;
        case kAttackOff: m_bAttackOff = value > 0.5f; break;
        case kSustainOff: m_bSustainOff = value > 0.5f; break;
        case kSmooth: m_bSmooth = value > 0.5f; break;
        case kFade: m_bFade = value > 0.5f; break;
        default: break;
        }
    }
    if (m_suspended) {
        m_Smoother.jumpToTargets();
        m_Smoother.startFlag = true;
        m_Smoother.state = AB::SmoothingToolbox<8>::kWaiting;
    }
}

void TranDes::clone(const IDSPCore4Tessora* other)
{
    const auto* src = dynamic_cast<const TranDes*>(other);
    if (src == nullptr || src == this)
        return;
    std::copy(std::begin(src->m_afParams), std::end(src->m_afParams), std::begin(m_afParams));
    for (int slot : kSmoothSlots)
        m_Smoother.targets[slot] = src->m_Smoother.targets[slot];
    m_Smoother.targets[kFadeSlot] = src->m_Smoother.targets[kFadeSlot];
    m_bClip = src->m_bClip;
    m_bAttackOff = src->m_bAttackOff;
    m_bSustainOff = src->m_bSustainOff;
    m_bSmooth = src->m_bSmooth;
    m_bFade = src->m_bFade;
    m_Smoother.startFlag = true;
    m_Smoother.state = AB::SmoothingToolbox<8>::kWaiting;
}

float TranDes::UnityToDisp(eParameters p, float unity) noexcept
{
    switch (p) {
    case kAttack:
    case kSustain: return (unity - 0.5f) * 100.0f * 2.0f;
    case kGain: return (unity - 0.5f) * 2.0f * (unity < 0.5f ? 24.0f : 6.0f);
    default: return -1.0f;
    }
}

float TranDes::DispToUnity(eParameters p, float display) noexcept
{
    switch (p) {
    case kAttack:
    case kSustain: return display / 200.0f + 0.5f;
    case kGain: return display < 0.0f ? (display / 24.0f + 1.0f) * 0.5f : display / 12.0f + 0.5f;
    default: return -1.0f;
    }
}

void TranDes::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned M = (m_Smoother.active ? kModeRamp : 0u) | (m_bSmooth ? kModeSmooth : 0u) |
                       (m_bAttackOff ? kModeAttackOff : 0u) | (m_bSustainOff ? kModeSustainOff : 0u) |
                       (m_bFade ? kModeFade : 0u) | (m_bClip ? kModeClip : 0u);
    (this->*s_variants[M])(in, out, frames);
}

// The state lives in locals for the block: the output arrays could alias any float member, which
// would otherwise force every member back to memory after each store.
template <unsigned M>
void TranDes::processAudio(const float* const* in, float* const* out, unsigned frames) noexcept
{
    constexpr bool ramp = (M & kModeRamp) != 0;
    constexpr bool smooth = (M & kModeSmooth) != 0;
    constexpr bool attackOff = (M & kModeAttackOff) != 0;
    constexpr bool sustainOff = (M & kModeSustainOff) != 0;
    constexpr bool fade = (M & kModeFade) != 0;
    constexpr bool clip = (M & kModeClip) != 0;

    const unsigned n = std::min({m_numInputChannels, m_numOutputChannels, kMaxChannels});

    float detX1[kMaxChannels], detY1[kMaxChannels], outX1[kMaxChannels], outY1[kMaxChannels];
    for (unsigned c = 0; c < n; ++c) {
        detX1[c] = m_afDetX1[c];
        detY1[c] = m_afDetY1[c];
        outX1[c] = m_afOutX1[c];
        outY1[c] = m_afOutY1[c];
    }
    const float dcB0 = m_fDcB0, dcB1 = m_fDcB1, dcA1 = m_fDcA1;
    const float trB0 = m_fTrB0, trB1 = m_fTrB1, trA1 = m_fTrA1;
    const float lpB0 = m_fLpB0, lpB1 = m_fLpB1, lpA1 = m_fLpA1;
    const float fastRise = smooth ? m_fFastRiseSmooth : m_fFastRise;
    const float fastFall = smooth ? m_fFastFallSmooth : m_fFastFall;
    const float slowRise = smooth ? m_fSlowRiseSmooth : m_fSlowRise;
    const float slowFall = smooth ? m_fSlowFallSmooth : m_fSlowFall;
    const float transientFall = smooth ? m_fTransientFallSmooth : m_fTransientFall;
    const float peakFall = m_fPeakFall, bodyRise = m_fBodyRise, bodyFall = m_fBodyFall;
    const float tailRise = m_fTailRise, tailFall = m_fTailFall;
    constexpr float th = smooth ? 0.0732f : 0.0744f;
    constexpr float g1 = smooth ? 1.9843f : 1.1417f;
    constexpr float off = smooth ? -0.111f : -0.0504f;

    float trX1 = m_fTrX1, trY1 = m_fTrY1, lpX1 = m_fLpX1, lpY1 = m_fLpY1;
    float envFast = m_fEnvFast, envSlow = m_fEnvSlow, envTransient = m_fEnvTransient;
    float envPeak = m_fEnvPeak, envBody = m_fEnvBody, envTail = m_fEnvTail;

    alignas(16) float cur[8], inc[8];
    for (int k = 0; k < 8; ++k) {
        cur[k] = m_Smoother.current[k];
        inc[k] = m_Smoother.increments[k];
    }
    const float activeGain = m_fActiveGain;

    for (unsigned i = 0; i < frames; ++i) {
        if constexpr (ramp)
            for (int k = 0; k < 8; ++k)
                cur[k] += inc[k];

        // One level for all channels, from the 10 Hz high-passed input.
        float peak = 0.0f;
        for (unsigned c = 0; c < n; ++c) {
            const float x = in[c][i];
            const float y = dcB0 * x + dcB1 * detX1[c] - dcA1 * detY1[c];
            detX1[c] = x;
            detY1[c] = y;
            peak = std::max(peak, std::fabs(y));
        }
        const float a = 0.7f * (n > 0 ? compressed(peak) : 0.0f);

        float d = a - envFast;
        envFast += (d > 0.0f ? fastRise : fastFall) * d;
        d = a - envSlow;
        envSlow += (d > 0.0f ? slowRise : slowFall) * d;

        float tr = envFast - envSlow;
        if (tr > th)
            tr = tr * g1;
        tr = tr + off;
        tr = std::min(0.12f, std::max(0.0f, tr));

        const float hp = trB0 * tr + trB1 * trX1 - trA1 * trY1;
        trX1 = tr;
        trY1 = hp;
        const float r = smooth ? std::min(10000.0f, std::max(0.0f, hp)) : std::fabs(hp);

        if (r > envTransient)
            envTransient = r;
        else
            envTransient += (r - envTransient) * transientFall;
        float tEnv = envTransient;
        if constexpr (smooth) {
            const float lp = lpB0 * envTransient + lpB1 * lpX1 - lpA1 * lpY1;
            lpX1 = envTransient;
            lpY1 = lp;
            tEnv = lp;
        }

        if (a > envPeak)
            envPeak = a;
        else
            envPeak += (a - envPeak) * peakFall;
        d = a - envBody;
        envBody += (d > 0.0f ? bodyRise : bodyFall) * d;
        d = a - envTail;
        envTail += (d > 0.0f ? tailRise : tailFall) * d;

        const float u = std::min(10000.0f, std::max(0.0f, envPeak - envBody - 0.04f));
        const float s = std::min(10000.0f, std::max(0.0f, envTail - envBody - u));

        const float A = cur[0], S = cur[1], G = cur[2];
        float dB = G;
        if constexpr (!attackOff)
            dB = dB + A * tEnv;
        if constexpr (!sustainOff)
            dB = dB + S * s - 0.33f * S * tEnv;
        const float g = gainOf(dB);

        const float F = fade ? cur[kFadeSlot] : activeGain;
        for (unsigned c = 0; c < n; ++c) {
            const float v = in[c][i] * g;
            float y = dcB0 * v + dcB1 * outX1[c] - dcA1 * outY1[c];
            outX1[c] = v;
            outY1[c] = y;
            if constexpr (clip)
                y = std::min(0.9999f, std::max(-0.9999f, y));
            out[c][i] = y * F;
        }
    }

    for (unsigned c = 0; c < n; ++c) {
        m_afDetX1[c] = detX1[c];
        m_afDetY1[c] = detY1[c];
        m_afOutX1[c] = outX1[c];
        m_afOutY1[c] = outY1[c];
    }
    m_fTrX1 = trX1;
    m_fTrY1 = trY1;
    m_fLpX1 = lpX1;
    m_fLpY1 = lpY1;
    m_fEnvFast = envFast;
    m_fEnvSlow = envSlow;
    m_fEnvTransient = envTransient;
    m_fEnvPeak = envPeak;
    m_fEnvBody = envBody;
    m_fEnvTail = envTail;
    if constexpr (ramp)
        for (int k = 0; k < 8; ++k)
            m_Smoother.current[k] = cur[k];
}

} // namespace OV::DSP
