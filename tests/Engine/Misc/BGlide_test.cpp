#include "Engine/Misc/BGlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// 1000 control ticks per second: a time in ms is a count of ticks.
constexpr float kControlRate = 1000.0f;

struct GlideCase {
    const char* name;
    float semitones;
    bool fixedTime;
    float timeMs;
    float first;   // the first value of the ramp
    int rampTicks; // ticks until it reaches 0 (0: no ramp at all)
};

class BGlideRamp : public ::testing::TestWithParam<GlideCase> {};

TEST_P(BGlideRamp, StartsAtTheDistanceAndReachesZeroAfterItsLength)
{
    const GlideCase& c = GetParam();
    BGlide glide;
    glide.Initialize(kControlRate);
    glide.fixedTime = c.fixedTime;
    glide.timeMs = c.timeMs;
    glide.SetDistance(c.semitones);

    // Several blocks of 32, as the renderer asks for them: the ramp carries across blocks.
    std::vector<float> out(7 * 32, 123.0f);
    for (int b = 0; b < 7; ++b)
        glide.Generate(out.data() + b * 32, 32);

    EXPECT_FLOAT_EQ(out[0], c.first);
    int firstZero = 0;
    while (firstZero < static_cast<int>(out.size()) && out[firstZero] != 0.0f)
        ++firstZero;
    // Float steps of 1/t may leave one more tiny value before the ramp is done.
    EXPECT_GE(firstZero, c.rampTicks);
    EXPECT_LE(firstZero, c.rampTicks + 1);
    for (int i = 1; i < firstZero; ++i)
        EXPECT_LT(std::fabs(out[i]), std::fabs(out[i - 1])) << "tick " << i << " moves towards 0";
    for (std::size_t i = firstZero; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "tick " << i << " holds 0 once done";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BGlideRamp,
    ::testing::Values(GlideCase{"SpeedModeLastsTimePerSemitone", 7.0f, false, 10.0f, -7.0f / 12.0f, 70},
                      GlideCase{"TimeModeLastsTheTimeWhateverTheDistance", 7.0f, true, 50.0f, -7.0f / 12.0f, 50},
                      GlideCase{"TimeModeShortDistance", 2.0f, true, 50.0f, -2.0f / 12.0f, 50},
                      GlideCase{"DownwardStartsAbove", -5.0f, false, 10.0f, 5.0f / 12.0f, 50},
                      GlideCase{"MoreThanAnOctaveRampsOverTwelve", 24.0f, false, 5.0f, -1.0f, 60},
                      GlideCase{"MoreThanAnOctaveDown", -19.0f, true, 30.0f, 1.0f, 30},
                      GlideCase{"NoDistanceIsZero", 0.0f, false, 10.0f, 0.0f, 0},
                      GlideCase{"NoTimeJumpsAfterItsFirstValue", 7.0f, true, 0.0f, -7.0f / 12.0f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BGlideNote, ANewNoteRestartsTheRamp)
{
    BGlide glide;
    glide.Initialize(kControlRate);
    glide.timeMs = 1.0f;
    glide.SetDistance(3.0f);
    float out[32];
    glide.Generate(out, 32);
    EXPECT_EQ(out[31], 0.0f);

    glide.SetDistance(-12.0f);
    glide.Generate(out, 32);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_GT(out[5], 0.0f);
}

} // namespace
