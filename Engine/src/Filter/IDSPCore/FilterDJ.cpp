#include "Engine/Filter/IDSPCore/FilterDJ.h"

#include "Engine/Filter/BFilterBase.h"
#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace OV::TESSORAFX {

namespace {

using OV::AB::ExpTable;

struct TypeRow {
    float thresholdDb;
    float resoOffsetDb;
    float resoScale;
    int poleMode;
    float wLP, wBP, wHP;
};

constexpr TypeRow kTypes[FilterDJ::kNumTypes] = {
    {6.6428f, 0.0f, 24.0f, FilterDJ::kTwoPole, 1, 0, 0},      // "AR LP2"
    {6.6428f, 0.0f, 24.0f, FilterDJ::kTwoPole, 0, 1, 0},      // "AR BP2"
    {6.6428f, 0.0f, 24.0f, FilterDJ::kTwoPole, 0, 0, 1},      // "AR HP2"
    {-0.603f, 6.0f, 24.0f, FilterDJ::kFourPole, 1, 0, 0},     // "AR LP4"
    {-0.603f, 6.0f, 24.0f, FilterDJ::kFourPole, 0, 1, 0},     // "AR BP4"
    {-0.603f, 6.0f, 24.0f, FilterDJ::kFourPole, 0, 0, 1},     // "AR HP4"
    {-0.6f, 6.0f, 20.0f, FilterDJ::kTwoFourPole, 1, 0, 0},    // "AR LP2/4"
    {-0.6f, 6.0f, 20.0f, FilterDJ::kTwoFourPole, 0, 1, 0},    // "AR BP2/4"
    {-0.6f, 6.0f, 20.0f, FilterDJ::kTwoFourPole, 0, 0, 1},    // "AR HP2/4"
};

// Output-gain exponents (e0, e1) by pole mode.
constexpr float kGainExp[3][2] = {{0.1f, 0.015f}, {0.12f, 0.025f}, {0.12f, 0.03f}};
// Dispatch bits 0-1 by pole mode.
constexpr int kPoleBits[3] = {1, 3, 2};

constexpr double kPi = 3.14159265358979323846;

inline float sat(float v) noexcept
{
    const float w = std::clamp(v, -FilterDJ::kStateLimit, FilterDJ::kStateLimit);
    return w - 0.0005f * w * std::fabs(w);
}

// tan x by its series to the fifth power: the cores' warped cutoff coefficient.
inline float tanSeries(double x) noexcept
{
    const double x2 = x * x;
    return static_cast<float>(x + x * x2 / 3.0 + 2.0 * x * x2 * x2 / 15.0);
}

// Feedback base from the smoothed cutoff in Hz. The Hz value takes the place of a pitch in the
// table position, so the base is 0.68 at the lowest cutoffs and 0.86 from about 48 Hz up; kept as
// it is, since the types' resonance is voiced with it.
inline float feedbackBase(float hz) noexcept
{
    const float p = ExpTable::lookup(static_cast<double>(hz) * 5.0 + 1381.8816);
    const float a1 = 1.0f + (std::clamp(p, 24.0f, 70.0f) - 70.0f) * 0.02173913f * 0.32f;
    const float a2 = 0.86f + (std::clamp(p, 85.0f, 130.0f) - 130.0f) * (-0.022222223f) * 0.14f;
    return a1 * a2;
}

// One stage step on input u; stage k keeps hp at 2k, bp at 2k + 1 and lp at 6 + k. Yields the
// unsaturated outputs and stores the clamped, saturated band-pass and low-pass states.
struct StageOut {
    float h, b, l;
};

inline StageOut stageStep(float* s, int k, float u, float g, float c1, float c2, float c3) noexcept
{
    float& hp = s[2 * k];
    float& bp = s[2 * k + 1];
    float& lp = s[6 + k];
    const float h = (u - (c2 * hp + c1 * bp + lp)) * c3;
    const float b = (hp + h) * g + bp;
    const float l = (bp + b) * g + lp;
    hp = h;
    bp = sat(b);
    lp = sat(l);
    return {h, b, l};
}

} // namespace

float FilterDJ::UnityToNat(int index, float u)
{
    switch (index) {
    case kCutoff:
        return Pitch::hz(145.0 * static_cast<double>(u));
    case kResonance:
        return u;
    case kType:
        return u * 8.0f;
    default:
        return -1.0f;
    }
}

float FilterDJ::NatToUnity(int index, float x)
{
    switch (index) {
    case kCutoff:
        return Pitch::of(x) / 145.0f;
    case kResonance:
        return x;
    case kType:
        return x / 8.0f;
    default:
        return -1.0f;
    }
}

float FilterDJExtRange::UnityToNat(int index, float u)
{
    return index == kCutoff ? ExtRange::cutoffHz(u) : FilterDJ::UnityToNat(index, u);
}

float FilterDJExtRange::NatToUnity(int index, float x)
{
    return index == kCutoff ? ExtRange::cutoffUnity(x) : FilterDJ::NatToUnity(index, x);
}

FilterDJ::FilterDJ(bool extRange) noexcept : m_extRange(extRange)
{
    setFilterType(kLP2);
}

double FilterDJ::displayPitch(float u) const noexcept
{
    return m_extRange ? static_cast<double>(u) * 159.817 - 20.0 : static_cast<double>(u) * 145.0;
}

double FilterDJ::filterPitch(float u) const noexcept
{
    return std::min(displayPitch(u), kMaxPitch);
}

bool FilterDJ::onInit()
{
    m_coefSmoother = DJParamSmoother{};
    m_freqSmoother = DJParamSmoother{};
    m_resoSmoother = DJParamSmoother{};
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    m_feedback = 0.0f;
    m_c1 = m_c2 = m_c3 = 0.0f;
    m_g = 0.5f;
    setFilterType(m_type);
    onReset();
    return true;
}

bool FilterDJ::onSetSampleRate(float sampleRate, int controlPeriod)
{
    if (!(sampleRate > 0.0f) || controlPeriod <= 0)
        return false;
    m_rate = sampleRate;
    m_rateRecip = 1.0f / sampleRate;
    m_period = controlPeriod;
    // Both glides settle within a sample above about 2 kHz; the limit keeps them from
    // overshooting at lower rates.
    m_detectorFall = std::min(1.0f, 0.693147f * 31.6f / sampleRate);
    m_compensationRate = std::min(1.0f, 2092.3f / sampleRate);

    const float hz = Pitch::hz(filterPitch(m_params[kCutoff]));
    const float g = tanSeries(kPi * std::max(0.0f, hz) / sampleRate);
    const int steps = std::max(1, static_cast<int>(sampleRate * 0.001f / static_cast<float>(controlPeriod) + 0.5f));
    const float reciprocal = 1.0f / static_cast<float>(controlPeriod * steps);
    for (DJParamSmoother* s : {&m_coefSmoother, &m_freqSmoother, &m_resoSmoother}) {
        s->maxIncrement = -1.0f;
        s->period = controlPeriod;
        s->rampSteps = steps;
        s->reciprocal = reciprocal;
    }
    m_coefSmoother.current = g;
    m_coefSmoother.setTarget(g);
    m_freqSmoother.current = hz;
    m_freqSmoother.setTarget(hz);
    // A ramp of the old rate would run on with its old increment.
    m_resoSmoother.land();
    m_resoSmoother.state = DJParamSmoother::kIdle;
    return true;
}

void FilterDJ::onResume()
{
    m_suspended = false;
    // The values jump to their targets and stay there: a ramp left running would add its
    // increments on top of the target until its last step.
    for (DJParamSmoother* s : {&m_coefSmoother, &m_freqSmoother, &m_resoSmoother}) {
        const std::int32_t state = s->state;
        s->land();
        s->state = state;
    }
}

void FilterDJ::onReset()
{
    m_detectorLevel = 0.0f;
    m_compensation = 0.0f;
    for (auto& channel : m_state)
        std::fill(std::begin(channel), std::end(channel), 0.0f);
    m_firstBlock = true;
}

void FilterDJ::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    switch (index) {
    case kCutoff: {
        const float hz = Pitch::hz(filterPitch(value));
        const float g = m_rate > 0.0f ? tanSeries(kPi * std::max(0.0f, hz) / m_rate) : 0.0f;
        m_coefSmoother.setTarget(g);
        m_freqSmoother.setTarget(hz);
        break;
    }
    case kResonance:
        m_resoSmoother.setTarget(value);
        break;
    case kType: {
        const float t = std::rint(value * 8.0f);
        setFilterType(t >= 0.0f ? static_cast<int>(std::min(t, 8.0f)) : 0);
        break;
    }
    default:
        break;
    }
}

float FilterDJ::getParameter(unsigned index) const
{
    if (index >= kNumParameters)
        return -1.0f;
    const int i = static_cast<int>(index);
    return m_extRange ? FilterDJExtRange::UnityToNat(i, m_params[i]) : UnityToNat(i, m_params[i]);
}

void FilterDJ::setFilterType(int type) noexcept
{
    m_type = std::clamp(type, 0, kNumTypes - 1);
    const TypeRow& row = kTypes[m_type];
    m_threshold = ExpTable::dBToGain(row.thresholdDb);
    m_resoOffset = row.resoOffsetDb;
    m_resoScale = row.resoScale;
    m_poleMode = row.poleMode;
    m_wLP = row.wLP;
    m_wBP = row.wBP;
    m_wHP = row.wHP;
    m_e0 = kGainExp[m_poleMode][0];
    m_e1 = kGainExp[m_poleMode][1];
}

void FilterDJ::clone(const IDSPCore4Tessora* other)
{
    const auto* from = dynamic_cast<const FilterDJ*>(other);
    if (from == nullptr || from == this)
        return;
    std::copy(std::begin(from->m_params), std::end(from->m_params), std::begin(m_params));
    setFilterType(from->m_type);
    m_coefSmoother.setTarget(from->m_coefSmoother.target);
    m_freqSmoother.setTarget(from->m_freqSmoother.target);
    m_resoSmoother.setTarget(from->m_resoSmoother.target);
}

void FilterDJ::processControlRate()
{
    m_coefSmoother.step();
    m_freqSmoother.step();
    m_resoSmoother.step();
}

namespace {

inline float outputGainOf(float e0, float e1, float wBP, float rs) noexcept
{
    const float a = e0 + wBP * (e1 * rs - e0);
    return ExpTable::dBToGain(-static_cast<double>(a) * rs);
}

} // namespace

// What one processAudio call reads and updates per sample, held in locals: the output stores may
// alias any float, and would otherwise force every member back to memory once per channel.
struct DJRun {
    float g, gInc, hz, hzInc, q, qInc;
    float feedback, level, comp, base;
    float wLP, wBP, wHP, e0, e1, scale, offset, threshold, fall, compRate;
    float channelsF;
    // 1 / channels where that multiplication is exact (a power of two), else 0: divide.
    float channelsRecip;
    unsigned channels;
    float state[FilterDJ::kMaxChannels][FilterDJ::kStatesPerChannel];
    float c1, c2, c3;

    float outputGain(float rs) const noexcept { return outputGainOf(e0, e1, wBP, rs); }
    float headroom(float rs) const noexcept { return ExpTable::dBToGain(static_cast<double>(rs) - offset); }

    // What follows from the effective resonance rs; NaN rs until the first follow.
    struct Resonant {
        float rs = NAN, gain = 0.0f, headroom = 0.0f, quiet = 0.0f;
    };
    // Recomputes v only when the resonance moved: a cutoff-only ramp leaves it unchanged.
    void follow(Resonant& v) const noexcept
    {
        const float rsNow = q * scale;
        if (!(rsNow == v.rs)) {
            v.rs = rsNow;
            v.gain = outputGain(rsNow);
            v.headroom = headroom(rsNow);
            v.quiet = quietTarget(v.headroom);
        }
    }
    // One frame of the ramps: g, frequency and resonance move on, then what follows from them.
    void rampFrame(Resonant& v) noexcept
    {
        g += gInc;
        hz += hzInc;
        q += qInc;
        follow(v);
        coefs();
    }

    // The recursion coefficients from g and the feedback of the last sample.
    void coefs() noexcept
    {
        const float dmp = 2.0f * (1.0f - feedback);
        c1 = dmp + 2.0f * g;
        c2 = (dmp + g) * g;
        c3 = 1.0f / (1.0f + c2);
    }

    // One channel's stages by pole mode; returns the output and adds to the detector.
    template <int PoleBits, bool BandPass4>
    float channelStep(float* st, float x, float gain, float& detector) noexcept
    {
        const StageOut s1 = stageStep(st, 0, x, g, c1, c2, c3);
        if constexpr (PoleBits == 1) {
            detector += 2.0f * s1.b;
            return (wLP * s1.l + wBP * 2.0f * s1.b + wHP * s1.h) * gain;
        } else if constexpr (PoleBits == 3 && BandPass4) {
            const StageOut s2 = stageStep(st, 1, 2.0f * s1.b, g, c1, c2, c3);
            detector += 2.0f * s2.b;
            return (wHP * s2.h + wBP * 2.0f * s2.b + wLP * s2.l) * gain;
        } else if constexpr (PoleBits == 3) {
            const float m = wHP * s1.h + wBP * 2.0f * s1.b + wLP * s1.l;
            const StageOut s2 = stageStep(st, 1, m, g, c1, c2, c3);
            const StageOut s3 = stageStep(st, 2, 2.0f * s1.b, g, c1, c2, c3);
            detector += 2.0f * s3.b;
            return (wHP * s2.h + wBP * 2.0f * s3.b + wLP * s2.l) * gain;
        } else {
            const StageOut s2 = stageStep(st, 1, 2.0f * s1.b, g, c1, c2, c3);
            detector += 2.0f * s2.b;
            return (wHP * (s1.h + q * s2.b) + wBP * 2.0f * s2.b + wLP * (s1.l + q * s2.b)) * gain;
        }
    }

    // The compensation target while the level is at or below the threshold (ratio exactly 1).
    static float quietTarget(float headroomNow) noexcept
    {
        return std::max(0.0f, 1.0f - 1.0f / ((headroomNow - 1.0f) + 1.0f));
    }

    // The end of a frame: detector, feedback base (ramping only), compensation, feedback amount.
    void endSample(float detector, float headroomNow, float quiet, bool ramping) noexcept
    {
        const float e = std::fabs(channelsRecip != 0.0f ? detector * channelsRecip : detector / channelsF);
        if (level > e)
            level += (e - level) * fall;
        else
            level = e;
        if (ramping)
            base = feedbackBase(hz);
        float w = quiet;
        if (!(level <= threshold)) {
            const float ratio = threshold / std::min(1e8f, std::max(threshold, level));
            w = std::max(0.0f, 1.0f - 1.0f / (ratio * (headroomNow - 1.0f) + 1.0f));
        }
        comp += (w - comp) * compRate;
        feedback = base * comp;
    }
};

void FilterDJ::load(DJRun& r, unsigned channels) const noexcept
{
    r.g = m_coefSmoother.current;
    r.gInc = m_coefSmoother.increment;
    r.hz = m_freqSmoother.current;
    r.hzInc = m_freqSmoother.increment;
    r.q = m_resoSmoother.current;
    r.qInc = m_resoSmoother.increment;
    r.feedback = m_feedback;
    r.level = m_detectorLevel;
    r.comp = m_compensation;
    r.base = m_feedbackBase;
    r.wLP = m_wLP;
    r.wBP = m_wBP;
    r.wHP = m_wHP;
    r.e0 = m_e0;
    r.e1 = m_e1;
    r.scale = m_resoScale;
    r.offset = m_resoOffset;
    r.threshold = m_threshold;
    r.fall = m_detectorFall;
    r.compRate = m_compensationRate;
    r.channels = channels;
    r.channelsF = static_cast<float>(channels);
    r.channelsRecip = (channels & (channels - 1)) == 0 ? 1.0f / r.channelsF : 0.0f;
    std::copy(&m_state[0][0], &m_state[0][0] + channels * kStatesPerChannel, &r.state[0][0]);
    r.c1 = m_c1;
    r.c2 = m_c2;
    r.c3 = m_c3;
}

void FilterDJ::store(const DJRun& r) noexcept
{
    m_coefSmoother.current = r.g;
    m_freqSmoother.current = r.hz;
    m_resoSmoother.current = r.q;
    m_g = r.g;
    m_feedback = r.feedback;
    m_detectorLevel = r.level;
    m_compensation = r.comp;
    m_feedbackBase = r.base;
    std::copy(&r.state[0][0], &r.state[0][0] + r.channels * kStatesPerChannel, &m_state[0][0]);
    m_c1 = r.c1;
    m_c2 = r.c2;
    m_c3 = r.c3;
}

template <int DispatchMode>
void FilterDJ::processLoop(const float* const* in, float* const* out, unsigned frames, unsigned channels) noexcept
{
    constexpr int kPole = DispatchMode & 3;
    constexpr bool kRamping = (DispatchMode & 4) != 0;
    constexpr bool kBandPass4 = (DispatchMode & 8) != 0;
    DJRun r;
    load(r, channels);
    // Without a ramp the resonance is constant, and with it the output gain and the headroom.
    DJRun::Resonant v;
    r.follow(v);
    // Without a ramp g is constant too, so the coefficients change only with the feedback,
    // which stops moving once the compensation has settled.
    float coefsFeedback = NAN;
    for (unsigned n = 0; n < frames; ++n) {
        if constexpr (kRamping) {
            r.rampFrame(v);
        } else if (!(r.feedback == coefsFeedback)) {
            r.coefs();
            coefsFeedback = r.feedback;
        }
        float detector = 0.0f;
        for (unsigned c = 0; c < channels; ++c)
            out[c][n] = r.channelStep<kPole, kBandPass4>(r.state[c], in[c][n], v.gain, detector);
        r.endSample(detector, v.headroom, v.quiet, kRamping);
    }
    store(r);
}

void FilterDJ::processLoopAnyMode(const float* const* in, float* const* out, unsigned frames,
                                  unsigned channels) noexcept
{
    DJRun r;
    load(r, channels);
    const bool bandPass4 = m_type == kBP4;
    const int pole = m_poleMode;
    DJRun::Resonant v;
    for (unsigned n = 0; n < frames; ++n) {
        r.rampFrame(v);
        float detector = 0.0f;
        for (unsigned c = 0; c < channels; ++c) {
            const float x = in[c][n];
            float y;
            if (pole == kTwoPole)
                y = r.channelStep<1, false>(r.state[c], x, v.gain, detector);
            else if (pole == kTwoFourPole)
                y = r.channelStep<2, false>(r.state[c], x, v.gain, detector);
            else if (bandPass4)
                y = r.channelStep<3, true>(r.state[c], x, v.gain, detector);
            else
                y = r.channelStep<3, false>(r.state[c], x, v.gain, detector);
            out[c][n] = y;
        }
        r.endSample(detector, v.headroom, v.quiet, true);
    }
    store(r);
}

void FilterDJ::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
    if (frames == 0 || channels == 0 || in == nullptr || out == nullptr)
        return;
    int mode = kPoleBits[m_poleMode] | (m_type == kBP4 ? 8 : 0);
    if (m_coefSmoother.ramping || m_freqSmoother.ramping || m_resoSmoother.ramping || m_firstBlock) {
        mode |= 4;
        m_firstBlock = false;
    }
    switch (mode) {
    case 1: processLoop<1>(in, out, frames, channels); break;
    case 2: processLoop<2>(in, out, frames, channels); break;
    case 3: processLoop<3>(in, out, frames, channels); break;
    case 11: processLoop<11>(in, out, frames, channels); break;
    case 5: processLoop<5>(in, out, frames, channels); break;
    case 6: processLoop<6>(in, out, frames, channels); break;
    case 7: processLoop<7>(in, out, frames, channels); break;
    case 15: processLoop<15>(in, out, frames, channels); break;
    default: break; // no type produces the other values
    }
}

void FilterDJExtRange::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                    unsigned)
{
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
    if (frames == 0 || channels == 0 || in == nullptr || out == nullptr)
        return;
    processLoopAnyMode(in, out, frames, channels);
}

void FilterDJ::magnitudeResponse(double* out, int points, bool write) const
{
    if (out == nullptr || points <= 0)
        return;
    using C = std::complex<double>;
    const double hz = Pitch::hz(displayPitch(m_params[kCutoff]));
    const double w0 = 2.0 * kPi * hz;
    const double q = m_params[kResonance];
    const double gain = outputGainOf(m_e0, m_e1, m_wBP, static_cast<float>(q * m_resoScale));
    C den[3] = {w0 * w0, (1.0 - q) * w0, 1.0};
    C lpNum[3] = {w0 * w0, 0.0, 0.0};
    C bpNum[3] = {0.0, w0, 0.0};
    C hpNum[3] = {0.0, 0.0, 1.0};
    // A resonance of 1 puts a pole on the axis; a grid point that hits it shows this.
    constexpr double kMaxShown = 1e12;
    for (int i = 0; i < points; ++i) {
        const double f = std::exp2(4.4285 + 10.0 * i / points);
        C s(0.0, 2.0 * kPi * f);
        C r;
        switch (m_type) {
        case kLP2: r = BFilterBase::EvalResponse(lpNum, den, 2, s); break;
        case kBP2: r = BFilterBase::EvalResponse(bpNum, den, 2, s); break;
        case kHP2: r = BFilterBase::EvalResponse(hpNum, den, 2, s); break;
        case kLP4: r = BFilterBase::EvalResponse(lpNum, den, 2, s), r *= r; break;
        case kHP4: r = BFilterBase::EvalResponse(hpNum, den, 2, s), r *= r; break;
        case kLP2_4: {
            const C bp = BFilterBase::EvalResponse(bpNum, den, 2, s);
            r = BFilterBase::EvalResponse(lpNum, den, 2, s) + q / 2.0 * bp * bp;
            break;
        }
        case kHP2_4: {
            const C bp = BFilterBase::EvalResponse(bpNum, den, 2, s);
            r = BFilterBase::EvalResponse(hpNum, den, 2, s) + q / 2.0 * bp * bp;
            break;
        }
        default: // BP4, BP2/4
            r = BFilterBase::EvalResponse(bpNum, den, 2, s);
            r *= r;
            break;
        }
        double m = std::abs(r) * gain;
        if (!(m <= kMaxShown))
            m = kMaxShown;
        out[i] = write ? m : out[i] * m;
    }
}

} // namespace OV::TESSORAFX
