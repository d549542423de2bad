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
//
// They are built twice, for AVX2 and for AVX-512: GCC optimises an inlined helper for its own
// target before it inlines it, so only a build of their own lets the AVX-512 pair kernel take
// them as AVX-512 code. Its networks' choices then go through mask registers, and fewer values
// move down from the upper vector registers, which vblendvps cannot encode (the pair's loop some
// 5 % fewer instructions; on effects_amp_tolmar_bench the pair about 1 % faster). The lone
// channel's AVX-512 kernel takes the AVX-512 build as well (on effects_amp_tolmar_bench some 1.5 %
// faster than on the AVX2 one).
namespace avx2 {
#define TOLMAR_LANES_TARGET "avx2,fma"
#define TOLMAR_LANES_EVEX 0
#include "BEffectTolmarLanes.h"
#undef TOLMAR_LANES_EVEX
#undef TOLMAR_LANES_TARGET
} // namespace avx2

namespace avx512 {
#define TOLMAR_LANES_TARGET "avx512f,avx512vl,avx2,fma"
#define TOLMAR_LANES_EVEX 1
#include "BEffectTolmarLanes.h"
#undef TOLMAR_LANES_EVEX
#undef TOLMAR_LANES_TARGET
} // namespace avx512

// GCC's scheduling before register allocation (off by default on x86) for both kernels: a
// sub-step is longer than the processor's reorder window, so the order of its instructions
// decides how much of the next chain it reaches (on effects_amp_tolmar_bench about 6 % for the
// AVX2 kernel and 15 % for the baseline one).
#if defined(__GNUC__) && !defined(__clang__)
#define TOLMAR_SCHEDULED __attribute__((optimize("schedule-insns", "sched-pressure")))
// The AVX-512 pair kernel's registers are also coloured by priority rather than by GCC's default
// Chaitin-Briggs allocator: its loop keeps some thirty vectors of state across the sub-steps, and a
// vector spill and reload on a chain costs some ten cycles of store forwarding (on
// effects_amp_tolmar_bench the pair about 0.5 % faster; the lone channel's kernel is slower so).
#define TOLMAR_SCHEDULED_PAIR __attribute__((optimize("schedule-insns", "sched-pressure", "ira-algorithm=priority")))
#else
#define TOLMAR_SCHEDULED
#define TOLMAR_SCHEDULED_PAIR
#endif

// The kernel built twice: for the build's baseline and, chosen at run time, with AVX2 and fused
// multiply-add (three-operand forms and four-lane double filters; shorter chains on the long
// step). A pair of channels runs in the halves of eight-lane vectors there, and a lone channel in four with the same code (kernelW).
// The lone channel's kernel is built apart for a crossfading chunk (which always ramps), so that
// the unrolled sub-steps are one block without a branch between them for the scheduler.
__attribute__((target("avx2,fma"), aligned(64))) TOLMAR_SCHEDULED void kernelAvx2(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp,
                                                   BEffectTolmar::Channel& ch, const float* in, float* out,
                                                   int count) noexcept
{
    if (k.fading)
        avx2::kernelW<true, v4, kFading>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else if (ramp)
        avx2::kernelW<true, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else
        avx2::kernelW<false, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
}

// The lone channel's AVX2 kernel also built with AVX-512VL, where the processor has it: the same
// operations on four lanes, with 32 vector registers instead of 16, so that fewer of its loop's
// values go through the stack (on effects_amp_tolmar_bench about 2 % faster; the pair gains
// nothing from the registers alone, see kernelPairAvx512), and its networks' choices through mask
// registers.
__attribute__((target("avx512f,avx512vl,avx2,fma"), aligned(64))) TOLMAR_SCHEDULED void
kernelAvx512(const Chunk& k, Local& s, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& ch, const float* in,
             float* out, int count) noexcept
{
    if (k.fading)
        avx512::kernelW<true, v4, kFading>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else if (ramp)
        avx512::kernelW<true, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
    else
        avx512::kernelW<false, v4, kSteady>(k, s, s, V, inc, ch, ch, in, out, in, out, count);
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
        avx2::kernelW<true, avx2::v8>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else
        avx2::kernelW<false, avx2::v8>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
}

// The pair's AVX2 kernel also built with AVX-512, where the processor has it, its filters on the
// wide form (on effects_amp_tolmar_bench about 3 % faster than the AVX2 pair). Each lane still
// takes the operations of the four-lane kernel, so a pair renders as a lone channel does. Built
// apart for a crossfading chunk, as the lone channel's kernel is: without the crossfade's test in
// every sub-step the scheduler sees a sample's four sub-steps as one block (on
// effects_amp_tolmar_bench the pair about 3.5 % faster).
__attribute__((target("avx512f,avx512vl,avx2,fma"), aligned(64))) TOLMAR_SCHEDULED_PAIR void
kernelPairAvx512(const Chunk& k, Local& sa, Local& sb, v4* V, const v4* inc, bool ramp, BEffectTolmar::Channel& cha,
                 BEffectTolmar::Channel& chb, const float* ina, float* outa, const float* inb, float* outb,
                 int count) noexcept
{
    if (k.fading)
        avx512::kernelW<true, avx512::v8, kFading, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else if (ramp)
        avx512::kernelW<true, avx512::v8, kSteady, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
    else
        avx512::kernelW<false, avx512::v8, kSteady, true>(k, sa, sb, V, inc, cha, chb, ina, outa, inb, outb, count);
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
