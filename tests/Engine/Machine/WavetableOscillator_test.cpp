#include "Engine/Machine/Wavetable/WavetableOscillator.h"

#include "../AudioSide.h"
#include "SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using tessora::test::CrossingFrequency;

namespace wt = ov::moldari::dsp::wavetable;
using ov::moldari::dsp::WavetableOscillator;
using Q = WavetableOscillator::Quality;

constexpr double kTwoPi = 6.283185307179586;

wt::WavetableData sineTable(int harmonic = 1, double amplitude = 1.0)
{
    std::vector<float> x(wt::kFrameLength);
    for (std::size_t m = 0; m < x.size(); ++m)
        x[m] = static_cast<float>(amplitude * std::sin(kTwoPi * harmonic * static_cast<double>(m) / 2048.0));
    return wt::createWaveTable(x.data(), x.size());
}

double cents(double f, double target) { return 1200.0 * std::log2(f / target); }

template <Q Quality, WavetableOscillator::InharmonicMode I = WavetableOscillator::Plain>
std::vector<float> render(WavetableOscillator& osc, const wt::WavetableData& table, float hz, int frames,
                          float inharmonic = 0.5f)
{
    std::vector<float> y(static_cast<std::size_t>(frames));
    audioSide([&] {
        for (float& v : y)
            v = osc.sample<Quality, wt::Linear, I>(table, 0.0f, 0.0f, hz, inharmonic);
    });
    return y;
}

TEST(WavetableOscillator, LevelsBracketThePeriod)
{
    auto osc = std::make_unique<WavetableOscillator>();
    osc->setSampleRate(48000.0);
    const wt::WavetableData table = sineTable();
    struct Row {
        float period;
        std::uint64_t lower;
        std::uint64_t upper;
        float blend;
    } rows[] = {
        {4000.0f, 0, 0, 0.0f},      {2047.0f, 0, 0, 0.0f},   {1500.0f, 1, 2, 125.0f / 335.0f},
        {1024.0f, 3, 4, 0.0f},      {100.0f, 13, 14, 1.0f / 21.0f}, {2.5f, 27, 28, 0.5f},
        {2.0f, 28, 28, 0.0f},       {0.5f, 28, 28, 0.0f},
    };
    for (const Row& r : rows) {
        osc->sample<Q::LoFi, wt::Linear, WavetableOscillator::Plain>(table, 0.0f, 0.0f, 48000.0f / r.period, 0.5f);
        EXPECT_EQ(osc->GetLowerLevel(), r.lower) << r.period;
        EXPECT_EQ(osc->GetUpperLevel(), r.upper) << r.period;
        EXPECT_NEAR(osc->GetLevelBlend(), r.blend, 1e-4f) << r.period;
    }
}

TEST(WavetableOscillator, ResetPhases)
{
    auto osc = std::make_unique<WavetableOscillator>();
    osc->reset(0.3f, 0.0f);
    EXPECT_EQ(osc->GetPhase(), 0.3f);
    EXPECT_EQ(osc->GetShiftPhase(), 0.25f);
    for (int i = 0; i < 200; ++i) {
        osc->reset(0.9f, 1.0f);
        ASSERT_GE(osc->GetPhase(), 0.0f);
        ASSERT_LT(osc->GetPhase(), 1.0f);
    }
}

// The random start phase draws from the oscillator's own generator: the process-wide rand
// sequence (shared with other threads) is untouched, and two voices seeded apart start apart.
TEST(WavetableOscillator, RandomStartPhaseUsesItsOwnGenerator)
{
    std::srand(7);
    const int expected = std::rand();
    auto a = std::make_unique<WavetableOscillator>();
    auto b = std::make_unique<WavetableOscillator>();
    a->seedRandom(1);
    b->seedRandom(2);
    std::srand(7);
    audioSide([&] {
        a->reset(0.0f, 1.0f);
        b->reset(0.0f, 1.0f);
    });
    EXPECT_EQ(std::rand(), expected);
    EXPECT_NE(a->GetPhase(), b->GetPhase());
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
        a->reset(0.0f, 1.0f);
        sum += a->GetPhase();
    }
    EXPECT_NEAR(sum / 1000.0, 0.5, 0.05) << "uniform over the cycle";
}

// A full-scale sine frame plays at the asked frequency in every quality, at both rates, and at
// full scale up to 3 kHz where the interpolation passes it: Lo-Fi, Medium and Best closely, High
// (the short 9-tap low-pass) between 0.7 and its DC gain of 0.9. Nothing ever exceeds full scale.
TEST(WavetableOscillator, SinesAtTheirFrequencyAndLevel)
{
    const wt::WavetableData table = sineTable();
    for (const double rate : {44100.0, 96000.0})
        for (const float hz : {55.0f, 440.0f, 3000.0f, 12000.0f}) {
            auto check = [&](auto quality, const char* name, float low, float high) {
                auto osc = std::make_unique<WavetableOscillator>();
                osc->setSampleRate(rate);
                const std::vector<float> y = render<decltype(quality)::value>(*osc, table, hz, static_cast<int>(rate));
                EXPECT_NEAR(cents(CrossingFrequency(y, rate), hz), 0.0, 1.0) << name << " " << hz << " @" << rate;
                float peak = 0.0f;
                for (float v : y)
                    peak = std::max(peak, std::fabs(v));
                EXPECT_LE(peak, 1.02f) << name << " " << hz << " @" << rate;
                if (hz <= 3000.0f) {
                    EXPECT_GE(peak, low) << name << " " << hz << " @" << rate;
                    EXPECT_LE(peak, high) << name << " " << hz << " @" << rate;
                }
            };
            check(std::integral_constant<Q, Q::LoFi>{}, "Lo-Fi", 0.98f, 1.02f);
            check(std::integral_constant<Q, Q::Medium>{}, "Medium", 0.98f, 1.02f);
            check(std::integral_constant<Q, Q::High>{}, "High", 0.7f, 0.91f);
            check(std::integral_constant<Q, Q::Best>{}, "Best", 0.97f, 1.02f);
        }
}

// The Best kernel widened by ratios of up to 4 reaches far past the 20 guards: the read wraps
// around the level instead. A table whose other levels are NaN shows that no read leaves the
// two levels in use, and the output stays the clean sine.
TEST(WavetableOscillator, WideKernelsStayInsideTheirLevel)
{
    const wt::WavetableData clean = sineTable();
    for (const float period : {1030.0f, 1280.0f, 1600.0f, 2040.0f, 2.2f, 1.2f}) {
        auto probe = std::make_unique<WavetableOscillator>();
        probe->setSampleRate(48000.0);
        probe->sample<Q::Best, wt::Linear, WavetableOscillator::Plain>(clean, 0.0f, 0.0f, 48000.0f / period, 0.5f);
        const std::uint64_t lower = probe->GetLowerLevel();
        const std::uint64_t upper = probe->GetUpperLevel();
        wt::WavetableData poisoned = clean;
        for (wt::MipMap* map : {&poisoned.frameTables[0], &poisoned.quadratureFrameTables[0]})
            for (std::size_t i = 0; i < map->size(); ++i) {
                bool inside = false;
                for (const std::uint64_t l : {lower, upper})
                    inside = inside || (i >= wt::WTstartPos[l] - 20 && i < wt::WTstartPos[l] + wt::WTsize[l] + 20);
                if (!inside)
                    (*map)[i] = std::numeric_limits<float>::quiet_NaN();
            }
        auto a = std::make_unique<WavetableOscillator>();
        auto b = std::make_unique<WavetableOscillator>();
        a->setSampleRate(48000.0);
        b->setSampleRate(48000.0);
        const float hz = 48000.0f / period;
        constexpr auto kShifted = WavetableOscillator::Inharmonic;
        std::vector<float> x(4000);
        std::vector<float> y(4000);
        audioSide([&] {
            for (std::size_t i = 0; i < x.size(); ++i) {
                x[i] = a->sample<Q::Best, wt::Linear, kShifted>(clean, 0.0f, 0.0f, hz, 0.7f);
                y[i] = b->sample<Q::Best, wt::Linear, kShifted>(poisoned, 0.0f, 0.0f, hz, 0.7f);
            }
        });
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(x[i], y[i]) << period << " frame " << i;
        if (period > 1000.0f) {
            // The wrapped reads are the level's own samples: still a clean full-scale sine.
            const std::vector<float> y = render<Q::Best>(*a, clean, hz, 48000);
            float peak = 0.0f;
            for (float v : y)
                peak = std::max(peak, std::fabs(v));
            EXPECT_NEAR(peak, 1.0f, 0.01f) << period;
        }
    }
}

// Inharmonic mode at factor 0.5 plays the partials unshifted; 0.75 shifts them up by half the
// fundamental, so a sine frame at f plays at 1.5 f.
TEST(WavetableOscillator, InharmonicShift)
{
    const wt::WavetableData table = sineTable();
    const double rate = 44100.0;
    auto plain = std::make_unique<WavetableOscillator>();
    auto shifted = std::make_unique<WavetableOscillator>();
    plain->setSampleRate(rate);
    shifted->setSampleRate(rate);
    const std::vector<float> p = render<Q::High>(*plain, table, 300.0f, 44100);
    const std::vector<float> s = render<Q::High, WavetableOscillator::Inharmonic>(*shifted, table, 300.0f, 44100);
    for (std::size_t i = 0; i < p.size(); i += 13)
        ASSERT_NEAR(p[i], s[i], 1e-4f) << i;

    auto up = std::make_unique<WavetableOscillator>();
    up->setSampleRate(rate);
    const std::vector<float> u = render<Q::High, WavetableOscillator::Inharmonic>(*up, table, 300.0f, 44100, 0.75f);
    EXPECT_NEAR(cents(CrossingFrequency(u, rate), 450.0), 0.0, 1.0);
}

} // namespace
