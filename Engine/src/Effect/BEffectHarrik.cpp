#include "Engine/Effect/BEffectHarrik.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include <emmintrin.h>

namespace {

using OV::AB::ExpTable;

// Output scale and the power stage's current normalisation.
constexpr float kOutputScale = 0.000959533209f;
constexpr float kPowerNorm = 484.0f;
constexpr float kPowerNormInv = 0.00206611562f;
constexpr float kBoostOffGain = 1.5848932f; // +4 dB
constexpr float kBoostInputTrim = 1.25892544f; // +2 dB
constexpr float kStage2InputTrim = 1.58489394f; // +4 dB
constexpr float kPowerInputGain = 2358.46777f;  // the power tube's input gain x 0.89
constexpr float kPowerPlateFactor = 0.11123595f;
constexpr float kInputTrim = 1.0f;

// The rest state of the supply and the power stage.
constexpr float kRestPhase = 0.716045f;
constexpr float kRestReservoir = 395.695f;
constexpr float kRestLadder[3] = {343.356f, 291.852f, 280.178f};
constexpr float kRestSupplyFilter = 394.164f;
constexpr float kRestCurrent[2] = {28.5372f, 28.6795f};

float dB(float x) noexcept { return ExpTable::lookup(static_cast<double>(x) * 9.96578407 + 1200.0); }
float noteHz(float n) noexcept { return ExpTable::lookup(5.0 * static_cast<double>(n) + 1381.88159); }

// Vector indices into the toolbox (4 lanes each).
enum { V0 = 0, V1 = 1, V2 = 2, V3 = 3, V4 = 4, V5 = 5 };

// The bilinear transform of p(s) = p0 + p1 s + p2 s^2 with the constant kz.
void bilinear2(const double p[3], double kz, double out[3]) noexcept
{
    const double k2 = kz * kz;
    out[0] = p[2] * k2 + p[1] * kz + p[0];
    out[1] = 2.0 * p[0] - 2.0 * p[2] * k2;
    out[2] = p[2] * k2 - p[1] * kz + p[0];
}

void bilinear1(const double p[2], double kz, double out[3]) noexcept
{
    out[0] = p[1] * kz + p[0];
    out[1] = p[0] - p[1] * kz;
    out[2] = 0.0;
}

BEffectHarrik::NetLane makeLane(const double nz[3], const double dz[3], const double qz[3], double rg,
                                double v) noexcept
{
    BEffectHarrik::NetLane l;
    for (int i = 0; i < 3; ++i) {
        l.n[i] = static_cast<float>(nz[i]);
        l.d[i] = static_cast<float>(dz[i]);
        l.q[i] = static_cast<float>(qz[i]);
    }
    const double w = dz[0];
    const double z = qz[0];
    l.invW = static_cast<float>(1.0 / w);
    l.WV = static_cast<float>(w * v);
    l.cg = static_cast<float>(1.0 / (w * rg - z));
    l.Rg = static_cast<float>(rg);
    l.ZV = static_cast<float>(z * v);
    return l;
}

BEffectHarrik::NetLane lane2(const double n[3], const double d[3], const double q[3], double kz, double rg,
                             double v) noexcept
{
    double nz[3], dz[3], qz[3];
    bilinear2(n, kz, nz);
    bilinear2(d, kz, dz);
    bilinear2(q, kz, qz);
    return makeLane(nz, dz, qz, rg, v);
}

BEffectHarrik::NetLane lane1(const double n[2], const double d[2], const double q[2], double kz, double rg,
                             double v) noexcept
{
    double nz[3], dz[3], qz[3];
    bilinear1(n, kz, nz);
    bilinear1(d, kz, dz);
    bilinear1(q, kz, qz);
    return makeLane(nz, dz, qz, rg, v);
}

// The index position on a rising curve where it reads `value` (piecewise-linear, inside 0..255).
double risingIndexOf(const double* p, double value) noexcept
{
    for (int i = 0; i < 255; ++i)
        if (p[i + 1] >= value)
            return i + (value - p[i]) / std::max(1e-12, p[i + 1] - p[i]);
    return 255.0;
}

// Lane A2: the stage-1 grid network around the pre-volume pot.
BEffectHarrik::NetLane designA2At(float pot, double kz) noexcept
{
    const double P = pot, P2 = pot * static_cast<double>(pot);
    const double d[3] = {1.47e6, 690.9 + 530.0 * P - 1000.0 * P2, 0.2209 * P - 0.2209 * P2};
    const double n[3] = {1e6 * P, 1220.9 * P - 1000.0 * P2, 0.2209 * P - 0.2209 * P2};
    const double q[3] = {-1.47e12 * P + 1e12 * P2, -6.909e8 * P + 6.909e8 * P2, 0.0};
    return lane2(n, d, q, kz, 39810.7, 17.4);
}

} // namespace

void BEffectHarrik::NetVec::setLane(int k, const NetLane& l) noexcept
{
    n0[k] = l.n[0];
    n1[k] = l.n[1];
    n2[k] = l.n[2];
    d1[k] = l.d[1];
    d2[k] = l.d[2];
    q1[k] = l.q[1];
    q2[k] = l.q[2];
    invW[k] = l.invW;
    WV[k] = l.WV;
    cg[k] = l.cg;
    alpha[k] = l.Rg * l.cg - l.invW;
    beta[k] = -l.ZV * l.cg;
    gamma[k] = -l.WV * l.cg;
}

BEffectHarrik::BEffectHarrik() noexcept
{
    m_mono = true;
}

float BEffectHarrik::onePole(float hz) const noexcept
{
    return std::min(1.0f, 6.283f * hz / m_fs4);
}

void BEffectHarrik::Initialize(float rate)
{
    BEffectBase::Initialize(rate);
    m_tb = Toolbox{};

    using OV::DSP::AmpTables::StageTable;
    m_boostStage.setupTable(true, 0.649f, 48.9778824f, 0.027f, false);
    m_stage1.setupTable(true, 0.277f, 11.0917482f, 0.0f, true);
    m_stage2.setupTable(true, 0.864f, 63.0957336f, 0.0f, true);
    m_splitterP.setupTable(true, 0.655f, 32.3593674f, 0.0f, true);
    m_splitterN.setupTable(true, 0.423f, 26.6072502f, 0.0f, true);
    m_powerTube.setupFixed(257, -0.23199463f, 2649.9639f);

    m_pre.setLane(0, m_boostStage, kBoostInputTrim);
    m_pre.setLane(1, m_boostStage, kBoostInputTrim);
    m_pre.setLane(2, m_stage1);
    m_pre.setLane(3, m_stage2, kStage2InputTrim);
    m_post.setLane(0, m_splitterP);
    m_post.setLane(1, m_splitterN);
    m_post.setLane(2, m_powerTube);
    m_post.setLane(3, m_powerTube);
    m_post.gain[2] = m_post.gain[3] = kPowerInputGain;

    // The power pair idles at the rest current of the reset state: the bias puts the rest supply
    // (no grid signal, S2 at its rest value) where the power curve reads that current.
    const double restIndex = risingIndexOf(m_powerTube.getUnprocessedTable(), kRestCurrent[0] * kPowerNormInv);
    const double restR = restIndex - m_powerTube.m_iIndexOffset - m_powerTube.m_fIndexFraction;
    m_powerBias = static_cast<float>(restR * kPowerNorm - kPowerPlateFactor * kRestSupplyFilter * kPowerInputGain);

    const float fb = m_boostStage.m_fFeedbackGain;
    for (Channel& ch : m_ch)
        ch.ladder[3] = fb;

    setTarget(V0, 3, 0.18427375f);
    setTarget(V1, 3, 0.446683586f);
    m_boost = false;
    setTarget(V2, 0, 1.0f);
    setTarget(V0, 2, 0.0f);
    setTarget(V1, 2, 0.0f);
    setTarget(V5, 0, kOutputScale * 1.58489323f);
    setTarget(V4, 3, 0.1515f);
    m_preVolume = 0.5f;
    m_bass = m_mid = m_treble = m_master = m_presence = 0.5f;
    m_rail = 413.0f;
    setParamResponse(0.5f);
    SetSampleRate(rate);
    setParamResponse(0.0f);
    m_tb.jumpToTargets();
    sampleRate = rate;
    Reset();
}

void BEffectHarrik::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    SetSampleRate(rate);
}

void BEffectHarrik::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    m_fs4 = 4.0f * fs;
    m_kz = 2.0f * m_fs4;
    m_tb.setRampTime(0.02f, m_fs4, 4 * kControlStepFrames);

    m_cY[0] = onePole(noteHz(41.0f));
    m_cY[1] = onePole(noteHz(145.0f));
    m_cY[2] = onePole(noteHz(123.0f));
    m_cY[3] = onePole(noteHz(130.0f));
    m_cX23[0] = onePole(noteHz(110.0f));
    m_cX23[1] = onePole(noteHz(40.8f));
    m_cPresence = onePole(noteHz(73.0f));
    m_cPower = onePole(noteHz(128.0f));
    m_cSplitter = onePole(noteHz(129.0f));

    const double kz = m_kz;
    m_netA = NetVec{};
    m_netB = NetVec{};
    {
        // The boost grid, in lane 1 as well: both boost table lanes take its value.
        const double n[3] = {1.0, 0.0, 0.0}, d[3] = {1.0, 6.82176e-06, 0.0}, q[3] = {-68000.0, 0.0, 0.0};
        const NetLane boost = lane2(n, d, q, kz, 2818.38, 2.5);
        m_netA.setLane(0, boost);
        m_netA.setLane(1, boost);
    }
    {
        const double n[3] = {0.0, 0.01034, 2.284106e-06}, d[3] = {1.0, 0.0209009, 2.284106e-06};
        const double q[3] = {-470000.0, -4963.623, 0.0};
        m_netA.setLane(3, lane2(n, d, q, kz, 1584.89, 1.0));
    }
    m_netA.setLane(2, designA2(Current(V4, 3)));
    {
        const double n[2] = {0.0, 0.022 * 0.794328213}, d[2] = {1.0, 0.022}, q[2] = {-2e6, -22000.0};
        const NetLane power = lane1(n, d, q, kz, 37583.7, 24.0);
        m_netB.setLane(0, power);
        m_netB.setLane(1, power);
    }
    {
        const double n[2] = {0.0, 0.022}, d[2] = {1.0, 0.022}, q[2] = {-5e5, 0.0};
        m_netB.setLane(2, lane1(n, d, q, kz, 112202.0, 0.0));
    }

    setEQFilters();
    setPresenceFilters();
    setParamResponse((m_response + 24.0f) / 48.0f);
    setParamPreVolume(m_preVolume);
    m_recomputeA2 = true;
}

BEffectHarrik::NetLane BEffectHarrik::designA2(float pot) const noexcept
{
    return designA2At(pot, m_kz);
}

void BEffectHarrik::setParamResponse(float r) noexcept
{
    const float b = 48.0f * r - 24.0f;
    m_response = b;
    m_cSupply = onePole(noteHz(b));
    m_cLadder = onePole(noteHz(b - 56.0f));
    m_kCharge = 1000.0f * dB(0.5f * b - 13.0f) / m_fs4;
    m_kLoad = -1000.0f * dB(0.5f * b - 40.0f) / m_fs4;
}

void BEffectHarrik::setParamPreVolume(float p) noexcept
{
    m_preVolume = p;
    if (m_boost) {
        const float x = 0.9f * p + 0.1f;
        const float L = ((((179.49f * x - 548.95f) * x + 633.8f) * x - 352.38f) * x + 105.46f) * x - 17.633f;
        const float h = dB(L);
        setTarget(V0, 2, (1.0f - h) * 0.944060862f);
        setTarget(V1, 2, h * 0.944060862f);
        setTarget(V2, 0, 0.0f);
    } else {
        setTarget(V2, 0, 1.0f);
        setTarget(V0, 2, 0.0f);
        setTarget(V1, 2, 0.0f);
    }
    float pot;
    if (p <= 0.1f)
        pot = 0.09f * p + 0.001f;
    else if (p <= 0.4f)
        pot = 0.243333325f * p - 0.0143333329f;
    else if (p <= 0.6f)
        pot = 0.685f * p - 0.191f;
    else if (p <= 0.9f)
        pot = 2.4666667f * p - 1.26f;
    else
        pot = 0.96f;
    setTarget(V4, 3, pot);
}

void BEffectHarrik::setEQFilters() noexcept
{
    const float b = m_bass, m = m_mid, t = m_treble, v = m_master;
    const float J = 6.283f / m_fs4;
    const float I = (dB((v - 1.0f) * 45.7244987f) - 0.00517338747f) / 0.994826615f;
    const float x = 0.8f * m + 0.1f;
    const float r = ((0.42947f * x - 1.1055f) * x + 1.249f) * x - 0.10895f;
    const float o0 = (((1.4336f * b - 3.0688f) * b + 1.415f) * b + 0.75803f) * b + 0.26767f;
    const float o1 = (((1.1243f * b - 2.4493f) * b + 1.1882f) * b + 0.5478f) * b + 0.40344f;
    const float o = ((o1 - o0) * m + o0 - r) * 1.12201846f;
    const float F0 = (((1.2364f * m - 3.0531f) * m + 2.3111f) * m - 0.23654f) * m + 0.16086f;
    const float F = ((0.630957365f - F0) * b + F0 - 1.0f) * 0.84139514f * t;
    setTarget(V0, 0, o * (1.0f - t) * I);
    setTarget(V1, 0, 1.12201846f * r * (1.0f - t) * I);
    setTarget(V0, 1, F * I);
    setTarget(V1, 1, 0.84139514f * t * I);

    const float D = std::min(1.0f, m / 0.8f);
    const float M3 = ((((-42.201f * D + 120.15f) * D - 124.14f) * D + 56.677f) * D - 11.296f) * D + 0.57709f;
    const float M2 = ((((55.338f * D - 156.56f) * D + 161.2f) * D - 73.88f) * D + 14.981f) * D - 0.47557f;
    const float M1 = (((4.2561f * D - 9.8707f) * D + 8.1957f) * D - 2.8836f) * D - 0.23847f;
    const float M0 = (-0.16689f * D + 0.42032f) * D + 0.28409f;
    setTarget(V4, 0, ((M3 * b + M2) * b + M1) * b + M0);

    const float a0 = -61.3505135f * b + 87.3070602f;
    const float a1 = -43.3391151f * b + 69.2956543f;
    setTarget(V2, 2, std::min(1.0f, J * (a0 + (a1 - a0) * m)));
    const float T0 = ((-1511.7f * b + 3512.3f) * b - 2636.5f) * b + 946.3f;
    const float T1 = ((-998.45f * b + 2766.8f) * b - 2538.9f) * b + 947.65f;
    setTarget(V3, 2, std::min(1.0f, J * (T0 + (T1 - T0) * m)));
    const float g2 = std::clamp(2.0f * (b - 0.3f), 0.0f, 1.0f);
    const float nLo = 35.0f - 20.0f * g2;
    const float nHi = 39.0f - 24.0f * g2;
    setTarget(V2, 3, std::min(1.0f, J * noteHz(nLo + (nHi - nLo) * m)));
    const float c = std::min(0.5f, b);
    setTarget(V3, 3, std::min(1.0f, J * (((3140.38989f * c - 1847.81995f) * c - 507.476013f) * c + 469.976013f)));
    setTarget(V4, 1, std::min(1.0f, J * (622.253967f - 99.0028381f * D)));
    setTarget(V4, 2, 1.0f / (0.22f - 0.04f * m));
}

void BEffectHarrik::setPresenceFilters() noexcept
{
    const float p = m_presence;
    const float f = p > 0.8f ? 2.5f * p - 1.1f : (p > 0.35f ? 2.0f * p - 0.7f : 0.0f);
    setTarget(V3, 0, dB(f) - 1.0f);
    const float x = 0.8f * p + 0.1f;
    setTarget(V3, 1, ((((-14.011f * x + 28.594f) * x - 22.506f) * x + 7.8023f) * x - 1.3704f) * x + 0.87383f - 1.0f);
    const float y = std::max(0.2f, x);
    const float J = 6.283f / m_fs4;
    setTarget(V2, 1,
              std::min(1.0f, J * (((((15734.0f * y - 37019.0f) * y + 33888.0f) * y - 14634.0f) * y + 3046.2f) * y -
                                  179.33f)));
}

void BEffectHarrik::SetHarrik(bool boost, float preVolume, float master, float bass, float mid, float treble,
                              float presence, bool mono) noexcept
{
    m_values = {boost, preVolume, master, bass, mid, treble, presence, mono};
    parametersChanged = true;
    m_mono = mono;
    m_boost = boost;
    setTarget(V5, 0, boost ? kOutputScale : kOutputScale * kBoostOffGain);
    setParamPreVolume(preVolume);
    m_master = std::min(master, 0.95f);
    m_bass = bass;
    m_mid = mid;
    m_treble = treble;
    setEQFilters();
    m_presence = presence;
    setPresenceFilters();
}

void BEffectHarrik::Reset()
{
    BEffectBase::Reset();
    hasSignal = false;
    m_tail = 0;
    m_tb.jumpToTargets();
    m_tb.startFlag = true;
    m_tb.active = false;
    m_tb.remainingSteps = 0;
    const float fb = m_boostStage.m_fFeedbackGain;
    for (Channel& ch : m_ch) {
        ch = Channel{};
        ch.phase = kRestPhase;
        ch.vc = kRestReservoir;
        for (int k = 0; k < 3; ++k) {
            ch.ladder[k] = kRestLadder[k];
            ch.recip[k] = 1.0f / kRestLadder[k];
        }
        ch.ladder[3] = fb;
        ch.recip[3] = fb != 0.0f ? 1.0f / fb : 0.0f;
        ch.supS = kRestSupplyFilter;
        ch.out[2] = kRestCurrent[0];
        ch.out[3] = kRestCurrent[1];
    }
    m_netA.setLane(2, designA2(Current(V4, 3)));
    m_recomputeA2 = false;
}

void BEffectHarrik::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectHarrik*>(from);
    std::memcpy(m_tb.targets, other->m_tb.targets, sizeof m_tb.targets);
    m_values = other->m_values;
    m_mono = other->m_mono;
    m_boost = other->m_boost;
    m_preVolume = other->m_preVolume;
    m_bass = other->m_bass;
    m_mid = other->m_mid;
    m_treble = other->m_treble;
    m_master = other->m_master;
    m_presence = other->m_presence;
    m_tb.startFlag = true;
    m_recomputeA2 = true;
}

void BEffectHarrik::SetHasSignal(bool signal)
{
    BEffectBase::SetHasSignal(signal);
    if (signal)
        m_tail = kTailFrames;
}

bool BEffectHarrik::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectHarrik::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
    if (!hasSignal)
        m_tail = std::max(0, m_tail - blockSize);
}

void BEffectHarrik::FrameControlStep(int) noexcept
{
    const bool wasActive = m_tb.active;
    const bool starting = m_tb.startFlag;
    m_tb.onControlRate();
    // Lane A2 follows the pot through a ramp, and takes its end value once more when it ends.
    if (starting || (wasActive && !m_tb.active))
        m_recomputeA2 = true;
}

void BEffectHarrik::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    ProcessInt(data, offset, frames);
}

void BEffectHarrik::ProcessInt(BProcessData& data, int offset, int count) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    if (outChannels <= 0)
        return;
    if (m_mono) {
        float* mono = data.ScratchChannel(0) + offset;
        std::memset(mono, 0, sizeof(float) * static_cast<std::size_t>(count));
        const float scale = inChannels > 0 ? 1.0f / static_cast<float>(inChannels) : 0.0f;
        for (int c = 0; c < inChannels; ++c)
            if (const float* in = srcBuf[c])
                for (int f = 0; f < count; ++f)
                    mono[f] += in[offset + f] * scale;
        processChannel(m_ch[0], nullptr, m_tb, mono, nullptr, count);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, sizeof(float) * static_cast<std::size_t>(count));
        m_recomputeA2 = false;
        return;
    }
    const auto prepare = [&](int c) noexcept {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, sizeof(float) * static_cast<std::size_t>(count));
        else
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(count));
        return out;
    };
    // Channels in pairs where the processor has the wide vectors, each pair in one pass; the rest
    // one by one.
    const int step = PairsInOnePass() && !m_baselineOnly ? 2 : 1;
    for (int c = 0; c < outChannels;) {
        const int n = std::min(step, outChannels - c);
        float* out0 = prepare(c);
        float* out1 = n == 2 ? prepare(c + 1) : nullptr;
        Channel* second = n == 2 ? &m_ch[c + 1] : nullptr;
        if (c + n < outChannels) {
            // Every group but the last on a private copy, so that all see the same ramp.
            Toolbox copy = m_tb;
            const NetVec a = m_netA;
            processChannel(m_ch[c], second, copy, out0, out1, count);
            m_netA = a;
        } else {
            processChannel(m_ch[c], second, m_tb, out0, out1, count);
        }
        c += n;
    }
    m_recomputeA2 = false;
}

namespace {

// The eight-lane helpers are inlined into the AVX2 functions only; no eight-lane value crosses a
// call in the baseline code, so the ABI note does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

using OV::DSP::AmpTables::Segment;
using Channel = BEffectHarrik::Channel;
using NetVec = BEffectHarrik::NetVec;

// What one pass of the sub-step loop reads from the model.
struct RunArgs {
    const Segment* segPre[4];
    const Segment* segPost[4];
    float preGain[4], preFrac[4], preLo[4], preHi[4];
    float postLo[4], postHi[4], postGain[4], postAdd[4];
    float cY[4], cXfixed[4], cOut[4], ladderK[4], cLadder[4];
    float cPresence, cSup, kc, kl, rail, phaseStep;
    double kz;
    NetVec* netA;
    const NetVec* netB;
    float* current;
    const float* increments;
};

// The loop is written once over GCC vectors of one channel (four lanes) or two channels (eight:
// each channel a 128-bit half, every shuffle within its half), so that one pass carries two
// channels' circuits side by side where 256-bit vectors exist. Each lane does the same IEEE
// operations in the same order in either width.
template <int W>
struct Vec {
    typedef float v __attribute__((vector_size(4 * W)));
    typedef std::int32_t vi __attribute__((vector_size(4 * W)));
    typedef std::uint32_t vu __attribute__((vector_size(4 * W)));
};
typedef float f4 __attribute__((vector_size(16)));
typedef double d2 __attribute__((vector_size(16)));

#define HK_INLINE inline __attribute__((always_inline))

template <class V>
constexpr int widthOf = static_cast<int>(sizeof(V) / sizeof(float));

template <class V>
HK_INLINE V load2(const float* a, const float* b) noexcept
{
    f4 x;
    std::memcpy(&x, a, sizeof x);
    if constexpr (widthOf<V> == 4) {
        return x;
    } else {
        f4 y;
        std::memcpy(&y, b, sizeof y);
        return __builtin_shufflevector(x, y, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

template <class V>
HK_INLINE V bcast(const float* a) noexcept
{
    return load2<V>(a, a);
}

template <class V>
HK_INLINE void store2(float* a, float* b, const V& x) noexcept
{
    if constexpr (widthOf<V> == 4) {
        std::memcpy(a, &x, sizeof x);
    } else {
        const f4 lo = __builtin_shufflevector(x, x, 0, 1, 2, 3);
        const f4 hi = __builtin_shufflevector(x, x, 4, 5, 6, 7);
        std::memcpy(a, &lo, sizeof lo);
        std::memcpy(b, &hi, sizeof hi);
    }
}

template <class V>
HK_INLINE V splat(float x) noexcept
{
    V r;
    for (int i = 0; i < widthOf<V>; ++i)
        r[i] = x;
    return r;
}

// One value per channel in every lane of its half.
template <class V>
HK_INLINE V perChannel(float a, float b) noexcept
{
    V r;
    for (int i = 0; i < widthOf<V>; ++i)
        r[i] = i < 4 ? a : b;
    return r;
}

template <class V>
HK_INLINE V lanes(float a, float b, float c, float d) noexcept
{
    const float t[4] = {a, b, c, d};
    return bcast<V>(t);
}

template <class V>
HK_INLINE typename Vec<widthOf<V>>::vi mask(int a, int b, int c, int d) noexcept
{
    using VI = typename Vec<widthOf<V>>::vi;
    VI r;
    const int t[4] = {a, b, c, d};
    for (int i = 0; i < widthOf<V>; ++i)
        r[i] = t[i & 3];
    return r;
}

// Lane k of the result is lane ik of a (0..3) or of b (4..7), within each half.
template <int i0, int i1, int i2, int i3, class V>
HK_INLINE V shuf(const V& a, const V& b) noexcept
{
    if constexpr (widthOf<V> == 4) {
        return __builtin_shufflevector(a, b, i0, i1, i2, i3);
    } else {
        constexpr auto m = [](int i, int h) { return i < 4 ? 4 * h + i : 8 + 4 * h + (i - 4); };
        return __builtin_shufflevector(a, b, m(i0, 0), m(i1, 0), m(i2, 0), m(i3, 0), m(i0, 1), m(i1, 1),
                                       m(i2, 1), m(i3, 1));
    }
}

template <int k, class V>
HK_INLINE V bcastLane(const V& a) noexcept
{
    return shuf<k, k, k, k>(a, a);
}

template <class V, class M>
HK_INLINE V select(const M& m, const V& a, const V& b) noexcept
{
    using VI = typename Vec<widthOf<V>>::vi;
    return (V)(((VI)a & m) | (~m & (VI)b));
}

template <class V, class M>
HK_INLINE V keep(const M& m, const V& a) noexcept
{
    using VI = typename Vec<widthOf<V>>::vi;
    return (V)((VI)a & m);
}

// The processor's max and min: the first operand where the comparison holds, else the second.
// GCC turns the conditional into the processor's min and max instructions, which have exactly
// these semantics; four lanes take the instructions themselves, as GCC forms some of those as a
// compare and a blend where AVX-512 masks exist.
template <class V>
HK_INLINE V vmax(const V& a, const V& b) noexcept
{
    if constexpr (widthOf<V> == 4)
        return (V)_mm_max_ps((__m128)a, (__m128)b);
#if defined(__clang__)
    else
        return select(a > b, a, b);
#else
    else
        return a > b ? a : b;
#endif
}
template <class V>
HK_INLINE V vmin(const V& a, const V& b) noexcept
{
    if constexpr (widthOf<V> == 4)
        return (V)_mm_min_ps((__m128)a, (__m128)b);
#if defined(__clang__)
    else
        return select(a < b, a, b);
#else
    else
        return a < b ? a : b;
#endif
}

// 1/x by the processor's estimate and one Newton step.
template <class V>
HK_INLINE V recipOf(const V& x, const V& two) noexcept
{
    V r0;
    if constexpr (widthOf<V> == 4) {
        r0 = (V)_mm_rcp_ps((__m128)x);
    } else {
        const f4 lo = (f4)_mm_rcp_ps((__m128)(f4)__builtin_shufflevector(x, x, 0, 1, 2, 3));
        const f4 hi = (f4)_mm_rcp_ps((__m128)(f4)__builtin_shufflevector(x, x, 4, 5, 6, 7));
        r0 = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    return r0 * (two - x * r0);
}

// The lookup rule on four lanes, each with its own table (both channels read the same four).
template <class V>
HK_INLINE V lookup(const Segment* const* seg, const V& r, const V& lo, const V& hi) noexcept
{
    using VI = typename Vec<widthOf<V>>::vi;
    const V c = vmin(vmax(r, lo), hi);
    const VI i = __builtin_convertvector(c - lo, VI);
    const V f = r - (__builtin_convertvector(i, V) + lo);
    // The clamp keeps every index at 0 or above (not a number takes the lower bound), so the
    // addresses take them unsigned, without a sign extension each.
    const typename Vec<widthOf<V>>::vu idx = (typename Vec<widthOf<V>>::vu)i;
    // One 8-byte load of (value, slope) per lane.
    const auto pairs = [&](int k) noexcept {
        double p0, p1;
        std::memcpy(&p0, seg[0] + idx[k], sizeof(double));
        std::memcpy(&p1, seg[1] + idx[k + 1], sizeof(double));
        return (f4)(d2{p0, p1});
    };
    const auto pairs23 = [&](int k) noexcept {
        double p2, p3;
        std::memcpy(&p2, seg[2] + idx[k + 2], sizeof(double));
        std::memcpy(&p3, seg[3] + idx[k + 3], sizeof(double));
        return (f4)(d2{p2, p3});
    };
    if constexpr (widthOf<V> == 4) {
        // Two lanes' indices out of the vector at once and split in the integer unit: two
        // transfers from the vector registers where four would queue on the lookup's chain (on
        // effects_amp_bench the mono switch some 1.5 % faster).
        const __m128i iv = (__m128i)i;
        const long long i01 = _mm_cvtsi128_si64(iv);
        const long long i23 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(iv, iv));
        const auto at = [](const Segment* s, long long k) noexcept {
            double p;
            std::memcpy(&p, s + static_cast<std::uint32_t>(k), sizeof(double));
            return p;
        };
        const f4 a01 = (f4)(d2{at(seg[0], i01), at(seg[1], i01 >> 32)});
        const f4 a23 = (f4)(d2{at(seg[2], i23), at(seg[3], i23 >> 32)});
        const f4 value0 = __builtin_shufflevector(a01, a23, 0, 2, 4, 6);
        const f4 slope0 = __builtin_shufflevector(a01, a23, 1, 3, 5, 7);
        return value0 + slope0 * f;
    } else {
        const f4 a01 = pairs(0), a23 = pairs23(0);
        const f4 value0 = __builtin_shufflevector(a01, a23, 0, 2, 4, 6);
        const f4 slope0 = __builtin_shufflevector(a01, a23, 1, 3, 5, 7);
        const f4 b01 = pairs(4), b23 = pairs23(4);
        const f4 value1 = __builtin_shufflevector(b01, b23, 0, 2, 4, 6);
        const f4 slope1 = __builtin_shufflevector(b01, b23, 1, 3, 5, 7);
        const V v = __builtin_shufflevector(value0, value1, 0, 1, 2, 3, 4, 5, 6, 7);
        const V sl = __builtin_shufflevector(slope0, slope1, 0, 1, 2, 3, 4, 5, 6, 7);
        return v + sl * f;
    }
}

// The lookup rule on lanes 0 and 1 of four, each with its own table; lanes 2 and 3 are left
// undefined.
HK_INLINE f4 lookupTwo(const Segment* s0, const Segment* s1, const f4& r, const f4& lo, const f4& hi) noexcept
{
    using VI = typename Vec<4>::vi;
    const f4 c = vmin(vmax(r, lo), hi);
    const VI i = __builtin_convertvector(c - lo, VI);
    const f4 f = r - (__builtin_convertvector(i, f4) + lo);
    const long long i01 = _mm_cvtsi128_si64((__m128i)i);
    double p0, p1;
    std::memcpy(&p0, s0 + static_cast<std::uint32_t>(i01), sizeof(double));
    std::memcpy(&p1, s1 + static_cast<std::uint32_t>(i01 >> 32), sizeof(double));
    const f4 a01 = (f4)(d2{p0, p1});
    const f4 value = __builtin_shufflevector(a01, a01, 0, 2, 0, 2);
    const f4 slope = __builtin_shufflevector(a01, a01, 1, 3, 1, 3);
    return value + slope * f;
}

// One network's coefficients in registers.
template <class V>
struct NetV {
    V n0, n1, n2, d1, d2, q1, q2, invW, WV, cg, alpha, beta, gamma, invWAlpha;
    HK_INLINE explicit NetV(const NetVec& c) noexcept
        : n0(bcast<V>(c.n0)), n1(bcast<V>(c.n1)), n2(bcast<V>(c.n2)), d1(bcast<V>(c.d1)), d2(bcast<V>(c.d2)),
          q1(bcast<V>(c.q1)), q2(bcast<V>(c.q2)), invW(bcast<V>(c.invW)), WV(bcast<V>(c.WV)), cg(bcast<V>(c.cg)),
          alpha(bcast<V>(c.alpha)), beta(bcast<V>(c.beta)), gamma(bcast<V>(c.gamma)), invWAlpha(invW + alpha)
    {
    }
};

// Four network lanes at once from y = n0 x + s1; grid conduction by branch-free masks: out = y / W,
// plus, while the grid conducts, the straight line that takes it to (Rg y - Z V) / (W Rg - Z).
template <class V, bool Second>
HK_INLINE V runNetAt(const NetV<V>& c, const V& x, const V& y, V& s1, V& s2) noexcept
{
    const auto conducts = y > c.WV;
    // Conducting, the output is y (1/W + alpha) + beta: one multiply-add from y either way.
    const V out = select(conducts, y * c.invWAlpha + c.beta, y * c.invW);
    const V i = keep(conducts, y * c.cg + c.gamma);
    if constexpr (Second) {
        s1 = (c.n1 * x - c.d1 * out) + (c.q1 * i + s2);
        s2 = (c.n2 * x - c.d2 * out) + c.q2 * i;
    } else {
        s1 = (c.n1 * x - c.d1 * out) + c.q1 * i;
    }
    return out;
}

template <class V, bool Second>
HK_INLINE V runNet(const NetV<V>& c, const V& x, V& s1, V& s2) noexcept
{
    return runNetAt<V, Second>(c, x, c.n0 * x + s1, s1, s2);
}

template <int W, bool Ramping>
HK_INLINE void runKernel(const RunArgs& a, Channel& c0, Channel& c1, const float* in0, const float* in1, float* out0,
                         float* out1, int count) noexcept
{
    using V = typename Vec<W>::v;
    constexpr bool kPair = W == 8;
    const V preGain = bcast<V>(a.preGain), preFrac = bcast<V>(a.preFrac), preLo = bcast<V>(a.preLo),
            preHi = bcast<V>(a.preHi);
    const V postLo = bcast<V>(a.postLo), postHi = bcast<V>(a.postHi), postGain = bcast<V>(a.postGain),
            postAdd = bcast<V>(a.postAdd);
    const V cY = bcast<V>(a.cY), cXfixed = bcast<V>(a.cXfixed), cOut = bcast<V>(a.cOut);
    const V cPresence = lanes<V>(a.cPresence, 0.0f, 0.0f, 0.0f);
    const V cSup = splat<V>(a.cSup), kc = splat<V>(a.kc), kl = splat<V>(a.kl), rail = splat<V>(a.rail);
    const V phaseStep = splat<V>(a.phaseStep);
    const V zero = splat<V>(0.0f), one = splat<V>(1.0f), two = splat<V>(2.0f);
    const V supDamp = splat<V>(0.68f), plate = splat<V>(kPowerPlateFactor), normV = splat<V>(kPowerNorm);
    const auto lane0 = mask<V>(-1, 0, 0, 0);
    const auto lanes012 = mask<V>(-1, -1, -1, 0);
    const auto loLanes = mask<V>(-1, -1, 0, 0);
    const auto hiLanes = mask<V>(0, 0, -1, -1);
    const V ladderK = bcast<V>(a.ladderK), cLadV = bcast<V>(a.cLadder);
    // The ladder after its three passes is P + Q S2, with P the passes run on S2 = 0 and
    // Q = (c k0, c k1 c k0, c k2 c k1 c k0, 0); S2 in turn is R + cSup^2 kl load. So the sub-step's
    // currents reach the ladder through one product and one sum.
    const float q0 = a.cLadder[0] * a.ladderK[0], q1 = a.cLadder[1] * a.ladderK[1] * q0,
                q2 = a.cLadder[2] * a.ladderK[2] * q1;
    const V ladderQ = lanes<V>(q0, q1, q2, 0.0f);
    const V loadToS2 = cSup * cSup * kl;
    const V oneLessCY = one - cY, oneLessCOut = one - cOut;
    // A lone channel's splitter (S) and power pair (P) lanes, each pair in lanes 0 and 1 and again
    // in 2 and 3.
    const auto pairOf = [](const float* v, int k) noexcept { return lanes<V>(v[k], v[k + 1], v[k], v[k + 1]); };
    const V postGainS = pairOf(a.postGain, 0), postAddS = pairOf(a.postAdd, 0), postLoS = pairOf(a.postLo, 0),
            postHiS = pairOf(a.postHi, 0), cOutS = pairOf(a.cOut, 0);
    const V postGainP = pairOf(a.postGain, 2), postAddP = pairOf(a.postAdd, 2), postLoP = pairOf(a.postLo, 2),
            postHiP = pairOf(a.postHi, 2), cOutP = pairOf(a.cOut, 2);
    const V oneLessCOutS = one - cOutS, oneLessCOutP = one - cOutP;
    NetVec& netA = *a.netA;
    NetV<V> nA(netA);
    const NetV<V> nB(*a.netB);

    V Vc[6], inc[6];
    for (int k = 0; k < 6; ++k) {
        Vc[k] = bcast<V>(a.current + 4 * k);
        inc[k] = bcast<V>(a.increments + 4 * k);
    }
    V aS1 = load2<V>(c0.aS1, c1.aS1), aS2 = load2<V>(c0.aS2, c1.aS2), bS1 = load2<V>(c0.bS1, c1.bS1);
    V y = load2<V>(c0.y, c1.y), e = load2<V>(c0.e, c1.e), o = load2<V>(c0.out, c1.out);
    // Network X's low-passes, the tone lanes (0, 1) and the stage lanes (2, 3) each carried in a
    // vector of their own: in one the tone stack's sum would wait for this sub-step's stages.
    V dT = load2<V>(c0.d, c1.d), dS = dT;
    V recip = load2<V>(c0.recip, c1.recip);
    V oP = shuf<2, 3, 2, 3>(o, o); // a lone channel's power currents
    V X = load2<V>(c0.x, c1.x);
    V tones = shuf<0, 4, 0, 4>(perChannel<V>(c0.tone1, c1.tone1), perChannel<V>(c0.tone2, c1.tone2));
    // The tone branches also each in every lane: the tone stack's sum reads them from there, so
    // that it waits for neither the shuffle that joins them nor the earlier branch.
    V tone1s = bcastLane<0>(tones), tone2s = bcastLane<1>(tones);
    // (e0, e1, e2, boost feedback gain); each stage's target is its factor times its source, the
    // feedback lane targets itself.
    V ladderFb = load2<V>(c0.ladder, c1.ladder);
    V midD = perChannel<V>(c0.midD, c1.midD), midS = perChannel<V>(c0.midS, c1.midS);
    V phase = perChannel<V>(c0.phase, c1.phase), vc = perChannel<V>(c0.vc, c1.vc);
    V supD = perChannel<V>(c0.supD, c1.supD), supS = perChannel<V>(c0.supS, c1.supS);
    // The raw input enters lane 0 of network A and, one sub-step later and times V2[0], the
    // stage-1 drive of lane 2.
    V prevInput = perChannel<V>(c0.prevInput, c1.prevInput);
    V V2first = lanes<V>(1.0f, 1.0f, Vc[2][0], 0.0f);
    V midDamp = splat<V>(Vc[4][2]), midFreq = splat<V>(Vc[4][1]), midGain = splat<V>(Vc[4][0]);
    V outGain = splat<V>(Vc[5][0]);

    for (int n = 0; n < count; ++n) {
        alignas(16) float u0[4], u1[4];
        alignas(16) float sub0[4], sub1[4];
        c0.os.push(in0[n], u0, kInputTrim);
        if constexpr (kPair)
            c1.os.push(in1[n], u1, kInputTrim);
        V U = load2<V>(u0, u1);
        V subs = zero; // the sub-step outputs, oldest in lane 0 once all four are in
        // The pair's four sub-steps unrolled, so that GCC's scheduling overlaps them. A lone
        // channel's run faster rolled, each scheduled on its own (on effects_amp_bench the mono
        // switch some 3 % faster); through a ramp they stay unrolled, as rolled GCC forms a few of
        // the ramp's sums differently and the samples would change.
        constexpr int kUnrolled = kPair || Ramping ? 4 : 1;
        for (int j0 = 0; j0 < 4; j0 += kUnrolled)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int j = j0; j < j0 + kUnrolled; ++j) {
            // 1. Ramps.
            if constexpr (Ramping) {
                for (int k = 0; k < 6; ++k)
                    Vc[k] = Vc[k] + inc[k];
                netA.setLane(2, designA2At(Vc[4][3], a.kz));
                nA = NetV<V>(netA);
                midDamp = splat<V>(Vc[4][2]);
                midFreq = splat<V>(Vc[4][1]);
                midGain = splat<V>(Vc[4][0]);
                outGain = splat<V>(Vc[5][0]);
            }

            // 2. Network A: (input, input, stage-1 drive, stage-1 output), the drive being the
            // input times V2[0] plus X2 of the previous sub-step. Lane 1 repeats lane 0, so that
            // both boost lanes read the triode at its grid signal.
            const V uj = bcastLane<0>(U);
            U = shuf<1, 2, 3, 0>(U, U);
            const V prevAB = keep(hiLanes, shuf<2, 2, 2, 6>(X, y));               // - - X2 y2
            const V inputs = keep(lanes012, shuf<0, 0, 4, 4>(uj, prevInput));     // u u u' 0
            const V driveVec = inputs * V2first + prevAB;                          // u u drive y2
            // The drive was formed in the previous sub-step, with that sub-step's V2[0].
            if constexpr (Ramping)
                V2first = lanes<V>(1.0f, 1.0f, Vc[2][0], 0.0f);
            prevInput = uj;
            // n0 drive + s1 with the drive's product by n0 taken apart, so that X2 and y2 of the
            // sub-step before reach the network through one multiply-add.
            const V gA = runNetAt<V, true>(nA, driveVec, nA.n0 * prevAB + (nA.n0 * (inputs * V2first) + aS1), aS1, aS2);

            // 3. Stage tables (boost, boost, stage 1, stage 2); the boost stage adds its own
            // feedback Y0.
            // The supply's reciprocal, which the sub-step before left last, enters through one
            // multiply-add.
            const V supplyRecip = shuf<2, 2, 6, 5>(recip, recip);
            const V y0 = keep(loLanes, bcastLane<0>(y));
            const V rPre = (gA * preGain) * supplyRecip + (preFrac + y0);
            const V stage = lookup(a.segPre, rPre, preLo, preHi);

            // 4. Smoothed stage outputs: boost x feedback gain, boost x e2, stage 1 x e2, stage 2 x e1.
            const V scale = shuf<3, 2, 6, 5>(ladderFb, ladderFb);
            y = stage * (cY * scale) + oneLessCY * y;

            // 5. Network X: (tone branch 1, tone branch 2, boost output, stage-2 output). The tone
            // branches take the previous sub-step's tones and the stage lanes this one's stage
            // outputs, each pair in a vector of its own: in one vector the tone stack, the
            // splitter and the supply would wait for this sub-step's stage lookup.
            const V xc = shuf<2, 3, 6, 7>(Vc[3], cXfixed); // (V3[2], V3[3], fixed, fixed)
            const V dTone = dT + xc * (tones - dT);
            // X = V0 d + V1 x with d as just updated is (V0 xc + V1) x + V0 (1 - xc) d: one
            // multiply-add from the network's input, the rest from the state before the sub-step.
            const V xGain = Vc[0] * xc + Vc[1];
            const V xRest = (Vc[0] - Vc[0] * xc) * dT;
            // The tone stack's sum, tone branch 2 (the later of the two) last.
            const V toneOut = bcastLane<1>(xGain) * tone2s +
                              (bcastLane<0>(xGain) * tone1s + (bcastLane<0>(xRest) + bcastLane<1>(xRest)));

            // 6. Network B: (splitter P, splitter N, tone stack, -).
            const V bin = shuf<0, 1, 4, 5>(o, keep(lane0, toneOut));
            const V gB = runNet<V, false>(nB, bin, bS1, bS1);

            // 5, stage lanes.
            const V xin = shuf<0, 1, 5, 7>(tones, y);
            // GCC fuses a sum's first product: xGain x first, so that the stage lanes round as the
            // tone lanes do.
            const V XStage = xGain * xin + (Vc[0] - Vc[0] * xc) * dS;
            dT = dTone;
            dS = dS + xc * (xin - dS);
            // Within the pass only the stage lanes of X are read; the tone lanes are formed for
            // the state the pass leaves.
            X = j == 3 ? shuf<0, 1, 6, 7>(xGain * tones + xRest, XStage) : XStage;

            // 7. Presence and tone high-passes on (tone stack, -, stage-2 load, stage-2 load). The
            // splitter's drive, ein0 + V3[0] (ein0 - e0) from lane 0 alone, is folded into its
            // lookup's multiply-add below, so that the stage lanes do not hold it up.
            const V v30 = bcastLane<0>(Vc[3]);
            const V e0 = bcastLane<0>(e);
            const V ein = shuf<2, 3, 7, 7>(gB, XStage);
            const V ec = select(lane0, cPresence, Vc[2]);
            const V h = ein - e;
            e = e + ec * h;

            // 8. Mid filter on h3.
            V tone2;
            {
                const V x = bcastLane<3>(h);
                // With c = damp D + S and K = S + f D (both from the state before the sub-step),
                // hp = x - c, S' = K + f^2 hp and x - hp = c, so the output is
                // (1 + f^2 (1 - g)) x + K + g (c - K) - (1 + f^2 (1 - g)) c: one multiply-add from x.
                const V c = midDamp * midD + midS;
                const V K = midS + midFreq * midD;
                const V slope = one + (midFreq * midFreq) * (one - midGain);
                const V rest = (K + midGain * (c - K)) - slope * c;
                tone2 = slope * x + rest;
                const V hp = x - c;
                midD = midD + midFreq * hp;
                midS = midS + midFreq * midD;
            }
            tones = shuf<2, 4, 2, 4>(h, tone2);
            tone1s = bcastLane<2>(h);
            tone2s = tone2;

            // 9. Splitter and power tubes, their outputs smoothed, and 10. the output.
            // Splitter lanes drive x gain / e0 + fraction, power lanes (grid + plate S2) x gain +
            // offset, each as one multiply-add from network B's output.
            V load; // the power currents' sum, for the supply
            if constexpr (kPair) {
                const V laneGain = postGain * shuf<0, 0, 4, 4>(recip, one);
                const V fromB = select(loLanes, (one + v30) * laneGain, postGain);
                const V offsetB = select(loLanes, postAdd - (v30 * e0) * laneGain, (plate * supS) * postGain + postAdd);
                const V rPost = shuf<2, 2, 0, 1>(gB, gB) * fromB + offsetB;
                const V tube = lookup(a.segPost, rPost, postLo, postHi);
                const V outScale = shuf<0, 0, 4, 4>(ladderFb, normV);
                o = tube * (cOut * outScale) + oneLessCOut * o;
                subs = shuf<1, 2, 3, 6>(subs, (o - bcastLane<3>(o)) * outGain);
                load = bcastLane<2>(o) + bcastLane<3>(o);
            } else {
                // A lone channel looks the splitter and the power pair up apart, the power pair in
                // lanes 0 and 1 of vectors of its own: in one lookup the power currents, and with
                // them the supply and the next sub-step's stages, would wait for the splitter,
                // which waits for this sub-step's tone stack and the reciprocal just formed.
                const V gainS = postGainS * bcastLane<0>(recip);
                const V rS = bcastLane<2>(gB) * ((one + v30) * gainS) + (postAddS - (v30 * e0) * gainS);
                const V rP = gB * postGainP + ((plate * supS) * postGainP + postAddP);
                const V tubeS = lookupTwo(a.segPost[0], a.segPost[1], rS, postLoS, postHiS);
                const V tubeP = lookupTwo(a.segPost[2], a.segPost[3], rP, postLoP, postHiP);
                o = tubeS * (cOutS * bcastLane<0>(ladderFb)) + oneLessCOutS * o;
                oP = tubeP * (cOutP * normV) + oneLessCOutP * oP;
                subs = shuf<1, 2, 3, 4>(subs, (oP - bcastLane<1>(oP)) * outGain);
                load = bcastLane<0>(oP) + bcastLane<1>(oP);
            }

            // 11. Supply: 50 Hz full-wave ripple on the rail, charged, and loaded by this
            // sub-step's currents.
            phase = phase + phaseStep;
            phase = select(phase >= one, phase - two, phase);
            const V charged = vc + kc * vmax(rail * (one - phase * phase) - vc, zero);
            vc = charged + kl * load;

            // 12. Supply filter and ladder; the reciprocals by estimate and one Newton step, the
            // voltages kept above 1 V so that a collapsed supply cannot divide by zero. Each
            // ladder stage follows the one before it as just updated: e0 from S2, e1 from the new
            // e0, e2 from the new e1; the feedback lane stays.
            // S2 = R + cSup^2 kl load, R from the state before the sub-step and the charge.
            const V settle = charged - (supDamp * supD + supS);
            const V supR = (supS + cSup * supD) + (cSup * cSup) * settle;
            const V shp = vc - (supDamp * supD + supS);
            supD = supD + cSup * shp;
            supS = supS + cSup * supD;
            // Every pass updates all stages from the values before the sub-step, taking as sources
            // S2 and the stages the pass before updated: the first pass gets e0 right, the second
            // e0 and e1, the third all three (the feedback lane has a zero rate). Run here on S2 = 0,
            // they give P.
            const V ladderPass1 = ladderFb + cLadV * (ladderK * shuf<4, 0, 1, 3>(ladderFb, zero) - ladderFb);
            const V ladderPass2 = ladderFb + cLadV * (ladderK * shuf<4, 0, 1, 3>(ladderPass1, zero) - ladderFb);
            const V ladderP = ladderFb + cLadV * (ladderK * shuf<4, 0, 1, 3>(ladderPass2, zero) - ladderFb);
            ladderFb = (ladderP + ladderQ * supR) + (ladderQ * loadToS2) * load;
            recip = recipOf(vmax(ladderFb, one), two);
        }
        store2(sub0, sub1, subs);
        out0[n] = c0.os.decimate(sub0);
        if constexpr (kPair)
            out1[n] = c1.os.decimate(sub1);
    }

    if constexpr (Ramping)
        for (int k = 0; k < 6; ++k)
            store2(a.current + 4 * k, a.current + 4 * k, Vc[k]);
    store2(c0.aS1, c1.aS1, aS1);
    store2(c0.aS2, c1.aS2, aS2);
    store2(c0.bS1, c1.bS1, bS1);
    store2(c0.y, c1.y, y);
    store2(c0.d, c1.d, shuf<0, 1, 6, 7>(dT, dS));
    store2(c0.e, c1.e, e);
    if constexpr (kPair)
        store2(c0.out, c1.out, o);
    else
        store2(c0.out, c1.out, shuf<0, 1, 4, 5>(o, oP));
    store2(c0.recip, c1.recip, recip);
    store2(c0.x, c1.x, X);
    store2(c0.ladder, c1.ladder, ladderFb);
    const auto back = [&](Channel& c, int h) noexcept {
        c.prevInput = prevInput[4 * h];
        c.tone1 = tones[4 * h];
        c.tone2 = tones[4 * h + 1];
        c.midD = midD[4 * h];
        c.midS = midS[4 * h];
        c.phase = phase[4 * h];
        c.vc = vc[4 * h];
        c.supD = supD[4 * h];
        c.supS = supS[4 * h];
    };
    back(c0, 0);
    if constexpr (kPair)
        back(c1, 1);
}

// The baseline loop: one channel in SSE2, as the build's baseline processor runs it.
namespace sse {

using v4 = __m128;

inline v4 ld(const float* p) noexcept { return _mm_loadu_ps(p); }
inline v4 splat(float x) noexcept { return _mm_set1_ps(x); }
inline v4 mul(v4 a, v4 b) noexcept { return _mm_mul_ps(a, b); }
inline v4 add(v4 a, v4 b) noexcept { return _mm_add_ps(a, b); }
inline v4 sub(v4 a, v4 b) noexcept { return _mm_sub_ps(a, b); }
inline v4 select(v4 mask, v4 a, v4 b) noexcept { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
template <int k>
inline float lane(v4 v) noexcept
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k)));
}

// Four network lanes at once; grid conduction by branch-free masks: out = y / W, plus, while the
// grid conducts, the straight line that takes it to (Rg y - Z V) / (W Rg - Z).
inline v4 runNet(const BEffectHarrik::NetVec& c, v4 x, v4& s1, v4& s2) noexcept
{
    const v4 y = add(mul(ld(c.n0), x), s1);
    const v4 conducts = _mm_cmpgt_ps(y, ld(c.WV));
    const v4 out = add(mul(y, ld(c.invW)), _mm_and_ps(conducts, add(mul(y, ld(c.alpha)), ld(c.beta))));
    const v4 i = _mm_and_ps(conducts, add(mul(y, ld(c.cg)), ld(c.gamma)));
    s1 = add(sub(mul(ld(c.n1), x), mul(ld(c.d1), out)), add(mul(ld(c.q1), i), s2));
    s2 = add(sub(mul(ld(c.n2), x), mul(ld(c.d2), out)), mul(ld(c.q2), i));
    return out;
}

inline v4 runNet1(const BEffectHarrik::NetVec& c, v4 x, v4& s1) noexcept
{
    const v4 y = add(mul(ld(c.n0), x), s1);
    const v4 conducts = _mm_cmpgt_ps(y, ld(c.WV));
    const v4 out = add(mul(y, ld(c.invW)), _mm_and_ps(conducts, add(mul(y, ld(c.alpha)), ld(c.beta))));
    const v4 i = _mm_and_ps(conducts, add(mul(y, ld(c.cg)), ld(c.gamma)));
    s1 = add(sub(mul(ld(c.n1), x), mul(ld(c.d1), out)), mul(ld(c.q1), i));
    return out;
}

// The lookup rule on four lanes, each with its own table.
inline v4 lookup4(const OV::DSP::AmpTables::Segment* const* seg, v4 r, v4 lo, v4 hi) noexcept
{
    const v4 c = _mm_min_ps(_mm_max_ps(r, lo), hi);
    const __m128i i = _mm_cvttps_epi32(sub(c, lo));
    const v4 f = sub(r, add(_mm_cvtepi32_ps(i), lo));
    alignas(16) std::int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    // One 8-byte load of (value, slope) per lane.
    const v4 p0 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[0] + idx[0]));
    const v4 p01 = _mm_loadh_pi(p0, reinterpret_cast<const __m64*>(seg[1] + idx[1]));
    const v4 p2 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[2] + idx[2]));
    const v4 p23 = _mm_loadh_pi(p2, reinterpret_cast<const __m64*>(seg[3] + idx[3]));
    const v4 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v4 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return add(value, mul(slope, f));
}


template <bool Ramping>
void runBaseline(const RunArgs& a, Channel& ch, const float* in, float* out, int count) noexcept
{
    using OV::DSP::AmpTables::Segment;
    NetVec& netA = *a.netA;
    const NetVec& netB = *a.netB;
    const Segment* const* segPre = a.segPre;
    const Segment* const* segPost = a.segPost;
    const v4 preGain = ld(a.preGain), preFrac = ld(a.preFrac), preLo = ld(a.preLo), preHi = ld(a.preHi);
    const v4 postLo = ld(a.postLo), postHi = ld(a.postHi);
    // Splitter lanes: drive x gain / e0 + fraction; power lanes: ((grid + plate) x gain + bias) / 484
    // + fraction, folded into one multiply-add.
    const v4 postGain = ld(a.postGain);
    const v4 postAdd = ld(a.postAdd);
    const v4 cY = ld(a.cY);
    const v4 cXfixed = ld(a.cXfixed);
    const v4 cOut = ld(a.cOut);
    const v4 cPresence = _mm_set_ss(a.cPresence);
    const float cSup = a.cSup, kc = a.kc, kl = a.kl, rail = a.rail;
    const float phaseStep = a.phaseStep;
    const v4 one = splat(1.0f), two = splat(2.0f);
    const v4 lane0 = _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0));

    v4 V[6], inc[6];
    for (int k = 0; k < 6; ++k) {
        V[k] = ld(a.current + 4 * k);
        inc[k] = ld(a.increments + 4 * k);
    }
    v4 aS1 = ld(ch.aS1), aS2 = ld(ch.aS2), bS1 = ld(ch.bS1);
    v4 y = ld(ch.y), d = ld(ch.d), e = ld(ch.e), o = ld(ch.out), recip = ld(ch.recip);
    v4 X = ld(ch.x);
    v4 tones = _mm_setr_ps(ch.tone1, ch.tone2, 0.0f, 0.0f);
    // (e0, e1, e2, boost feedback gain); each stage's target is its factor times its source, the
    // feedback lane targets itself.
    v4 ladderFb = ld(ch.ladder);
    const v4 ladderK = ld(a.ladderK);
    const v4 cLadV = ld(a.cLadder);
    float midD = ch.midD, midS = ch.midS;
    float phase = ch.phase, vc = ch.vc, supD = ch.supD, supS = ch.supS;
    const v4 zero = _mm_setzero_ps();
    const v4 loLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const v4 hiLanes = _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, -1));
    const v4 normV = splat(kPowerNorm);
    // The raw input enters lane 0 of network A and, one sub-step later and times V2[0], the
    // stage-1 drive of lane 2.
    float prevInput = ch.prevInput;
    v4 V2first = _mm_setr_ps(1.0f, 1.0f, lane<0>(V[2]), 0.0f);
    float midDamp = lane<2>(V[4]), midFreq = lane<1>(V[4]), midGain = lane<0>(V[4]), outGain = lane<0>(V[5]);

    for (int n = 0; n < count; ++n) {
        alignas(16) float u[4];
        alignas(16) float sub4[4];
        ch.os.push(in[n], u, kInputTrim);
        for (int j = 0; j < 4; ++j) {
            // 1. Ramps.
            if constexpr (Ramping) {
                for (int k = 0; k < 6; ++k)
                    V[k] = add(V[k], inc[k]);
                netA.setLane(2, designA2At(lane<3>(V[4]), a.kz));
                midDamp = lane<2>(V[4]);
                midFreq = lane<1>(V[4]);
                midGain = lane<0>(V[4]);
                outGain = lane<0>(V[5]);
            }

            // 2. Network A: (input, input, stage-1 drive, stage-1 output), the drive being the
            // input times V2[0] plus X2 of the previous sub-step; lane 1 repeats lane 0.
            const v4 xy = _mm_shuffle_ps(X, y, _MM_SHUFFLE(2, 2, 2, 2));            // X2 X2 y2 y2
            const v4 prevAB = _mm_and_ps(_mm_shuffle_ps(xy, xy, _MM_SHUFFLE(2, 0, 0, 0)), hiLanes);
            const v4 inputs = _mm_setr_ps(u[j], u[j], prevInput, 0.0f);             // u u u' 0
            const v4 driveVec = add(mul(inputs, V2first), prevAB);                  // u u drive y2
            // The drive was formed in the previous sub-step, with that sub-step's V2[0].
            if constexpr (Ramping)
                V2first = _mm_setr_ps(1.0f, 1.0f, lane<0>(V[2]), 0.0f);
            prevInput = u[j];
            const v4 gA = runNet(netA, driveVec, aS1, aS2);

            // 3. Stage tables (boost, boost, stage 1, stage 2); the boost stage adds its own
            // feedback Y0.
            const v4 supplyRecip = _mm_shuffle_ps(recip, recip, _MM_SHUFFLE(1, 2, 2, 2));
            const v4 y0 = _mm_and_ps(_mm_shuffle_ps(y, y, 0x00), loLanes);
            const v4 rPre = add(add(mul(mul(gA, supplyRecip), preGain), preFrac), y0);
            const v4 stage = lookup4(segPre, rPre, preLo, preHi);

            // 4. Smoothed stage outputs: boost x feedback gain, boost x e2, stage 1 x e2, stage 2 x e1.
            const v4 scale = _mm_shuffle_ps(ladderFb, ladderFb, _MM_SHUFFLE(1, 2, 2, 3));
            y = add(y, mul(cY, sub(mul(stage, scale), y)));

            // 5. Network X: (tone branch 1, tone branch 2, boost output, stage-2 output).
            const v4 xin = _mm_shuffle_ps(tones, y, _MM_SHUFFLE(3, 1, 1, 0));
            const v4 xc = _mm_movehl_ps(cXfixed, V[3]); // (V3[2], V3[3], fixed, fixed)
            d = add(d, mul(xc, sub(xin, d)));
            X = add(mul(V[0], d), mul(V[1], xin));
            const v4 toneOut = add(X, _mm_shuffle_ps(X, X, _MM_SHUFFLE(1, 1, 1, 1))); // lane 0

            // 6. Network B: (splitter P, splitter N, tone stack, -).
            const v4 bin = _mm_shuffle_ps(o, _mm_move_ss(zero, toneOut), _MM_SHUFFLE(1, 0, 1, 0));
            const v4 gB = runNet1(netB, bin, bS1);

            // 7. Presence and tone high-passes on (tone stack, -, stage-2 load, stage-2 load).
            const v4 ein = _mm_shuffle_ps(gB, X, _MM_SHUFFLE(3, 3, 3, 2));
            const v4 ec = select(lane0, cPresence, V[2]);
            const v4 h = sub(ein, e);
            e = add(e, mul(ec, h));
            const float splitDrive = lane<0>(ein) + lane<0>(V[3]) * lane<0>(h);

            // 8. Mid filter on h3.
            float tone2;
            {
                const float x = lane<3>(h);
                const float hp = x - (midDamp * midD + midS);
                midD += midFreq * hp;
                midS += midFreq * midD;
                tone2 = (hp + midS) + midGain * (x - hp - midS);
            }
            tones = _mm_unpacklo_ps(_mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 2, 2, 2)), _mm_set_ss(tone2));

            // 9. Splitter and power tubes, their outputs smoothed.
            const v4 rs = splat(splitDrive * lane<0>(recip));
            const v4 grids = add(gB, splat(kPowerPlateFactor * supS));
            const v4 rPost = add(mul(_mm_shuffle_ps(rs, grids, _MM_SHUFFLE(1, 0, 0, 0)), postGain), postAdd);
            const v4 tube = lookup4(segPost, rPost, postLo, postHi);
            const v4 outScale = _mm_shuffle_ps(ladderFb, normV, _MM_SHUFFLE(0, 0, 0, 0));
            o = add(o, mul(cOut, sub(mul(tube, outScale), o)));

            // 10. Output.
            const v4 diff = sub(o, _mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 3, 3, 3)));
            sub4[j] = lane<2>(diff) * outGain;

            // 11. Supply: 50 Hz full-wave ripple on the rail, charged, and loaded by this
            // sub-step's currents.
            const float load = lane<2>(o) + lane<3>(o);
            phase += phaseStep;
            if (phase >= 1.0f)
                phase -= 2.0f;
            vc += kc * std::max(0.0f, rail * (1.0f - phase * phase) - vc) + kl * load;

            // 12. Supply filter and ladder; the reciprocals by estimate and one Newton step, the
            // voltages kept above 1 V so that a collapsed supply cannot divide by zero. Each
            // ladder stage follows the one before it as just updated: e0 from S2, e1 from the new
            // e0, e2 from the new e1; the feedback lane stays.
            const float shp = vc - (0.68f * supD + supS);
            supD += cSup * shp;
            supS += cSup * supD;
            // Every pass updates all stages from the values before the sub-step, taking as sources
            // S2 and the stages the pass before updated: the first pass gets e0 right, the second
            // e0 and e1, the third all three (the feedback lane has a zero rate).
            const v4 s2 = _mm_set_ss(supS);
            const auto ladderPass = [&](v4 from) noexcept {
                const v4 sources = _mm_move_ss(_mm_shuffle_ps(from, from, _MM_SHUFFLE(3, 1, 0, 0)), s2); // S2 e0 e1 fb
                return add(ladderFb, mul(cLadV, sub(mul(ladderK, sources), ladderFb)));
            };
            ladderFb = ladderPass(ladderPass(ladderPass(ladderFb)));
            const v4 ev = _mm_max_ps(ladderFb, one);
            const v4 r0 = _mm_rcp_ps(ev);
            recip = mul(r0, sub(two, mul(ev, r0)));
        }
        out[n] = ch.os.decimate(sub4);
    }

    if constexpr (Ramping)
        for (int k = 0; k < 6; ++k)
            _mm_storeu_ps(a.current + 4 * k, V[k]);
    _mm_storeu_ps(ch.aS1, aS1);
    _mm_storeu_ps(ch.aS2, aS2);
    _mm_storeu_ps(ch.bS1, bS1);
    _mm_storeu_ps(ch.y, y);
    _mm_storeu_ps(ch.d, d);
    _mm_storeu_ps(ch.e, e);
    _mm_storeu_ps(ch.out, o);
    _mm_storeu_ps(ch.recip, recip);
    _mm_storeu_ps(ch.x, X);
    _mm_storeu_ps(ch.ladder, ladderFb);
    ch.prevInput = prevInput;
    ch.tone1 = lane<0>(tones);
    ch.tone2 = lane<1>(tones);
    ch.midD = midD;
    ch.midS = midS;
    ch.phase = phase;
    ch.vc = vc;
    ch.supD = supD;
    ch.supS = supS;
}

} // namespace sse

void runOne(const RunArgs& a, Channel& c, const float* in, float* out, int count, bool ramping) noexcept
{
    if (ramping)
        sse::runBaseline<true>(a, c, in, out, count);
    else
        sse::runBaseline<false>(a, c, in, out, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define HK_WIDE 1
// The wide loops also fuse multiply-adds: their rounding differs from the baseline loop's by far
// less than hearing, and one fused step shortens the sub-step's dependency chain.
#if defined(__clang__)
#define HK_WIDE_TARGET __attribute__((target("avx2,fma")))
#else
#define HK_WIDE_TARGET __attribute__((target("avx2,fma"), optimize("fp-contract=fast")))
#endif
// The wide loops also take GCC's scheduling before register allocation (off by default on x86):
// a sub-step is longer than the processor's reorder window, and placing the next sub-step's start
// among this one's end, which the unrolled sub-steps allow, keeps it busy.
#if defined(__GNUC__) && !defined(__clang__)
#define HK_SCHEDULED __attribute__((optimize("schedule-insns", "sched-pressure")))
#else
#define HK_SCHEDULED
#endif
HK_WIDE_TARGET HK_SCHEDULED void runOneWide(const RunArgs& a, Channel& c, const float* in, float* out, int count,
                                                bool ramping) noexcept
{
    if (ramping)
        runKernel<4, true>(a, c, c, in, in, out, out, count);
    else
        runKernel<4, false>(a, c, c, in, in, out, out, count);
}

// A lone channel's loop also built with AVX-512VL where the processor has it: the same operations
// on the same four-lane vectors, and so the same samples, with 32 vector registers instead of 16.
// In 16 the sub-step's values and constants go to the stack and back all along its chain (on
// effects_amp_bench the mono switch some 8 % faster).
#if defined(__clang__)
#define HK_WIDE512_TARGET __attribute__((target("avx512f,avx512vl,avx2,fma")))
#else
#define HK_WIDE512_TARGET __attribute__((target("avx512f,avx512vl,avx2,fma"), optimize("fp-contract=fast")))
#endif
HK_WIDE512_TARGET HK_SCHEDULED void runOneWide512(const RunArgs& a, Channel& c, const float* in, float* out,
                                                  int count, bool ramping) noexcept
{
    if (ramping)
        runKernel<4, true>(a, c, c, in, in, out, out, count);
    else
        runKernel<4, false>(a, c, c, in, in, out, out, count);
}

HK_WIDE_TARGET HK_SCHEDULED void runPairWide(const RunArgs& a, Channel& c0, Channel& c1, const float* in0,
                                                 const float* in1, float* out0, float* out1, int count,
                                                 bool ramping) noexcept
{
    if (ramping)
        runKernel<8, true>(a, c0, c1, in0, in1, out0, out1, count);
    else
        runKernel<8, false>(a, c0, c1, in0, in1, out0, out1, count);
}

bool detectWide() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool detectWide512() noexcept
{
    __builtin_cpu_init();
    return detectWide() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

// Read once at load time: the audio thread only reads them.
const bool kWide = detectWide();
const bool kWide512 = detectWide512();
#else
constexpr bool kWide = false;
#endif

} // namespace

bool BEffectHarrik::PairsInOnePass() noexcept
{
    return kWide;
}

void BEffectHarrik::processChannel(Channel& ch, Channel* second, Toolbox& tb, float* io0, float* io1,
                                   int count) noexcept
{
    const bool ramping = tb.active;
    // No ramp: every smoothed value stays put for the chunk, lane A2 included.
    if (!ramping && m_recomputeA2)
        m_netA.setLane(2, designA2(tb.current[4 * V4 + 3]));

    RunArgs a;
    // The segments of this object's own tables: a voice's byte copy must not read the template's.
    const Segment* const pre[4] = {m_boostStage.m_aSegments, m_boostStage.m_aSegments, m_stage1.m_aSegments,
                                   m_stage2.m_aSegments};
    const Segment* const post[4] = {m_splitterP.m_aSegments, m_splitterN.m_aSegments, m_powerTube.m_aSegments,
                                    m_powerTube.m_aSegments};
    // Splitter lanes: drive x gain / e0 + fraction; power lanes: ((grid + plate) x gain + bias) / 484
    // + fraction, folded into one multiply-add.
    const float powerAdd = m_powerBias * kPowerNormInv;
    const float postGain[4] = {m_post.gain[0], m_post.gain[1], kPowerInputGain * kPowerNormInv,
                               kPowerInputGain * kPowerNormInv};
    const float postAdd[4] = {m_post.fraction[0], m_post.fraction[1], powerAdd + m_post.fraction[2],
                              powerAdd + m_post.fraction[3]};
    const float cXfixed[4] = {0.0f, 0.0f, m_cX23[0], m_cX23[1]};
    const float cOut[4] = {m_cSplitter, m_cSplitter, m_cPower, m_cPower};
    const float ladderK[4] = {0.8712f, 0.85f, 0.96f, 1.0f};
    const float cLadder[4] = {m_cLadder, m_cLadder, m_cLadder, 0.0f};
    for (int k = 0; k < 4; ++k) {
        a.segPre[k] = pre[k];
        a.segPost[k] = post[k];
        a.preGain[k] = m_pre.gain[k];
        a.preFrac[k] = m_pre.fraction[k];
        a.preLo[k] = m_pre.lo[k];
        a.preHi[k] = m_pre.hi[k];
        a.postLo[k] = m_post.lo[k];
        a.postHi[k] = m_post.hi[k];
        a.postGain[k] = postGain[k];
        a.postAdd[k] = postAdd[k];
        a.cY[k] = m_cY[k];
        a.cXfixed[k] = cXfixed[k];
        a.cOut[k] = cOut[k];
        a.ladderK[k] = ladderK[k];
        a.cLadder[k] = cLadder[k];
    }
    a.cPresence = m_cPresence;
    a.cSup = m_cSupply;
    a.kc = m_kCharge;
    a.kl = m_kLoad;
    a.rail = m_rail;
    a.phaseStep = 100.0f / m_fs4;
    a.kz = m_kz;
    a.netA = &m_netA;
    a.netB = &m_netB;
    a.current = tb.current;
    a.increments = tb.increments;

#ifdef HK_WIDE
    if (kWide && !m_baselineOnly) {
        if (second != nullptr)
            runPairWide(a, ch, *second, io0, io1, io0, io1, count, ramping);
        else if (kWide512 && !m_avx2Only)
            runOneWide512(a, ch, io0, io0, count, ramping);
        else
            runOneWide(a, ch, io0, io0, count, ramping);
        return;
    }
#endif
    runOne(a, ch, io0, io0, count, ramping);
}
