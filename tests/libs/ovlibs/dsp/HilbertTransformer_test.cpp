// The Hilbert transformer: the quadrature and unit gain of its branches over the audio band at the
// section delays the rates use, the independence of its two inputs, and the delays it accepts.
#include "dsp/HilbertTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using OV::DSP::HilbertTransformer;

struct Phasor {
    double amplitude, phase; // phase in degrees
};

// Least-squares fit of p sin(wn) + q cos(wn) over the samples.
Phasor fit(const std::vector<double>& x, double w, std::size_t from)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (std::size_t n = from; n < x.size(); ++n) {
        const double s = std::sin(w * double(n)), c = std::cos(w * double(n));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    const double det = ss * cc - sc * sc;
    const double p = (xs * cc - xc * sc) / det, q = (xc * ss - xs * sc) / det;
    return {std::hypot(p, q), std::atan2(q, p) * 180.0 / std::numbers::pi};
}

struct QuadratureCase {
    double rate;
    int delay;
    double hz;
    double lagDegrees; // branch B behind branch A
    double tolerance;
};

class HilbertQuadrature : public testing::TestWithParam<QuadratureCase> {};

TEST_P(HilbertQuadrature, BranchBLagsBranchAByTheRightAngleAtUnitGain)
{
    const QuadratureCase c = GetParam();
    HilbertTransformer h(-0.3f);
    h.setDelay(c.delay);
    const double w = 2.0 * std::numbers::pi * c.hz / c.rate;
    const std::size_t frames = static_cast<std::size_t>(c.rate * 0.3);
    std::vector<double> a1(frames), b1(frames), a2(frames), b2(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const float x = static_cast<float>(0.5 * std::sin(w * double(n)));
        const HilbertTransformer::Output o = h.process(x, -x);
        a1[n] = o.first.a;
        b1[n] = o.first.b;
        a2[n] = o.second.a;
        b2[n] = o.second.b;
    }
    const std::size_t from = frames / 3;
    const Phasor pa = fit(a1, w, from), pb = fit(b1, w, from);
    double lag = pa.phase - pb.phase;
    lag = std::remainder(lag, 360.0);
    EXPECT_NEAR(lag, c.lagDegrees, c.tolerance) << c.hz << " Hz at " << c.rate;
    EXPECT_NEAR(pa.amplitude, 0.5, 1e-3);
    EXPECT_NEAR(pb.amplitude, 0.5, 1e-3);
    // The second input is the negated first: its pair is the negated pair.
    for (std::size_t n = from; n < frames; n += 97) {
        ASSERT_FLOAT_EQ(a2[n], -a1[n]);
        ASSERT_FLOAT_EQ(b2[n], -b1[n]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Band, HilbertQuadrature,
    testing::Values(QuadratureCase{44100, 1, 100, 82.6, 0.3}, QuadratureCase{44100, 1, 500, 90, 0.2},
                    QuadratureCase{44100, 1, 1000, 90, 0.2}, QuadratureCase{44100, 1, 5000, 90, 0.2},
                    QuadratureCase{44100, 1, 12000, 90, 0.2}, QuadratureCase{44100, 1, 20000, 90, 0.2},
                    // A delay of one sample per 44.1 kHz keeps the same band at the higher rates.
                    QuadratureCase{88200, 2, 500, 90, 0.2}, QuadratureCase{96000, 2, 15000, 90, 0.2},
                    QuadratureCase{192000, 4, 1000, 90, 0.2}, QuadratureCase{22050, 1, 1000, 90, 0.2}));

TEST(HilbertTransformer, CoefficientsAreThePrototypeWarped)
{
    const float prototype[7][2] = {{0.32915163f, 0.5943129f},   {0.7735346f, 0.8816616f},
                                   {0.9443752f, 0.9837171f},    {-0.32915163f, -0.5943129f},
                                   {-0.7735346f, -0.8816616f},  {-0.9443752f, -0.9837171f},
                                   {0.0f, 0.0f}};
    for (const float warp : {0.0f, -0.3f, -0.89f}) {
        const HilbertTransformer h(warp);
        for (int s = 0; s < HilbertTransformer::kNumSections; ++s) {
            EXPECT_EQ(h.getSectionDelay(s), 1);
            for (int lane = 0; lane < 4; ++lane) {
                const float a = prototype[s][lane & 1];
                EXPECT_EQ(h.getCoefficient(s, lane), (warp + a) / (1.0f + warp * a)) << s << " " << lane;
            }
        }
    }
}

TEST(HilbertTransformer, DelaysStayWithinTheRingAndAChangeClearsTheSection)
{
    HilbertTransformer h(-0.3f);
    struct Row {
        int asked, kept;
    };
    for (const Row r : {Row{0, 1}, Row{-3, 1}, Row{1, 1}, Row{5, 5}, Row{8, 8}, Row{9, 8}, Row{100, 8}}) {
        h.setSectionDelay(2, r.asked);
        EXPECT_EQ(h.getSectionDelay(2), r.kept) << r.asked;
    }
    h.setSectionDelay(7, 3); // no such section: ignored
    h.setDelay(2);

    // Fill the state, then change the delay: the transformer must answer as a fresh one.
    for (int n = 0; n < 50; ++n)
        h.process(std::sin(0.3f * float(n)), 1.0f);
    h.setDelay(3);
    HilbertTransformer fresh(-0.3f);
    fresh.setDelay(3);
    for (int n = 0; n < 50; ++n) {
        const auto x = h.process(0.1f * float(n % 7), 0.5f), y = fresh.process(0.1f * float(n % 7), 0.5f);
        ASSERT_EQ(x.first.a, y.first.a);
        ASSERT_EQ(x.first.b, y.first.b);
        ASSERT_EQ(x.second.a, y.second.a);
        ASSERT_EQ(x.second.b, y.second.b);
    }
    // Setting the same delay again keeps the state; reset clears it.
    h.setDelay(3);
    fresh.setDelay(3);
    EXPECT_EQ(h.process(0.0f, 0.0f).first.b, fresh.process(0.0f, 0.0f).first.b);
    h.reset();
    const auto z = h.process(0.0f, 0.0f);
    EXPECT_EQ(z.first.a, 0.0f);
    EXPECT_EQ(z.second.b, 0.0f);
}

// The in-step block form (the limiter's) gives process()'s pairs bit for bit at every delay,
// over calls of any length, and leaves the rings so that process() can carry on.
TEST(HilbertTransformer, InStepBlockFormEqualsTheSampleForm)
{
    for (const int delay : {1, 2, 3, 8}) {
        SCOPED_TRACE(delay);
        HilbertTransformer bySample(-0.89f), byBlock(-0.89f);
        bySample.setDelay(delay);
        byBlock.setDelay(delay);
        ASSERT_TRUE(byBlock.sectionsInStep());
        std::uint32_t seed = 9u;
        std::vector<float> x1(33), x2(33);
        for (int run = 0; run < 60; ++run) {
            const unsigned n = static_cast<unsigned>(run * 5 % 34);
            for (unsigned i = 0; i < n; ++i) {
                seed = seed * 1664525u + 1013904223u;
                x1[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                x2[i] = 0.5f * x1[i] + 0.25f;
            }
            std::vector<HilbertTransformer::Output> got;
            if (run % 3 == 2) {
                for (unsigned i = 0; i < n; ++i)
                    got.push_back(byBlock.process(x1[i], x2[i]));
            } else {
                std::vector<float> a1(n), b1(n), a2(n), b2(n);
                byBlock.processInStep(x1.data(), x2.data(), n, a1.data(), b1.data(), a2.data(), b2.data());
                for (unsigned i = 0; i < n; ++i)
                    got.push_back({{a1[i], b1[i]}, {a2[i], b2[i]}});
            }
            for (unsigned i = 0; i < n; ++i) {
                const HilbertTransformer::Output want = bySample.process(x1[i], x2[i]);
                ASSERT_EQ(got[i].first.a, want.first.a) << "run " << run << " frame " << i;
                ASSERT_EQ(got[i].first.b, want.first.b);
                ASSERT_EQ(got[i].second.a, want.second.a);
                ASSERT_EQ(got[i].second.b, want.second.b);
            }
        }
    }
    HilbertTransformer uneven(0.0f);
    uneven.setSectionDelay(3, 2);
    EXPECT_FALSE(uneven.sectionsInStep());
}

} // namespace
