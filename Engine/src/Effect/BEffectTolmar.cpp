#include "Engine/Effect/BEffectTolmar.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include <emmintrin.h>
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

// Four network lanes at once (first-order lanes have zero second-order terms).
struct Net4 {
    v4 n0, n1, n2, d1, d2, q1, q2, invW, WV, cg, Rg, ZV;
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
    n.Rg = v4{a.Rg, b.Rg, c.Rg, d.Rg};
    n.ZV = v4{a.ZV, b.ZV, c.ZV, d.ZV};
    return n;
}

// y = n0 x + s1; at or below W V the grid takes no current (out = y/W), above it conducts
// through Rg and the current i enters the states through q.
inline v4 runNet(const Net4& l, v4 x, v4& s1, v4& s2) noexcept
{
    const v4 y = l.n0 * x + s1;
    const __m128 conducts = _mm_cmpgt_ps(y, l.WV);
    const v4 on = (l.Rg * y - l.ZV) * l.cg;
    const v4 off = y * l.invW;
    const v4 out = _mm_or_ps(_mm_and_ps(conducts, on), _mm_andnot_ps(conducts, off));
    const v4 i = _mm_and_ps(conducts, (y - l.WV) * l.cg);
    s1 = l.n1 * x - l.d1 * out + l.q1 * i + s2;
    s2 = l.n2 * x - l.d2 * out + l.q2 * i;
    return out;
}

// Four table lookups, one per lane: clamp, truncate, one segment pair per lane, multiply-add.
struct Lanes4 {
    const OV::DSP::AmpTables::Segment* seg[4];
    v4 lo, hi;
};

inline v4 lookup4(const Lanes4& t, v4 r) noexcept
{
    const __m128 c = _mm_min_ps(_mm_max_ps(r, t.lo), t.hi);
    const __m128i i = _mm_cvttps_epi32(_mm_sub_ps(c, t.lo));
    const v4 f = r - (v4(_mm_cvtepi32_ps(i)) + t.lo);
    alignas(16) std::int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), i);
    // One 8-byte load per lane fetches its (value, slope) pair; two shuffle levels transpose them.
    const auto pairAt = [](const OV::DSP::AmpTables::Segment* s) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
    };
    const __m128 p01 = _mm_unpacklo_ps(pairAt(t.seg[0] + k[0]), pairAt(t.seg[1] + k[1]));
    const __m128 p23 = _mm_unpacklo_ps(pairAt(t.seg[2] + k[2]), pairAt(t.seg[3] + k[3]));
    const v4 value = _mm_movelh_ps(p01, p23);
    const v4 slope = _mm_movehl_ps(p23, p01);
    return value + slope * f;
}


using tolmar::runFilter;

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
    for (Channel& ch : m_ch)
        ch.y0 = m_netY[0];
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
    for (Channel& ch : m_ch) {
        ch.histOut[r] = ch.hist[r];
        ch.hist[r] = History{};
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
        ch.y0 = m_netY[0];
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

void BEffectTolmar::FrameControlStep(int) noexcept
{
    onControlRate();
}

void BEffectTolmar::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    ProcessInt(data, offset, frames);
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

// What every channel's sub-step reads during one chunk.
struct Chunk {
    const tolmar::Coefficients4 *toneMain, *toneOut, *leadMain, *leadOut, *fbkMain, *fbkOut, *f8;
    bool fadeTone, fadeLead, fadeFbk;
    Lanes4 t1, t3, t4;
    const Segment* sS4;
    float g2gain, g2frac, g2lo, g2hi;
    v4 gain1, frac1, gain3, frac3, gain4, frac4;
    Net4 netZ, netW;
    float fb1, fb8, fb2R, cF2, cF3, cL3a, cL3b, cL4a, cL4b, cL5a, cL5b, cL5c, gL4a, gL4b;
    v4 cLadder;
    float kc, kl, rail, phaseStep;
};

// One channel's circuit state in registers for the chunk.
struct Local {
    BEffectTolmar::Channel* ch;
    Net4 netY;
    v4 yS1, yS2, zS, zS2, wS, wS2, F, L, A, L3, L4, L5, G1, G3, G4, E, R;
    float s2RRaw, s4, leadDrive, tap, phase, vc;

    Local(BEffectTolmar::Channel& c, const NetLane& y1, const NetLane& y2, const NetLane& y3) noexcept
        : ch(&c), netY(net4(c.y0, y1, y2, y3)), yS1(load4(c.yS1)), yS2(load4(c.yS2)), zS(load4(c.zS)),
          zS2(splat(0.0f)), wS(load4(c.wS)), wS2(splat(0.0f)), F(load4(c.F)), L(load4(c.L)), A(load4(c.A)),
          L3(load4(c.L3)), L4(load4(c.L4)), L5(load4(c.L5)), G1(load4(c.g1)), G3(load4(c.g3)), G4(load4(c.g4)),
          E(load4(c.E)), R(load4(c.R)), s2RRaw(c.s2RRaw), s4(c.s4), leadDrive(c.leadDrive), tap(c.tap),
          phase(c.phase), vc(c.vc)
    {
    }

    void store() const noexcept
    {
        BEffectTolmar::Channel& c = *ch;
        store4(c.yS1, yS1);
        store4(c.yS2, yS2);
        store4(c.zS, zS);
        store4(c.wS, wS);
        store4(c.F, F);
        store4(c.L, L);
        store4(c.A, A);
        store4(c.L3, L3);
        store4(c.L4, L4);
        store4(c.L5, L5);
        store4(c.g1, G1);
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
    }
};

// The outputs of the high-order filters for one sub-step.
struct FilterOut {
    float lead, tone, fbk, s8;
};

constexpr int kTone = BEffectTolmar::kToneStack, kLead = BEffectTolmar::kLeadFilter,
              kFbk = BEffectTolmar::kFeedbackFilter;

// One filter's histories for two channels, channel a in the low lane: the pair's filters run as
// two-lane double vectors, term by term as the one-channel filter, so both give the same samples.
// The histories are rings over the four sub-steps of an input sample: sub-step j writes slot j and
// reads age d at slot (j - 1 - d) & 3, so nothing shifts and each sample ends where it began.
struct History2 {
    __m128d x[4], y[4];

    void load(const tolmar::History4& a, const tolmar::History4& b) noexcept
    {
        for (int d = 0; d < 4; ++d) {
            x[3 - d] = _mm_set_pd(b.x[d], a.x[d]);
            y[3 - d] = _mm_set_pd(b.y[d], a.y[d]);
        }
    }
    void store(tolmar::History4& a, tolmar::History4& b) const noexcept
    {
        for (int d = 0; d < 4; ++d) {
            _mm_storel_pd(&a.x[d], x[3 - d]);
            _mm_storeh_pd(&b.x[d], x[3 - d]);
            _mm_storel_pd(&a.y[d], y[3 - d]);
            _mm_storeh_pd(&b.y[d], y[3 - d]);
        }
    }
};

// Two filters' coefficients side by side (the same filter twice for a channel pair).
struct Coefficients2 {
    __m128d b[5], a[5];

    Coefficients2(const tolmar::Coefficients4& lo, const tolmar::Coefficients4& hi) noexcept
    {
        for (int j = 0; j < 5; ++j) {
            b[j] = _mm_set_pd(hi.b[j], lo.b[j]);
            a[j] = _mm_set_pd(hi.a[j], lo.a[j]);
        }
    }
};

inline __m128d runFilter2(const Coefficients2& c, History2& h, int j, __m128d x) noexcept
{
    const int h0 = (j + 3) & 3, h1 = (j + 2) & 3, h2 = (j + 1) & 3, h3 = j;
    const __m128d ff = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(c.b[0], x), _mm_mul_pd(c.b[1], h.x[h0])),
                   _mm_add_pd(_mm_mul_pd(c.b[2], h.x[h1]), _mm_mul_pd(c.b[3], h.x[h2]))),
        _mm_sub_pd(_mm_mul_pd(c.b[4], h.x[h3]),
                   _mm_add_pd(_mm_add_pd(_mm_mul_pd(c.a[2], h.y[h1]), _mm_mul_pd(c.a[3], h.y[h2])),
                              _mm_mul_pd(c.a[4], h.y[h3]))));
    const __m128d y = _mm_sub_pd(ff, _mm_mul_pd(c.a[1], h.y[h0]));
    h.x[j] = x;
    h.y[j] = y;
    return y;
}

inline __m128d runFaded2(const Coefficients2& main, const Coefficients2& out, History2& h,
                         History2& ho, bool fading, float fade, int j, __m128d x) noexcept
{
    const __m128d m = runFilter2(main, h, j, x);
    if (!fading)
        return m;
    const __m128d o = runFilter2(out, ho, j, x);
    return _mm_add_pd(o, _mm_mul_pd(_mm_sub_pd(m, o), _mm_set1_pd(static_cast<double>(fade))));
}

// The high-order filters of a channel pair, coefficients and histories held for the chunk.
struct PairFilters {
    Coefficients2 lead, leadOut, tone, toneOut, fbk, fbkOut, f8;
    History2 h[BEffectTolmar::kRedesigns], ho[BEffectTolmar::kRedesigns], h8;

    explicit PairFilters(const Chunk& k) noexcept
        : lead(*k.leadMain, *k.leadMain), leadOut(*k.leadOut, *k.leadOut), tone(*k.toneMain, *k.toneMain),
          toneOut(*k.toneOut, *k.toneOut), fbk(*k.fbkMain, *k.fbkMain), fbkOut(*k.fbkOut, *k.fbkOut),
          f8(*k.f8, *k.f8)
    {
    }

    void load(const BEffectTolmar::Channel& a, const BEffectTolmar::Channel& b) noexcept
    {
        for (int r = 0; r < BEffectTolmar::kRedesigns; ++r) {
            h[r].load(a.hist[r], b.hist[r]);
            ho[r].load(a.histOut[r], b.histOut[r]);
        }
        h8.load(a.hist8, b.hist8);
    }
    void store(BEffectTolmar::Channel& a, BEffectTolmar::Channel& b) const noexcept
    {
        for (int r = 0; r < BEffectTolmar::kRedesigns; ++r) {
            h[r].store(a.hist[r], b.hist[r]);
            ho[r].store(a.histOut[r], b.histOut[r]);
        }
        h8.store(a.hist8, b.hist8);
    }

    __attribute__((always_inline)) inline void run(const Chunk& k, const v4* V, int j, const Local& a,
                                                   const Local& b, FilterOut& fa, FilterOut& fb) noexcept
    {
        const auto pair = [](float x, float y) {
            return _mm_set_pd(static_cast<double>(y), static_cast<double>(x));
        };
        alignas(16) float oLead[4], oTone[4], oFbk[4], oS8[4];
        _mm_store_ps(oLead, _mm_cvtpd_ps(runFaded2(lead, leadOut, h[kLead], ho[kLead], k.fadeLead,
                                                  V[V4][0], j, pair(a.leadDrive, b.leadDrive))));
        _mm_store_ps(oTone, _mm_cvtpd_ps(runFaded2(tone, toneOut, h[kTone], ho[kTone], k.fadeTone,
                                                  V[V0][0], j, pair(a.G4[1], b.G4[1]))));
        _mm_store_ps(oFbk, _mm_cvtpd_ps(runFaded2(fbk, fbkOut, h[kFbk], ho[kFbk], k.fadeFbk, V[V5][0], j,
                                                 pair(a.tap, b.tap))));
        _mm_store_ps(oS8, _mm_cvtpd_ps(runFilter2(f8, h8, j, pair(a.A[3], b.A[3]))));
        fa = FilterOut{oLead[0], oTone[0], oFbk[0], oS8[0]};
        fb = FilterOut{oLead[1], oTone[1], oFbk[1], oS8[1]};
    }
};

// The high-order filters of a lone channel, two at a time: the stage-2 lead filter beside the tone
// stack, the feedback filter beside the stage-8 filter. The crossfade runs only where it ramps.
struct SoloFilters {
    Coefficients2 leadTone, leadToneOut, fbk8;
    History2 hLT, hLTOut, hF8;
    __m128d fadeMask;
    bool fadeLT;

    SoloFilters(const Chunk& k, const BEffectTolmar::Channel& ch) noexcept
        : leadTone(*k.leadMain, *k.toneMain), leadToneOut(*k.leadOut, *k.toneOut), fbk8(*k.fbkMain, *k.f8),
          fadeMask(_mm_castsi128_pd(_mm_set_epi64x(k.fadeTone ? -1 : 0, k.fadeLead ? -1 : 0))),
          fadeLT(k.fadeLead || k.fadeTone)
    {
        hLT.load(ch.hist[kLead], ch.hist[kTone]);
        hLTOut.load(ch.histOut[kLead], ch.histOut[kTone]);
        hF8.load(ch.hist[kFbk], ch.hist8);
    }
    void store(BEffectTolmar::Channel& ch) const noexcept
    {
        hLT.store(ch.hist[kLead], ch.hist[kTone]);
        hLTOut.store(ch.histOut[kLead], ch.histOut[kTone]);
        hF8.store(ch.hist[kFbk], ch.hist8);
    }

    __attribute__((always_inline)) inline FilterOut run(const Chunk& k, const v4* V, int j, Local& s) noexcept
    {
        const __m128d xLT = _mm_set_pd(static_cast<double>(s.G4[1]), static_cast<double>(s.leadDrive));
        __m128d lt = runFilter2(leadTone, hLT, j, xLT);
        if (fadeLT) {
            const __m128d o = runFilter2(leadToneOut, hLTOut, j, xLT);
            const __m128d fade = _mm_set_pd(static_cast<double>(V[V0][0]), static_cast<double>(V[V4][0]));
            const __m128d faded = _mm_add_pd(o, _mm_mul_pd(_mm_sub_pd(lt, o), fade));
            lt = _mm_or_pd(_mm_and_pd(fadeMask, faded), _mm_andnot_pd(fadeMask, lt));
        }
        const __m128d f8 = runFilter2(fbk8, hF8, j, _mm_set_pd(static_cast<double>(s.A[3]), static_cast<double>(s.tap)));
        alignas(16) float lto[4], f8o[4];
        _mm_store_ps(lto, _mm_cvtpd_ps(lt));
        _mm_store_ps(f8o, _mm_cvtpd_ps(f8));
        float fbkOut = f8o[0];
        if (k.fadeFbk) {
            const double m = _mm_cvtsd_f64(f8);
            const double o = runFilter(*k.fbkOut, s.ch->histOut[kFbk], s.tap);
            fbkOut = static_cast<float>(o + (m - o) * static_cast<double>(V[V5][0]));
        }
        return FilterOut{lto[0], lto[1], fbkOut, f8o[1]};
    }
};

// One sub-step of the circuit for one channel, on the toolbox values V of this sub-step and the
// filter outputs f taken from the previous sub-step's signals.
__attribute__((always_inline)) inline float subStep(const Chunk& k, const v4* V, Local& s, float u,
                                                    const FilterOut& f) noexcept
{
    const float leadOut = f.lead, toneOut = f.tone, fbkOut = f.fbk, s8In = f.s8;

    // Feedback low-passes; the rhythm high-pass from the lead drive before the update.
    const float hr = s.leadDrive - s.F[1];
    const v4 fIn{s.G1[0] * k.fb1, s.leadDrive, s.s2RRaw * k.fb2R, s.s4};
    s.F += v4{V[V0][2], V[V0][3], k.cF2, k.cF3} * (fIn - s.F);

    // Network X: the rhythm shelves and the tone-output shelf.
    {
        const v4 x{s.A[2], s.A[2], hr, toneOut};
        s.L += V[V1] * (x - s.L);
        s.A = x + V[V2] * s.L;
    }

    // Network Y: the grids of stage 1 and of both stage-3 triodes.
    const v4 R = s.R, E = s.E;
    const v4 Y = runNet(s.netY, v4{u * V[V0][1], 0.0f, s.G3[0], s.G4[0]}, s.yS1, s.yS2) *
                 v4{1.267914f, 0.0f, 4.477442f, 18.6f};

    // Group 1: stage 1, stage 8, stage 3 lead and rhythm.
    const v4 r1 = (Y + v4{0.0f, s8In, 0.0f, 0.0f}) * v4{R[3], R[2], R[3], R[3]} * k.gain1 + k.frac1 +
                  v4{s.F[0], s.G1[1] * k.fb8, 0.0f, 0.0f};
    s.G1 = lookup4(k.t1, r1);

    // Stage-1 and channel mixing: low-passes, then high shelves.
    const v4 x3 = s.G1 * v4{E[3], E[2], E[3], E[3]} * v4{0.9885531f, 0.8413951f, V[V3][2], V[V3][3]};
    s.L3 += v4{V[V3][0], 1.0f, k.cL3a, k.cL3b} * (x3 - s.L3);
    const v4 old = s.L4;
    s.L4 += v4{V[V4][2], V[V4][3], k.cL4a, k.cL4b} * (s.L3 - old);
    const v4 M = s.L3 + v4{V[V5][2], V[V5][3], k.gL4a, k.gL4b} * (s.L3 - old);
    s.leadDrive = M[0];

    // Network Z.
    const float fm = fbkOut + M[1];
    const v4 Z = runNet(k.netZ, v4{M[2] + M[3], s.F[3], fm, fm}, s.zS, s.zS2);

    // Group 2.
    {
        const float r = Z[0] * 1.25892544f * R[2] * k.g2gain + k.g2frac;
        // Clamped so that a non-finite r selects an end segment, as the vector lookups do.
        const float c = std::min(std::max(k.g2lo, r), k.g2hi);
        const int i = static_cast<int>(c - k.g2lo);
        s.s4 = (k.sS4[i].fValue + k.sS4[i].fSlope * (r - (static_cast<float>(i) + k.g2lo))) * E[2];
    }

    // Group 3: stage 2 lead, stage 5, the splitter pair.
    const v4 r3 = v4{leadOut, Z[1], Z[2], Z[3]} * v4{2.590765f, 1.0f, 0.6309574f, 1.0f} *
                      v4{R[3], R[2], R[1], R[1]} * k.gain3 + k.frac3;
    s.G3 = lookup4(k.t3, r3) * v4{E[3], E[2], E[1], E[1]};

    // Low-passes L5.
    s.L5 += v4{V[V2][1], k.cL5a, k.cL5b, k.cL5c} * (v4{s.A[0], s.G3[1], s.G3[2], s.G3[3]} - s.L5);

    // Network W: the grids of rhythm stage 2, stage 6 and the power pair.
    const v4 W = runNet(k.netW, s.L5 * v4{V[V6][0], 1.0f, 1.0f, 1.0f}, s.wS, s.wS2) *
                     v4{0.9567833f, 1.412538f, 0.95f, 0.95f} +
                 v4{0.0f, 0.1346232f * s.G4[1], 0.14f * E[0], 0.14f * E[0]};

    // Group 4: stage 2 rhythm, stage 6, the power pair on its bias.
    const v4 r4 = W * v4{R[3], R[2], 1.0f, 1.0f} * k.gain4 + k.frac4 + v4{s.F[2], 0.0f, 0.0f, 0.0f};
    const v4 raw4 = lookup4(k.t4, r4);
    s.s2RRaw = raw4[0];
    s.G4 = raw4 * v4{E[3], E[2], kPowerOutputScale, kPowerOutputScale};

    // Feedback tap.
    s.tap = (s.G4[3] - s.G4[2]) * kFeedbackTap;

    // Supply: 50 Hz full-wave ripple, charged and loaded by the current; the ladder's
    // reciprocals by estimate, the voltages kept above 1 V so that a collapsed supply cannot
    // divide by zero.
    s.phase += k.phaseStep;
    if (s.phase >= 1.0f)
        s.phase -= 2.0f;
    s.vc += k.kc * std::max(0.0f, k.rail * (1.0f - s.phase * s.phase) - s.vc) + k.kl * (s.G4[2] + s.G4[3]);
    const v4 e = s.E;
    const v4 feed = _mm_move_ss(_mm_shuffle_ps(e, e, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(s.vc));
    s.E = e + k.cLadder * (feed * v4{0.99f, 0.93f, 0.71f, 0.95f} - e);
    s.R = _mm_rcp_ps(_mm_max_ps(s.E, _mm_set1_ps(1.0f)));
    return s.tap * kOutputScale;
}

} // namespace

void BEffectTolmar::processChannels(Channel* a, Channel* b, Toolbox& tb, const float* inA, float* outA,
                                    const float* inB, float* outB, int count) noexcept
{
    constexpr int kGroups = Toolbox::kGroups;
    v4 V[kGroups], inc[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        V[g] = load4(tb.current + 4 * g);
        inc[g] = load4(tb.increments + 4 * g);
    }
    Chunk k;
    k.toneMain = &m_filter[kToneStack].main;
    k.toneOut = &m_filter[kToneStack].out;
    k.leadMain = &m_filter[kLeadFilter].main;
    k.leadOut = &m_filter[kLeadFilter].out;
    k.fbkMain = &m_filter[kFeedbackFilter].main;
    k.fbkOut = &m_filter[kFeedbackFilter].out;
    k.f8 = &m_filter8;
    k.fadeTone = tb.increments[kFadeTone] != 0.0f;
    k.fadeLead = tb.increments[kFadeLead] != 0.0f;
    k.fadeFbk = tb.increments[kFadeFeedback] != 0.0f;
    // The segments of this object's own tables: a voice's byte copy must not read the template's.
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
    k.sS4 = m_stage4.m_aSegments;
    k.g2gain = m_g2.gain[0];
    k.g2frac = m_g2.fraction[0];
    k.g2lo = m_g2.lo[0];
    k.g2hi = m_g2.hi[0];
    k.gain1 = load4(m_g1.gain);
    k.frac1 = load4(m_g1.fraction);
    k.gain3 = load4(m_g3.gain);
    k.frac3 = load4(m_g3.fraction);
    k.gain4 = v4{m_g4.gain[0], m_g4.gain[1], kPowerGain * kPowerInputScale, kPowerGain * kPowerInputScale};
    k.frac4 = v4{m_g4.fraction[0], m_g4.fraction[1], m_powerBias * kPowerInputScale + m_g4.fraction[2],
                 m_powerBias * kPowerInputScale + m_g4.fraction[3]};
    k.netZ = net4(m_netZ[0], m_netZ[1], m_netZ[2], m_netZ[3]);
    k.netW = net4(m_netW[0], m_netW[1], m_netW[2], m_netW[3]);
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

    if (b == nullptr) {
        Local s(*a, m_netY[1], m_netY[2], m_netY[3]);
        SoloFilters sf(k, *a);
        for (int n = 0; n < count; ++n) {
            float u[4], y[4];
            a->os.push(inA[n], u, kInputTrim);
            for (int j = 0; j < 4; ++j) {
                for (int g = 0; g < kGroups; ++g)
                    V[g] += inc[g];
                const FilterOut f = sf.run(k, V, j, s);
                y[j] = subStep(k, V, s, u[j], f);
            }
            outA[n] = a->os.decimate(y);
        }
        s.store();
        sf.store(*a);
    } else {
        // Two channels side by side: their circuits are independent chains, which the processor
        // overlaps when they alternate sub-step by sub-step.
        Local sa(*a, m_netY[1], m_netY[2], m_netY[3]);
        Local sb(*b, m_netY[1], m_netY[2], m_netY[3]);
        PairFilters pf(k);
        pf.load(*a, *b);
        for (int n = 0; n < count; ++n) {
            float ua[4], ya[4], ub[4], yb[4];
            a->os.push(inA[n], ua, kInputTrim);
            b->os.push(inB[n], ub, kInputTrim);
            for (int j = 0; j < 4; ++j) {
                for (int g = 0; g < kGroups; ++g)
                    V[g] += inc[g];
                FilterOut fa, fb;
                pf.run(k, V, j, sa, sb, fa, fb);
                ya[j] = subStep(k, V, sa, ua[j], fa);
                yb[j] = subStep(k, V, sb, ub[j], fb);
            }
            outA[n] = a->os.decimate(ya);
            outB[n] = b->os.decimate(yb);
        }
        sa.store();
        sb.store();
        pf.store(*a, *b);
    }
    for (int g = 0; g < kGroups; ++g)
        store4(tb.current + 4 * g, V[g]);
}
