// The flanger voice and the stereo rotator measured at their outputs: the delay of each tap, the
// interpolation between frames, the soft-limited feedback, the damping filter's response and
// the clearing of the line; the rotation of stereo pairs.

#include "mantlefx/FlangerVoice.h"
#include "mantlefx/Rotator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using ov::mantlefx::dsp::DoublePair;
using ov::mantlefx::dsp::Rotator;
using ov::mantlefx::dsp::pairOf;
using Voice = ov::mantlefx::dsp::shimra::FlangerVoice<DoublePair, 44100>;

// Index i of each vector holds what the taps gave while input frame i went in, so a tap's delay
// reads off as a difference of indices. The plus and minus taps move in opposite directions with
// m, while the offset tap stays where it is.
struct Taps {
    std::vector<DoublePair> plus, minus, offset;
};

// A voice at 44.1 kHz whose base delay is `base` frames.
std::unique_ptr<Voice> makeVoice(double base, float damping, double offsetFactor = 0.0)
{
    auto v = std::make_unique<Voice>();
    v->setSampleRate(44100.0);
    // The base delay comes out 4 frames shorter than the time set here, so a base of 3 needs 7 /
    // 44100 s. The tests below count on a modulation depth of base - 3: 0 at base 3, 7 at base 10,
    // 17 at base 20.
    v->setDelayTime((base + 4.0) / 44100.0);
    v->setDamping(damping);
    v->setOffsetFactor(offsetFactor);
    return v;
}

// Holds m and the feedback constant over the whole input. The voice is not reset first, so a
// second call carries on from the line the first one left.
Taps feed(Voice& v, const std::vector<DoublePair>& in, double m, DoublePair feedback = DoublePair{0.0, 0.0})
{
    Taps t;
    for (const DoublePair& x : in) {
        DoublePair p, q, o;
        v.process(x, feedback, p, q, o, m);
        t.plus.push_back(p);
        t.minus.push_back(q);
        t.offset.push_back(o);
    }
    return t;
}

// The input needs at least one frame. Unequal channel values let a test tell left from right.
std::vector<DoublePair> impulse(std::size_t n, DoublePair value = DoublePair{1.0, -0.5})
{
    std::vector<DoublePair> in(n, DoublePair{0.0, 0.0});
    in[0] = value;
    return in;
}

TEST(FlangerVoice, TapsAnswerTheInputTheirDelayPlusThreeFramesLater)
{
    // Base delay 3, no modulation: the plus tap returns the input six frames late, exactly.
    auto v = makeVoice(3.0, 0.0f);
    ASSERT_EQ(v->getBaseDelay(), 3.0);
    std::vector<DoublePair> in(64);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = DoublePair{std::sin(0.3 * static_cast<double>(i)), std::cos(0.7 * static_cast<double>(i))};
    const Taps t = feed(*v, in, 0.0);
    for (std::size_t i = 6; i < in.size(); ++i) {
        EXPECT_EQ(t.plus[i][0], in[i - 6][0]) << i;
        EXPECT_EQ(t.plus[i][1], in[i - 6][1]) << i;
    }

    // Whole-number delays return stored frames; m = +1 and -1 swap the plus and minus taps.
    for (double m : {0.5, 1.0, -1.0}) {
        SCOPED_TRACE(m);
        auto w = makeVoice(20.0, 0.0f, 0.2); // depth 17, offset 4
        const Taps r = feed(*w, impulse(80), m);
        const auto frameOf = [](const std::vector<DoublePair>& tap) {
            for (std::size_t i = 0; i < tap.size(); ++i)
                if (tap[i][0] == 1.0)
                    return static_cast<int>(i);
            return -1;
        };
        const int plus = static_cast<int>(20.0 + m * 17.0) + 3, minus = static_cast<int>(20.0 - m * 17.0) + 3;
        if (m != 0.5) {
            EXPECT_EQ(frameOf(r.plus), plus);
            EXPECT_EQ(frameOf(r.minus), minus);
        }
        EXPECT_EQ(frameOf(r.offset), 20 + 4 + 3);
        EXPECT_EQ(r.offset[static_cast<std::size_t>(frameOf(r.offset))][1], -0.5) << "both channels alike";
    }
}

TEST(FlangerVoice, HalfwayBetweenFramesReadsTheCatmullRomMidpoint)
{
    // Delay 10.5 on a ramp of squares: (9 (P1 + P2) - (P0 + P3)) / 16.
    auto v = makeVoice(10.0, 0.0f);
    v->setDelayTime((10.0 + 4.0) / 44100.0);
    std::vector<DoublePair> in(40);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = DoublePair{static_cast<double>(i * i), -static_cast<double>(i)};
    // m x depth = 0.5 with depth 7.
    const Taps t = feed(*v, in, 0.5 / 7.0);
    // The plus tap at d = 10.5 on frame n reads s(8), s(9), s(10), s(11) of the line, whose frame j
    // back holds input n - 4 - j.
    const std::size_t n = 30;
    // With n = 30 these are the squares of 18, 17, 16 and 15, and the formula gives (9 x 545 -
    // 549) / 16 = 272.25, which is 16.5 squared: the input 10.5 + 3 frames back.
    const double p0 = in[n - 4 - 8][0], p1 = in[n - 4 - 9][0], p2 = in[n - 4 - 10][0], p3 = in[n - 4 - 11][0];
    EXPECT_NEAR(t.plus[n][0], (9.0 * (p1 + p2) - (p0 + p3)) / 16.0, 1e-9);
    EXPECT_NEAR(t.plus[n][1], -(static_cast<double>(n) - 4.0 - 9.5), 1e-9) << "exact on a straight line";
}

TEST(FlangerVoice, FeedbackIsSoftLimitedBelowTwo)
{
    // The expected values follow x / sqrt(1 + (x / 2)^2), which nears 2 but stays below it: 1000
    // gives about 1.999996. The input is silent and frame 7 lies past the six frames of delay, so
    // the tap holds the feedback alone.
    const struct {
        double feedback, added;
    } rows[] = {{2.0, std::sqrt(2.0)}, {1000.0, 1000.0 / std::sqrt(1.0 + 250000.0)}, {-2.0, -std::sqrt(2.0)}};
    for (const auto& row : rows) {
        auto v = makeVoice(3.0, 0.0f);
        const Taps t = feed(*v, std::vector<DoublePair>(8, DoublePair{0.0, 0.0}), 0.0, pairOf(row.feedback));
        EXPECT_NEAR(t.plus[7][0], row.added, 1e-14) << row.feedback;
        EXPECT_LT(std::fabs(t.plus[7][0]), 2.0);
    }
}

TEST(FlangerVoice, FullDampingCancelsAQuarterOfTheVoiceRate)
{
    auto full = makeVoice(3.0, 1.0f);
    auto none = makeVoice(3.0, 0.0f);
    std::vector<DoublePair> quarter(200), low(200);
    for (std::size_t i = 0; i < quarter.size(); ++i) {
        quarter[i] = pairOf(std::sin(M_PI / 2.0 * static_cast<double>(i) + 0.3));
        low[i] = pairOf(std::sin(0.02 * static_cast<double>(i)));
    }
    const Taps q = feed(*full, quarter, 0.0);
    double peak = 0.0;
    // The first 20 frames are left out, as they hold the six frames of delay and the filter's
    // start.
    for (std::size_t i = 20; i < q.plus.size(); ++i)
        peak = std::max(peak, std::fabs(q.plus[i][0]));
    EXPECT_LT(peak, 1e-12);
    // The full voice still holds the end of the quarter-rate tone here; the comparison starts at
    // frame 20, after that has left the tap.
    const Taps a = feed(*full, low, 0.0), b = feed(*none, low, 0.0);
    for (std::size_t i = 20; i < low.size(); ++i)
        EXPECT_NEAR(a.plus[i][0], b.plus[i][0], 2e-3) << "a low tone passes alike";
}

TEST(FlangerVoice, ResetSilencesEveryTap)
{
    auto v = makeVoice(200.0, 0.5f, 0.2);
    feed(*v, std::vector<DoublePair>(1000, DoublePair{0.7, -0.7}), 0.3);
    v->reset();
    // At m = 0.9 the plus tap lies 200 + 0.9 x 197 = 377.3 frames back and the offset tap 240,
    // both further than the 100 frames fed here, so they read places written before the reset. The
    // minus tap, at 22.7, reaches the new silence and would show anything left over at the line's
    // input.
    const Taps t = feed(*v, std::vector<DoublePair>(100, DoublePair{0.0, 0.0}), 0.9);
    for (std::size_t i = 0; i < t.plus.size(); ++i) {
        EXPECT_EQ(t.plus[i][0], 0.0);
        EXPECT_EQ(t.minus[i][1], 0.0);
        EXPECT_EQ(t.offset[i][0], 0.0);
    }
}

TEST(Rotator, RotatesPairsByPiTimesItsArgument)
{
    const double v = 0.6, r2 = std::sqrt(2.0);
    const struct {
        double x;
        double in[2], out[2];
    } rows[] = {
        {0.0, {v, -0.2}, {v, -0.2}},
        {0.25, {v, v}, {0.0, r2 * v}},
        {-0.25, {v, v}, {r2 * v, 0.0}},
        {0.5, {v, 0.1}, {-0.1, v}},
        {1.0, {v, 0.1}, {-v, -0.1}},
    };
    for (const auto& row : rows) {
        Rotator r;
        r.setRotation(row.x);
        const DoublePair out = r.rotate(DoublePair{row.in[0], row.in[1]});
        EXPECT_NEAR(out[0], row.out[0], 1e-15) << row.x;
        EXPECT_NEAR(out[1], row.out[1], 1e-15) << row.x;
    }
    // Sine and cosine of infinity are NaN, so either argument must reach both outputs as NaN, not
    // be replaced by some valid angle.
    for (double bad : {std::nan(""), static_cast<double>(INFINITY)}) {
        Rotator r;
        r.setRotation(bad);
        const DoublePair out = r.rotate(DoublePair{1.0, 0.0});
        EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
    }
}

} // namespace
