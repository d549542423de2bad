/*
 * Checks how an output configuration divides the engine's channels among its partitions. The
 * layout initialisers write channel counts and names; the lookups for first channel, partition of
 * a channel and output mask are then derived from those counts, walking the partitions in order
 * and ending at the first empty one. A separate in-use mask mirrors the counts, so code that
 * writes a count directly has to call RecountPartitionsInUse afterwards. Further tests cover the
 * physical output mapping of older files, the normalising of names and what a reset keeps.
 */
#include "Engine/Model/BOutputConfiguration.h"

#include "../MultiTestPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class BOutputConfigurationTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the global pool exists before a
    // configuration is constructed.
    static void SetUpTestSuite() { tessora::test::EnsureGlobalPool(); }
    void SetUp() override { config = std::make_unique<BOutputConfiguration>(); }

    std::vector<std::string> names(int count) const {
        std::vector<std::string> result;
        for (int p = 0; p < count; ++p)
            result.push_back(config->partitions[p].GetName());
        return result;
    }

    std::unique_ptr<BOutputConfiguration> config;
};

TEST_F(BOutputConfigurationTest, FreshConfigurationHasNoPartitionInUse) {
    EXPECT_EQ(config->GetNumOutputPartitions(true), 0);
    // The 16 stereo outputs are only a requested number here: partitions get channels when an
    // initialiser such as initializeSimpleConfOut runs.
    EXPECT_EQ(config->numStereoOutputs, 16);
    EXPECT_EQ(config->numMonoOutputs, 0);
    EXPECT_EQ(config->partitions[0].version, 112);
    EXPECT_EQ(config->partitions[0].auxIdx, -1);
}

TEST_F(BOutputConfigurationTest, MinimumStereoLayout) {
    // A deliberately wrong entry, so that the identity check further down proves the initialiser
    // rewrote the mapping.
    config->physOutMapping[3] = 77;
    config->InitializeMinimumStereo();
    EXPECT_EQ(names(5), (std::vector<std::string>{"st. 1", "aux 1", "aux 2", "aux 3", "aux 4"}));
    EXPECT_EQ(config->GetNumOutputPartitions(false), 1);
    // The argument decides whether aux partitions count: one main partition without them, five
    // with them. Five times two channels make the total of 10.
    EXPECT_EQ(config->GetNumOutputPartitions(true), 5);
    EXPECT_EQ(config->GetNumChannelsTotal(), 10);
    for (int aux = 0; aux < 4; ++aux)
        EXPECT_EQ(config->FindAuxPartition(aux), aux + 1);
    EXPECT_EQ(config->physOutMapping[3], 3) << "mapping back to identity";
    // Aux partitions share the stereo count: their masks are ordinals 1..4.
    EXPECT_EQ(config->GetOutputMaskFromPartitionIdx(4), 2 * 65536 + 4);
}

TEST_F(BOutputConfigurationTest, DefaultLayoutAndMasks) {
    config->InitializeDefaults();
    EXPECT_EQ(names(7), (std::vector<std::string>{"st. 1", "st. 2", "surr. 5.1", "aux 1", "aux 2", "aux 3", "aux 4"}));
    EXPECT_EQ(config->GetNumChannelsTotal(), 18);
    EXPECT_EQ(config->GetNumOutputPartitions(false), 3);
    EXPECT_EQ(config->GetOutputMaskFromPartitionIdx(2), 393216);
    // A mask is the channel count times 65536 plus the ordinal among partitions with that same
    // count. Partition 4 is stereo and follows the stereo partitions 0, 1 and 3, so its ordinal is
    // 3; the 5.1 partition between them is not counted.
    EXPECT_EQ(config->GetOutputMaskFromPartitionIdx(4), 2 * 65536 + 3);
    EXPECT_EQ(config->GetPartitionIdxFromOutputMask(2 * 65536 + 3), 4);
    EXPECT_EQ(config->GetFirstChannel(2), 4);
    // The 5.1 partition owns channels 4 to 9, so 9 is its last and 10 opens the first aux
    // partition. Channel 18 is one past the end.
    EXPECT_EQ(config->GetPartitionOfChannel(9), 2);
    EXPECT_EQ(config->GetPartitionOfChannel(10), 3);
    EXPECT_EQ(config->GetPartitionOfChannel(18), -1);
    // Masks that match nothing select partition 0.
    EXPECT_EQ(config->GetPartitionIdxFromOutputMask(8 * 65536), 0);
    EXPECT_EQ(config->GetPartitionIdxFromOutputMask(6 * 65536 + 1), 0);
}

TEST_F(BOutputConfigurationTest, SimpleLayoutNamesContinueTheChannelNumbering) {
    config->numStereoOutputs = 2;
    config->numMonoOutputs = 3;
    config->initializeSimpleConfOut();
    EXPECT_EQ(config->GetNumOutputPartitions(true), 5);
    EXPECT_EQ(names(5), (std::vector<std::string>{"St 1/2", "St 3/4", "Mono 5", "Mono 6", "Mono 7"}));

    // Sixteen stereo pairs use up the numbers 1 to 32, so the mono output at index 16 becomes 33.
    config->numStereoOutputs = 16;
    config->numMonoOutputs = 1;
    config->initializeSimpleConfOut();
    EXPECT_EQ(config->partitions[15].GetName(), "St 31/32");
    EXPECT_EQ(config->partitions[16].GetName(), "Mono 33");
}

TEST_F(BOutputConfigurationTest, SimpleLayoutNeverExceedsTheEngineChannels) {
    // Asks for 60 * 2 + 20 = 140 channels. The stereo pairs take 120, leaving room for 8 of the 20
    // mono outputs.
    config->numStereoOutputs = 60;
    config->numMonoOutputs = 20;
    config->initializeSimpleConfOut();
    EXPECT_LE(config->GetNumChannelsTotal(), BOutputConfiguration::kMaxChannels);
    EXPECT_EQ(config->GetNumChannelsTotal(), 128);
}

TEST_F(BOutputConfigurationTest, PartitionAfterAnEmptyOneIsInvisible) {
    config->InitializeMinimumStereo();
    // Partitions 2 to 4 still have two channels each, but the count stops at the gap. Mask 2 *
    // 65536 + 1 would need a second visible stereo partition, so the lookup falls back to 0.
    config->SetPartitionChannels(1, 0);
    EXPECT_EQ(config->GetNumOutputPartitions(true), 1);
    EXPECT_EQ(config->GetNumChannelsTotal(), 2);
    EXPECT_EQ(config->GetFirstChannel(2), -1);
    EXPECT_EQ(config->GetPartitionIdxFromOutputMask(2 * 65536 + 1), 0);
}

// The audio thread visits the partitions of the in-use mask only: every way a count is written
// leaves the mask as the counts say, also past the first 64 partitions.
TEST_F(BOutputConfigurationTest, TheInUseMaskFollowsTheChannelCounts) {
    struct Case {
        const char* name;
        void (*apply)(BOutputConfiguration&);
    };
    const Case cases[] = {
        {"minimum stereo", [](BOutputConfiguration& c) { c.InitializeMinimumStereo(); }},
        {"defaults", [](BOutputConfiguration& c) { c.InitializeDefaults(); }},
        {"simple, 68 partitions",
         [](BOutputConfiguration& c) {
             c.numStereoOutputs = 60;
             c.numMonoOutputs = 20;
             c.initializeSimpleConfOut();
         }},
        {"a gap, and one past 64",
         [](BOutputConfiguration& c) {
             c.InitializeDefaults();
             c.SetPartitionChannels(1, 0);
             c.SetPartitionChannels(100, 1);
             // A negative count must read as not in use, just like 0. Index 63 is the last of the
             // first 64 partitions, and 100 lies beyond them.
             c.SetPartitionChannels(63, -1);
         }},
        {"reset after use",
         [](BOutputConfiguration& c) {
             c.InitializeDefaults();
             c.SetPartitionChannels(127, 2);
             c.ResetParameters();
         }},
        {"recount after direct writes",
         [](BOutputConfiguration& c) {
             c.InitializeDefaults();
             // These writes bypass SetPartitionChannels, so the mask is out of date until the
             // recount at the end.
             c.partitions[0].numChannels = 0;
             c.partitions[64].numChannels = 2;
             c.partitions[5].ResetParameters();
             c.RecountPartitionsInUse();
         }},
    };
    for (const Case& c : cases) {
        config = std::make_unique<BOutputConfiguration>();
        c.apply(*config);
        // Visits every partition instead of only the changed ones, which also catches a bit left
        // set by an earlier layout.
        for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p)
            EXPECT_EQ(config->PartitionInUse(p), config->partitions[p].numChannels > 0) << c.name << ", partition " << p;
    }
}

TEST_F(BOutputConfigurationTest, OldFilesLoseMappingsBeyondTheOutputsTheyKnew) {
    struct Case {
        std::uint16_t version;
        int entry, value, expected;
    };
    const Case cases[] = {
        {100, 5, 64, 128},  // knew 64 outputs: 64 meant "none"
        {100, 5, 63, 63},
        {100, 70, 3, 128},  // entries past 63 disconnected
        {90, 5, 32, 128},   // knew 32 outputs
        {90, 40, 1, 128},
        {112, 5, 64, 64},   // current files keep everything
    };
    for (const Case& c : cases) {
        config->ResetParameters();
        // Partition 0's version is enough to have the whole mapping treated as old.
        config->partitions[0].version = c.version;
        config->physOutMapping[c.entry] = c.value;
        config->CheckOutputConfiguration();
        EXPECT_EQ(config->physOutMapping[c.entry], c.expected) << "version " << c.version << " entry " << c.entry;
    }
}

TEST_F(BOutputConfigurationTest, NamesAreStoredPrecomposed) {
    OutputPartition& partition = config->partitions[0];
    // Six bytes go in and five come out: the letter e and the two-byte accent merge into the
    // single character c3 a9. Both getters must return the merged form.
    partition.SetName("Caf\x65\xcc\x81"); // "Cafe" + combining acute
    EXPECT_EQ(partition.GetName(), "Caf\xc3\xa9");
    EXPECT_STREQ(partition.GetNameForScript(), "Caf\xc3\xa9");
}

TEST_F(BOutputConfigurationTest, ResetKeepsNamesAndRestoresValues) {
    config->InitializeDefaults();
    OutputPartition& partition = config->partitions[2];
    partition.volume = 0.25f;
    partition.latency = 64;
    partition.fx[0].effectType = BParFX::typeReverb;
    // The name survives although the channel count drops to 0, so the partition leaves the layout
    // but can still be recognised.
    partition.ResetParameters();
    EXPECT_EQ(partition.numChannels, 0);
    EXPECT_EQ(partition.volume, 1.0f);
    EXPECT_EQ(partition.latency, 0);
    EXPECT_EQ(partition.fx[0].effectType, BParFX::typeNone);
    EXPECT_EQ(partition.GetName(), "surr. 5.1");
}

} // namespace
