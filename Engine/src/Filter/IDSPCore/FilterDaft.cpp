#include "Engine/Filter/IDSPCore/FilterDaft.h"

#include "Engine/Filter/BFilterBase.h"
#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <typeinfo>

namespace OV::TESSORAFX {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = 3.14159265f;
constexpr float kSmoothSeconds = 0.002f;

float limitHz(float hz) noexcept { return std::clamp(hz, FilterDaft::kMinHz, FilterDaft::kMaxHz); }
// 1.6 at low cutoffs, falling to 0.8 from 28 kHz up.
float driveFactor(float hz) noexcept { return 1.6f - 0.8f * std::min(hz * 0.5f, 14000.0f) / 14000.0f; }
float resonanceOf(float u) noexcept { return 1.0f - (1.0f - u) * (1.0f - u); }
// The output level falls with the resonance so that a ringing filter stays near the dry level.
float outputLevel(float r) noexcept { return 1.8f - 1.2f * r * r; }

} // namespace

float FilterDaft::UnityToNat(int index, float u)
{
    switch (index) {
    case kInputGain:
        return 12.0f * u;
    case kCutoff:
        return Pitch::hz(125.0 * static_cast<double>(u) + 20.0);
    case kResonance:
        return resonanceOf(u);
    case kType:
        return 2.0f * u;
    default:
        return -1.0f;
    }
}

float FilterDaft::NatToUnity(int index, float x)
{
    switch (index) {
    case kInputGain:
        return x / 12.0f;
    case kCutoff:
        return (Pitch::of(x) - 20.0f) / 125.0f;
    case kResonance:
        // A resonance above 1 has no unity value; it reads as the top.
        return 1.0f - std::sqrt(std::max(1.0f - x, 0.0f));
    case kType:
        return 0.5f * x;
    default:
        return -1.0f;
    }
}

FilterDaft::FilterDaft() noexcept
{
    m_suspended = true;
    m_smoother.target[0] = 1.0f; // 0 dB
    m_smoother.raise();
}

bool FilterDaft::onInit()
{
    m_smoother = DaftSmoother{};
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    m_gainDB = 0.0f;
    // Placeholders until onSetSampleRate recomputes the cutoff and the owner sets the resonance.
    m_cutoffHz = 0.5f;
    m_r = 0.5f;
    onReset();
    return true;
}

void FilterDaft::onDeInit()
{
    m_up.deInit();
    m_down.deInit();
}

bool FilterDaft::onSetSampleRate(float sampleRate, int controlPeriod)
{
    m_sampleRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    m_invSampleRate = 1.0f / m_sampleRate;
    m_controlPeriod = std::max(controlPeriod, 1);
    m_overRate = 2.0f * m_sampleRate;
    m_invOverRate = 1.0f / m_overRate;
    const float samplesPerStep = 2.0f * static_cast<float>(m_controlPeriod);
    m_smoother.rampSteps = std::max(1, static_cast<int>(m_overRate * kSmoothSeconds / samplesPerStep + 0.5f));
    m_smoother.reciprocal = 1.0f / (static_cast<float>(m_smoother.rampSteps) * samplesPerStep);
    // The cutoff first, so that the jump lands on this rate's targets and nothing ramps.
    setCutoffTargets();
    m_smoother.jumpToTargets();
    m_smoother.raise();
    m_up.init(m_sampleRate, 2, 1, kMaxChannels);
    m_down.init(m_overRate, 1, 2, kMaxChannels);
    return true;
}

void FilterDaft::onReset()
{
    for (auto& s : m_s)
        s[0] = s[1] = 0.0f;
    std::fill(std::begin(m_u), std::end(m_u), 0.0f);
    std::fill(std::begin(m_work), std::end(m_work), 0.0f);
    m_up.resetAllChannels();
    m_down.resetAllChannels();
}

void FilterDaft::onResume()
{
    m_suspended = false;
    m_smoother.jumpToTargets();
    m_smoother.raise();
}

void FilterDaft::setCutoffTargets() noexcept
{
    m_cutoffHz = limitHz(UnityToNat(kCutoff, m_params[kCutoff]));
    m_smoother.target[1] = m_cutoffHz;
    m_smoother.target[2] = driveFactor(m_cutoffHz);
}

void FilterDaft::setParameter(unsigned index, float value)
{
    // A not-a-number would poison the states for good; it reads as 0.
    if (std::isnan(value))
        value = 0.0f;
    switch (index) {
    case kInputGain:
        m_params[kInputGain] = value;
        m_gainDB = 12.0f * value;
        m_smoother.target[0] = OV::AB::ExpTable::dBToGain(m_gainDB);
        m_smoother.raise();
        break;
    case kCutoff:
        m_params[kCutoff] = value;
        setCutoffTargets();
        m_smoother.raise();
        break;
    case kResonance:
        m_params[kResonance] = value;
        m_r = resonanceOf(value);
        m_smoother.target[3] = m_r;
        m_smoother.raise();
        break;
    case kType:
        m_params[kType] = value;
        setFilterType(static_cast<int>(value * 2.0f));
        break;
    default:
        break;
    }
}

void FilterDaft::setFilterType(int type) noexcept
{
    m_type = std::clamp(type, 0, 1);
    m_lpWeight = m_type == 0 ? 1.0f : 0.0f;
    m_hpWeight = m_type == 0 ? 0.0f : 1.0f;
}

float FilterDaft::getParameter(unsigned index) const
{
    switch (index) {
    case kInputGain:
        return m_gainDB;
    case kCutoff:
        return m_cutoffHz;
    case kResonance:
        return m_r;
    case kType:
        return static_cast<float>(m_type);
    default:
        return -1.0f;
    }
}

void FilterDaft::clone(const IDSPCore4Tessora* other)
{
    if (other == nullptr || other == this || typeid(*other) != typeid(*this))
        return;
    const auto& o = static_cast<const FilterDaft&>(*other);
    std::copy(std::begin(o.m_params), std::end(o.m_params), std::begin(m_params));
    m_gainDB = o.m_gainDB;
    m_cutoffHz = o.m_cutoffHz;
    m_r = o.m_r;
    m_type = o.m_type;
    m_lpWeight = o.m_lpWeight;
    m_hpWeight = o.m_hpWeight;
    std::copy(std::begin(o.m_smoother.target), std::end(o.m_smoother.target), std::begin(m_smoother.target));
    m_smoother.raise();
}

namespace {

// The section's per-sample coefficients from the smoothed cutoff and resonance, with the
// zero-delay-feedback solution expanded into weights of the states, so that the recursion itself
// is a few multiply-adds deep (the divisions depend only on the parameters).
struct DaftCoefs {
    float d, e, H, dQ, A1;  // A = A1 s1 + 2 s2; h = dQ (z - A)
    float yx, yu, y1, y2;   // y = yx xi + yu u + y1 s1 + y2 s2
    float vy;               // v = vy y - 2 H u
    float level;
};

inline DaftCoefs daftCoefs(float fc, float r, float T) noexcept
{
    DaftCoefs k;
    k.e = FilterCore::tanPoly(kPiF * (fc * 0.5f) * T);
    const float d = FilterCore::tanPoly(kPiF * fc * T);
    k.d = d;
    const float F = 0.8f * r;
    const float I = 2.0f * (1.0f - F);
    const float J = I * d + d * d;
    const float Q = 1.0f / (1.0f + J);
    const float L = d * d * Q;
    k.H = 1.0f / (1.0f + d);
    // y = F ((xi - 2 u H) L + (N - A L)) / (1 - F H L), N = 2 d s1 + 2 s2, A = 2 I s1 + N.
    const float K = F / (1.0f - F * k.H * L);
    k.yx = K * L;
    k.yu = -2.0f * K * k.H * L;
    k.y1 = K * (2.0f * d * (1.0f - L) - 2.0f * I * L);
    k.y2 = 2.0f * K * (1.0f - L);
    k.vy = 1.0f - k.e * k.H;
    k.A1 = 2.0f * (I + d);
    // (z - (J z + A) Q) d = d Q (z - A), as 1 - J Q = Q.
    k.dQ = d * Q;
    k.level = outputLevel(r);
    return k;
}

} // namespace

void FilterDaft::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned n = std::min(frames, kMaxFrames);
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
    if (n == 0 || channels == 0 || in == nullptr || out == nullptr)
        return;
    if (m_sampleRate <= 0.0f) {
        // No rate yet, so no converters: silence rather than whatever the buffers held.
        for (unsigned c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                std::fill(out[c], out[c] + n, 0.0f);
        return;
    }
    const bool settled = m_smoother.increment[1] == 0.0f && m_smoother.increment[3] == 0.0f;
    if (!settled)
        fillCoefTable();
    float* work = m_work;
    for (unsigned c = 0; c < channels; ++c) {
        // Every channel starts from the stored smoothed values; the last one keeps its advance.
        alignas(16) float current[4];
        std::memcpy(current, m_smoother.current, sizeof current);
        if (in[c] != nullptr && out[c] != nullptr) {
            FilterCore::oversampleChannel(m_up, m_down, in[c], out[c], work, n, 2, c, [&](float* x, unsigned frames) {
                if (settled)
                    filterChannel<true>(static_cast<int>(c), x, frames, current);
                else
                    filterChannel<false>(static_cast<int>(c), x, frames, current);
            });
        } else {
            for (unsigned i = 0; i < 2 * n; ++i)
                for (int j = 0; j < 4; ++j)
                    current[j] += m_smoother.increment[j];
        }
        if (c + 1 == channels)
            std::memcpy(m_smoother.current, current, sizeof current);
    }
}

void FilterDaft::fillCoefTable() noexcept
{
    constexpr unsigned kLen = 2 * kMaxFrames;
    // The ramp as every channel accumulates it, then the coefficients over a fixed length (entries
    // past the call's samples are unused), which the compiler can run four lanes at a time.
    alignas(16) float fcs[kLen], rs[kLen];
    float fc = m_smoother.current[1], r = m_smoother.current[3];
    const float inc1 = m_smoother.increment[1], inc3 = m_smoother.increment[3];
    for (unsigned i = 0; i < kLen; ++i) {
        fc += inc1;
        r += inc3;
        fcs[i] = fc;
        rs[i] = r;
    }
    const float T = m_invOverRate;
    CoefTable& t = m_coefs;
    for (unsigned i = 0; i < kLen; ++i) {
        const DaftCoefs k = daftCoefs(fcs[i], rs[i], T);
        t.d[i] = k.d;
        t.e[i] = k.e;
        t.H[i] = k.H;
        t.dQ[i] = k.dQ;
        t.A1[i] = k.A1;
        t.yx[i] = k.yx;
        t.yu[i] = k.yu;
        t.y1[i] = k.y1;
        t.y2[i] = k.y2;
        t.vy[i] = k.vy;
        t.level[i] = k.level;
    }
}

template <bool Settled>
void FilterDaft::filterChannel(int c, float* work, unsigned count, float* current) noexcept
{
    // Locals: the stores into work could otherwise alias the ramp and the states.
    const float inc0 = m_smoother.increment[0], inc1 = m_smoother.increment[1];
    const float inc2 = m_smoother.increment[2], inc3 = m_smoother.increment[3];
    float gain = current[0], drive = current[2];
    const float lpW = m_lpWeight, hpW = m_hpWeight;
    const DaftCoefs fixed = daftCoefs(current[1], current[3], m_invOverRate);
    const CoefTable& t = m_coefs;
    float s1 = m_s[c][0], s2 = m_s[c][1], u = m_u[c];
    for (unsigned i = 0; i < count; ++i) {
        gain += inc0;
        drive += inc2;
        DaftCoefs k;
        if constexpr (Settled) {
            k = fixed;
        } else {
            k = {t.d[i], t.e[i], t.H[i], t.dQ[i], t.A1[i], t.yx[i], t.yu[i], t.y1[i], t.y2[i], t.vy[i], t.level[i]};
        }
        const float xi = 0.6f * gain * work[i];

        // The resonance path: the section's predicted output through its own one-pole stage.
        const float y = k.yx * xi + k.yu * u + k.y1 * s1 + k.y2 * s2;
        const float v = k.vy * y - 2.0f * k.H * u;
        u = k.e * v + u;

        const float c1 = std::clamp(v, -1.0f, 1.0f);
        const float w = c1 * (1.0f - 0.5f * std::fabs(c1)) * drive + xi;
        const float c2 = std::clamp(w, -4.0f, 4.0f);
        const float z = c2 * (1.0f - 0.125f * std::fabs(c2));

        const float h = k.dQ * (z - (k.A1 * s1 + 2.0f * s2));
        const float s1n = h + s1;
        const float s2n = (s1 + s1n) * k.d + s2;
        const float lp = s2 + s2n;
        const float hp = z - lp;
        s1 = s1n;
        s2 = s2n;
        work[i] = (hpW * hp + lpW * lp) * k.level;
    }
    m_s[c][0] = s1;
    m_s[c][1] = s2;
    m_u[c] = u;
    current[0] = gain;
    current[2] = drive;
    // The same accumulation as the table's, so the last channel leaves the ramp where it ran.
    float fc = current[1], r = current[3];
    for (unsigned i = 0; i < count; ++i) {
        fc += inc1;
        r += inc3;
    }
    current[1] = fc;
    current[3] = r;
}

void FilterDaft::getMagnitudeResponse(double* out, int count) const
{
    if (out == nullptr || count <= 0)
        return;
    using C = std::complex<double>;
    const double r = m_r;
    const double G = static_cast<double>(OV::AB::ExpTable::dBToGain(m_gainDB)) * static_cast<double>(outputLevel(m_r));
    // The display shows the cutoff the parameter asks for, beyond the processing limit.
    const double w = 2.0 * kPi * static_cast<double>(UnityToNat(kCutoff, m_params[kCutoff]));
    const double p = std::min(2.0 * kPi * 20000.0, w * 0.5);
    C num[3] = {w * w, 0.0, 0.0};
    C den[3] = {w * w, (1.0 - r) * w, 1.0};
    for (int i = 0; i < count; ++i) {
        C s(0.0, 2.0 * kPi * FilterCore::displayHz(i, count));
        // W = w^2 / (s^2 + (1 - r) w s + w^2)
        const C W = BFilterBase::EvalResponse(num, den, 2, s);
        const C U = s / (s + p);
        const C V = 1.0 / (1.0 + U * W);
        const C h = m_type == 0 ? V * W : V - V * W;
        out[i] = std::abs(h) * G;
    }
}

} // namespace OV::TESSORAFX
