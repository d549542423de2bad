// The console equaliser's filter design: control positions to section coefficients through the
// curves of the active voicing. Runs on the core's thread, up to once per sample and band while
// parameters glide: no allocation, only spline readings and the standard maths functions.
#include "dsp/G_EQ.h"

#include <cmath>
#include <math.h>

namespace OV::DSP::CSL {

namespace {

// Half the natural logarithm of 2; it lets secondOrder take its bandwidth in octaves.
constexpr double kLn2Half = 0.34657359027997264;
// Highest design frequency as a fraction of the rate: the bands' curves reach past half the
// rate at low rates (the HF bell up to 21.8 kHz, the 96 kHz low-pass family's 38.6 kHz shelf at
// 64 kHz), where the designs turn unstable. Above every curve value at 44.1 kHz and up.
constexpr double kTopFraction = 0.499;

} // namespace

// Caps a design frequency just under half the rate: at 64 kHz the cap is 31936 Hz, so a curve
// value of 38600 comes out as 31936. A rate that is zero, negative or NaN gives 0, which the shelf
// and pass designs answer with a pass-through section instead of dividing by the rate. A NaN
// frequency fails the comparison and comes out as the cap.
double G_EQ::limitFrequency(double frequency) const noexcept
{
    const double rate = fs();
    if (!(rate > 0.0))
        return 0.0;
    const double top = rate * kTopFraction;
    return frequency < top ? frequency : top;
}

// The designs write channel 0 alone, so each must end here or the other channels keep filtering
// with the previous curve. The histories stay untouched, which lets a gliding band be redesigned
// between two samples without a break in its signal.
void G_EQ::spread(int row) noexcept
{
    const Biquad& s = mSections[row][0];
    for (unsigned c = 1; c < kMaxChannels; ++c) {
        Biquad& d = mSections[row][c];
        d.b0 = s.b0;
        d.b1 = s.b1;
        d.b2 = s.b2;
        d.a1 = s.a1;
        d.a2 = s.a2;
    }
}

// Both ends are included and the rows between them are taken by number, so callers depend on a
// band's rows standing next to each other.
void G_EQ::clearRows(int first, int last) noexcept
{
    for (int r = first; r <= last; ++r)
        for (Biquad& s : mSections[r])
            s.clearState();
}

// Stores one control change and redesigns the band it belongs to. The ramp variants call this
// between samples for each slot still moving, so a case touches just its own rows.
void G_EQ::calcFilters(unsigned index, float value) noexcept
{
    if (index == kEMode) {
        const bool newMode = value > 0.5f;
        if (newMode == mEMode)
            return;
        // Noted before mEMode flips, because afterwards the flag names the new bank: the E
        // positions start at 16, the others at 0.
        const unsigned oldBank = mEMode ? 16u : 0u;
        mEMode = newMode;
        // The new voicing takes over the old one's control positions, switches included.
        for (unsigned i = 0; i < kNumParameters; ++i)
            setParameter(i, static_cast<float>(mParams[oldBank + i].m_fValue));
        return;
    }
    if (index >= kNumParameters)
        return;
    // Stored first, since the design functions take no arguments and read the positions back.
    param(index).m_fValue = static_cast<double>(value);
    switch (index) {
    case kHFGain:
    case kHFFreq:
        designHF();
        break;
    case kHFBell: {
        const bool on = nv(kHFBell) > 0.5;
        // Bell and shelves use different rows, and idle rows keep the history of their last use.
        // Clearing at the flip stops that old signal from sounding when they rejoin the cascade; a
        // repeated value leaves running filters alone.
        if (on != mHFBell) {
            mHFBell = on;
            clearRows(HFBell, HShelf2);
        }
        designHF();
        break;
    }
    case kHMFGain:
    case kHMFFreq:
    case kHMFQ:
        designHMF();
        break;
    case kLMFGain:
    case kLMFFreq:
    case kLMFQ:
        designLMF();
        break;
    case kLFGain:
    case kLFFreq:
        designLF();
        break;
    case kLFBell: {
        const bool on = nv(kLFBell) > 0.5;
        if (on != mLFBell) {
            mLFBell = on;
            clearRows(LFBell, LShelf3);
        }
        designLF();
        break;
    }
    case kHPFreq:
        designHP();
        break;
    case kLPFreq:
        designLP();
        break;
    case kHPIn:
        // Every time, changed or not.
        mHPIn = nv(kHPIn) > 0.5;
        // The coefficients need no work here, because designHP runs on each frequency change
        // whether or not the filter is switched in.
        clearRows(HP1, HP2);
        break;
    case kLPIn:
        mLPIn = nv(kLPIn) > 0.5;
        clearRows(LP1, LP2);
        break;
    default:
        break;
    }
}

// In bell mode the controls correct each other: the gain position bends the frequency and the
// frequency position bends the gain, so a change of either one redesigns the whole band.
void G_EQ::designHF() noexcept
{
    const double g = nv(kHFGain);
    const double f = nv(kHFFreq);
    if (mHFBell) {
        const double frequency = act(kHFFreq) * SV(Curve::HF_F_G_Curve_G, g);
        const double gain = act(kHFGain) * SV(Curve::HF_G_F_Curve_G, f);
        const double qf = fs() < 60000.0 ? SV(Curve::HF_Q_F_Curve_44_G, f) : SV(Curve::HF_Q_F_Curve_G, f);
        const double q = (SV(Curve::HF_Q_G_Curve_G, g) * 1.2) * qf;
        peq(HFBell, limitFrequency(frequency), gain, q);
        spread(HFBell);
        return;
    }
    const double frequency = SV(Curve::HShelf1_Freq_Curve_G, f) * SV(Curve::HShelf1_F_G_Curve_G, g);
    // The shelf formulas take the square root of the linear gain, hence 40 and not 20: 12 dB gives
    // a = 1.995, and the shelf levels out at a * a = 3.98, which is 12 dB again.
    const double a = ::exp10(SV(Curve::HShelf1_Gain_Curve_G, g) / 40.0);
    highShelf(HShelf1, frequency, a, mEMode ? 0.49 : 0.55);
    spread(HShelf1);
    // The companion always follows the G bank's controls.
    const double fG = mParams[kHFFreq].m_fValue;
    const double gG = mParams[kHFGain].m_fValue;
    // This row is designed in both modes, though the E mode cascade leaves it out. The cap is
    // applied here, whereas highShelf and lowShelf apply it themselves.
    peq(HShelf2, limitFrequency(S(Curve::HShelf2_Freq_Curve_G, fG)), S(Curve::HShelf2_Gain_Curve_G, gG), 0.7);
    spread(HShelf2);
}

// The gain is corrected by the positions of both other controls. Below 60 kHz the Q comes from a
// separate curve and goes through setPEQ; from 60 kHz up the control's own Q goes through setPEQ2.
void G_EQ::designHMF() noexcept
{
    const double g = nv(kHMFGain);
    const double f = nv(kHMFFreq);
    const double q = nv(kHMFQ);
    const double frequency = limitFrequency(act(kHMFFreq) * SV(Curve::HMF_F_G_Curve_G, g));
    const double gain = (act(kHMFGain) * SV(Curve::HMF_G_F_Curve_G, f)) * SV(Curve::HMF_G_Q_Curve_G, q);
    if (fs() < 60000.0) {
        mSections[HMFBell][0].setPEQ(frequency, gain,
                                     SV(Curve::HMF_Q_Curve_44_G, q) * SV(Curve::HMF_Q_G_Curve_G, g));
    } else {
        mSections[HMFBell][0].setPEQ2(frequency, gain, act(kHMFQ) * SV(Curve::HMF_Q_G_Curve_G, g));
    }
    spread(HMFBell);
}

void G_EQ::designLMF() noexcept
{
    const double g = nv(kLMFGain);
    const double f = nv(kLMFFreq);
    const double q = nv(kLMFQ);
    const double frequency = act(kLMFFreq) * SV(Curve::LMF_F_G_Curve_G, g);
    const double gain = (act(kLMFGain) * SV(Curve::LMF_G_F_Curve_G, f)) * SV(Curve::LMF_G_Q_Curve_G, q);
    peq(LMFBell, limitFrequency(frequency), gain, act(kLMFQ) * SV(Curve::LMF_Q_G_Curve_G, g));
    spread(LMFBell);
}

// In bell mode half of the curve's deviation from 1 is applied, scaled by the frequency position:
// a curve reading of 0.8 gives a factor of 1.0 at position 0, 0.95 at 0.5 and 0.9 at 1.
void G_EQ::designLF() noexcept
{
    const double g = nv(kLFGain);
    const double f = nv(kLFFreq);
    if (nv(kLFBell) > 0.5) {
        // The frequency correction fades in with the frequency control.
        const double frequency = act(kLFFreq) * (((1.0 - SV(Curve::LF_F_G_Curve_G, g)) * -0.5) * f + 1.0);
        const double gain = act(kLFGain) * SV(Curve::LF_G_F_Curve_G, f);
        peq(LFBell, limitFrequency(frequency), gain, SV(Curve::LF_Q_G_Curve_G, g) * 1.08);
        spread(LFBell);
        return;
    }
    const double frequency = SV(Curve::LShelf1_Freq_Curve_G, f) * SV(Curve::LShelf1_F_G_Curve_G, g);
    // The frequency correction multiplies the decibels before the conversion, so 10 dB with a
    // correction of 0.5 becomes a 5 dB shelf.
    const double a = ::exp10((SV(Curve::LShelf1_Gain_Curve_G, g) * SV(Curve::LShelf1_G_F_Curve_G, f)) / 40.0);
    lowShelf(LShelf1, frequency, a, mEMode ? 0.49 : 0.5);
    spread(LShelf1);
    peq(LShelf2, limitFrequency(S(Curve::LShelf2_Freq_Curve_G, f)),
        S(Curve::LShelf2_Gain_Curve_G, g) * S(Curve::LShelf2_G_F_Curve_G, f), 0.5);
    spread(LShelf2);
    peq(LShelf3, limitFrequency(S(Curve::LShelf3_Freq_Curve_G, f)),
        S(Curve::LShelf3_Gain_Curve_G, g) * S(Curve::LShelf3_G_F_Curve_G, f), 0.5);
    spread(LShelf3);
}

void G_EQ::designHP() noexcept
{
    const double frequency = limitFrequency(act(kHPFreq));
    const double bandwidth = S(Curve::HP_Q_Curve, nv(kHPFreq));
    // A zero frequency means there is no usable rate; the formulas below would then divide by a
    // zero sine or tangent and fill the rows with NaN.
    if (frequency == 0.0) {
        mSections[HP1][0].setPassThrough();
        mSections[HP2][0].setPassThrough();
    } else {
        // A second-order and a first-order section in series make a third-order high-pass, 18 dB
        // per octave.
        secondOrder(HP1, frequency, bandwidth, true);
        firstOrderHighPass(HP2, frequency);
    }
    spread(HP1);
    spread(HP2);
}

// Picks one of four curve families by rate, with borders at 46, 60 and 120 kHz. Below 60 kHz the
// second row is a bell that shapes the top next to the shelf; above, it is a true low-pass. A rate
// change can therefore change the kind of filter in LP2, not just its numbers.
void G_EQ::designLP() noexcept
{
    const double p = nv(kLPFreq);
    const double rate = fs();
    if (rate < 60000.0) {
        const bool f44 = rate < 46000.0;
        const int lp1Gain = f44 ? Curve::LP1_Gain_Curve_44 : Curve::LP1_Gain_Curve_48;
        const int lp1Freq = f44 ? Curve::LP1_Freq_Curve_44 : Curve::LP1_Freq_Curve_48;
        const int lp1Q = f44 ? Curve::LP1_Q_Curve_44 : Curve::LP1_Q_Curve_48;
        highShelf(LP1, S(lp1Freq, p), ::exp10(S(lp1Gain, p) / 40.0), S(lp1Q, p));
        const int lp2Gain = f44 ? Curve::LP2_Gain_Curve_44 : Curve::LP2_Gain_Curve_48;
        const int lp2Freq = f44 ? Curve::LP2_Freq_Curve_44 : Curve::LP2_Freq_Curve_48;
        const int lp2Q = f44 ? Curve::LP2_Q_Curve_44 : Curve::LP2_Q_Curve_48;
        peq(LP2, limitFrequency(S(lp2Freq, p)), S(lp2Gain, p), S(lp2Q, p));
    } else {
        const bool f96 = rate < 120000.0;
        highShelf(LP1, S(f96 ? Curve::LP1_Freq_Curve_96 : Curve::LP1_Freq_Curve_192, p),
                  ::exp10(S(f96 ? Curve::LP1_Gain_Curve_96 : Curve::LP1_Gain_Curve_192, p) / 40.0),
                  S(f96 ? Curve::LP1_Q_Curve_96 : Curve::LP1_Q_Curve_192, p));
        const double frequency = limitFrequency(S(f96 ? Curve::LP2_Freq_Curve_96 : Curve::LP2_Freq_Curve_192, p));
        if (frequency == 0.0)
            mSections[LP2][0].setPassThrough();
        else
            secondOrder(LP2, frequency, S(f96 ? Curve::LP2_Q_Curve_96 : Curve::LP2_Q_Curve_192, p), false);
    }
    spread(LP1);
    spread(LP2);
}

// Sets channel 0 of the row to a shelf with gain 1 at the bottom and a * a at the top. With a = 1
// the numerator equals the denominator, so a 0 dB setting is flat.
void G_EQ::highShelf(int row, double frequency, double a, double slope) noexcept
{
    Biquad& s = mSections[row][0];
    frequency = limitFrequency(frequency);
    if (frequency == 0.0) {
        s.setPassThrough();
        return;
    }
    const double pi = CSL_PI;
    const double w0 = (frequency / fs()) * (pi + pi);
    double sn = 0.0;
    double cs = 0.0;
    ::sincos(w0, &sn, &cs);
    // For a positive a and a slope above 0 and up to 1 the root stays real, since a * a + 1
    // exceeds (a - 1) squared.
    const double beta = sn * std::sqrt((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0));
    const double a0 = (a + 1.0) - (a - 1.0) * cs + beta;
    s.b0 = a * ((a + 1.0) + (a - 1.0) * cs + beta) / a0;
    s.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cs) / a0;
    s.b2 = a * ((a + 1.0) + (a - 1.0) * cs - beta) / a0;
    s.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cs) / a0;
    s.a2 = ((a + 1.0) - (a - 1.0) * cs - beta) / a0;
}

// Mirror image of highShelf: the signs of the cosine terms are swapped, so the gain of a * a sits
// at the bottom and 1 at the top.
void G_EQ::lowShelf(int row, double frequency, double a, double slope) noexcept
{
    Biquad& s = mSections[row][0];
    frequency = limitFrequency(frequency);
    if (frequency == 0.0) {
        s.setPassThrough();
        return;
    }
    const double pi = CSL_PI;
    const double w0 = (frequency / fs()) * (pi + pi);
    double sn = 0.0;
    double cs = 0.0;
    ::sincos(w0, &sn, &cs);
    const double beta = sn * std::sqrt((a * a + 1.0) / slope - (a - 1.0) * (a - 1.0));
    const double a0 = (a + 1.0) + (a - 1.0) * cs + beta;
    s.b0 = a * ((a + 1.0) - (a - 1.0) * cs + beta) / a0;
    s.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cs) / a0;
    s.b2 = a * ((a + 1.0) - (a - 1.0) * cs - beta) / a0;
    s.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cs) / a0;
    s.a2 = ((a + 1.0) + (a - 1.0) * cs - beta) / a0;
}

// Callers must pass a frequency above 0 and below half the rate, because the sine is a divisor.
void G_EQ::secondOrder(int row, double frequency, double bandwidth, bool highPass) noexcept
{
    Biquad& s = mSections[row][0];
    const double pi = CSL_PI;
    const double w0 = (frequency / fs()) * (pi + pi);
    double sn = 0.0;
    double cs = 0.0;
    ::sincos(w0, &sn, &cs);
    // The factor w0 / sn makes up for the squeezing of bandwidth near half the rate. At low
    // frequencies it is about 1, so one octave gives alpha = 0.354 * sn, a Q of about 1.41.
    const double alpha = sn * std::sinh(kLn2Half * bandwidth * w0 / sn);
    const double a0 = 1.0 + alpha;
    s.a1 = -2.0 * cs / a0;
    s.a2 = (1.0 - alpha) / a0;
    // The numerator sums to zero at 0 Hz for the high-pass, and at half the rate for the low-pass.
    if (highPass) {
        s.b0 = s.b2 = ((1.0 + cs) * 0.5) / a0;
        s.b1 = -(1.0 + cs) / a0;
    } else {
        s.b0 = s.b2 = ((1.0 - cs) * 0.5) / a0;
        s.b1 = (1.0 - cs) / a0;
    }
}

// The tangent places the corner exactly at the requested frequency despite the bilinear mapping.
// At a quarter of the rate t is 1 and c equals wc, which gives b0 = 0.5, b1 = -0.5 and a1 = 0. The
// unused second-order terms are set to 0 because the row is run as a full biquad.
void G_EQ::firstOrderHighPass(int row, double frequency) noexcept
{
    Biquad& s = mSections[row][0];
    const double pi = CSL_PI;
    const double wc = (pi + pi) * frequency;
    const double t = std::tan((frequency * pi) / fs());
    const double c = wc / t;
    s.b0 = c / (wc + c);
    s.b1 = -c / (wc + c);
    s.b2 = 0.0;
    s.a1 = (wc - c) / (wc + c);
    s.a2 = 0.0;
}

} // namespace OV::DSP::CSL
