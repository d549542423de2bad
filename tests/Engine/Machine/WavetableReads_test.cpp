#include "Engine/Machine/Wavetable/WavetableReads.h"

#include "Engine/Machine/Wavetable/WavetableOscillator.h"
#include "Engine/Machine/Wavetable/WindowedSinc.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;
using ov::moldari::dsp::WavetableOscillator;
using ov::moldari::dsp::WindowedSinc;
using ov::moldari::dsp::WinSincInterpolator;

constexpr double kTwoPi = 6.283185307179586;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const WindowedSinc& high() { return WavetableOscillator::wSincHigh; }
const WindowedSinc& best() { return WavetableOscillator::wSincUltra; }

std::uint32_t bits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// One frame's array whose level L holds cycle(L, i) for i in [0, WTsize[L]), continued
// periodically over the guards as the layout demands.
template <class Cycle>
wt::MipMap frameOf(Cycle cycle)
{
    wt::MipMap frame(wt::kMipMapLength, 0.0f);
    for (std::size_t l = 0; l < wt::kNumLevels; ++l) {
        const auto n = static_cast<std::int64_t>(wt::WTsize[l]);
        for (std::int64_t i = -20; i < n + 20; ++i)
            frame[static_cast<std::size_t>(static_cast<std::int64_t>(wt::WTstartPos[l]) + i)] =
                static_cast<float>(cycle(l, static_cast<std::uint64_t>(((i % n) + n) % n)));
    }
    return frame;
}

wt::FrameList constantFrames(std::size_t count, float c)
{
    return wt::FrameList(count, wt::MipMap(wt::kMipMapLength, c));
}

wt::FrameList randomFrames(std::size_t count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    wt::FrameList frames;
    for (std::size_t f = 0; f < count; ++f) {
        std::vector<float> cycles(wt::kMipMapLength);
        for (float& x : cycles)
            x = value(rng);
        frames.push_back(frameOf([&](std::size_t l, std::uint64_t i) { return cycles[wt::WTstartPos[l] + i]; }));
    }
    return frames;
}

// The places of one read as the kernel forms them.
wt::mipMapReadIndeces placesFor(std::size_t frames, float position, float readPhase, std::uint64_t level,
                                std::uint64_t next, float increment)
{
    wt::mipMapReadIndeces r;
    audioSide([&] {
        wt::setFramePlaces(r, frames, position);
        wt::setReadPlaces(r, readPhase, level, next, increment);
    });
    return r;
}

// A random but valid read: a level pair the level choice could give, a phase in [0, 1], an
// increment of that period give or take, and a position.
struct RandomRead {
    wt::mipMapReadIndeces places;
    float mipFraction;
};

RandomRead randomRead(std::mt19937& rng, std::size_t frames)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<std::uint64_t> levels(0, wt::kLastLevel);
    const std::uint64_t level = levels(rng);
    const std::uint64_t next = level == wt::kLastLevel || unit(rng) < 0.1f ? level : level + 1;
    const float period = wt::Cutoff[level] * (0.8f + 0.4f * unit(rng));
    const float phase = unit(rng) < 0.05f ? 1.0f : unit(rng);
    return {placesFor(frames, unit(rng), phase, level, next, 1.0f / period), unit(rng)};
}

TEST(WavetableReads, FramePlaces)
{
    const struct {
        std::size_t frames;
        float position;
        std::uint64_t a;
        std::uint64_t b;
        float fraction;
    } rows[] = {
        {4, 0.5f, 1, 2, 0.5f},  {5, 0.5f, 2, 3, 0.0f},   {5, 0.6f, 2, 3, 0.40000010f}, {5, 0.0f, 0, 1, 0.0f},
        {5, 1.0f, 4, 4, 0.0f},  {1, 0.7f, 0, 0, 0.0f},   {1, 1.0f, 0, 0, 0.0f},        {256, 1.0f, 255, 255, 0.0f},
        // Outside [0, 1]: the nearer end; NaN: the first frame.
        {5, 1.5f, 4, 4, 0.0f},  {5, -0.5f, 0, 1, 0.0f},  {5, kNaN, 0, 1, 0.0f},
    };
    for (const auto& r : rows) {
        wt::mipMapReadIndeces p;
        wt::setFramePlaces(p, r.frames, r.position);
        EXPECT_EQ(p.frameIndex, r.a) << r.frames << " " << r.position;
        EXPECT_EQ(p.frameIndexNext, r.b) << r.frames << " " << r.position;
        EXPECT_FLOAT_EQ(p.frameFraction, r.fraction) << r.frames << " " << r.position;
    }
}

TEST(WavetableReads, ReadPlaces)
{
    // 440 Hz at 44.1 kHz: period 100.22728 on levels 13 and 14, both 256 long.
    const float increment = 440.0f * static_cast<float>(1.0 / 44100.0);
    std::uint64_t level = 0;
    std::uint64_t next = 0;
    float fraction = 0.0f;
    wt::selectMipMapLevels(1.0f / increment, level, next, fraction);
    ASSERT_EQ(level, 13u);
    ASSERT_EQ(next, 14u);
    EXPECT_FLOAT_EQ(fraction, 0.036796201f);
    wt::mipMapReadIndeces r = placesFor(1, 0.0f, 0.3f, level, next, increment);
    EXPECT_EQ(r.readIndex, 23912u);
    EXPECT_EQ(r.readIndexNext, 24208u);
    EXPECT_FLOAT_EQ(r.readFraction, 0.80000305f);
    EXPECT_EQ(r.readFractionNext, r.readFraction);
    EXPECT_FLOAT_EQ(r.sincRatio, 1.2770975f);
    EXPECT_EQ(r.sincRatioNext, r.sincRatio);

    // Levels of different lengths are placed each at its own.
    r = placesFor(1, 0.0f, 0.3f, 2, 3, 1.0f / 1100.0f);
    EXPECT_EQ(r.readIndex, 9520u);
    EXPECT_FLOAT_EQ(r.readFraction, 0.80004883f);
    EXPECT_EQ(r.readIndexNext, 13042u);
    EXPECT_FLOAT_EQ(r.readFractionNext, 0.40002441f);
    EXPECT_FLOAT_EQ(r.sincRatioNext, r.sincRatio * 0.5f);

    // Levels 0 and 1 share index offset and fraction.
    r = placesFor(1, 0.0f, 0.61f, 0, 1, increment);
    EXPECT_EQ(r.readIndexNext - r.readIndex, wt::WTstartPos[1] - wt::WTstartPos[0]);
    EXPECT_EQ(r.readFractionNext, r.readFraction);

    // Phase 1 lands on the first guard sample after the cycle; a phase outside [0, 1] or NaN
    // stays on the level's cycle, and an absurd increment does not widen a read off the array.
    r = placesFor(1, 0.0f, 1.0f, 28, 28, 0.5f);
    EXPECT_EQ(r.readIndex, wt::WTstartPos[28] + 8);
    EXPECT_EQ(r.readFraction, 0.0f);
    EXPECT_FLOAT_EQ(r.sincRatio, 2.0f);
    for (const float phase : {kNaN, -0.25f, 1.5f, -std::numeric_limits<float>::infinity()}) {
        r = placesFor(1, 0.0f, phase, 0, 1, 1e9f);
        EXPECT_GE(r.readIndex, wt::WTstartPos[0]) << phase;
        EXPECT_LE(r.readIndex, wt::WTstartPos[0] + wt::WTsize[0]) << phase;
        EXPECT_LE(r.sincRatio, wt::kMaxSincRatio[0]) << phase;
        EXPECT_GE(r.readFraction, 0.0f) << phase;
        EXPECT_LT(r.readFraction, 1.0f) << phase;
    }
}

TEST(WavetableReads, LoFiTakesTheSampleAtOrBelow)
{
    const wt::FrameList frames = {frameOf([](std::size_t l, std::uint64_t i) { return 100.0 * l + i; })};
    auto read = [&](float phase, std::uint64_t level) {
        const wt::mipMapReadIndeces r = placesFor(1, 0.0f, phase, level, level, 0.01f);
        return audioSide([&] { return wt::readLoFi(frames, r, 0.0f); });
    };
    EXPECT_EQ(read(0.0f, 28), 2800.0f);
    EXPECT_EQ(read(0.9999f, 28), 2807.0f) << "the eighth sample, no move toward the next";
    EXPECT_EQ(read(0.5f - 1e-6f, 13), 1300.0f + 127.0f);
    EXPECT_EQ(read(1.0f, 13), read(0.0f, 13));

    // Levels blend by the level fraction, frames by the frame fraction.
    const wt::FrameList two = {frames[0], frameOf([](std::size_t l, std::uint64_t i) { return 1e4 + 100.0 * l + i; })};
    const wt::mipMapReadIndeces r = placesFor(2, 0.25f, 0.0f, 13, 14, 0.01f);
    const float v = audioSide([&] { return wt::readLoFi(two, r, 0.5f); });
    EXPECT_FLOAT_EQ(v, 1350.0f + 0.25f * 1e4f);
}

TEST(WavetableReads, MediumInterpolatesFourPoints)
{
    // A level holding a line: the Hermite value is the point of the line.
    const wt::FrameList line = {frameOf([](std::size_t l, std::uint64_t i) { return 0.25 * i + l; })};
    for (const float phase : {0.1f, 0.3337f, 0.71f}) {
        const wt::mipMapReadIndeces r = placesFor(1, 0.0f, phase, 9, 9, 0.001f);
        const float expected = (static_cast<float>(r.readIndex - wt::WTstartPos[9]) + r.readFraction) * 0.25f + 9.0f;
        EXPECT_NEAR(audioSide([&] { return wt::readMipMap(line, r, 0.0f); }), expected, 1e-4f) << phase;
    }
    // At all fractions 0 the stored sample itself; twice the same read gives the same value.
    std::mt19937 rng(7);
    const wt::FrameList frames = randomFrames(3, rng);
    wt::mipMapReadIndeces r = placesFor(3, 0.0f, 0.25f, 13, 14, 0.01f);
    ASSERT_EQ(r.readFraction, 0.0f);
    r.readFractionNext = 0.0f;
    EXPECT_EQ(wt::readMipMap(frames, r, 0.0f), frames[0][r.readIndex]);
    const wt::mipMapReadIndeces copy = r;
    EXPECT_EQ(wt::readMipMap(frames, r, 0.3f), wt::readMipMap(frames, r, 0.3f));
    EXPECT_EQ(std::memcmp(&copy, &r, sizeof r), 0);
    // Phase 1 reads as phase 0.
    for (const std::uint64_t level : {0u, 13u, 27u, 28u}) {
        const wt::mipMapReadIndeces at0 = placesFor(3, 0.4f, 0.0f, level, std::min<std::uint64_t>(level + 1, 28), 0.01f);
        const wt::mipMapReadIndeces at1 = placesFor(3, 0.4f, 1.0f, level, std::min<std::uint64_t>(level + 1, 28), 0.01f);
        EXPECT_EQ(wt::readMipMap(frames, at0, 0.4f), wt::readMipMap(frames, at1, 0.4f)) << level;
        EXPECT_EQ(wt::readLoFi(frames, at0, 0.4f), wt::readLoFi(frames, at1, 0.4f)) << level;
    }
}

// The four-lane Medium read gives the bits of the scalar one on random tables and places.
TEST(WavetableReads, MediumLanesMatchScalar)
{
    std::mt19937 rng(1234);
    const wt::FrameList frames = randomFrames(4, rng);
    audioSide([&] {
        for (int k = 0; k < 20000; ++k) {
            const RandomRead read = randomRead(rng, frames.size());
            const float lanes = wt::readMipMap(frames, read.places, read.mipFraction);
            const float scalar = wt::readMipMapScalar(frames, read.places, read.mipFraction);
            ASSERT_EQ(bits(lanes), bits(scalar)) << k;
        }
    });
}

// Every quality passes a constant table at its own gain: Lo-Fi and Medium exactly, High about
// 0.9035 (0.903542 at fraction 0), Best about 1.00003 (1.000056 at fraction 0), over every
// fraction and ratio the level choice gives.
TEST(WavetableReads, ConstantTables)
{
    const float c = 0.75f;
    const wt::FrameList frames = constantFrames(2, c);
    auto interpolator = std::make_unique<WinSincInterpolator>();
    const wt::mipMapReadIndeces at0 = placesFor(2, 0.3f, 0.0f, 13, 14, 0.005f); // ratio 0.64
    audioSide([&] {
        EXPECT_EQ(wt::readLoFi(frames, at0, 0.4f), c);
        EXPECT_EQ(wt::readMipMap(frames, at0, 0.4f), c);
        EXPECT_NEAR(wt::readSinc<true>(*interpolator, high(), frames, frames, at0, 0.4f).main / c, 0.903542, 2e-6);
        EXPECT_NEAR(wt::readSinc<true>(*interpolator, best(), frames, frames, at0, 0.4f).main / c, 1.000056, 2e-6);
    });
    const struct {
        const WindowedSinc* kernel;
        double low;
        double high;
    } rows[] = {{&high(), 0.90343, 0.90355}, {&best(), 1.00002, 1.00006}};
    for (const auto& row : rows)
        for (float ratio = 0.25f; ratio <= 8.0f / 3.0f; ratio += 0.0833f)
            for (float fraction = 0.0f; fraction < 1.0f; fraction += 0.0625f) {
                const float v = audioSide([&] {
                    return interpolator->interpWS(*row.kernel, ratio, wt::WTstartPos[12] + 100, fraction,
                                                  frames[0].data());
                });
                EXPECT_GE(v / c, row.low) << ratio << " " << fraction;
                EXPECT_LE(v / c, row.high) << ratio << " " << fraction;
            }
}

// The weight of each tap, read as the response to a unit impulse at each offset from the index.
std::vector<float> weights(WinSincInterpolator& ip, const WindowedSinc& kernel, float ratio, float fraction,
                           int reach)
{
    std::vector<float> x(static_cast<std::size_t>(4 * reach + 8), 0.0f);
    const auto index = static_cast<std::uint64_t>(2 * reach);
    std::vector<float> w;
    for (int offset = -reach; offset <= reach; ++offset) {
        x[index + offset] = 1.0f;
        w.push_back(ip.interpWS(kernel, ratio, index, fraction, x.data()));
        x[index + offset] = 0.0f;
    }
    return w;
}

TEST(WavetableReads, SincTaps)
{
    auto ip = std::make_unique<WinSincInterpolator>();
    // Fraction 0, ratio at most 1: High weights index - 3 .. + 3, 0.4 at the index.
    const std::vector<float> w = weights(*ip, high(), 1.0f, 0.0f, 10);
    const float expected[] = {-0.0030f, 0.0278f, 0.2269f, 0.4f, 0.2269f, 0.0278f, -0.0030f};
    for (int k = -10; k <= 10; ++k) {
        const float got = w[static_cast<std::size_t>(k + 10)];
        if (k >= -3 && k <= 3)
            EXPECT_NEAR(got, expected[k + 3], 1e-4f) << k;
        else
            EXPECT_EQ(got, 0.0f) << k;
    }
    EXPECT_FLOAT_EQ(w[10], 0.4f);
    // Taps per side: at a fraction above 0, 4 + 4 (High) and 8 + 8 (Best); at 0 one fewer right.
    const struct {
        const WindowedSinc* kernel;
        float fraction;
        int first;
        int last;
    } rows[] = {{&high(), 0.0f, -3, 3}, {&high(), 0.3f, -3, 4}, {&best(), 0.0f, -7, 7}, {&best(), 0.7f, -7, 8}};
    for (const auto& r : rows) {
        const std::vector<float> t = weights(*ip, *r.kernel, 0.5f, r.fraction, 24);
        for (int k = -24; k <= 24; ++k)
            EXPECT_EQ(t[static_cast<std::size_t>(k + 24)] != 0.0f, k >= r.first && k <= r.last)
                << r.fraction << " " << k;
    }
    // Fraction 0.5: symmetric about the read position, 0.3485 on the two nearest samples.
    const std::vector<float> h = weights(*ip, high(), 1.0f, 0.5f, 8);
    EXPECT_NEAR(h[8], 0.3485f, 1e-4f);
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(h[static_cast<std::size_t>(8 - k)], h[static_cast<std::size_t>(9 + k)]) << k;
    // Best at fraction 0 has 0.4 at the index.
    EXPECT_FLOAT_EQ(weights(*ip, best(), 1.0f, 0.0f, 12)[12], 0.4f);
    // Ratio 1 and NaN are unwidened; just above 1 the kernel widens, with the gain 1 / ratio.
    const std::vector<float> one = weights(*ip, best(), 1.0f, 0.25f, 24);
    EXPECT_EQ(weights(*ip, best(), 0.5f, 0.25f, 24), one);
    EXPECT_EQ(weights(*ip, best(), kNaN, 0.25f, 24), one);
    EXPECT_NE(weights(*ip, best(), 1.001f, 0.25f, 24), one);
    const std::vector<float> wide = weights(*ip, best(), 2.0f, 0.0f, 24);
    EXPECT_FLOAT_EQ(wide[24], 0.4f * 0.5f);
    EXPECT_NE(wide[24 + 15], 0.0f);
    EXPECT_EQ(wide[24 + 17], 0.0f);
    // An absurd ratio neither loops forever nor leaves the interpolator's buffers.
    const std::vector<float> wideTable(8400, 1.0f);
    for (const float ratio : {1000.0f, std::numeric_limits<float>::infinity()}) {
        const float v = audioSide([&] { return ip->interpWS(best(), ratio, 4200, 0.5f, wideTable.data()); });
        EXPECT_TRUE(std::isfinite(v)) << ratio;
        EXPECT_LE(ip->windowBefore(), WinSincInterpolator::kCentre - 6) << ratio;
        EXPECT_LE(ip->windowAfter(), WinSincInterpolator::kBufferLength - WinSincInterpolator::kCentre - 8) << ratio;
    }
    // A kernel with no taps reads 0.
    const WindowedSinc none(1, 256, 0.4, 9.6);
    const std::vector<float> ones(64, 1.0f);
    EXPECT_EQ(ip->interpWS(none, 1.0f, 32, 0.3f, ones.data()), 0.0f);
}

// interpWS per its contract, written out: taps from the kernel table by linear interpolation at
// positions accumulated by adding the spacing, summed in four partial sums by offset modulo 4,
// left to right, then ((S0 + S1) + S2) + S3 times the gain.
float referenceWS(const WindowedSinc& k, float ratio, std::uint64_t index, float fraction, const float* table)
{
    const float m = static_cast<float>(k.resolution);
    const float spacing = ratio > 1.0f ? m / ratio : m;
    const float gain = ratio > 1.0f ? 1.0f / ratio : 1.0f;
    const auto half = static_cast<std::int32_t>(k.halfLength);
    auto weight = [&](float x) {
        const auto n = static_cast<std::int32_t>(x);
        return (x - static_cast<float>(n)) * k.slopeTable[n] + k.sincTable[n];
    };
    std::vector<std::pair<int, float>> taps; // (offset from index, weight)
    for (float x = fraction * spacing; static_cast<std::int32_t>(x) < half; x = x + spacing)
        taps.emplace_back(-static_cast<int>(taps.size()), weight(x));
    const std::size_t left = taps.size();
    for (float x = (1.0f - fraction) * spacing; static_cast<std::int32_t>(x) < half; x = x + spacing)
        taps.emplace_back(static_cast<int>(taps.size() - left) + 1, weight(x));
    std::sort(taps.begin(), taps.end());
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (const auto& [offset, w] : taps)
        s[((offset % 4) + 4) % 4] += w * table[static_cast<std::int64_t>(index) + offset];
    return gain * (((s[0] + s[1]) + s[2]) + s[3]);
}

// interpWS, its scalar form and the shared-weight reads give the bits of the contract on random
// tables, fractions and ratios.
TEST(WavetableReads, SincLanesMatchScalar)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> table(200);
    auto ip = std::make_unique<WinSincInterpolator>();
    for (int k = 0; k < 5000; ++k) {
        for (float& x : table)
            x = 2.0f * unit(rng) - 1.0f;
        const WindowedSinc& kernel = k % 2 == 0 ? high() : best();
        const float ratio = k % 7 == 0 ? 1.0f : 3.0f * unit(rng);
        const float fraction = k % 5 == 0 ? 0.0f : unit(rng);
        const std::uint64_t index = 40 + static_cast<std::uint64_t>(100 * unit(rng));
        const float expected = referenceWS(kernel, ratio, index, fraction, table.data());
        const float* const four[4] = {table.data(), table.data() + 1, table.data() + 2, table.data() + 3};
        float got4[4];
        const float* const two[2] = {table.data() + 1, table.data()};
        float got2[2];
        float direct = 0.0f;
        float scalar = 0.0f;
        audioSide([&] {
            direct = ip->interpWS(kernel, ratio, index, fraction, table.data());
            ip->prepareWS(kernel, ratio, fraction);
            scalar = ip->applyWSScalar(index, table.data());
            ip->applyWS4(index, four, got4);
            ip->applyWS2(index, two, got2);
        });
        ASSERT_EQ(bits(direct), bits(expected)) << k;
        ASSERT_EQ(bits(scalar), bits(expected)) << k;
        for (int t = 0; t < 4; ++t)
            ASSERT_EQ(bits(got4[t]), bits(referenceWS(kernel, ratio, index + t, fraction, table.data()))) << k;
        ASSERT_EQ(bits(got2[1]), bits(expected)) << k;
        ASSERT_EQ(bits(got2[0]), bits(got4[1])) << k;
    }
}

#if defined(__SSE2__)
// A paired weight build gives each read the weights and window of a build of its own, to the bit:
// equal and unequal ratios, unwidened (the power-of-two spacing) and widened up to the largest
// pairable ratio, fractions at and beyond the ends.
TEST(WavetableReads, PairedBuildsMatchSingleOnes)
{
    std::mt19937 rng(620);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> table(240);
    auto ip = std::make_unique<WinSincInterpolator>();
    const float ratios[] = {0.5f, 1.0f, 1.0001f, 1.28f, 2.0f, 8.0f / 3.0f, WinSincInterpolator::kMaxPairRatio};
    const float fractions[] = {0.0f, 1.0f, -0.25f, 1.5f, 0x1p-20f};
    for (int k = 0; k < 4000; ++k) {
        for (float& x : table)
            x = 2.0f * unit(rng) - 1.0f;
        const WindowedSinc& kernel = k % 2 == 0 ? high() : best();
        auto ratio = [&](int j) { return j % 3 == 0 ? ratios[(k / 3 + j) % 7] : 0.25f + 3.75f * unit(rng); };
        auto fraction = [&](int j) { return (k + j) % 11 == 0 ? fractions[(k / 11 + j) % 5] : unit(rng); };
        const float ratioA = ratio(k);
        const float ratioB = k % 4 == 0 ? ratioA : ratio(k + 1);
        const float fractionA = fraction(k);
        const float fractionB = fraction(k + 5);
        const std::uint64_t index = 60 + static_cast<std::uint64_t>(100 * unit(rng));
        const float* const at[4] = {table.data() + index, table.data() + index + 1, table.data() + index + 3,
                                    table.data() + index - 2};
        __m128 single[2][1];
        __m128 paired[2][1];
        int windows[2];
        audioSide([&] {
            ip->prepareWS(kernel, ratioA, fractionA);
            ip->applyWSLanes<4>(at, single[0]);
            windows[0] = ip->windowBefore();
            windows[1] = ip->windowAfter();
            ip->prepareWS(kernel, ratioB, fractionB);
            ip->applyWSLanes<4>(at, single[1]);
            ip->prepareWSPair(kernel, ratioA, fractionA, ratioB, fractionB);
            ip->applyWSLanes<4>(at, paired[0]);
            ip->applyWSLanesSecond<4>(at, paired[1]);
        });
        ASSERT_EQ(windows[0], ip->windowBefore()) << k;
        ASSERT_EQ(windows[1], ip->windowAfter()) << k;
        for (int r = 0; r < 2; ++r) {
            float a[4];
            float b[4];
            _mm_storeu_ps(a, single[r][0]);
            _mm_storeu_ps(b, paired[r][0]);
            for (int t = 0; t < 4; ++t)
                ASSERT_EQ(bits(a[t]), bits(b[t])) << k << " read " << r << " lane " << t;
        }
    }
}
#endif

// The blended sinc read is the eight interpWS reads in their order, blended over levels then
// frames, however it shares its weight builds; without the quadrature the main value is the
// same. Besides random reads: levels of two sizes at one fraction (phases on the coarser level's
// samples, as PWM reads position 0 after its pulse), with both reads unwidened, which share a
// build, and with the finer one widened, which do not.
TEST(WavetableReads, SincReadBlendsItsEightReads)
{
    std::mt19937 rng(5);
    const wt::FrameList main = randomFrames(3, rng);
    const wt::FrameList quadrature = randomFrames(3, rng);
    auto ip = std::make_unique<WinSincInterpolator>();
    auto lerp = [](float x, float y, float t) { return x + t * (y - x); };
    auto check = [&](const wt::mipMapReadIndeces& p, float f, const WindowedSinc& kernel) {
        auto ws = [&](const wt::FrameList& t, std::uint64_t frame, bool second) {
            return ip->interpWS(kernel, second ? p.sincRatioNext : p.sincRatio, second ? p.readIndexNext : p.readIndex,
                                second ? p.readFractionNext : p.readFraction, t[frame].data());
        };
        wt::SincValues got;
        wt::SincValues plain;
        float r[8];
        audioSide([&] {
            got = wt::readSinc<true>(*ip, kernel, main, quadrature, p, f);
            plain = wt::readSinc<false>(*ip, kernel, main, quadrature, p, f);
            r[0] = ws(main, p.frameIndex, false);
            r[1] = ws(main, p.frameIndexNext, false);
            r[2] = ws(main, p.frameIndex, true);
            r[3] = ws(main, p.frameIndexNext, true);
            r[4] = ws(quadrature, p.frameIndex, false);
            r[5] = ws(quadrature, p.frameIndexNext, false);
            r[6] = ws(quadrature, p.frameIndex, true);
            r[7] = ws(quadrature, p.frameIndexNext, true);
        });
        const float ff = p.frameFraction;
        EXPECT_EQ(bits(got.main), bits(lerp(lerp(r[0], r[2], f), lerp(r[1], r[3], f), ff)));
        EXPECT_EQ(bits(got.quadrature), bits(lerp(lerp(r[4], r[6], f), lerp(r[5], r[7], f), ff)));
        EXPECT_EQ(bits(plain.main), bits(got.main));
        return !::testing::Test::HasFailure();
    };
    for (int k = 0; k < 3000; ++k) {
        const RandomRead read = randomRead(rng, main.size());
        ASSERT_TRUE(check(read.places, read.mipFraction, k % 2 == 0 ? high() : best())) << k;
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::uint64_t level = 2; level + 1 < wt::kNumLevels; level += 3) {
        const float coarser = static_cast<float>(wt::WTsize[level + 1]);
        // Half steps on the finer level of 0.8 (both unwidened) and 1.6 (the finer one widened).
        for (const float halfStep : {0.8f, 1.6f}) {
            const float increment = 2.0f * halfStep / static_cast<float>(wt::WTsize[level]);
            for (const float sample : {0.0f, 1.0f, 5.0f, coarser - 1.0f, coarser}) {
                const wt::mipMapReadIndeces p =
                    placesFor(main.size(), unit(rng), sample / coarser, level, level + 1, increment);
                ASSERT_EQ(p.readFraction, p.readFractionNext) << level;
                for (const WindowedSinc* kernel : {&high(), &best()})
                    ASSERT_TRUE(check(p, unit(rng), *kernel)) << level << " " << halfStep << " " << sample;
            }
        }
    }
}

// High and Best at phase 1 read as at phase 0; a slow sine comes through at fractional
// positions (Best closely; High, whose window spans 8 samples, is a gentler low-pass).
TEST(WavetableReads, SincReadsTheCycle)
{
    const double k = 3.0;
    const wt::FrameList frames = {frameOf([&](std::size_t l, std::uint64_t i) {
        return std::sin(kTwoPi * k * static_cast<double>(i) / static_cast<double>(wt::WTsize[l]));
    })};
    auto ip = std::make_unique<WinSincInterpolator>();
    const struct {
        const WindowedSinc* kernel;
        double gain;
        double tolerance;
    } rows[] = {{&high(), 0.9035, 0.01}, {&best(), 1.0, 0.002}};
    for (const auto& row : rows) {
        for (const std::uint64_t level : {12u, 18u, 27u}) {
            const float increment = 1.0f / wt::Cutoff[level];
            const wt::mipMapReadIndeces at0 = placesFor(1, 0.0f, 0.0f, level, level, increment);
            const wt::mipMapReadIndeces at1 = placesFor(1, 0.0f, 1.0f, level, level, increment);
            EXPECT_EQ(wt::readSinc<false>(*ip, *row.kernel, frames, frames, at0, 0.0f).main,
                      wt::readSinc<false>(*ip, *row.kernel, frames, frames, at1, 0.0f).main)
                << level;
        }
        for (const float phase : {0.1f, 0.337f, 0.52f, 0.9f}) {
            const wt::mipMapReadIndeces p = placesFor(1, 0.0f, phase, 9, 9, 0.25f / 512.0f);
            const double expected = row.gain * std::sin(kTwoPi * k * phase);
            EXPECT_NEAR(wt::readSinc<false>(*ip, *row.kernel, frames, frames, p, 0.0f).main, expected,
                        row.tolerance)
                << phase;
        }
    }
}

// No read leaves a frame's array: at every level, at the largest ratio a read of it is given,
// over the whole phase range, the window stays inside; Best on level 26 reaches into the guards
// of its neighbours only.
TEST(WavetableReads, SincWindowsStayInTheFrame)
{
    auto ip = std::make_unique<WinSincInterpolator>();
    for (std::uint64_t level = 0; level < wt::kNumLevels; ++level)
        for (const float phase : {0.0f, 1e-4f, 0.5f, 0.9999f, 1.0f}) {
            const wt::mipMapReadIndeces p = placesFor(1, 0.0f, phase, level, level, 1.0f);
            ASSERT_LE(p.sincRatio, wt::kMaxSincRatio[level]);
            for (const WindowedSinc* kernel : {&high(), &best()}) {
                ip->prepareWS(*kernel, p.sincRatio, p.readFraction);
                const auto first = static_cast<std::int64_t>(p.readIndex) - ip->windowBefore();
                const auto last = static_cast<std::int64_t>(p.readIndex) + ip->windowAfter();
                EXPECT_GE(first, 0) << level << " " << phase;
                EXPECT_LT(last, static_cast<std::int64_t>(wt::kMipMapLength)) << level << " " << phase;
            }
        }
    // Best on level 26 at the ratio of a period just above 3: taps 21 before and 22 after.
    const float increment = 1.0f / std::nextafter(3.0f, 4.0f);
    const wt::mipMapReadIndeces p = placesFor(1, 0.0f, 0.5f, 26, 27, increment);
    EXPECT_GT(p.sincRatio, 2.6f);
    const std::vector<float> w = weights(*ip, best(), p.sincRatio, p.readFraction, 30);
    int before = 0;
    int after = 0;
    for (int k = -30; k <= 30; ++k)
        if (w[static_cast<std::size_t>(k + 30)] != 0.0f) {
            before = std::max(before, -k);
            after = std::max(after, k);
        }
    EXPECT_LE(before, 21);
    EXPECT_LE(after, 22);
    EXPECT_GE(after, 20);
}

// The kernel tables as built at program start.
TEST(WavetableReads, KernelTables)
{
    const struct {
        const WindowedSinc* kernel;
        std::uint64_t halfLength;
    } rows[] = {{&high(), 1024}, {&best(), 2048}};
    for (const auto& r : rows) {
        const WindowedSinc& k = *r.kernel;
        EXPECT_EQ(k.resolution, 256u);
        EXPECT_EQ(k.halfLength, r.halfLength);
        EXPECT_EQ(k.sincTable[0], 0.4f);
        EXPECT_EQ(k.sincTable[k.halfLength + 1], 0.0f);
        EXPECT_EQ(k.sincTable[k.halfLength + 4 * 256], 0.0f);
        EXPECT_EQ(k.slopeTable[k.halfLength], 0.0f);
        for (std::uint64_t i = 0; i < k.halfLength; i += 37)
            EXPECT_EQ(k.slopeTable[i], k.sincTable[i + 1] - k.sincTable[i]) << i;
        // The paired table holds both values of every entry a held tap position can reach.
        for (std::uint64_t i = 0; i <= k.halfLength + 4 * 256 - 1; ++i) {
            ASSERT_EQ(bits(k.pairTable[2 * i]), bits(k.sincTable[i])) << i;
            ASSERT_EQ(bits(k.pairTable[2 * i + 1]), bits(k.slopeTable[i])) << i;
        }
        // The sinc at one table sample is sin(0.4 pi) / pi under the window.
        EXPECT_GT(k.sincTable[256], 0.0f);
        EXPECT_LT(k.sincTable[256], std::sin(0.4 * kTwoPi / 2.0) / (kTwoPi / 2.0));
    }
}

} // namespace
