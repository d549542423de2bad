#include "dsp/ExpTable.h"
#include "dsp/PitchShifterRandomTable.h"
#include "dsp/RandomSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using OV::DSP::PitchShifterRandomTable;
using Seed = ov::random::detail::seed_factory<unsigned int>;

TEST(RandomSeed, TakenOnceAndRepeatableThroughTheHook)
{
    Seed::setSeed(41u);
    Seed::initFromDevice(); // start-up already read the device: nothing changes
    EXPECT_EQ(Seed::next(), 42u);
    EXPECT_EQ(Seed::next(), 43u);
    Seed::setSeed(0xFFFFFFFFu);
    EXPECT_EQ(Seed::next(), 0u) << "the counter wraps";
}

TEST(PitchShifterRandomTable, FilledAtStartUpWithTheFixedSequence)
{
    const auto& t = PitchShifterRandomTable::s_aData;
    ASSERT_EQ(t.size(), 576000u);
    EXPECT_FLOAT_EQ(t[0], 0.062446363f);
    EXPECT_FLOAT_EQ(t[1], 0.75012589f);
    EXPECT_FLOAT_EQ(t[2], 0.99800014f);
    EXPECT_FLOAT_EQ(t[3], 0.09082032f);
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](float v) { return v >= 0.0f && v < 1.0f; }));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.data()) % 64, 0u);
    // Uniform: mean 1/2, and every tenth of the range holds about a tenth of the values.
    double sum = 0.0;
    int bins[10] = {};
    for (float v : t) {
        sum += v;
        ++bins[static_cast<int>(v * 10.0f)];
    }
    EXPECT_NEAR(sum / t.size(), 0.5, 2e-3);
    for (int b : bins)
        EXPECT_NEAR(b, 57600, 1000);
    PitchShifterRandomTable::init();
    EXPECT_EQ(t.size(), 576000u) << "filled once";
}

} // namespace
