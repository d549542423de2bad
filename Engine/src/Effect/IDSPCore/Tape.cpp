/*
 * Passes pairs of audio channels through filters, an oversampled table-driven soft limiter and
 * more filters, with a low-frequency part mixed back in. Parameter calls store raw and derived
 * values and hand targets to two smoothers; processControlRate moves these on, and the sample
 * loops of processPair advance them. processAudio applies a pending quality change, splits the
 * block into chunks and sends the pairs through processPair. Coefficients, ramps and scratch
 * buffers are shared by the pairs, while PairState keeps the filter memory of one pair. onInit has
 * to come before onSetSampleRate, because it puts smoothers and factors back to defaults that the
 * rate setup then replaces.
 */
#include "Engine/Effect/IDSPCore/Tape.h"

#include "dsp/ExpTable.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OV::TESSORAFX {

namespace {

// The limiter's curve, through fixed points of a soft-limiting shape. Interpolated as the ratio
// of the curve to its small-signal line x / 1395.189 (1 up to entry 1, then falling) by monotone
// cubic Hermite segments, so the curve never rises above that line; the last entries are 1.0.
constexpr int kKnots = 9;
constexpr double kKnotX[kKnots] = {0.0, 1.0, 100.0, 500.0, 1000.0, 2000.0, 3000.0, 4000.0, 4095.0};
constexpr double kKnotY[kKnots] = {0.0,
                                   0.000716748693726,
                                   0.071504843789682,
                                   0.340882260119166,
                                   0.615252819323498,
                                   0.944098828628369,
                                   0.998326720860274,
                                   0.99998550008966,
                                   1.0};
constexpr double kLine = 1395.189;

// Below 1000 the ratio is interpolated and multiplied back onto the line, which keeps small inputs
// nearly linear; from 1000 on the curve is interpolated directly. The limiter clamps its input to
// 4096 and also reads the entry after it, index 4097, so kTableSize has to be at least 4098.
constexpr std::array<double, Tape::kTableSize> buildTable()
{
    double ratio[kKnots] = {};
    // The quotient below would be 0 / 0 at entry 0, so its limit is written by hand.
    ratio[0] = 1.0;
    // Knot 2 gives 0.0715048 * 1395.189 / 100, about 0.998, and knot 4 about 0.858: the ratio
    // sinks as the curve bends away from its line.
    for (int k = 1; k < kKnots; ++k)
        ratio[k] = kKnotY[k] * kLine / kKnotX[k];
    double secant[kKnots - 1] = {};
    for (int k = 0; k + 1 < kKnots; ++k)
        secant[k] = (ratio[k + 1] - ratio[k]) / (kKnotX[k + 1] - kKnotX[k]);
    // Fritsch-Carlson slopes: 0 where the secants change sign or one is 0, else a weighted
    // harmonic mean; both keep every segment monotone.
    double slope[kKnots] = {};
    for (int k = 1; k + 1 < kKnots; ++k) {
        if (secant[k - 1] * secant[k] <= 0.0)
            continue;
        const double h0 = kKnotX[k] - kKnotX[k - 1], h1 = kKnotX[k + 1] - kKnotX[k];
        const double w1 = 2.0 * h1 + h0, w2 = h1 + 2.0 * h0;
        // A harmonic mean stays near the flatter of the two secants, so a steep neighbour can't
        // make the cubic overshoot.
        slope[k] = (w1 + w2) / (w1 / secant[k - 1] + w2 / secant[k]);
    }
    slope[kKnots - 1] = secant[kKnots - 2];
    // From entry 1000 on the curve itself is interpolated (it flattens into 1.0 there), starting
    // with the slope the ratio segments arrive with.
    constexpr int kSplit = 4;
    double fSlope[kKnots] = {};
    // Product rule on f(x) = x * ratio(x) / kLine. Taking over this slope lets the two kinds of
    // segment meet at 1000 without a corner.
    fSlope[kSplit] = (ratio[kSplit] + kKnotX[kSplit] * slope[kSplit]) / kLine;
    // No test for a zero secant is needed here: the knots from 1000 on rise strictly, so s0 and s1
    // are positive.
    for (int j = kSplit + 1; j + 1 < kKnots; ++j) {
        const double s0 = (kKnotY[j] - kKnotY[j - 1]) / (kKnotX[j] - kKnotX[j - 1]);
        const double s1 = (kKnotY[j + 1] - kKnotY[j]) / (kKnotX[j + 1] - kKnotX[j]);
        const double h0 = kKnotX[j] - kKnotX[j - 1], h1 = kKnotX[j + 1] - kKnotX[j];
        const double w1 = 2.0 * h1 + h0, w2 = h1 + 2.0 * h0;
        fSlope[j] = (w1 + w2) / (w1 / s0 + w2 / s1);
    }
    // Arriving flat joins the last segment smoothly to the constant 1.0 that fills the table from
    // 4095 on.
    fSlope[kKnots - 1] = 0.0;
    std::array<double, Tape::kTableSize> table{};
    int k = 0;
    for (int i = 0; i < Tape::kTableSize; ++i) {
        const double x = i;
        if (x >= kKnotX[kKnots - 1]) {
            table[i] = 1.0;
            continue;
        }
        // k never moves back, since x only grows, and the test above has already taken x at or
        // past the last knot, so k + 1 stays inside kKnotX.
        while (x >= kKnotX[k + 1])
            ++k;
        if (x == kKnotX[k]) {
            table[i] = kKnotY[k];
            continue;
        }
        const double h = kKnotX[k + 1] - kKnotX[k];
        // For i = 750 the segment is 500 to 1000, so t = 0.5 and the weights are h00 = h01 = 0.5,
        // h10 = 0.125 and h11 = -0.125.
        const double t = (x - kKnotX[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0, h10 = t3 - 2.0 * t2 + t, h01 = -2.0 * t3 + 3.0 * t2,
                     h11 = t3 - t2;
        if (k >= kSplit) {
            table[i] = h00 * kKnotY[k] + h10 * h * fSlope[k] + h01 * kKnotY[k + 1] + h11 * h * fSlope[k + 1];
        } else {
            const double r = h00 * ratio[k] + h10 * h * slope[k] + h01 * ratio[k + 1] + h11 * h * slope[k + 1];
            table[i] = x * r / kLine;
        }
    }
    return table;
}

constexpr double kPi = 3.14159265358979323846;

// Corners are kept below the Nyquist frequency of the rate they are designed for, so that a rate
// just above 50 kHz (oversampled by 1) or a very low rate still gives stable sections.
double corner(double R, double fc)
{
    // At R = 51000 a 26000 Hz corner becomes 22950 Hz. Uncapped, the designs would take the
    // tangent of an angle past pi / 2 and get a negative value.
    return std::min(fc, 0.45 * R);
}

// Second-order low-pass by the bilinear transform. W is the corner prewarped by the tangent, so
// the digital corner lands on fc. Dividing by a0 makes the leading feedback coefficient 1, which
// is why it isn't stored; run() subtracts a1 and a2. The gain is 1 at DC, with a double zero at
// Nyquist.
Tape::Section lp2(double R, double fc, double Q)
{
    const double W = 2.0 * R * std::tan(kPi * corner(R, fc) / R);
    const double a0 = 4.0 * R * R + 2.0 * R * W / Q + W * W;
    Tape::Section s;
    s.b0 = static_cast<float>(W * W / a0);
    s.b1 = static_cast<float>(2.0 * W * W / a0);
    s.b2 = static_cast<float>(W * W / a0);
    s.a1 = static_cast<float>((2.0 * W * W - 8.0 * R * R) / a0);
    s.a2 = static_cast<float>((4.0 * R * R - 2.0 * R * W / Q + W * W) / a0);
    return s;
}

// Shares the poles of lp2 and replaces the numerator, so a1 and a2 must stay as lp2 left them. The
// gain is 0 at DC and 1 at Nyquist.
Tape::Section hp2(double R, double fc, double Q)
{
    Tape::Section s = lp2(R, fc, Q);
    const double W = 2.0 * R * std::tan(kPi * corner(R, fc) / R);
    const double a0 = 4.0 * R * R + 2.0 * R * W / Q + W * W;
    s.b0 = static_cast<float>(4.0 * R * R / a0);
    s.b1 = static_cast<float>(-8.0 * R * R / a0);
    s.b2 = static_cast<float>(4.0 * R * R / a0);
    return s;
}

// The numerator is the denominator with its middle term scaled by A, so the gain is A at fc and 1
// at DC and Nyquist. That also makes b1 equal to a1. An A of 1.7782794 is a 5 dB boost.
Tape::Section peak(double R, double fc, double Q, double A)
{
    Tape::Section s = lp2(R, fc, Q);
    const double W = 2.0 * R * std::tan(kPi * corner(R, fc) / R);
    const double a0 = 4.0 * R * R + 2.0 * R * W / Q + W * W;
    s.b0 = static_cast<float>((4.0 * R * R + 2.0 * R * W * A / Q + W * W) / a0);
    s.b1 = s.a1;
    s.b2 = static_cast<float>((4.0 * R * R - 2.0 * R * W * A / Q + W * W) / a0);
    return s;
}

// High shelf with a gain of 1 at DC and 1 + g / Z at Nyquist, so the boost depends on the rate as
// well as on g.
Tape::Section shelf1(double R, double fc, double g)
{
    const double Z = std::tan(kPi * corner(R, fc) / R);
    Tape::Section s;
    s.b0 = static_cast<float>((1.0 + Z + g) / (1.0 + Z));
    s.b1 = static_cast<float>((1.0 - Z - g) / (1.0 + Z));
    s.a1 = static_cast<float>((1.0 - Z) / (1.0 + Z));
    return s;
}

// Low shelf with a gain of 1 + g at DC and 1 at Nyquist; a g of 0.12201846 lifts the bottom by 1
// dB.
Tape::Section ls1(double R, double fc, double g)
{
    const double W = 2.0 * R * std::tan(kPi * corner(R, fc) / R);
    Tape::Section s;
    s.b0 = static_cast<float>((2.0 * R + W * (1.0 + g)) / (2.0 * R + W));
    s.b1 = static_cast<float>((W * (1.0 + g) - 2.0 * R) / (2.0 * R + W));
    s.a1 = static_cast<float>(-(2.0 * R - W) / (2.0 * R + W));
    return s;
}

// First-order high-pass: zero gain at DC and h at Nyquist, so an h of 0.70794576 also lowers the
// passband by 3 dB.
Tape::Section hp1(double R, double fc, double h)
{
    const double Z = std::tan(kPi * corner(R, fc) / R);
    Tape::Section s;
    s.b0 = static_cast<float>(h / (1.0 + Z));
    s.b1 = static_cast<float>(-h / (1.0 + Z));
    s.a1 = static_cast<float>(-(1.0 - Z) / (1.0 + Z));
    return s;
}

// First-order low-pass with a gain of h at DC and a zero at Nyquist.
Tape::Section lp1(double R, double fc, double h)
{
    const double W = 2.0 * R * std::tan(kPi * corner(R, fc) / R);
    Tape::Section s;
    s.b0 = s.b1 = static_cast<float>(h * W / (2.0 * R + W));
    s.a1 = static_cast<float>(-(2.0 * R - W) / (2.0 * R + W));
    return s;
}

// Trapezoidal differentiator whose gain rises with frequency and is 1 at fc. Its pole lies at z =
// -1 and has no decay of its own, so it belongs between the two roll-off low-passes, whose double
// zeros lie at the same point.
Tape::Section diff(double R, double fc)
{
    const double Z = std::tan(kPi * corner(R, fc) / R);
    Tape::Section s;
    s.b0 = static_cast<float>(1.0 / Z);
    s.b1 = static_cast<float>(-1.0 / Z);
    s.a1 = 1.0f;
    return s;
}

// Direct form I: the state holds past inputs and outputs rather than mixed sums, so it keeps its
// meaning when the coefficients change.
inline float run(const Tape::Section& c, Tape::SectionState& s, float x) noexcept
{
    const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Leaves out b2 and a2, so it suits only the first-order designs: shelf1, ls1, hp1, lp1 and diff.
inline float run1(const Tape::Section& c, Tape::SectionState& s, float x) noexcept
{
    const float y = c.b0 * x + c.b1 * s.x1 - c.a1 * s.y1;
    s.x1 = x;
    s.y1 = y;
    return y;
}

// Starting a smoother: its next control step computes the ramp.
void start(AB::SmoothingToolbox<4>& s) noexcept
{
    s.startFlag = true;
    s.state = AB::SmoothingToolbox<4>::kWaiting;
}

} // namespace

namespace {
constexpr std::array<double, Tape::kTableSize> kTable = buildTable();

constexpr std::array<float, Tape::kTableSize> toFloat(const std::array<double, Tape::kTableSize>& d)
{
    std::array<float, Tape::kTableSize> f{};
    for (int i = 0; i < Tape::kTableSize; ++i)
        f[i] = static_cast<float>(d[i]);
    return f;
}
// The processing reads the curve as floats.
alignas(16) constexpr std::array<float, Tape::kTableSize> s_fTable = toFloat(kTable);
} // namespace

const std::array<double, Tape::kTableSize> Tape::s_aWavetable = kTable;

Tape::Tape()
{
    // DriveForGainDb looks up this table, so it is set up before any parameter can be handled.
    AB::ExpTable::init();
    m_numInputChannels = 2;
    m_numOutputChannels = 2;
}

float Tape::UnityToNat(int index, float u)
{
    switch (index) {
    case kGain: return 48.0f * u;
    case kWarmth: return 6.0f * u - 3.0f;
    case kHFRolloff: return 8000.0f * u + 12000.0f;
    default: return -1.0f;
    }
}

// Inverse of UnityToNat: 16000 Hz gives 0.5 and 0.5 gives 16000 Hz. The switch has no natural
// unit, so both return -1 for it.
float Tape::NatToUnity(int index, float x)
{
    switch (index) {
    case kGain: return x / 48.0f;
    case kWarmth: return (x + 3.0f) / 6.0f;
    case kHFRolloff: return (x - 12000.0f) / 8000.0f;
    default: return -1.0f;
    }
}

float Tape::DriveForGainDb(float gainDb) noexcept
{
    // 0 dB reads the table at 1200 and 48 dB at about 1678.4; a doubling of gain, 6.02 dB, moves
    // the position by 60.
    return 300.0f * AB::ExpTable::lookup(static_cast<double>(gainDb) * 9.96578407 + 1200.0);
}

namespace {
// The limiter with the output scale 1395.189 / drive computed by the caller (once per sample
// for both channels).
inline float saturateScaled(float x, float drive, float scale) noexcept
{
    // With drive 300 and x = 0.001, driven is 0.3, the table gives about 0.000215 and the scale
    // 4.65 brings it back to 0.001. Small signals therefore keep unit gain at any normal drive,
    // and more drive only lowers the ceiling, which equals the scale.
    const float driven = drive * x;
    float a = std::fabs(driven);
    a = a < 4096.0f ? a : 4096.0f; // also a sample that is not a number
    const int i = static_cast<int>(a);
    const float* entry = s_fTable.data() + i;
    const float t = entry[0] + (entry[1] - entry[0]) * (a - static_cast<float>(i));
    return std::copysign(scale * t, driven);
}

inline float outputScale(float drive) noexcept
{
    // The floor keeps a drive of 0 from dividing by zero.
    return Tape::kTableScale / std::max(drive, 0.000001f);
}
} // namespace

float Tape::Saturate(float x, float drive) noexcept
{
    return saturateScaled(x, drive, outputScale(drive));
}

// 48000 Hz runs at 96000 or 192000 Hz, and 96000 Hz at 96000 or 192000 Hz as well. A factor of 1
// puts the converters in copy mode.
void Tape::FactorsForRate(float sampleRate, int& low, int& high) noexcept
{
    if (sampleRate <= 50000.0f) {
        low = 2;
        high = 4;
    } else {
        low = 1;
        high = 2;
    }
}

bool Tape::onInit()
{
    m_driveSmoother = {};
    m_warmthSmoother = {};
    m_fRawGain = 0.0f;
    m_fRawRolloff = 1.0f;
    m_fRawWarmth = 0.5f;
    m_bRequestedQuality = false;
    m_bActiveQuality = false;
    m_fAppliedRolloff = 1.0f;
    m_fDrive = 300.0f;
    m_iLowFactor = 2;
    m_iHighFactor = 4;
    m_iActiveFactor = 2;
    // Reset derives the drive, the warmth gain and the smoother targets from the raw values, so
    // those must be set first.
    onReset();
    m_bInitialised = true;
    return true;
}

// deInit also clears the converters' stored rate. A later onSetSampleRate with the same rate
// therefore sets them up again instead of taking the early return in their init.
void Tape::onDeInit()
{
    m_bInitialised = false;
    m_upLow.deInit();
    m_upHigh.deInit();
    m_downLow.deInit();
    m_downHigh.deInit();
}

void Tape::setUpDriveSmoother() noexcept
{
    // The drive ramp advances once per oversampled sample.
    const float factor = static_cast<float>(m_iActiveFactor);
    const float block = static_cast<float>(std::max(1, m_iBlockSize));
    // The ramp lasts about 30 ms: 48000 Hz with a control period of 32 gives 1440 / 32 = 45 ticks.
    // At factor 2 the step is then 1 / (32 * 2 * 45) = 1 / 2880. At least one tick is kept so that
    // the division below stays valid.
    const int ticks = std::max(1, static_cast<int>(factor * m_fSampleRate * 0.03f / (block * factor) + 0.5f));
    m_driveSmoother.rampSteps = ticks;
    m_driveSmoother.stepFactor = 1.0f / (block * factor * static_cast<float>(ticks));
}

bool Tape::onSetSampleRate(float sampleRate, int controlPeriod)
{
    m_fSampleRate = sampleRate;
    m_iBlockSize = controlPeriod;
    FactorsForRate(sampleRate, m_iLowFactor, m_iHighFactor);
    const unsigned low = static_cast<unsigned>(m_iLowFactor);
    const unsigned high = static_cast<unsigned>(m_iHighFactor);
    // Both qualities are prepared here, so a switch in processAudio only clears histories and
    // recomputes coefficients. The down converters take the oversampled rate as their source.
    m_upLow.init(sampleRate, low, 1, kMaxChannels);
    m_upHigh.init(sampleRate, high, 1, kMaxChannels);
    m_downLow.init(static_cast<float>(low) * sampleRate, 1, low, kMaxChannels);
    m_downHigh.init(static_cast<float>(high) * sampleRate, 1, high, kMaxChannels);

    const float block = static_cast<float>(std::max(1, controlPeriod));
    const int ticks = std::max(1, static_cast<int>(sampleRate * 0.03f / block + 0.5f));
    m_warmthSmoother.rampSteps = ticks;
    m_warmthSmoother.stepFactor = 1.0f / (block * static_cast<float>(ticks));

    // The factor has to be chosen before the two calls below, since both read it.
    m_iActiveFactor = m_bActiveQuality ? m_iHighFactor : m_iLowFactor;
    setUpDriveSmoother();
    calculateStaticCoefficients();
    return true;
}

void Tape::calculateStaticCoefficients() noexcept
{
    const double S = m_fSampleRate > 0.0f ? m_fSampleRate : 44100.0;
    const double F = static_cast<double>(m_iActiveFactor) * S;
    // The 25 Hz high-pass is designed for the oversampled rate but runs at the base rate.
    m_baseIn[0] = hp2(F, 25.0, 0.707);
    m_baseIn[1] = peak(S, 17.0, 0.5, 1.7782794);
    m_overIn[0] = lp2(F, 26000.0, 1.8);
    // A 48000 Hz stream gets the shelf at factor 2 (96000 Hz) and the peak at factor 4 (192000
    // Hz).
    m_overIn[1] = F > 100000.0 ? peak(F, 26000.0, 0.4, 1.7782794) : shelf1(F, 20000.0, 2.98107195);
    m_overIn[2] = lp2(F, 26000.0, 1.8);
    m_diff = diff(F, 1000.0);
    m_lp3200 = lp2(F, 3200.0, 0.4);
    // Lanes 0-1 and 2-3 of a stage hold two different sections, each for left and right. This
    // layout has to match the shuffles in processPair; lanes 2-3 of stages 1 and 2 are filled by
    // calculateRolloff.
    m_over[0].set(0, m_overIn[0]);
    m_over[0].set(2, m_overIn[1]);
    m_over[1].set(0, m_overIn[2]);
    m_over[2].set(0, m_diff);
    m_over[3].set(0, m_lp3200);
    m_over[3].set(2, m_lp3200);
    m_baseOut[0] = ls1(S, 80.0, 0.12201846);
    m_baseOut[1] = hp1(S, 20.0, 0.70794576);
    m_baseOut[2] = lp1(S, 55.0, 27.183832);
    calculateRolloff(m_fAppliedRolloff);
}

// Writes one section into two neighbouring lanes, so firstLane must be 0 or 2. The first-order
// designs don't set b2 and a2, so Section has to default them to 0 for the recursion in
// processPair.
void Tape::Quad::set(unsigned firstLane, const Section& s) noexcept
{
    for (unsigned l = firstLane; l < firstLane + 2; ++l) {
        b0[l] = s.b0;
        b1[l] = s.b1;
        b2[l] = s.b2;
        a1[l] = s.a1;
        a2[l] = s.a2;
    }
}

// r = 0 puts the corners at 10000 and 12000 Hz, and r = 1 puts both at 20000 Hz. Only coefficients
// change, so the filters run on with their history while the value ramps.
void Tape::calculateRolloff(float r) noexcept
{
    const double S = m_fSampleRate > 0.0f ? m_fSampleRate : 44100.0;
    const double F = static_cast<double>(m_iActiveFactor) * S;
    m_rolloff[0] = lp2(F, r * 10000.0 + 10000.0, 0.7);
    m_rolloff[1] = lp2(F, r * 8000.0 + 12000.0, 0.8);
    m_over[1].set(2, m_rolloff[0]);
    m_over[2].set(2, m_rolloff[1]);
}

void Tape::recomputeFromRaw() noexcept
{
    m_fGainDb = 48.0f * m_fRawGain;
    m_fDrive = DriveForGainDb(m_fGainDb);
    m_fWarmthDb = m_fRawWarmth * 6.0f - 3.0f;
    m_fWarmthGain = std::pow(10.0f, m_fWarmthDb / 20.0f);
    m_fAppliedRolloff = m_fRawRolloff;
}

void Tape::onReset()
{
    for (auto& p : m_pairs)
        p = PairState{};
    std::memset(m_fBase, 0, sizeof(m_fBase));
    std::memset(m_fOver, 0, sizeof(m_fOver));
    std::memset(m_fDown, 0, sizeof(m_fDown));
    m_upLow.resetAllChannels();
    m_upHigh.resetAllChannels();
    m_downLow.resetAllChannels();
    m_downHigh.resetAllChannels();
    m_bRolloffChanged = true;
    // The targets below come from the derived values, so these are refreshed first, and the
    // smoothers jump only once their targets are in place.
    recomputeFromRaw();
    m_driveSmoother.targets[0] = m_fDrive;
    m_driveSmoother.targets[1] = m_fAppliedRolloff;
    m_warmthSmoother.targets[0] = m_fWarmthGain;
    m_driveSmoother.jumpToTargets();
    m_warmthSmoother.jumpToTargets();
    start(m_driveSmoother);
    start(m_warmthSmoother);
}

void Tape::setParameter(unsigned index, float value)
{
    switch (index) {
    case kGain:
        m_fRawGain = value;
        m_fGainDb = 48.0f * value;
        m_fDrive = DriveForGainDb(m_fGainDb);
        m_driveSmoother.setTarget(0, m_fDrive);
        break;
    case kWarmth:
        m_fRawWarmth = value;
        m_fWarmthDb = 6.0f * value - 3.0f;
        m_fWarmthGain = std::pow(10.0f, m_fWarmthDb / 20.0f);
        m_warmthSmoother.setTarget(0, m_fWarmthGain);
        break;
    case kHFRolloff:
        m_fRawRolloff = value;
        m_fAppliedRolloff = value;
        // Forces a redesign at the next sample. Without the flag, a ramp value equal to
        // m_fAppliedRolloff would look as if its coefficients were already in use.
        m_bRolloffChanged = true;
        m_driveSmoother.setTarget(1, value);
        break;
    // Only the request is stored; processAudio makes the change at the start of a block, so
    // factor, converters and coefficients switch together.
    case kSwitch: m_bRequestedQuality = value > 0.5f; break;
    default: break;
    }
}

// Units differ by index: gain and warmth come back in dB, roll-off as the raw value. The switch
// reports the quality in use, so it lags a request until the next processAudio.
float Tape::getParameter(unsigned index) const
{
    switch (index) {
    case kGain: return m_fGainDb;
    case kWarmth: return m_fWarmthDb;
    case kHFRolloff: return m_fRawRolloff;
    case kSwitch: return m_bActiveQuality ? 1.0f : 0.0f;
    default: return -1.0f;
    }
}

// Copies settings, not filter memory, sample rate or the active quality. Values are approached
// through the smoothers, and the requested quality takes effect at the next processAudio. A null
// or differently typed source fails the cast and changes nothing.
void Tape::clone(const IDSPCore4Tessora* other)
{
    const auto* o = dynamic_cast<const Tape*>(other);
    if (o == nullptr || o == this)
        return;
    m_fRawGain = o->m_fRawGain;
    m_fRawRolloff = o->m_fRawRolloff;
    m_fRawWarmth = o->m_fRawWarmth;
    m_bRequestedQuality = o->m_bRequestedQuality;
    m_fGainDb = o->m_fGainDb;
    m_fDrive = o->m_fDrive;
    m_fWarmthDb = o->m_fWarmthDb;
    m_fWarmthGain = o->m_fWarmthGain;
    m_fAppliedRolloff = o->m_fAppliedRolloff;
    m_driveSmoother.setTarget(0, o->m_fDrive);
    m_driveSmoother.setTarget(1, o->m_fAppliedRolloff);
    m_warmthSmoother.setTarget(0, o->m_fWarmthGain);
    m_bRolloffChanged = true;
}

// Has to be called once per control period, because the step sizes of both ramps are computed for
// that many samples between calls.
void Tape::processControlRate()
{
    m_driveSmoother.onControlRate();
    m_warmthSmoother.onControlRate();
}

const UTIL::SampleRateConverter& Tape::GetUpsampler() const noexcept
{
    return m_bActiveQuality ? m_upHigh : m_upLow;
}

const UTIL::SampleRateConverter& Tape::GetDownsampler() const noexcept
{
    return m_bActiveQuality ? m_downHigh : m_downLow;
}

void Tape::processAudio(const float* const* in, float* const* out, unsigned frames, const MidiEvent*, unsigned)
{
    if (m_bRequestedQuality != m_bActiveQuality) {
        m_bActiveQuality = m_bRequestedQuality;
        m_iActiveFactor = m_bActiveQuality ? m_iHighFactor : m_iLowFactor;
        // The converters taking over hold the history of their last use; they start from silence.
        if (m_bActiveQuality) {
            m_upHigh.resetAllChannels();
            m_downHigh.resetAllChannels();
        } else {
            m_upLow.resetAllChannels();
            m_downLow.resetAllChannels();
        }
        setUpDriveSmoother();
        calculateStaticCoefficients();
    }
    if (in == nullptr || out == nullptr)
        return;
    const unsigned channels = std::min({m_numInputChannels, m_numOutputChannels, kMaxChannels});
    const unsigned pairs = (channels + 1) / 2;
    const auto wired = [&](unsigned p) {
        // With an odd channel count the last channel fills both sides of its pair: 3 channels make
        // 2 pairs, and the second uses channel 2 twice.
        const unsigned c0 = 2 * p, c1 = c0 + 1 < channels ? c0 + 1 : c0;
        return in[c0] != nullptr && in[c1] != nullptr && out[c0] != nullptr && out[c1] != nullptr;
    };
    // The last pair that runs advances the shared ramps.
    unsigned lastPair = pairs;
    // Pairs with a null pointer are skipped, so the last one that runs must be searched for;
    // otherwise a skipped final pair would leave the ramps standing still.
    for (unsigned p = 0; p < pairs; ++p)
        if (wired(p))
            lastPair = p;
    for (unsigned done = 0; done < frames;) {
        // The scratch buffers are fixed arrays, so a long block is cut up. The ramps and filter
        // states carry over from chunk to chunk.
        const unsigned chunk = std::min(frames - done, kMaxFrames);
        for (unsigned p = 0; p < pairs; ++p) {
            if (!wired(p))
                continue;
            const unsigned c0 = 2 * p, c1 = c0 + 1 < channels ? c0 + 1 : c0;
            processPair(in[c0] + done, in[c1] + done, out[c0] + done, out[c1] + done, chunk, p, p == lastPair);
        }
        done += chunk;
    }
}

void Tape::processPair(const float* inL, const float* inR, float* outL, float* outR, unsigned frames, unsigned pair,
                       bool last) noexcept
{
    PairState& s = m_pairs[pair];
    const unsigned factor = static_cast<unsigned>(m_iActiveFactor);
    const unsigned overFrames = frames * factor;
    UTIL::SampleRateConverter& up = m_bActiveQuality ? m_upHigh : m_upLow;
    UTIL::SampleRateConverter& down = m_bActiveQuality ? m_downHigh : m_downLow;

    // Base-rate input: HP2 and PEAK as one pipelined stage pair.
    const float* src[2] = {inL, inR};
    for (unsigned ch = 0; ch < 2; ++ch) {
        const float* x = src[ch];
        float* y = m_fBase[ch];
        SectionState* st = s.baseIn[ch];
        float hand = s.handBaseIn[ch];
        for (unsigned i = 0; i < frames; ++i) {
            // The peak reads the high-pass output of the previous sample, so the pair adds one
            // sample of delay. The hand-over value is stored in PairState to keep block borders
            // seamless.
            y[i] = run(m_baseIn[1], st[1], hand);
            hand = run(m_baseIn[0], st[0], x[i]);
        }
        s.handBaseIn[ch] = hand;
    }

    const float* baseIn[2] = {m_fBase[0], m_fBase[1]};
    float* over[2] = {m_fOver[0], m_fOver[1]};
    // The slot offset 2 * pair gives each pair its own converter histories.
    up.convert(baseIn, frames, over, overFrames, 2, 2 * pair);

    // Oversampled chain; every pair but the last ramps on a copy so all see the same ramp.
    AB::SmoothingToolbox<4> driveCopy;
    if (!last)
        driveCopy = m_driveSmoother;
    AB::SmoothingToolbox<4>& drive = last ? m_driveSmoother : driveCopy;
    // Four lanes per stage: left and right of two sections; the second section of a stage takes
    // the first one's output of the previous sample (three samples of delay in all).
    __m128 z1[4], z2[4], prev[4];
    for (unsigned k = 0; k < 4; ++k) {
        // The aligned loads and stores need 16-byte aligned state arrays in PairState and
        // coefficients in Quad.
        z1[k] = _mm_load_ps(s.over[k][0]);
        z2[k] = _mm_load_ps(s.over[k][1]);
        prev[k] = _mm_load_ps(s.overOut[k]);
    }
    const auto stage = [this, &z1, &z2](unsigned k, __m128 x) noexcept {
        const Quad& q = m_over[k];
        // Transposed direct form II: z1 must be updated before z2, because it takes in the old z2.
        const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_load_ps(q.b0), x), z1[k]);
        z1[k] = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_load_ps(q.b1), x), _mm_mul_ps(_mm_load_ps(q.a1), y)), z2[k]);
        z2[k] = _mm_sub_ps(_mm_mul_ps(_mm_load_ps(q.b2), x), _mm_mul_ps(_mm_load_ps(q.a2), y));
        return y;
    };
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 top = _mm_set1_ps(4096.0f);
    // The limiter's output of the previous sample, lanes 0-1 (kept in stage 1's slot: that
    // stage's own output is used within the sample only).
    __m128 sat = prev[1];
    for (unsigned j = 0; j < overFrames; ++j) {
        drive.advance();
        const float d = drive.current[0];
        const float r = drive.current[1];
        // The coefficients are shared, so an earlier pair leaves them at the end of its own ramp.
        // Only the last pair records the applied value and clears the flag; until then each pair
        // still sees the change and redesigns from the start of the ramp.
        if (m_bRolloffChanged || r != m_fAppliedRolloff) {
            calculateRolloff(r);
            if (last) {
                m_fAppliedRolloff = r;
                m_bRolloffChanged = false;
            }
        }
        const __m128 x = _mm_set_ps(0.0f, 0.0f, m_fOver[1][j], m_fOver[0][j]);
        // LP2 (lanes 0-1) and the peak or shelf (lanes 2-3).
        prev[0] = stage(0, _mm_shuffle_ps(x, prev[0], _MM_SHUFFLE(1, 0, 1, 0)));
        // LP2 on the peak's output, roll-off 1 on the limiter's output.
        prev[1] = stage(1, _mm_shuffle_ps(prev[0], sat, _MM_SHUFFLE(1, 0, 3, 2)));
        // The limiter on lanes 0-1.
        {
            const __m128 driven = _mm_mul_ps(_mm_set1_ps(d), prev[1]);
            // _mm_min_ps returns its second operand when either is not a number, so top must stay
            // second. Swapped, such a sample would reach the conversion and give an index far
            // outside the table.
            const __m128 a = _mm_min_ps(_mm_andnot_ps(signMask, driven), top); // not a number: 4096
            const __m128i idx = _mm_cvttps_epi32(a);
            const __m128 frac = _mm_sub_ps(a, _mm_cvtepi32_ps(idx));
            // SSE2 has no indexed load, so the two positions go through memory and the entries are
            // fetched one by one.
            alignas(16) int i[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
            const __m128 lo = _mm_set_ps(0.0f, 0.0f, s_fTable[i[1]], s_fTable[i[0]]);
            const __m128 hi = _mm_set_ps(0.0f, 0.0f, s_fTable[i[1] + 1], s_fTable[i[0] + 1]);
            const __m128 t = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), frac));
            const __m128 y = _mm_mul_ps(_mm_set1_ps(outputScale(d)), t);
            // y is never negative, so OR-ing in the sign bit of driven restores the sign.
            sat = _mm_or_ps(y, _mm_and_ps(signMask, driven));
        }
        // DIFF on roll-off 1's output, roll-off 2 on DIFF's output.
        prev[2] = stage(2, _mm_shuffle_ps(prev[1], prev[2], _MM_SHUFFLE(1, 0, 3, 2)));
        // LP2 3200 Hz on roll-off 2's output.
        prev[3] = stage(3, _mm_movehl_ps(prev[2], prev[2]));
        alignas(16) float o[4];
        _mm_store_ps(o, prev[3]);
        m_fOver[0][j] = o[0];
        m_fOver[1][j] = o[1];
    }
    // Puts the limiter output into the slot from which sat is loaded at the next call, where
    // roll-off 1 needs it for its first sample.
    prev[1] = sat;
    for (unsigned k = 0; k < 4; ++k) {
        _mm_store_ps(s.over[k][0], z1[k]);
        _mm_store_ps(s.over[k][1], z2[k]);
        _mm_store_ps(s.overOut[k], prev[k]);
    }

    const float* overIn[2] = {m_fOver[0], m_fOver[1]};
    float* downOut[2] = {m_fDown[0], m_fDown[1]};
    // overFrames is a whole multiple of the factor, so the converter finishes exactly one output
    // per base-rate frame: at factor 2, 8 samples give 4.
    down.convert(overIn, overFrames, downOut, frames, 2, 2 * pair);

    // Base-rate playback: LS1 and HP1 pipelined, LP1 on the high-passed signal adds the warmth.
    AB::SmoothingToolbox<4> warmthCopy;
    if (!last)
        warmthCopy = m_warmthSmoother;
    AB::SmoothingToolbox<4>& warmth = last ? m_warmthSmoother : warmthCopy;
    for (unsigned i = 0; i < frames; ++i) {
        warmth.advance();
        const float g = warmth.current[0];
        float y[2];
        for (unsigned ch = 0; ch < 2; ++ch) {
            SectionState* st = s.baseOut[ch];
            // The high-pass must take the hand-over value before the next line replaces it; this
            // adds one more sample of delay at the base rate.
            const float y2 = run1(m_baseOut[1], st[1], s.handBaseOut[ch]);
            s.handBaseOut[ch] = run1(m_baseOut[0], st[0], m_fDown[ch][i]);
            const float y3 = run1(m_baseOut[2], st[2], y2);
            // Warmth at 0 dB adds the low-passed part with gain 1, and -3 dB with about 0.708.
            y[ch] = y2 + g * y3;
        }
        // For a channel used as both sides the two pointers are equal, and the right result,
        // written last, stays.
        outL[i] = y[0];
        outR[i] = y[1];
    }
}

} // namespace OV::TESSORAFX
