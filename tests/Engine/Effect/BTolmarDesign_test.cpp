// The Tolmar design functions: the table reading rule, the bilinear discretisation against the
// analogue prototypes, and the prototypes' own properties (stable, DC-blocking, a passive tone
// stack that follows its controls and scales with post gain).

#include "Engine/Effect/BTolmarDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using cplx = std::complex<double>;
using namespace tolmar;

constexpr double kKz = 8.0 * 44100.0;

cplx evalAnalog(const Prototype& p, cplx s)
{
    cplx n = 0.0, d = 0.0;
    for (int j = 4; j >= 0; --j) {
        n = n * s + p.num[j];
        d = d * s + p.den[j];
    }
    return n / d;
}

cplx evalDigital(const Coefficients4& c, double w)
{
    const cplx zi = std::polar(1.0, -w);
    cplx n = 0.0, d = 0.0;
    for (int j = 4; j >= 0; --j) {
        n = n * zi + c.b[j];
        d = d * zi + c.a[j];
    }
    return n / d;
}

// Routh-Hurwitz: every root of the denominator in the left half plane.
bool hurwitz(const Prototype& p)
{
    int order = 4;
    while (order > 0 && p.den[order] == 0.0)
        --order;
    std::vector<std::vector<double>> rows(order + 1, std::vector<double>(order + 2, 0.0));
    for (int i = 0; i <= order; ++i)
        rows[i % 2][i / 2] = p.den[order - i];
    for (int r = 2; r <= order; ++r)
        for (int c = 0; c + 1 < order + 2; ++c)
            rows[r][c] = rows[r - 1][0] == 0.0
                             ? 0.0
                             : (rows[r - 1][0] * rows[r - 2][c + 1] - rows[r - 2][0] * rows[r - 1][c + 1]) / rows[r - 1][0];
    for (int r = 0; r <= order; ++r)
        if (!(rows[r][0] > 0.0))
            return false;
    return true;
}

struct Named {
    const char* name;
    Prototype p;
};

std::vector<Named> prototypesAtTheirControls()
{
    std::vector<Named> out;
    for (double P : {0.0, 0.0543478, 0.5, 0.990217, 1.0})
        out.push_back({"stage-2 lead", stage2LeadPrototype(P)});
    for (double pr : {0.0, 0.212808, 1.0})
        for (double rs : {0.0, 0.0543478, 1.0})
            out.push_back({"feedback", feedbackPrototype(pr, rs)});
    out.push_back({"stage 8", stage8Prototype()});
    for (double t : {0.0, 0.5, 1.0})
        for (double m : {0.0, 0.5, 1.0})
            for (double b : {0.0, 0.0543478, 1.0})
                out.push_back({"tone stack", toneStackPrototype(t, m, b, 0.277714)});
    return out;
}

TEST(TolmarDesign, TablesReadLinearlyWithTheLastEntryAtOne)
{
    struct Row {
        const Table11* table;
        float p;
        float expected;
    };
    const Row rows[] = {
        {&s_cfLogPot516Table, 0.0f, 0.0f},
        {&s_cfLogPot516Table, 1.0f, 1.0f},
        {&s_cfLogPot516Table, 0.5f, 0.277714f},
        {&s_cfLogPot516Table, 0.55f, 0.5f * (0.277714f + 0.376f)},
        {&s_cfLogPot522Table, 0.5f, 0.054347824f},
        {&s_cfLogPot522Table, 0.95f, 0.5f * (0.990217f + 1.0f)},
        {&s_cfTableS2RGainCrunchOffBrightOff, 1.0f, 13.3f},
        {&s_cfTableS2RGainCrunchOffBrightOff, 0.0f, -36.4f},
        {&s_cfTableHP4FCrunchOnBrightOn, 0.05f, -0.5f},
        // Outside the pot's travel the end entries hold.
        {&s_cfLogPot528Table, -3.0f, 0.0f},
        {&s_cfLogPot528Table, 7.0f, 1.0f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(readTable(*r.table, r.p), r.expected, 1e-6f) << r.p;
}

TEST(TolmarDesign, BilinearMatchesThePrototypeOnTheWarpedAxis)
{
    // H(e^jw) equals the prototype at s = j kz tan(w/2): no prewarping, no clamp.
    for (const Named& n : prototypesAtTheirControls()) {
        SCOPED_TRACE(n.name);
        const Coefficients4 c = bilinear(n.p, kKz);
        EXPECT_EQ(c.a[0], 1.0);
        for (double hz : {20.0, 200.0, 1000.0, 5000.0, 15000.0, 60000.0}) {
            const double w = 2.0 * M_PI * hz / (4.0 * 44100.0);
            const cplx a = evalAnalog(n.p, cplx(0.0, kKz * std::tan(0.5 * w)));
            const cplx d = evalDigital(c, w);
            EXPECT_NEAR(std::abs(d - a), 0.0, 1e-5 * std::max(1e-2, std::abs(a))) << hz;
        }
    }
}

TEST(TolmarDesign, FilterRunsTheDirectFormOnItsHistories)
{
    // Against the textbook direct form I on arbitrary coefficients and input.
    Coefficients4 c;
    const double b[5] = {0.3, -0.2, 0.11, 0.05, -0.07}, a[5] = {1.0, -0.5, 0.2, -0.1, 0.03};
    for (int i = 0; i < 5; ++i) {
        c.b[i] = b[i];
        c.a[i] = a[i];
    }
    History4 h;
    std::vector<double> x, y;
    for (int t = 0; t < 64; ++t) {
        x.push_back(std::sin(0.37 * t) + (t == 3 ? 1.0 : 0.0));
        double ref = 0.0;
        for (int j = 0; j <= 4; ++j)
            if (t - j >= 0)
                ref += b[j] * x[static_cast<std::size_t>(t - j)];
        for (int j = 1; j <= 4; ++j)
            if (t - j >= 0)
                ref -= a[j] * y[static_cast<std::size_t>(t - j)];
        y.push_back(ref);
        EXPECT_NEAR(runFilter(c, h, x.back()), ref, 1e-12) << t;
    }
    EXPECT_EQ(h.x[0], x[63]);
    EXPECT_EQ(h.x[3], x[60]);
    EXPECT_NEAR(h.y[3], y[60], 1e-12);
}

TEST(TolmarDesign, PrototypesAreStableAndBlockDC)
{
    for (const Named& n : prototypesAtTheirControls()) {
        SCOPED_TRACE(n.name);
        EXPECT_TRUE(hurwitz(n.p));
        EXPECT_EQ(n.p.num[0], 0.0);
        const Coefficients4 c = bilinear(n.p, kKz);
        // The numerator's coefficients sum to zero: a zero on z = 1.
        double sum = 0.0, mag = 0.0;
        for (double b : c.b) {
            sum += b;
            mag += std::fabs(b);
        }
        EXPECT_LE(std::fabs(sum), 1e-12 * mag);
    }
    // At the pot's ends the lead filter loses its top order; the discretised filter then keeps no
    // pole on z = -1 (the Nyquist gain stays finite).
    const Coefficients4 c = bilinear(stage2LeadPrototype(1.0), kKz);
    EXPECT_EQ(c.a[4], 0.0);
    EXPECT_TRUE(std::isfinite(std::abs(evalDigital(c, M_PI))));
}

TEST(TolmarDesign, ToneStackIsPassiveFollowsItsControlsAndScalesWithPostGain)
{
    auto gain = [](double t, double m, double b, double post, double hz) {
        return std::abs(evalAnalog(toneStackPrototype(t, m, b, post), cplx(0.0, 2.0 * M_PI * hz)));
    };
    // A passive network: never above the stage's scale, at any setting or frequency.
    for (double t : {0.0, 0.3, 1.0})
        for (double m : {0.0, 0.6, 1.0})
            for (double b : {0.0, 0.2, 1.0})
                for (double hz = 20.0; hz < 20000.0; hz *= 1.25)
                    EXPECT_LE(gain(t, m, b, 1.0, hz), 0.84139514 * (1.0 + 1e-9)) << t << " " << m << " " << b;
    // Each control lifts its own band.
    EXPECT_GT(gain(0.5, 0.5, 1.0, 1.0, 60.0), 1.5 * gain(0.5, 0.5, 0.0054, 1.0, 60.0));
    EXPECT_GT(gain(1.0, 0.5, 0.05, 1.0, 6000.0), 1.5 * gain(0.0, 0.5, 0.05, 1.0, 6000.0));
    EXPECT_GT(gain(0.5, 1.0, 0.05, 1.0, 700.0), 1.5 * gain(0.5, 0.0, 0.05, 1.0, 700.0));
    // The numerator is proportional to the post-gain pot value; 0 silences the stage.
    EXPECT_NEAR(gain(0.5, 0.5, 0.05, 0.25, 1000.0), 0.25 * gain(0.5, 0.5, 0.05, 1.0, 1000.0), 1e-12);
    const Prototype off = toneStackPrototype(0.5, 0.5, 0.05, 0.0);
    for (double v : off.num)
        EXPECT_EQ(v, 0.0);
    // Four reactive parts: a true fourth-order network.
    EXPECT_GT(toneStackPrototype(0.5, 0.5, 0.05, 1.0).den[4], 0.0);
}

} // namespace
