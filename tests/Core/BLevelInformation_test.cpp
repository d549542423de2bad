#include "Core/BLevelInformation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST(BLevelInformation, MappingIsLinearInDecibelsOverNineOctaves)
{
    struct Case {
        float value;
        float expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f}, {4.0f, 1.0f}, {0.5f, 8.0f / 9.0f}, {0.25f, 7.0f / 9.0f}, {0.001953125f, 0.0f},
        {0.0019f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(BLevelInformation::MapToLevel54(c.value), c.expected) << c.value;
    // Between powers of two the corrected log2 stays within 0.01 of the true one.
    for (float v = 0.002f; v < 1.0f; v *= 1.07f)
        EXPECT_NEAR(BLevelInformation::MapToLevel54(v), std::log2(v) / 9.0f + 1.0f, 0.01f / 9.0f) << v;
}

TEST(BLevelInformation, PeakShowsOneBlockLateThenFallsUntilANewPeak)
{
    BLevelInformation meter{};
    std::vector<float> peak(64, 0.0f);
    peak[10] = -1.0f;
    const std::vector<float> silence(64, 0.0f);

    meter.Collect(peak.data(), 64, 64, 1.0f, true);
    EXPECT_EQ(meter.GetLevelDB_54Smooth(), 0.0f) << "the peak is not read before a later block looks back";
    meter.Collect(silence.data(), 64, 64, 1.0f, true);

    EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), 1.0f);
    EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), 1.0f);
    float expectedValue = 0.99f;
    for (int i = 0; i < 5; ++i) {
        meter.Collect(silence.data(), 64, 64, 1.0f, true);
        EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), BLevelInformation::MapToLevel54(expectedValue));
        expectedValue -= 0.01f;
    }

    // A new, lower peak ends the fall at once.
    std::vector<float> quiet(64, 0.25f);
    meter.Collect(quiet.data(), 64, 64, 1.0f, true);
    meter.Collect(silence.data(), 64, 64, 1.0f, true);
    EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), 7.0f / 9.0f);
}

// A meter that is not fed (a channel the bus lacks) skips its ring while it holds only zeros; it
// must read exactly like one fed silence, before, during and after peaks and long quiet stretches.
TEST(BLevelInformation, UnfedBlocksReadLikeSilence)
{
    BLevelInformation unfed{};
    BLevelInformation silent{};
    const std::vector<float> silence(2048, 0.0f);
    std::vector<float> loud(2048, 0.0f);
    loud[3] = 0.75f;
    // Block lengths beyond 1024 frames look further back; peaks land before and after the ring
    // has emptied (32 blocks).
    const int lengths[] = {64, 64, 2048, 64, 1024};
    for (int step = 0; step < 200; ++step) {
        const int frames = lengths[step % 5];
        const bool peak = step % 37 == 0 || step % 41 == 5;
        const bool advance = step % 7 != 3;
        if (peak) {
            unfed.Collect(loud.data(), frames, frames, 0.5f, advance);
            silent.Collect(loud.data(), frames, frames, 0.5f, advance);
        } else {
            unfed.Collect(nullptr, 0, frames, 1.0f, advance);
            silent.Collect(silence.data(), frames, frames, 1.0f, advance);
        }
        if (step % 3 == 0) {
            ASSERT_EQ(unfed.GetLevelDB_54Smooth(), silent.GetLevelDB_54Smooth()) << "step " << step;
        }
    }
}

// A meter given the peak of a block (found by a pass that read it) must end exactly as one that
// scans the block: the same readings and the same rest, whether the block folds into an entry
// that already holds more or less (no advance), raises it from zero, or the ring has emptied.
TEST(BLevelInformation, AKnownPeakCollectsLikeAScanOfItsBlock)
{
    BLevelInformation scanned{};
    BLevelInformation given{};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> block(2048, 0.0f);
    bool rested = false;
    const int lengths[] = {64, 512, 2048, 64, 1024, 67};
    for (int step = 0; step < 240; ++step) {
        const int frames = lengths[step % 6];
        const bool advance = step % 5 != 2;
        // Mostly quiet, with loud stretches, a NaN and a denormal, and a long silence in the
        // middle that empties the ring.
        const bool silent = step >= 100 && step < 150;
        for (int i = 0; i < frames; ++i)
            block[static_cast<std::size_t>(i)] =
                silent ? 0.0f : 0.001f * static_cast<float>((i * 13 + step * 7) % 101) * (step % 9 == 0 ? 9.0f : 1.0f);
        if (step % 4 == 1)
            block[3] = nan;
        if (!silent && step % 6 == 5)
            block[static_cast<std::size_t>(frames - 1)] = -1e-40f;
        if (silent && step % 10 == 0)
            block[0] = -0.0f;
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i)
            if (std::fabs(block[static_cast<std::size_t>(i)]) > peak)
                peak = std::fabs(block[static_cast<std::size_t>(i)]);
        scanned.Collect(block.data(), frames, frames, 1.0f, advance);
        given.CollectPeak(peak, frames, advance);
        ASSERT_EQ(given.AtRest(), scanned.AtRest()) << "step " << step;
        rested = rested || given.AtRest();
        if (step % 2 == 0) {
            ASSERT_EQ(given.GetLevelDB_54Smooth(), scanned.GetLevelDB_54Smooth()) << "step " << step;
        }
    }
    EXPECT_TRUE(rested) << "the silence emptied the ring";
}

TEST(BLevelInformation, DelayFollowsTheBlockLength)
{
    struct Case {
        int blockFrames;
        int blocksBack;
    };
    const float half = 0.5f;
    const float zero = 0.0f;
    for (const Case c : {Case{512, 1}, Case{1024, 1}, Case{2048, 2}, Case{4096, 4}}) {
        for (int later = 1; later <= c.blocksBack; ++later) {
            SCOPED_TRACE(::testing::Message() << c.blockFrames << " frames, " << later << " blocks later");
            BLevelInformation meter{};
            meter.Collect(&half, 1, c.blockFrames, 1.0f, true);
            for (int k = 0; k < later; ++k)
                meter.Collect(&zero, 1, c.blockFrames, 1.0f, true);
            const float reading = meter.GetLevelDB_54Smooth();
            if (later < c.blocksBack) {
                EXPECT_EQ(reading, 0.0f);
            } else {
                EXPECT_FLOAT_EQ(reading, 8.0f / 9.0f);
            }
        }
    }
}

TEST(BLevelInformation, GainScalesAndNaNNeverRaises)
{
    BLevelInformation meter{};
    const float samples[] = {std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.5f};
    meter.Collect(samples, 3, 64, 0.5f, false); // folds into the same entry, not advanced
    meter.Collect(nullptr, 0, 64, 1.0f, true);
    meter.Collect(nullptr, 0, 64, 1.0f, true);
    EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), 7.0f / 9.0f);
}

TEST(BLevelInformation, AdvanceRingStartsAFreshEntry)
{
    BLevelInformation meter{};
    const float one = 1.0f;
    meter.Collect(&one, 1, 64, 1.0f, false);
    meter.AdvanceRing();
    meter.Collect(nullptr, 0, 64, 1.0f, false);
    EXPECT_FLOAT_EQ(meter.GetLevelDB_54Smooth(), 1.0f);

    // The entry the ring comes back to after 32 advances starts at 0 again.
    BLevelInformation wrapped{};
    wrapped.Collect(&one, 1, 64, 1.0f, false);
    for (int i = 0; i < 33; ++i)
        wrapped.AdvanceRing();
    wrapped.Collect(nullptr, 0, 64, 1.0f, false);
    EXPECT_EQ(wrapped.GetLevelDB_54Smooth(), 0.0f);
}

TEST(LevelInformation, ReadsTheOldestRecentEntryAndClearsWhenStale)
{
    LevelInformation meter;
    EXPECT_EQ(meter.getLevelAt(100), 0.0f);

    const float half = 0.5f;
    const float quarter = 0.25f;
    // One collect per engine block (frames == count): n = 2 entries looked at.
    meter.collectAt(100, &half, 1, 1, 1.0f);
    meter.collectAt(101, &quarter, 1, 1, 1.0f);
    EXPECT_FLOAT_EQ(meter.getLevelAt(101), 8.0f / 9.0f) << "oldest recent entry first";
    EXPECT_FLOAT_EQ(meter.getLevelAt(102), 8.0f / 9.0f);
    EXPECT_FLOAT_EQ(meter.getLevelAt(103), 7.0f / 9.0f) << "stamp 100 is no longer recent";
    EXPECT_EQ(meter.getLevelAt(104), 0.0f) << "the slot stopped producing blocks";

    // The history was cleared: entries with matching stamps read as 0 now.
    EXPECT_EQ(meter.getLevelAt(101), 0.0f);
}

// The engine's block counter starts at 1 with its first block: readings used to stay 0 until it
// passed the number of entries looked at (n + 1), up to 31 blocks, because the recent-stamp bound
// (counter - n - 1) wrapped below 0.
TEST(LevelInformation, ReadsRealValuesFromTheFirstBlock)
{
    struct Case {
        const char* name;
        int framesPerCount; // n = framesPerCount + 1 entries looked at
        std::uint32_t firstBlock;
    };
    const Case cases[] = {
        {"one call per block", 1, 1},
        {"one call covers 29 blocks", 29, 1},
        {"the counter wraps", 1, 0xFFFFFFF0u},
    };
    const float half = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelInformation meter;
        for (std::uint32_t i = 0; i < 40; ++i) {
            const std::uint32_t block = c.firstBlock + i;
            meter.collectAt(block, &half, 1, c.framesPerCount, 1.0f);
            ASSERT_FLOAT_EQ(meter.getLevelAt(block), 8.0f / 9.0f) << "block " << block;
        }
        const std::uint32_t last = c.firstBlock + 39;
        EXPECT_EQ(meter.getLevelAt(last + static_cast<std::uint32_t>(c.framesPerCount) + 2), 0.0f)
            << "not fed since: stale";
    }
}

TEST(LevelInformation, PeakScanSaturatesAtOne)
{
    struct Case {
        std::vector<float> samples;
        float gain;
        float expected;
    };
    const Case cases[] = {
        {{0.1f, -1.5f, 0.2f}, 1.0f, 1.0f},
        {{0.1f, -0.5f, 0.2f}, 1.0f, 8.0f / 9.0f},
        {{0.1f, 0.5f}, 0.5f, 7.0f / 9.0f},
        {{0.6f, 0.1f}, 4.0f, 1.0f},
    };
    for (const Case& c : cases) {
        LevelInformation meter;
        meter.collectAt(7, c.samples.data(), static_cast<int>(c.samples.size()),
                        static_cast<int>(c.samples.size()), c.gain);
        EXPECT_FLOAT_EQ(meter.getLevelAt(7), c.expected);
    }
}

TEST(LevelInformation, LooksFurtherBackWhenOneCallCoversSeveralBlocks)
{
    LevelInformation meter;
    const std::vector<float> half(64, 0.5f);
    const std::vector<float> zero(64, 0.0f);
    // Each collect spans 4 engine blocks (frames / count = 4): n = 5 entries.
    meter.collectAt(10, half.data(), 64, 256, 1.0f);
    meter.collectAt(14, zero.data(), 64, 256, 1.0f);
    EXPECT_FLOAT_EQ(meter.getLevelAt(14), 8.0f / 9.0f);
    EXPECT_FLOAT_EQ(meter.getLevelAt(15), 8.0f / 9.0f);
    EXPECT_EQ(meter.getLevelAt(16), 0.0f) << "stamp 10 is older than 16 - 5";
}

// The peak scans run several vectors of samples at a time, with and without the gain's multiply:
// the peak and a NaN may sit in any lane, in the long or short vector loops or in the tail, and
// the result is the plain scan's.
TEST(LevelInformation, PeakScanFindsThePeakInAnyLaneAndTail)
{
    for (float gain : {0.5f, 1.0f}) {
        for (int count : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 67, 100, 127, 200}) {
            for (int at = 0; at < count; at += 3) {
                std::vector<float> samples(static_cast<std::size_t>(count));
                for (int i = 0; i < count; ++i)
                    samples[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i % 5);
                samples[static_cast<std::size_t>(at)] = -0.75f;
                samples[static_cast<std::size_t>(count - 1 - at)] = std::numeric_limits<float>::quiet_NaN();
                float plain = 0.0f;
                for (float s : samples)
                    if (std::fabs(s) * gain > plain)
                        plain = std::fabs(s) * gain;
                LevelInformation meter;
                meter.collectAt(3, samples.data(), count, count, gain);
                EXPECT_FLOAT_EQ(meter.getLevelAt(3), BLevelInformation::MapToLevel54(plain))
                    << gain << " " << count << " " << at;

                BLevelInformation ring{};
                ring.Collect(samples.data(), count, 64, gain, true);
                ring.Collect(nullptr, 0, 64, 1.0f, true);
                EXPECT_FLOAT_EQ(ring.GetLevelDB_54Smooth(), BLevelInformation::MapToLevel54(plain))
                    << gain << " " << count << " " << at;
            }
        }
    }
}
