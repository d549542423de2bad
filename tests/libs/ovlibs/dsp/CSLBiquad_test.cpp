// Console sections and curves: the peaking designs measured against their analog targets, the
// paired runners against the plain recursion, and the spline's clamped and extended readings.
#include "dsp/CSLBiquad.h"
#include "dsp/CSLFXParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using OV::DSP::CSL::Biquad;
using OV::DSP::CSL::FXParameter;
using OV::DSP::CSL::Spline;

// Evaluates the section's transfer function on the unit circle. Here z holds the unit delay e^-jw,
// and the denominator starts from an implied a0 of 1 with a1 and a2 added, not subtracted. The
// result is a linear gain.
double magnitude(const Biquad& s, double hz)
{
    const double w = 2.0 * M_PI * hz / s.fs;
    const std::complex<double> z = std::polar(1.0, -w);
    return std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z));
}

double dB(double g) { return 20.0 * std::log10(g); }

// The rate goes in before the design call: setPEQ and setPEQ2 are given only frequency, gain and
// Q, so s.fs is where the rate has to come from.
Biquad designed(double fs, bool second, double f, double g, double q)
{
    Biquad s;
    s.fs = fs;
    if (second)
        s.setPEQ2(f, g, q);
    else
        s.setPEQ(f, g, q);
    return s;
}

TEST(CSLBiquad, PassThroughForNewZeroGainAndZeroFrequency)
{
    struct Row {
        const char* name;
        double f, g;
    };
    // The tiny gain is not 0 dB, yet 10^(1e-17/20) rounds to exactly 1.0 in double. Peak and
    // band-edge gains then coincide, and the differences a peaking design divides by become 0, so
    // this row must end as a pass-through too.
    const Row rows[] = {{"0 dB", 1000.0, 0.0}, {"0 Hz", 0.0, 6.0}, {"tiny gain", 1000.0, 1e-17}, {"negative Hz", -5.0, 6.0}};
    for (const bool second : {false, true}) {
        for (const Row& r : rows) {
            Biquad s = designed(44100.0, true, 1000.0, 6.0, 1.0); // not a pass-through first
            s.x1 = 0.25;
            if (second)
                s.setPEQ2(r.f, r.g, 0.7);
            else
                s.setPEQ(r.f, r.g, 0.7);
            EXPECT_EQ(s.b0, 1.0) << r.name;
            EXPECT_EQ(s.b1, 0.0);
            EXPECT_EQ(s.b2, 0.0);
            EXPECT_EQ(s.a1, 0.0);
            EXPECT_EQ(s.a2, 0.0);
            EXPECT_EQ(s.x1, 0.25) << "the state stays";
        }
    }
    const Biquad fresh;
    EXPECT_EQ(fresh.fs, 44100.0);
    EXPECT_TRUE(fresh.flag);
    float x[5] = {1.0f, -0.5f, 0.25f, 3.0f, 1e-30f};
    float y[5] = {};
    Biquad a, b;
    // Both channels read x and write y; two pass-through sections store the same values there. The
    // comparison can be exact because float to double and back loses nothing, even for 1e-30.
    Biquad::applyBiquads(x, x, y, y, a, b, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(y[i], x[i]);
}

// Unity at DC, the dB gain at the centre, the analog prototype's gain at fs/2; cut and boost of
// the same size undo each other.
TEST(CSLBiquad, PeakingDesignMeetsItsGainsAtDcCentreAndNyquist)
{
    struct Row {
        double fs, f, g, q;
    };
    const Row rows[] = {{44100, 1000, 12, 0.7}, {48000, 6677.462, 12.65, 0.80004}, {96000, 150, -9, 2.0},
                        {44100, 18000, 6, 0.5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.f);
        for (const bool second : {false, true}) {
            const Biquad s = designed(r.fs, second, r.f, r.g, r.q);
            EXPECT_NEAR(magnitude(s, 0.0), 1.0, 1e-9);
            EXPECT_NEAR(dB(magnitude(s, r.f)), r.g, 1e-9);
            // Nyquist gain of the prototype: G1^2 = (G^2 F00 pi^2 dw^2 / F + (w0^2 - pi^2)^2) / (...).
            const double w0 = 2.0 * M_PI * r.f / r.fs;
            const double dw = second ? Biquad::peq2Bandwidth(w0, r.q) : Biquad::peqBandwidth(w0, r.q);
            // G2 is the squared centre gain, GB2 the squared gain at the band edges, which lie at
            // half the gain in dB. For 12 dB they are 15.85 and 3.98, so F = 11.87 and F00 = 2.98.
            // A row with 0 dB would make F zero and the quotient below undefined.
            const double G2 = std::pow(10.0, r.g / 10.0), GB2 = std::pow(10.0, r.g / 20.0);
            const double F = std::fabs(G2 - GB2), F00 = std::fabs(GB2 - 1.0), d = w0 * w0 - M_PI * M_PI;
            const double g1 = std::sqrt((G2 * F00 * M_PI * M_PI * dw * dw / F + d * d) /
                                        (F00 * M_PI * M_PI * dw * dw / F + d * d));
            EXPECT_NEAR(magnitude(s, r.fs / 2.0), g1, 1e-9 * g1);
            const Biquad inverse = designed(r.fs, second, r.f, -r.g, r.q);
            // The product must be 1 at every frequency, not just at the centre. For the 18000 Hz
            // row, 1.7 x f is 30600 Hz, above fs/2; the response there mirrors the one at 13500
            // Hz, so the rule still holds.
            for (double hz : {20.0, r.f / 3.0, r.f, r.f * 1.7, r.fs * 0.45})
                EXPECT_NEAR(magnitude(s, hz) * magnitude(inverse, hz), 1.0, 1e-9) << hz;
        }
    }
    EXPECT_NEAR(dB(magnitude(designed(44100, false, 1000, 12, 0.7), 1000)), 12.0, 1e-12);
}

TEST(CSLBiquad, TheTwoDesignsDifferOnlyInBandwidth)
{
    struct Row {
        double f, peq, peq2;
    };
    // The second design is narrower at 1 kHz but much wider at 20 kHz, so neither bandwidth can
    // stand in for the other. The tolerance of 5e-6 is half a unit in the fifth decimal, the
    // precision of the table.
    const Row rows[] = {{1000.0, 0.18639, 0.12472}, {20000.0, 0.66611, 1.83102}};
    for (const Row& r : rows) {
        const double w0 = 2.0 * M_PI * r.f / 48000.0;
        EXPECT_NEAR(Biquad::peqBandwidth(w0, 0.7), r.peq, 5e-6) << r.f;
        EXPECT_NEAR(Biquad::peq2Bandwidth(w0, 0.7), r.peq2, 5e-6) << r.f;
    }
    // Narrower at 1 kHz: at the same distance from the centre the second design is nearer 0 dB.
    const Biquad a = designed(48000, false, 1000, 9, 0.7);
    const Biquad b = designed(48000, true, 1000, 9, 0.7);
    EXPECT_LT(magnitude(b, 2000.0), magnitude(a, 2000.0));
}

std::vector<float> noise(int n, unsigned seed)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& x : v) {
        // A linear congruential step that relies on unsigned wrap-around, so a seed gives the same
        // samples on each run. The shift leaves 24 bits, which fit a positive int; the remainder
        // 0..20000 then becomes -1 to 1 in steps of 1e-4.
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<int>(seed >> 8) % 20001 - 10000) * 1e-4f;
    }
    return v;
}

// The paired runners equal the plain per-sample recursion, also split at any point, in place.
TEST(CSLBiquad, RunnersEqualThePlainRecursionAndSplitFreely)
{
    const int n = 101;
    const std::vector<float> l = noise(n, 1), r = noise(n, 2);
    // Four different sections, so that a runner which swapped channels or the order of the two
    // stages would not match the reference.
    const Biquad s1 = designed(48000, false, 700, 8, 0.9), s2 = designed(48000, true, 3000, -5, 1.4);
    const Biquad t1 = designed(48000, false, 90, -12, 0.5), t2 = designed(48000, false, 12000, 4, 0.6);

    // Reference: each channel sample by sample, double between the two sections.
    std::vector<float> refL(n), refR(n);
    {
        Biquad a = s1, b = s2, c = t1, d = t2;
        for (int i = 0; i < n; ++i) {
            refL[i] = static_cast<float>(c.tick(a.tick(l[i])));
            refR[i] = static_cast<float>(d.tick(b.tick(r[i])));
        }
    }
    // The filter memory in a, b, c and d carries over from call to call, so a runner has to store
    // it back each time. The 101 samples leave an odd one over for chunks of 2 and 4, and three
    // for chunks of 7.
    for (const unsigned chunk : {1u, 2u, 3u, 4u, 7u, 101u}) {
        SCOPED_TRACE(chunk);
        std::vector<float> outL = l, outR = r; // in place
        Biquad a = s1, b = s2, c = t1, d = t2;
        for (unsigned pos = 0; pos < static_cast<unsigned>(n); pos += chunk) {
            const unsigned m = std::min(chunk, static_cast<unsigned>(n) - pos);
            Biquad::applyBiquads(outL.data() + pos, outR.data() + pos, outL.data() + pos, outR.data() + pos, a, b, c,
                                 d, m);
        }
        EXPECT_EQ(outL, refL);
        EXPECT_EQ(outR, refR);
    }
    // A call over no samples changes nothing.
    Biquad a = s1, b = s2;
    a.x1 = 0.5;
    // The null outputs must not be touched when the count is 0, and the marker in x1 shows that
    // the memory is not rewritten either.
    Biquad::applyBiquads(l.data(), r.data(), nullptr, nullptr, a, b, 0);
    EXPECT_EQ(a.x1, 0.5);
}

// One call with two sections keeps the signal double between them; two one-section calls round it
// to float: close, but not the same.
TEST(CSLBiquad, TwoSectionsInOneCallDifferSlightlyFromTwoCalls)
{
    const int n = 256;
    const std::vector<float> l = noise(n, 3), r = noise(n, 4);
    const Biquad s = designed(44100, false, 500, 10, 0.7), t = designed(44100, false, 5000, -7, 0.7);
    // Each channel needs its own copy of a section, because the copy holds that channel's memory
    // as well as the coefficients.
    Biquad a = s, b = s, c = t, d = t;
    std::vector<float> oneL(n), oneR(n);
    Biquad::applyBiquads(l.data(), r.data(), oneL.data(), oneR.data(), a, b, c, d, n);
    Biquad e = s, f = s, g = t, h = t;
    std::vector<float> twoL(n), twoR(n);
    Biquad::applyBiquads(l.data(), r.data(), twoL.data(), twoR.data(), e, f, n);
    Biquad::applyBiquads(twoL.data(), twoR.data(), twoL.data(), twoR.data(), g, h, n);
    int differing = 0;
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        differing += oneL[i] != twoL[i];
        worst = std::max(worst, static_cast<double>(std::fabs(oneL[i] - twoL[i])));
    }
    EXPECT_GT(differing, 0);
    EXPECT_LT(worst, 1e-5);
}

TEST(CSLSpline, ClampedAndExtendedReadings)
{
    const auto& x = FXParameter<11>::s_fNormValues;
    const double y[11] = {1, 0.9167, 0.6667, 0.5833, 0.5417, 0.5417, 0.5417, 0.5833, 0.6667, 0.9167, 1};
    Spline<11> s;
    // The third argument is the start condition and the fourth the end condition; 1e32 lies above
    // the 9.9e29 limit and so makes the end natural.
    s.init(x.data(), y, 11.0, 1e32);
    for (int i = 1; i < 10; ++i)
        EXPECT_NEAR(s.evaluate(x[i]), y[i], 1e-15) << "an interior knot gives its value";
    EXPECT_EQ(s.evaluate(1.3), s.evaluate(1.0));
    EXPECT_EQ(s.evaluate(-0.2), s.evaluate(0.0));
    EXPECT_NE(s.evaluateUnclamped(1.3), s.evaluate(1.0)) << "the last cubic goes on";
    EXPECT_NE(s.evaluateUnclamped(-0.2), s.evaluate(0.0));
    // Any start argument up to 9.9e29 means slope 0; above, a natural start.
    Spline<11> zero;
    // Equal second derivatives at every knot show that 11.0 and 0.0 are treated alike, so the 11.0
    // is not used as a slope.
    zero.init(x.data(), y, 0.0, 1e32);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(zero.m_afY2[i], s.m_afY2[i]);
    Spline<11> natural;
    natural.init(x.data(), y, 1e30, 1e32);
    EXPECT_EQ(natural.m_afY2[0], 0.0);
    EXPECT_NE(s.m_afY2[0], 0.0);

    // An 18-point curve, natural at both ends: exact on a straight line.
    double x18[18], y18[18];
    for (int i = 0; i < 18; ++i) {
        // The knots 0, 2, 6, 12 ... 306 are unevenly spaced, which tests the interval search and
        // the width terms. The readings at 0.5 and 300 fall in the first and the last interval.
        x18[i] = i * i + i;
        y18[i] = 3.0 * x18[i] - 2.0;
    }
    Spline<18> line;
    line.init(x18, y18, 1e32, 1e32);
    EXPECT_EQ(line.m_nPoints, 18);
    for (double t : {0.5, 7.0, 100.0, 300.0})
        EXPECT_NEAR(line.evaluate(t), 3.0 * t - 2.0, 1e-9) << t;
}

TEST(CSLFXParameter, ActualValueThroughCurveLogOrRange)
{
    FXParameter<11> p;
    p.m_fMin = 20.0;
    p.m_fMax = 300.0;
    // With the value a new parameter starts from, 20 + 0.5 x 280 = 160; at 1.5 the same line gives
    // 440.
    EXPECT_DOUBLE_EQ(p.getCurrentActualValue(), 160.0);
    p.m_fValue = 1.5;
    EXPECT_DOUBLE_EQ(p.getCurrentActualValue(), 440.0) << "the range is not clamped";
    p.m_bLog = true;
    p.m_fValue = 0.5;
    EXPECT_NEAR(p.getCurrentActualValue(), std::sqrt(20.0 * 300.0), 1e-9);
    const double y[11] = {-20.5, -18, -11, -6, -2, 0, 2, 6, 11, 18, 20.5};
    p.m_Curve.init(FXParameter<11>::s_fNormValues.data(), y, 11.0, 1e32);
    // The curve takes precedence: m_bLog is still set, yet the result is the curve's end value.
    // Its clamping also holds 1.3 and -0.2 at the ends, unlike the plain range above.
    p.m_bUseCurve = true;
    p.m_fValue = 1.3;
    EXPECT_NEAR(p.getCurrentActualValue(), 20.5, 1e-12);
    p.m_fValue = -0.2;
    EXPECT_NEAR(p.getCurrentActualValue(), -20.5, 1e-12);
    EXPECT_EQ(OV::DSP::CSL::CSL_PI, 3.141592653589793);
}

} // namespace
