// The small utility effects: the core cell, the send levels, the gainer and the inverter,
// measured at their outputs.

#include "Engine/Effect/BEffectCoreCell.h"
#include "Engine/Effect/BEffectGainer.h"
#include "Engine/Effect/BEffectInverter.h"
#include "Engine/Effect/BEffectSends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EffectRig.h"

namespace {

using tessora::test::EffectRig;

// Channel c, frame n: a value that tells both apart.
float probe(int c, int n) { return 0.25f + 0.01f * static_cast<float>(n % 50) + static_cast<float>(c); }

// Fills each channel up to kFrames, so a test can change its block length without refilling.
// Channel 0 holds 0.25 to 0.74 and channel 1 holds 1.25 to 1.74; the ranges never meet, so a
// sample taken from the wrong channel cannot match.
void fillProbe(EffectRig& rig)
{
    for (std::size_t c = 0; c < rig.src.size(); ++c)
        for (int n = 0; n < EffectRig::kFrames; ++n)
            rig.src[c][n] = probe(static_cast<int>(c), n);
}

TEST(BEffectCoreCellTest, SilencesTheFirstTwoChannelsAndPassesTheOthersAtTheOutLevel)
{
    for (int channels : {1, 2, 4}) {
        SCOPED_TRACE(channels);
        BEffectCoreCell cell;
        EffectRig rig(cell, channels);
        fillProbe(rig);
        cell.SetOutLevel(0.5f);
        cell.Initialize(48000.0f);
        // No expected value reaches 7, so a zero found later was written by the cell and is not
        // left over.
        for (auto& ch : rig.dst)
            std::fill(ch.begin(), ch.end(), 7.0f);
        // Each run is compared from frame 0 again, so the lengths are separate renders of the same
        // input, not one continuing stream.
        for (int block : {64, 13, 100}) {
            rig.run(block);
            // Only the four-channel case reaches the level branch: channel 2, frame 0 gives 0.5 *
            // 2.25 = 1.125.
            for (int c = 0; c < channels; ++c)
                for (int n = 0; n < block; ++n)
                    ASSERT_EQ(rig.dst[c][n], c < 2 ? 0.0f : 0.5f * probe(c, n)) << c << " " << n;
        }
        EXPECT_EQ(cell.CellSampleRate(), 48000.0f);
        EXPECT_FALSE(cell.CanDoDryWet());
    }
}

TEST(BEffectInverterTest, SwapsOnlyStereoAndFlipsTheSignOfEveryChannel)
{
    struct Case {
        int channels;
        bool phase, swap;
        bool swapped;
        float sign;
    };
    // Swap is requested with one and four channels too, where the channels must stay in place
    // while the sign still follows phase.
    const Case cases[] = {
        {2, false, false, false, 1.0f}, {2, true, false, false, -1.0f}, {2, false, true, true, 1.0f},
        {2, true, true, true, -1.0f},   {4, false, true, false, 1.0f},  {4, true, true, false, -1.0f},
        {1, true, true, false, -1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.channels << " phase " << k.phase << " swap " << k.swap);
        BEffectInverter inv;
        EffectRig rig(inv, k.channels);
        fillProbe(rig);
        inv.phase = k.phase;
        inv.panorama = k.swap;
        inv.Initialize(44100.0f);
        rig.run(64);
        for (int c = 0; c < k.channels; ++c) {
            // 1 - c is a valid index only for two channels, so swapped may be true only in stereo
            // rows. With swap and phase both on, channel 0 starts at -1.25, the negated first
            // sample of channel 1.
            const int from = k.swapped ? 1 - c : c;
            for (int n = 0; n < 64; ++n)
                ASSERT_EQ(rig.dst[c][n], k.sign * probe(from, n)) << c << " " << n;
        }
    }
}

TEST(BEffectInverterTest, InvertingZeroGivesNegativeZero)
{
    BEffectInverter inv;
    EffectRig rig(inv, 2);
    inv.phase = true;
    inv.Initialize(44100.0f);
    rig.run(32);
    // Negative zero compares equal to zero, so the sign bit is the only evidence that the
    // inversion ran on the silent input.
    EXPECT_TRUE(std::signbit(rig.dst[0][5]));
    EXPECT_EQ(rig.dst[0][5], 0.0f);
}

TEST(BEffectGainerTest, RampsOnlyOutsideTheNeutralBand)
{
    struct Case {
        float current, target;
        bool ramps;
    };
    // Both gains must lie near 1 to skip the ramp: 1 to 0.5 starts inside the band and still
    // ramps, and a steady 0.25 has to be applied although it never moves.
    const Case cases[] = {{1.0f, 1.0f, false}, {0.9995f, 1.0008f, false}, {1.0f, 0.5f, true}, {0.9995f, 2.0f, true},
                          {0.25f, 0.25f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.current << " -> " << k.target);
        BEffectGainer gainer;
        EffectRig rig(gainer, 2);
        fillProbe(rig);
        gainer.Initialize(44100.0f);
        // Set after Initialize, so the run starts from exactly these two gains.
        gainer.gain = k.target;
        gainer.gainCur = k.current;
        // Cleared so that the scratch check below can tell an untouched buffer from a rendered
        // one.
        std::memset(rig.data->scratch, 0, sizeof(rig.data->scratch));
        rig.run(64);
        for (int c = 0; c < 2; ++c) {
            // Restarts for each channel, because both follow the same ramp from the same starting
            // gain.
            float g = k.current;
            for (int n = 0; n < 64; ++n) {
                const float expected = k.ramps ? g * probe(c, n) : probe(c, n);
                ASSERT_EQ(rig.dst[c][n], expected) << c << " " << n;
                // Advances after use, so frame 0 still has the current gain. Each step covers a
                // fixed share of the remaining distance, and the comparison is exact, so the order
                // of operations here matters.
                g += (k.target - g) * BEffectGainer::kGainRampStep;
            }
            if (!k.ramps) {
                EXPECT_EQ(rig.data->scratch[c][10], 0.0f) << "a neutral gain renders nothing";
            }
        }
        if (k.ramps && k.current != k.target) {
            EXPECT_NE(gainer.gainCur, k.current);
        }
    }
    // Frame 1 of a ramp from 1 to 0.5.
    EXPECT_FLOAT_EQ(1.0f + (0.5f - 1.0f) * BEffectGainer::kGainRampStep, 1.0f - 0.5f / 1800.0f);
}

TEST(BEffectGainerTest, ResetAndASilentCopyOfAChangedTemplateJumpToTheGain)
{
    BEffectGainer templ;
    BEffectGainer copy;
    templ.gain = 0.5f;
    templ.Reset();
    EXPECT_EQ(templ.gainCur, 0.5f);
    copy.CopyCoefficients(&templ);
    EXPECT_EQ(copy.gain, 0.5f);
    EXPECT_EQ(copy.gainCur, 0.5f);
    // Unchanged template, sounding copy: the target moves, the current gain ramps later.
    templ.gain = 2.0f;
    // Marking the copy as sounding is what keeps gainCur at 0.5 below, while gain takes the new
    // 2.0 at once.
    copy.hasSignal = true;
    copy.CopyCoefficients(&templ);
    EXPECT_EQ(copy.gain, 2.0f);
    EXPECT_EQ(copy.gainCur, 0.5f);
}

TEST(BEffectSendsTest, LevelsJumpToTheirTargetsOnResetAndAreHandedOver)
{
    BEffectSends sends;
    EffectRig rig(sends, 2);
    fillProbe(rig);
    // The output starts equal to the input, so anything the sends write there shows up as a
    // difference, even past the 64 frames rendered.
    rig.dst = rig.src;
    for (int i = 0; i < BEffectSends::kNumSends; ++i)
        sends.targetLevel[i] = sends.currentLevel[i] = 0.0f;
    rig.run(64);
    EXPECT_EQ(rig.dst, rig.src) << "the chain's signal is left as it is";

    sends.targetLevel[3] = 0.75f;
    sends.sideChainTarget[BEffectSends::kMainBusSideChain] = 0.125f;
    sends.Reset();
    EXPECT_EQ(sends.currentLevel[3], 0.75f);
    EXPECT_EQ(sends.sideChainCurrent[BEffectSends::kMainBusSideChain], 0.125f);

    // Three different values, so a level handed over to the wrong field or index would be noticed.
    BEffectSends other;
    other.outLevelCur = 0.3f;
    other.currentLevel[5] = 0.2f;
    other.sideChainCurrent[2] = 0.6f;
    sends.CopyCoeffVolumeSmooting(&other);
    EXPECT_EQ(sends.outLevelCur, 0.3f);
    EXPECT_EQ(sends.currentLevel[5], 0.2f);
    EXPECT_EQ(sends.sideChainCurrent[2], 0.6f);
}

} // namespace
