// The Ferrox networks and filter design: the fourth-order filters' responses measured from their
// digital coefficients and with a sine through the per-step filter, the feedback surfaces at their
// anchors and clamps, and the grid and driver networks' regions.

#include "Engine/Effect/BFerroxDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace OV::DSP::FERROX::Design;

constexpr double kFs4 = 4.0 * 44100.0;

double toneDb(double T, double M, double B, double V, double hz)
{
    return digitalGainDb(bilinear4(toneStackAnalog(T, M, B, V), 2.0 * kFs4), hz, kFs4);
}

// Level of a sine through the per-step filter, after it settled.
double sineDb(const Digital4& f, double hz, double rate)
{
    Filter4State s;
    const int n = static_cast<int>(rate); // one second
    double peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const float y = runFilter4(f, s, static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate)));
        if (i > n / 2)
            peak = std::max(peak, std::fabs(static_cast<double>(y)));
    }
    return 20.0 * std::log10(peak);
}

TEST(FerroxDesign, LogPotReadsItsCurve)
{
    const struct {
        float v, expected;
    } rows[] = {{0.0f, 0.0f}, {0.4f, 0.112202f}, {0.5f, 0.153109f}, {0.45f, 0.1326555f}, {0.8f, 0.501187f},
                {1.0f, 1.0f}};
    for (const auto& r : rows)
        EXPECT_NEAR(logPot(r.v), r.expected, 1e-6f) << r.v;
    // A damaged block's huge or not-a-number value picks an end segment instead of overflowing
    // the conversion.
    EXPECT_TRUE(std::isnan(logPot(std::nanf(""))));
    EXPECT_GT(logPot(1e30f), 1.0f);
    EXPECT_LT(logPot(-1e30f), 0.0f);
}

TEST(FerroxDesign, ToneStackResponseFollowsItsControls)
{
    const double B0 = logPot(0.5f), V0 = logPot(0.4f);
    // The initial controls: flat-ish lows, a mid scoop, and the whole response about 25 dB down.
    const struct {
        double hz, db, tol;
    } initial[] = {{30, -25.7, 0.5}, {100, -24.0, 0.5}, {600, -31.0, 0.8}, {1000, -31.0, 0.8},
                   {3000, -25.8, 0.5}, {10000, -24.7, 0.6}};
    for (const auto& r : initial)
        EXPECT_NEAR(toneDb(0.5, 0.5, B0, V0, r.hz), r.db, r.tol) << r.hz << " Hz";

    const struct {
        const char* name;
        double T, M, B, V, hz, db;
    } moved[] = {
        {"treble 1", 1.0, 0.5, B0, V0, 10000, -19.8}, {"mid 0", 0.5, 0.0, B0, V0, 1000, -38.2},
        {"mid 1", 0.5, 1.0, B0, V0, 1000, -27.7},     {"bass 1", 0.5, 0.5, 1.0, V0, 30, -22.1},
        {"bass 0", 0.5, 0.5, 0.0, V0, 30, -37.7},
    };
    for (const auto& r : moved)
        EXPECT_NEAR(toneDb(r.T, r.M, r.B, r.V, r.hz), r.db, 0.6) << r.name;

    // Full master lifts every band by about 19 dB; master 0 is a zero numerator.
    for (double hz : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR(toneDb(0.5, 0.5, B0, 1.0, hz) - toneDb(0.5, 0.5, B0, V0, hz), 19.0, 1.5) << hz;
    const Digital4 silent = bilinear4(toneStackAnalog(0.5, 0.5, B0, 0.0), 2.0 * kFs4);
    for (double c : silent.ff)
        EXPECT_EQ(c, 0.0);

    // The digital filter runs what its coefficients say, and it blocks DC.
    const Digital4 f = bilinear4(toneStackAnalog(0.5, 0.5, B0, V0), 2.0 * kFs4);
    for (double hz : {100.0, 1000.0, 5000.0})
        EXPECT_NEAR(sineDb(f, hz, kFs4), digitalGainDb(f, hz, kFs4), 0.05) << hz;
    EXPECT_NEAR(f.ff[0] + f.ff[1] + f.ff[2] + f.ff[3] + f.ff[4], 0.0, 1e-12);
}

TEST(FerroxDesign, DriveLowpassIsABandPassThatLosesBassAsTheGainFalls)
{
    const struct {
        double L, hz, db;
    } rows[] = {{1.0, 10, -11.7},   {1.0, 100, -8.4}, {1.0, 1000, -2.1}, {1.0, 3000, -4.6},
                {1.0, 10000, -12.7}, {0.5, 10, -17.7}, {0.5, 1000, -5.3}, {0.5, 10000, -12.8}};
    for (const auto& r : rows) {
        const Digital4 f = bilinear4(driveLowpassAnalog(r.L), 2.0 * kFs4);
        EXPECT_NEAR(digitalGainDb(f, r.hz, kFs4), r.db, 0.5) << "L " << r.L << " at " << r.hz << " Hz";
    }
    const Digital4 off = bilinear4(driveLowpassAnalog(0.0), 2.0 * kFs4);
    for (double c : off.ff)
        EXPECT_EQ(c, 0.0);
}

TEST(FerroxDesign, AnalogueDesignDoesNotDependOnTheRate)
{
    // Two rates differ only through the bilinear constant: both match the analogue response where
    // the frequency warping is small.
    const Analog4 a = toneStackAnalog(0.3, 0.7, logPot(0.6f), logPot(0.5f));
    for (double rate : {4.0 * 44100.0, 4.0 * 96000.0}) {
        const Digital4 f = bilinear4(a, 2.0 * rate);
        for (double hz : {50.0, 500.0, 2000.0})
            EXPECT_NEAR(digitalGainDb(f, hz, rate), analogGainDb(a, hz), 0.05) << rate << " " << hz;
    }
}

TEST(FerroxDesign, FeedbackValuesAtAnchorsAndClamps)
{
    // Anchors of the surfaces: rows by presence (0, 5/11, 1), columns by depth (0, 5/11, 1).
    const struct {
        float p, d, lp14, lp14db, lp15, lp16, lp16db, comp;
    } anchors[] = {
        {0.0f, 0.0f, 28.5f, 2.1f, 300.0f, 87.6f, 0.0f, -1.5f},
        {5.0f / 11.0f, 5.0f / 11.0f, 33.0f, 2.9f, 300.0f, 87.9f, -8.8f, -2.25f},
        {1.0f, 1.0f, 15.0f, 0.8f, 85.0f, 66.0f, -19.3f, -7.7f},
        {1.0f, 5.0f / 11.0f, 15.0f, 1.0f, 89.6f, 56.0f, 1.0f, -9.9f},
        {0.0f, 1.0f, 26.0f, 3.4f, 300.0f, 81.1f, -28.3f, -1.47f},
    };
    for (const auto& r : anchors) {
        SCOPED_TRACE(::testing::Message() << "p " << r.p << " d " << r.d);
        const FeedbackDesign f = feedbackDesign(r.p, r.d);
        EXPECT_NEAR(f.lp14Pitch, r.lp14, 1e-3f);
        EXPECT_NEAR(f.lp14GainDb, r.lp14db, 1e-3f);
        EXPECT_NEAR(f.lp15Pitch, r.lp15, 1e-3f);
        EXPECT_NEAR(f.lp16Pitch, r.lp16, 1e-3f);
        EXPECT_NEAR(f.lp16GainDb, r.lp16db, 1e-3f);
        EXPECT_NEAR(f.compGainDb, r.comp, 1e-3f);
    }
    // Between anchors the surface is linear: depth 8/11 lies halfway between columns 5 and 11.
    EXPECT_NEAR(feedbackDesign(0.0f, 8.0f / 11.0f).lp16GainDb, 0.5f * (-8.8f - 28.3f), 1e-3f);

    // Presence 0 and 1 give the corners of 5/11 and 10/11; the shelf gain stays within its range.
    EXPECT_EQ(feedbackDesign(0.0f, 0.5f).presencePitch, feedbackDesign(0.454545408f, 0.5f).presencePitch);
    EXPECT_EQ(feedbackDesign(1.0f, 0.5f).presencePitch, feedbackDesign(0.909090877f, 0.5f).presencePitch);
    EXPECT_NEAR(440.0 * std::pow(2.0, (feedbackDesign(0.0f, 0.5f).presencePitch - 69.0) / 12.0), 49.0, 0.2);
    EXPECT_NEAR(440.0 * std::pow(2.0, (feedbackDesign(1.0f, 0.5f).presencePitch - 69.0) / 12.0), 493.9, 0.5);
    EXPECT_NEAR(feedbackDesign(0.0f, 0.5f).presenceGainDb, 0.05f, 0.02f);
    EXPECT_NEAR(feedbackDesign(1.0f, 0.5f).presenceGainDb, 1.48f, 0.02f);
}

TEST(FerroxDesign, InputShelfTable)
{
    const struct {
        float v, pitch, db;
    } rows[] = {{0.0f, 118.5f, -8.5f}, {2.0f / 11.0f, 118.5f, -8.5f}, {3.5f / 11.0f, 114.875f, -6.625f},
                {8.0f / 11.0f, 104.0f, -1.0f}, {1.0f, 104.0f, -1.0f}};
    for (const auto& r : rows) {
        const ShelfDesign s = inputShelf(r.v);
        EXPECT_NEAR(s.pitch, r.pitch, 1e-3f) << r.v;
        EXPECT_NEAR(s.gainDb, r.db, 1e-3f) << r.v;
    }
}

TEST(FerroxDesign, GridNetworkRegions)
{
    const GridNet n = makeGridNet(static_cast<float>(2.0 * kFs4));
    // Lane 3 is a plain gain of 0.54 below 1000, whatever came before.
    F4 s{};
    for (float in : {0.0f, 1.0f, -300.0f, 900.0f, 1800.0f})
        EXPECT_FLOAT_EQ(runGridNet(n, F4{0, 0, 0, in}, s)[3], 0.54f * in) << in;

    // Lane 0 (input stage grid): small inputs pass as a first-order low-pass of DC gain 1; a large
    // positive swing is limited by grid current, a large negative one is not.
    F4 s0{};
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = runGridNet(n, F4{0.5f, 0, 0, 0}, s0)[0];
    EXPECT_NEAR(y, 0.5f, 1e-3f);
    F4 sHi{}, sLo{};
    float hi = 0.0f, lo = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        hi = runGridNet(n, F4{40.0f, 0, 0, 0}, sHi)[0];
        lo = runGridNet(n, F4{-40.0f, 0, 0, 0}, sLo)[0];
    }
    EXPECT_NEAR(lo, -40.0f, 0.05f);
    EXPECT_LT(hi, 20.0f);
    EXPECT_GT(hi, 2.0f);
}

TEST(FerroxDesign, DriverNetworkPotScalesTheNormalChannel)
{
    const DriverNet n = makeDriverNet(static_cast<float>(kFs4));
    // A mid-band tone through lane 0 grows with the pot; pot 0 passes nothing.
    auto level = [&](float pot) {
        F4 s{};
        float s2 = 0.0f, peak = 0.0f;
        for (int i = 0; i < 20000; ++i) {
            const float x = 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kFs4));
            const float y = runDriverNet(n, F4{x, 0, 0, 0}, driverPot(n, pot), s, s2)[0];
            if (i > 10000)
                peak = std::max(peak, std::fabs(y));
        }
        return peak;
    };
    EXPECT_EQ(level(0.0f), 0.0f);
    const float quiet = level(logPot(0.3f)), mid = level(logPot(0.6f)), loud = level(1.0f);
    EXPECT_GT(mid, 1.5f * quiet);
    EXPECT_GT(loud, 1.5f * mid);
    EXPECT_TRUE(std::isfinite(loud));
}

TEST(FerroxDesign, FixedNetworksAreDesignedAtMost345600Hz)
{
    const float top = 4.0f * 345600.0f;
    const CouplingNet a = makeCouplingNet(top), b = makeCouplingNet(4.0f * 384000.0f);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a, b.a);
    const NormalNet c = makeNormalNet(top), d = makeNormalNet(4.0f * 384000.0f);
    EXPECT_EQ(c.b0, d.b0);
    EXPECT_EQ(c.a2, d.a2);
    // Below the clamp the rate matters; the grid networks are never clamped.
    EXPECT_NE(makeCouplingNet(4.0f * 44100.0f).b0, a.b0);
    EXPECT_NE(makeGridNet(2.0f * top).a[1], makeGridNet(2.0f * 4.0f * 384000.0f).a[1]);
    // The coupling network blocks DC and passes the band at its gain.
    EXPECT_FLOAT_EQ(a.b0 + a.b1, 0.0f);
}

} // namespace
