#include "Engine/Machine/Wavetable/WavetableLevels.h"

#include "Engine/Machine/WavetableCreate.h"

#include "../AudioSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

namespace wt = ov::moldari::dsp::wavetable;

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Choice {
    std::uint64_t level;
    std::uint64_t next;
    float fraction;
};

Choice choose(float period, Choice from = {0, 0, 0.0f})
{
    audioSide([&] { wt::selectMipMapLevels(period, from.level, from.next, from.fraction); });
    return from;
}

TEST(WavetableLevels, Tables)
{
    // Level, Cutoff, WTsize, WTstartPos at the turns of the rules.
    const struct {
        std::size_t level;
        float cutoff;
        std::uint64_t size;
        std::uint64_t start;
    } rows[] = {{0, 2048, 4096, 20},      {1, 1625, 4096, 4156},    {3, 1024, 2048, 12428}, {13, 101, 256, 23836},
                {25, 6, 16, 25516},       {26, 4, 16, 25572},       {27, 3, 8, 25628},      {28, 2, 8, 25676}};
    for (const auto& r : rows) {
        EXPECT_EQ(wt::Cutoff[r.level], r.cutoff) << r.level;
        EXPECT_EQ(wt::WTsize[r.level], r.size) << r.level;
        EXPECT_EQ(wt::WTstartPos[r.level], r.start) << r.level;
    }
    for (std::size_t l = 0; l + 1 < wt::kNumLevels; ++l) {
        EXPECT_GT(wt::Cutoff[l], wt::Cutoff[l + 1]) << l;
        EXPECT_EQ(wt::WTstartPos[l + 1], wt::WTstartPos[l] + wt::WTsize[l] + 40) << l;
        // The listed decimals, near but not equal to the reciprocals of the intervals.
        EXPECT_NEAR(wt::InvertedCutoffRanges[l], 1.0 / (wt::Cutoff[l] - wt::Cutoff[l + 1]), 1e-7) << l;
    }
    EXPECT_EQ(wt::InvertedCutoffRanges[0], 0.00236406f);
    EXPECT_NE(wt::InvertedCutoffRanges[0], 1.0f / 423.0f);
    EXPECT_EQ(wt::InvertedCutoffRanges[18], 0.1428571f);
    EXPECT_EQ(wt::InvertedCutoffRanges[28], 0.0f);
    EXPECT_EQ(wt::kMipMapLength, 25704u);
}

TEST(WavetableLevels, ChoiceByPeriod)
{
    const struct {
        float period;
        Choice expected;
    } rows[] = {
        {2.0f, {28, 28, 0.0f}},         {1.5f, {28, 28, 0.0f}},          {-100.0f, {28, 28, 0.0f}},
        {-kInf, {28, 28, 0.0f}},        {0.0f, {28, 28, 0.0f}},          {2.0001f, {27, 28, 0.99990010f}},
        {2.5f, {27, 28, 0.5f}},         {3.0f, {27, 28, 0.0f}},          {3.5f, {26, 27, 0.5f}},
        {90.0f, {13, 14, 0.52380943f}}, {100.0f, {13, 14, 0.04761904f}}, {1024.0f, {3, 4, 0.0f}},
        {1500.0f, {1, 2, 0.37313375f}}, {1625.0f, {1, 2, 0.0f}},         {1625.1f, {0, 1, 0.99976099f}},
        {2046.5f, {0, 1, 0.0035460899f}}, {2046.9f, {0, 1, 0.0026004082f}}, {2047.0f, {0, 0, 0.0f}},
        {2047.5f, {0, 0, 0.0f}},        {kInf, {0, 0, 0.0f}},
    };
    // The outcome depends on the period alone, whatever pair was stored before: the fresh state,
    // both bound pairs, a neighbouring interval and a far one.
    const Choice before[] = {{0, 0, 0.0f}, {28, 28, 0.0f}, {13, 14, 0.3f}, {12, 13, 0.9f}, {2, 3, 0.1f}};
    for (const auto& r : rows)
        for (const Choice& b : before) {
            const Choice c = choose(r.period, b);
            EXPECT_EQ(c.level, r.expected.level) << r.period << " after " << b.level;
            EXPECT_EQ(c.next, r.expected.next) << r.period << " after " << b.level;
            EXPECT_FLOAT_EQ(c.fraction, r.expected.fraction) << r.period << " after " << b.level;
        }
    // A pair carried from one period to the next within its interval.
    Choice c = choose(100.0f);
    c = choose(90.0f, c);
    EXPECT_EQ(c.level, 13u);
    EXPECT_EQ(c.next, 14u);
    EXPECT_EQ(c.fraction, 0.52380943f);
}

// Every period inside the range lands on the interval that holds it, with a fraction in [0, 1);
// a NaN period still gives real levels.
TEST(WavetableLevels, EveryPeriodFindsItsInterval)
{
    Choice c;
    for (float p = 2.0f; p < 2050.0f; p = p * 1.0007f + 0.0001f) {
        c = choose(p, c);
        if (p > 2.0f && p < 2047.0f) {
            ASSERT_EQ(c.next, c.level + 1) << p;
            ASSERT_GE(wt::Cutoff[c.level], p) << p;
            ASSERT_GT(p, wt::Cutoff[c.next]) << p;
            ASSERT_GE(c.fraction, 0.0f) << p;
            ASSERT_LT(c.fraction, 1.0f) << p;
        }
    }
    // Just above a threshold the fraction nears 1 but stays below it.
    EXPECT_LT(choose(std::nextafter(wt::Cutoff[1], kInf)).fraction, 1.0f);
    for (const Choice& b : {Choice{0, 0, 0.0f}, Choice{13, 14, 0.5f}}) {
        const Choice n = choose(std::numeric_limits<float>::quiet_NaN(), b);
        EXPECT_LE(n.level, wt::kLastLevel);
        EXPECT_LE(n.next, wt::kLastLevel);
        EXPECT_FALSE(std::isnan(n.fraction));
    }
}

// A built frame in the storage layout: element 0 repeats sample 4076 of level 0, element 4116
// sample 0 of level 0, element 25608 sample 4 of level 27 and the last element sample 3 of
// level 28.
TEST(WavetableLevels, FrameStorageLayout)
{
    std::vector<float> saw(wt::kFrameLength);
    for (std::size_t m = 0; m < saw.size(); ++m)
        saw[m] = static_cast<float>(m) / 1024.0f - 1.0f + 0.1f * static_cast<float>(m % 7);
    const wt::WavetableData data = wt::createWaveTable(saw.data(), saw.size());
    ASSERT_EQ(data.frameTables.size(), 1u);
    const wt::MipMap& frame = data.frameTables[0];
    ASSERT_EQ(frame.size(), wt::kMipMapLength);
    EXPECT_EQ(frame[0], frame[wt::WTstartPos[0] + 4076]);
    EXPECT_EQ(frame[4116], frame[wt::WTstartPos[0]]);
    EXPECT_EQ(frame[25608], frame[wt::WTstartPos[27] + 4]);
    EXPECT_EQ(frame[25703], frame[wt::WTstartPos[28] + 3]);
    EXPECT_NE(frame[25608], frame[25609]) << "a level that is not flat";
}

} // namespace
