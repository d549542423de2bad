/*
 * Turns one input sample of one channel into one output sample, with all control values gliding
 * towards targets set from outside. The compressor works by feedback: evaluate applies the gain
 * left by the previous sample, measures the result or an external key, and from that level reads
 * the next gain from a table. The audio then passes one of three saturation models, or a crossfade
 * between them, a four-section equaliser and the dry, wet and bypass mix. setSampleRate has to run
 * before processing because it designs the filters, sets up the converters and empties the delay
 * lines.
 */
#include "dsp/Bramblor_CompXT_State.h"

#include "dsp/CSLFXParameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace OV::DSP::CSL {

// Level knots of the gain curve, in rising order. Each pairs with the entry of s_cfGainFactors at
// the same index, so both tables must keep the same length: level 0.0028347 belongs to gain
// 0.90147.
const double Bramblor_CompXT_State::s_cfDataOut[kGainPoints] = {
    0.0,           0.000172878724, 0.0003017570238, 0.0005280197163, 0.0009328555286, 0.001651254336,
    0.002834703123, 0.004590279235, 0.006856202557,  0.009266822815,  0.01144615625,   0.01313914733,
    0.01447965391,  0.01567317646,  0.01691752699,   0.0185366917,    0.02122926948,   1.0};
const double Bramblor_CompXT_State::s_cfGainFactors[kGainPoints] = {
    0.9804082514, 0.9804082514, 0.9617860279, 0.9458599685, 0.9391754995, 0.9343335947,
    0.9014698612, 0.8204240159, 0.6887134071, 0.5231682651, 0.3631832757, 0.2343090115,
    0.1451227941, 0.08828564777, 0.05355815394, 0.03298197,  0.02122926948, 0.0};
// Milliseconds at ten evenly spaced control positions. tableTime reads this table and the next one
// by position, so both need kTimeSteps entries.
const double Bramblor_CompXT_State::s_cfAttackTable[kTimeSteps] = {0.1, 0.2, 0.3, 0.5, 1.0, 3.0, 10.0, 30.0, 100.0, 300.0};
const double Bramblor_CompXT_State::s_cfReleaseTable[kTimeSteps] = {200, 300, 450, 600, 800, 1000, 1200, 1600, 2000, 2400};

namespace {

using State = Bramblor_CompXT_State;

// Rise and fall constants of each target, in target order.
constexpr double kRise[State::kNumTargets] = {0.005,  0.0003, 0.0001, 0.005,  0.005, 0.005, 0.005,
                                               0.005,  0.0001, 0.005,  0.0001, 0.0003, 0.0005, 0.0005,
                                               0.005,  0.005,  0.005,  0.005,  0.005};
// Target 0 falls more slowly than it rises, targets 1, 2, 8 and 10 to 13 rise more slowly than
// they fall, and the rest move alike in both directions. The steps are taken per sample, so a
// constant of 0.005 means about 200 samples and 0.0001 about 10000.
constexpr double kFall[State::kNumTargets] = {0.0003, 0.005, 0.005, 0.005, 0.005, 0.005, 0.005,
                                               0.005,  0.005, 0.005, 0.005, 0.005, 0.005, 0.005,
                                               0.005,  0.005, 0.005, 0.005, 0.005};

// Moves s a fixed share of the way to t: from 0 towards 1 with 0.005 it reaches 0.005, then
// 0.009975. Tiny results become exactly 0, so a decay ends instead of running down into slow
// denormal numbers.
inline double smoothTowards(double s, double t, double rise, double fall) noexcept
{
    const double c = t > s ? rise : fall;
    s = c * t + (1.0 - c) * s;
    return (s > -1e-15 && s < 1e-15) ? 0.0 : s;
}

// A design is only made strictly below half the rate, at a positive rate.
inline bool designable(double frequency, double fs) noexcept
{
    return fs > 0.0 && frequency > 0.0 && frequency < 0.5 * fs;
}

// Low- or high-pass with the harmonic generator's fixed bandwidth (1.8 octaves).
void designHarmonicsSection(Biquad& s, double frequency, double rate, bool highPass) noexcept
{
    if (!designable(frequency, rate)) {
        s.setPassThrough();
        return;
    }
    const double w0 = 2.0 * CSL_PI * frequency / rate;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    // The constant is half of ln 2 times 1.8, the bandwidth in octaves.
    const double alpha = sn * std::sinh(0.6238324625039507 * w0 / sn);
    const double a0 = 1.0 + alpha;
    const double b0 = highPass ? (1.0 + cs) / 2.0 : (1.0 - cs) / 2.0;
    const double b1 = highPass ? -(1.0 + cs) : 1.0 - cs;
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b0 / a0;
    s.a1 = -2.0 * cs / a0;
    s.a2 = (1.0 - alpha) / a0;
}

// The shelf's beta; a slope that would take the root of a negative number gives 0.
inline double shelfBeta(double sn, double A, double S) noexcept
{
    const double r = (A * A + 1.0) / S - (A - 1.0) * (A - 1.0);
    return r > 0.0 ? sn * std::sqrt(r) : 0.0;
}

} // namespace

float Bramblor_CompXT_State::polynomialClip(float q) noexcept
{
    // The two branches meet at the limit: at 1.875 the polynomial gives about 0.999998,
    // practically the 1 of the hard clip, so there is no audible jump. Inside the limit an input
    // of 1 gives about 0.827.
    if (std::fabs(q) > 1.875f)
        return std::min(1.0f, std::max(-1.0f, q));
    return q * (1.0f + q * q * (-0.18963f + 0.0161817f * q * q));
}

void Bramblor_CompXT_State::designFirstOrderHighPass(Biquad& s, double frequency) noexcept
{
    if (!designable(frequency, s.fs)) {
        s.setPassThrough();
        return;
    }
    const double w = 2.0 * CSL_PI * frequency;
    // The tangent corrects the frequency warping of the bilinear transform, so the corner lands
    // where it was asked for. At a quarter of the rate the tangent is 1, c equals w, and b0 is
    // 0.5, b1 is -0.5 and a1 is 0.
    const double c = w / std::tan(CSL_PI * frequency / s.fs);
    s.b0 = c / (w + c);
    s.b1 = -c / (w + c);
    s.b2 = 0.0;
    s.a1 = (w - c) / (w + c);
    s.a2 = 0.0;
}

// A is the square root of the shelf's linear gain, so the highest frequencies are scaled by A
// squared. With A = 1 numerator and denominator agree and the signal passes unchanged. The rate is
// read from s, so s.fs must be set first.
void Bramblor_CompXT_State::designHighShelf(Biquad& s, double frequency, double A, double S) noexcept
{
    if (!designable(frequency, s.fs)) {
        s.setPassThrough();
        return;
    }
    const double w0 = 2.0 * CSL_PI * frequency / s.fs;
    const double cs = std::cos(w0);
    const double beta = shelfBeta(std::sin(w0), A, S);
    const double a0 = (A + 1.0) - (A - 1.0) * cs + beta;
    s.b0 = A * ((A + 1.0) + (A - 1.0) * cs + beta) / a0;
    s.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / a0;
    s.b2 = A * ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
    s.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs) / a0;
    s.a2 = ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
}

// Mirror image of the high shelf: the gain of A squared applies at the lowest frequencies, and the
// same rules hold for A and s.fs.
void Bramblor_CompXT_State::designLowShelf(Biquad& s, double frequency, double A, double S) noexcept
{
    if (!designable(frequency, s.fs)) {
        s.setPassThrough();
        return;
    }
    const double w0 = 2.0 * CSL_PI * frequency / s.fs;
    const double cs = std::cos(w0);
    const double beta = shelfBeta(std::sin(w0), A, S);
    const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
    s.b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
    s.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
    s.b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
    s.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
    s.a2 = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
}

// Looks up a time for a control value of 0 to 1, to the nearest entry when stepped and by
// straight-line interpolation otherwise. In the attack table 0.5 is position 4.5: stepped gives
// entry 5, which is 3 ms, and interpolated gives 2 ms. Values outside the range, and not-a-number,
// are held to the ends.
double Bramblor_CompXT_State::tableTime(const double* table, double v, bool stepped) noexcept
{
    if (stepped) {
        // n = 1 + 9v; the step is floor(n - 0.5), the integer nearest to 9v with halves up.
        const double step = std::floor((v * 9.0 + 1.0) - 0.5);
        if (!(step > 0.0))
            return table[0];
        if (step >= kTimeSteps - 1)
            return table[kTimeSteps - 1];
        return table[static_cast<int>(step)];
    }
    const double x = 9.0 * v;
    if (!(x > 0.0))
        return table[0];
    if (x >= kTimeSteps - 1)
        return table[kTimeSteps - 1];
    const int i = static_cast<int>(x);
    const double f = x - i;
    return f == 0.0 ? table[i] : table[i] + f * (table[i + 1] - table[i]);
}

double Bramblor_CompXT_State::timeCoefficient(double ms, double sampleRate) noexcept
{
    if (ms == 0.0 || !(sampleRate > 0.0))
        return 0.0;
    // The constant is ln 5, so after the given time a fifth of the gap to the new level remains.
    // At 44100 Hz and 100 ms the coefficient is about 0.999635 and the gap is down to 0.2 after
    // 4410 samples. A time of 0 gives 0, an immediate jump.
    const double c = std::exp(-1.6094379124341003 / (sampleRate * ms / 1000.0));
    return std::min(1.0, c);
}

// The coefficient belongs to the rate in force now, and setSampleRate does not work it out again,
// so set the times after a change of rate. The same holds for the release.
void Bramblor_CompXT_State::setAttackTime(double ms) noexcept
{
    m_fAttackMs = ms;
    setTarget(kAttackCoef, timeCoefficient(ms, m_fSampleRate));
}

void Bramblor_CompXT_State::setReleaseTime(double ms) noexcept
{
    m_fReleaseMs = ms;
    setTarget(kReleaseCoef, timeCoefficient(ms, m_fSampleRate));
}

Bramblor_CompXT_State::Bramblor_CompXT_State()
{
    m_GainCurve.m_nPoints = kGainPoints;
    m_GainCurve.init(s_cfDataOut, s_cfGainFactors, 1e32, 1e32);
    designHarmonics(44100.0);
    // Must be set before setSampleRate, which ends by designing the detector filter for this mode.
    m_eHPFMode = eHPF20;
    m_nSatMode = kSatHarmonics;
    m_nCharacterSet = 2;
    m_fOversampledRate = 176400.0f;
    setSampleRate(44100.0, 20);
    setResetValues();
}

void Bramblor_CompXT_State::designHarmonics(double rate) noexcept
{
    m_Harmonics.m_fSampleRate = rate;
    designHarmonicsSection(m_Harmonics.m_LowPass, 2205.0, rate, false);
    designHarmonicsSection(m_Harmonics.m_HighPass, 5.0, rate, true);
}

void Bramblor_CompXT_State::setSampleRate(double sr, int blockLength)
{
    m_fSampleRate = sr;
    for (Biquad& s : m_aCharacterEQ)
        s.fs = sr;
    // The design functions read the rate from the filter itself, so this has to come before the
    // designs below.
    for (Biquad* s : {&m_DetectorHighPass8, &m_AirShelf, &m_LowBump, &m_SidechainHighPass, &m_TubeShelf})
        s->fs = sr;
    designFirstOrderHighPass(m_DetectorHighPass8, 8.0);
    if (designable(62.0, sr))
        m_LowBump.setPEQ(62.0, 0.8, 1.0);
    else
        m_LowBump.setPassThrough();
    designHighShelf(m_AirShelf, 13000.0, std::pow(10.0, 0.1), 0.6);
    // The exponent gives an A of about 1.19, which is a shelf of 3 dB; the air shelf above reaches
    // 4 dB in the same way.
    designLowShelf(m_TubeShelf, 35.0, std::pow(10.0, 0.075), 1.0);

    m_pfOversampled.reset();
    m_nUpFrames = m_nDownFrames = 0;
    const auto rate = static_cast<float>(sr);
    m_fOversampledRate = 4.0f * rate;
    m_Upsampler.init(rate, m_fOversampledRate, 1, OV::AB::SampleRateConverter::eQualityHigh);
    m_Downsampler.init(m_fOversampledRate, rate, 1, OV::AB::SampleRateConverter::eQualityHigh);
    // Buffer sizes come from the converters: first how many frames one input frame becomes, then
    // how many that number turns back into. If either is 0, polynomialPath stays silent and does
    // not touch the buffer.
    const unsigned up = m_Upsampler.getOutputFramesFor(1);
    const unsigned down = m_Downsampler.getOutputFramesFor(up);
    if (up != 0)
        m_pfOversampled.reset(new float[up]());
    m_nUpFrames = up;
    m_nDownFrames = down;

    std::memset(m_afDryDelay, 0, sizeof m_afDryDelay);
    std::memset(m_afHarmonicsDelay, 0, sizeof m_afHarmonicsDelay);
    std::memset(m_afTubeDelay, 0, sizeof m_afTubeDelay);
    m_nDryRead = m_nHarmonicsRead = m_nDryWrite = m_nHarmonicsWrite = m_nTubeWrite = 0;
    // Each path reads before it writes, so equal indices delay by the full kDelayLength. Starting
    // the tube read at 4 makes that line four frames shorter. clearTubePath has to restore the
    // same offset.
    m_nTubeRead = 4;

    // The tube stage runs one frame per state frame but is designed for the oversampled rate:
    // its corners and time constants act at a quarter of their nominal values.
    m_Tube.onSetSampleRate(m_fOversampledRate, blockLength);

    designHarmonics(4.0 * sr);
    const double h1 = 1.0, h3 = std::pow(10.0, -2.25), h4 = std::pow(10.0, -2.45), h5 = std::pow(10.0, -2.0);
    // n equals the unscaled linear coefficient, so m_afCoef[1] becomes exactly 1 and the other
    // coefficients scale with it.
    const double n = h1 + 3.0 * h3 + 5.0 * h5;
    m_Harmonics.m_afCoef[0] = 0.0;
    m_Harmonics.m_afCoef[1] = (h1 + 3.0 * h3 + 5.0 * h5) / n;
    m_Harmonics.m_afCoef[2] = (8.0 * h4 + 2.0 * h5) / n;
    m_Harmonics.m_afCoef[3] = (-20.0 * h5 - 4.0 * h3) / n;
    m_Harmonics.m_afCoef[4] = -8.0 * h4 / n;
    m_Harmonics.m_afCoef[5] = 16.0 * h5 / n;

    // The tube configuration of this compressor, written into the stage directly.
    using Tube = OV::DSP::WarmTube;
    auto& sm = m_Tube.m_Smoother;
    m_Tube.m_fDriveParam = 0.5857864618301392f;
    m_Tube.m_fDrive = 0.6658579111099243f;
    const float g = 0.9966534972190857f;
    sm.targets[Tube::kSlotDriveGain] = g;
    sm.targets[Tube::kSlotExponent] = 0.01331715751439333f;
    // Works out a compensating gain from g: t comes to about 0.99996 and its reciprocal to about
    // 1.00004. The limit of 10 is the reciprocal of 0.1, so the value does not jump where the
    // limit sets in.
    const float h = std::min(1.0f, std::max(0.0f, g));
    const float t = (2.0f - h) * h * 0.003301858901977539f + g;
    sm.targets[Tube::kSlotCompensation] = static_cast<double>(t) < 0.1 ? 10.0f : 1.0f / t;
    m_Tube.m_fSagParam = m_Tube.m_fSag = 1.6f;
    sm.targets[Tube::kSlotSag] = 1.6f;
    m_Tube.m_fShelfParam = 0.5f;
    m_Tube.m_fShelfDb = 6.0f;
    sm.targets[Tube::kSlotShelf] = 6.0f;
    m_Tube.designLowShelf(m_Tube.m_afLowShelf, 6.0f);
    m_Tube.m_fInputHPParam = 0.0f;
    m_Tube.m_bInputHP = true;
    m_Tube.m_fOutputEQParam = 1.0f;
    m_Tube.m_bOutputEQ = false;
    m_Tube.m_fToneParam = 0.5f;
    m_Tube.m_fOutputParam = 0.0f;
    m_Tube.m_fToneHz = 11500.0f;
    sm.targets[Tube::kSlotTone] = 11500.0f;
    m_Tube.designLowPass(m_Tube.m_afTone, 11500.0f);
    m_Tube.m_fOutputDb = 0.0f;
    sm.targets[Tube::kSlotOutput] = 0.804918646812439f;
    sm.startFlag = true;
    sm.state = OV::AB::SmoothingToolbox<8>::kWaiting;

    // Redesigns the detector filter for the new rate in the current mode, which also replaces a
    // corner that was set separately.
    setHPF(m_eHPFMode);
}

void Bramblor_CompXT_State::setHPF(eHPFMODE mode) noexcept
{
    m_eHPFMode = mode;
    const double f = mode == eHPF300 ? 300.0 : mode == eHPF100 ? 100.0 : 20.0;
    designFirstOrderHighPass(m_SidechainHighPass, f);
}

// Sets values, targets and smoothed copies alike, so nothing glides afterwards. Apart from
// saturation drive and output the targets are 0, the output gain included, so the state stays
// silent until its parameters have been set again.
void Bramblor_CompXT_State::setResetValues() noexcept
{
    m_fEnvelope = 0.0;
    m_fGain = 1.0;
    for (int i = 0; i < kNumTargets; ++i)
        m_afTarget[i] = m_afSmoothed[i] = 0.0;
    m_afTarget[kSaturationDrive] = m_afSmoothed[kSaturationDrive] = 1.0;
    m_afTarget[kSaturationOutput] = m_afSmoothed[kSaturationOutput] = 1.0;
    m_fWeight = 1.0;
    m_bInputBoost = false;
    m_bCompressAudio = true;
    m_bBypass = false;
    m_bExternalKey = false;
    m_bTrimCompensation = true;
    m_bReleaseMakeup = true;
    m_bHighPassCompensation = true;
    m_Tube.onInit();
    m_bCrossfading = false;
    m_afSatTarget[0] = m_afSatWeight[0] = 1.0;
    m_afSatTarget[1] = m_afSatWeight[1] = 0.0;
    m_afSatTarget[2] = m_afSatWeight[2] = 0.0;
}

void Bramblor_CompXT_State::takeTargetsNow() noexcept
{
    if (!m_bInstant)
        return;
    for (int i = 0; i < kNumTargets; ++i)
        m_afSmoothed[i] = m_afTarget[i];
    m_fWeight = m_bBypass ? 0.0 : 1.0;
}

// Despite the name nothing is squared: this follows the absolute level, held to 1, with the attack
// coefficient while it rises and the release coefficient while it falls. From 0 towards 0.5 with a
// coefficient of 0.999, the first step reaches 0.0005. It also moves the two coefficients towards
// their targets.
void Bramblor_CompXT_State::updateRMS(double level) noexcept
{
    double& a = m_afSmoothed[kAttackCoef];
    double& r = m_afSmoothed[kReleaseCoef];
    if (m_bInstant) {
        a = m_afTarget[kAttackCoef];
        r = m_afTarget[kReleaseCoef];
    } else {
        a = smoothTowards(a, m_afTarget[kAttackCoef], kRise[kAttackCoef], kFall[kAttackCoef]);
        r = smoothTowards(r, m_afTarget[kReleaseCoef], kRise[kReleaseCoef], kFall[kReleaseCoef]);
    }
    const double q = std::min(std::fabs(level), 1.0);
    if (m_fEnvelope < q)
        m_fEnvelope = q + (m_fEnvelope - q) * a;
    else
        m_fEnvelope = q + (m_fEnvelope - q) * r;
}

// Uses the envelope that updateRMS has just left, so it must run after it. The threshold factor
// scales the level before the lookup, and since the table's gains fall as the level rises, a
// larger factor leads to more reduction. The result is held to 0..kMaxGain.
void Bramblor_CompXT_State::updateGainFactor() noexcept
{
    double& th = m_afSmoothed[kThresholdFactor];
    th = m_bInstant ? m_afTarget[kThresholdFactor]
                    : smoothTowards(th, m_afTarget[kThresholdFactor], kRise[kThresholdFactor], kFall[kThresholdFactor]);
    const double u = th * m_fEnvelope;
    m_fGain = std::min(kMaxGain, std::max(0.0, m_GainCurve.evaluate(u)));
}

double Bramblor_CompXT_State::harmonicsPath(double x) noexcept
{
    // Reading before writing returns the sample stored kDelayLength frames ago; the other order
    // would return the current one.
    const double hd = m_afHarmonicsDelay[m_nHarmonicsRead];
    m_nHarmonicsRead = (m_nHarmonicsRead + 1) % kDelayLength;
    m_afHarmonicsDelay[m_nHarmonicsWrite] = m_Harmonics.evaluate(x);
    m_nHarmonicsWrite = (m_nHarmonicsWrite + 1) % kDelayLength;
    return hd;
}

double Bramblor_CompXT_State::polynomialPath(double x) noexcept
{
    // Without a converter set-up (a rate of 0) the path is silent.
    if (m_nUpFrames == 0 || m_nDownFrames == 0)
        return 0.0;
    const float in = static_cast<float>(x);
    const float* inPtr = &in;
    float* buffer = m_pfOversampled.get();
    m_Upsampler.convert(&inPtr, 1, &buffer, m_nUpFrames, 1);
    // Clipping at the higher rate gives the new harmonics room, and the downsampler then filters
    // them before they can fold back into the audible range.
    for (unsigned i = 0; i < m_nUpFrames; ++i)
        buffer[i] = polynomialClip(buffer[i]);
    float out = 0.0f;
    float* outPtr = &out;
    const float* clipped = buffer;
    m_Downsampler.convert(&clipped, m_nUpFrames, &outPtr, 1, 1);
    return out;
}

double Bramblor_CompXT_State::tubePath(double x) noexcept
{
    const double td = m_afTubeDelay[m_nTubeRead];
    m_nTubeRead = (m_nTubeRead + 1) % kDelayLength;
    // Both tube channels address one float: the stored value is the second channel's output
    // times the square of the output gain.
    float sample = static_cast<float>(x);
    float* p = &sample;
    const float* in[2] = {p, p};
    float* out[2] = {p, p};
    m_Tube.processAudio(in, out, 1, nullptr, 0);
    m_afTubeDelay[m_nTubeWrite] = sample;
    m_nTubeWrite = (m_nTubeWrite + 1) % kDelayLength;
    // The shelf works on the delayed sample, not on the one the tube has just produced.
    return m_TubeShelf.tick(td);
}

void Bramblor_CompXT_State::clearTubePath() noexcept
{
    m_Tube.onReset();
    m_Tube.onResume();
    std::memset(m_afTubeDelay, 0, sizeof m_afTubeDelay);
    m_nTubeRead = 4;
    m_nTubeWrite = 0;
}

void Bramblor_CompXT_State::clearHarmonicsPath() noexcept
{
    m_Harmonics.m_LowPass.clearState();
    m_Harmonics.m_HighPass.clearState();
    std::memset(m_afHarmonicsDelay, 0, sizeof m_afHarmonicsDelay);
    m_nHarmonicsRead = m_nHarmonicsWrite = 0;
}

// Fixes the weights at their final values and empties the tube and harmonics paths that are no
// longer heard. They stop running after this, so old samples left in them would sound when the
// model is chosen again.
void Bramblor_CompXT_State::endCrossfade() noexcept
{
    m_bCrossfading = false;
    for (int i = 0; i < 3; ++i)
        m_afSatWeight[i] = m_afSatTarget[i];
    if (m_nSatMode == kSatHarmonics || m_nSatMode == kSatPolynomial)
        clearTubePath();
    if (m_nSatMode == kSatTube || m_nSatMode == kSatPolynomial)
        clearHarmonicsPath();
    m_afSatTarget[kWeightHarmonics] = m_nSatMode == kSatHarmonics ? 1.0 : 0.0;
    m_afSatTarget[kWeightPolynomial] = m_nSatMode == kSatPolynomial ? 1.0 : 0.0;
    m_afSatTarget[kWeightTube] = m_nSatMode == kSatTube ? 1.0 : 0.0;
}

// Outside a crossfade a single path runs. During one all three run, including those whose weight
// is 0, so that their delay lines keep moving together.
double Bramblor_CompXT_State::saturate(double x) noexcept
{
    if (!m_bCrossfading) {
        switch (m_nSatMode) {
        case kSatTube:
            return tubePath(x);
        case kSatPolynomial:
            return polynomialPath(x);
        case kSatHarmonics:
            return harmonicsPath(x);
        default:
            return 0.0;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (m_bInstant) {
            m_afSatWeight[i] = m_afSatTarget[i];
        } else {
            const double w = 0.005 * m_afSatTarget[i] + 0.995 * m_afSatWeight[i];
            m_afSatWeight[i] = std::fabs(w) < 1e-15 ? 0.0 : w;
        }
    }
    const double wh = m_afSatWeight[kWeightHarmonics];
    const double wp = m_afSatWeight[kWeightPolynomial];
    const double wt = m_afSatWeight[kWeightTube];
    // Each weight acts before and after its path, so a nonlinear stage is driven more gently while
    // it fades; for a linear stage the gain would be the weight squared, 0.25 at a weight of 0.5.
    const double y = wh * harmonicsPath(wh * x) + wp * polynomialPath(wp * x) + wt * tubePath(wt * x);
    // The weights approach their ends without reaching them, hence the tolerance. From 0 to 0.9999
    // with steps of 0.005 takes about 1838 samples, some 42 ms at 44100 Hz.
    constexpr double kHigh = 0.9999, kLow = 0.0001;
    bool done = false;
    switch (m_nSatMode) {
    case kSatHarmonics:
        done = wh >= kHigh && wp <= kLow && wt <= kLow;
        break;
    case kSatPolynomial:
        done = wh <= kLow && wp >= kHigh && wt <= kLow;
        break;
    case kSatTube:
        done = wh <= kLow && wp <= kLow && wt >= kHigh;
        break;
    default:
        break;
    }
    if (done)
        endCrossfade();
    return y;
}

double Bramblor_CompXT_State::evaluate(double x, double key) noexcept
{
    double* const s = m_afSmoothed;
    const double* const t = m_afTarget;
    if (m_bInstant) {
        for (int i = kPreGain; i < kNumTargets; ++i)
            if (i != kThresholdFactor)
                s[i] = t[i];
        m_fWeight = m_bBypass ? 0.0 : 1.0;
    } else {
        // The threshold factor is left out because updateGainFactor moves it later in the same
        // call; a second step here would make it glide about twice as fast.
        for (int i = kPreGain; i < kNumTargets; ++i)
            if (i != kThresholdFactor)
                s[i] = smoothTowards(s[i], t[i], kRise[i], kFall[i]);
        m_fWeight = smoothTowards(m_fWeight, m_bBypass ? 0.0 : 1.0, 0.005, 0.005);
    }

    double p = x * s[kInputTrim] * s[kPreGain] * s[kDetectorTrim];
    p = m_LowBump.tick(m_AirShelf.tick(m_DetectorHighPass8.tick(p)));
    double d = p * s[kInputDrive];
    if (m_bInputBoost)
        d = d * 2.214;
    // m_fGain still comes from the previous sample, which closes the feedback loop. Updating the
    // gain before this line would change the compressor's response.
    const double v = m_fGain * d;
    // The key gets the same gain, drive and pre-gain as the audio but not the input trim, the
    // boost or the filters above. Multiplying it by m_fGain keeps the feedback in place for an
    // external key too.
    double det = m_bExternalKey ? m_fGain * (s[kInputDrive] * (s[kPreGain] * key * s[kKeyGain])) : v;
    det = m_SidechainHighPass.tick(det);
    updateRMS(det);
    updateGainFactor();

    // With m_bCompressAudio off the saturation gets the uncompressed signal, while the detector
    // goes on working from the reduced one.
    const double y =
        saturate((m_bCompressAudio ? v : d) * s[kSaturationDrive] * s[kSaturationFeed] * s[kSaturationTrim]) *
        s[kSaturationOutput];
    double z = m_aCharacterEQ[3].tick(m_aCharacterEQ[2].tick(m_aCharacterEQ[1].tick(m_aCharacterEQ[0].tick(y)))) *
               s[kCharacterOutput];
    if (m_bReleaseMakeup)
        z = z * s[kReleaseMakeup];
    if (m_bHighPassCompensation)
        z = z * s[kHighPassCompensation];

    // The dry signal is delayed by the full line and takes the input trim, but neither the
    // pre-gain nor the filters.
    const double r = m_afDryDelay[m_nDryRead];
    m_afDryDelay[m_nDryWrite] = x;
    m_nDryRead = (m_nDryRead + 1) % kDelayLength;
    m_nDryWrite = (m_nDryWrite + 1) % kDelayLength;

    const double e = m_fWeight;
    // The bypass weight fades between the processed signal and the undelayed input. Dry level, wet
    // level and output gain apply in both cases, so bypass removes the processing and not the mix.
    double o = (r * s[kDryLevel] * s[kInputTrim] + ((1.0 - e) * x + e * z) * s[kWetLevel]) * s[kOutputGain];
    if (m_bTrimCompensation)
        o = o * s[kTrimCompensation];
    return o;
}

} // namespace OV::DSP::CSL
