#include "Engine/Effect/BEffectTolmar.h"

#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <typeinfo>

#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

namespace {

using OV::AB::ExpTable;
using tolmar::readTable;

constexpr float kInputTrim = 1.0f;
constexpr float kFeedbackTap = 0.0727880374f;
constexpr float kOutputScale = 0.0125594316f;
constexpr float kPowerInputScale = 0.0033636058f;
constexpr float kPowerOutputScale = 419.19296f;
constexpr float kPowerGain = 528.7373f;
constexpr float kPowerFraction = -0.19198608f;
constexpr float kInputLow = 0.5011872f; // -6 dB
constexpr float kLeadWeight = 0.595662117f;
constexpr float kRhythmWeight = 0.354813397f;

// The rest state of the supply.
constexpr float kRestPhase = -0.65238184f;
constexpr float kRestReservoir = 505.683075f;
constexpr float kRestLadder[4] = {504.62445f, 469.05557f, 334.34729f, 318.22269f};

// Toolbox vectors and the crossfade lanes.
enum { V0 = 0, V1 = 1, V2 = 2, V3 = 3, V4 = 4, V5 = 5, V6 = 6 };
constexpr int kFadeTone = 4 * V0 + 0;
constexpr int kFadeLead = 4 * V4 + 0;
constexpr int kFadeFeedback = 4 * V5 + 0;
constexpr int kFadeLane[BEffectTolmar::kRedesigns] = {kFadeTone, kFadeLead, kFadeFeedback};

float dB(float x) noexcept { return ExpTable::lookup(static_cast<double>(x) * 9.96578407 + 1200.0); }
float noteHz(float n) noexcept { return ExpTable::lookup(5.0 * static_cast<double>(n) + 1381.88159); }

using NetLane = BEffectTolmar::NetLane;

// Bilinear images of a first- or second-order polynomial p0 + p1 s + p2 s^2.
void image(const double p[3], double kz, bool second, double out[3]) noexcept
{
    if (second) {
        const double k2 = kz * kz;
        out[0] = p[2] * k2 + p[1] * kz + p[0];
        out[1] = 2.0 * p[0] - 2.0 * p[2] * k2;
        out[2] = p[2] * k2 - p[1] * kz + p[0];
    } else {
        out[0] = p[1] * kz + p[0];
        out[1] = p[0] - p[1] * kz;
        out[2] = 0.0;
    }
}

NetLane makeLane(const double n[3], const double d[3], const double q[3], double kz, bool second, double rg,
                 double v) noexcept
{
    double nz[3], dz[3], qz[3];
    image(n, kz, second, nz);
    image(d, kz, second, dz);
    image(q, kz, second, qz);
    NetLane l;
    for (int i = 0; i < 3; ++i) {
        l.n[i] = static_cast<float>(nz[i]);
        l.d[i] = static_cast<float>(dz[i]);
        l.q[i] = static_cast<float>(qz[i]);
    }
    const double w = dz[0], z = qz[0];
    l.invW = static_cast<float>(1.0 / w);
    l.WV = static_cast<float>(w * v);
    l.cg = static_cast<float>(1.0 / (w * rg - z));
    l.Rg = static_cast<float>(rg);
    l.ZV = static_cast<float>(z * v);
    return l;
}

NetLane lane1(double n0, double n1, double d1, double q0, double q1, double kz, double rg, double v) noexcept
{
    const double n[3] = {n0, n1, 0.0}, d[3] = {1.0, d1, 0.0}, q[3] = {q0, q1, 0.0};
    return makeLane(n, d, q, kz, false, rg, v);
}

typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) noexcept { return _mm_loadu_ps(p); }
inline void store4(float* p, v4 v) noexcept { _mm_storeu_ps(p, v); }
inline v4 splat(float x) noexcept { return v4{x, x, x, x}; }

// Four network lanes at once (first-order lanes have zero second-order terms). The conducting
// branch is kept as one multiply-add: (Rg y - Z V) / (W Rg - Z) = y RgCg - ZVcg.
struct Net4 {
    v4 n0, n1, n2, d1, d2, q1, q2, invW, WV, cg, RgCg, ZVcg;
};

Net4 net4(const NetLane& a, const NetLane& b, const NetLane& c, const NetLane& d) noexcept
{
    Net4 n;
    n.n0 = v4{a.n[0], b.n[0], c.n[0], d.n[0]};
    n.n1 = v4{a.n[1], b.n[1], c.n[1], d.n[1]};
    n.n2 = v4{a.n[2], b.n[2], c.n[2], d.n[2]};
    n.d1 = v4{a.d[1], b.d[1], c.d[1], d.d[1]};
    n.d2 = v4{a.d[2], b.d[2], c.d[2], d.d[2]};
    n.q1 = v4{a.q[1], b.q[1], c.q[1], d.q[1]};
    n.q2 = v4{a.q[2], b.q[2], c.q[2], d.q[2]};
    n.invW = v4{a.invW, b.invW, c.invW, d.invW};
    n.WV = v4{a.WV, b.WV, c.WV, d.WV};
    n.cg = v4{a.cg, b.cg, c.cg, d.cg};
    n.RgCg = v4{a.Rg * a.cg, b.Rg * b.cg, c.Rg * c.cg, d.Rg * d.cg};
    n.ZVcg = v4{a.ZV * a.cg, b.ZV * b.cg, c.ZV * c.cg, d.ZV * d.cg};
    return n;
}

enum NetRows { kRowsZp = 0, kRowsZ0 = 1, kRowsW = 2, kRowsY = 3 };
static_assert(sizeof(Net4) == sizeof(float) * 48);

void packNet(float* rows, const Net4& n) noexcept { std::memcpy(rows, &n, sizeof(Net4)); }
Net4 unpackNet(const float* rows) noexcept
{
    Net4 n;
    std::memcpy(&n, rows, sizeof(Net4));
    return n;
}

// y = n0 x + s1; at or below W V the grid takes no current (out = y/W), above it conducts
// through Rg and the current i enters the states through q. First-order lanes only when
// `Second` is false (s2 stays 0 and is not computed). One form for the four-lane networks and the
// eight-lane pairs (Net8, V = v8): generic vector operations only, so that it compiles for the
// target of the kernel it is inlined into; references rather than values, as a 32-byte vector
// passed by value would change the baseline ABI.
template <bool Second, class Net, class V>
__attribute__((always_inline)) inline void runNetLanes(const Net& l, const V& x, V& s1, V& s2, V& out) noexcept
{
    const V y = l.n0 * x + s1;
    const auto conducts = y > l.WV;
    out = conducts ? y * l.RgCg - l.ZVcg : y * l.invW;
    const V i = conducts ? (y - l.WV) * l.cg : V{};
    if constexpr (Second) {
        s1 = l.n1 * x - l.d1 * out + l.q1 * i + s2;
        s2 = l.n2 * x - l.d2 * out + l.q2 * i;
    } else {
        s1 = l.n1 * x - l.d1 * out + l.q1 * i;
    }
}

template <bool Second>
__attribute__((always_inline)) inline v4 runNet(const Net4& l, v4 x, v4& s1, v4& s2) noexcept
{
    v4 out;
    runNetLanes<Second>(l, x, s1, s2, out);
    return out;
}

// Four table lookups, one per lane: clamp, truncate, one segment pair per lane, multiply-add.
struct Lanes4 {
    const OV::DSP::AmpTables::Segment* seg[4];
    v4 lo, hi;
};

__attribute__((always_inline)) inline v4 lookup4(const Lanes4& t, v4 r) noexcept
{
    const __m128 c = _mm_min_ps(_mm_max_ps(r, t.lo), t.hi);
    const __m128i i = _mm_cvttps_epi32(_mm_sub_ps(c, t.lo));
    const v4 f = r - (v4(_mm_cvtepi32_ps(i)) + t.lo);
    // The indices straight from the register, two per move (no store and reload on the signal's
    // path); one 8-byte load per lane fetches its (value, slope) pair.
    const long long i01 = _mm_cvtsi128_si64(i);
    const long long i23 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i));
    const auto at = [](const OV::DSP::AmpTables::Segment* s, long long k) {
        return reinterpret_cast<const __m64*>(s + static_cast<std::int32_t>(k));
    };
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], i01)), at(t.seg[1], i01 >> 32));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], i23)), at(t.seg[3], i23 >> 32));
    const v4 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v4 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}

// One lookup on its own. Clamped so that a non-finite r selects an end segment, as the vector
// lookups do.
__attribute__((always_inline)) inline float lookup1(const OV::DSP::AmpTables::Segment* s, float r, float lo,
                                                    float hi) noexcept
{
    const float c = std::min(std::max(lo, r), hi);
    const int i = static_cast<int>(c - lo);
    return s[i].fValue + s[i].fSlope * (r - (static_cast<float>(i) + lo));
}

} // namespace

float BEffectTolmar::c(float hz) const noexcept
{
    const double J = 6.2831853071795862 / static_cast<double>(m_fs4);
    return static_cast<float>(std::min(1.0, J * static_cast<double>(hz)));
}

void BEffectTolmar::Initialize(float rate)
{
    BEffectBase::Initialize(rate);
    m_tb = Toolbox{};

    m_stage1.setupTable(true, 0.517f, 45.1855927f, 0.0146052632f, false);
    m_stage2Rhythm.setupTable(true, 0.419f, 13.9636841f, 0.0260406584f, false);
    m_stage2Lead.setupTable(true, 0.428f, 12.3737116f, 0.0f, false);
    m_stage3Rhythm.setupTable(true, 0.772f, 1.0f, 0.0f, false);
    m_stage3Lead.setupTable(true, 0.668f, 1.28824949f, 0.0f, false);
    m_stage4.setupTable(true, 0.6f, 26.6072502f, 0.0f, false);
    m_stage5.setupTable(true, 0.406f, 30.9029541f, 0.0f, false);
    m_stage6.setupTable(true, 0.301f, 2.0892961f, 0.0f, false);
    m_stage8.setupTable(true, 0.356f, 30.9029541f, 0.0291129015f, false);
    m_splitter1.setupTable(true, 0.419f, 23.9883289f, 0.0f, false);
    m_splitter2.setupTable(true, 0.493f, 23.9883289f, 0.0f, false);
    m_powerTube.setupFixed(376, kPowerFraction, kPowerGain);

    m_g1 = {};
    m_g1.setLane(0, m_stage1);
    m_g1.setLane(1, m_stage8);
    m_g1.setLane(2, m_stage3Lead);
    m_g1.setLane(3, m_stage3Rhythm);
    m_g2 = {};
    m_g2.setLane(0, m_stage4);
    m_g3 = {};
    m_g3.setLane(0, m_stage2Lead);
    m_g3.setLane(1, m_stage5);
    m_g3.setLane(2, m_splitter1);
    m_g3.setLane(3, m_splitter2);
    m_g4 = {};
    m_g4.setLane(0, m_stage2Rhythm);
    m_g4.setLane(1, m_stage6);
    m_g4.setLane(2, m_powerTube);
    m_g4.setLane(3, m_powerTube);
    m_fb1 = m_stage1.m_fFeedbackGain;
    m_fb8 = m_stage8.m_fFeedbackGain;
    m_fb2R = m_stage2Rhythm.m_fFeedbackGain;

    for (int lane : kFadeLane)
        m_tb.targets[lane] = m_tb.current[lane] = 1.0f;

    SetSampleRate(rate);
    m_preRhythm = 0.5f;
    m_preLead = 0.5f;
    m_potLead = readTable(tolmar::s_cfLogPot522Table, m_preLead);
    setParamLeadChannel(false);
    m_inputHigh = false;
    setTarget(V0, 1, kInputLow);
    m_crunch = false;
    setStage2RhythmFilters();
    m_resonance = 0.5f;
    m_potResonance = readTable(tolmar::s_cfLogPot522Table, m_resonance);
    m_presence = -1.0f;
    setParamPresence(0.5f);
    m_rail = 520.0f;
    m_powerBias = (-0.11307693f * m_rail - 70.3f) * kPowerGain;
    setParamResponse(0.5f);
    setFbkFilter();
    m_tb.jumpToTargets();
    sampleRate = rate;
    Reset();
}

void BEffectTolmar::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    SetSampleRate(rate);
}

void BEffectTolmar::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    m_fs4 = 4.0f * fs;
    m_kz = 2.0 * static_cast<double>(m_fs4);
    m_tb.setRampTime(0.02f, m_fs4, 4 * kControlStepFrames);

    m_tb.targets[4 * V0 + 2] = m_tb.current[4 * V0 + 2] = c(noteHz(51.5f));
    m_cF[0] = c(noteHz(135.0f));
    m_cF[1] = c(noteHz(125.0f));
    m_cL3[0] = c(noteHz(86.5f));
    m_cL3[1] = c(noteHz(82.0f));
    m_cL4[0] = c(noteHz(92.6f));
    m_cL4[1] = c(noteHz(112.9f));
    m_cL5[0] = c(noteHz(126.5f));
    m_cL5[1] = c(noteHz(124.5f));
    m_cL5[2] = c(noteHz(120.2f));

    setParamResponse(m_response);
    setNlFlt1();
    const double kz = m_kz;
    m_netZ[0] = lane1(0.0, 0.00726, 0.00759, -550000.0, -1669.8, kz, 1e8, 5.5);
    m_netZ[1] = lane1(0.0, 0.00044, 0.00308, -100000.0, -264.0, kz, 1e8, 10.0);
    m_netZ[2] = lane1(0.0, 0.022, 0.022, -1100000.0, -2200.0, kz, 3758373.0, 0.0);
    m_netZ[3] = lane1(0.0, 0.022, 0.022, -1100000.0, -2200.0, kz, 50119.0, 11.0);
    m_netW[0] = lane1(1.0, 0.0, 7.633e-07, -68000.0, 0.0, kz, 1e8, 10.0);
    m_netW[1] = lane1(1.0, 0.22, 0.44, -1000000.0, -220000.0, kz, 1e8, 3.35);
    m_netW[2] = lane1(1.188502, 1.188502 * 0.009480303, 0.009480303, -625900.0, -10.42833, kz, 316.228, 51.0);
    m_netW[3] = lane1(1.0, 0.009480303, 0.009480303, -625900.0, -10.42833, kz, 316.228, 51.0);
    const NetLane none{};
    packNet(m_netRows[kRowsZp], net4(none, m_netZ[1], m_netZ[2], m_netZ[3]));
    packNet(m_netRows[kRowsZ0], net4(m_netZ[0], none, none, none));
    packNet(m_netRows[kRowsW], net4(m_netW[0], m_netW[1], m_netW[2], m_netW[3]));

    setStage1Filters();
    setStage2LeadFilter();
    setStage2RhythmFilters();
    setStage8Filter();
    setFbkFilter();
    setToneStack();
}

void BEffectTolmar::setNlFlt1() noexcept
{
    const double kz = m_kz;
    // Above 384 kHz the rounded constants no longer hold the network's corner precisely enough.
    const bool fine = m_fs4 > 384000.0f;
    const double d1 = fine ? 0.508873297097277 : 0.5088733;
    const double d2 = fine ? 1.0732565416716e-5 : 1.0732565e-05;
    const double q2 = fine ? 0.364907224168344 : 0.3649072;
    const double q1 = fine ? 20794.8804904154 : 20794.88;
    {
        const double n[3] = {0.0, 0.508, 0.0}, d[3] = {1.0, d1, d2}, q[3] = {-4034000.0, -q1, -q2};
        m_netY[0] = makeLane(n, d, q, kz, true, 42169.6, 2.3);
    }
    m_netY[1] = NetLane{};
    m_netY[2] = lane1(0.0, 0.0792 * 0.7079458, 0.086438, -3600000.0, -26056.8, kz, 2818380.0, 0.35);
    m_netY[3] = lane1(0.0, 0.022 * 0.5011872, 0.02717, -2000000.0, -10340.0, kz, 794328.0, 0.55);
    packNet(m_netRows[kRowsY], net4(m_netY[0], m_netY[1], m_netY[2], m_netY[3]));
}

void BEffectTolmar::setParamResponse(float r) noexcept
{
    m_response = r;
    const float b = 48.0f * r - 24.0f;
    m_cLadder[0] = c(noteHz(b - 1.0f));
    m_cLadder[1] = c(noteHz(b - 44.0f));
    m_cLadder[2] = c(noteHz(b - 56.0f));
    m_cLadder[3] = c(noteHz(b - 42.0f));
    m_kLoad = -1000.0f * dB(0.5f * b - 50.0f) / m_fs4;
    m_kCharge = 1000.0f * dB(0.5f * b + 3.0f) / m_fs4;
}

void BEffectTolmar::setStage1Filters() noexcept
{
    using namespace tolmar;
    const float p = m_preLead;
    const Table11* lp2;
    const Table11* hp3f;
    const Table11* hp3g;
    if (m_lead) {
        lp2 = m_bright ? &s_cfTableLP2FLeadBrightOn : &s_cfTableLP2FLeadBrightOff;
        hp3f = m_bright ? &s_cfTableHP3FLeadBrightOn : &s_cfTableHP3FLeadBrightOff;
        hp3g = m_bright ? &s_cfTableHP3GainLeadBrightOn : &s_cfTableHP3GainLeadBrightOff;
    } else {
        lp2 = m_bright ? &s_cfTableLP2FRhythmBrightOn : &s_cfTableLP2FRhythmBrightOff;
        hp3f = m_bright ? &s_cfTableHP3FRhythmBrightOn : &s_cfTableHP3FRhythmBrightOff;
        hp3g = m_bright ? &s_cfTableHP3GainRhythmBrightOn : &s_cfTableHP3GainRhythmBrightOff;
    }
    setTarget(V3, 0, c(noteHz(readTable(*lp2, p))));
    setTarget(V4, 2, c(noteHz(readTable(*hp3f, p))));
    setTarget(V5, 2, dB(readTable(*hp3g, p)) - 1.0f);
}

void BEffectTolmar::setStage2RhythmFilters() noexcept
{
    using namespace tolmar;
    struct Set {
        const Table11 *hp4, *lp5f, *lp5g, *lp6f, *lp6g, *lp7, *s2r;
    };
    static const Set sets[2][2] = {
        {{&s_cfTableHP4FCrunchOffBrightOff, &s_cfTableLP5FCrunchOffBrightOff, &s_cfTableLP5GainCrunchOffBrightOff,
          &s_cfTableLP6FCrunchOffBrightOff, &s_cfTableLP6GainCrunchOffBrightOff, &s_cfTableLP7FCrunchOffBrightOff,
          &s_cfTableS2RGainCrunchOffBrightOff},
         {&s_cfTableHP4FCrunchOffBrightOn, &s_cfTableLP5FCrunchOffBrightOn, &s_cfTableLP5GainCrunchOffBrightOn,
          &s_cfTableLP6FCrunchOffBrightOn, &s_cfTableLP6GainCrunchOffBrightOn, &s_cfTableLP7FCrunchOffBrightOn,
          &s_cfTableS2RGainCrunchOffBrightOn}},
        {{&s_cfTableHP4FCrunchOnBrightOff, &s_cfTableLP5FCrunchOnBrightOff, &s_cfTableLP5GainCrunchOnBrightOff,
          &s_cfTableLP6FCrunchOnBrightOff, &s_cfTableLP6GainCrunchOnBrightOff, &s_cfTableLP7FCrunchOnBrightOff,
          &s_cfTableS2RGainCrunchOnBrightOff},
         {&s_cfTableHP4FCrunchOnBrightOn, &s_cfTableLP5FCrunchOnBrightOn, &s_cfTableLP5GainCrunchOnBrightOn,
          &s_cfTableLP6FCrunchOnBrightOn, &s_cfTableLP6GainCrunchOnBrightOn, &s_cfTableLP7FCrunchOnBrightOn,
          &s_cfTableS2RGainCrunchOnBrightOn}},
    };
    const Set& s = sets[m_crunch ? 1 : 0][m_bright ? 1 : 0];
    const float p = m_preRhythm;
    setTarget(V0, 3, c(noteHz(readTable(*s.hp4, p))));
    setTarget(V1, 2, c(noteHz(readTable(*s.lp5f, p))));
    setTarget(V2, 2, dB(readTable(*s.lp5g, p)) - 1.0f);
    setTarget(V1, 0, c(noteHz(readTable(*s.lp6f, p))));
    setTarget(V2, 0, dB(readTable(*s.lp6g, p)) - 1.0f);
    setTarget(V2, 1, c(noteHz(readTable(*s.lp7, p) + 8.0f)));
    setTarget(V6, 0, p == 0.0f ? 0.0f : dB(readTable(*s.s2r, p) - 26.8f));
}

void BEffectTolmar::setParamLeadChannel(bool lead) noexcept
{
    m_lead = lead;
    setStage1Filters();
    setTarget(V3, 2, lead ? kLeadWeight : 0.0f);
    setTarget(V3, 3, lead ? 0.0f : kRhythmWeight);
    setTarget(V1, 3, c(noteHz(lead ? 38.0f : 50.0f)));
    setTarget(V2, 3, dB(lead ? 8.7f : 5.2f) - 1.0f);
}

void BEffectTolmar::setParamPresence(float v) noexcept
{
    if (v == m_presence)
        return;
    m_presence = v;
    const float P = readTable(tolmar::s_cfLogPot528Table, v);
    m_potPresence = P;
    const float a = std::clamp(P, 0.5f, 1.0f);
    setTarget(V4, 3, c(noteHz((60.7143f * a - 47.5f) * a + 54.3571f)));
    const float b = std::clamp(P, 0.3f, 1.0f);
    setTarget(V5, 3, dB(((5.73232f * b - 7.37446f) * b + 3.27536f) * b - 0.110952f) - 1.0f);
    requestRedesign(kFeedbackFilter);
}

void BEffectTolmar::requestRedesign(Redesign r) noexcept
{
    m_pending[r] = true;
    ++m_generation[r];
}

void BEffectTolmar::handOver(Redesign r, int lane) noexcept
{
    m_filter[r].out = m_filter[r].main;
    const int column = r == kLeadFilter ? 0 : r == kToneStack ? 2 : 3;
    for (Channel& ch : m_ch) {
        for (int slot = 0; slot < 4; ++slot) {
            ch.ringXo[slot][column] = ch.ringX[slot][column];
            ch.ringYo[slot][column] = ch.ringY[slot][column];
            ch.ringX[slot][column] = 0.0;
            ch.ringY[slot][column] = 0.0;
        }
    }
    m_tb.current[lane] = 0.0f;
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
}

void BEffectTolmar::setStage2LeadFilter() noexcept
{
    handOver(kLeadFilter, kFadeLead);
    m_filter[kLeadFilter].main = tolmar::bilinear(tolmar::stage2LeadPrototype(m_potLead), m_kz);
}

void BEffectTolmar::setFbkFilter() noexcept
{
    handOver(kFeedbackFilter, kFadeFeedback);
    m_filter[kFeedbackFilter].main =
        tolmar::bilinear(tolmar::feedbackPrototype(m_potPresence, m_potResonance), m_kz);
}

void BEffectTolmar::setToneStack() noexcept
{
    handOver(kToneStack, kFadeTone);
    m_filter[kToneStack].main =
        tolmar::bilinear(tolmar::toneStackPrototype(m_treble, m_mid, m_potBass, m_potPost), m_kz);
}

void BEffectTolmar::setStage8Filter() noexcept
{
    m_filter8 = tolmar::bilinear(tolmar::stage8Prototype(), m_kz);
}

void BEffectTolmar::SetTolmar(bool lead, bool inputHigh, bool bright, bool crunch, float preGainRhythm,
                              float preGainLead, float bass, float mid, float treble, float postGain,
                              float resonance, float presence, bool mono) noexcept
{
    m_values = {lead,  inputHigh, bright,   crunch,    preGainRhythm, preGainLead, bass,
                mid,   treble,    postGain, resonance, presence,      mono};
    parametersChanged = true;
    m_mono = mono;
    setParamLeadChannel(lead);
    m_inputHigh = inputHigh;
    setTarget(V0, 1, inputHigh ? 1.0f : kInputLow);
    m_bright = bright;
    setStage1Filters();
    setStage2RhythmFilters();
    m_crunch = crunch;
    setStage2RhythmFilters();
    m_preRhythm = preGainRhythm;
    setStage2RhythmFilters();
    if (preGainLead != m_preLead) {
        m_preLead = preGainLead;
        m_potLead = readTable(tolmar::s_cfLogPot522Table, preGainLead);
        requestRedesign(kLeadFilter);
        setStage1Filters();
    }
    if (bass != m_bass) {
        m_bass = bass;
        m_potBass = readTable(tolmar::s_cfLogPot522Table, bass);
        requestRedesign(kToneStack);
    }
    if (mid != m_mid) {
        m_mid = mid;
        requestRedesign(kToneStack);
    }
    if (treble != m_treble) {
        m_treble = treble;
        requestRedesign(kToneStack);
    }
    if (postGain != m_postGain) {
        m_postGain = postGain;
        m_potPost = readTable(tolmar::s_cfLogPot516Table, postGain);
        requestRedesign(kToneStack);
    }
    if (resonance != m_resonance) {
        m_resonance = resonance;
        m_potResonance = readTable(tolmar::s_cfLogPot522Table, resonance);
        requestRedesign(kFeedbackFilter);
    }
    setParamPresence(presence);
}

void BEffectTolmar::Reset()
{
    BEffectBase::Reset();
    hasSignal = false;
    m_tail = 0;
    m_heldOffset = m_heldFrames = m_heldTicks = 0;
    setToneStack();
    setFbkFilter();
    setStage2LeadFilter();
    for (bool& p : m_pending)
        p = false;
    m_tb.jumpToTargets();
    m_tb.startFlag = true;
    m_tb.active = false;
    m_tb.remainingSteps = 0;
    const float scale = m_rail / 520.0f;
    for (Channel& ch : m_ch) {
        ch = Channel{};
        ch.phase = kRestPhase;
        ch.vc = kRestReservoir * scale;
        for (int k = 0; k < 4; ++k) {
            ch.E[k] = kRestLadder[k] * scale;
            ch.R[k] = 1.0f / ch.E[k];
        }
    }
}

void BEffectTolmar::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectTolmar*>(from);
    for (int i = 0; i < Toolbox::kLanes; ++i)
        if (i != kFadeTone && i != kFadeLead && i != kFadeFeedback)
            m_tb.targets[i] = other->m_tb.targets[i];
    m_values = other->m_values;
    m_mono = other->m_mono;
    m_lead = other->m_lead;
    m_inputHigh = other->m_inputHigh;
    m_bright = other->m_bright;
    m_crunch = other->m_crunch;
    m_preRhythm = other->m_preRhythm;
    m_preLead = other->m_preLead;
    m_bass = other->m_bass;
    m_mid = other->m_mid;
    m_treble = other->m_treble;
    m_postGain = other->m_postGain;
    m_resonance = other->m_resonance;
    m_presence = other->m_presence;
    m_potLead = other->m_potLead;
    m_potBass = other->m_potBass;
    m_potPost = other->m_potPost;
    m_potResonance = other->m_potResonance;
    m_potPresence = other->m_potPresence;
    m_tb.startFlag = true;
    m_tb.state = Toolbox::kWaiting;
    // Every copy redesigns for each request it has not seen; the source keeps its own requests,
    // so the next copy taken from it redesigns as well.
    for (int r = 0; r < kRedesigns; ++r) {
        if (m_generation[r] != other->m_generation[r]) {
            m_generation[r] = other->m_generation[r];
            m_pending[r] = true;
        }
    }
}

void BEffectTolmar::SetHasSignal(bool signal)
{
    BEffectBase::SetHasSignal(signal);
    if (signal)
        m_tail = kTailFrames;
}

bool BEffectTolmar::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectTolmar::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
    if (!hasSignal)
        m_tail = std::max(0, m_tail - blockSize);
}

void BEffectTolmar::onControlRate() noexcept
{
    // A redesign waits until the running crossfade of its filter has ended.
    if (m_pending[kToneStack] && m_tb.increments[kFadeTone] == 0.0f) {
        m_pending[kToneStack] = false;
        setToneStack();
    }
    if (m_pending[kLeadFilter] && m_tb.increments[kFadeLead] == 0.0f) {
        m_pending[kLeadFilter] = false;
        setStage2LeadFilter();
    }
    if (m_pending[kFeedbackFilter] && m_tb.increments[kFadeFeedback] == 0.0f) {
        m_pending[kFeedbackFilter] = false;
        setFbkFilter();
    }
    m_tb.onControlRate();
}

bool BEffectTolmar::tickChangesRender() const noexcept
{
    if (m_tb.startFlag || m_tb.remainingSteps == 1)
        return true;
    for (const bool p : m_pending)
        if (p)
            return true;
    for (const float i : m_tb.increments)
        if (i != 0.0f)
            return true;
    return false;
}

// A tick that changes nothing the kernels read runs at once and the frames before it render with
// the ones after it; any other waits for the held frames, which the next chunk renders first. The
// kernels run the same operations on the same values either way.
void BEffectTolmar::FrameControlStep(int) noexcept
{
    if (m_heldTicks > 0 || (m_heldFrames > 0 && tickChangesRender()))
        ++m_heldTicks;
    else
        onControlRate();
}

void BEffectTolmar::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    if (m_heldTicks > 0) {
        ProcessInt(data, m_heldOffset, m_heldFrames);
        m_heldFrames = 0;
        for (; m_heldTicks > 0; --m_heldTicks)
            onControlRate();
    }
    if (m_heldFrames == 0)
        m_heldOffset = offset;
    m_heldFrames += frames;
    // The block's last chunk renders what it holds: the output stage reads it next.
    if (m_renderEachChunk || offset + frames >= std::clamp(blockSize, 0, EngineConfig::kMaxBlockFrames)) {
        ProcessInt(data, m_heldOffset, m_heldFrames);
        m_heldFrames = 0;
    }
}

void BEffectTolmar::ProcessInt(BProcessData& data, int offset, int count) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    if (outChannels <= 0)
        return;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count);
    if (m_mono) {
        float* mono = data.ScratchChannel(0) + offset;
        std::memset(mono, 0, bytes);
        const float scale = inChannels > 0 ? 1.0f / static_cast<float>(inChannels) : 0.0f;
        for (int ch = 0; ch < inChannels; ++ch)
            if (const float* in = srcBuf[ch])
                for (int f = 0; f < count; ++f)
                    mono[f] += in[offset + f] * scale;
        processChannels(&m_ch[0], nullptr, m_tb, mono, mono, nullptr, nullptr, count);
        for (int ch = 1; ch < outChannels; ++ch)
            std::memcpy(data.ScratchChannel(ch) + offset, mono, bytes);
        return;
    }
    for (int ch = 0; ch < outChannels; ++ch) {
        float* out = data.ScratchChannel(ch) + offset;
        const float* in = ch < inChannels ? srcBuf[ch] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, bytes);
        else
            std::memset(out, 0, bytes);
    }
    // Channels in pairs; every pair but the one with the last channel on a private copy of the
    // toolbox, so that all see the same ramp and the toolbox advances once.
    for (int ch = 0; ch < outChannels; ch += 2) {
        float* a = data.ScratchChannel(ch) + offset;
        const bool pair = ch + 1 < outChannels;
        float* b = pair ? data.ScratchChannel(ch + 1) + offset : nullptr;
        const bool last = ch + 2 >= outChannels;
        if (last) {
            processChannels(&m_ch[ch], pair ? &m_ch[ch + 1] : nullptr, m_tb, a, a, b, b, count);
        } else {
            Toolbox copy = m_tb;
            processChannels(&m_ch[ch], &m_ch[ch + 1], copy, a, a, b, b, count);
        }
    }
}

namespace {

using OV::DSP::AmpTables::Segment;

// The four double-precision filters of a channel side by side, one per lane: the stage-2 lead
// filter and the stage-8 filter, whose inputs are ready early in a sub-step, then the tone stack
// and the feedback filter, whose inputs come from its end. Each pair takes its input in its own
// half, so that the early two need not wait for the late ones.
typedef double d4 __attribute__((vector_size(32)));
typedef double d2 __attribute__((vector_size(16)));
typedef long long m4 __attribute__((vector_size(32)));

constexpr int kLaneLead = 0, kLane8 = 1, kLaneTone = 2, kLaneFbk = 3;

inline d2 lo2(const d4& x) noexcept { return d2{x[0], x[1]}; }
inline d2 hi2(const d4& x) noexcept { return d2{x[2], x[3]}; }
inline d2 widen(float x, float y) noexcept { return d2{static_cast<double>(x), static_cast<double>(y)}; }

// What every channel's sub-step reads during one chunk.
struct Chunk {
    d4 b[5], a[5], bo[5], ao[5]; // filter lanes, in use and outgoing
    m4 fadeMask;                 // lanes whose crossfade ramps
    bool fading;
    Lanes4 t1, t3, t4;
    const Segment *s4, *s8;
    float lo4, hi4, lo8, hi8, gain4R, frac4s, gain8, frac8;
    v4 mul1, frac1, mul3, frac3, gain4, frac4, kW;
    Net4 netZp, netZ0, netW;
    float fb1, fb8, fb2R, cF2, cF3, cL3a, cL3b, cL4a, cL4b, cL5a, cL5b, cL5c, gL4a, gL4b;
    v4 cLadder;
    float kc, kl, rail, phaseStep;
};

// The coefficients that follow the toolbox: once per sub-step while a ramp runs, else once per
// chunk.
struct Coef {
    v4 cF, c1, g2, kx3, cL3, cL4, gM, cL5, keepL5, wIn;
    d4 fade;
    float inLevel, c4s8, gs8;
};

__attribute__((always_inline)) inline Coef makeCoef(const Chunk& k, const v4* V) noexcept
{
    Coef q;
    q.cF = v4{V[V0][2], V[V0][3], k.cF2, k.cF3};
    q.c1 = V[V1];
    q.g2 = V[V2];
    q.kx3 = v4{0.9885531f, 0.0f, V[V3][2], V[V3][3]};
    q.cL3 = v4{V[V3][0], 1.0f, k.cL3a, k.cL3b};
    q.cL4 = v4{V[V4][2], V[V4][3], k.cL4a, k.cL4b};
    q.gM = v4{V[V5][2], V[V5][3], k.gL4a, k.gL4b};
    q.cL5 = v4{V[V2][1], k.cL5a, k.cL5b, k.cL5c};
    q.keepL5 = splat(1.0f) - q.cL5;
    q.wIn = v4{V[V6][0], 1.0f, 1.0f, 1.0f};
    q.fade = d4{static_cast<double>(V[V4][0]), 0.0, static_cast<double>(V[V0][0]), static_cast<double>(V[V5][0])};
    q.inLevel = V[V0][1];
    q.c4s8 = V[V4][3];
    q.gs8 = V[V5][3];
    return q;
}

// The four filters' histories of one channel, as rings over a sample's four sub-steps: kept apart
// from the circuit state below, which then stays in registers.
struct Rings {
    d4 x[4], y[4], xo[4], yo[4];
};

// One channel's circuit state for the chunk. The stage-8 lane of the stage-1 group, and the
// stage-4 lane of network Z, run apart from their groups: the stage-8 signal reaches the power
// loop, which must not wait for the stage-3 grids, nor the power grids for stage 4.
struct Local {
    BEffectTolmar::Channel* ch;
    Net4 netY;
    v4 yS1, yS2, zSp, zS0, wS, F, L, A, L3, L4, L5, G1, G3, G4, E, R;
    v4 unused;
    float g8, l3s8, l4s8, s2RRaw, s4, leadDrive, tap, phase, vc;
    Rings* r;

    Local(BEffectTolmar::Channel& c, Rings& rings, const Net4& y) noexcept
        : ch(&c), netY(y), yS1(load4(c.yS1)), yS2(load4(c.yS2)), zSp(load4(c.zS)),
          zS0(load4(c.zS)), wS(load4(c.wS)), F(load4(c.F)), L(load4(c.L)), A(load4(c.A)), L3(load4(c.L3)),
          L4(load4(c.L4)), L5(load4(c.L5)), G1(load4(c.g1)), G3(load4(c.g3)), G4(load4(c.g4)), E(load4(c.E)),
          R(load4(c.R)), unused(splat(0.0f)), g8(c.g1[1]), l3s8(c.L3[1]), l4s8(c.L4[1]), s2RRaw(c.s2RRaw),
          s4(c.s4), leadDrive(c.leadDrive), tap(c.tap), phase(c.phase), vc(c.vc), r(&rings)
    {
        for (int slot = 0; slot < 4; ++slot) {
            std::memcpy(&r->x[slot], c.ringX[slot], sizeof(d4));
            std::memcpy(&r->y[slot], c.ringY[slot], sizeof(d4));
            std::memcpy(&r->xo[slot], c.ringXo[slot], sizeof(d4));
            std::memcpy(&r->yo[slot], c.ringYo[slot], sizeof(d4));
        }
    }

    void store() const noexcept
    {
        BEffectTolmar::Channel& c = *ch;
        store4(c.yS1, yS1);
        store4(c.yS2, yS2);
        store4(c.zS, zSp);
        c.zS[0] = zS0[0];
        store4(c.wS, wS);
        store4(c.F, F);
        store4(c.L, L);
        store4(c.A, A);
        store4(c.L3, L3);
        store4(c.L4, L4);
        c.L3[1] = l3s8;
        c.L4[1] = l4s8;
        store4(c.L5, L5);
        store4(c.g1, G1);
        c.g1[1] = g8;
        store4(c.g3, G3);
        store4(c.g4, G4);
        store4(c.E, E);
        store4(c.R, R);
        c.s2RRaw = s2RRaw;
        c.s4 = s4;
        c.leadDrive = leadDrive;
        c.tap = tap;
        c.phase = phase;
        c.vc = vc;
        for (int slot = 0; slot < 4; ++slot) {
            std::memcpy(c.ringX[slot], &r->x[slot], sizeof(d4));
            std::memcpy(c.ringY[slot], &r->y[slot], sizeof(d4));
            std::memcpy(c.ringXo[slot], &r->xo[slot], sizeof(d4));
            std::memcpy(c.ringYo[slot], &r->yo[slot], sizeof(d4));
            c.ringXo[slot][kLane8] = 0.0;
            c.ringYo[slot][kLane8] = 0.0;
        }
    }
};

// Joins two halves (a macro: a function returning a 32-byte vector would change the baseline ABI).
#define TOLMAR_CAT4(lo, hi) (d4{(lo)[0], (lo)[1], (hi)[0], (hi)[1]})

// The four filters on one input per lane, the early pair's inputs in xe, the late pair's in xl.
// Sub-step j writes ring slot j and reads age d at slot (j - 1 - d) & 3. The newest input's term
// is added last and per pair: the input is the latest value of the step, the histories are known
// well before it. The outgoing designs run only while a crossfade ramps. The outputs come in lanes 0
// and 1 of fe and fl. Fade is kAsChunk to test the chunk's flag per sub-step, or the flag itself
// for a kernel built for it.
enum Fade { kSteady = 0, kFading = 1, kAsChunk = 2 };

template <int F = kAsChunk>
__attribute__((always_inline)) inline void runFilters(const Chunk& k, const Coef& q, Local& s, int j, const d2& xe,
                                                      const d2& xl, v4& fe, v4& fl) noexcept
{
    const int h0 = (j + 3) & 3, h1 = (j + 2) & 3, h2 = (j + 1) & 3, h3 = j;
    // Out parameters rather than returns: a 32-byte vector return would change the baseline ABI.
    const auto run = [&](const d4* b, const d4* a, const d4* xs, const d4* ys, d2& ye, d2& yl)
                         __attribute__((always_inline)) {
                             const d4 past = ((b[1] * xs[h0] + b[2] * xs[h1]) + (b[3] * xs[h2] + b[4] * xs[h3])) -
                                             ((a[1] * ys[h0] + a[2] * ys[h1]) + (a[3] * ys[h2] + a[4] * ys[h3]));
                             ye = lo2(b[0]) * xe + lo2(past);
                             yl = hi2(b[0]) * xl + hi2(past);
                         };
    d2 ye, yl;
    run(k.b, k.a, s.r->x, s.r->y, ye, yl);
    const d4 x = TOLMAR_CAT4(xe, xl);
    if (F == kAsChunk ? k.fading : F == kFading) {
        d2 yoe, yol;
        run(k.bo, k.ao, s.r->xo, s.r->yo, yoe, yol);
        const d4 y = TOLMAR_CAT4(ye, yl), yo = TOLMAR_CAT4(yoe, yol);
        s.r->xo[j] = x;
        s.r->yo[j] = yo;
        const d4 faded = yo + (y - yo) * q.fade;
        const d4 out = k.fadeMask ? faded : y;
        s.r->x[j] = x;
        s.r->y[j] = y;
        fe = _mm_cvtpd_ps(lo2(out));
        fl = _mm_cvtpd_ps(hi2(out));
        return;
    }
    s.r->x[j] = x;
    s.r->y[j] = TOLMAR_CAT4(ye, yl);
    fe = _mm_cvtpd_ps(ye);
    fl = _mm_cvtpd_ps(yl);
}

// One sub-step of the circuit in phases, on the coefficients q of this sub-step. A pair of
// channels runs phase by phase, so that the processor finds the other channel's independent
// work close by while one waits on its chain (a whole sub-step is longer than its reorder
// window); the values that cross a phase are kept in Work.
struct Work {
    v4 R, E, prevG4; // the supply and group 4 as the previous sub-step left them
    float prevG3, leadOut, toneOut, fbkOut, s8In, fm, m23;
};

// The high-order filters on the previous sub-step's signals.
__attribute__((always_inline)) inline void phaseFilters(const Chunk& k, const Coef& q, Local& s, Work& w,
                                                        int j) noexcept
{
    // The inputs converted lane by lane: the vector conversion of four floats goes through memory
    // in the generic build of the AVX kernel, and the feedback tap is the latest value of the step.
    v4 fe, fl;
    runFilters(k, q, s, j, widen(s.leadDrive, s.A[3]), widen(s.G4[1], s.tap), fe, fl);
    w.leadOut = fe[kLaneLead];
    w.s8In = fe[kLane8];
    w.toneOut = fl[kLaneTone - 2];
    w.fbkOut = fl[kLaneFbk - 2];
    w.R = s.R;
    w.E = s.E;
    w.prevG4 = s.G4;
    w.prevG3 = s.G3[0];
}

// Feedback low-passes (the rhythm high-pass from the lead drive before the update) and network X:
// the rhythm shelves and the tone-output shelf.
__attribute__((always_inline)) inline void phaseShelves(const Chunk& k, const Coef& q, Local& s, Work& w) noexcept
{
    const float hr = s.leadDrive - s.F[1];
    const v4 fIn{s.G1[0] * k.fb1, s.leadDrive, s.s2RRaw * k.fb2R, s.s4};
    s.F += q.cF * (fIn - s.F);
    const v4 x{s.A[2], s.A[2], hr, w.toneOut};
    s.L += q.c1 * (x - s.L);
    s.A = x + q.g2 * s.L;
}

// Stage 8 from the stage-8 filter (network Y carries nothing on its lane), its mixing lane
// (low-pass coefficient 1) and the presence shelf.
__attribute__((always_inline)) inline void phaseStage8(const Chunk& k, const Coef& q, Local& s, Work& w) noexcept
{
    const float r = w.s8In * w.R[2] * k.gain8 + k.frac8 + s.g8 * k.fb8;
    s.g8 = lookup1(k.s8, r, k.lo8, k.hi8);
    const float x3 = s.g8 * w.E[2] * 0.8413951f;
    s.l3s8 += x3 - s.l3s8;
    const float old = s.l4s8;
    s.l4s8 += q.c4s8 * (s.l3s8 - old);
    const float m1 = s.l3s8 + q.gs8 * (s.l3s8 - old);
    w.fm = w.fbkOut + m1;
}

// The power loop, first half: network Z's splitter lanes and stage 5, group 3, L5.
__attribute__((always_inline)) inline void phaseSplitter(const Chunk& k, const Coef& q, Local& s, Work& w) noexcept
{
    const v4 R = w.R, E = w.E;
    const float fm = w.fm;
    const v4 Zp = runNet<false>(k.netZp, v4{0.0f, s.F[3], fm, fm}, s.zSp, s.unused);
    const v4 raw3 = lookup4(k.t3, _mm_move_ss(Zp, _mm_set_ss(w.leadOut)) * (k.mul3 * v4{R[3], R[2], R[1], R[1]}) +
                                      k.frac3);
    const v4 e3{E[3], E[2], E[1], E[1]};
    s.G3 = raw3 * e3;
    s.L5 = v4(_mm_move_ss(raw3, _mm_set_ss(s.A[0]))) * (q.cL5 * _mm_move_ss(e3, _mm_set_ss(1.0f))) +
           s.L5 * q.keepL5;
}

// The power loop, second half: network W, group 4 and the feedback tap; returns the sub-step's
// output.
__attribute__((always_inline)) inline float phasePower(const Chunk& k, const Coef& q, Local& s, Work& w) noexcept
{
    const v4 R = w.R, E = w.E;
    const v4 Wn = runNet<false>(k.netW, s.L5 * q.wIn, s.wS, s.unused);
    const v4 rW{R[3], R[2], 1.0f, 1.0f};
    const v4 addW = v4{0.0f, 0.1346232f * w.prevG4[1], 0.14f * E[0], 0.14f * E[0]} * rW * k.gain4 + k.frac4 +
                    v4{s.F[2], 0.0f, 0.0f, 0.0f};
    const v4 raw4 = lookup4(k.t4, Wn * (k.kW * rW * k.gain4) + addW);
    s.s2RRaw = raw4[0];
    s.G4 = raw4 * v4{E[3], E[2], kPowerOutputScale, kPowerOutputScale};
    s.tap = (s.G4[3] - s.G4[2]) * kFeedbackTap;
    return s.tap * kOutputScale;
}

// Network Y and group 1 without stage 8: stage 1 on the input, both stage-3 triodes on the
// previous stage-2 outputs; then the stage-1 and channel mixing: low-passes, then high shelves.
__attribute__((always_inline)) inline void phaseInput(const Chunk& k, const Coef& q, Local& s, Work& w,
                                                      float u) noexcept
{
    const v4 R = w.R, E = w.E;
    const v4 Y = runNet<true>(s.netY, v4{u * q.inLevel, 0.0f, w.prevG3, w.prevG4[0]}, s.yS1, s.yS2);
    s.G1 = lookup4(k.t1, Y * (k.mul1 * v4{R[3], 0.0f, R[3], R[3]}) + k.frac1 + v4{s.F[0], 0.0f, 0.0f, 0.0f});
    const v4 x3 = s.G1 * (v4{E[3], 0.0f, E[3], E[3]} * q.kx3);
    s.L3 += q.cL3 * (x3 - s.L3);
    const v4 old = s.L4;
    s.L4 += q.cL4 * (s.L3 - old);
    const v4 M = s.L3 + q.gM * (s.L3 - old);
    s.leadDrive = M[0];
    w.m23 = M[2] + M[3];
}

// Network Z's stage-4 lane and group 2.
__attribute__((always_inline)) inline void phaseStage4(const Chunk& k, Local& s, Work& w) noexcept
{
    const v4 Z0 = runNet<false>(k.netZ0, v4{w.m23, 0.0f, 0.0f, 0.0f}, s.zS0, s.unused);
    s.s4 = lookup1(k.s4, Z0[0] * w.R[2] * k.gain4R + k.frac4s, k.lo4, k.hi4) * w.E[2];
}

// Supply: 50 Hz full-wave ripple, charged and loaded by the current; the ladder's reciprocals by
// estimate, the voltages kept above 1 V so that a collapsed supply cannot divide by zero. Only
// E0 follows the reservoir at once; E1..E3 follow their neighbours' previous values, so their
// reciprocals come from a pass without the reservoir and do not wait for this sub-step's
// currents (the next sub-step's lookups read them first). No stage reads R0, which that pass
// leaves at the reciprocal of a stand-in.
__attribute__((always_inline)) inline void phaseSupply(const Chunk& k, Local& s) noexcept
{
    s.phase += k.phaseStep;
    if (s.phase >= 1.0f)
        s.phase -= 2.0f;
    s.vc += k.kc * std::max(0.0f, k.rail * (1.0f - s.phase * s.phase) - s.vc) + k.kl * (s.G4[2] + s.G4[3]);
    const v4 e = s.E;
    const v4 taps{0.99f, 0.93f, 0.71f, 0.95f};
    const v4 ladder = e + k.cLadder * (v4(_mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 1, 0, 0))) * taps - e);
    const v4 reservoir = e + k.cLadder * (v4(_mm_set_ss(s.vc)) * taps - e);
    s.E = _mm_move_ss(ladder, reservoir);
    s.R = _mm_rcp_ps(_mm_max_ps(ladder, _mm_set1_ps(1.0f)));
}

// One sub-step of one channel: the phases in the circuit's order.
__attribute__((always_inline)) inline float subStep(const Chunk& k, const Coef& q, Local& s, int j, float u) noexcept
{
    Work w;
    phaseFilters(k, q, s, w, j);
    phaseShelves(k, q, s, w);
    phaseStage8(k, q, s, w);
    phaseSplitter(k, q, s, w);
    const float y = phasePower(k, q, s, w);
    phaseInput(k, q, s, w, u);
    phaseStage4(k, s, w);
    phaseSupply(k, s);
    return y;
}

// Two channels' sub-steps, phase by phase; each channel's phases keep the circuit's order.
__attribute__((always_inline)) inline void subStepPair(const Chunk& k, const Coef& q, Local& a, Local& b, int j,
                                                       float ua, float ub, float& ya, float& yb) noexcept
{
    Work wa, wb;
    phaseFilters(k, q, a, wa, j);
    phaseFilters(k, q, b, wb, j);
    phaseShelves(k, q, a, wa);
    phaseShelves(k, q, b, wb);
    phaseStage8(k, q, a, wa);
    phaseStage8(k, q, b, wb);
    phaseSplitter(k, q, a, wa);
    phaseSplitter(k, q, b, wb);
    ya = phasePower(k, q, a, wa);
    yb = phasePower(k, q, b, wb);
    phaseInput(k, q, a, wa, ua);
    phaseInput(k, q, b, wb, ub);
    phaseStage4(k, a, wa);
    phaseStage4(k, b, wb);
    phaseSupply(k, a);
    phaseSupply(k, b);
}
// One channel over `count` samples; Ramp when the toolbox values move in this chunk. The state
// is a local of its own, so that it can stay in registers: the output and oversampler stores
// could otherwise alias it.
template <bool Ramp>
__attribute__((always_inline)) inline void kernel(const Chunk& k, Local& state, v4* V, const v4* inc,
                                                  BEffectTolmar::Channel& ch, const float* in, float* out,
                                                  int count) noexcept
{
    constexpr int kGroups = OV::AB::SmoothingToolbox<26>::kGroups;
    Coef q = makeCoef(k, V);
    Local s = state;
    for (int n = 0; n < count; ++n) {
        float u[4], y[4];
        ch.os.push(in[n], u, kInputTrim);
        for (int j = 0; j < 4; ++j) {
            if constexpr (Ramp) {
                for (int g = 0; g < kGroups; ++g)
                    V[g] += inc[g];
                q = makeCoef(k, V);
            }
            y[j] = subStep(k, q, s, j, u[j]);
        }
        out[n] = ch.os.decimate(y);
    }
    state = s;
}

// Two channels in one loop, sub-step by sub-step and phase by phase (the baseline's pair; the
// AVX2 build runs kernelW). Both read the same ramped values, which advance once per sub-step
// as for a lone channel.
template <bool Ramp>
__attribute__((always_inline)) inline void kernelPair(const Chunk& k, Local& stateA, Local& stateB, v4* V,
                                                      const v4* inc, BEffectTolmar::Channel& chA,
                                                      BEffectTolmar::Channel& chB, const float* inA, float* outA,
                                                      const float* inB, float* outB, int count) noexcept
{
    constexpr int kGroups = OV::AB::SmoothingToolbox<26>::kGroups;
    Coef q = makeCoef(k, V);
    Local a = stateA, b = stateB;
    for (int n = 0; n < count; ++n) {
        float ua[4], ub[4], ya[4], yb[4];
        chA.os.push(inA[n], ua, kInputTrim);
        chB.os.push(inB[n], ub, kInputTrim);
        // Unrolled, so that the scheduler can also place one sub-step's start among the
        // previous one's end.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
        for (int j = 0; j < 4; ++j) {
            if constexpr (Ramp) {
                for (int g = 0; g < kGroups; ++g)
                    V[g] += inc[g];
                q = makeCoef(k, V);
            }
            subStepPair(k, q, a, b, j, ua[j], ub[j], ya[j], yb[j]);
        }
        outA[n] = chA.os.decimate(ya);
        outB[n] = chB.os.decimate(yb);
    }
    stateA = a;
    stateB = b;
}

// The AVX2 kernels in lanes: a pair of channels side by side in the halves of eight-lane vectors,
// each half one channel's four lanes, so that one instruction serves both circuits; a lone channel
// in four lanes with the same code, its single values kept in lanes as well (no extraction and
// insertion on its chains). Every lane takes the operations of the four-lane kernel in the same
// order and with the same roundings (a product that that kernel rounds before a sum is kept apart
// here too), so either renders as the four-lane kernel does.
typedef float v8 __attribute__((vector_size(32)));

#define TOLMAR_AVX2 __attribute__((target("avx2,fma"), always_inline)) inline

TOLMAR_AVX2 v8 cat8(v4 lo, v4 hi) noexcept { return _mm256_set_m128(hi, lo); }
TOLMAR_AVX2 v4 lo4(v8 x) noexcept { return _mm256_castps256_ps128(x); }
TOLMAR_AVX2 v4 hi4(v8 x) noexcept { return _mm256_extractf128_ps(x, 1); }
TOLMAR_AVX2 v8 halves(float lo, float hi) noexcept { return cat8(splat(lo), splat(hi)); }

// Width W (v4: one channel, v8: a pair): channel c's lanes from a (c = 0) or b, and back.
template <class W>
TOLMAR_AVX2 W join(v4 a, v4 b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return cat8(a, b);
    else
        return a;
}
template <class W>
TOLMAR_AVX2 W join(float a, float b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return halves(a, b);
    else
        return splat(a);
}
TOLMAR_AVX2 v4 part(v8 x, int c) noexcept { return c == 0 ? lo4(x) : hi4(x); }
TOLMAR_AVX2 v4 part(v4 x, int) noexcept { return x; }
template <class W>
TOLMAR_AVX2 W every(float x) noexcept
{
    return join<W>(x, x);
}
template <class W>
TOLMAR_AVX2 W dupW(v4 x) noexcept
{
    return join<W>(x, x);
}

// Lanes of b where bit k of M (0..3) is set, in both halves.
template <int M>
TOLMAR_AVX2 v8 blend(v8 a, v8 b) noexcept
{
    return _mm256_blend_ps(a, b, M | (M << 4));
}
template <int M>
TOLMAR_AVX2 v4 blend(v4 a, v4 b) noexcept
{
    return _mm_blend_ps(a, b, M);
}
// Lane k of each half from lane (I >> 2k) & 3 of the same half.
template <int I>
TOLMAR_AVX2 v8 perm(v8 a) noexcept
{
    return _mm256_permute_ps(a, I);
}
template <int I>
TOLMAR_AVX2 v4 perm(v4 a) noexcept
{
    return _mm_permute_ps(a, I);
}
// a with lane To from lane From of b: one operation where a permutation and a blend would be two
// (a lone channel's feeds of the filters and of network X, on its long chains).
template <int From, int To>
TOLMAR_AVX2 v4 insertLane(v4 a, v4 b) noexcept
{
    return _mm_insert_ps(a, b, (From << 6) | (To << 4));
}
// Lanes 0 and 1 of a, then lane L of b twice (in each half).
template <int L>
TOLMAR_AVX2 v8 pick2(v8 a, v8 b) noexcept
{
    return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(L, L, 1, 0));
}
template <int L>
TOLMAR_AVX2 v4 pick2(v4 a, v4 b) noexcept
{
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(L, L, 1, 0));
}
template <int L, class W>
TOLMAR_AVX2 W bcast(W a) noexcept
{
    return perm<L * 0x55>(a);
}
// A product that the four-lane kernel rounds on its own before it enters a sum.
template <class W>
TOLMAR_AVX2 W rounded(W x) noexcept
{
    __asm__("" : "+x"(x));
    return x;
}
TOLMAR_AVX2 v8 maxW(v8 a, v8 b) noexcept { return _mm256_max_ps(a, b); }
TOLMAR_AVX2 v4 maxW(v4 a, v4 b) noexcept { return _mm_max_ps(a, b); }
TOLMAR_AVX2 v8 rcpW(v8 a) noexcept { return _mm256_rcp_ps(a); }
TOLMAR_AVX2 v4 rcpW(v4 a) noexcept { return _mm_rcp_ps(a); }
// a where x >= y, else b.
TOLMAR_AVX2 v8 ifGE(v8 x, v8 y, v8 a, v8 b) noexcept { return _mm256_blendv_ps(b, a, _mm256_cmp_ps(x, y, _CMP_GE_OQ)); }
TOLMAR_AVX2 v4 ifGE(v4 x, v4 y, v4 a, v4 b) noexcept { return _mm_blendv_ps(b, a, _mm_cmp_ps(x, y, _CMP_GE_OQ)); }

struct Net8 {
    v8 n0, n1, n2, d1, d2, q1, q2, invW, WV, cg, RgCg, ZVcg;
};

template <class W>
TOLMAR_AVX2 auto joinNet(const Net4& a, const Net4& b) noexcept
{
    if constexpr (sizeof(W) == 32)
        return Net8{cat8(a.n0, b.n0), cat8(a.n1, b.n1), cat8(a.n2, b.n2),     cat8(a.d1, b.d1),
                    cat8(a.d2, b.d2), cat8(a.q1, b.q1), cat8(a.q2, b.q2),     cat8(a.invW, b.invW),
                    cat8(a.WV, b.WV), cat8(a.cg, b.cg), cat8(a.RgCg, b.RgCg), cat8(a.ZVcg, b.ZVcg)};
    else
        return a;
}
template <class W>
using NetOf = decltype(joinNet<W>(Net4{}, Net4{}));

template <bool Second, class W>
TOLMAR_AVX2 W runNetW(const NetOf<W>& l, W x, W& s1, W& s2) noexcept
{
    W out;
    runNetLanes<Second>(l, x, s1, s2, out);
    return out;
}

// runNetW for a first-order network whose output only goes on scaled, as out * scale + add: that
// comes from y through a multiply-add of its own on each branch, so the power loop's chain takes
// one multiply-add fewer than scaling out after the choice (the products then round otherwise
// than the baseline kernel's, well inside the fused kernel's tested bound). The state is still
// updated from out. A lane that never conducts with invW 1 gives y * scale + add, as before. For
// networks Z and W: on effects_amp_tolmar_bench the pair and a lone channel some 1.5 % faster,
// though each takes more operations (either network alone gains less).
template <class W>
TOLMAR_AVX2 W runNetScaledW(const NetOf<W>& l, W x, W& s1, W scale, W add) noexcept
{
    const W y = l.n0 * x + s1;
    const auto conducts = y > l.WV;
    const W out = conducts ? y * l.RgCg - l.ZVcg : y * l.invW;
    const W i = conducts ? (y - l.WV) * l.cg : W{};
    s1 = l.n1 * x - l.d1 * out + l.q1 * i;
    return conducts ? y * (l.RgCg * scale) + (add - l.ZVcg * scale) : y * (l.invW * scale) + add;
}

// The AVX2 lookups take their inputs less the table's low end, which the inputs' constant terms
// carry (one subtraction fewer on the chains); the clamp is then to [0, span], span = hi - lo.
template <class W>
struct LanesW {
    const Segment* seg[4];
    W span;
};

// The segment index of r in [0, span] (span a whole number), the truncation clamped below in the
// integer unit: on the chains one floating-point operation fewer than clamping r first, with the
// same index for every r. The minimum passes a value that is not a number on; it truncates to the
// lowest integer and so takes the first segment, as does any r below 0 (infinite or too large for
// the conversion as well).
TOLMAR_AVX2 __m128i clampedIndex(v4 r, v4 span) noexcept
{
    return _mm_max_epi32(_mm_cvttps_epi32(_mm_min_ps(span, r)), _mm_setzero_si128());
}

template <class W>
TOLMAR_AVX2 LanesW<W> lanesW(const Lanes4& t) noexcept
{
    return LanesW<W>{{t.seg[0], t.seg[1], t.seg[2], t.seg[3]}, dupW<W>(t.hi - t.lo)};
}

TOLMAR_AVX2 v4 lookupW(const LanesW<v4>& t, v4 r) noexcept
{
    const __m128i i = clampedIndex(r, t.span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const long long i01 = _mm_cvtsi128_si64(i);
    const long long i23 = _mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i));
    const auto at = [](const Segment* s, long long k) {
        return reinterpret_cast<const __m64*>(s + static_cast<std::int32_t>(k));
    };
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], i01)), at(t.seg[1], i01 >> 32));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], i23)), at(t.seg[3], i23 >> 32));
    const v4 value = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v4 slope = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}
TOLMAR_AVX2 v8 lookupW(const LanesW<v8>& t, v8 r) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), t.span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const __m128i ia = _mm256_castsi256_si128(i), ib = _mm256_extracti128_si256(i, 1);
    const long long a01 = _mm_cvtsi128_si64(ia), a23 = _mm_extract_epi64(ia, 1);
    const long long b01 = _mm_cvtsi128_si64(ib), b23 = _mm_extract_epi64(ib, 1);
    const auto at = [](const Segment* s, long long k) {
        return reinterpret_cast<const __m64*>(s + static_cast<std::int32_t>(k));
    };
    const __m128 pa01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], a01)), at(t.seg[1], a01 >> 32));
    const __m128 pa23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], a23)), at(t.seg[3], a23 >> 32));
    const __m128 pb01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[0], b01)), at(t.seg[1], b01 >> 32));
    const __m128 pb23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(t.seg[2], b23)), at(t.seg[3], b23 >> 32));
    const __m256 p01 = _mm256_set_m128(pb01, pa01), p23 = _mm256_set_m128(pb23, pa23);
    const v8 value = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const v8 slope = _mm256_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}

// A single lookup on lane L of each half, the result in that lane, without taking the input out
// of the vector and back; the input less lo as for lookupW.
template <int L>
TOLMAR_AVX2 v8 lookupLane(const Segment* seg, v8 r, v8 span) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const int ia = _mm256_extract_epi32(i, L), ib = _mm256_extract_epi32(i, 4 + L);
    // Each half's (value, slope) in its lanes 0 and 1.
    const v8 p = cat8(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg + ia))),
                      _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg + ib))));
    if constexpr (L == 1)
        return perm<0x00>(p) + p * f;
    else
        return p + perm<0x01>(p) * f;
}
template <int L>
TOLMAR_AVX2 v4 lookupLane(const Segment* seg, v4 r, v4 span) noexcept
{
    const __m128i i = clampedIndex(r, span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const v4 p = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(seg + _mm_extract_epi32(i, L))));
    if constexpr (L == 1)
        return perm<0x00>(p) + p * f;
    else
        return p + perm<0x01>(p) * f;
}

// lookupLane with the result in every lane (of each half): stage 8 then reaches network Z's
// splitter lanes without a broadcast on its chain. The segment's value and slope are each loaded
// into every lane, so that no permutation follows the load, and the index, never negative, needs
// no sign extension (one operation fewer each on stage 8's chain).
template <int L>
TOLMAR_AVX2 v4 lookupLaneAll(const Segment* seg, v4 r, v4 span) noexcept
{
    const __m128i i = clampedIndex(r, span);
    const v4 f = r - v4(_mm_cvtepi32_ps(i));
    const Segment* s = seg + static_cast<std::uint32_t>(_mm_extract_epi32(i, L));
    return v4(_mm_broadcast_ss(&s->fValue)) + v4(_mm_broadcast_ss(&s->fSlope)) * bcast<L>(f);
}
// The pair's clamps as lookupW's (its kernel is slower with clampedIndex).
template <int L>
TOLMAR_AVX2 v8 lookupLaneAll(const Segment* seg, v8 r, v8 span) noexcept
{
    const __m256i i = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, _mm256_setzero_ps()), span));
    const v8 f = r - v8(_mm256_cvtepi32_ps(i));
    const Segment* a = seg + static_cast<std::uint32_t>(_mm256_extract_epi32(i, L));
    const Segment* b = seg + static_cast<std::uint32_t>(_mm256_extract_epi32(i, 4 + L));
    return cat8(_mm_broadcast_ss(&a->fValue), _mm_broadcast_ss(&b->fValue)) +
           cat8(_mm_broadcast_ss(&a->fSlope), _mm_broadcast_ss(&b->fSlope)) * bcast<L>(f);
}

// The fused kernels take the tap as the power pair's output difference, before its two constant
// scales: the feedback filter's numerators, in use and outgoing, carry them instead (one multiply
// fewer on the power loop). Its inputs, and the channel's tap, are kept in that unit there. The
// stage-8 filter's numerator carries the stage's input gain likewise, so its outputs (and their
// history) come scaled by it.
constexpr double kTapScale = static_cast<double>(kPowerOutputScale) * static_cast<double>(kFeedbackTap);

inline Chunk fusedChunk(const Chunk& c) noexcept
{
    Chunk k = c;
    for (int j = 0; j < 5; ++j) {
        k.b[j][kLaneFbk] *= kTapScale;
        k.bo[j][kLaneFbk] *= kTapScale;
        k.b[j][kLane8] *= static_cast<double>(k.gain8);
    }
    return k;
}

// The chunk's constants in every channel's lanes.
template <class W>
struct ChunkW {
    LanesW<W> t1, t3, t4;
    W mul1, frac1, mul3, frac3, gain4, frac4, cLadder; // the fractions less the tables' lo
    // Network W's output scales by group 4's gains, multiplied once per chunk: rounded otherwise
    // than the baseline kernel's products, well inside the fused kernel's tested bound.
    W kWgain4;
    W kc, kl, rail, phaseStep;
    W span8, frac8, fb8, span4, frac4s;
    W tapOut; // the sub-step's output per unit of the tap
    NetOf<W> netZp, netZ0, netW;
};

template <class W>
TOLMAR_AVX2 ChunkW<W> chunkW(const Chunk& k) noexcept
{
    ChunkW<W> c;
    c.t1 = lanesW<W>(k.t1);
    c.t3 = lanesW<W>(k.t3);
    c.t4 = lanesW<W>(k.t4);
    c.mul1 = dupW<W>(k.mul1);
    c.frac1 = dupW<W>(k.frac1 - k.t1.lo);
    c.mul3 = dupW<W>(k.mul3);
    c.frac3 = dupW<W>(k.frac3 - k.t3.lo);
    c.gain4 = dupW<W>(k.gain4);
    c.frac4 = dupW<W>(k.frac4 - k.t4.lo);
    c.kWgain4 = dupW<W>(k.kW * k.gain4);
    c.cLadder = dupW<W>(k.cLadder);
    c.kc = every<W>(k.kc);
    c.kl = every<W>(k.kl * kPowerOutputScale); // on the raw power currents
    c.rail = every<W>(k.rail);
    c.phaseStep = every<W>(k.phaseStep);
    c.span8 = every<W>(k.hi8 - k.lo8);
    c.frac8 = every<W>(k.frac8 - k.lo8);
    c.fb8 = every<W>(k.fb8);
    c.span4 = every<W>(k.hi4 - k.lo4);
    c.frac4s = every<W>(k.frac4s - k.lo4);
    c.netZp = joinNet<W>(k.netZp, k.netZp);
    // Lane 0 (of each half) passes its input through: y = 1 x + -0, never conducting, out = 1 y.
    for (const int lane : {0, sizeof(W) == 32 ? 4 : 0}) {
        c.netZp.n0[lane] = 1.0f;
        c.netZp.invW[lane] = 1.0f;
        c.netZp.WV[lane] = std::numeric_limits<float>::infinity();
    }
    c.netZ0 = joinNet<W>(k.netZ0, k.netZ0);
    c.netW = joinNet<W>(k.netW, k.netW);
    c.tapOut = every<W>(static_cast<float>(kTapScale * static_cast<double>(kOutputScale)));
    return c;
}

template <class W>
struct CoefW {
    W cF, c1, g2, kx3, cL3, cL4, gM, cL5, keepL5, wIn, c4s8, gs8;
};

template <class W>
TOLMAR_AVX2 CoefW<W> coefW(const Coef& q) noexcept
{
    CoefW<W> c;
    c.cF = dupW<W>(q.cF);
    c.c1 = dupW<W>(q.c1);
    c.g2 = dupW<W>(q.g2);
    c.kx3 = dupW<W>(q.kx3);
    c.cL3 = dupW<W>(q.cL3);
    c.cL4 = dupW<W>(q.cL4);
    c.gM = dupW<W>(q.gM);
    c.cL5 = dupW<W>(q.cL5);
    c.keepL5 = dupW<W>(q.keepL5);
    c.wIn = dupW<W>(q.wIn);
    c.c4s8 = every<W>(q.c4s8);
    c.gs8 = every<W>(q.gs8);
    return c;
}

// A pair's four filters each as one sixteen-lane vector of doubles, channel a's lanes in the lower
// half: half the filter instructions of two four-lane runs, and no joining of the halves on the
// feedback's way. Only generic vector operations, so that the form compiles for the AVX-512 kernel
// it is inlined into.
typedef double d8 __attribute__((vector_size(64)));
typedef long long m8 __attribute__((vector_size(64)));

struct Filters8 {
    d8 b[5], a[5], bo[5], ao[5];
    m8 fadeMask;
};
struct Rings8 {
    d8 x[4], y[4], xo[4], yo[4];
};
struct Wide {
    Filters8 f;
    Rings8 r;
};
struct Narrow {};

inline void cat8d(d8& out, const d4& lo, const d4& hi) noexcept
{
    out = d8{lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
}

inline void loadWide(Wide& w, const Chunk& k, const Local& a, const Local& b) noexcept
{
    for (int j = 0; j < 5; ++j) {
        cat8d(w.f.b[j], k.b[j], k.b[j]);
        cat8d(w.f.a[j], k.a[j], k.a[j]);
        cat8d(w.f.bo[j], k.bo[j], k.bo[j]);
        cat8d(w.f.ao[j], k.ao[j], k.ao[j]);
    }
    const m4 m = k.fadeMask;
    w.f.fadeMask = m8{m[0], m[1], m[2], m[3], m[0], m[1], m[2], m[3]};
    for (int slot = 0; slot < 4; ++slot) {
        cat8d(w.r.x[slot], a.r->x[slot], b.r->x[slot]);
        cat8d(w.r.y[slot], a.r->y[slot], b.r->y[slot]);
        cat8d(w.r.xo[slot], a.r->xo[slot], b.r->xo[slot]);
        cat8d(w.r.yo[slot], a.r->yo[slot], b.r->yo[slot]);
    }
}

inline void storeWide(const Wide& w, Local& a, Local& b) noexcept
{
    const auto split = [](const d8& v, d4& lo, d4& hi) {
        lo = d4{v[0], v[1], v[2], v[3]};
        hi = d4{v[4], v[5], v[6], v[7]};
    };
    for (int slot = 0; slot < 4; ++slot) {
        split(w.r.x[slot], a.r->x[slot], b.r->x[slot]);
        split(w.r.y[slot], a.r->y[slot], b.r->y[slot]);
        split(w.r.xo[slot], a.r->xo[slot], b.r->xo[slot]);
        split(w.r.yo[slot], a.r->yo[slot], b.r->yo[slot]);
    }
}

// runFilters for a pair on the wide form, the inputs in lanes (lead, stage 8, tone, feedback) of
// each half: `early` with the early pair's in lanes 0 and 1, `all` with every one. The early
// outputs do not wait for the late inputs: they come from their own multiply-add on `early`, which
// gives the same lanes 0 and 1 as that on `all`. The outputs in the same lanes of fe and fl.
template <int F, class W>
TOLMAR_AVX2 void runFiltersWide(const Chunk& k, const Coef& q, Wide& w, int j, const W& early, const W& all, W& fe,
                                W& fl) noexcept
{
    const int h0 = (j + 3) & 3, h1 = (j + 2) & 3, h2 = (j + 1) & 3, h3 = j;
    const auto past = [&](const d8* b, const d8* a, const d8* xs, const d8* ys, d8& out)
                          __attribute__((always_inline)) {
                              out = ((b[1] * xs[h0] + b[2] * xs[h1]) + (b[3] * xs[h2] + b[4] * xs[h3])) -
                                    ((a[1] * ys[h0] + a[2] * ys[h1]) + (a[3] * ys[h2] + a[4] * ys[h3]));
                          };
    d8 p;
    past(w.f.b, w.f.a, w.r.x, w.r.y, p);
    const d8 xe = __builtin_convertvector(early, d8);
    const d8 x = __builtin_convertvector(all, d8);
    const d8 ye = w.f.b[0] * xe + p;
    const d8 y = w.f.b[0] * x + p;
    if (F == kAsChunk ? k.fading : F == kFading) {
        d8 po;
        past(w.f.bo, w.f.ao, w.r.xo, w.r.yo, po);
        const d8 yo = w.f.bo[0] * x + po;
        w.r.xo[j] = x;
        w.r.yo[j] = yo;
        const d4 f4 = q.fade;
        const d8 fade{f4[0], f4[1], f4[2], f4[3], f4[0], f4[1], f4[2], f4[3]};
        const d8 faded = yo + (y - yo) * fade;
        const d8 out = w.f.fadeMask ? faded : y;
        w.r.x[j] = x;
        w.r.y[j] = y;
        fe = fl = __builtin_convertvector(out, W);
        return;
    }
    w.r.x[j] = x;
    w.r.y[j] = y;
    fe = __builtin_convertvector(ye, W);
    fl = __builtin_convertvector(y, W);
}

// The channels' circuit state. The lead drive, the feedback tap and the raw stage-2 rhythm value
// live in lanes: M lane 0, every lane of Tap, Raw4 lane 0 (of each half). Between sub-steps a lone
// channel keeps the raw stage-2 rhythm value and stage 4's feed in Raw4's lanes 2 and 3, the lanes
// of the feedback low-passes that alone read them: one vector across the step, not two.
template <class W>
struct StateW {
    NetOf<W> netY;
    W yS1, yS2, zSp, zS0, wS, F, L, A, L3, L4, L5, G1, G3, G4, E, R, M, Tap, Raw4, unused;
    // The ripple phase and the reservoir, in every lane of each half: the supply stays in the
    // vector unit, without a lane extraction and insertion on the power loop.
    W Phase, Vc;
    // Stage 8's two low-passes in every lane (of each half), stage 4's feed in lane 0. Stage 8
    // itself is kept in G1's lane 1, which group 1 leaves unused, as the channel stores it.
    W L3s8, L4s8, S4;
};

// From channel a (and b in the upper half of a pair).
template <class W>
TOLMAR_AVX2 StateW<W> stateW(const Local& a, const Local& b) noexcept
{
    StateW<W> p;
    p.netY = joinNet<W>(a.netY, b.netY);
    p.yS1 = join<W>(a.yS1, b.yS1);
    p.yS2 = join<W>(a.yS2, b.yS2);
    p.zSp = join<W>(a.zSp, b.zSp);
    if constexpr (sizeof(W) == 16)
        p.zSp = blend<0x1>(p.zSp, every<W>(-0.0f)); // network Z's lane 0 (see subStepW)
    p.zS0 = join<W>(a.zS0, b.zS0);
    p.wS = join<W>(a.wS, b.wS);
    p.F = join<W>(a.F, b.F);
    p.L = join<W>(a.L, b.L);
    p.A = join<W>(a.A, b.A);
    p.L3 = join<W>(a.L3, b.L3);
    p.L4 = join<W>(a.L4, b.L4);
    p.L5 = join<W>(a.L5, b.L5);
    p.G1 = join<W>(a.G1, b.G1);
    p.G3 = join<W>(a.G3, b.G3);
    p.G4 = join<W>(a.G4, b.G4);
    p.E = join<W>(a.E, b.E);
    p.R = join<W>(a.R, b.R);
    p.M = join<W>(a.leadDrive, b.leadDrive);
    p.Tap = join<W>(a.tap, b.tap);
    if constexpr (sizeof(W) == 32)
        p.Raw4 = join<W>(a.s2RRaw, b.s2RRaw);
    else
        p.Raw4 = v4{0.0f, 0.0f, a.s2RRaw, a.s4};
    p.unused = every<W>(0.0f);
    p.Phase = join<W>(a.phase, b.phase);
    p.Vc = join<W>(a.vc, b.vc);
    p.G1 = blend<0x2>(p.G1, join<W>(a.g8, b.g8));
    p.L3s8 = join<W>(a.l3s8, b.l3s8);
    p.L4s8 = join<W>(a.l4s8, b.l4s8);
    p.S4 = join<W>(a.s4, b.s4);
    return p;
}

template <class W>
TOLMAR_AVX2 void unstateW(const StateW<W>& p, Local& a, Local& b) noexcept
{
    constexpr int kCount = sizeof(W) == 32 ? 2 : 1;
    Local* l[2] = {&a, &b};
    for (int c = 0; c < kCount; ++c) {
        Local& s = *l[c];
        s.yS1 = part(p.yS1, c);
        s.yS2 = part(p.yS2, c);
        s.zSp = part(p.zSp, c);
        s.zS0 = part(p.zS0, c);
        s.wS = part(p.wS, c);
        s.F = part(p.F, c);
        s.L = part(p.L, c);
        s.A = part(p.A, c);
        s.L3 = part(p.L3, c);
        s.L4 = part(p.L4, c);
        s.L5 = part(p.L5, c);
        s.G1 = part(p.G1, c);
        s.G3 = part(p.G3, c);
        s.G4 = part(p.G4, c);
        s.E = part(p.E, c);
        s.R = part(p.R, c);
        s.leadDrive = part(p.M, c)[0];
        s.tap = part(p.Tap, c)[0];
        s.s2RRaw = part(p.Raw4, c)[kCount == 2 ? 0 : 2];
        s.g8 = part(p.G1, c)[kLane8];
        s.l3s8 = part(p.L3s8, c)[kLane8];
        s.l4s8 = part(p.L4s8, c)[kLane8];
        s.s4 = kCount == 2 ? part(p.S4, c)[0] : part(p.Raw4, c)[3];
        s.phase = part(p.Phase, c)[0];
        s.vc = part(p.Vc, c)[0];
    }
}

// Network Y and group 1 without stage 8 (stage 1 on the input, both stage-3 triodes on the
// previous stage-2 outputs), the stage-1 and channel mixing, then network Z's stage-4 lane and
// group 2. R, E, G3 and G4 as the previous sub-step left them. Returns group 1's outputs, which
// the caller joins with stage 8 in G1.
template <class W>
TOLMAR_AVX2 W inputStagesW(const Chunk& k, const ChunkW<W>& k8, const CoefW<W>& q8, StateW<W>& s, W u, W R, W E,
                           W prevG3, W prevG4) noexcept
{
    const W zero = every<W>(0.0f);
    const W yIn = blend<0x3>(blend<0x8>(perm<0x00>(prevG3), perm<0x00>(prevG4)), u);
    const W Y = runNetW<true>(s.netY, yIn, s.yS1, s.yS2);
    const W g1 = lookupW(k8.t1, Y * (k8.mul1 * blend<0x2>(bcast<3>(R), zero)) + k8.frac1 + blend<0x1>(zero, s.F));

    // Stage-1 and channel mixing.
    const W mixIn = g1 * (blend<0x2>(bcast<3>(E), zero) * q8.kx3);
    s.L3 += q8.cL3 * (mixIn - s.L3);
    const W oldL4 = s.L4;
    s.L4 += q8.cL4 * (s.L3 - oldL4);
    s.M = s.L3 + q8.gM * (s.L3 - oldL4);

    // Network Z's stage-4 lane and group 2.
    const W m23 = blend<0x1>(zero, perm<0x02>(s.M) + perm<0x03>(s.M));
    const W Z0 = runNetW<false>(k8.netZ0, m23, s.zS0, s.unused);
    const W r = Z0 * perm<0x02>(R) * k.gain4R + k8.frac4s;
    s.S4 = lookupLane<0>(k.s4, r, k8.span4) * perm<0x02>(E);
    return g1;
}

// Network X: the rhythm shelves and the tone-output shelf.
template <class W, bool Z = false>
TOLMAR_AVX2 void networkXW(const CoefW<W>& q8, StateW<W>& s, W hr, W fl) noexcept
{
    W x;
    if constexpr (sizeof(W) == 32)
        x = blend<0x8>(blend<0x4>(bcast<2>(s.A), hr), perm<Z ? 0x80 : 0x00>(fl));
    else
        x = insertLane<0, 3>(blend<0x4>(bcast<2>(s.A), hr), fl);
    s.L += q8.c1 * (x - s.L);
    s.A = x + q8.g2 * s.L;
}

// One sub-step of channel a (and b, in a pair), in the order of subStep.
template <class W, int F, bool Z = false>
TOLMAR_AVX2 void subStepW(const Chunk& k, const ChunkW<W>& k8, const Coef& q, const CoefW<W>& q8, StateW<W>& s,
                          Local& a, Local& b, std::conditional_t<Z, Wide, Narrow>& wide, int j, float ua, W uIn,
                          float& ya, W& yOut) noexcept
{
    constexpr bool kPair = sizeof(W) == 32;
    const W zero = every<W>(0.0f), one = every<W>(1.0f);
    // The high-order filters on the previous sub-step's signals in double precision: per channel
    // the early pair (lead drive, tone-output shelf) and the late pair (stage 6, tap).
    W inE, inL;
    if constexpr (kPair) {
        inE = blend<0x2>(s.M, perm<0x0C>(s.A));
        if constexpr (!Z)
            inL = blend<0x2>(perm<0x01>(s.G4), s.Tap);
    } else {
        inE = insertLane<3, 1>(s.M, s.A);
        inL = insertLane<1, 0>(s.Tap, s.G4);
    }
    W fe, fl; // (lead, stage-8 input), (tone, feedback); on the wide form in lanes 2 and 3
    if constexpr (Z) {
        const W all = blend<0x8>(blend<0x4>(inE, perm<0x10>(s.G4)), s.Tap);
        runFiltersWide<F>(k, q, wide, j, inE, all, fe, fl);
    } else if constexpr (kPair) {
        v4 feA, flA, feB, flB;
        runFilters<F>(k, q, a, j, _mm_cvtps_pd(lo4(inE)), _mm_cvtps_pd(lo4(inL)), feA, flA);
        runFilters<F>(k, q, b, j, _mm_cvtps_pd(hi4(inE)), _mm_cvtps_pd(hi4(inL)), feB, flB);
        fe = cat8(feA, feB);
        fl = cat8(flA, flB);
    } else {
        runFilters<F>(k, q, a, j, _mm_cvtps_pd(inE), _mm_cvtps_pd(inL), fe, fl);
    }
    const W R = s.R, E = s.E, prevG4 = s.G4, prevG3 = s.G3;

    // Feedback low-passes; the rhythm high-pass from the lead drive before the update.
    const W hr = bcast<0>(s.M) - bcast<1>(s.F);
    {
        W feed;
        if constexpr (kPair)
            feed = blend<0x8>(blend<0x4>(blend<0x2>(s.G1, perm<0x00>(s.M)), perm<0x00>(s.Raw4)), perm<0x00>(s.S4));
        else
            feed = blend<0xC>(blend<0x2>(s.G1, perm<0x00>(s.M)), s.Raw4);
        const W fIn = rounded(feed * dupW<W>(v4{k.fb1, 1.0f, k.fb2R, 1.0f}));
        s.F += q8.cF * (fIn - s.F);
    }

    // Network X is off the power loop's chain, though its input is ready with the feedback; only L5
    // reads it there. A pair runs it here; a lone channel just before L5 (on
    // effects_amp_tolmar_bench the lone channel is some 2 % faster so than here, after stage 8 or
    // after network Z's splitter).
    if constexpr (kPair)
        networkXW<W, Z>(q8, s, hr, fl);

    W u;
    if constexpr (kPair)
        u = rounded(uIn * q.inLevel);
    else
        u = rounded(v4{ua, 0.0f, 0.0f, 0.0f} * q.inLevel);
    // Stage 8 in lane 1 (of each half; from its lookup on, in every lane), each operation as
    // phaseStage8 has it (the lookup clamps as lookup1 does: for every r the same index and
    // fraction).
    W fm8;
    {
        // The stage's gain is in its filter's output (fusedChunk); the supply's share of x3 off the
        // stage's chain.
        const W r = fe * perm<0x08>(R) + k8.frac8 + s.G1 * k8.fb8; // R2 into lane 1
        const W e8 = bcast<2>(E) * 0.8413951f;
        const W g8 = lookupLaneAll<kLane8>(k.s8, r, k8.span8);
        s.G1 = blend<0x2>(s.G1, g8);
        const W x3 = g8 * e8;
        s.L3s8 += x3 - s.L3s8;
        const W old = s.L4s8;
        s.L4s8 += q8.c4s8 * (s.L3s8 - old);
        const W m1 = s.L3s8 + q8.gs8 * (s.L3s8 - old);
        // A pair: m1 is in every lane, so the sum can come before the feedback's move into lanes 2
        // and 3, which then joins network Z's input in one shuffle (on effects_amp_tolmar_bench the
        // pair about 1 % faster; a lone channel a little slower so).
        if constexpr (kPair)
            fm8 = fl + m1;
        else
            fm8 = perm<0x5A>(fl) + m1; // the feedback into lanes 2 and 3
    }

    // The power loop: network Z's splitter lanes and stage 5, group 3, L5, network W, group 4.
    // The feedback joins last (lanes 0 and 1 are ready before it), a blend fewer on the power
    // loop.
    // The lead filter's output goes through network Z's spare lane 0, which passes it unchanged,
    // so that group 3 takes its four inputs from the network without a blend after it. That
    // lane's state is -0 whenever the network runs (x + -0 is x, zero of either sign included): a
    // pair sets it just before, a lone channel after each run and in stateW (on
    // effects_amp_tolmar_bench some 2 % faster than before each run).
    W zpIn;
    if constexpr (kPair)
        zpIn = pick2<Z ? 3 : 1>(blend<0x1>(perm<0x0C>(s.F), fe), fm8);
    else
        zpIn = blend<0x3>(fm8, blend<0x1>(perm<0x0C>(s.F), fe));
    if constexpr (kPair)
        s.zSp = blend<0x1>(s.zSp, every<W>(-0.0f));
    const W zpR = runNetScaledW(k8.netZp, zpIn, s.zSp, k8.mul3 * perm<0x5B>(R), k8.frac3);
    if constexpr (!kPair)
        s.zSp = blend<0x1>(s.zSp, every<W>(-0.0f));
    const W raw3 = lookupW(k8.t3, zpR);
    const W e3 = perm<0x5B>(E);
    s.G3 = raw3 * e3;
    if constexpr (!kPair)
        networkXW(q8, s, hr, fl);
    // Lane 0 (network X into L5) apart, so that the splitter lanes go from group 3 through one
    // multiply-add into network W: its input level is 1 there, and lane 0 alone is scaled.
    W wIn;
    {
        const W cL5 = q8.cL5 * blend<0x1>(e3, one), keep = rounded(s.L5 * q8.keepL5);
        const W l5 = raw3 * cL5 + keep;
        const W l50 = s.A * cL5 + keep;
        s.L5 = blend<0x1>(l5, l50);
        wIn = blend<0x1>(l5, l50 * q8.wIn);
    }
    // Network Y onwards reads only the stages of the previous sub-step. It runs in the middle of
    // the power loop, after L5, so that the loop's chain up to there comes first in the reorder
    // window: the fastest place tried on effects_amp_tolmar_bench (a lone channel about 2 % slower
    // after the loop or after network W, 3 % before stage 8; a pair some 2 % slower before stage 8,
    // 15 % after the loop).
    s.G1 = blend<0x2>(inputStagesW(k, k8, q8, s, u, R, E, prevG3, prevG4), s.G1);
    const W rW = blend<0xC>(perm<0x0B>(R), one);
    const W pW = blend<0x1>(rounded(blend<0xC>(prevG4, bcast<0>(E)) * dupW<W>(v4{0.0f, 0.1346232f, 0.14f, 0.14f})),
                            zero);
    const W addW = pW * rW * k8.gain4 + k8.frac4 + blend<0x1>(zero, perm<0x02>(s.F));
    const W raw4 = lookupW(k8.t4, runNetScaledW(k8.netW, wIn, s.wS, k8.kWgain4 * rW, addW));
    s.Raw4 = raw4;
    s.G4 = raw4 * blend<0xC>(perm<0x0B>(E), every<W>(kPowerOutputScale));
    const W i2 = bcast<2>(raw4), i3 = bcast<3>(raw4);
    s.Tap = i3 - i2;
    const W y = s.Tap * k8.tapOut;
    if constexpr (kPair)
        yOut = y;
    else
        ya = y[0];

    if constexpr (!kPair) {
        s.Raw4 = blend<0x8>(bcast<0>(s.Raw4), bcast<0>(s.S4)); // lanes 2 and 3 as above
    }

    // Supply.
    // As phaseSupply, lane by lane: max(x, 0) is std::max(0, x) (zero for not a number); the load
    // from the raw currents, its scale in kl.
    {
        const W phase = s.Phase + k8.phaseStep;
        s.Phase = ifGE(phase, one, phase - (one + one), phase);
        s.Vc += k8.kc * maxW(k8.rail * (one - s.Phase * s.Phase) - s.Vc, zero) + k8.kl * (i2 + i3);
    }
    // The ladder as phaseSupply has it: R from the pass without the reservoir.
    const W e = s.E, taps = dupW<W>(v4{0.99f, 0.93f, 0.71f, 0.95f});
    const W ladder = e + k8.cLadder * (perm<0x90>(e) * taps - e);
    const W reservoir = e + k8.cLadder * (blend<0x1>(zero, s.Vc) * taps - e);
    s.E = blend<0x1>(ladder, reservoir);
    s.R = rcpW(maxW(ladder, one));
}

// A ramping chunk's sub-step: the smoothed groups move on and the coefficients follow them.
template <class W>
TOLMAR_AVX2 void rampSubStep(const Chunk& k, v4* V, const v4* inc, Coef& q, CoefW<W>& q8) noexcept
{
    constexpr int kGroups = OV::AB::SmoothingToolbox<26>::kGroups;
    for (int g = 0; g < kGroups; ++g)
        V[g] += inc[g];
    q = makeCoef(k, V);
    q8 = coefW<W>(q);
}

// One sample of a lone channel in kernelW: its oversampler's step and the four sub-steps.
template <bool Ramp, int F>
TOLMAR_AVX2 void frameW(const Chunk& k, const ChunkW<v4>& k8, Coef& q, CoefW<v4>& q8, StateW<v4>& s, Local& state,
                        Narrow& wide, v4* V, const v4* inc, OV::DSP::AmpTables::Oversampler4x& os, float in,
                        float& out) noexcept
{
    float u[4], y[4];
    os.push(in, u, kInputTrim);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int j = 0; j < 4; ++j) {
        if constexpr (Ramp)
            rampSubStep(k, V, inc, q, q8);
        v4 unused;
        subStepW<v4, F>(k, k8, q, q8, s, state, state, wide, j, u[j], v4{}, y[j], unused);
    }
    out = os.decimate(y);
}

// A pair's two oversamplers in the halves of eight-lane vectors: the input history (x[n] to
// x[n-3]) and the newest twelve sub-step outputs (the oldest four of Oversampler4x's history
// only kept to be stored), each lane through Oversampler4x's operations in its order. The
// sub-step inputs and outputs then stay in the vector unit; two scalar oversamplers pass them
// through memory and integer registers.
struct Oversamplers8 {
    v8 input, h0, h1, h2, h3;
};

// One sample of a pair in kernelW.
template <bool Ramp, int F, bool Z>
TOLMAR_AVX2 void framePairW(const Chunk& k, const ChunkW<v8>& k8, Coef& q, CoefW<v8>& q8, StateW<v8>& s,
                            Local& stateA, Local& stateB, std::conditional_t<Z, Wide, Narrow>& wide, v4* V,
                            const v4* inc, Oversamplers8& os, float inA, float inB, float& outA,
                            float& outB) noexcept
{
    using OV::DSP::AmpTables::kDecimationKernel;
    using OV::DSP::AmpTables::kInterpolationColumns;
    const v8 zero = every<v8>(0.0f);
    os.input = blend<0x1>(perm<0x90>(os.input), halves(inA, inB));
    // The oversampler's intrinsics one for one, so that every compiler contracts them as it does
    // there (GCC fuses them, clang keeps each apart).
    __m256 u = _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[0])), bcast<0>(os.input));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[1])), bcast<1>(os.input)));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[2])), bcast<2>(os.input)));
    u = _mm256_add_ps(u, _mm256_mul_ps(dupW<v8>(load4(kInterpolationColumns[3])), bcast<3>(os.input)));
    u = _mm256_mul_ps(u, every<v8>(kInputTrim));
    const v8 uj[4] = {blend<0x1>(zero, u), blend<0x1>(zero, perm<0x01>(u)), blend<0x1>(zero, perm<0x02>(u)),
                      blend<0x1>(zero, perm<0x03>(u))};
    // The sub-step outputs newest first; each fills every lane of its half.
    v8 newest = zero;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int j = 0; j < 4; ++j) {
        if constexpr (Ramp)
            rampSubStep(k, V, inc, q, q8);
        v8 y;
        float unused;
        subStepW<v8, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, j, 0.0f, uj[j], unused, y);
        newest = j == 0   ? blend<0x8>(newest, y)
                 : j == 1 ? blend<0x4>(newest, y)
                 : j == 2 ? blend<0x2>(newest, y)
                          : blend<0x1>(newest, y);
    }
    __m256 d = _mm256_mul_ps(newest, dupW<v8>(load4(kDecimationKernel)));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h0, dupW<v8>(load4(kDecimationKernel + 4))));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h1, dupW<v8>(load4(kDecimationKernel + 8))));
    d = _mm256_add_ps(d, _mm256_mul_ps(os.h2, dupW<v8>(load4(kDecimationKernel + 12))));
    os.h3 = os.h2;
    os.h2 = os.h1;
    os.h1 = os.h0;
    os.h0 = newest;
    d = _mm256_add_ps(d, perm<0xEE>(v8(d)));
    d = _mm256_add_ps(d, perm<0x55>(v8(d)));
    outA = d[0];
    outB = d[4];
}

// Channel a alone (W = v4, with b the same channel) or a and b as a pair (W = v8).
template <bool Ramp, class W, int F = kAsChunk, bool Z = false>
TOLMAR_AVX2 void kernelW(const Chunk& chunk, Local& stateA, Local& stateB, v4* V, const v4* inc,
                         BEffectTolmar::Channel& chA, BEffectTolmar::Channel& chB, const float* inA, float* outA,
                         const float* inB, float* outB, int count) noexcept
{
    constexpr bool kPair = sizeof(W) == 32;
    const Chunk k = fusedChunk(chunk);
    const ChunkW<W> k8 = chunkW<W>(k);
    Coef q = makeCoef(k, V);
    CoefW<W> q8 = coefW<W>(q);
    StateW<W> s = stateW<W>(stateA, stateB);
    std::conditional_t<Z, Wide, Narrow> wide;
    if constexpr (Z)
        loadWide(wide, k, stateA, stateB);
    if constexpr (kPair) {
        Oversamplers8 os;
        os.input = cat8(load4(chA.os.input), load4(chB.os.input));
        os.h0 = cat8(load4(chA.os.history), load4(chB.os.history));
        os.h1 = cat8(load4(chA.os.history + 4), load4(chB.os.history + 4));
        os.h2 = cat8(load4(chA.os.history + 8), load4(chB.os.history + 8));
        os.h3 = cat8(load4(chA.os.history + 12), load4(chB.os.history + 12));
        int n = 0;
        if constexpr (!Ramp) {
            // Steady values: two samples a turn, one block of eight sub-steps for the scheduler
            // (on effects_amp_tolmar_bench the pair about 1 % faster; a lone channel is slower
            // so).
            for (; n + 1 < count; n += 2) {
                framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n], inB[n], outA[n],
                                       outB[n]);
                framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n + 1], inB[n + 1],
                                       outA[n + 1], outB[n + 1]);
            }
        }
        for (; n < count; ++n)
            framePairW<Ramp, F, Z>(k, k8, q, q8, s, stateA, stateB, wide, V, inc, os, inA[n], inB[n], outA[n],
                                   outB[n]);
        store4(chA.os.input, lo4(os.input));
        store4(chB.os.input, hi4(os.input));
        const v8 rows[4] = {os.h0, os.h1, os.h2, os.h3};
        for (int r = 0; r < 4; ++r) {
            store4(chA.os.history + 4 * r, lo4(rows[r]));
            store4(chB.os.history + 4 * r, hi4(rows[r]));
        }
    } else {
        // A lone channel's oversampler as a local too: the output stores cannot alias it, so its
        // history need not go through the channel's memory every frame.
        OV::DSP::AmpTables::Oversampler4x lone = chA.os;
        for (int n = 0; n < count; ++n)
            frameW<Ramp, F>(k, k8, q, q8, s, stateA, wide, V, inc, lone, inA[n], outA[n]);
        chA.os = lone;
    }
    if constexpr (Z)
        storeWide(wide, stateA, stateB);
    unstateW(s, stateA, stateB);
}

// GCC's scheduling before register allocation (off by default on x86) for both kernels: a
// sub-step is longer than the processor's reorder window, so the order of its instructions
// decides how much of the next chain it reaches (on effects_amp_tolmar_bench about 6 % for the
// AVX2 kernel and 15 % for the baseline one).
#if defined(__GNUC__) && !defined(__clang__)
#define TOLMAR_SCHEDULED __attribute__((optimize("schedule-insns", "sched-pressure")))
#else
#define TOLMAR_SCHEDULED
#endif

// The lone channel's kernel, inlined into each build of it. Built apart for a crossfading chunk
// (which always ramps), so that the unrolled sub-steps are one block without a branch between
// them for the scheduler.
TOLMAR_AVX2 void kernelLone(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& ch,
                            const float* in, float* out, int count) noexcept
{
    if (k.fading)
        kernelW<true, v4, kFading>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else if (ramp)
        kernelW<true, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else
        kernelW<false, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
}

// The kernel built twice: for the build's baseline and, chosen at run time, with AVX2 and fused
// multiply-add (three-operand forms and four-lane double filters; shorter chains on the long
// step). A pair of channels runs in the halves of eight-lane vectors there, and a lone channel in four with the same code (kernelW).
__attribute__((target("avx2,fma"), aligned(64))) TOLMAR_SCHEDULED void kernelAvx2(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp,
                                                   BEffectTolmar::Channel& ch, const float* in, float* out,
                                                   int count) noexcept
{
    kernelLone(k, s, V, inc, ramp, ch, in, out, count);
}

// The lone channel's AVX2 kernel also built with AVX-512VL, where the processor has it: the same
// operations on four lanes, with 32 vector registers instead of 16, so that fewer of its loop's
// values go through the stack (on effects_amp_tolmar_bench about 2 % faster; the pair gains
// nothing from the registers alone, see kernelPairAvx512).
__attribute__((target("avx512f,avx512vl,avx2,fma"), aligned(64))) TOLMAR_SCHEDULED void
kernelAvx512(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& ch, const float* in,
             float* out, int count) noexcept
{
    kernelLone(k, s, V, inc, ramp, ch, in, out, count);
}

TOLMAR_SCHEDULED void kernelBase(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp,
                                 BEffectTolmar::Channel& ch, const float* in, float* out, int count) noexcept
{
    if (ramp)
        kernel<true>(k, s, V, inc, ch, in, out, count);
    else
        kernel<false>(k, s, V, inc, ch, in, out, count);
}

__attribute__((target("avx2,fma"))) TOLMAR_SCHEDULED void
kernelPairAvx2(const Chunk& k, Local& sa, Local& sb, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& cha,
               BEffectTolmar::Channel& chb, const float* ina, float* outa, const float* inb, float* outb,
               int count) noexcept
{
    if (ramp)
        kernelW<true, v8>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else
        kernelW<false, v8>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
}

// The pair's AVX2 kernel also built with AVX-512, where the processor has it, its filters on the
// wide form (on effects_amp_tolmar_bench about 3 % faster than the AVX2 pair). Each lane still
// takes the operations of the four-lane kernel, so a pair renders as a lone channel does. Built
// apart for a crossfading chunk, as the lone channel's kernel is: without the crossfade's test in
// every sub-step the scheduler sees a sample's four sub-steps as one block (on
// effects_amp_tolmar_bench the pair about 3.5 % faster).
__attribute__((target("avx512f,avx512vl,avx2,fma"), aligned(64))) TOLMAR_SCHEDULED void
kernelPairAvx512(const Chunk& k, Local& sa, Local& sb, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& cha,
                 BEffectTolmar::Channel& chb, const float* ina, float* outa, const float* inb, float* outb,
                 int count) noexcept
{
    if (k.fading)
        kernelW<true, v8, kFading, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else if (ramp)
        kernelW<true, v8, kSteady, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else
        kernelW<false, v8, kSteady, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
}

TOLMAR_SCHEDULED void kernelPairBase(const Chunk& k, Local& sa, Local& sb, v4* V, const v4* inc, bool ramp,
                                     BEffectTolmar::Channel& cha, BEffectTolmar::Channel& chb, const float* ina,
                                     float* outa, const float* inb, float* outb, int count) noexcept
{
    if (ramp)
        kernelPair<true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else
        kernelPair<false>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
}

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
const bool kHasAvx512 = [] {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();

void loadFilters(d4* b, d4* a, const tolmar::Coefficients4& lead, const tolmar::Coefficients4& tone,
                 const tolmar::Coefficients4& fbk, const tolmar::Coefficients4* s8) noexcept
{
    for (int j = 0; j < 5; ++j) {
        b[j] = d4{lead.b[j], s8 ? s8->b[j] : 0.0, tone.b[j], fbk.b[j]};
        a[j] = d4{lead.a[j], s8 ? s8->a[j] : 0.0, tone.a[j], fbk.a[j]};
    }
}

} // namespace

void BEffectTolmar::processChannels(Channel* a, Channel* b, Toolbox& tb, const float* inA, float* outA,
                                    const float* inB, float* outB, int count) noexcept
{
    constexpr int kGroups = Toolbox::kGroups;
    v4 V[kGroups], inc[kGroups];
    bool ramp = false;
    for (int g = 0; g < kGroups; ++g) {
        V[g] = load4(tb.current + 4 * g);
        inc[g] = load4(tb.increments + 4 * g);
    }
    for (float i : tb.increments)
        ramp = ramp || i != 0.0f;
    Chunk k;
    loadFilters(k.b, k.a, m_filter[kLeadFilter].main, m_filter[kToneStack].main, m_filter[kFeedbackFilter].main,
                &m_filter8);
    loadFilters(k.bo, k.ao, m_filter[kLeadFilter].out, m_filter[kToneStack].out, m_filter[kFeedbackFilter].out,
                nullptr);
    const bool fadeTone = tb.increments[kFadeTone] != 0.0f;
    const bool fadeLead = tb.increments[kFadeLead] != 0.0f;
    const bool fadeFbk = tb.increments[kFadeFeedback] != 0.0f;
    k.fadeMask = m4{fadeLead ? -1 : 0, 0, fadeTone ? -1 : 0, fadeFbk ? -1 : 0};
    k.fading = fadeTone || fadeLead || fadeFbk;
    // The segments of this object's own tables: a voice's byte copy must not read the template's.
    // Group 1's lane 1 (stage 8) is looked up apart; its slot reads stage 8 unused.
    auto lanes = [](const OV::DSP::AmpTables::StageLanes& g, const Segment* s0, const Segment* s1,
                    const Segment* s2, const Segment* s3) {
        return Lanes4{{s0, s1, s2, s3}, load4(g.lo), load4(g.hi)};
    };
    k.t1 = lanes(m_g1, m_stage1.m_aSegments, m_stage8.m_aSegments, m_stage3Lead.m_aSegments,
                 m_stage3Rhythm.m_aSegments);
    k.t3 = lanes(m_g3, m_stage2Lead.m_aSegments, m_stage5.m_aSegments, m_splitter1.m_aSegments,
                 m_splitter2.m_aSegments);
    k.t4 = lanes(m_g4, m_stage2Rhythm.m_aSegments, m_stage6.m_aSegments, m_powerTube.m_aSegments,
                 m_powerTube.m_aSegments);
    k.s4 = m_stage4.m_aSegments;
    k.lo4 = m_g2.lo[0];
    k.hi4 = m_g2.hi[0];
    k.gain4R = 1.25892544f * m_g2.gain[0];
    k.frac4s = m_g2.fraction[0];
    k.s8 = m_stage8.m_aSegments;
    k.lo8 = m_g1.lo[1];
    k.hi8 = m_g1.hi[1];
    k.gain8 = m_g1.gain[1];
    k.frac8 = m_g1.fraction[1];
    // Network outputs scaled on their way into the groups: Y by (1.267914, -, 4.477442, 18.6),
    // the stage-2 lead filter by 2.590765 and Z's splitter-1 lane by 0.6309574, W by
    // (0.9567833, 1.412538, 0.95, 0.95); the supply reciprocals join per sub-step.
    k.mul1 = v4{1.267914f, 0.0f, 4.477442f, 18.6f} * load4(m_g1.gain);
    k.frac1 = load4(m_g1.fraction);
    k.mul3 = v4{2.590765f, 1.0f, 0.6309574f, 1.0f} * load4(m_g3.gain);
    k.frac3 = load4(m_g3.fraction);
    k.gain4 = v4{m_g4.gain[0], m_g4.gain[1], kPowerGain * kPowerInputScale, kPowerGain * kPowerInputScale};
    k.frac4 = v4{m_g4.fraction[0], m_g4.fraction[1], m_powerBias * kPowerInputScale + m_g4.fraction[2],
                 m_powerBias * kPowerInputScale + m_g4.fraction[3]};
    k.kW = v4{0.9567833f, 1.412538f, 0.95f, 0.95f};
    k.netZp = unpackNet(m_netRows[kRowsZp]);
    k.netZ0 = unpackNet(m_netRows[kRowsZ0]);
    k.netW = unpackNet(m_netRows[kRowsW]);
    const Net4 netY = unpackNet(m_netRows[kRowsY]);
    k.fb1 = m_fb1;
    k.fb8 = m_fb8;
    k.fb2R = m_fb2R;
    k.cF2 = m_cF[0];
    k.cF3 = m_cF[1];
    k.cL3a = m_cL3[0];
    k.cL3b = m_cL3[1];
    k.cL4a = m_cL4[0];
    k.cL4b = m_cL4[1];
    k.cL5a = m_cL5[0];
    k.cL5b = m_cL5[1];
    k.cL5c = m_cL5[2];
    k.gL4a = dB(3.42f) - 1.0f;
    k.gL4b = dB(8.97f) - 1.0f;
    k.cLadder = load4(m_cLadder);
    k.kc = m_kCharge;
    k.kl = m_kLoad;
    k.rail = m_rail;
    k.phaseStep = 100.0f / m_fs4;

    // A pair runs in one loop on the same ramped values (kernelPair); a lone channel alone.
    const auto run = [&](Channel& ch, const float* in, float* out, v4* values) {
        Rings rings;
        Local s(ch, rings, netY);
        if (kHasAvx512 && !m_baselineOnly && !m_avx2Only)
            kernelAvx512(k, s, values, inc, ramp, ch, in, out, count);
        else if (kHasAvx2 && !m_baselineOnly)
            kernelAvx2(k, s, values, inc, ramp, ch, in, out, count);
        else
            kernelBase(k, s, values, inc, ramp, ch, in, out, count);
        s.store();
    };
    if (b != nullptr) {
        Rings ringsA, ringsB;
        Local sa(*a, ringsA, netY);
        Local sb(*b, ringsB, netY);
        if (kHasAvx512 && !m_baselineOnly && !m_avx2Only)
            kernelPairAvx512(k, sa, sb, V, inc, ramp, *a, *b, inA, outA, inB, outB, count);
        else if (kHasAvx2 && !m_baselineOnly)
            kernelPairAvx2(k, sa, sb, V, inc, ramp, *a, *b, inA, outA, inB, outB, count);
        else
            kernelPairBase(k, sa, sb, V, inc, ramp, *a, *b, inA, outA, inB, outB, count);
        sa.store();
        sb.store();
    } else {
        run(*a, inA, outA, V);
    }
    for (int g = 0; g < kGroups; ++g)
        store4(tb.current + 4 * g, V[g]);
}
