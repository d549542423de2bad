/*
 * Feeds lists of text tags, as older stored multis hold them, to the bank, its output partitions,
 * its program containers and its effect blocks, and compares the fields afterwards. The fixture
 * builds a fresh engine per test and hands out its bank; a tag builder makes the lists. What a
 * setter returns is checked beside the fields, because the count tells whether a key was taken.
 * Host kind and master values are process-wide and change how the master tags are read, so the
 * fixture saves them before a test and puts them back after it.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Model/BProgramContainer.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"

#include "../MultiTestPool.h"
#include "TagLists.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// Shared set-up for the tag tests. The options and the host kind are globals that outlive the
// engine, so a test may change them freely only because TearDown writes the saved values back.
class MultiTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_savedCPUs = BOptions::numCPUsUsed;
        // Set before the engine is constructed, so that the constructor already sees a single CPU.
        BOptions::numCPUsUsed = 1;
        m_savedHost = glueInfo.hostKind;
        // Tests set the standalone's master values; later suites play notes under them.
        m_savedVolume = BOptions::masterVolume;
        m_savedTune = BOptions::masterTune;
        engine = std::make_unique<BEngine>();
        // Borrowed from the engine. It dangles once TearDown has reset the engine, so nothing may
        // use it after that.
        bank = engine->GetBank();
    }
    void TearDown() override
    {
        // The engine goes first, while the globals still hold the values it ran under; they are
        // restored only when nothing of it is left.
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
        glueInfo.hostKind = m_savedHost;
        BOptions::masterVolume = m_savedVolume;
        BOptions::masterTune = m_savedTune;
    }

    std::unique_ptr<BEngine> engine;
    BBank* bank = nullptr;
    // Tests bind each list by reference and use it up before they ask the builder for the next
    // one. Keep to that order when adding lists.
    tessora::test::TagListBuilder tags;

private:
    int m_savedCPUs = 0;
    int m_savedHost = 0;
    float m_savedVolume = 1.0f;
    float m_savedTune = 1.0f;
};

// Slot and index numbers are part of the key, so the list is deliberately unsorted: slot 3 comes
// before slot 0, and reorderIdx_001 before reorderIdx_000. The result may not depend on the order
// in which the tags arrive.
TEST_F(MultiTagsTest, MultiTagsInAnyOrderReachTheirSlots)
{
    glueInfo.hostKind = 0; // a plug-in host keeps the stored master values
    const BT2PrsVTagList& list = tags.V2({{"mute_slot003", "yes"},
                                          {"masterVolume", "0.25"},
                                          {"unknownKey", "1"},
                                          {"midiChannel_slot003", "7"},
                                          {"auxSendLevel2_slot063", "0.5"},
                                          {"solo_slot000", "yes"},
                                          {"loadPurged", "yes"},
                                          {"reorderIdx_001", "0"},
                                          {"reorderIdx_000", "1"},
                                          {"masterTune", "-2"},
                                          {"origSaveMode", "3"},
                                          {"origAbsolutePaths", "yes"},
                                          {"libraryID", "12"}});
    // Thirteen tags go in and 12 are reported: a key that is not taken is skipped without ending
    // the read, and it does not count.
    EXPECT_EQ(bank->PrsSetValues(&list), 12);
    EXPECT_EQ(bank->slotFlags[3].mute, 1);
    EXPECT_EQ(bank->slotFlags[0].solo, 1);
    EXPECT_EQ(bank->midiChannels[3], 7);
    // The key names the send first and the slot second, the array is indexed the other way round:
    // auxSendLevel2_slot063 lands in [63][2].
    EXPECT_FLOAT_EQ(bank->auxSendLevels[63][2], 0.5f);
    EXPECT_FLOAT_EQ(bank->masterVolume, 0.25f);
    // The applied volume is a second field that has to follow the stored one; setting only
    // masterVolume would leave the two apart.
    EXPECT_FLOAT_EQ(bank->appliedMasterVolume, 0.25f);
    EXPECT_FLOAT_EQ(bank->masterTune, -2.0f);
    EXPECT_TRUE(bank->uiInfo.loadPurged);
    EXPECT_EQ(bank->saveSettings.saveMode, 3);
    EXPECT_TRUE(bank->saveSettings.absolutePaths);
    // The two tags swap positions 0 and 1. Each position is still claimed once, so the values are
    // kept as given.
    EXPECT_EQ(bank->uiInfo.order[0][0], 1);
    EXPECT_EQ(bank->uiInfo.order[0][1], 0);
}

// With host kind 1 the stored master values lose against the options: the list says 0.1 and the
// bank ends at 0.8. The tune comes from the options too, although the list has no tag for it.
TEST_F(MultiTagsTest, StandaloneTakesMasterValuesFromTheOptionsAndRepairsTheOrder)
{
    glueInfo.hostKind = 1;
    BOptions::masterVolume = 0.8f;
    BOptions::masterTune = 1.5f;
    // Two slots claim display position 5: the first wins, the other takes the free value.
    const BT2PrsVTagList& list = tags.V2({{"masterVolume", "0.1"}, {"reorderIdx_000", "5"}, {"reorderIdx_001", "5"}});
    bank->PrsSetValues(&list);
    EXPECT_FLOAT_EQ(bank->masterVolume, 0.8f);
    EXPECT_FLOAT_EQ(bank->appliedMasterVolume, 0.8f);
    EXPECT_FLOAT_EQ(bank->masterTune, 1.5f);
    EXPECT_EQ(bank->uiInfo.order[0][0], 5);
    // Which free position the second slot receives is left open here; what must hold is that no
    // position is used twice.
    EXPECT_NE(bank->uiInfo.order[0][1], 5);
}

TEST_F(MultiTagsTest, OutputConfigurationAndPartitionTags)
{
    BOutputConfiguration& config = bank->outputConfiguration;
    // The mapping has the indices 0 to 127. The key with 128 is one past the end: it must neither
    // write nor count, hence 2 for three tags.
    const BT2PrsVTagList& mapping = tags.V2({{"physOutMapping_0", "5"}, {"physOutMapping_127", "9"}, {"physOutMapping_128", "1"}});
    EXPECT_EQ(config.PrsSetValues(&mapping), 2);
    EXPECT_EQ(config.physOutMapping[0], 5);
    EXPECT_EQ(config.physOutMapping[127], 9);

    OutputPartition& p = config.partitions[1];
    // Each tag counts, including both "version" tags, which gives 6 for a list that sets five
    // different fields.
    const BT2PrsVTagList& list = tags.V2({{"volume", "0.5"},
                                          {"name", "Drums"},
                                          {"numChannels", "6"},
                                          {"auxIdx", "-1"},
                                          {"version", "0.0"},
                                          {"version", "0.6f"}});
    EXPECT_EQ(p.PrsSetValues(&list), 6);
    EXPECT_EQ(p.GetName(), "Drums");
    EXPECT_EQ(p.numChannels, 6);
    EXPECT_FLOAT_EQ(p.volume, 0.5f);
    // The digits after the dot are read as hexadecimal, so "0.6f" becomes 0x6F. The "0.0" before
    // it has no effect.
    EXPECT_EQ(p.version, 0x6F);

    // A channel count no engine can place is kept within the engine's channels.
    const BT2PrsVTagList& huge = tags.V2({{"numChannels", "40000"}});
    p.PrsSetValues(&huge);
    EXPECT_EQ(p.numChannels, BOutputConfiguration::kMaxChannels);
}

// Keys of consecutive slots in key order are all found; a save mode the list does not give
// falls back to 0 rather than keeping the value from before.
TEST_F(MultiTagsTest, SlotRunAndSaveModeDefault)
{
    glueInfo.hostKind = 0;
    // Starts from a value other than 0, since otherwise the fallback could not be told from a
    // field that was never touched.
    bank->saveSettings.saveMode = 3;
    const BT2PrsVTagList& list = tags.V2({{"auxSendLevel0_slot005", "0.1"},
                                          {"auxSendLevel1_slot005", "0.2"},
                                          {"auxSendLevel2_slot005", "0.3"},
                                          {"auxSendLevel3_slot005", "0.4"},
                                          {"midiChannel_slot006", "12"},
                                          {"origCompressedSamples", "yes"}});
    EXPECT_EQ(bank->PrsSetValues(&list), 6);
    // The sends were given as 0.1 to 0.4, so send a must hold 0.1 * (a + 1); for a = 2 that is
    // 0.3.
    for (int a = 0; a < 4; ++a)
        EXPECT_FLOAT_EQ(bank->auxSendLevels[5][a], 0.1f * static_cast<float>(a + 1)) << a;
    EXPECT_EQ(bank->midiChannels[6], 12);
    EXPECT_TRUE(bank->saveSettings.compressedSamples);
    EXPECT_EQ(bank->saveSettings.saveMode, 0);
}

// Numbers beyond the float range used to be stored as infinity; they are held at the largest
// float of their sign.
TEST_F(MultiTagsTest, OverflowingLevelsSaturate)
{
    glueInfo.hostKind = 0;
    // The largest float is about 3.4e38. 3e38 still fits and must come through unchanged, while
    // 4e38 and 1e39 do not. -1e999 is beyond even the range of a double, so the limit also has to
    // work on a number that overflows while it is parsed.
    const BT2PrsVTagList& list = tags.V2({{"masterVolume", "1e39"}, {"masterTune", "-1e999"}, {"auxSendLevel0_slot000", "3e38"},
                                          {"auxSendLevel1_slot000", "4e38"}});
    bank->PrsSetValues(&list);
    constexpr float kMax = std::numeric_limits<float>::max();
    // Compared with EXPECT_EQ on purpose: EXPECT_FLOAT_EQ tolerates a distance of 4 ULPs, and
    // infinity lies one step above the largest float, so it would accept the very value that must
    // not appear.
    EXPECT_EQ(bank->masterVolume, kMax);
    EXPECT_EQ(bank->appliedMasterVolume, kMax);
    EXPECT_EQ(bank->masterTune, -kMax);
    EXPECT_FLOAT_EQ(bank->auxSendLevels[0][0], 3e38f);
    EXPECT_EQ(bank->auxSendLevels[0][1], kMax);

    OutputPartition& p = bank->outputConfiguration.partitions[0];
    // 1e300 fits a double but not a float, so here the limit must act where the number is
    // narrowed.
    const BT2PrsVTagList& volume = tags.V2({{"volume", "1e300"}});
    p.PrsSetValues(&volume);
    EXPECT_EQ(p.volume, kMax);
}

// A partition list without a name unnames the partition; of two adjacent "version" tags only the
// last value counts, so a last 0 keeps the version the partition had.
TEST_F(MultiTagsTest, PartitionNameAndVersion)
{
    OutputPartition& p = bank->outputConfiguration.partitions[2];
    // Name and version are filled in first, so that the checks show which one the list clears and
    // which one it leaves.
    p.SetName("Old");
    p.version = 0x50;
    // Were the first "version" to count, the result would be 0x102. The last one is 0.0, which
    // stands for no version, and 0x50 stays.
    const BT2PrsVTagList& list = tags.V2({{"version", "1.2"}, {"version", "0.0"}, {"auxIdx", "2"}});
    EXPECT_EQ(p.PrsSetValues(&list), 3);
    EXPECT_EQ(p.GetName(), "");
    EXPECT_EQ(p.version, 0x50);
    EXPECT_EQ(p.auxIdx, 2);

    // Repeated names follow the same rule even when they are not adjacent: B replaces A. The
    // version shows both halves of the number: "1.2" gives 1 in the high byte and 2 in the low
    // byte, 0x102.
    const BT2PrsVTagList& twice = tags.V2({{"name", "A"}, {"version", "1.0"}, {"version", "1.2"}, {"name", "B"}});
    EXPECT_EQ(p.PrsSetValues(&twice), 4);
    EXPECT_EQ(p.GetName(), "B");
    EXPECT_EQ(p.version, 0x102);
}

// A container takes one tag list and then ignores further ones until ResetParameters. Code that
// wants to apply a second list must reset the container first.
TEST_F(MultiTagsTest, ContainerTagsApplyOncePerReset)
{
    BOutputConfiguration& config = bank->outputConfiguration;
    BProgramContainer& slot = *bank->slots[4];
    const int stereoPartitions = config.GetNumOutputPartitions(true);
    // The mask in the list asks for the second stereo partition, so the test has no meaning with
    // fewer than two and stops here.
    ASSERT_GE(stereoPartitions, 2);
    const BT2PrsVTagList& list = tags.V2({{"pan", "0.25"},
                                          {"volume", "0.75"},
                                          {"outputMask", "131073"}, // the second stereo partition
                                          {"curProgramChangeNum", "3"},
                                          {"tableOpen", "yes"},
                                          {"smallRackUnit", "no"},
                                          {"origSaveMode", "2"},
                                          {"hasBeenSaved", "yes"}});
    EXPECT_EQ(slot.PrsSetValues(&list), 8);
    EXPECT_FLOAT_EQ(slot.volume, 0.75f);
    EXPECT_FLOAT_EQ(slot.pan, 0.25f);
    EXPECT_EQ(slot.curProgramChangeNum, 3);
    EXPECT_TRUE(slot.tableOpen);
    EXPECT_FALSE(slot.smallRackUnit);
    EXPECT_EQ(slot.saveSettings.saveMode, 2);
    EXPECT_TRUE(slot.saveSettings.hasBeenSaved);
    EXPECT_EQ(slot.outputPartition, config.GetPartitionIdxFromOutputMask(131073));
    // The line above compares with the same lookup the container could use; the literal 1 makes
    // sure that this lookup itself is right.
    EXPECT_EQ(slot.outputPartition, 1);

    // A second list after the same reset changes nothing and reports its length.
    const BT2PrsVTagList& again = tags.V2({{"volume", "0.1"}, {"x", "y"}});
    // The count is the length of the list here, even with the unknown key "x" in it. A caller that
    // compares the count with the length sees a fully read list.
    EXPECT_EQ(slot.PrsSetValues(&again), 2);
    EXPECT_FLOAT_EQ(slot.volume, 0.75f);

    // Without an "outputMask" tag the slot goes to partition 0 and the save mode to 0.
    slot.ResetParameters();
    const BT2PrsVTagList& plain = tags.V2({{"volume", "0.2"}});
    // Set after the reset, so that the 0 below can only come from reading a list without a mask,
    // not from the reset.
    slot.outputPartition = 2;
    slot.PrsSetValues(&plain);
    EXPECT_EQ(slot.outputPartition, 0);
    EXPECT_EQ(slot.saveSettings.saveMode, 0);
}

// The script folder is derived from the save path only if that path exists on disk; otherwise it
// has to end up empty.
TEST_F(MultiTagsTest, ScriptSaveFolderFollowsAnExistingSavePath)
{
    tessora::test::TempDir dir;
    BProgramContainer& slot = *bank->slots[0];
    slot.saveSettings.savePath.FromOSPathUnicode(dir.str().c_str(), 2);
    slot.CalculateOrigSaveFolderForScript();
    // An ASSERT, because building a std::string from a null pointer in the next line would be
    // undefined behaviour.
    ASSERT_NE(slot.scriptSaveFolder.c_str(), nullptr);
    // Looks for the last folder name only, so the check does not depend on the form in which the
    // rest of the path is kept.
    EXPECT_NE(std::string(slot.scriptSaveFolder.c_str()).find(dir.path().filename().string()), std::string::npos);

    // The same container is used again: the folder found by the first calculation must be dropped,
    // not kept as a leftover.
    slot.saveSettings.savePath.FromOSPathUnicode((dir.str() + "/missing").c_str(), 2);
    slot.CalculateOrigSaveFolderForScript();
    EXPECT_TRUE(slot.scriptSaveFolder.c_str() == nullptr || slot.scriptSaveFolder.Length() == 0);
}

} // namespace

namespace {

// Old master effect presets carry a numeric preset type. It decides the effect type of the block
// and also which key its level is read from.
TEST_F(MultiTagsTest, OldMasterEffectPresetsSetTypeAndLevel)
{
    BOutputConfiguration& config = bank->outputConfiguration;
    struct Case {
        int presetType;
        std::int32_t effectType;
        const char* levelKey;
        float expectedLevel;
    };
    // Insert types take "outLevel", send types "returnLevel"; a missing level reads as 0.
    for (const Case& c : {Case{9, BParFX::typeCompressor, "outLevel", 0.5f}, Case{15, BParFX::typeFilter, "outLevel", 0.5f},
                          Case{6, BParFX::typeFilter, "outLevel", 0.0f}, Case{16, BParFX::typeDelay, "returnLevel", 0.5f},
                          Case{20, BParFX::typeReverb, "returnLevel", 0.5f}, Case{16, BParFX::typeDelay, "outLevel", 0.0f}}) {
        // Partition 1, effect slot 2, the same two numbers that are passed to the call below. The
        // reset puts the block back to no effect and level 1, so nothing carries over between
        // cases and a missing level visibly reads as 0 rather than staying at 1.
        BParFX& block = config.partitions[1].fx[2];
        block.ResetParameters();
        // The level key occurs twice and the later value wins: 0.25 is replaced by 0.5. Types 15
        // and 6 both become a filter, yet "outLevel" counts only for 15, so the key follows the
        // preset type and not the effect type.
        auto& list = tags.V1({{c.levelKey, "0.25"}, {"other", "1"}, {c.levelKey, "0.5"}});
        EXPECT_EQ(bank->PrsSetPresetPreV2(list, c.presetType, 0x50, 1, 2), 0);
        EXPECT_EQ(block.effectType, c.effectType) << c.presetType;
        EXPECT_FLOAT_EQ(block.outputLevel, c.expectedLevel) << c.presetType << " " << c.levelKey;
    }

    // Unknown preset types and slots outside the configuration change nothing.
    BParFX& block = config.partitions[0].fx[0];
    block.ResetParameters();
    auto& list = tags.V1({{"outLevel", "0.5"}});
    bank->PrsSetPresetPreV2(list, 7, 0x50, 0, 0);
    EXPECT_EQ(block.effectType, BParFX::typeNone);
    EXPECT_FLOAT_EQ(block.outputLevel, 1.0f);
    // Effect slot 4 and the partitions -1 and 128 are outside the configuration. An index of -1
    // pulled up to 0 would hit exactly the block that is checked afterwards.
    bank->PrsSetPresetPreV2(list, 9, 0x50, 0, 4);
    bank->PrsSetPresetPreV2(list, 9, 0x50, -1, 0);
    bank->PrsSetPresetPreV2(list, 9, 0x50, 128, 0);
    EXPECT_EQ(block.effectType, BParFX::typeNone);
}

} // namespace
