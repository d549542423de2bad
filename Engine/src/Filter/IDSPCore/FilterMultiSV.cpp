/*
 * Runs two state-variable stages per channel, one at each edge of a band set by cutoff and
 * bandwidth, and combines them in series or in parallel. A parameter change, a new type or a clone
 * goes through processParams, which turns the stored parameters into lane targets and picks the
 * tap of each stage. The audio loop reads those lanes frame by frame, while the response curve
 * reads the targets and the plain copies m_outGain and m_bandMix. m_type must therefore be set
 * before processParams runs.
 */
#include "Engine/Filter/IDSPCore/FilterMultiSV.h"

#include "Engine/Filter/BFilterBase.h"

#include <algorithm>
#include <cmath>

namespace OV::TESSORAFX {

namespace {
// Fades the extra band-pass share out as the band widens: a half bandwidth of 1.5 gives 0.25, and
// 3 or more gives 0.
float bandMixOf(float halfBandwidth) { return 0.5f * (1.0f - std::min(halfBandwidth, 3.0f) / 3.0f); }
} // namespace

bool FilterMultiSV::onInit()
{
    clearValues();
    onReset();
    return true;
}

void FilterMultiSV::onReset() { std::fill(std::begin(m_state), std::end(m_state), Stages{}); }

void FilterMultiSV::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                 unsigned)
{
    const bool serial = m_type == kSerialLPHP;
    const bool bandMix = m_type == kParallelLPHP;
    runChannels(m_state, in, out, frames, [&](Stages& s, float v, const float* lane, unsigned) {
        const float d = 2.0f * (1.0f - lane[kLaneResonance]);
        const SV::Taps tl = SV::stageTick(s[0], v, SV::stageCoefs(lane[kLaneGLower], d), lane[kLaneLimitLower]);
        const float yl = SV::mix(tl, m_lower, v);
        // In series the upper stage filters the lower stage's output; in parallel both stages hear
        // the same input.
        const float vu = serial ? yl : v;
        const SV::Taps tu = SV::stageTick(s[1], vu, SV::stageCoefs(lane[kLaneGUpper], d), lane[kLaneLimitUpper]);
        float sum = SV::mix(tu, m_upper, vu);
        // The series result is already complete in the upper stage, so adding yl would let the
        // unfiltered side through again.
        if (!serial) {
            sum += yl;
            if (bandMix)
                sum += bandMixOf(lane[kLaneHalfBandwidth]) * (tl.bp2 + tu.bp2);
        }
        return sum * lane[kLaneOutGain];
    });
}

void FilterMultiSV::setParameter(unsigned index, float value)
{
    if (index >= kNumParameters)
        return;
    m_params[index] = value;
    // The clamp keeps m_type at 0 to 2 whatever value arrives.
    if (index == kType)
        m_type = std::clamp(SV::typeOf(value, 2), 0, 2);
    processParams();
    markDirty();
}

void FilterMultiSV::clone(const IDSPCore4Tessora* other)
{
    // The type is taken over before the derivation because both the resonance law and the tap
    // choice depend on it.
    const FilterMultiSV& o = copyValues(other);
    m_type = o.m_type;
    processParams();
    markDirty();
}

void FilterMultiSV::setFilterType(tFilterTypes type)
{
    m_type = std::clamp(static_cast<int>(type), 0, 2);
    processParams();
    markDirty();
}

// Bandwidth 0 to 1 gives a half width of 0.5 to 32, so the edges never coincide. With both
// parameters at 0.5 the centre is 70, the half width 16.25, and the edges are 53.75 and 86.25.
void FilterMultiSV::edgePitches(double& lower, double& upper) const
{
    const double half = (63.0 * SV::unitClamp(m_params[kBandwidth]) + 1.0) / 2.0;
    const double centre = 180.0 * SV::unitClamp(m_params[kCutoff]) - 20.0;
    lower = centre - half;
    upper = centre + half;
}

void FilterMultiSV::processParams()
{
    double pl, pu;
    edgePitches(pl, pu);
    pl = std::min(pl, 160.0);
    pu = std::min(pu, 160.0);
    const float half = (63.0f * SV::unitClamp(m_params[kBandwidth]) + 1.0f) / 2.0f;
    auto& t = m_smooth.targets;
    t[kLaneHalfBandwidth] = half;
    t[kLaneGLower] = SV::cutoffCoef(std::max(Pitch::hz(pl), 10.0f), m_invSampleRate);
    t[kLaneGUpper] = SV::cutoffCoef(std::max(Pitch::hz(pu), 10.0f), m_invSampleRate);
    // The limit falls in a straight line from 400 at pitch 0 to 24 at pitch 134 and stays flat
    // outside that range.
    t[kLaneLimitLower] = 400.0f - 376.0f * static_cast<float>(std::clamp(pl, 0.0, 134.0)) / 134.0f;
    t[kLaneLimitUpper] = 400.0f - 376.0f * static_cast<float>(std::clamp(pu, 0.0, 134.0)) / 134.0f;

    const float r = SV::resonanceOf(SV::unitClamp(m_params[kResonance]));
    if (m_type == kSerialLPHP) {
        // 1 - 0.99 in single precision, as the factor has always been computed.
        constexpr float kRise = 1.0f - 0.99f;
        // Narrow bands get slightly less resonance in series: a half width of 3 scales r by 0.995,
        // and from 6 on r is unchanged.
        const float rs = r * (0.99f + kRise * std::min(std::max(half, 0.0f), 6.0f) / 6.0f);
        const float a = 1.0f - 0.5f * rs * rs * rs * rs * rs;
        t[kLaneResonance] = rs;
        // Squared because the signal passes through both stages one after the other.
        m_outGain = a * a;
    } else {
        t[kLaneResonance] = r;
        m_outGain = 0.7f * (1.0f - 0.7f * r * r * r * r * r);
    }
    t[kLaneOutGain] = m_outGain;
    m_bandMix = bandMixOf(half);

    // Cleared first, since each case sets just one tap per stage and the previous type's tap would
    // otherwise stay mixed in.
    m_lower = {};
    m_upper = {};
    switch (m_type) {
    case kParallelLPHP:
        m_lower.lp = 1.0f;
        m_upper.hp = 1.0f;
        break;
    case kParallelBPBP:
        m_lower.bp = 1.0f;
        m_upper.bp = 1.0f;
        break;
    // The serial type lands here: high-pass at the lower edge, then low-pass at the upper, which
    // leaves the band between them.
    default:
        m_lower.hp = 1.0f;
        m_upper.lp = 1.0f;
        break;
    }
}

void FilterMultiSV::getMagnitudeResponse(double* values, int count) const
{
    double pl, pu;
    edgePitches(pl, pu);
    const double wl = 2.0 * BFilterBase::kPi * Pitch::hz(pl);
    const double wu = 2.0 * BFilterBase::kPi * Pitch::hz(pu);
    const double d = 2.0 * (1.0 - m_smooth.targets[kLaneResonance]);
    // Both stages of the parallel low/high type carry the band share on top of their own tap.
    SV::Modes lower = m_lower, upper = m_upper;
    if (m_type == kParallelLPHP)
        lower.bp = upper.bp = m_bandMix;
    std::complex<double> nl[3], dl[3], nu[3], du[3];
    SV::stagePrototype(wl, d, lower, nl, dl);
    SV::stagePrototype(wu, d, upper, nu, du);
    for (int i = 0; i < count; ++i) {
        std::complex<double> s(0.0, 2.0 * BFilterBase::kPi * SV::displayHz(i, count));
        const std::complex<double> hl = BFilterBase::EvalResponse(nl, dl, 2, s);
        const std::complex<double> hu = BFilterBase::EvalResponse(nu, du, 2, s);
        // Parallel responses are added as complex numbers before the magnitude is taken, so phase
        // cancellation between the stages shows in the curve.
        values[i] = m_outGain * std::abs(m_type == kSerialLPHP ? hl * hu : hl + hu);
    }
}

} // namespace OV::TESSORAFX
