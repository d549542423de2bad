#include "Engine/Effect/BEffectFerrox.h"

#include "Engine/Voice/BProcessData.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include <emmintrin.h>

namespace {

using OV::AB::ExpTable;
using namespace OV::DSP::FERROX::Design;

constexpr float kRestPeak = 497.0f;
constexpr float kOutputStage = 0.07363088f;
constexpr float kOutputGain = 0.025118863f;
constexpr float kPowerInputScale = 0.0032499186f;
constexpr float kPowerOutputScale = 433.857f;
constexpr float kSupplyIntoGrids = 0.14f;
constexpr float kSupplyDamping = 0.72f;
constexpr float kOverdriveGain = 1.54f;
// The tone stack's input: the low-passed driver output, which only the driver stage changes.
constexpr float kToneStackFeed = 0.7345139f;

float dB(float x) noexcept { return ExpTable::lookup(static_cast<double>(x) * 9.96578407 + 1200.0); }
float noteHz(float n) noexcept { return ExpTable::lookup(5.0 * static_cast<double>(n) + 1381.88159); }

F4 load4(const float* p) noexcept { return F4{p[0], p[1], p[2], p[3]}; }

// The loop's stage inputs count from each table's first segment (the lower bound is folded into
// the fraction), so that the lookup clamps and converts without moving the index by its bound:
// the top bound in float, then the truncated index held at 0 or above in integers, which also
// sends a value that is not a number to the first segment. Two operations fewer on each lookup's
// chain, of which a lone channel waits on several every step.
inline constexpr float kTopSegment = static_cast<float>(OV::DSP::AmpTables::kCurveLength - 1);

struct SegmentIndex {
    __m128i i;
    F4 f;
};

inline SegmentIndex segmentIndex(F4 r) noexcept
{
    const I4 t = reinterpret_cast<I4>(_mm_cvttps_epi32(_mm_min_ps(splat4(kTopSegment), r)));
    const I4 i = t > 0 ? t : I4{};
    return {reinterpret_cast<__m128i>(i), r - reinterpret_cast<F4>(_mm_cvtepi32_ps(reinterpret_cast<__m128i>(i)))};
}

// value + slope x f from loaded (value, slope) entries: lanes 0 and 1 from lo, 2 and 3 from hi.
inline F4 interpolate(__m128 lo, __m128 hi, F4 f) noexcept
{
    const F4 value = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    const F4 slope = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    return value + slope * f;
}

// The lookup rule on four lanes, each with its own table: one 8-byte load of (value, slope) each.
// The indices go to the general registers in four 32-bit moves: the pair's loop, short of general
// registers, is about 8 % slower with two 64-bit ones (as lookup3 takes them).
inline F4 lookup4(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    // The indices straight from the register (no store and reload on the signal's path), unsigned:
    // they are 0 or above, and a 32-bit move already widens them to the address.
    const auto i0 = static_cast<unsigned>(_mm_cvtsi128_si32(i));
    const auto i1 = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0x55)));
    const auto i2 = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0xAA)));
    const auto i3 = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0xFF)));
    const __m128 p0 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[0] + i0));
    const __m128 p01 = _mm_loadh_pi(p0, reinterpret_cast<const __m64*>(seg[1] + i1));
    const __m128 p2 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[2] + i2));
    const __m128 p23 = _mm_loadh_pi(p2, reinterpret_cast<const __m64*>(seg[3] + i3));
    return interpolate(p01, p23, f);
}

// The lookup rule on lanes 0 and 1 (lookup2) or 2 and 3 (lookup2Hi) only; the other two lanes of
// the result are not meaningful.
inline F4 lookup2(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    const auto i01 = static_cast<unsigned long long>(_mm_cvtsi128_si64(i));
    const __m128 p0 =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[0] + static_cast<unsigned>(i01)));
    const __m128 p01 = _mm_loadh_pi(p0, reinterpret_cast<const __m64*>(seg[1] + static_cast<unsigned>(i01 >> 32)));
    return interpolate(p01, p01, f);
}

// The lookup rule on lane 0 alone (lookup1) or on lanes 1 to 3 (lookup3Hi), lane 0 then 0; the
// other lanes of lookup1's result are not meaningful.
inline F4 lookup1(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    const __m128 p0 = _mm_loadl_pi(_mm_setzero_ps(),
                                   reinterpret_cast<const __m64*>(seg[0] + static_cast<unsigned>(_mm_cvtsi128_si32(i))));
    return interpolate(p0, p0, f);
}

inline F4 lookup3Hi(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    const auto i1 = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0x55)));
    const auto i23 = static_cast<unsigned long long>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const __m128 p01 = _mm_loadh_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[1] + i1));
    const __m128 p2 =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[2] + static_cast<unsigned>(i23)));
    const __m128 p23 = _mm_loadh_pi(p2, reinterpret_cast<const __m64*>(seg[3] + static_cast<unsigned>(i23 >> 32)));
    return interpolate(p01, p23, f);
}

// The lookup rule on lanes 0, 2 and 3 (lookup3) or 2 and 3 (lookup2Hi), for the lanes a lone
// channel reads: a load and a move fewer than the four-lane form (the mono switch about 1 %
// faster); the other lanes of the result are not meaningful. lookup3 takes the indices in two
// 64-bit moves: fewer transfers for a lone channel, which waits on them.
inline F4 lookup3(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    const auto i01 = static_cast<unsigned long long>(_mm_cvtsi128_si64(i));
    const auto i23 = static_cast<unsigned long long>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const __m128 p0 =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[0] + static_cast<unsigned>(i01)));
    const __m128 p2 =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[2] + static_cast<unsigned>(i23)));
    const __m128 p23 = _mm_loadh_pi(p2, reinterpret_cast<const __m64*>(seg[3] + static_cast<unsigned>(i23 >> 32)));
    return interpolate(p0, p23, f);
}

inline F4 lookup2Hi(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    const auto i23 = static_cast<unsigned long long>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
    const __m128 p2 =
        _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(seg[2] + static_cast<unsigned>(i23)));
    const __m128 p23 = _mm_loadh_pi(p2, reinterpret_cast<const __m64*>(seg[3] + static_cast<unsigned>(i23 >> 32)));
    return interpolate(p23, p23, f);
}

// A lone channel's one-lane lookups: the entry's value and slope each by a load of its own,
// broadcast to every lane, where the forms above load the pair at once and part it by shuffles.
// On the processor the benchmark runs on, a shuffle adds two cycles to the chain, and a load into
// a register's upper half two more than one into its lower half. Group 1's two triodes and the
// follower's gain triode and follower take these (effects_amp_ferrox_bench: the mono switch about
// 3 % faster); group 2's driver, the splitters and the power valves measured slower so. A lane
// holds value + slope x f at its own fraction: bit for bit the rule's lane.
inline F4 entryAt(const OV::DSP::AmpTables::Segment& e, F4 f) noexcept
{
    return splat4(e.fValue) + splat4(e.fSlope) * f;
}

// Lane 0 (lookupLane0) or lane 1 (lookupLane1) of the rule, in that lane; lookupLane1To0 gives
// lane 1's in every lane, so that the stage after it reads lane 0 without a shuffle.
inline F4 lookupLane0(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    return entryAt(seg[0][static_cast<unsigned>(_mm_cvtsi128_si32(i))], f);
}

inline unsigned laneIndex1(__m128i i) noexcept
{
    return static_cast<unsigned>(static_cast<unsigned long long>(_mm_cvtsi128_si64(i)) >> 32);
}

inline F4 lookupLane1(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    return entryAt(seg[1][laneIndex1(i)], f);
}

inline F4 lookupLane1To0(const OV::DSP::AmpTables::Segment* const* seg, F4 r) noexcept
{
    const auto [i, f] = segmentIndex(r);
    return entryAt(seg[1][laneIndex1(i)], splat4(f[1]));
}

} // namespace

BEffectFerrox::BEffectFerrox() noexcept = default;

float BEffectFerrox::coef(float pitch) const noexcept
{
    return std::min(1.0f, m_twoPiOverFs4 * noteHz(pitch));
}

void BEffectFerrox::fixValue(int i, float v) noexcept
{
    m_tb.targets[i] = v;
    m_tb.current[i] = v;
    m_tb.increments[i] = 0.0f;
}

void BEffectFerrox::Initialize(float rate)
{
    BEffectBase::Initialize(rate);
    m_tb = Toolbox{};

    m_stage1.setupTable(true, 0.442f, 84.1395111f, 0.00818181783f, false);
    m_stage2.setupTable(true, 0.555f, 5.30884457f, 0.0f, false);
    m_stage3.setupTable(true, 0.386f, 66.0693436f, 0.0f, false);
    m_stage4.setupTable(true, 2.29f, 1.0f, 0.0f, false);
    m_stage5.setupTable(true, 0.428f, 15.3108749f, 0.0127272727f, false);
    m_stage7.setupTable(true, 0.613f, 89.1250916f, 0.0f, false);
    m_splitter1.setupTable(true, 0.483f, 34.6736832f, 0.0f, false);
    m_splitter2.setupTable(true, 0.349f, 21.6271858f, 0.0f, false);
    m_powerTube.setupFixed(389, -0.13598633f, 650.48901f);

    m_g1.setLane(0, m_stage1);
    m_g1.setLane(1, m_stage5);
    m_g1.setLane(2, m_stage1);
    m_g1.setLane(3, m_stage5);
    m_fbGain1 = m_stage1.m_fFeedbackGain;
    m_fbGain5 = m_stage5.m_fFeedbackGain;
    m_g2.setLane(0, m_stage7);
    m_g2.setLane(1, m_stage3);
    m_g2.setLane(2, m_splitter1);
    m_g2.setLane(3, m_splitter2);
    m_g3.setLane(0, m_stage2);
    m_g3.setLane(1, m_stage4);
    m_g3.setLane(2, m_powerTube);
    m_g3.setLane(3, m_powerTube);

    fixValue(20, 0.88f);
    fixValue(kToneFade, 1.0f);
    fixValue(kDriveFade, 1.0f);
    fixValue(21, 1.0f);

    SetSampleRate(rate);
    for (Channel& ch : m_ch) {
        ch.rippleIncrement = 100.0f * m_invFs4;
        ch.ripplePeak = kRestPeak;
    }
    computeBias();
    setParamResponse(0.5f);
    m_treble = m_mid = 0.5f;
    m_bass = m_master = 0.5f;
    m_logBass = logPot(m_bass);
    m_logMaster = logPot(0.8f * m_master);
    m_redesignTone = true;
    setParamPreampOverdrive(0.5f);
    m_tb.jumpToTargets();
    sampleRate = rate;
    Reset();
}

void BEffectFerrox::UpdateSampleRate(float rate)
{
    sampleRate = rate;
    SetSampleRate(rate);
}

void BEffectFerrox::SetSampleRate(float rate) noexcept
{
    const float fs = rate > 0.0f ? rate : 44100.0f;
    m_fs4 = 4.0f * fs;
    m_invFs4 = 1.0f / m_fs4;
    m_twoPiOverFs4 = static_cast<float>(2.0 * M_PI / static_cast<double>(m_fs4));
    m_tb.setRampTime(0.02f, m_fs4, 4 * kControlStepFrames);

    m_kFeedbackLowFixed = F4{coef(50.0f), 0.0f, coef(-11.0f), 1.0f};
    m_kShelfHigh0 = coef(150.0f);
    m_kStageLowB = F4{coef(132.5f), coef(88.0f), coef(131.4f), coef(132.5f)};
    m_kStageLowC = F4{coef(139.8f), coef(120.0f), coef(123.0f), coef(123.0f)};

    fixValue(7, coef(126.0f));
    fixValue(11, coef(61.0f));
    fixValue(15, dB(11.8f) - 1.0f);
    fixValue(19, dB(-10.0f) - 1.0f);

    m_coupling = makeCouplingNet(m_fs4);
    m_normal = makeNormalNet(m_fs4);
    m_gridNet = makeGridNet(2.0f * m_fs4);
    m_driverNet = makeDriverNet(m_fs4);

    m_logNormal = logPot(m_preNormal);
    setValue(1, m_logNormal);
    for (Channel& ch : m_ch)
        ch.rippleIncrement = 100.0f * m_invFs4;
    setParamResponse(m_response);
    setToneStack();
    setStage3LP6();
    setFBKPFilters();
    computeBias();
}

void BEffectFerrox::computeBias() noexcept
{
    m_powerBias = (-0.11227364f * m_ch[0].ripplePeak * m_biasFactor - 68.9f) * m_powerTube.m_fInputGain;
}

void BEffectFerrox::setParamResponse(float r) noexcept
{
    m_response = r;
    const float s = 48.0f * r - 24.0f;
    m_supplyPitch = s;
    m_kSupply = F4{coef(s + 2.5f), coef(s - 61.0f), coef(s - 49.0f), coef(s - 49.0f)};
    m_kCharge = 1000.0f * dB(0.5f * s - 7.0f) * m_invFs4;
    m_kDischarge = -1000.0f * dB(0.5f * s - 46.0f) * m_invFs4;
}

void BEffectFerrox::setParamPreampOverdrive(float v) noexcept
{
    if (v == m_preOverdrive)
        return;
    m_preOverdrive = v;
    m_logOverdrive = logPot(v);
    const ShelfDesign shelf = inputShelf(v);
    setValue(6, coef(shelf.pitch));
    setValue(18, dB(shelf.gainDb) - 1.0f);
    m_redesignDrive = true;
}

void BEffectFerrox::setFBKPFilters() noexcept
{
    const FeedbackDesign f = feedbackDesign(m_presence, m_depth);
    setValue(8, coef(f.presencePitch));
    setValue(12, dB(f.presenceGainDb) - 1.0f);
    setValue(10, coef(f.lp14Pitch));
    setValue(14, dB(f.lp14GainDb) - 1.0f);
    setValue(0, coef(f.lp15Pitch));
    setValue(9, coef(f.lp16Pitch));
    setValue(13, dB(f.lp16GainDb) - 1.0f);
    setValue(17, -dB(f.compGainDb - 21.96f));
}

void BEffectFerrox::setToneStack() noexcept
{
    m_toneStackOld = m_toneStack;
    for (Channel& ch : m_ch) {
        ch.toneStackOld = ch.toneStack;
        ch.toneStack = Filter4State{};
    }
    m_toneStack = bilinear4(toneStackAnalog(m_treble, m_mid, m_logBass, m_logMaster), 2.0 * static_cast<double>(m_fs4));
    m_tb.current[kToneFade] = 0.0f;
    setValue(kToneFade, 1.0f);
}

void BEffectFerrox::setStage3LP6() noexcept
{
    m_driveLowpassOld = m_driveLowpass;
    for (Channel& ch : m_ch) {
        ch.driveLowpassOld = ch.driveLowpass;
        ch.driveLowpass = Filter4State{};
    }
    m_driveLowpass = bilinear4(driveLowpassAnalog(m_logOverdrive), 2.0 * static_cast<double>(m_fs4));
    m_tb.current[kDriveFade] = 0.0f;
    setValue(kDriveFade, 1.0f);
}

void BEffectFerrox::SetFerrox(bool channelSwitch, float preAmpNormal, float preAmpOverdrive, float bass, float mid,
                              float treble, float master, float presence, float depth, bool mono) noexcept
{
    m_values = Values{channelSwitch, preAmpNormal, preAmpOverdrive, bass, mid, treble, master, presence, depth, mono};
    coefficientsChanged = true;
    m_mono = mono;
    m_overdrive = channelSwitch;
    setValue(22, channelSwitch ? kOverdriveGain : 0.0f);
    setValue(23, channelSwitch ? 0.0f : 1.0f);
    m_preNormal = preAmpNormal;
    m_logNormal = logPot(preAmpNormal);
    setValue(1, m_logNormal);
    setParamPreampOverdrive(preAmpOverdrive);
    if (bass != m_bass) {
        m_bass = bass;
        m_logBass = logPot(bass);
        m_redesignTone = true;
    }
    if (mid != m_mid) {
        m_mid = mid;
        m_redesignTone = true;
    }
    if (treble != m_treble) {
        m_treble = treble;
        m_redesignTone = true;
    }
    if (master != m_master) {
        m_master = master;
        m_logMaster = logPot(0.8f * master);
        m_redesignTone = true;
    }
    m_presence = presence;
    setFBKPFilters();
    m_depth = depth;
    setFBKPFilters();
}

void BEffectFerrox::Reset()
{
    BEffectBase::Reset();
    setToneStack();
    setStage3LP6();
    // The designs above stand for the stored controls: nothing is left to redesign.
    m_redesignTone = false;
    m_redesignDrive = false;
    m_tb.jumpToTargets();
    m_tb.startFlag = true;
    for (Channel& ch : m_ch) {
        const float increment = ch.rippleIncrement, peak = ch.ripplePeak;
        ch = Channel{};
        ch.rippleIncrement = increment;
        ch.ripplePeak = peak;
        const float q = peak / kRestPeak;
        ch.reservoir = 432.00635f * q;
        ch.ripplePhase = -0.306258f;
        ch.supplyN = 454.6397f * q;
        ch.supplyB = q * F4{-3.295084f, 343.95084f, 318.98608f, 325.86511f};
        ch.supplyRecip = 1.0f / ch.supplyB;
    }
    m_tail = 0;
}

void BEffectFerrox::CopyCoefficients(BSoundObj* from)
{
    if (from == nullptr || from == this || typeid(*from) != typeid(*this))
        return;
    BEffectBase::CopyCoefficients(from);
    const auto* other = static_cast<const BEffectFerrox*>(from);
    for (int i = 0; i < Toolbox::kLanes; ++i)
        if (i != kDriveFade && i != kToneFade)
            m_tb.targets[i] = other->m_tb.targets[i];
    m_tb.startFlag = true;
    // Every copy redesigns from what it takes itself: a template feeds many voices, and a mark
    // handed over from it would reach only the first of them.
    if (other->m_bass != m_bass || other->m_mid != m_mid || other->m_treble != m_treble ||
        other->m_master != m_master)
        m_redesignTone = true;
    if (other->m_preOverdrive != m_preOverdrive)
        m_redesignDrive = true;
    m_values = other->m_values;
    m_mono = other->m_mono;
    m_preNormal = other->m_preNormal;
    m_logNormal = other->m_logNormal;
    m_preOverdrive = other->m_preOverdrive;
    m_logOverdrive = other->m_logOverdrive;
    m_overdrive = other->m_overdrive;
    m_bass = other->m_bass;
    m_logBass = other->m_logBass;
    m_logMaster = other->m_logMaster;
    m_mid = other->m_mid;
    m_treble = other->m_treble;
    m_master = other->m_master;
    m_presence = other->m_presence;
    m_depth = other->m_depth;
}

void BEffectFerrox::SetHasSignal(bool signal)
{
    BEffectBase::SetHasSignal(signal);
    if (signal)
        m_tail = kTailFrames;
}

bool BEffectFerrox::GetHasSignal() const
{
    return BEffectBase::GetHasSignal() || m_tail > 0;
}

void BEffectFerrox::Process(BProcessData& data, bool replace)
{
    if (blockSize <= 0)
        return;
    ProcessFrame(data, replace);
    if (!hasSignal)
        m_tail = std::max(0, m_tail - blockSize);
}

void BEffectFerrox::onControlRate() noexcept
{
    if (m_redesignTone && m_tb.increments[kToneFade] == 0.0f) {
        m_redesignTone = false;
        setToneStack();
    }
    if (m_redesignDrive && m_tb.increments[kDriveFade] == 0.0f) {
        m_redesignDrive = false;
        setStage3LP6();
    }
    m_tb.onControlRate();
}

void BEffectFerrox::FrameControlStep(int) noexcept
{
    onControlRate();
}

void BEffectFerrox::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept
{
    ProcessInt(data, offset, frames);
}

void BEffectFerrox::ProcessInt(BProcessData& data, int offset, int count) noexcept
{
    const int inChannels = EffectChannelsIn();
    const int outChannels = EffectChannelsOut();
    if (outChannels <= 0)
        return;
    const auto bytes = sizeof(float) * static_cast<std::size_t>(count);
    if (m_mono) {
        float* mono = data.ScratchChannel(0) + offset;
        std::memset(mono, 0, bytes);
        const float scale = inChannels > 0 ? 1.0f / static_cast<float>(inChannels) : 0.0f;
        for (int c = 0; c < inChannels; ++c)
            if (const float* in = srcBuf[c])
                for (int f = 0; f < count; ++f)
                    mono[f] += in[offset + f] * scale;
        Channel* const one[1] = {&m_ch[0]};
        float* const io[1] = {mono};
        run(one, m_tb, io, count, false);
        for (int c = 1; c < outChannels; ++c)
            std::memcpy(data.ScratchChannel(c) + offset, mono, bytes);
        return;
    }
    for (int c = 0; c < outChannels; ++c) {
        float* out = data.ScratchChannel(c) + offset;
        const float* in = c < inChannels ? srcBuf[c] : nullptr;
        if (in != nullptr)
            std::memcpy(out, in + offset, bytes);
        else
            std::memset(out, 0, bytes);
    }
    // Channels in pairs: one loop over two independent circuits lets the processor overlap them.
    // Every pair but the last runs on a private copy of the toolbox, so that all see the same ramp.
    int c = 0;
    for (; c + 1 < outChannels; c += 2) {
        Channel* const pair[2] = {&m_ch[c], &m_ch[c + 1]};
        float* const io[2] = {data.ScratchChannel(c) + offset, data.ScratchChannel(c + 1) + offset};
        if (c + 2 < outChannels) {
            Toolbox copy = m_tb;
            run(pair, copy, io, count, true);
        } else {
            run(pair, m_tb, io, count, true);
        }
    }
    if (c < outChannels) {
        Channel* const one[1] = {&m_ch[c]};
        float* const io[1] = {data.ScratchChannel(c) + offset};
        run(one, m_tb, io, count, false);
    }
}

namespace {

// The stage constants of the sub-step loop in one block, the most read first: the first 256 bytes
// are what nearBase reaches with 1-byte offsets. The fractions count from each table's first
// segment (see segmentIndex).
struct LoopConstants {
    F4 g1gain, g1frac, g2gain, g2frac, g3gain, g3frac;
    F4 g3add, g3in, g3outScale, kStageLowB, kStageLowC, kSupply, kfl0;
    // The feedback and shelf low-passes' coefficients with their smoothed lanes, for a steady pair.
    F4 kflSteady, kshSteady;
    // The networks' coefficients and the pot terms, which a steady pair reads from here, not from
    // registers it is short of (with the coupling network's form below about 1 % slower otherwise).
    CouplingNet cn;
    NormalNet nn;
    DriverPot pot;
};

// p again, through a register the compiler cannot trace, taken anew at every sub-step. Constants
// the loop reads that way stay memory operands of the instructions that use them: otherwise the
// compiler hoists them out of the loop, and, short of registers, spills them to a 4.5 KB frame
// that only 4-byte offsets reach, a longer instruction for every use (the pair's loop of 6.5 KB
// became faster by a tenth to a fifth in the benchmark, the lone channel's unchanged). The
// register points 128 bytes in, so that 1-byte offsets reach the first 256 bytes. Each sub-step
// takes it from the fixed address, not from the previous sub-step's pointer: a pointer carried
// from one sub-step to the next is one more value that a pair, short of general registers, kept
// in a stack slot, loaded and stored back every sub-step (effects_amp_ferrox_bench: the pair
// about 1.3 % faster with the insert of group 1's input below).
template <class T>
inline __attribute__((always_inline)) const T* nearBase(const T* p) noexcept
{
    const char* b = reinterpret_cast<const char*>(p) + 128;
    asm("" : "+r"(b));
    return reinterpret_cast<const T*>(b - 128);
}

// The circuit state of one channel while a chunk runs: the vectors and the lanes that are
// written one by one are kept apart, so that no vector is read back right after a lane of it
// was stored.
struct Work {
    // The channel's parts that stay in memory (filter histories, the oversampler): a local copy
    // apart from the values below, so that those can all live in registers.
    BEffectFerrox::Channel& c;
    F4 feedbackLow, shelfLow, shelfHigh, stageLowB, stageLowC, gridNet, driverNet, recip;
    // The supply nodes M1..M3 in lanes 1-3 and the choke term apart: in one register, as the
    // channel stores them, every stage that reads a node would wait for the choke term, and so
    // for the valve currents of the step before (the whole stage chain once more in each step).
    F4 nodes;
    float choke;
    // Group 2's driver (lane 0 of the channel's stageLowB) apart from its other lanes, which the
    // driver networks read: those then do not wait for the mixer's chain.
    F4 driverLow;
    // The normal-channel network's x[n-1], x[n-2], y[n-1], y[n-2]: a pair keeps them apart, which
    // saves it the moves between lanes (effects_amp_ferrox_bench: the pair about 2.5 % faster); a
    // lone channel in one register (apart, the mono switch about 3 % slower).
    F4 net;
    float nx1, nx2, ny1, ny2;
    // Paths 0, 2 and 3 (the follower, stage 1 and the normal triode outputs) are lanes 1, 0 and 0 of
    // stageLowC and shelfHigh, which only the stages that set them change: read there, not held twice.
    float supplyN, aux, fb0, fb1, fb2, feed0, feed2, path1;
    float cx1, cy1, phase, reservoir, phaseStep, peak;
    // Values that cross the phases of one step.
    // inMix: the input stage's and the mixer's grid currents; cathodes: their cathode feeds (lanes 0
    // and 1 of each, the others not read).
    F4 inMix{}, cathodes{};
    float y = 0.0f, pin = 0.0f, i1 = 0.0f, a1 = 0.0f;
    float x3 = 0.0f, z = 0.0f, y2 = 0.0f, ia = 0.0f, ib = 0.0f;

    explicit Work(BEffectFerrox::Channel& ch) noexcept
        : c(ch), feedbackLow(ch.feedbackLow), shelfLow(ch.shelfLow), shelfHigh(ch.shelfHigh),
          stageLowB(ch.stageLowB), stageLowC(ch.stageLowC), gridNet(ch.gridNet), driverNet(ch.driverNet),
          recip(ch.supplyRecip), nodes(ch.supplyB), choke(ch.supplyB[0]), driverLow(ch.stageLowB),
          net(F4{ch.normalNet[0], ch.normalNet[1], ch.normalNet[2], ch.normalNet[3]}), nx1(ch.normalNet[0]),
          nx2(ch.normalNet[1]), ny1(ch.normalNet[2]), ny2(ch.normalNet[3]), supplyN(ch.supplyN),
          aux(ch.driverNetAux),
          fb0(ch.feedback[0]), fb1(ch.feedback[1]), fb2(ch.feedback[2]), feed0(ch.feeds[0]),
          feed2(ch.feeds[2]),
          path1(ch.paths[1]), cx1(ch.couplingNet[0]),
          cy1(ch.couplingNet[1]), phase(ch.ripplePhase), reservoir(ch.reservoir), phaseStep(ch.rippleIncrement),
          peak(ch.ripplePeak)
    {
    }

    void store(BEffectFerrox::Channel& ch, bool pair) noexcept
    {
        c.feedbackLow = feedbackLow;
        c.shelfLow = shelfLow;
        c.shelfHigh = shelfHigh;
        c.stageLowB = _mm_move_ss(stageLowB, driverLow);
        c.stageLowC = stageLowC;
        c.gridNet = gridNet;
        c.driverNet = driverNet;
        c.supplyB = _mm_move_ss(nodes, _mm_set_ss(choke));
        c.supplyRecip = recip;
        c.supplyN = supplyN;
        c.driverNetAux = aux;
        c.feedback = F4{fb0, fb1, fb2, 0.0f};
        c.feeds = F4{kToneStackFeed * driverLow[0], 0.0f, feed2, 0.0f};
        c.paths = F4{stageLowC[1], path1, shelfHigh[0], stageLowC[0]};
        c.couplingNet[0] = cx1;
        c.couplingNet[1] = cy1;
        if (!pair) {
            nx1 = net[0];
            nx2 = net[1];
            ny1 = net[2];
            ny2 = net[3];
        }
        c.normalNet[0] = nx1;
        c.normalNet[1] = nx2;
        c.normalNet[2] = ny1;
        c.normalNet[3] = ny2;
        c.ripplePhase = phase;
        c.reservoir = reservoir;
        ch = c;
    }
};

} // namespace

template <int N, bool kSteady>
inline __attribute__((always_inline)) void BEffectFerrox::processChannels(Channel* const* chs, Toolbox& tb,
                                                                      float* const* io, int count) noexcept
{
    using OV::DSP::AmpTables::Segment;
    // The segments of this object's own tables (a voice's byte copy must not read the template's),
    // found from tp at each lookup. A pair keeps the seven segment addresses in registers; a lone
    // channel reads through nearBase(this) with the tables' offsets, one register in place of
    // seven for the values its chain waits on (its frame about 1.5 % faster).
    const BEffectFerrox* tp = this;
    F4 V[6], inc[6];
    for (int k = 0; k < 6; ++k) {
        V[k] = load4(tb.current + 4 * k);
        inc[k] = load4(tb.increments + 4 * k);
    }
    const LoopConstants lc{load4(m_g1.gain),
                           load4(m_g1.fraction) - load4(m_g1.lo),
                           load4(m_g2.gain),
                           load4(m_g2.fraction) - load4(m_g2.lo),
                           load4(m_g3.gain),
                           load4(m_g3.fraction) - load4(m_g3.lo),
                           F4{0.0f, 0.0f, m_powerBias, m_powerBias},
                           F4{1.0f, 259.7893f, 1.0f, 1.0f},
                           F4{0.0f, 0.0f, kPowerOutputScale, kPowerOutputScale},
                           m_kStageLowB,
                           m_kStageLowC,
                           m_kSupply,
                           m_kFeedbackLowFixed,
                           F4{m_kFeedbackLowFixed[0], V[0][0], m_kFeedbackLowFixed[2], m_kFeedbackLowFixed[3]},
                           F4{m_kShelfHigh0, V[1][1], V[1][2], V[1][3]},
                           m_coupling,
                           m_normal,
                           driverPot(m_driverNet, V[0][1])};
    // Read through nearBase in the loop, like the networks and the two filter designs below.
    const LoopConstants* kp = &lc;
    const GridNet* gnp = &m_gridNet;
    const DriverNet* dnp = &m_driverNet;
    const Digital4* tsp = &m_toneStack;
    const Digital4* dlp = &m_driveLowpass;
    const float kc = m_kCharge, kd = m_kDischarge;
    const bool ramping = !kSteady && tb.active;
    const bool toneFading = !kSteady && tb.increments[kToneFade] != 0.0f;
    const bool driveFading = !kSteady && tb.increments[kDriveFade] != 0.0f;

    DriverPot pot = driverPot(m_driverNet, V[0][1]);
    // A lone channel forms the feedback and shelf low-passes' coefficients with their smoothed
    // lanes anew only while the values ramp; a pair, short of registers, in every step while they
    // ramp and from the loop's constants while steady (effects_amp_ferrox_bench: the pair about
    // 0.7 % faster).
    F4 kflLone = m_kFeedbackLowFixed, kshLone = F4{m_kShelfHigh0, V[1][1], V[1][2], V[1][3]};
    kflLone[1] = V[0][0];
    const CouplingNet loneCn = m_coupling;
    const NormalNet loneNn = m_normal;
    const float kShelfHigh0 = m_kShelfHigh0;
    const float fbGain1 = m_fbGain1, fbGain5 = m_fbGain5;
    const F4 one = splat4(1.0f), two = splat4(2.0f);
    // A lone channel's gain triode output (lane 1 of the step's stageLowB) and its follower's
    // (lane 1 of stageLowC), taken apart from the four-lane forms (see phaseD). Their low-passes
    // and the follower's network run on registers of their own, lane 1 as in the shared ones: a
    // lane read from a shared register waits for the slowest lane written into it (the driver,
    // the power valves), and the follower's chain would wait for those of the step before. The
    // shared registers' lanes 1 are not kept up in the loop, so that the driver networks do not
    // wait for the gain triode (see phaseP); the chunk's end stores these in their place.
    F4 loneGain{};
    // A lone channel's coupling network output in every lane (see phaseI); a pair has none.
    struct NoValue {};
    std::conditional_t<N == 1, F4, NoValue> loneZ{};
    float loneFollower = chs[0]->stageLowC[1], nextFollower = loneFollower;
    F4 gainLow = chs[0]->stageLowB, followerNet = chs[0]->driverNet, followerLow = chs[0]->stageLowC;

    // One sub-step of one channel in phases. A pair of channels runs phase by phase, so that
    // the processor finds the other channel's independent work close by while one waits on its
    // chain; the values that cross a phase are kept in Work.
    auto phaseA = [&](Work& w) __attribute__((always_inline)) {
        // 2. Tone stack on the driver output of the previous step.
        // A pair, short of registers, computes the feed again from the low-pass; one channel keeps it.
        const float feed0 = N == 2 ? kToneStackFeed * w.driverLow[0] : w.feed0;
        w.y = runFilter4(*tsp, w.c.toneStack, feed0);
        if (toneFading) {
            const float yo = runFilter4(m_toneStackOld, w.c.toneStackOld, feed0);
            w.y = yo + V[4][0] * (w.y - yo);
        }
    };
    auto phaseH = [&](Work& w) __attribute__((always_inline)) {
        const float y = w.y;
        // 3. Feedback loop: cathode low-pass, LP15, the DC estimate; then the shelves.
        const float dcOld = w.feedbackLow[2];
        F4 kfl = kflLone;
        if constexpr (N == 2 && kSteady) {
            kfl = kp->kflSteady;
        } else if constexpr (N == 2) {
            kfl = kp->kfl0;
            kfl[1] = V[0][0];
        }
        const float d = w.fb2 - dcOld;
        const float shelfOld0 = w.shelfLow[0];
        const float yP = y + V[3][0] * (y - shelfOld0);
        // The lanes that the input triode's cathode, LP15 and the mixer's shelf read are
        // updated apart from the lanes that wait for the last output (the DC estimate) and for
        // the tone stack, so that group 1 and the phase inverter's feed do not wait for those:
        // the phase inverter's feed then waits for the output of two steps before, not of the
        // last (effects_amp_ferrox_bench: a lone channel about 1.5 % faster, a pair about 2 %).
        // Each lane takes the same operations as in one update.
        F4 flEarly = w.feedbackLow, flLate = w.feedbackLow;
        flEarly += kfl * (F4{w.fb0, w.fb1, w.fb1, 0.0f} - flEarly);
        flLate += kfl * (F4{w.fb0, w.fb1, w.fb2, 0.0f} - flLate);
        w.feedbackLow = __builtin_shufflevector(flEarly, flLate, 0, 1, 6, 3);
        w.cathodes = flEarly;
        const float lp15 = flEarly[1];
        F4 slEarly = w.shelfLow, slLate = w.shelfLow;
        slEarly += V[2] * (F4{lp15, lp15, w.feed2, w.feed2} - slEarly);
        slLate += V[2] * (F4{y, lp15, d, w.feed2} - slLate);
        w.shelfLow = __builtin_shufflevector(slLate, slEarly, 0, 5, 2, 7);
        w.fb1 = d + V[3][2] * slLate[2];
        const float b = lp15 + V[3][1] * slEarly[1];
        w.cathodes[1] = w.feed2 + V[3][3] * slEarly[3];
        w.pin = yP + b;

    };
    // A lone channel's phaseH in two, the same operations for every lane it keeps: first what the
    // phase inverter's feed reads, then, after the splitters' lookup (see subStep), the lanes that
    // wait for the last output. The early lanes cross in `ahead`, the second work record (see
    // phaseN). flLate's lanes other than the DC estimate's are flEarly's, and its difference there
    // is d: one multiply-add in place of the vector. Lanes 2 and 3 of flEarly and 0 and 2 of slEarly
    // are not read (phaseHLate sets flEarly's DC estimate, and the pair's update makes lane 3 zero
    // again): their inputs are whatever takes the fewest moves.
    auto phaseHPin = [&](Work& w, Work& ahead) __attribute__((always_inline)) {
        const float y = w.y;
        const float shelfOld0 = w.shelfLow[0];
        const float yP = y + V[3][0] * (y - shelfOld0);
        F4 flEarly = w.feedbackLow;
        flEarly += kflLone * (F4{w.fb0, w.fb1, w.fb0, w.fb1} - flEarly);
        const float lp15 = flEarly[1];
        F4 slEarly = w.shelfLow;
        slEarly += V[2] * (__builtin_shufflevector(flEarly, F4{w.feed2}, 0, 1, 2, 4) - slEarly);
        const float b = lp15 + V[3][1] * slEarly[1];
        w.pin = yP + b;
        ahead.feedbackLow = flEarly;
        ahead.shelfLow = slEarly;
    };
    auto phaseHLate = [&](Work& w, const Work& ahead) __attribute__((always_inline)) {
        const float y = w.y;
        const float dcOld = w.feedbackLow[2];
        const float d = w.fb2 - dcOld;
        const F4 flEarly = ahead.feedbackLow, slEarly = ahead.shelfLow;
        const float lp15 = flEarly[1];
        F4 fl = flEarly;
        fl[2] = dcOld + kflLone[2] * d;
        w.feedbackLow = fl;
        w.cathodes = flEarly;
        F4 slLate = w.shelfLow;
        slLate += V[2] * (F4{y, lp15, d, w.feed2} - slLate);
        w.shelfLow = __builtin_shufflevector(slLate, slEarly, 0, 5, 2, 7);
        w.fb1 = d + V[3][2] * slLate[2];
        w.cathodes[1] = w.feed2 + V[3][3] * slEarly[3];
    };
    auto phaseB = [&](Work& w, float x) __attribute__((always_inline)) {
        // 4. Grid networks of the input stage, the two mixer paths and the phase inverter. A lone
        // channel runs the phase inverter's apart, so that its input stage does not wait for the
        // feedback loop's signal; for a pair the two networks' instructions cost more than that
        // wait, and it runs all four in one (effects_amp_ferrox_bench: the pair about 4 % faster).
        const float follower = N == 1 ? loneFollower : w.stageLowC[1];
        F4 iA;
        if constexpr (N == 2) {
            iA = V[5] * runGridNet(*gnp, F4{x, w.pin, follower, w.path1}, w.gridNet);
            w.i1 = iA[1];
        } else {
            F4 sA = w.gridNet, sB = w.gridNet;
            iA = V[5] * runGridNet(*gnp, F4{x, 0.0f, follower, w.path1}, sA);
            const F4 iB = V[5] * runGridNet(*gnp, splat4(w.pin), sB);
            w.gridNet = _mm_move_ss(_mm_shuffle_ps(sB, sA, _MM_SHUFFLE(3, 2, 1, 0)), sA);
            w.i1 = iB[1];
        }
        // Lane 0 the input stage's current, lane 1 the mixer's, put in by one insert: group 1
        // waits for it (a broadcast and a permute before).
        w.inMix = iA;
        w.inMix[1] = iA[2] + iA[3];
    };
    auto phaseI = [&](Work& w) __attribute__((always_inline)) {
        // 5. Group 1: input triode and channel mixer triode, with their cathode feeds.
        const F4 M = w.nodes, R = w.recip;
        const F4 r1 = kp->g1frac + kp->g1gain * w.inMix * F4{R[2], R[1], R[2], R[1]} + w.cathodes;
        const Segment* const g1seg[4] = {tp->m_stage1.m_aSegments, tp->m_stage5.m_aSegments,
                                         tp->m_stage1.m_aSegments, tp->m_stage5.m_aSegments};
        // Lanes 2 and 3 are not read: two lookups, not four; a lone channel's one lane each.
        float t1, t5;
        if constexpr (N == 1) {
            t1 = lookupLane0(g1seg, r1)[0];
            loneZ = lookupLane1To0(g1seg, r1);
            t5 = loneZ[0];
        } else {
            const F4 t15 = lookup2(g1seg, r1);
            t1 = t15[0];
            t5 = t15[1];
        }
        w.fb0 = fbGain1 * t1;
        w.feed2 = fbGain5 * t5;
        w.a1 = M[2] * t1;
        // The coupling network as soon as its input is looked up: t5 times b0·M1, which does not
        // wait for the lookup, plus the history's terms, one multiply-add after the lookup on the
        // chain that group 2's driver waits for (effects_amp_ferrox_bench: the mono switch about
        // 3 % faster). Its rounding is not b0·(M1·t5)'s: pair and lone channel both take it.
        const CouplingNet& cn = N == 2 && kSteady ? kp->cn : loneCn;
        if constexpr (N == 1) {
            // In every lane, as t5 is, so that group 2's driver reads lane 0 without an insert
            // that zeroes the others first (effects_amp_ferrox_bench: the mono switch about 0.3 %
            // faster; the same bits).
            const float history = cn.b1 * w.cx1 + cn.a * w.cy1;
            loneZ = loneZ * splat4(cn.b0 * M[1]) + splat4(history);
            w.z = loneZ[0];
        } else {
            w.z = t5 * (cn.b0 * M[1]) + (cn.b1 * w.cx1 + cn.a * w.cy1);
        }
        w.cx1 = M[1] * t5;
        w.cy1 = w.z;

    };
    auto phaseC = [&](Work& w) __attribute__((always_inline)) {
        // 6. Stage 1 output low-pass, the input treble shelf and the normal channel's shelf.
        const float shOld2 = w.shelfHigh[2], shOld3 = w.shelfHigh[3];
        const F4 ksh = N == 1 ? kshLone : kSteady ? kp->kshSteady : F4{kShelfHigh0, V[1][1], V[1][2], V[1][3]};
        const float path2 = w.shelfHigh[0], path3 = w.stageLowC[0];
        w.shelfHigh += ksh * (F4{w.a1, w.path1, path2, path3} - w.shelfHigh);
        if constexpr (N == 2)
            w.x3 = path2 + V[4][2] * (path2 - shOld2);
        const float x4 = path3 + V[4][3] * (path3 - shOld3);

        // 7. Normal-channel network (the coupling network's output came with group 1).
        const NormalNet& nn = N == 2 && kSteady ? kp->nn : loneNn;
        float wn;
        if constexpr (N == 2) {
            wn = nn.b0 * x4 + nn.b1 * w.nx1 + nn.b2 * w.nx2 - nn.a1 * w.ny1 - nn.a2 * w.ny2;
            w.nx2 = w.nx1;
            w.nx1 = x4;
            w.ny2 = w.ny1;
            w.ny1 = wn;
        } else {
            const F4 ns = w.net;
            wn = nn.b0 * x4 + nn.b1 * ns[0] + nn.b2 * ns[1] - nn.a1 * ns[2] - nn.a2 * ns[3];
            w.net = F4{x4, ns[0], wn, ns[2]};
        }
        w.path1 = wn;
    };
    auto phaseG = [&](Work& w) __attribute__((always_inline)) {
        w.y2 = runFilter4(*dlp, w.c.driveLowpass, w.x3);
        if (driveFading) {
            const float yo = runFilter4(m_driveLowpassOld, w.c.driveLowpassOld, w.x3);
            w.y2 = yo + V[0][2] * (w.y2 - yo);
        }

    };
    auto phaseD = [&](Work& w) __attribute__((always_inline)) {
        // 8. Group 2: the tone-stack driver alone, and apart from it the overdrive gain triode and
        // the phase inverter, so that the driver networks and the power loop do not wait for the
        // mixer's chain nor that for them.
        const F4 M = w.nodes, R = w.recip;
        const F4 m2 = F4{M[1], M[3], M[1], M[1]};
        const F4 k2 = F4{R[1], R[3], R[1], R[1]} * kp->g2gain;
        const Segment* const g2seg[4] = {tp->m_stage7.m_aSegments, tp->m_stage3.m_aSegments,
                                         tp->m_splitter1.m_aSegments, tp->m_splitter2.m_aSegments};
        F4 zIn;
        if constexpr (N == 1)
            zIn = loneZ;
        else
            zIn = F4{w.z, 0.0f, 0.0f, 0.0f};
        const F4 tA = lookup1(g2seg, zIn * k2 + kp->g2frac);
        w.driverLow += kp->kStageLowB * (tA * m2 - w.driverLow);
        if constexpr (N == 1) {
            w.feed0 = kToneStackFeed * w.driverLow[0];
        } else {
            const F4 tB = lookup3Hi(g2seg, F4{0.0f, w.y2, w.i1, w.i1} * k2 + kp->g2frac);
            w.stageLowB += kp->kStageLowB * (tB * m2 - w.stageLowB);
        }
    };
    // A lone channel's phase inverter into group 2 (the splitters), apart from phaseD (see the
    // lone channel's order in subStep).
    auto phaseP = [&](Work& w) __attribute__((always_inline)) {
        const F4 M = w.nodes, R = w.recip;
        const F4 m2 = F4{M[1], M[3], M[1], M[1]};
        const F4 k2 = F4{R[1], R[3], R[1], R[1]} * kp->g2gain;
        const Segment* const g2seg[4] = {tp->m_stage7.m_aSegments, tp->m_stage3.m_aSegments,
                                         tp->m_splitter1.m_aSegments, tp->m_splitter2.m_aSegments};
        // Lanes 2 and 3 are read: the gain triode's lane is gainLow's (phaseY), not put in here.
        const F4 tB = lookup2Hi(g2seg, splat4(w.i1) * k2 + kp->g2frac);
        w.stageLowB += kp->kStageLowB * (tB * m2 - w.stageLowB);
    };
    auto phaseF = [&](Work& w) __attribute__((always_inline)) {
        const F4 M = w.nodes, R = w.recip;
        // 9. Driver networks: normal-channel pot, overdrive follower grid, power grids.
        const F4 jn = runDriverNet(*dnp, w.stageLowB * F4{0.0f, 0.4216965f, 1.0f, 1.0f} + F4{w.x3, 0, 0, 0},
                                   N == 2 && kSteady ? kp->pot : pot, w.driverNet, w.aux);

        // 10. Group 3: normal-channel triode, overdrive follower, power valves.
        const float grid = kSupplyIntoGrids * w.supplyN;
        const F4 r3 = ((jn * kp->g3in + F4{0.0f, 0.0f, grid, grid}) * kp->g3gain + kp->g3add) *
                          F4{R[2], R[3], kPowerInputScale, kPowerInputScale} +
                      kp->g3frac;
        const Segment* const g3seg[4] = {tp->m_stage2.m_aSegments, tp->m_stage4.m_aSegments,
                                         tp->m_powerTube.m_aSegments, tp->m_powerTube.m_aSegments};
        // A lone channel's lane 1 (the follower) comes from phaseY.
        F4 t3;
        if constexpr (N == 1)
            t3 = lookup3(g3seg, r3);
        else
            t3 = lookup4(g3seg, r3);
        const F4 m3 = F4{M[2], M[3], 0.0f, 0.0f} + kp->g3outScale;
        w.stageLowC += kp->kStageLowC * (t3 * m3 - w.stageLowC);
        w.ia = w.stageLowC[2];
        w.ib = w.stageLowC[3];

    };
    auto phaseY = [&](Work& w) __attribute__((always_inline)) {
        // A lone channel looks up its gain triode (lane 1 of group 2) once more on its own, and
        // runs the follower's network and triode from it apart as well: the follower then no
        // longer waits, through the shared lanes, for the driver (lane 0), the driver for the
        // mixer and the mixer for the follower of the step before, a chain of three lookups in
        // every step (effects_amp_ferrox_bench: the mono switch about 15 % faster). A pair, short
        // of registers and bound by its instructions, is about 5 % slower that way. The chain
        // reads only the step before's values (it runs before phaseC), for the next step's mixer.
        const float path2 = w.shelfHigh[0], shOld2 = w.shelfHigh[2];
        w.x3 = path2 + V[4][2] * (path2 - shOld2);
        phaseG(w);
        const F4 M = w.nodes, R = w.recip;
        const F4 m2 = F4{M[1], M[3], M[1], M[1]};
        const F4 k2 = F4{R[1], R[3], R[1], R[1]} * kp->g2gain;
        const Segment* const g2seg[4] = {tp->m_stage7.m_aSegments, tp->m_stage3.m_aSegments,
                                         tp->m_splitter1.m_aSegments, tp->m_splitter2.m_aSegments};
        const F4 tY = lookupLane1(g2seg, F4{0.0f, w.y2, 0.0f, 0.0f} * k2 + kp->g2frac);
        loneGain = gainLow + kp->kStageLowB * (tY * m2 - gainLow);
        gainLow = loneGain;
        F4 next;
        const F4 jf =
            runDriverNetLanes(*dnp, loneGain * F4{0.0f, 0.4216965f, 1.0f, 1.0f} + F4{}, followerNet, next);
        followerNet = next;
        // Lane 1 as in the four-lane forms, bit for bit; without the power grids' supply feed of
        // lanes 2 and 3, which would make it wait for the supply.
        const F4 rf = ((jf * kp->g3in + F4{}) * kp->g3gain + kp->g3add) *
                          F4{R[2], R[3], kPowerInputScale, kPowerInputScale} +
                      kp->g3frac;
        const Segment* const g3seg[4] = {tp->m_stage2.m_aSegments, tp->m_stage4.m_aSegments,
                                         tp->m_powerTube.m_aSegments, tp->m_powerTube.m_aSegments};
        const F4 tf = lookupLane1(g3seg, rf);
        const F4 m3 = F4{M[2], M[3], 0.0f, 0.0f} + kp->g3outScale;
        followerLow += kp->kStageLowC * (tf * m3 - followerLow);
        nextFollower = followerLow[1];
    };
    // A lone channel's next supply nodes and their reciprocals as a pair's phaseE forms them, but
    // ahead of its phaseE, into `ahead`: the second work record, which a lone channel does not
    // run otherwise (a record of its own shifted the pair's registers).
    auto phaseN = [&](const Work& w, Work& ahead) __attribute__((always_inline)) {
        const F4 M = w.nodes;
        F4 feeds = F4{0.0f, 0.76f, 0.93f, 0.95f} * __builtin_shufflevector(M, splat4(w.supplyN), 4, 4, 1, 1);
        asm("" : "+v"(feeds));
        ahead.nodes = M + kp->kSupply * (feeds - M);
        const F4 held = select4(ahead.nodes > one, ahead.nodes, one);
        const F4 estimate = _mm_rcp_ps(held);
        ahead.recip = estimate * (two - held * estimate);
    };
    // A pair passes the other channel's record as `ahead` and does not read it.
    auto phaseE = [&](Work& w, const Work& ahead) __attribute__((always_inline)) -> float {
        // 11. Output and the negative feedback of the next step.
        const F4 M = w.nodes;
        const float ia = w.ia, ib = w.ib;
        const float o = (ib - ia) * kOutputStage;
        w.fb2 = o * V[4][1];

        // 12. Supply: rectified mains ripple charging the reservoir, loaded by the valves;
        // then the choke and the node ladder.
        w.phase += w.phaseStep;
        // A pair wraps the phase by a mask, not a branch: the branch cut the loop's body into
        // blocks that GCC schedules apart (effects_amp_ferrox_bench: the pair about 0.5 % faster);
        // a lone channel, about 1.5 % slower with the mask, keeps the branch. Taking 0 away
        // leaves the phase as it was, so both forms give the same phase.
        if constexpr (N == 2) {
            const __m128 ph = _mm_set_ss(w.phase);
            w.phase = _mm_cvtss_f32(_mm_sub_ss(ph, _mm_and_ps(_mm_cmpge_ss(ph, _mm_set_ss(1.0f)), _mm_set_ss(2.0f))));
        } else if (w.phase >= 1.0f) {
            w.phase -= 2.0f;
        }
        // The nodes M1..M3 follow the previous values only: they and their reciprocals, which the
        // next step's stages read, do not wait for this step's valve currents (lane 0 is not read).
        // The node feeds as one product on the vector (lane 0 not read), not built lane by lane;
        // the empty asm keeps them rounded before the difference, as the lanes were one by one.
        F4 nodes;
        if constexpr (N == 1) {
            nodes = ahead.nodes;
            w.recip = ahead.recip;
        } else {
            F4 feeds = F4{0.0f, 0.76f, 0.93f, 0.95f} * __builtin_shufflevector(M, splat4(w.supplyN), 4, 4, 1, 1);
            asm("" : "+v"(feeds));
            nodes = M + kp->kSupply * (feeds - M);
            // A collapsed node is held at 1 V so that no stage divides by zero; the reciprocal
            // by estimate and one Newton step.
            const F4 held = select4(nodes > one, nodes, one);
            const F4 estimate = _mm_rcp_ps(held);
            w.recip = estimate * (two - held * estimate);
        }
        w.reservoir += kc * std::max(0.0f, w.peak * (1.0f - w.phase * w.phase) - w.reservoir) + kd * (ia + ib);
        const float choke = w.choke + kp->kSupply[0] * (w.reservoir - (kSupplyDamping * w.choke + w.supplyN));
        w.nodes = nodes;
        w.choke = choke;
        w.supplyN += kp->kSupply[0] * choke;
        return o * kOutputGain;
    };

    BEffectFerrox::Channel c0 = *chs[0];
    BEffectFerrox::Channel c1 = *chs[N - 1];
    Work w0(c0);
    Work w1(c1);
    float* const io0 = io[0];
    float* const io1 = io[N - 1];
    for (int n = 0; n < count; ++n) {
        alignas(16) float u0[4], u1[4];
        alignas(16) float y0[4], y1[4];
        w0.c.os.push(io0[n], u0);
        if constexpr (N == 2)
            w1.c.os.push(io1[n], u1);
        auto subStep = [&](int j) __attribute__((always_inline)) {
            kp = nearBase(&lc);
            gnp = nearBase(&m_gridNet);
            dnp = nearBase(&m_driverNet);
            tsp = nearBase(&m_toneStack);
            dlp = nearBase(&m_driveLowpass);
            if constexpr (N == 1)
                tp = nearBase(this);
            // 1. Smoothed values.
            if (ramping) {
                for (int k = 0; k < 6; ++k)
                    V[k] += inc[k];
                pot = driverPot(m_driverNet, V[0][1]);
                kflLone[1] = V[0][0];
                kshLone = F4{m_kShelfHigh0, V[1][1], V[1][2], V[1][3]};
            }
            if constexpr (N == 1) {
                // A lone channel runs the chain from the tone stack through the phase inverter to
                // the splitters' lookup first, then the work that does not wait for it (the
                // follower, group 1, the next step's supply nodes and the driver), the driver
                // networks and the power valves, which wait for it, last: a step is longer than the
                // processor's reorder window, and the waiting work placed ahead of the rest filled it
                // (effects_amp_ferrox_bench: the mono switch about 5 % faster at 44.1 kHz and 9 % at
                // 96 kHz than in the pair's order with the follower first; the driver networks
                // before group 1 about 18 % slower, group 1 before the follower about 8 %, the
                // supply nodes after group 1 rather than before it about 0.4 % faster).
                phaseA(w0);
                phaseHPin(w0, w1);
                loneFollower = nextFollower;
                phaseB(w0, u0[j]);
                phaseP(w0);
                phaseHLate(w0, w1);
                phaseY(w0);
                phaseI(w0);
                phaseN(w0, w1);
                phaseC(w0);
                phaseD(w0);
                phaseF(w0);
                y0[j] = phaseE(w0, w1);
            } else {
                phaseA(w0);
                phaseA(w1);
                phaseH(w0);
                phaseH(w1);
                phaseB(w0, u0[j]);
                phaseB(w1, u1[j]);
                phaseI(w0);
                phaseI(w1);
                phaseC(w0);
                phaseC(w1);
                phaseG(w0);
                phaseG(w1);
                phaseD(w0);
                phaseD(w1);
                phaseF(w0);
                phaseF(w1);
                y0[j] = phaseE(w0, w1);
                y1[j] = phaseE(w1, w0);
            }
        };
        // The sub-steps are not unrolled, for one channel either: a chain of dependent stages
        // bounds a lone channel, not the decoding of its instructions, and its loop four times
        // over (12 KB) would only crowd out the pair's from the caches they share.
        for (int j = 0; j < 4; ++j)
            subStep(j);
        io0[n] = w0.c.os.decimate(y0);
        if constexpr (N == 2)
            io1[n] = w1.c.os.decimate(y1);
    }

    if (ramping)
        for (int k = 0; k < 6; ++k)
            for (int l = 0; l < 4; ++l)
                tb.current[4 * k + l] = V[k][l];
    w0.store(*chs[0], N == 2);
    if constexpr (N == 1) {
        // The follower's lanes from its own registers (see loneGain).
        chs[0]->stageLowB[1] = gainLow[1];
        chs[0]->driverNet[1] = followerNet[1];
        chs[0]->stageLowC[1] = followerLow[1];
        chs[0]->paths[0] = followerLow[1];
    }
    if constexpr (N == 2)
        w1.store(*chs[1], true);
}

// Between ramps and cross-fades the sub-step loop has no branch, so that the compiler may
// schedule across its phases and sub-steps.
bool BEffectFerrox::steady(const Toolbox& tb) noexcept
{
    return !tb.active && tb.increments[kToneFade] == 0.0f && tb.increments[kDriveFade] == 0.0f;
}

// Each kernel is built once for a pair and once for a lone channel, as functions of their own:
// in one function the lone loop's values shifted the registers GCC gives the pair's
// (effects_amp_ferrox_bench: the pair about 1 % faster apart).
template <int N>
inline __attribute__((always_inline)) void BEffectFerrox::runKernel(Channel* const* chs, Toolbox& tb, float* const* io,
                                                                    int count) noexcept
{
    if (steady(tb))
        processChannels<N, true>(chs, tb, io, count);
    else
        processChannels<N, false>(chs, tb, io, count);
}

// Both kernels are scheduled by GCC before register allocation (off by default on x86): a step
// is longer than the processor's reorder window, so the order of its instructions decides how
// much of the next chain it reaches. With the branch-free steady loop the AVX2 kernel gains too
// (effects_amp_ferrox_bench: the pair about 232 -> 222 ns per channel frame, one channel about
// 322 -> 297 ns per frame).
// Each kernel takes every helper inline (flatten): with three builds of the loop GCC leaves some
// (the oversampler, the driver network) as calls to their baseline copies, which then round
// unfused, and the fused kernels no longer render as before.
#if defined(__GNUC__) && !defined(__clang__)
#define FERROX_SCHEDULED __attribute__((optimize("schedule-insns", "sched-pressure"), flatten))
#else
#define FERROX_SCHEDULED __attribute__((flatten))
#endif

// The kernel built three times: for the build's baseline and, chosen at run time, with AVX2 and
// fused multiply-add (three-operand forms, fewer copies and roundings on the long step), and
// with AVX-512VL as well.
// Which products the fused kernel fuses is the compiler's choice, and GCC and clang choose
// differently. A pair's lanes match a lone channel bit for bit only while they run through the
// same helpers in the same shapes as the lone channel's: group 1 looked up by lookup2 in the pair
// alone, or group 2 by one four-lane lookup in place of two, keeps GCC's output but moves clang's
// away from the lone channel (up to 6e-4); one four-lane grid network in place of two keeps both.
// Group 1 by lookup2 in both keeps GCC's output and the pair on its lone channel under clang,
// whose fused kernels then round differently from their four-lane form.
template <int N>
__attribute__((target("avx2,fma"))) FERROX_SCHEDULED void BEffectFerrox::runAvx2(Channel* const* chs, Toolbox& tb,
                                                                               float* const* io, int count) noexcept
{
    runKernel<N>(chs, tb, io, count);
}

// The AVX2 kernel's code with 32 vector registers in place of 16: fewer of the loop's values go
// through the stack, the pair's most (effects_amp_ferrox_bench: the pair about 6 % faster, a lone
// channel about 4 %). The same operations in the same order, so the same output.
template <int N>
__attribute__((target("avx512f,avx512vl,avx2,fma"))) FERROX_SCHEDULED void
BEffectFerrox::runAvx512(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept
{
    runKernel<N>(chs, tb, io, count);
}

template <int N>
FERROX_SCHEDULED void BEffectFerrox::runBase(Channel* const* chs, Toolbox& tb, float* const* io, int count) noexcept
{
    runKernel<N>(chs, tb, io, count);
}

namespace {
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}();
const bool kHasAvx512 = [] {
    __builtin_cpu_init();
    return kHasAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}();
} // namespace

void BEffectFerrox::run(Channel* const* chs, Toolbox& tb, float* const* io, int count, bool pair) noexcept
{
    if (kHasAvx512 && !m_baselineOnly && !m_avx2Only)
        pair ? runAvx512<2>(chs, tb, io, count) : runAvx512<1>(chs, tb, io, count);
    else if (kHasAvx2 && !m_baselineOnly)
        pair ? runAvx2<2>(chs, tb, io, count) : runAvx2<1>(chs, tb, io, count);
    else
        pair ? runBase<2>(chs, tb, io, count) : runBase<1>(chs, tb, io, count);
}
