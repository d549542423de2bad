// The small filter sections the delay and reverb cores share: the prewarping tangent, the
// trapezoidal state-variable section, the EQ band, the one-pole filter and the quadrature
// oscillator.
#include "dsp/ComplexResonator.h"
#include "dsp/EQ.h"
#include "dsp/OnePoleFilter.h"
#include "dsp/StateVariableFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using OV::DSP::EQ;

// Pins the filter sections in two ways: coefficients against fixed numbers, and per-sample output
// against the same recurrence worked out beside the call. Settings go in first, then setFrequency,
// computeCoefficients or setParams derives the coefficients, and only then does tick run. State
// carries over from one tick to the next, so a test that needs a fresh start calls reset or takes
// a new object. Exact comparisons of computed floats demand the same rounding, so even reordering
// the arithmetic inside a section can fail them.
TEST(TanApprox, IsTheFifthOrderSeries)
{
    // 1.5707964 is pi / 2, where the true tangent blows up but the series stays finite: 1.570796 +
    // 1.291928 + 1.275082 = 4.137806.
    for (const float u : {0.0f, 0.001f, 0.0106857f, 0.1f, 0.5f, 1.0f, 1.5707964f, -0.3f}) {
        const float u3 = u * u * u;
        const float expected = u + u3 * 0.33333334f + u3 * u * u * 0.13333334f;
        EXPECT_FLOAT_EQ(tanApprox(u), expected) << u;
        EXPECT_EQ(tanApprox(-u), -tanApprox(u)) << "odd";
    }
    // Floats near 0.05 lie about 3.7e-9 apart, so a tolerance of 1e-9 asks for the very same
    // float.
    EXPECT_NEAR(tanApprox(0.05f), std::tan(0.05f), 1e-9f) << "close to tan at low frequencies";
    EXPECT_FLOAT_EQ(tanApprox(static_cast<float>(M_PI * 150.0 / 44100.0)), 0.010686097f);
}

// The read-side filter of the tape lines at a speed ratio of 1: damp 1.4, factor 0.5.
TEST(StateVariableFilter, CoefficientsFromFrequencyAndDamping)
{
    StateVariableFilter f;
    f.damp = 1.4f;
    f.factor = 0.5f;
    // Factor 0.5 at frequency 1 puts the series at pi / 2, hence 4.137807 below. Then 1 / ((1.4 +
    // 4.137807) * 4.137807 + 1) = 0.0418158, and multiplying that by 4.137807 once and twice gives
    // the other two.
    f.setFrequency(1.0f);
    EXPECT_EQ(f.x, 1.0f);
    EXPECT_FLOAT_EQ(f.g, 4.137807f);
    EXPECT_FLOAT_EQ(f.a1, 0.04181585f);
    EXPECT_FLOAT_EQ(f.a2, 0.1730259f);
    EXPECT_FLOAT_EQ(f.a3, 0.7159479f);

    StateVariableFilter out; // 150 Hz at 44.1 kHz, damp 5.480077
    out.damp = 5.480077f;
    // Writing g directly goes round setFrequency, so computeCoefficients must be called before the
    // coefficients are read.
    out.g = tanApprox(static_cast<float>(M_PI * 150.0 / 44100.0));
    out.computeCoefficients();
    EXPECT_FLOAT_EQ(out.a1, 0.9445771f);
    EXPECT_FLOAT_EQ(out.a2, 0.010093843f);
    EXPECT_FLOAT_EQ(out.a3, 0.00010786378f);
}

TEST(StateVariableFilter, TickFollowsTheTrapezoidalEquationsAndStoresItsOutputs)
{
    StateVariableFilter f;
    f.damp = 0.7f;
    f.factor = 1.0f;
    f.setFrequency(0.05f);
    float ic1 = 0.0f, ic2 = 0.0f;
    for (int n = 0; n < 50; ++n) {
        const float x = std::sin(0.3f * static_cast<float>(n));
        // The error, band and low values all use the state from before this sample, so the two
        // state updates have to come after them.
        const float e = x - ic2;
        const float band = f.a2 * e + f.a1 * ic1;
        const float low = f.a3 * e + f.a2 * ic1 + ic2;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        // tick must be the first check, because it refreshes the fields compared after it.
        ASSERT_EQ(f.tick(x), low);
        ASSERT_EQ(f.bandOut, band);
        ASSERT_EQ(f.error, e);
        ASSERT_EQ(f.input, x);
        ASSERT_EQ(f.ic1eq, ic1);
        ASSERT_EQ(f.ic2eq, ic2);
    }
    // highOut is derived from what the last tick stored, so it belongs to that sample.
    EXPECT_EQ(f.highOut(), f.input - f.damp * f.bandOut - f.lowOut);
    f.reset();
    EXPECT_EQ(f.ic1eq, 0.0f);
    EXPECT_EQ(f.ic2eq, 0.0f);
}

TEST(StateVariableFilter, HighOutputBlocksDcAndPassesHighFrequencies)
{
    StateVariableFilter f;
    f.damp = 2.0f;
    f.g = tanApprox(static_cast<float>(M_PI * 5.0 / 48000.0)); // the 5 Hz DC blocker
    f.computeCoefficients();
    float y = 0.0f;
    for (int n = 0; n < 48000; ++n) {
        f.tick(1.0f);
        y = f.highOut();
    }
    EXPECT_NEAR(y, 0.0f, 1e-3f);
    float peak = 0.0f;
    // The constant input has charged the integrators; without a reset that level would leak into
    // the second measurement.
    f.reset();
    for (int n = 0; n < 4800; ++n) {
        // Alternating signs form a tone at half the sample rate, the highest a sampled signal can
        // hold.
        f.tick(n % 2 ? 1.0f : -1.0f);
        if (n >= 2400)
            peak = std::max(peak, std::fabs(f.highOut()));
    }
    EXPECT_NEAR(peak, 1.0f, 0.02f);
}

// Steady-state gain of a band at one frequency, measured on a sine after the transient.
float measuredGainDb(EQ eq, double hz, double fs)
{
    // The band was passed by value, so this reset and the ticks below leave the caller's object
    // alone.
    eq.reset();
    const int n = static_cast<int>(fs); // one second
    double inE = 0.0, outE = 0.0;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * M_PI * hz * i / fs));
        const float y = eq.tick(x);
        // Only the second half counts. It lasts half a second, which holds whole cycles of each
        // probe used here, for example 10 cycles at 20 Hz.
        if (i >= n / 2) {
            inE += static_cast<double>(x) * x;
            outE += static_cast<double>(y) * y;
        }
    }
    // The sums are energies, hence 10 and not 20: an amplitude ratio of 10 gives an energy ratio
    // of 100 and 20 dB.
    return 10.0 * std::log10(outE / inE);
}

TEST(EQ, ConstructedWithFactorOneAndZeroGains)
{
    const EQ eq;
    EXPECT_EQ(eq.m0, 0.0f);
    EXPECT_EQ(eq.m1, 0.0f);
    EXPECT_EQ(eq.m2, 0.0f);
    EXPECT_EQ(eq.filter.factor, 1.0f);
    EXPECT_EQ(eq.filter.g, 0.0f);
    EXPECT_EQ(eq.filter.ic1eq, 0.0f);
}

TEST(EQ, HighShelfOfTheDelayUnit)
{
    EQ eq;
    eq.setParams(1000.0f, 0.6f, -10.0f, EQ::HighShelf, 44100.0f);
    // This is 10^(-10 / 40). The mix values follow from it: 0.31622776 is a * a, 0.6837722 is 1 -
    // a * a, and 0.41018924 is 1.6666666 * (1 - a) * a.
    const float a = 0.56234133f;
    EXPECT_FLOAT_EQ(eq.filter.damp, 1.6666666f);
    EXPECT_FLOAT_EQ(eq.m0, 0.31622776f);
    EXPECT_FLOAT_EQ(eq.m1, 0.41018924f);
    EXPECT_FLOAT_EQ(eq.m2, 0.6837722f);
    EXPECT_FLOAT_EQ(eq.filter.g, tanApprox(static_cast<float>(M_PI * 1000.0 / 44100.0)) * std::sqrt(a));
    const float g = eq.filter.g;
    EXPECT_FLOAT_EQ(eq.filter.a1, 1.0f / ((1.6666666f + g) * g + 1.0f));
}

TEST(EQ, ZeroGainPassesTheInputInEveryMode)
{
    for (const EQ::Modes mode : {EQ::LowShelf, EQ::HighShelf, EQ::Bell}) {
        EQ eq;
        eq.setParams(800.0f, 0.7f, 0.0f, mode, 48000.0f);
        EXPECT_EQ(eq.m0, 1.0f) << mode;
        EXPECT_EQ(eq.m1, 0.0f) << mode;
        EXPECT_EQ(eq.m2, 0.0f) << mode;
        for (int n = 0; n < 64; ++n) {
            const float x = std::cos(0.1f * static_cast<float>(n)) - 0.2f;
            // With mix values of exactly 1, 0 and 0 the output must equal the input bit for bit,
            // not just closely.
            ASSERT_EQ(eq.tick(x), x);
        }
    }
}

// Measured gains against the design: shelves at gainDb on their side and unity on the other,
// the bell at gainDb at its centre.
TEST(EQ, MeasuredGainsMatchTheBandShape)
{
    struct Row { EQ::Modes mode; float hz, q, db; double probeHz, expectDb; };
    // Shelf probes sit about nine times or more away from the corner, where the curve has
    // flattened out.
    const Row rows[] = {
        {EQ::LowShelf, 200.0f, 1.0f, 12.0f, 20.0, 12.0},     {EQ::LowShelf, 200.0f, 1.0f, 12.0f, 10000.0, 0.0},
        {EQ::LowShelf, 1056.94f, 1.0f, -20.0f, 30.0, -20.0}, {EQ::HighShelf, 677.7f, 1.0f, 20.0f, 15000.0, 20.0},
        {EQ::HighShelf, 677.7f, 1.0f, 20.0f, 20.0, 0.0},     {EQ::HighShelf, 2000.0f, 0.6f, -10.0f, 18000.0, -10.0},
        {EQ::Bell, 1000.0f, 2.0f, 9.0f, 1000.0, 9.0},        {EQ::Bell, 1000.0f, 2.0f, -9.0f, 1000.0, -9.0},
        {EQ::Bell, 1000.0f, 2.0f, 9.0f, 30.0, 0.0},
    };
    for (const Row& r : rows) {
        EQ eq;
        eq.setParams(r.hz, r.q, r.db, r.mode, 44100.0f);
        EXPECT_NEAR(measuredGainDb(eq, r.probeHz, 44100.0), r.expectDb, 0.35)
            << "mode " << r.mode << " at " << r.probeHz << " Hz";
    }
}

TEST(EQ, RetuningKeepsTheStateAndAnUnknownModeChangesNothing)
{
    EQ eq;
    eq.setParams(500.0f, 1.0f, 6.0f, EQ::Bell, 44100.0f);
    for (int n = 0; n < 10; ++n)
        eq.tick(1.0f);
    // The ten ticks above leave the integrators charged, so a retune that cleared them would show
    // against this copy.
    const EQ before = eq;
    // Frequency, Q and gain all differ from the first call, so a partial update before the mode is
    // examined would be caught.
    eq.setParams(900.0f, 2.0f, -3.0f, static_cast<EQ::Modes>(3), 44100.0f);
    EXPECT_EQ(eq.m0, before.m0);
    EXPECT_EQ(eq.m1, before.m1);
    EXPECT_EQ(eq.m2, before.m2);
    EXPECT_EQ(eq.filter.g, before.filter.g);
    EXPECT_EQ(eq.filter.a1, before.filter.a1);
    EXPECT_EQ(eq.filter.damp, before.filter.damp);
    eq.setParams(900.0f, 2.0f, -3.0f, EQ::LowShelf, 44100.0f);
    EXPECT_EQ(eq.filter.ic1eq, before.filter.ic1eq);
    EXPECT_EQ(eq.filter.ic2eq, before.filter.ic2eq);
    EXPECT_NE(eq.filter.g, before.filter.g);
}

TEST(OnePoleFilter, CoefficientsZeroPassesOneHoldsBetweenSmooths)
{
    OV::DSP::OnePoleFilter f;
    EXPECT_EQ(f.state, 0.0f);
    f.coefficient = 0.0f;
    for (const float x : {0.3f, -1.0f, 2.5f})
        EXPECT_EQ(f.tick(x), x);
    // The output is x + coefficient * (state - x). At 1 the input cancels and the last stored
    // value, 2.5, stays: 7 + (2.5 - 7) = 2.5.
    f.coefficient = 1.0f;
    for (const float x : {7.0f, -1.0f})
        EXPECT_EQ(f.tick(x), 2.5f);
    f.reset();
    // This gives about 0.98585 for a 100 Hz corner, so one second of ticks is far more than the
    // step needs to settle.
    f.coefficient = std::exp(-2.0f * static_cast<float>(M_PI) * 100.0f / 44100.0f);
    float y = 0.0f;
    for (int n = 0; n < 44100; ++n)
        y = f.tick(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-5f) << "unity at DC";
    EXPECT_EQ(f.tick(0.5f), 0.5f + f.coefficient * (y - 0.5f));
}

TEST(ComplexResonator, RotatesAtItsIncrementAndKeepsItsLength)
{
    OV::DSP::ComplexResonator r;
    for (const double v : {r.re, r.im, r.cos, r.sin, r.increment, r.amplitude})
        EXPECT_EQ(v, 0.0);
    r.amplitude = 1.0;
    r.setFrequency(0.5, 44100.0);
    r.setPhase(0.0);
    EXPECT_DOUBLE_EQ(r.increment, 2.0 * M_PI * 0.5 / 44100.0);
    for (int n = 0; n < 44100; ++n) {
        // Both old parts are saved because tick overwrites them and each new part depends on both.
        const double re = r.re, im = r.im;
        r.tick();
        ASSERT_EQ(r.re, r.cos * re - r.sin * im);
        ASSERT_EQ(r.im, r.cos * im + r.sin * re);
    }
    // Half a turn after one second at 0.5 Hz.
    EXPECT_NEAR(r.re, -1.0, 1e-9);
    EXPECT_NEAR(r.im, 0.0, 1e-9);
    // The tick equations above contain no renormalising, so the length may drift by rounding over
    // the 44100 steps.
    EXPECT_NEAR(std::hypot(r.re, r.im), 1.0, 1e-10) << "rounding only";
    r.sin = -r.sin; // the other direction
    const double im = r.im;
    r.tick();
    EXPECT_GT(r.im, im) << "at -1 the phasor now turns toward +i";
}

} // namespace
