// The effect base's out and dry levels: the two level stages, their per-sample ramp and the
// level hand-over between a template and its copies.

#include "Engine/Voice/BProcessData.h"
#include "Engine/Effect/BEffectBase.h"

#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../MultiTestPool.h"

namespace {

// An effect whose wet signal is its input doubled, rendered into the scratch channels and mixed
// out by the base, with the base's dry stage in front.
class LevelProbe : public BEffectBase {
public:
    void Process(BProcessData& data, bool replace) override
    {
        SmoothVolumeDry(data, blockSize, replace, false);
        for (int c = 0; c < numChannelsOut; ++c)
            for (int n = 0; n < blockSize; ++n)
                data.scratch[c][n] = 2.0f * srcBuf[c][n];
        SmoothVolumeAndOut(data, blockSize, replace, false);
    }
    bool DryPending() const { return dryPending; }
};

class BEffectBaseLevelsTest : public ::testing::Test {
protected:
    static constexpr int kChannels = 2;
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }

    explicit BEffectBaseLevelsTest(bool withAux = false)
        : data(std::make_unique<BProcessData>()), src(kChannels, std::vector<float>(1024)), dst(src)
    {
        if (withAux) {
            EXPECT_TRUE(fx.CreateAuxProcessBuffer(0, kChannels));
        }
        fx.SetNumChannels(kChannels);
        for (int c = 0; c < kChannels; ++c) {
            fx.SetSourceBuffer(src[c].data(), c);
            fx.SetDestBuffer(dst[c].data(), c);
        }
    }

    void fill(float value)
    {
        for (auto& channel : src)
            std::fill(channel.begin(), channel.end(), value);
    }
    void run(int frames, bool replace = true)
    {
        fx.SetBlockSize(frames);
        platform::RealtimeScope realtime;
        fx.Process(*data, replace);
    }

    LevelProbe fx;
    std::unique_ptr<BProcessData> data;
    std::vector<std::vector<float>> src, dst;
};

class BEffectBaseDryTest : public BEffectBaseLevelsTest {
protected:
    BEffectBaseDryTest() : BEffectBaseLevelsTest(true) {}
};

TEST_F(BEffectBaseLevelsTest, SettledLevelWritesOrAddsTheWetSignal)
{
    for (int n = 0; n < 64; ++n)
        src[0][n] = src[1][n] = static_cast<float>(n) - 20.0f;
    run(64, true);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(dst[1][n], 2.0f * src[1][n]) << n;
    run(64, false);
    for (int n = 0; n < 64; ++n)
        ASSERT_EQ(dst[0][n], 4.0f * src[0][n]) << n;
}

TEST_F(BEffectBaseLevelsTest, OutLevelRampsPerFrameAlikeOnEveryChannelUntilTheRatioSettles)
{
    fill(1.0f);
    fx.SetOutLevel(0.5f);
    run(256);
    // The ramp as the level law states it, in float: 1/180 of the distance after each frame.
    float level = 1.0f;
    for (int n = 0; n < 256; ++n) {
        ASSERT_FLOAT_EQ(dst[0][n], 2.0f * level) << "frame " << n;
        ASSERT_EQ(dst[1][n], dst[0][n]) << "frame " << n;
        level += (0.5f - level) * 0.0055555557f;
    }
    // It continues in the next block and, once within 0.1 % of the target, the target itself
    // is applied.
    run(1024);
    EXPECT_FLOAT_EQ(dst[0][0], 2.0f * level);
    run(1024);
    EXPECT_EQ(dst[0][1023], 1.0f);
    EXPECT_EQ(dst[1][0], 1.0f);
}

TEST_F(BEffectBaseLevelsTest, ResetTakesTheNewLevelAtOnce)
{
    fill(1.0f);
    fx.SetOutLevel(0.25f);
    fx.SetHasSignal(true);
    fx.Reset();
    EXPECT_FALSE(fx.hasSignal);
    run(8);
    EXPECT_EQ(dst[0][0], 0.5f);
    EXPECT_EQ(dst[1][7], 0.5f);
}

TEST_F(BEffectBaseDryTest, DryLevelMixesTheInputUnlessBothLevelsAreBelowTheFloor)
{
    const float floor = 1.0f / 65536.0f;
    struct Case {
        const char* name;
        float target, current;
        bool mixed;
    } cases[] = {
        {"both below", floor * 0.99f, floor * 0.5f, false},
        {"both 0", 0.0f, 0.0f, false},
        {"at the floor", floor, floor, true},
        {"target above", 0.25f, 0.25f, true},
        {"fading out", 0.0f, 0.25f, true},
    };
    fill(1.0f);
    for (const Case& c : cases) {
        fx.dryLevel = c.target;
        fx.dryLevelCur = c.current;
        run(16);
        EXPECT_EQ(fx.DryPending(), c.mixed) << c.name;
        // Frame 0 carries the current dry level (ramping) or the target (settled).
        const float dry = c.mixed ? (c.target == c.current ? c.target : c.current) : 0.0f;
        EXPECT_FLOAT_EQ(dst[0][0], 2.0f + dry) << c.name;
        EXPECT_FLOAT_EQ(dst[1][0], 2.0f + dry) << c.name;
    }

    // Adding blocks add this block's dry signal once, not the earlier blocks' again.
    fx.dryLevel = fx.dryLevelCur = 0.25f;
    for (int block = 0; block < 3; ++block) {
        std::fill(dst[0].begin(), dst[0].end(), 10.0f);
        run(16, false);
        EXPECT_FLOAT_EQ(dst[0][5], 10.0f + 2.0f + 0.25f) << "block " << block;
    }

    // A ramp of the dry level moves the stored current level.
    fx.dryLevel = 0.5f;
    fx.dryLevelCur = 0.25f;
    run(16);
    EXPECT_GT(fx.dryLevelCur, 0.25f);
    EXPECT_LT(fx.dryLevelCur, 0.5f);

    // Send effects carry no dry signal: the stage leaves its flag alone.
    fx.noDry = true;
    fx.dryLevel = 0.0f;
    fx.dryLevelCur = 0.0f;
    run(16);
    EXPECT_TRUE(fx.DryPending());
}

TEST_F(BEffectBaseLevelsTest, CopyCoefficientsHandsOverLevelsAndConsumesTheMark)
{
    struct Case {
        const char* name;
        bool marked, copyHasSignal;
        float expectOutCur;
    } cases[] = {
        {"marked, silent copy jumps", true, false, 0.5f},
        {"marked, sounding copy ramps", true, true, 1.0f},
        {"unmarked, silent copy ramps", false, false, 1.0f},
    };
    for (const Case& c : cases) {
        LevelProbe templ;
        templ.SetOutLevel(0.5f);
        templ.dryLevel = 0.125f;
        templ.bypass = true;
        templ.outputDestination = 3;
        templ.coefficientsChanged = c.marked;
        LevelProbe copy;
        copy.hasSignal = c.copyHasSignal;

        copy.CopyCoefficients(&templ);
        EXPECT_TRUE(copy.bypass) << c.name;
        EXPECT_EQ(copy.outputDestination, 3) << c.name;
        EXPECT_EQ(copy.outLevel, 0.5f) << c.name;
        EXPECT_EQ(copy.dryLevel, 0.125f) << c.name;
        EXPECT_EQ(copy.outLevelCur, c.expectOutCur) << c.name;
        EXPECT_EQ(copy.dryLevelCur, c.expectOutCur == 1.0f ? 0.0f : 0.125f) << c.name;
        EXPECT_FALSE(templ.coefficientsChanged) << c.name;
    }

    // A second object of the slot starts its ramp where the first one is.
    LevelProbe first, second;
    first.outLevelCur = 0.3f;
    first.dryLevelCur = 0.2f;
    second.CopyCoeffVolumeSmooting(&first);
    EXPECT_EQ(second.outLevelCur, 0.3f);
    EXPECT_EQ(second.dryLevelCur, 0.2f);
}

} // namespace
