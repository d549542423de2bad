#include "Engine/Effect/BEffectTolmar.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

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

// One network lane: out = y/W below conduction, else the conducting branch; i its current.
inline float runLane2(const NetLane& l, float x, float& s1, float& s2) noexcept
{
    const float y = l.n[0] * x + s1;
    const bool conducts = y > l.WV;
    const float out = conducts ? (l.Rg * y - l.ZV) * l.cg : y * l.invW;
    const float i = conducts ? (y - l.WV) * l.cg : 0.0f;
    s1 = l.n[1] * x - l.d[1] * out + l.q[1] * i + s2;
    s2 = l.n[2] * x - l.d[2] * out + l.q[2] * i;
    return out;
}

inline float runLane1(const NetLane& l, float x, float& s1) noexcept
{
    const float y = l.n[0] * x + s1;
    const bool conducts = y > l.WV;
    const float out = conducts ? (l.Rg * y - l.ZV) * l.cg : y * l.invW;
    const float i = conducts ? (y - l.WV) * l.cg : 0.0f;
    s1 = l.n[1] * x - l.d[1] * out + l.q[1] * i;
    return out;
}

using tolmar::runFilter;

// A crossfaded filter: while its crossfade ramps, the outgoing set runs beside the new one.
inline float runFaded(const tolmar::Coefficients4& main, const tolmar::Coefficients4& out,
                      BEffectTolmar::History& h, BEffectTolmar::History& ho, bool fading, float fade,
                      float x) noexcept
{
    const double m = runFilter(main, h, x);
    if (!fading)
        return static_cast<float>(m);
    const double o = runFilter(out, ho, x);
    return static_cast<float>(o + (m - o) * static_cast<double>(fade));
}

inline float look(const OV::DSP::AmpTables::Segment* seg, const OV::DSP::AmpTables::StageLanes& g, int k,
                  float r) noexcept
{
    return OV::DSP::AmpTables::StageTable::lookupSegments(seg, r, g.lo[k], g.hi[k]);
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
        processChannel(m_ch[0], m_tb, mono, mono, count);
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
        if (ch + 1 < outChannels) {
            // Every channel but the last on a private copy, so that all see the same ramp.
            Toolbox copy = m_tb;
            processChannel(m_ch[ch], copy, out, out, count);
        } else {
            processChannel(m_ch[ch], m_tb, out, out, count);
        }
    }
}

void BEffectTolmar::processChannel(Channel& state, Toolbox& tb, const float* in, float* out, int count) noexcept
{
    using OV::DSP::AmpTables::Segment;
    Channel ch = state;
    alignas(16) float V[Toolbox::kLanes];
    std::memcpy(V, tb.current, sizeof V);
    const float* inc = tb.increments;
    const bool fading[kRedesigns] = {inc[kFadeTone] != 0.0f, inc[kFadeLead] != 0.0f, inc[kFadeFeedback] != 0.0f};
    const Filter& tone = m_filter[kToneStack];
    const Filter& leadF = m_filter[kLeadFilter];
    const Filter& fbkF = m_filter[kFeedbackFilter];
    const tolmar::Coefficients4& f8 = m_filter8;
    const OV::DSP::AmpTables::StageLanes g1 = m_g1, g2 = m_g2, g3 = m_g3, g4 = m_g4;
    // The segments of this object's own tables: a voice's byte copy must not read the template's.
    const Segment* const sS1 = m_stage1.m_aSegments;
    const Segment* const sS2R = m_stage2Rhythm.m_aSegments;
    const Segment* const sS2L = m_stage2Lead.m_aSegments;
    const Segment* const sS3R = m_stage3Rhythm.m_aSegments;
    const Segment* const sS3L = m_stage3Lead.m_aSegments;
    const Segment* const sS4 = m_stage4.m_aSegments;
    const Segment* const sS5 = m_stage5.m_aSegments;
    const Segment* const sS6 = m_stage6.m_aSegments;
    const Segment* const sS8 = m_stage8.m_aSegments;
    const Segment* const sSp1 = m_splitter1.m_aSegments;
    const Segment* const sSp2 = m_splitter2.m_aSegments;
    const Segment* const sPow = m_powerTube.m_aSegments;
    const NetLane y2 = m_netY[2], y3 = m_netY[3];
    const NetLane z0 = m_netZ[0], z1 = m_netZ[1], z2 = m_netZ[2], z3 = m_netZ[3];
    const NetLane w0 = m_netW[0], w1 = m_netW[1], w2 = m_netW[2], w3 = m_netW[3];
    const float fb1 = m_fb1, fb8 = m_fb8, fb2R = m_fb2R;
    const float cF2 = m_cF[0], cF3 = m_cF[1];
    const float cL3a = m_cL3[0], cL3b = m_cL3[1], cL4a = m_cL4[0], cL4b = m_cL4[1];
    const float cL5a = m_cL5[0], cL5b = m_cL5[1], cL5c = m_cL5[2];
    const float gL4a = dB(3.42f) - 1.0f, gL4b = dB(8.97f) - 1.0f;
    const float c0 = m_cLadder[0], c1 = m_cLadder[1], c2 = m_cLadder[2], c3 = m_cLadder[3];
    const float kc = m_kCharge, kl = m_kLoad, rail = m_rail, powerBias = m_powerBias;
    const float phaseStep = 100.0f / m_fs4;

    for (int n = 0; n < count; ++n) {
        float u[4], y[4];
        ch.os.push(in[n], u, kInputTrim);
        for (int j = 0; j < 4; ++j) {
            // 1. Ramps.
            for (int i = 0; i < Toolbox::kLanes; ++i)
                V[i] += inc[i];

            // 2. The high-order filters on the previous sub-step's signals.
            const float leadOut = runFaded(leadF.main, leadF.out, ch.hist[kLeadFilter], ch.histOut[kLeadFilter],
                                           fading[kLeadFilter], V[kFadeLead], ch.leadDrive);
            const float toneOut = runFaded(tone.main, tone.out, ch.hist[kToneStack], ch.histOut[kToneStack],
                                           fading[kToneStack], V[kFadeTone], ch.s6);
            const float fbkOut = runFaded(fbkF.main, fbkF.out, ch.hist[kFeedbackFilter],
                                          ch.histOut[kFeedbackFilter], fading[kFeedbackFilter], V[kFadeFeedback],
                                          ch.tap);
            const float s8In = static_cast<float>(runFilter(f8, ch.hist8, ch.A[3]));

            // 3. Feedback low-passes; the rhythm high-pass from the lead drive before the update.
            const float hr = ch.leadDrive - ch.F[1];
            ch.F[0] += V[4 * V0 + 2] * (ch.s1Raw * fb1 - ch.F[0]);
            ch.F[1] += V[4 * V0 + 3] * (ch.leadDrive - ch.F[1]);
            ch.F[2] += cF2 * (ch.s2RRaw * fb2R - ch.F[2]);
            ch.F[3] += cF3 * (ch.s4 - ch.F[3]);

            // 4. Network X: the rhythm shelves and the tone-output shelf.
            {
                const float x[4] = {ch.A[2], ch.A[2], hr, toneOut};
                for (int k = 0; k < 4; ++k) {
                    ch.L[k] += V[4 * V1 + k] * (x[k] - ch.L[k]);
                    ch.A[k] = x[k] + V[4 * V2 + k] * ch.L[k];
                }
            }

            // 5. Network Y: the grids of stage 1 and of both stage-3 triodes.
            const float uin = u[j] * V[4 * V0 + 1];
            const float y0 = runLane2(ch.y0, uin, ch.yS1[0], ch.yS2) * 1.267914f;
            const float yL = runLane1(y2, ch.s2L, ch.yS1[2]) * 4.477442f;
            const float yR = runLane1(y3, ch.s2R, ch.yS1[3]) * 18.6f;

            // 6. Group 1.
            const float s1 = look(sS1, g1, 0, y0 * ch.R[3] * g1.gain[0] + g1.fraction[0] + ch.F[0]);
            const float s8 =
                look(sS8, g1, 1, s8In * ch.R[2] * g1.gain[1] + g1.fraction[1] + ch.s8Raw * fb8);
            const float s3L = look(sS3L, g1, 2, yL * ch.R[3] * g1.gain[2] + g1.fraction[2]);
            const float s3R = look(sS3R, g1, 3, yR * ch.R[3] * g1.gain[3] + g1.fraction[3]);
            ch.s1Raw = s1;
            ch.s8Raw = s8;

            // 7. Stage-1 and channel mixing: low-passes and high shelves.
            float M[4];
            {
                const float x3[4] = {0.9885531f * s1 * ch.E[3], 0.8413951f * s8 * ch.E[2], V[4 * V3 + 2] * s3L * ch.E[3],
                                     V[4 * V3 + 3] * s3R * ch.E[3]};
                const float c3v[4] = {V[4 * V3 + 0], 1.0f, cL3a, cL3b};
                const float c4v[4] = {V[4 * V4 + 2], V[4 * V4 + 3], cL4a, cL4b};
                const float gv[4] = {V[4 * V5 + 2], V[4 * V5 + 3], gL4a, gL4b};
                for (int k = 0; k < 4; ++k) {
                    ch.L3[k] += c3v[k] * (x3[k] - ch.L3[k]);
                    const float old = ch.L4[k];
                    ch.L4[k] += c4v[k] * (ch.L3[k] - old);
                    M[k] = ch.L3[k] + gv[k] * (ch.L3[k] - old);
                }
            }
            ch.leadDrive = M[0];

            // 8. Network Z.
            const float zA = runLane1(z0, M[2] + M[3], ch.zS[0]);
            const float zB = runLane1(z1, ch.F[3], ch.zS[1]);
            const float zC = runLane1(z2, fbkOut + M[1], ch.zS[2]);
            const float zD = runLane1(z3, fbkOut + M[1], ch.zS[3]);

            // 9. Group 2.
            ch.s4 = look(sS4, g2, 0, zA * 1.25892544f * ch.R[2] * g2.gain[0] + g2.fraction[0]) * ch.E[2];

            // 10. Group 3.
            ch.s2L = look(sS2L, g3, 0, leadOut * 2.590765f * ch.R[3] * g3.gain[0] + g3.fraction[0]) * ch.E[3];
            ch.s5 = look(sS5, g3, 1, zB * ch.R[2] * g3.gain[1] + g3.fraction[1]) * ch.E[2];
            ch.sp1 = look(sSp1, g3, 2, zC * 0.6309574f * ch.R[1] * g3.gain[2] + g3.fraction[2]) * ch.E[1];
            ch.sp2 = look(sSp2, g3, 3, zD * ch.R[1] * g3.gain[3] + g3.fraction[3]) * ch.E[1];

            // 11. Low-passes L5.
            ch.L5[0] += V[4 * V2 + 1] * (ch.A[0] - ch.L5[0]);
            ch.L5[1] += cL5a * (ch.s5 - ch.L5[1]);
            ch.L5[2] += cL5b * (ch.sp1 - ch.L5[2]);
            ch.L5[3] += cL5c * (ch.sp2 - ch.L5[3]);

            // 12. Network W: the grids of rhythm stage 2, stage 6 and the power pair.
            const float wA = runLane1(w0, ch.L5[0] * V[4 * V6 + 0], ch.wS[0]) * 0.9567833f;
            const float wB = runLane1(w1, ch.L5[1], ch.wS[1]) * 1.412538f + 0.1346232f * ch.s6;
            const float wC = runLane1(w2, ch.L5[2], ch.wS[2]) * 0.95f + 0.14f * ch.E[0];
            const float wD = runLane1(w3, ch.L5[3], ch.wS[3]) * 0.95f + 0.14f * ch.E[0];

            // 13. Group 4.
            ch.s2RRaw = look(sS2R, g4, 0, wA * ch.R[3] * g4.gain[0] + g4.fraction[0] + ch.F[2]);
            ch.s2R = ch.s2RRaw * ch.E[3];
            ch.s6 = look(sS6, g4, 1, wB * ch.R[2] * g4.gain[1] + g4.fraction[1]) * ch.E[2];
            ch.ia = look(sPow, g4, 2, (wC * kPowerGain + powerBias) * kPowerInputScale + g4.fraction[2]) *
                    kPowerOutputScale;
            ch.ib = look(sPow, g4, 3, (wD * kPowerGain + powerBias) * kPowerInputScale + g4.fraction[3]) *
                    kPowerOutputScale;

            // 14. Feedback tap and output.
            ch.tap = (ch.ib - ch.ia) * kFeedbackTap;
            y[j] = ch.tap * kOutputScale;

            // 15. Supply: 50 Hz full-wave ripple, charged and loaded by the current; the ladder's
            // reciprocals by estimate, the voltages kept above 1 V so that a collapsed supply
            // cannot divide by zero.
            ch.phase += phaseStep;
            if (ch.phase >= 1.0f)
                ch.phase -= 2.0f;
            ch.vc += kc * std::max(0.0f, rail * (1.0f - ch.phase * ch.phase) - ch.vc) + kl * (ch.ia + ch.ib);
            ch.E[0] += c0 * (0.99f * ch.vc - ch.E[0]);
            ch.E[1] += c1 * (0.93f * ch.E[0] - ch.E[1]);
            ch.E[2] += c2 * (0.71f * ch.E[1] - ch.E[2]);
            ch.E[3] += c3 * (0.95f * ch.E[2] - ch.E[3]);
            const __m128 e = _mm_max_ps(_mm_load_ps(ch.E), _mm_set1_ps(1.0f));
            _mm_store_ps(ch.R, _mm_rcp_ps(e));
        }
        out[n] = ch.os.decimate(y);
    }
    state = ch;
    std::memcpy(tb.current, V, sizeof V);
}
