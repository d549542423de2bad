/*
 * Produces a rotating-speaker sound: the summed input is split into a treble and a bass band, both
 * bands go into delay lines, and moving taps on those lines form two pickup signals that are
 * blended with the dry input. SetRotator and CopyCoefficients store targets only. controlStep
 * turns them into per-sample increments and, at the slower rotor update rate, has updateRotors
 * turn the angles. render then adds the increments sample by sample, so a control step has to come
 * before the samples it governs. Values that depend on the sample rate must be set first, through
 * Initialize or UpdateSampleRate.
 */
#include "Engine/Effect/BEffectRotator.h"

#include "Effect/BEffectSettingsCopy.h"
#include "Engine/Voice/BProcessData.h"

#include "Parameters/BParConversionText.h"

#include "dsp/ExpTable.h"
#include "dsp/FilterTable.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace ParConv;

namespace {

// In render the lanes of a rotor are its four taps: 0 and 1 are the near and far tap of the first
// pickup, 2 and 3 those of the second.
typedef float V4f __attribute__((vector_size(16)));
typedef int V4i __attribute__((vector_size(16)));

// One revolution of the rotor curve from its minimum (index 31) to its maximum (index 95); the
// rest follows by symmetry about both.
constexpr float kCurveHalf[65] = {
    -1.0f, -0.997994f, -0.991996f, -0.982068f, -0.96831f, -0.950857f, -0.929873f, -0.905547f, -0.878087f,
    -0.847713f, -0.814653f, -0.779141f, -0.741406f, -0.701678f, -0.660177f, -0.617118f, -0.572705f, -0.527133f,
    -0.480586f, -0.433238f, -0.385254f, -0.336788f, -0.287984f, -0.238977f, -0.189895f, -0.140858f, -0.0919766f,
    -0.0433561f, 0.00490487f, 0.0527138f, 0.0999835f, 0.146632f, 0.192582f, 0.237762f, 0.282101f, 0.325536f,
    0.368005f, 0.40945f, 0.449818f, 0.489055f, 0.527114f, 0.563948f, 0.599513f, 0.63377f, 0.666678f,
    0.698202f, 0.728307f, 0.756961f, 0.784134f, 0.809797f, 0.833924f, 0.856492f, 0.877477f, 0.896858f,
    0.914617f, 0.930736f, 0.945199f, 0.957994f, 0.969107f, 0.978528f, 0.986248f, 0.99226f, 0.996559f,
    0.999139f, 1.0f,
};

// The first mirror fills 0 to 30 from entries 62 to 32, the second fills 96 to 127 from entries 94
// down to 63. Entry 127 then equals entry 63 and entry 0 equals entry 62, which are neighbours, so
// reading across the wrap meets no jump.
constexpr std::array<float, 128> makeCurve() {
    std::array<float, 128> t{};
    for (int i = 31; i <= 95; ++i)
        t[i] = kCurveHalf[i - 31];
    for (int j = 1; j <= 31; ++j)
        t[31 - j] = t[31 + j];
    for (int j = 1; j <= 32; ++j)
        t[95 + j] = t[95 - j];
    return t;
}

constexpr std::array<float, 128> kCurve = makeCurve();

// Works as a wrap mask only while kLineLength is a power of two.
constexpr int kLineMask = BEffectRotator::kLineLength - 1;
// 6.283 / 110.145: a one-pole coefficient at the rotor update rate per hertz of its corner.
constexpr float kAccelPerHz = 0.0570429899f;
// 128 / 110.145: angle units per rotor update per revolution per second.
constexpr float kAnglePerUpdate = 1.16210449f;
constexpr float kQuarterTurn = 32.0f;
// Tap gains at balance 1 (treble) and 0 (bass), before the pickup split.
constexpr float kTrebleGain = 1.26532f;
constexpr float kBassGain = 0.58492f;
// The far taps follow the near taps of the other pickup at this gain.
constexpr float kFarTap = 0.4f;
// Share of a band's resonator output that is added to the band before it enters its delay line.
constexpr float kTrebleResonance = 3.467f;
constexpr float kBassResonance = 6.08f;
constexpr float kTapDamping = 0.56f;
// Stops the filter states from decaying into denormals.
constexpr float kAntiDenormal = 1e-12f;

// Copies bytes because a plain float array need not have the 16-byte alignment of V4f.
V4f load(const float (&lanes)[4]) noexcept {
    V4f v;
    std::memcpy(&v, lanes, sizeof v);
    return v;
}

void store(float (&lanes)[4], V4f v) noexcept { std::memcpy(lanes, &v, sizeof v); }

// The resonance selects the table row and the note the column, both with a fraction for the place
// between entries. The results hold for one sample rate only, since the scale is 2 / rate, so
// setSampleRate has to fetch them again.
void filterPair(float note, float resonance, float scale, float& frequency, float& damping) noexcept {
    long row = 0, column = 0;
    float rowFraction = 0.0f, columnFraction = 0.0f;
    OV::DSP::FilterTable::getNotchFiltResCoeffs(resonance, row, rowFraction);
    OV::DSP::FilterTable::getNotchFiltPitchCoeffs(note, column, columnFraction, scale);
    OV::DSP::FilterTable::calcNotchFiltCoeffs(column, columnFraction, row, rowFraction, frequency, damping);
}

// The accelerations are one-pole coefficients: at most 1, so that a rotor never overshoots its
// target speed whatever value reaches the setter.
float accelerationCoefficient(float pitch) noexcept {
    return std::min(1.0f, kAccelPerHz * OV::AB::ExpTable::pitchToHz(pitch));
}

} // namespace

float BEffectRotator::NatToUnity_Speed(float x) { return x; }
// Uses the same limit as NatToDisplay_Speed and SetRotator: exactly 0.5 counts as slow in all
// three.
float BEffectRotator::UnityToNat_Speed(float u) { return u > 0.5f ? 1.0f : 0.0f; }
void BEffectRotator::NatToDisplay_Speed(float x, char* text) { word(text, x <= 0.5f ? "slow" : "fast"); }
// Only the exact lower-case words match; other text gives -1, which lies outside the 0 to 1 range.
float BEffectRotator::DisplayToNat_Speed(char* text)
{
    if (std::strcmp(text, "slow") == 0)
        return 0.0f;
    if (std::strcmp(text, "fast") == 0)
        return 1.0f;
    return -1.0f;
}

float BEffectRotator::RotorCurve(int index) noexcept { return kCurve[static_cast<unsigned>(index) & 127u]; }

// Interpolates between neighbouring curve entries. The angle must not be negative, because the
// cast rounds toward zero and the fraction would come out negative. The mask joins entry 127 to
// entry 0: 127.5 lies halfway between 0.192582 and 0.146632 and gives about 0.1696.
float BEffectRotator::RotorLfo(float angle) noexcept {
    const int i = static_cast<int>(angle);
    const float a = kCurve[static_cast<unsigned>(i) & 127u];
    const float b = kCurve[static_cast<unsigned>(i + 1) & 127u];
    return a + (b - a) * (angle - static_cast<float>(i));
}

void BEffectRotator::SetRotator(float speed, float balance, float trebleAcceleration,
                                float bassAcceleration, float distance, float wet) noexcept {
    m_values = {speed, balance, trebleAcceleration, bassAcceleration, distance, wet};
    coefficientsChanged = true;
    const bool fast = speed > 0.5f;
    // Only a change of the switch sets the targets: the rotors glide there from wherever they are.
    if (fast != m_fast) {
        m_fast = fast;
        m_trebleTarget = fast ? kTrebleFast : kTrebleSlow;
        m_bassTarget = fast ? kBassFast : kBassSlow;
    }
    // Settings of 0 to 1 give pitches of -90 to 0 here and -121 to -31 for the bass, so at equal
    // settings the bass rotor has the lower corner and changes speed more slowly.
    m_trebleAccel = accelerationCoefficient(90.0f * trebleAcceleration - 90.0f);
    m_bassAccel = accelerationCoefficient(90.0f * bassAcceleration - 121.0f);
    m_balance = balance;
    // Scales the level swing of the taps: distance 1 gives 0 and no swing, distance 0 gives the
    // full swing.
    m_closeness = 1.0f - distance;
    m_wetTarget = wet;
    m_wetChanged = true;
    // Zero makes the next control step work out new tap ramps at once instead of letting the
    // present ones run out.
    m_tapCountdown = 0;
}

// The order matters. Reset copies the wet target into the wet level, so clearRunningState follows
// to bring both to zero. setSampleRate comes after that, because clearRunningState fills the tap
// filter values in hertz and setSampleRate replaces them with coefficients.
void BEffectRotator::Initialize(float sampleRate) {
    this->sampleRate = sampleRate;
    Reset();
    clearRunningState();
    setSampleRate(sampleRate);
    m_pickupSplit = 0.5f;
    m_treblePickupOffset = kQuarterTurn;
    m_bassPickupOffset = kQuarterTurn;
    // Switch state and targets have to agree here: SetRotator writes the targets only when the
    // switch changes, so a mismatch would last until the next change.
    m_fast = false;
    m_trebleTarget = kTrebleSlow;
    m_bassTarget = kBassSlow;
}

// Settings, rotor angles and speeds carry on; the delay lines are emptied and the rate-dependent
// values rebuilt.
void BEffectRotator::UpdateSampleRate(float sampleRate) {
    this->sampleRate = sampleRate;
    setSampleRate(sampleRate);
}

// Puts both rotors at rest at angle 0, with zero tap gains and a dry output, so levels and speeds
// build up from nothing. The delay lines are left to Reset and setSampleRate.
void BEffectRotator::clearRunningState() noexcept {
    m_wet = m_wetStep = m_wetTarget = 0.0f;
    m_tapCountdown = 0;
    m_writePos = 0;
    for (Lanes* lanes : {&m_tg, &m_tgStep, &m_td, &m_tdStep, &m_bg, &m_bgStep, &m_bd, &m_bdStep, &m_g, &m_gStep,
                         &m_tapBand, &m_tapLow})
        std::fill(std::begin(*lanes), std::end(*lanes), 0.0f);
    m_xLow = m_xBand = 0.0f;
    std::fill(std::begin(m_resLow), std::end(m_resLow), 0.0f);
    std::fill(std::begin(m_resBand), std::end(m_resBand), 0.0f);
    m_trebleSpeed = m_trebleAngle = m_bassSpeed = m_bassAngle = 0.0f;
    const Lanes base = {2800.0f, 2350.0f, 2800.0f, 2350.0f};
    const Lanes depth = {840.0001f, 705.0f, 840.0001f, 705.0f};
    std::copy(std::begin(base), std::end(base), std::begin(m_filterBase));
    std::copy(std::begin(depth), std::end(depth), std::begin(m_filterDepth));
}

void BEffectRotator::setSampleRate(float fs) noexcept {
    // Written as a negation so that NaN is turned away along with zero and negative rates; the
    // earlier values then stay in use.
    if (!(fs > 0.0f))
        return;
    m_x = 6.283f / fs;
    m_ms = 0.001f * fs;
    // The tap low-passes' coefficient stays below 1.1629 at the lowest cutoff the rotor reaches.
    const float base0 = std::min(1.1629f, 2800.0f * m_x);
    const float base1 = std::min(1.1629f, 2350.0f * m_x);
    // render uses base minus curve times depth, so the coefficient peaks at base plus depth when
    // the curve is -1. Limiting the depth to what the base leaves keeps that sum within 1.1629. At
    // 48000 Hz the first lane gets about 0.3665 and 0.1100; the limit starts to act below roughly
    // 19.7 kHz.
    const float depth0 = std::min(1.1629f - base0, 840.00006f * m_x);
    const float depth1 = std::min(1.1629f - base1, 705.0f * m_x);
    const Lanes base = {base0, base1, base0, base1};
    const Lanes depth = {depth0, depth1, depth0, depth1};
    std::copy(std::begin(base), std::end(base), std::begin(m_filterBase));
    std::copy(std::begin(depth), std::end(depth), std::begin(m_filterDepth));
    // Share of a rotor update that passes in one control step, with fs * 0.03125 control steps a
    // second, 1500 at 48000 Hz.
    m_phaseStep = kRotorUpdateRate / (fs * 0.03125f);
    // The curve values ramp to each new reading over one rotor-update period (9.07894 ms).
    m_lfoRamp = 1.001f / static_cast<float>(std::max(1, static_cast<int>(m_ms * 9.07894135f + 0.5f)));
    // The stored samples belong to the earlier rate, so they are dropped together with the tap
    // filter states they fed.
    std::fill(std::begin(m_trebleLine), std::end(m_trebleLine), 0.0f);
    std::fill(std::begin(m_bassLine), std::end(m_bassLine), 0.0f);
    std::fill(std::begin(m_tapBand), std::end(m_tapBand), 0.0f);
    std::fill(std::begin(m_tapLow), std::end(m_tapLow), 0.0f);
    const float scale = 2.0f / fs;
    filterPair(79.0f, 0.5f, scale, m_xFrequency, m_xDamping);
    filterPair(95.0f, 0.7f, scale, m_resFrequency[0], m_resDamping[0]);
    filterPair(59.2f, 0.69f, scale, m_resFrequency[1], m_resDamping[1]);
    // 20 ms in control steps; at least one, so that a very low rate still ramps.
    m_rampPeriods = std::max(1, static_cast<int>(fs * 0.02f * 0.03125f + 0.5f));
    // Turns the distance to a target into a per-sample increment. At 48000 Hz the 20 ms make 30
    // control steps, so a change is spread over 30 * kControlStepFrames samples.
    m_stepFactor = 1.0f / static_cast<float>(m_rampPeriods * kControlStepFrames);
}

// Empties lines and filters and jumps to the wet target. Rotor angles, speeds and tap gains are
// not touched, so the rotors carry on from where they are.
void BEffectRotator::Reset() {
    BEffectPassThrough::Reset();
    BEffectBase::Reset();
    m_wet = m_wetTarget;
    m_wetStep = 0.0f;
    m_xLow = m_xBand = 0.0f;
    std::fill(std::begin(m_resLow), std::end(m_resLow), 0.0f);
    std::fill(std::begin(m_resBand), std::end(m_resBand), 0.0f);
    std::fill(std::begin(m_tapBand), std::end(m_tapBand), 0.0f);
    std::fill(std::begin(m_tapLow), std::end(m_tapLow), 0.0f);
    std::fill(std::begin(m_trebleLine), std::end(m_trebleLine), 0.0f);
    std::fill(std::begin(m_bassLine), std::end(m_bassLine), 0.0f);
    m_wetChanged = true;
    // From phase 0 the next control step drops below zero and updates the rotors right away.
    m_phase = 0.0f;
    m_wetCountdown = 0;
}

// Takes over settings and targets but no running state, so this object ramps from its own wet
// level, tap gains and rotor speeds. Nothing is copied when CopyBase returns null.
void BEffectRotator::CopyCoefficients(BSoundObj* from) {
    const BEffectRotator* other = fxsettings::CopyBase(*this, from);
    if (other == nullptr)
        return;
    m_values = other->m_values;
    m_fast = other->m_fast;
    m_balance = other->m_balance;
    m_trebleTarget = other->m_trebleTarget;
    m_trebleAccel = other->m_trebleAccel;
    m_bassTarget = other->m_bassTarget;
    m_bassAccel = other->m_bassAccel;
    m_closeness = other->m_closeness;
    // A zero left by SetRotator on the other object comes along and starts new tap ramps here at
    // the next control step.
    m_tapCountdown = other->m_tapCountdown;
    m_wetTarget = other->m_wetTarget;
    m_wetChanged = true;
}

// Gives the gains render has reached so far, which may be midway through a ramp, not the targets.
void BEffectRotator::GetTapGains(float treble[4], float bass[4]) const noexcept {
    std::copy(std::begin(m_tg), std::end(m_tg), treble);
    std::copy(std::begin(m_bg), std::end(m_bg), bass);
}

void BEffectRotator::GetFilterCoefficients(float crossover[2], float trebleResonator[2],
                                           float bassResonator[2]) const noexcept {
    crossover[0] = m_xFrequency;
    crossover[1] = m_xDamping;
    trebleResonator[0] = m_resFrequency[0];
    trebleResonator[1] = m_resDamping[0];
    bassResonator[0] = m_resFrequency[1];
    bassResonator[1] = m_resDamping[1];
}

void BEffectRotator::Process(BProcessData& data, bool replace) {
    const int frames = std::clamp<int>(blockSize, 0, EngineConfig::kMaxBlockFrames);
    if (frames <= 0)
        return;
    // The rotator renders two channels; the frame passes every output channel on.
    const int outputs = std::min(EffectChannelsOut(), static_cast<int>(BProcessData::kNumScratchChannels));
    // render writes scratch channels 0 and 1 only; without this the others would pass on whatever
    // they held before.
    for (int c = 2; c < outputs; ++c)
        std::memset(data.ScratchChannel(c), 0, sizeof(float) * static_cast<std::size_t>(frames));
    ProcessFrame(data, replace);
}

void BEffectRotator::FrameControlStep(int) noexcept { controlStep(); }

void BEffectRotator::FrameRender(BProcessData& data, int offset, int frames, bool) noexcept {
    // The frame cuts at every control step; render() sums its input on the stack, one step at most.
    for (int done = 0; done < frames; done += kControlStepFrames)
        render(data, offset + done, std::min(frames - done, static_cast<int>(kControlStepFrames)));
}

// Keeps three clocks: the wet ramp, the tap gain ramps and the rotor update phase. The ramped
// values themselves move in render; only the wet level is set here, when it lands on its target.
void BEffectRotator::controlStep() noexcept {
    if (m_wetChanged) {
        m_wetChanged = false;
        // Measured from the present level, so a change in the middle of a ramp bends it without a
        // jump.
        const float step = (m_wetTarget - m_wet) * m_stepFactor;
        m_wetStep = step;
        // Near a level of 1 an increment below about 3e-8 is lost in float rounding and the level
        // would not move, so it is set to the target directly.
        if (step * step < 1e-15f) {
            m_wetStep = 0.0f;
            m_wet = m_wetTarget;
        }
        if (step != 0.0f)
            m_wetCountdown = m_rampPeriods;
    } else if (m_wetCountdown > 0 && --m_wetCountdown == 0) {
        // Landing exactly on the target removes the rounding error of the many additions and stops
        // the increment before it runs past.
        m_wet = m_wetTarget;
        m_wetStep = 0.0f;
    }

    if (m_tapCountdown > 0) {
        --m_tapCountdown;
    } else {
        m_tapCountdown = m_rampPeriods;
        const float b = m_balance;
        const float e = m_closeness;
        const float trebleNear = m_pickupSplit * kTrebleGain * b;
        const float bassNear = m_pickupSplit * kBassGain * (1.0f - b);
        const V4f tg = load(m_tg), bg = load(m_bg);
        // A far tap aims at the gain the other pickup's near tap has now, so it trails behind. At
        // balance 1 and a split of 0.5 the near treble gain heads for 0.63266 and the far one for
        // 0.4 of that, about 0.2531.
        const V4f tgTarget = {trebleNear, kFarTap * tg[2], trebleNear, kFarTap * tg[0]};
        const V4f bgTarget = {bassNear, kFarTap * bg[2], bassNear, kFarTap * bg[0]};
        // Near taps swing against the curve, far taps with it.
        const V4f sign = {e, -e, e, -e};
        // The swing is gain times closeness, and render forms gain minus swing times curve. At
        // closeness 0.5 a near tap moves from 0.5 to 1.5 times its gain as the curve goes from 1
        // to -1; a far tap does the reverse.
        const V4f tdTarget = sign * tg;
        const V4f bdTarget = sign * bg;
        const float k = m_stepFactor;
        // The increments hold until the countdown ends. The next round starts from the gains
        // really reached, so errors do not add up.
        store(m_tgStep, (tgTarget - tg) * k);
        store(m_bgStep, (bgTarget - bg) * k);
        store(m_tdStep, (tdTarget - load(m_td)) * k);
        store(m_bdStep, (bdTarget - load(m_bd)) * k);
    }

    // Adding 1 instead of resetting keeps the remainder, so the average update rate stays right
    // although updates can only fall on control steps.
    m_phase -= m_phaseStep;
    if (m_phase < 0.0f) {
        m_phase += 1.0f;
        updateRotors();
    }
}

void BEffectRotator::updateRotors() noexcept {
    // The gap to the target shrinks by the acceleration coefficient at each update: with 0.1, a
    // gap of 6 becomes 5.4.
    m_trebleSpeed = m_trebleSpeed + (m_trebleTarget - m_trebleSpeed) * m_trebleAccel + kAntiDenormal;
    m_bassSpeed = m_bassSpeed + (m_bassTarget - m_bassSpeed) * m_bassAccel + kAntiDenormal;

    m_trebleAngle += kAnglePerUpdate * m_trebleSpeed;
    // RotorLfo needs an angle from 0 to below 128; one subtraction is enough while a single update
    // turns the rotor by less than a revolution.
    if (m_trebleAngle >= 128.0f)
        m_trebleAngle -= 128.0f;
    // The second treble pickup reads 32 units ahead and the second bass pickup 32 units behind, so
    // the rotors pass the pickups in opposite order. From angle 100 the treble reads at 132 - 128
    // = 4; from angle 10 the bass reads at -22 + 128 = 106.
    float pickupB = m_trebleAngle + m_treblePickupOffset;
    if (pickupB >= 128.0f)
        pickupB -= 128.0f;
    // Taken from the value reached, not from the last reading, so a ramp that ran a little short
    // or long is made good here.
    m_gStep[0] = (RotorLfo(m_trebleAngle) - m_g[0]) * m_lfoRamp;
    m_gStep[1] = (RotorLfo(pickupB) - m_g[1]) * m_lfoRamp;

    m_bassAngle += kAnglePerUpdate * m_bassSpeed;
    if (m_bassAngle >= 128.0f)
        m_bassAngle -= 128.0f;
    float bassB = m_bassAngle - m_bassPickupOffset;
    if (bassB < 0.0f)
        bassB += 128.0f;
    m_gStep[2] = (RotorLfo(m_bassAngle) - m_g[2]) * m_lfoRamp;
    m_gStep[3] = (RotorLfo(bassB) - m_g[3]) * m_lfoRamp;
}

// Takes at most kControlStepFrames samples, the size of the sum buffer. The running state lives in
// locals and is written back at the end; the increments are only read, as controlStep and
// updateRotors own them.
void BEffectRotator::render(BProcessData& data, int offset, int frames) noexcept {
    const int inputs = EffectChannelsIn();
    const int outputs = EffectChannelsOut();
    const float* in0 = inputs > 0 ? srcBuf[0] : nullptr;
    // Without a second input the first one serves as the dry signal of both sides.
    const float* in1 = inputs > 1 && srcBuf[1] != nullptr ? srcBuf[1] : in0;
    float* const out0 = data.ScratchChannel(0) + offset;
    float* const out1 = outputs > 1 ? data.ScratchChannel(1) + offset : nullptr;

    // The summed input (a plain sum, not an average) of this chunk.
    float sum[kControlStepFrames];
    const int n = frames;
    std::fill(sum, sum + n, 0.0f);
    for (int c = 0; c < inputs; ++c)
        if (const float* src = srcBuf[c])
            for (int i = 0; i < n; ++i)
                sum[i] += src[offset + i];

    float xLow = m_xLow, xBand = m_xBand;
    const float xF = m_xFrequency, xD = m_xDamping;
    float tLow = m_resLow[0], tBand = m_resBand[0], bLow = m_resLow[1], bBand = m_resBand[1];
    const float tF = m_resFrequency[0], tD = m_resDamping[0], bF = m_resFrequency[1], bD = m_resDamping[1];
    float wet = m_wet;
    const float wetStep = m_wetStep;
    int p = m_writePos;
    V4f tg = load(m_tg), tgStep = load(m_tgStep), td = load(m_td), tdStep = load(m_tdStep);
    V4f bg = load(m_bg), bgStep = load(m_bgStep), bd = load(m_bd), bdStep = load(m_bdStep);
    V4f g = load(m_g), gStep = load(m_gStep);
    V4f tapBand = load(m_tapBand), tapLow = load(m_tapLow);
    const V4f filterBase = load(m_filterBase), filterDepth = load(m_filterDepth);
    const float ms = m_ms;
    // Delays in milliseconds per lane: rest position and swing with the curve value.
    const V4f trebleRest = V4f{0.44f, 1.54f, 0.44f, 1.54f} * ms;
    const V4f trebleSwing = V4f{0.44f, -0.44f, 0.44f, -0.44f} * ms;
    const V4f bassRest = V4f{0.4f, 1.62f, 0.4f, 1.62f} * ms;
    const V4f bassSwing = V4f{0.4f, -0.4f, 0.4f, -0.4f} * ms;
    float* const trebleLine = m_trebleLine;
    float* const bassLine = m_bassLine;

    for (int i = 0; i < n; ++i) {
        const float s = sum[i];
        // Crossover: the treble band is its high-pass, the bass band its low-pass.
        const float hi = s - (xD * xBand + xLow);
        xBand += xF * hi;
        xLow += xF * xBand + kAntiDenormal;
        // The damping scales the input along with the feedback, so the band has about unity gain
        // at resonance and kTrebleResonance alone sets the height of the peak.
        tBand = tBand + tF * (tD * (hi - tBand) - tLow);
        tLow += tF * tBand + kAntiDenormal;
        bBand = bBand + bF * (bD * (xLow - bBand) - bLow);
        bLow += bF * bBand + kAntiDenormal;
        trebleLine[p] = hi + kTrebleResonance * tBand;
        bassLine[p] = xLow + kBassResonance * bBand;

        wet += wetStep;
        tg += tgStep;
        td += tdStep;
        bg += bgStep;
        bd += bdStep;
        g += gStep;

        const V4f gt = {g[0], g[0], g[1], g[1]};
        const V4f gb = {g[2], g[2], g[3], g[3]};
        // As the curve goes from -1 to 1 the near treble delay grows from 0 to 0.88 ms and the far
        // one shrinks from 1.98 to 1.1 ms. A near tap is therefore loudest where its delay is
        // shortest.
        const V4f lt = trebleRest + trebleSwing * gt;
        const V4f lb = bassRest + bassSwing * gb;
        // Splits the delays into whole samples and a fraction. At 48000 Hz and curve 0 the near
        // treble delay is 0.44 * 48 = 21.12 samples: nt is 21, ft about 0.12, and the tap blends
        // the samples 22 and 23 places behind p.
        const V4i nt = __builtin_convertvector(lt, V4i);
        const V4i nb = __builtin_convertvector(lb, V4i);
        const V4f ft = lt - __builtin_convertvector(nt, V4f);
        const V4f fb = lb - __builtin_convertvector(nb, V4f);
        // An index can go below zero; the mask then wraps it to the end of the line. The line has
        // to hold the longest delay, 2.02 ms for the far bass tap, plus two samples.
        const int t0 = p - 1 - nt[0], t1 = p - 1 - nt[1], t2 = p - 1 - nt[2], t3 = p - 1 - nt[3];
        const int b0 = p - 1 - nb[0], b1 = p - 1 - nb[1], b2 = p - 1 - nb[2], b3 = p - 1 - nb[3];
        const V4f ta = {trebleLine[t0 & kLineMask], trebleLine[t1 & kLineMask], trebleLine[t2 & kLineMask],
                        trebleLine[t3 & kLineMask]};
        const V4f tb = {trebleLine[(t0 - 1) & kLineMask], trebleLine[(t1 - 1) & kLineMask],
                        trebleLine[(t2 - 1) & kLineMask], trebleLine[(t3 - 1) & kLineMask]};
        const V4f ba = {bassLine[b0 & kLineMask], bassLine[b1 & kLineMask], bassLine[b2 & kLineMask],
                        bassLine[b3 & kLineMask]};
        const V4f bb = {bassLine[(b0 - 1) & kLineMask], bassLine[(b1 - 1) & kLineMask],
                        bassLine[(b2 - 1) & kLineMask], bassLine[(b3 - 1) & kLineMask]};
        const V4f vt = ta + (tb - ta) * ft;
        const V4f vb = ba + (bb - ba) * fb;
        p = (p + 1) & kLineMask;

        // Only the treble taps pass this low-pass. For a near tap its cutoff goes from 3640 Hz at
        // curve -1 to 1960 Hz at curve 1, so the tap is brightest where it is also loudest.
        const V4f y = (tg - td * gt) * vt;
        const V4f w = filterBase - gt * filterDepth;
        tapBand = tapBand + w * (y - kTapDamping * tapBand - tapLow);
        tapLow = tapLow + w * tapBand;
        const V4f z = (bg - bd * gb) * vb;
        const V4f mix = tapLow + z;
        // The far taps of both pickups reach both sides.
        const float common = mix[1] + mix[3];
        const float left = mix[0] + common;
        const float right = mix[2] + common;

        const float dry0 = in0 != nullptr ? in0[offset + i] : 0.0f;
        out0[i] = dry0 + (left - dry0) * wet;
        if (out1 != nullptr) {
            const float dry1 = in1 != nullptr ? in1[offset + i] : 0.0f;
            out1[i] = dry1 + (right - dry1) * wet;
        }
    }

    m_xLow = xLow;
    m_xBand = xBand;
    m_resLow[0] = tLow;
    m_resBand[0] = tBand;
    m_resLow[1] = bLow;
    m_resBand[1] = bBand;
    m_wet = wet;
    m_writePos = p;
    store(m_tg, tg);
    store(m_td, td);
    store(m_bg, bg);
    store(m_bd, bd);
    store(m_g, g);
    store(m_tapBand, tapBand);
    store(m_tapLow, tapLow);
}
