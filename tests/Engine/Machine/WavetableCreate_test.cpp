#include "Engine/Machine/WavetableCreate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr double kTwoPi = 6.283185307179586;

// One 2048-sample frame: dc + a cos(2 pi k t) + b sin(2 pi k t).
std::vector<float> frame(double dc, int k, double a, double b)
{
    std::vector<float> x(wt::kFrameLength);
    for (std::size_t m = 0; m < x.size(); ++m) {
        const double t = static_cast<double>(m) / static_cast<double>(wt::kFrameLength);
        x[m] = static_cast<float>(dc + a * std::cos(kTwoPi * k * t) + b * std::sin(kTwoPi * k * t));
    }
    return x;
}

const float* level(const wt::MipMap& map, std::size_t i) { return map.data() + wt::WTstartPos[i]; }

// Harmonics level i keeps: real parts of bins below h, sine parts up to h.
std::size_t keptSine(std::size_t i) { return static_cast<std::size_t>(wt::Cutoff[i] * 0.5f); }

TEST(WavetableCreate, FrameCounts)
{
    EXPECT_TRUE(wt::createWaveTable(nullptr, 5000).frameTables.empty());
    const wt::WavetableData none = wt::createWaveTable(nullptr, 0);
    EXPECT_TRUE(none.quadratureFrameTables.empty());
    EXPECT_TRUE(none.frameDC.empty());

    struct Row {
        std::uint64_t count;
        std::size_t frames;
    } rows[] = {{100, 1}, {2047, 1}, {2048, 1}, {4095, 1}, {4096, 2}, {524288, 256}, {524289, 256}};
    std::vector<float> samples(524289);
    for (std::size_t m = 0; m < samples.size(); ++m)
        samples[m] = static_cast<float>(std::sin(0.01 * static_cast<double>(m)));
    for (const Row& r : rows) {
        const wt::WavetableData data = wt::createWaveTable(samples.data(), r.count);
        EXPECT_EQ(data.frameTables.size(), r.frames) << r.count;
        EXPECT_EQ(data.quadratureFrameTables.size(), r.frames) << r.count;
        EXPECT_EQ(data.frameDC.size(), r.frames) << r.count;
        for (const wt::MipMap& m : data.frameTables) {
            ASSERT_EQ(m.size(), wt::kMipMapLength);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.data()) % 64, 0u);
        }
    }

    // A short sample is the same frame as itself followed by zeros.
    std::vector<float> padded(wt::kFrameLength, 0.0f);
    std::copy(samples.begin(), samples.begin() + 100, padded.begin());
    const wt::WavetableData shortOne = wt::createWaveTable(samples.data(), 100);
    const wt::WavetableData paddedOne = wt::createWaveTable(padded.data(), padded.size());
    EXPECT_EQ(shortOne.frameTables[0], paddedOne.frameTables[0]);
    EXPECT_EQ(shortOne.quadratureFrameTables[0], paddedOne.quadratureFrameTables[0]);
}

// Guards repeat the level on both sides, also for levels shorter than the guards.
TEST(WavetableCreate, GuardsContinueTheLevel)
{
    const std::vector<float> x = frame(0.1, 1, 0.5, 0.7);
    const wt::WavetableData data = wt::createWaveTable(x.data(), x.size());
    for (const wt::MipMap* map : {&data.frameTables[0], &data.quadratureFrameTables[0]})
        for (std::size_t i = 0; i < wt::kNumLevels; ++i) {
            const float* l = level(*map, i);
            const std::size_t n = wt::WTsize[i];
            for (std::size_t m = 0; m < wt::kGuardSamples; ++m) {
                ASSERT_EQ(l[static_cast<std::ptrdiff_t>(m) - 20], l[(m + 20 * n - 20) % n]) << i << " " << m;
                ASSERT_EQ(l[n + m], l[m % n]) << i << " " << m;
            }
        }
    // The 8-sample level: the 20 guards before it are its samples 4, 5, 6, 7, 0, 1, ...
    const float* last = level(data.frameTables[0], 28);
    const int order[] = {4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int m = 0; m < 20; ++m)
        EXPECT_EQ(last[m - 20], last[order[m]]) << m;
}

// A harmonic of amplitude A is in every level that keeps it at A/2 and absent from the others;
// every level averages to the frame's DC offset.
TEST(WavetableCreate, LevelsAreBandLimitedCopies)
{
    struct Row {
        int harmonic;
        double cosine;
        double sine;
    } rows[] = {{3, 0.0, 0.8}, {40, 0.6, 0.0}, {700, 0.5, 0.5}};
    for (const Row& r : rows) {
        const std::vector<float> x = frame(0.3, r.harmonic, r.cosine, r.sine);
        const wt::WavetableData data = wt::createWaveTable(x.data(), x.size());
        EXPECT_NEAR(data.frameDC[0], 0.15f, 1e-6f);
        for (std::size_t i = 0; i < wt::kNumLevels; ++i) {
            const float* l = level(data.frameTables[0], i);
            const std::size_t n = wt::WTsize[i];
            const std::size_t h = keptSine(i);
            const auto k = static_cast<std::size_t>(r.harmonic);
            const double a = k < h ? r.cosine : 0.0;
            const double b = k <= h ? r.sine : 0.0;
            double mean = 0.0;
            double worst = 0.0;
            for (std::size_t m = 0; m < n; ++m) {
                const double t = static_cast<double>(m) / static_cast<double>(n);
                const double expected =
                    0.5 * (0.3 + a * std::cos(kTwoPi * r.harmonic * t) + b * std::sin(kTwoPi * r.harmonic * t));
                worst = std::max(worst, std::fabs(l[m] - expected));
                mean += l[m];
            }
            EXPECT_LT(worst, 1e-4) << "harmonic " << r.harmonic << " level " << i;
            EXPECT_NEAR(mean / static_cast<double>(n), data.frameDC[0], 1e-5) << i;
        }
    }
    // Level 28 keeps the DC and the sine part of the fundamental: a cosine frame leaves only DC.
    const std::vector<float> c = frame(0.2, 1, 0.9, 0.0);
    const wt::WavetableData data = wt::createWaveTable(c.data(), c.size());
    for (std::size_t m = 0; m < 8; ++m)
        EXPECT_NEAR(level(data.frameTables[0], 28)[m], 0.1f, 1e-6f) << m;
}

// The quadrature levels hold every partial a quarter cycle later and no DC: a cosine becomes a
// sine of the same (halved) amplitude.
TEST(WavetableCreate, QuadratureTurnsEveryPartialByAQuarterCycle)
{
    const std::vector<float> x = frame(0.4, 5, 0.8, 0.0);
    const wt::WavetableData data = wt::createWaveTable(x.data(), x.size());
    for (const std::size_t i : {std::size_t{0}, std::size_t{10}, std::size_t{15}}) {
        const float* q = level(data.quadratureFrameTables[0], i);
        const std::size_t n = wt::WTsize[i];
        for (std::size_t m = 0; m < n; m += 7) {
            const double t = static_cast<double>(m) / static_cast<double>(n);
            ASSERT_NEAR(q[m], 0.4 * std::sin(kTwoPi * 5 * t), 1e-4) << i << " " << m;
        }
    }
}

// Values that are not numbers would make every level, and every voice playing it, NaN.
TEST(WavetableCreate, NonFiniteSamplesReadAsZero)
{
    std::vector<float> x = frame(0.0, 2, 0.5, 0.0);
    std::vector<float> clean = x;
    x[17] = std::numeric_limits<float>::quiet_NaN();
    x[900] = std::numeric_limits<float>::infinity();
    clean[17] = clean[900] = 0.0f;
    const wt::WavetableData a = wt::createWaveTable(x.data(), x.size());
    const wt::WavetableData b = wt::createWaveTable(clean.data(), clean.size());
    EXPECT_EQ(a.frameTables[0], b.frameTables[0]);
    EXPECT_EQ(a.frameDC[0], b.frameDC[0]);
}

} // namespace
