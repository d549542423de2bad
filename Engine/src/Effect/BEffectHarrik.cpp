#include "Engine/Effect/BEffectHarrik.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include <xmmintrin.h>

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

// One network lane, second order (s2 unused for first-order lanes, whose coefficients are 0).
inline float runLane(const BEffectHarrik::NetLane& l, float x, float& s1, float& s2) noexcept
{
    const float y = l.n[0] * x + s1;
    const bool conducts = y > l.WV;
    const float out = conducts ? (l.Rg * y - l.ZV) * l.cg : y * l.invW;
    const float i = conducts ? (y - l.WV) * l.cg : 0.0f;
    s1 = l.n[1] * x - l.d[1] * out + l.q[1] * i + s2;
    s2 = l.n[2] * x - l.d[2] * out + l.q[2] * i;
    return out;
}

inline float runLane1(const BEffectHarrik::NetLane& l, float x, float& s1) noexcept
{
    const float y = l.n[0] * x + s1;
    const bool conducts = y > l.WV;
    const float out = conducts ? (l.Rg * y - l.ZV) * l.cg : y * l.invW;
    const float i = conducts ? (y - l.WV) * l.cg : 0.0f;
    s1 = l.n[1] * x - l.d[1] * out + l.q[1] * i;
    return out;
}

inline float lookupLane(const OV::DSP::AmpTables::Segment* seg, const OV::DSP::AmpTables::StageLanes& s, int k,
                        float r) noexcept
{
    return OV::DSP::AmpTables::StageTable::lookupSegments(seg, r, s.lo[k], s.hi[k]);
}

// The index position on a rising curve where it reads `value` (piecewise-linear, inside 0..255).
double risingIndexOf(const double* p, double value) noexcept
{
    for (int i = 0; i < 255; ++i)
        if (p[i + 1] >= value)
            return i + (value - p[i]) / std::max(1e-12, p[i + 1] - p[i]);
    return 255.0;
}

} // namespace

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
    {
        const double n[3] = {1.0, 0.0, 0.0}, d[3] = {1.0, 6.82176e-06, 0.0}, q[3] = {-68000.0, 0.0, 0.0};
        m_netA[0] = lane2(n, d, q, kz, 2818.38, 2.5);
    }
    m_netA[1] = NetLane{};
    {
        const double n[3] = {0.0, 0.01034, 2.284106e-06}, d[3] = {1.0, 0.0209009, 2.284106e-06};
        const double q[3] = {-470000.0, -4963.623, 0.0};
        m_netA[3] = lane2(n, d, q, kz, 1584.89, 1.0);
    }
    m_netA[2] = designA2(Current(V4, 3));
    {
        const double n[2] = {0.0, 0.022 * 0.794328213}, d[2] = {1.0, 0.022}, q[2] = {-2e6, -22000.0};
        m_netB[0] = m_netB[1] = lane1(n, d, q, kz, 37583.7, 24.0);
    }
    {
        const double n[2] = {0.0, 0.022}, d[2] = {1.0, 0.022}, q[2] = {-5e5, 0.0};
        m_netB[2] = lane1(n, d, q, kz, 112202.0, 0.0);
    }
    m_netB[3] = NetLane{};

    setEQFilters();
    setPresenceFilters();
    setParamResponse((m_response + 24.0f) / 48.0f);
    setParamPreVolume(m_preVolume);
    m_recomputeA2 = true;
}

BEffectHarrik::NetLane BEffectHarrik::designA2(float pot) const noexcept
{
    const double P = pot, P2 = pot * static_cast<double>(pot);
    const double d[3] = {1.47e6, 690.9 + 530.0 * P - 1000.0 * P2, 0.2209 * P - 0.2209 * P2};
    const double n[3] = {1e6 * P, 1220.9 * P - 1000.0 * P2, 0.2209 * P - 0.2209 * P2};
    const double q[3] = {-1.47e12 * P + 1e12 * P2, -6.909e8 * P + 6.909e8 * P2, 0.0};
    return lane2(n, d, q, m_kz, 39810.7, 17.4);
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
        ch.ip = kRestCurrent[0];
        ch.in = kRestCurrent[1];
    }
    m_netA[2] = designA2(Current(V4, 3));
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
        processChannel(m_ch[0], m_tb, mono, mono, count);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, sizeof(float) * static_cast<std::size_t>(count));
        m_recomputeA2 = false;
        return;
    }
    for (int c = 0; c < outChannels; ++c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, sizeof(float) * static_cast<std::size_t>(count));
        else
            std::memset(out, 0, sizeof(float) * static_cast<std::size_t>(count));
        if (c + 1 < outChannels) {
            // Every channel but the last on a private copy, so that all see the same ramp.
            Toolbox copy = m_tb;
            const NetLane a2 = m_netA[2];
            processChannel(m_ch[c], copy, out, out, count);
            m_netA[2] = a2;
        } else {
            processChannel(m_ch[c], m_tb, out, out, count);
        }
    }
    m_recomputeA2 = false;
}

void BEffectHarrik::processChannel(Channel& state, Toolbox& tb, const float* in, float* out, int count) noexcept
{
    // Everything the loop touches lives in locals for the chunk, so that no store through the
    // buffers or the toolbox forces the circuit state back to memory at every sub-step.
    Channel ch = state;
    alignas(16) float V[Toolbox::kLanes];
    alignas(16) float inc[Toolbox::kLanes];
    std::memcpy(V, tb.current, sizeof V);
    std::memcpy(inc, tb.increments, sizeof inc);
    const bool followPot = m_recomputeA2 || tb.active;
    NetLane a2 = m_netA[2];
    const NetLane a0 = m_netA[0];
    const NetLane a3 = m_netA[3];
    const NetLane b0 = m_netB[0];
    const NetLane b1 = m_netB[1];
    const NetLane b2 = m_netB[2];
    const OV::DSP::AmpTables::StageLanes pre = m_pre;
    const OV::DSP::AmpTables::StageLanes post = m_post;
    const float cY0 = m_cY[0], cY1 = m_cY[1], cY2 = m_cY[2], cY3 = m_cY[3];
    const float cX2 = m_cX23[0], cX3 = m_cX23[1];
    const float cE0 = m_cPresence, cPow = m_cPower, cSpl = m_cSplitter;
    const float cSup = m_cSupply, cLad = m_cLadder, kc = m_kCharge, kl = m_kLoad, rail = m_rail;
    const float phaseStep = 100.0f / m_fs4;
    const float powerBias = m_powerBias;
    // The segments of this object's own tables: a voice's byte copy must not read the template's.
    const OV::DSP::AmpTables::Segment* const segBoost = m_boostStage.m_aSegments;
    const OV::DSP::AmpTables::Segment* const segS1 = m_stage1.m_aSegments;
    const OV::DSP::AmpTables::Segment* const segS2 = m_stage2.m_aSegments;
    const OV::DSP::AmpTables::Segment* const segSP = m_splitterP.m_aSegments;
    const OV::DSP::AmpTables::Segment* const segSN = m_splitterN.m_aSegments;
    const OV::DSP::AmpTables::Segment* const segPow = m_powerTube.m_aSegments;

    for (int n = 0; n < count; ++n) {
        float u[4], y[4];
        ch.os.push(in[n], u, kInputTrim);
        for (int j = 0; j < 4; ++j) {
            // 1. Ramps.
            for (int i = 0; i < Toolbox::kLanes; ++i)
                V[i] += inc[i];
            if (followPot)
                a2 = designA2(V[4 * V4 + 3]);

            // 2. Network A.
            const float gA0 = runLane(a0, u[j], ch.aS1[0], ch.aS2[0]);
            const float gA2 = runLane(a2, ch.drive, ch.aS1[2], ch.aS2[2]);
            const float gA3 = runLane(a3, ch.y[2], ch.aS1[3], ch.aS2[3]);

            // 3. Stage tables.
            const float boostOut =
                lookupLane(segBoost, pre, 0, gA0 * ch.recip[2] * pre.gain[0] + pre.fraction[0] + ch.y[0]);
            const float s1Out = lookupLane(segS1, pre, 2, gA2 * ch.recip[2] * pre.gain[2] + pre.fraction[2]);
            const float s2Out = lookupLane(segS2, pre, 3, gA3 * ch.recip[1] * pre.gain[3] + pre.fraction[3]);

            // 4. Smoothed stage outputs.
            ch.y[0] += cY0 * (boostOut * ch.ladder[3] - ch.y[0]);
            ch.y[1] += cY1 * (boostOut * ch.ladder[2] - ch.y[1]);
            ch.y[2] += cY2 * (s1Out * ch.ladder[2] - ch.y[2]);
            ch.y[3] += cY3 * (s2Out * ch.ladder[1] - ch.y[3]);

            // 5. Network X: tone branches, pre-volume network, stage-2 load.
            const float xin[4] = {ch.tone1, ch.tone2, ch.y[1], ch.y[3]};
            const float xc[4] = {V[4 * V3 + 2], V[4 * V3 + 3], cX2, cX3};
            float X[4];
            for (int k = 0; k < 4; ++k) {
                ch.d[k] += xc[k] * (xin[k] - ch.d[k]);
                X[k] = V[4 * V0 + k] * ch.d[k] + V[4 * V1 + k] * xin[k];
            }
            ch.drive = u[j] * V[4 * V2 + 0] + X[2];
            const float toneOut = X[0] + X[1];

            // 6. Network B: power grids and splitter grid.
            const float gB0 = runLane1(b0, ch.splitP, ch.bS1[0]);
            const float gB1 = runLane1(b1, ch.splitN, ch.bS1[1]);
            const float gB2 = runLane1(b2, toneOut, ch.bS1[2]);

            // 7. Presence and tone high-passes.
            const float ein[4] = {gB2, 0.0f, X[3], X[3]};
            const float ec[4] = {cE0, V[4 * V2 + 1], V[4 * V2 + 2], V[4 * V2 + 3]};
            float h[4];
            for (int k = 0; k < 4; ++k) {
                h[k] = ein[k] - ch.e[k];
                ch.e[k] += ec[k] * h[k];
            }
            const float splitDrive = gB2 + V[4 * V3 + 0] * h[0];
            ch.tone1 = h[2];

            // 8. Mid filter.
            {
                const float x = h[3];
                const float hp = x - (V[4 * V4 + 2] * ch.midD + ch.midS);
                ch.midD += V[4 * V4 + 1] * hp;
                ch.midS += V[4 * V4 + 1] * ch.midD;
                ch.tone2 = (hp + ch.midS) + V[4 * V4 + 0] * (x - hp - ch.midS);
            }

            // 9. Splitter and power tubes.
            const float rS = splitDrive * ch.recip[0];
            const float spP = lookupLane(segSP, post, 0, rS * post.gain[0] + post.fraction[0]);
            const float spN = lookupLane(segSN, post, 1, rS * post.gain[1] + post.fraction[1]);
            ch.splitP += cSpl * (spP * ch.ladder[0] - ch.splitP);
            ch.splitN += cSpl * (spN * ch.ladder[0] - ch.splitN);
            const float plate = kPowerPlateFactor * ch.supS;
            const float rP = ((gB0 + plate) * kPowerInputGain + powerBias) * kPowerNormInv + post.fraction[2];
            const float rN = ((gB1 + plate) * kPowerInputGain + powerBias) * kPowerNormInv + post.fraction[3];
            const float iP = lookupLane(segPow, post, 2, rP);
            const float iN = lookupLane(segPow, post, 3, rN);
            ch.ip += cPow * (iP * kPowerNorm - ch.ip);
            ch.in += cPow * (iN * kPowerNorm - ch.in);

            // 10. Output.
            y[j] = (ch.ip - ch.in) * V[4 * V5 + 0];

            // 11. Supply: 50 Hz full-wave ripple on the rail, charged and loaded by the current.
            ch.phase += phaseStep;
            if (ch.phase >= 1.0f)
                ch.phase -= 2.0f;
            ch.vc += kc * std::max(0.0f, rail * (1.0f - ch.phase * ch.phase) - ch.vc) + kl * (ch.ip + ch.in);

            // 12. Supply filter and ladder; the reciprocals by estimate and one Newton step, the
            // voltages kept above 1 V so that a collapsed supply cannot divide by zero.
            {
                const float hp = ch.vc - (0.68f * ch.supD + ch.supS);
                ch.supD += cSup * hp;
                ch.supS += cSup * ch.supD;
                ch.ladder[0] += cLad * (0.8712f * ch.supS - ch.ladder[0]);
                ch.ladder[1] += cLad * (0.85f * ch.ladder[0] - ch.ladder[1]);
                ch.ladder[2] += cLad * (0.96f * ch.ladder[1] - ch.ladder[2]);
                const __m128 e = _mm_max_ps(_mm_load_ps(ch.ladder), _mm_set1_ps(1.0f));
                const __m128 r0 = _mm_rcp_ps(e);
                const __m128 r1 = _mm_mul_ps(r0, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(e, r0)));
                _mm_store_ps(ch.recip, r1);
            }
        }
        out[n] = ch.os.decimate(y);
    }
    state = ch;
    std::memcpy(tb.current, V, sizeof V);
    m_netA[2] = a2;
}
