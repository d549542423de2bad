/*
 * Runs a four-stage resonant ladder and mixes its taps into low-pass, high-pass, band-pass, peak
 * and notch outputs. setParameter passes unity values to a smoother (gain, resonance) and a
 * follower (cutoff), processControlRate moves these on, and processAudio runs filterChannel on the
 * channels, directly or inside a 2x oversampling pass. filterChannel keeps cached coefficients and
 * checks them once in four samples. setupOversampling derives what depends on the rate and has to
 * run before audio does. The response curve uses an analogue model and leaves audio state alone.
 */
#include "Engine/Filter/IDSPCore/FilterLadder.h"

#include "dsp/ExpTable.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <typeinfo>

namespace OV::TESSORAFX {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = 3.14159265f;
// Table position of the linear factor of -0.333 dB: the feedback shelf's low-frequency gain is a^2.
constexpr double kShelfTablePos = 1196.6813965;
// The shelf's corner, before the 1 / a that centres it.
constexpr float kShelfHz = 80.0f;
// Four equal one-pole stages begin to oscillate at a loop gain of 4, so full resonance goes
// slightly past that point and the clipper limits the swing.
constexpr float kFeedbackScale = 4.16f;
// A cutoff coefficient above this would put the poles past any useful rate; it keeps cutoffs at
// or above the oversampled Nyquist frequency bounded.
constexpr float kMaxG = 8.0f;
// Tied to the 1/48 in filterChannel, which is 1 / (2 * kClip): the shaper's slope reaches 0
// exactly at this limit, so clamp and curve join without a corner. Change both or neither.
constexpr float kClip = 24.0f;
constexpr float kSmoothSeconds = 0.002f;

float shelfFactor() noexcept { return OV::AB::ExpTable::lookup(kShelfTablePos); }

} // namespace

// Tap weights (u, y1, y2, y3, y4).
const float FilterLadderCore::s_caFilterTypeGains[kNumTypes][5] = {
    {0.0f, 1.0f, 0.0f, 0.0f, 0.0f},      // Ladder LP1
    {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},      // Ladder LP2
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f},      // Ladder LP3
    {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},      // Ladder LP4
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f},     // Ladder HP1
    {1.0f, -2.0f, 1.0f, 0.0f, 0.0f},     // Ladder HP2
    {1.0f, -3.0f, 3.0f, -1.0f, 0.0f},    // Ladder HP3
    {1.0f, -4.0f, 6.0f, -4.0f, 1.0f},    // Ladder HP4
    {0.0f, -2.0f, 2.0f, 0.0f, 0.0f},     // Ladder BP2
    {0.0f, 0.0f, 6.0f, -12.0f, 6.0f},    // Ladder BP4
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},      // Ladder Peak
    {1.0f, -4.0f, 12.0f, -16.0f, 8.0f},  // Ladder Notch
};

// Knots of a three-piece curve over r squared, and the reciprocals of the piece widths to save a
// division. Both tables must get the same b1 and b2 for a type: 0.25 and 0.75 give widths 0.25,
// 0.5, 0.25 and reciprocals 4, 2, 4.
#define LADDER_SEGMENTS(b1, b2) {0.0f, b1, b2, 1.0f}
#define LADDER_INV(b1, b2) {1.0f / (b1), 1.0f / ((b2) - (b1)), 1.0f / (1.0f - (b2))}

const float FilterLadderCore::s_caLevCoIdx[kNumTypes][4] = {
    LADDER_SEGMENTS(0.25f, 0.75f), LADDER_SEGMENTS(0.26f, 0.73f), LADDER_SEGMENTS(0.34f, 0.79f),
    LADDER_SEGMENTS(0.34f, 0.83f), LADDER_SEGMENTS(0.46f, 0.79f), LADDER_SEGMENTS(0.46f, 0.75f),
    LADDER_SEGMENTS(0.46f, 0.75f), LADDER_SEGMENTS(0.46f, 0.76f), LADDER_SEGMENTS(0.51f, 0.63f),
    LADDER_SEGMENTS(0.56f, 0.63f), LADDER_SEGMENTS(0.54f, 0.8f),  LADDER_SEGMENTS(0.25f, 0.6f),
};

const float FilterLadderCore::s_caLevCoIdxRangeInv[kNumTypes][3] = {
    LADDER_INV(0.25f, 0.75f), LADDER_INV(0.26f, 0.73f), LADDER_INV(0.34f, 0.79f), LADDER_INV(0.34f, 0.83f),
    LADDER_INV(0.46f, 0.79f), LADDER_INV(0.46f, 0.75f), LADDER_INV(0.46f, 0.75f), LADDER_INV(0.46f, 0.76f),
    LADDER_INV(0.51f, 0.63f), LADDER_INV(0.56f, 0.63f), LADDER_INV(0.54f, 0.8f),  LADDER_INV(0.25f, 0.6f),
};

#undef LADDER_SEGMENTS
#undef LADDER_INV

// Levels at the four knots of s_caLevCoIdx, before the doubling in outputLevel.
const float FilterLadderCore::s_caLevCoLev[kNumTypes][4] = {
    {0.49f, 0.83f, 0.83f, 0.4f}, {0.5f, 0.97f, 0.97f, 0.5f}, {0.5f, 1.0f, 1.0f, 0.52f}, {0.51f, 1.0f, 1.0f, 0.57f},
    {0.5f, 0.5f, 0.5f, 0.2f},    {0.5f, 0.5f, 0.5f, 0.2f},   {0.5f, 0.5f, 0.5f, 0.25f}, {0.5f, 0.5f, 0.5f, 0.28f},
    {0.5f, 0.5f, 0.5f, 0.25f},   {0.5f, 0.5f, 0.5f, 0.19f},  {0.5f, 0.5f, 0.5f, 0.2f},  {0.5f, 0.49f, 0.5f, 0.19f},
};

// Make-up level for a type at resonance r, interpolated between the knots. For type 0 and r = 0.3,
// r2 is 0.09, so seg is 0 and t 0.36; a is 0.590, c 0.467, and the result 2 * (0.49 + 0.34 *
// 0.467) = 1.298.
float FilterLadderCore::outputLevel(int type, float r) noexcept
{
    type = std::clamp(type, 0, kNumTypes - 1);
    const float r2 = r * r;
    const float* idx = s_caLevCoIdx[type];
    const int seg = r2 < idx[1] ? 0 : (r2 < idx[2] ? 1 : 2);
    const float t = (r2 - idx[seg]) * s_caLevCoIdxRangeInv[type][seg];
    const float ls = s_caLevCoLev[type][seg];
    const float le = s_caLevCoLev[type][seg + 1];
    const float a = t * (2.0f - t);
    // Blends between a squared and a, weighted by the starting level. c is 0 at t = 0 and 1 at t =
    // 1 whatever the weight, so the pieces meet at the knots without a step.
    const float c = a * a + (a - a * a) * std::fabs(ls);
    return 2.0f * (ls + (le - ls) * c);
}

FilterLadderCore::FilterLadderCore(bool extRange) noexcept : m_extRange(extRange)
{
    m_suspended = true;
    m_cutoffHz = cutoffHz(0.0f);
}

bool FilterLadderCore::onInit()
{
    std::fill(std::begin(m_params), std::end(m_params), 0.0f);
    m_gainDB = 0.0f;
    m_gainLin = OV::AB::ExpTable::dBToGain(0.0);
    m_r = 0.0f;
    m_cutoffHz = cutoffHz(0.0f);
    m_hiQRequested = false;
    // Cleared, but the ramp length stays the rate's until the next onSetSampleRate.
    const auto steps = m_smoother.rampSteps;
    const auto scale = m_smoother.stepFactor;
    m_smoother = OV::AB::SmoothingToolbox<4>{};
    m_smoother.rampSteps = steps;
    m_smoother.stepFactor = scale;
    // Lane 0 is a linear gain, whose neutral value is 1 and not 0; a target of 0 would mute the
    // filter.
    m_smoother.targets[0] = m_gainLin;
    m_follower = Follower{};
    clearChannels();
    for (auto& ch : m_channels)
        ch = Channel{};
    m_up.resetAllChannels();
    m_down.resetAllChannels();
    return true;
}

void FilterLadderCore::onDeInit()
{
    m_up.deInit();
    m_down.deInit();
}

bool FilterLadderCore::onSetSampleRate(float sampleRate, int controlPeriod)
{
    // An unusable rate, not-a-number included, falls back to 44100 instead of failing.
    m_sampleRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    m_invSampleRate = 1.0f / m_sampleRate;
    // At least 1, because setupOversampling divides by a frame count made from it.
    m_controlPeriod = std::max(controlPeriod, 1);
    setupOversampling();
    return true;
}

// Brings whatever depends on the rate or the oversampling factor up to date. It runs on a rate
// change and also from processAudio when the quality request differs from the mode in force.
void FilterLadderCore::setupOversampling() noexcept
{
    m_hiQInForce = m_hiQRequested;
    m_factor = m_hiQInForce ? 2u : 1u;
    m_overRate = static_cast<float>(m_factor) * m_sampleRate;
    m_invOverRate = 1.0f / m_overRate;

    m_follower.target = m_params[kCutoff];
    m_follower.dirty = true;
    m_cutoffHz = cutoffHz(m_params[kCutoff]);

    // Lengths are counted in oversampled samples, as filterChannel advances at that rate. At 44100
    // with a period of 32 and factor 1, 88.2 / 32 + 0.5 truncates to 3 steps and stepFactor is
    // 1/96; factor 2 gives 3 steps again and 1/192.
    const int frames = m_controlPeriod * static_cast<int>(m_factor);
    const int steps = static_cast<int>(kSmoothSeconds * m_overRate / static_cast<float>(frames) + 0.5f);
    // With long control periods the rounding gives 0 steps, which would make the division below
    // fail.
    m_smoother.rampSteps = std::max(1, steps);
    m_smoother.stepFactor = 1.0f / static_cast<float>(m_smoother.rampSteps * frames);
    m_smoother.jumpToTargets();
    m_smoother.startFlag = true;

    // g depends on the oversampled rate.
    for (auto& ch : m_channels)
        ch.w = 0.0f;

    m_up.init(m_sampleRate, m_factor, 1, kMaxChannels);
    m_down.init(m_overRate, 1, m_factor, kMaxChannels);

    const float a = shelfFactor();
    // The shelf is built as F plus (a^2 - 1) times a one-pole low-pass of F: low frequencies get
    // a^2, high ones pass unchanged. These are that low-pass's constants, computed once here.
    m_shelfA2m1 = a * a - 1.0f;
    m_shelfG = tanPoly(kPiF * std::max(kShelfHz / a, 0.0f) * m_invOverRate);
    m_shelfInv = 1.0f / (1.0f + m_shelfG);
    m_shelfGm1 = m_shelfG - 1.0f;
}

// Clears signal memory only; cached coefficients stay valid. A counter of 0 makes the next sample
// refresh the control values.
void FilterLadderCore::clearChannels() noexcept
{
    for (auto& ch : m_channels) {
        std::fill(std::begin(ch.s), std::end(ch.s), 0.0f);
        ch.h = 0.0f;
        ch.counter = 0;
    }
    std::fill(std::begin(m_work), std::end(m_work), 0.0f);
}

void FilterLadderCore::onReset()
{
    clearChannels();
    m_up.resetAllChannels();
    m_down.resetAllChannels();
}

void FilterLadderCore::onResume()
{
    m_suspended = false;
    m_smoother.jumpToTargets();
    m_smoother.startFlag = true;
    // The follower lands on its target and the dirty mark is dropped, so the next control step has
    // nothing left to move.
    m_follower.value = m_follower.target;
    m_follower.increment = 0.0f;
    m_follower.dirty = false;
}

void FilterLadderCore::setParameter(unsigned index, float value)
{
    // A not-a-number would poison the ladder's states for good; it reads as 0.
    if (std::isnan(value))
        value = 0.0f;
    switch (index) {
    case kInputGain:
        m_params[kInputGain] = value;
        // Unity 0 to 1 means 0 to 12 dB, so 0.5 is 6 dB. The smoother ramps the linear gain, not
        // the dB value.
        m_gainDB = 12.0f * value;
        m_gainLin = OV::AB::ExpTable::dBToGain(m_gainDB);
        m_smoother.setTarget(0, m_gainLin);
        break;
    case kCutoff:
        m_params[kCutoff] = value;
        // The follower carries the unity value; filterChannel converts it to Hz. m_cutoffHz is
        // kept for getParameter.
        m_follower.target = value;
        m_follower.dirty = true;
        m_cutoffHz = cutoffHz(value);
        break;
    case kResonance:
        m_params[kResonance] = value;
        // Same curve as FilterLadder::UnityToNat and to be kept equal to it: 0.5 gives 0.75, so
        // the upper half of the control resolves strong resonance more finely.
        m_r = 1.0f - (1.0f - value) * (1.0f - value);
        m_smoother.setTarget(1, m_r);
        break;
    case kHighQuality:
        m_params[kHighQuality] = value;
        // Only a request. processAudio makes the switch at the start of its next block, so the
        // factor never changes within one.
        m_hiQRequested = value > 0.5f;
        break;
    default:
        break;
    }
}

// Answers in natural units (dB, Hz, resonance after its curve), although setParameter takes unity
// values.
float FilterLadderCore::getParameter(unsigned index) const
{
    switch (index) {
    case kInputGain:
        return m_gainDB;
    case kCutoff:
        return m_cutoffHz;
    case kResonance:
        return m_r;
    case kHighQuality:
        return m_hiQRequested ? 1.0f : 0.0f;
    default:
        return -1.0f;
    }
}

void FilterLadderCore::clone(const IDSPCore4Tessora* other)
{
    // Exact type match: a core of a derived or sibling class is refused, since the same cutoff
    // setting could mean another frequency there.
    if (other == nullptr || other == this || typeid(*other) != typeid(*this))
        return;
    const auto& o = static_cast<const FilterLadderCore&>(*other);
    std::copy(std::begin(o.m_params), std::end(o.m_params), std::begin(m_params));
    m_gainDB = o.m_gainDB;
    m_gainLin = o.m_gainLin;
    m_cutoffHz = o.m_cutoffHz;
    m_r = o.m_r;
    m_type = o.m_type;
    // The mode in force is not copied. If it differs from the request, the next processAudio sets
    // up this object's own oversampling.
    m_hiQRequested = o.m_hiQRequested;
    std::copy(std::begin(o.m_smoother.targets), std::end(o.m_smoother.targets), std::begin(m_smoother.targets));
    m_smoother.startFlag = true;
    m_smoother.state = OV::AB::SmoothingToolbox<4>::kWaiting;
    m_follower.target = o.m_follower.target;
    m_follower.dirty = true;
}

// No recalculation here: filterChannel compares the type with its cached one at its next control
// step, at most four samples later.
void FilterLadderCore::setFilterType(int type) noexcept { m_type = std::clamp(type, 0, kNumTypes - 1); }

void FilterLadderCore::processControlRate()
{
    m_smoother.onControlRate();
    if (m_follower.dirty) {
        m_follower.dirty = false;
        // The cutoff is not ramped: it takes the target in one step and the increment is 0, so a
        // change is heard from the next control step in filterChannel.
        m_follower.value = m_follower.target;
        m_follower.increment = 0.0f;
    }
}

void FilterLadderCore::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*,
                                    unsigned)
{
    // Has to come first, since the factor, rates and shelf constants used below depend on it.
    if (m_hiQRequested != m_hiQInForce)
        setupOversampling();
    // m_work bounds the block, so callers have to split longer ones into pieces of at most
    // kMaxFrames.
    const unsigned n = std::min(frames, kMaxFrames);
    const unsigned channels = std::min<unsigned>(m_numInputChannels, kMaxChannels);
    if (n == 0 || channels == 0 || in == nullptr || out == nullptr)
        return;

    float* work = m_work;
    for (unsigned c = 0; c < channels; ++c) {
        // Every channel starts from the stored smoothed values; the last one keeps its advance.
        float lane0 = m_smoother.current[0];
        float lane1 = m_smoother.current[1];
        float follow = m_follower.value;
        if (in[c] == nullptr || out[c] == nullptr)
            continue;
        if (m_factor == 1) {
            // Filtering happens in the work buffer, so in and out may be the same memory for a
            // channel.
            std::memmove(work, in[c], n * sizeof(float));
            filterChannel(m_channels[c], work, n, lane0, lane1, follow);
            std::memcpy(out[c], work, n * sizeof(float));
        } else {
            FilterCore::oversampleChannel(m_up, m_down, in[c], out[c], work, n, m_factor, c,
                                          [&](float* x, unsigned frames) {
                                              // Captured by reference so that the ramp's progress
                                              // comes back out and can be stored after the last
                                              // channel.
                                              filterChannel(m_channels[c], x, frames, lane0, lane1, follow);
                                          });
        }
        if (c + 1 == channels) {
            m_smoother.current[0] = lane0;
            m_smoother.current[1] = lane1;
            m_follower.value = follow;
        }
    }
}

void FilterLadderCore::filterChannel(Channel& ch, float* work, unsigned count, float& lane0, float& lane1,
                                     float& follow) noexcept
{
    const float* taps = s_caFilterTypeGains[m_type];
    const float t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3], t4 = taps[4];
    // Control values advance once in four samples, hence four increments at a time. The counter
    // lives in the channel, so block lengths need not be multiples of four.
    const float inc0 = 4.0f * m_smoother.increments[0];
    const float inc1 = 4.0f * m_smoother.increments[1];
    const float incF = 4.0f * m_follower.increment;
    const float a2m1Gs = m_shelfA2m1 * m_shelfG;
    float s1 = ch.s[0], s2 = ch.s[1], s3 = ch.s[2], s4 = ch.s[3], h = ch.h;

    for (unsigned i = 0; i < count; ++i) {
        if (ch.counter == 0) {
            lane0 += inc0;
            lane1 += inc1;
            follow += incF;
            ch.gin = lane0;
            // w is 1 / (1 + g) with g between 0 and kMaxG and so never 0 by itself; 0 is the mark
            // setupOversampling leaves to force new coefficients after a rate change.
            if (follow != ch.follow || ch.w == 0.0f) {
                ch.follow = follow;
                const float f = cutoffHz(follow);
                ch.g = std::min(tanPoly(kPiF * std::max(f, 0.0f) * m_invOverRate), kMaxG);
                ch.w = 1.0f / (1.0f + ch.g);
                // Resonance lies in 0 to 1 for unity input, so -1 cannot match and the block below
                // runs too. It must, because G and invDen depend on the new g.
                ch.rLevel = -1.0f;
            }
            if (lane1 != ch.rLevel || m_type != ch.type) {
                ch.r = ch.rLevel = lane1;
                ch.type = m_type;
                ch.level = outputLevel(m_type, ch.r);
                ch.G = ch.g * ch.w;
                const float G2 = ch.G * ch.G;
                ch.G4 = G2 * G2;
                ch.m = kFeedbackScale * ch.r;
                // Denominator of the solved feedback loop. For g = 1, G is 0.5 and G4 0.0625; at
                // full resonance m is 4.16 and invDen 1 / 1.26, about 0.794.
                ch.invDen = 1.0f / (1.0f + ch.m * ch.G4);
            }
        }
        ch.counter = (ch.counter + 1) & 3u;

        const float w = ch.w, G = ch.G, w2 = 2.0f * w;
        const float xin = ch.gin * work[i];
        // What the four stored states alone contribute to the last stage's output; the rest is G4
        // times the ladder input. Knowing both lets the loop be solved without a one-sample delay,
        // which would detune the resonance.
        const float S = w * (2.0f * s4 + G * (2.0f * s3 + G * (2.0f * s2 + G * 2.0f * s1)));
        // Prediction of the last stage from the linear loop, without shelf and clipper. It only
        // feeds the feedback path; the stages below compute the real outputs.
        const float y = (ch.G4 * xin + S) * ch.invDen;
        const float F = ch.m * y;

        const float v = (F - m_shelfGm1 * h) * m_shelfInv;
        const float fb = F + a2m1Gs * (h + v);
        h = v;

        // Clamp, then a parabola that rounds off smoothly: 12 becomes 9 and 24 becomes 12. The
        // ladder input therefore stays within 12 either way, which bounds self-oscillation.
        float u = std::clamp(xin - fb, -kClip, kClip);
        u = u * (1.0f - std::fabs(u) * (1.0f / 48.0f));

        // Each stage is s' = s + g (in - (g in + 2 s) w) with output s + s'; as 1 - g w = w, that
        // output is G in + 2 w s, and s' = output - s. The form keeps the chain through the four
        // stages at one multiply-add each.
        const float y1 = G * u + w2 * s1;
        const float y2 = G * y1 + w2 * s2;
        const float y3 = G * y2 + w2 * s3;
        const float y4 = G * y3 + w2 * s4;
        // The states are replaced only after y1 to y4 are computed, since those need the values of
        // the previous sample.
        s1 = y1 - s1;
        s2 = y2 - s2;
        s3 = y3 - s3;
        s4 = y4 - s4;

        // The tap weights expand products of I, the one-pole low-pass, and 1 - I, its high-pass.
        // For instance 1, -2, 1 is (1 - I)^2, and 0, -2, 2 is -2 I (1 - I).
        work[i] = (t0 * u + t1 * y1 + t2 * y2 + t3 * y3 + t4 * y4) * ch.level;
    }
    ch.s[0] = s1;
    ch.s[1] = s2;
    ch.s[2] = s3;
    ch.s[3] = s4;
    ch.h = h;
}

// Evaluates the linear ladder on the display grid from the settings, not the smoothed values. With
// write the curve replaces values; without it the curve multiplies what is there, so several
// filters in series can share one array.
void FilterLadderCore::magnitudeResponse(double* values, int count, bool write) const
{
    if (values == nullptr || count <= 0)
        return;
    using C = std::complex<double>;
    const double wc = 2.0 * kPi * static_cast<double>(cutoffHz(m_params[kCutoff]));
    const double r = m_r;
    const double scale = static_cast<double>(outputLevel(m_type, m_r)) * static_cast<double>(m_gainLin);
    const double a = shelfFactor();
    const double ws = 2.0 * kPi * static_cast<double>(kShelfHz);
    const float* t = s_caFilterTypeGains[m_type];
    for (int i = 0; i < count; ++i) {
        const double hz = FilterCore::displayHz(i, count);
        const C jw(0.0, 2.0 * kPi * hz);
        // One stage as an analogue low-pass; at the cutoff its magnitude is 0.707, so four give
        // 0.25. For type 3 without resonance or gain the level is 1.02 and the curve there reads
        // 0.255.
        const C I = wc / (wc + jw);
        const C J = (jw + a * a * ws) / (jw + ws);
        const C I2 = I * I;
        const C I4 = I2 * I2;
        // Closed loop from input to ladder input. The taps polynomial then turns that signal into
        // the selected output, in the same tap order as the audio path.
        const C Q = 1.0 / (1.0 + 4.0 * r * J * I4);
        const C taps = static_cast<double>(t[0]) + I * (static_cast<double>(t[1]) +
                                                        I * (static_cast<double>(t[2]) +
                                                             I * (static_cast<double>(t[3]) + I * static_cast<double>(t[4]))));
        const double v = std::abs(Q * taps) * scale;
        values[i] = write ? v : values[i] * v;
    }
}

float FilterLadder::UnityToNat(int index, float u)
{
    switch (index) {
    case kInputGain:
        return 12.0f * u;
    case kCutoff:
        // Linear in pitch, so equal steps of the control are equal intervals: 0 gives pitch 20,
        // 0.5 gives 77.5 and 1 gives 135.
        return Pitch::hz(115.0 * static_cast<double>(u) + 20.0);
    case kResonance:
        return 1.0f - (1.0f - u) * (1.0f - u);
    case kHighQuality:
        return u;
    default:
        return -1.0f;
    }
}

// Inverse of UnityToNat for the same indices; a change to a curve there needs its counterpart
// here. A resonance of 0.75 gives 1 - sqrt(0.25) = 0.5.
float FilterLadder::NatToUnity(int index, float x)
{
    switch (index) {
    case kInputGain:
        return x / 12.0f;
    case kCutoff:
        return (Pitch::of(x) - 20.0f) / 115.0f;
    case kResonance:
        // A resonance above 1 has no unity value; it reads as the top.
        return 1.0f - std::sqrt(std::max(1.0f - x, 0.0f));
    case kHighQuality:
        return x;
    default:
        return -1.0f;
    }
}

// Only the cutoff has another mapping here; the remaining parameters use the base class's curves,
// so both ranges stay alike in gain and resonance.
float FilterLadderExtRange::UnityToNat(int index, float u)
{
    return index == kCutoff ? ExtRange::cutoffHz(u) : FilterLadder::UnityToNat(index, u);
}

float FilterLadderExtRange::NatToUnity(int index, float x)
{
    return index == kCutoff ? ExtRange::cutoffUnity(x) : FilterLadder::NatToUnity(index, x);
}

} // namespace OV::TESSORAFX
