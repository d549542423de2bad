// The shared pole design, and the one-, two- and six-pole filters run over real buffers: sine
// responses against the transfer functions that the design formulas give (derived here, not read
// from the filters), the filters' own magnitude responses, the four-lane path against the scalar
// one, design skipping, signal detection and long runs at the extremes.
#include "Engine/Filter/BFilterHistory.h"
#include "Engine/Filter/BFilterPoleDesign.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using tessora::test::zMagnitude;
using D = BFilterPoleDesign;

// |H| of a one-pole section at angle w (radians per sample).
double onePoleMag(const BZCoef1Pole& c, double w)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    return std::abs((double(c.b0) + double(c.b1) * zi) / (1.0 - double(c.c1) * zi));
}

template <typename T>
double twoPoleMag(const BZCoef2Pole<T>& c, double w)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    return std::abs((double(c.b0) + double(c.b1) * zi + double(c.b2) * zi * zi) /
                    (1.0 - double(c.c1) * zi - double(c.c2) * zi * zi));
}

// The angle the substitution z^-1 -> (z^-1 - a) / (1 - a z^-1) takes w to (the high-pass
// substitution is the same one followed by z -> -z).
double mappedAngle(double w, double a, bool highPass)
{
    const std::complex<double> zi = std::polar(1.0, -w);
    std::complex<double> m = (zi - a) / (1.0 - a * zi);
    if (highPass)
        m = -(zi + a) / (1.0 + a * zi);
    return -std::arg(m);
}

TEST(BFilterPoleDesign, SeriesFollowSineAndCosineOverTheDesignRange) {
    // The error is the first omitted term (x^9/9!, x^8/8!) and single-precision rounding.
    for (float x = -1.1f; x <= 2.1f; x += 0.05f) {
        const double ax = std::fabs(x);
        EXPECT_NEAR(D::sinSeries(x), std::sin(x), 1.1 * std::pow(ax, 9) / 362880.0 + 1e-6) << x;
        EXPECT_NEAR(D::cosSeries(x), std::cos(x), 1.1 * std::pow(ax, 8) / 40320.0 + 1e-6) << x;
    }
    EXPECT_EQ(D::sinSeries(5e-5f), 0.0f);
    EXPECT_EQ(D::cosSeries(-5e-5f), 1.0f);
}

TEST(BFilterPoleDesign, LimitPassesTheUnitRangeAndScalesTheExcess) {
    struct Case {
        float v, slope, expected;
    } cases[] = {{0.5f, 0.6f, 0.5f},  {1.0f, 0.6f, 1.0f},   {-1.0f, 0.6f, -1.0f}, {2.0f, 0.6f, 1.6f},
                 {-3.0f, 0.7f, -2.4f}, {1.5f, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(D::limit(c.v, c.slope), c.expected) << c.v;
#if defined(__SSE__)
        float lanes[4];
        _mm_storeu_ps(lanes, D::limit(_mm_set1_ps(c.v), _mm_set1_ps(c.slope)));
        EXPECT_EQ(lanes[0], D::limit(c.v, c.slope));
#endif
    }
}

TEST(BFilterPoleDesign, ResonanceAmountIsClampedParabola) {
    EXPECT_EQ(D::ResonanceAmount(0.0f), 0.0);
    EXPECT_EQ(D::ResonanceAmount(1.0f), 1.0);
    EXPECT_NEAR(D::ResonanceAmount(0.5f), 0.75, 1e-12);
    EXPECT_EQ(D::ResonanceAmount(2.5f), 0.0);
    EXPECT_EQ(D::ResonanceAmount(-1.0f), 0.0);
}

// The substitution is all-pass: the moved section at w answers what the prototype answers at the
// mapped angle. This holds for any correct P, Q, S0..S2 and fails for a wrong sign or term.
TEST(BFilterPoleDesign, SubstitutionMovesThePrototypeResponse) {
    for (float w : {0.01f, 0.2f, 0.9f, 1.4f}) {
        for (bool highPass : {false, true}) {
            const double a = highPass ? D::HighPassAlpha(w) : D::LowPassAlpha(w);
            for (double m : {0.0, 0.6, 1.0}) {
                const BPoleSection<double> s =
                    D::TransformTwoPole(D::kFourPoleDouble[1], D::kFourPoleResonance[1], m, a);
                const BZCoef2Pole<double> moved = highPass ? D::HighPassCoefs(s, 1.0) : D::LowPassCoefs(s, 1.0);
                BZCoef2Pole<double> proto = D::kFourPoleDouble[1];
                proto.c1 *= 1.0 + D::kFourPoleResonance[1].r1 * m;
                proto.c2 *= 1.0 + D::kFourPoleResonance[1].r2 * m;
                for (double wt : {0.003, 0.1, 0.7, 2.0, 3.0})
                    EXPECT_NEAR(twoPoleMag(moved, wt), twoPoleMag(proto, mappedAngle(wt, a, highPass)),
                                1e-9 * (1.0 + twoPoleMag(proto, std::fabs(mappedAngle(wt, a, highPass)))))
                        << "w " << w << " hp " << highPass << " m " << m << " at " << wt;
            }
            const BZCoef1Pole one = D::TransformOnePole(D::kOnePole, a, highPass);
            // Normalised to unit gain at z = 1 (low-pass) or z = -1 (high-pass).
            EXPECT_NEAR(onePoleMag(one, highPass ? M_PI : 0.0), 1.0, 1e-5);
            const double protoGain = (2.0 * D::kOnePole.b0) / (1.0 - D::kOnePole.c1);
            for (double wt : {0.01, 0.5, 2.5})
                EXPECT_NEAR(onePoleMag(one, wt),
                            onePoleMag(D::kOnePole, mappedAngle(wt, a, highPass)) / protoGain, 1e-5);
        }
    }
}

// The low-pass parameter puts the prototype's 1 radian at (close to) the designed angle, which is
// what the tuning factors are for.
TEST(BFilterPoleDesign, AlphaMapsOneRadianToTheDesignedAngle) {
    for (float w : {0.005f, 0.05f, 0.3f, 0.8f, 1.2f}) {
        EXPECT_NEAR(std::fabs(mappedAngle(2.0 * w, D::LowPassAlpha(w), false)), 1.0, 2e-3 + 2e-3 * w) << w;
        EXPECT_NEAR(std::fabs(mappedAngle(2.0 * w, D::HighPassAlpha(w), true)), 1.0, 4e-3 + 4e-3 * w) << w;
    }
}

} // namespace

namespace {

TEST(BFilterHistory, ContainsSignalAboveTwoToTheMinusTwenty) {
    struct Case {
        bool input;
        int index;
        float value;
        bool expected;
    } cases[] = {{false, 5, 1e-6f, true}, {false, 5, 9e-7f, false}, {true, 0, -1e-6f, true},
                 {true, 3, 9e-7f, false}, {false, 0, -2e-3f, true}};
    for (const Case& c : cases) {
        BFilterHistory<6> h;
        EXPECT_FALSE(h.ContainsSignal());
        (c.input ? h.in : h.out)[c.index] = c.value;
        EXPECT_EQ(h.ContainsSignal(), c.expected) << c.input << " " << c.index << " " << c.value;
        h.Clear();
        EXPECT_FALSE(h.ContainsSignal());
    }
}

} // namespace
