/*
 * Checks how a zone takes its fields from lists of text tags: plain values, slices, level
 * envelopes and the parameters of the older format. A tag builder turns name and value pairs into
 * a list, a zone method reads the list, and the test compares the zone's fields and often the
 * returned number. The fixture holds one zone, which starts without a sample; slices and envelopes
 * are read only once one is attached, so the order of attaching and reading matters. In slice and
 * envelope lists an index tag opens a group, and the tags after it belong to that group.
 */
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tessora::test::TagListBuilder;

// A free zone, optionally with a silent mono sample of `frames` frames from the pool.
class ZonePrsTest : public ::testing::Test {
protected:
    void SetUp() override { tessora::test::EnsureGlobalPool(); }
    // Detaches the sample while the zone still exists, since members are destroyed after TearDown.
    // It also runs for tests that never attached one.
    void TearDown() override { BSamplePool::ClearSample(zone); }

    void giveSample(int frames, const char* name = "zoneprs-test.wav")
    {
        BSample* s = BSamplePool::AcquireSample(BFileName(name, false));
        ASSERT_NE(s, nullptr);
        // A pool entry that already holds audio is used as it is, and `frames` then has no effect.
        // A test that needs another length must pass another name.
        if (!s->IsAudioLoaded()) {
            std::vector<float> silence(static_cast<std::size_t>(frames), 0.0f);
            ASSERT_TRUE(s->SetAudioF32(silence.data(), frames, 1, 44100));
        }
        // Attaching happens under the pool's write lock, held until the function returns.
        // Acquiring and filling the sample are done before the lock is taken.
        OV::GP::AutoLock<OV::GP::ReadWriteLock> lock(BSamplePool::poolLock,
                                                     OV::GP::AutoLock<OV::GP::ReadWriteLock>::Kind::Write);
        BSamplePool::AttachSample(zone, s->GetSamplePoolItem(), nullptr);
    }

    BZone zone;
    TagListBuilder tags;
};

TEST_F(ZonePrsTest, RangesAndRootKeyAreCorrectedAfterTheList)
{
    struct Case {
        const char* name;
        TagListBuilder::Pairs pairs;
        int lowVel, highVel, lowKey, highKey, root;
    };
    // Fields without a tag are expected at lowKey 0, highKey 0, lowVelocity 1 and rootKey 36, so
    // the root key cases end with the key range 0 to 0. When the keys cross, the low key comes
    // down to the high one: 70 and 60 give 60 and 60. The 70000 must be clamped before it is
    // narrowed, as its low 8 bits alone would give 112 instead of 127.
    const Case cases[] = {
        {"velocity 0 reads as 1", {{"lowVelocity", "0"}, {"highVelocity", "100"}, {"highKey", "127"}}, 1, 100, 0, 127, 36},
        {"velocity 200 reads as 127", {{"lowVelocity", "200"}, {"highVelocity", "200"}, {"highKey", "5"}}, 127, 127, 0, 5, 36},
        {"low key above high key", {{"lowKey", "70"}, {"highKey", "60"}, {"highVelocity", "127"}}, 1, 127, 60, 60, 36},
        {"negative low key", {{"lowKey", "-3"}, {"highKey", "300"}, {"highVelocity", "64"}}, 1, 64, 0, 127, 36},
        {"root key below 0", {{"rootKey", "-5"}, {"highVelocity", "1"}}, 1, 1, 0, 0, 0},
        {"root key above 127", {{"rootKey", "300"}, {"highVelocity", "1"}}, 1, 1, 0, 0, 127},
        {"huge values do not wrap", {{"lowKey", "70000"}, {"highKey", "70000"}, {"highVelocity", "1"}}, 1, 1, 127, 127, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new zone per case keeps values of an earlier case from passing for defaults.
        BZone z;
        z.PrsSetValues(&tags.V2(c.pairs));
        EXPECT_EQ(z.lowVelocity, c.lowVel);
        EXPECT_EQ(z.highVelocity, c.highVel);
        EXPECT_EQ(z.lowKey, c.lowKey);
        EXPECT_EQ(z.highKey, c.highKey);
        EXPECT_EQ(z.rootKey, c.root);
    }
}

TEST_F(ZonePrsTest, TagsAreReadInAnyOrderAndCounted)
{
    BT2PrsVTagList& list = tags.V2({{"version", "9.2"},
                                    {"unknownTag", "x"},
                                    {"gridMode", "grid_mode_auto"},
                                    {"zoneVolume", "0.5"},
                                    {"curEditorTab", "3"},
                                    {"fixedUnitNum", "257"},
                                    {"selected", "yes"},
                                    {"isReferenceZone", "true"},
                                    {"propagateToSliceList", "yes"},
                                    {"rootKey", "10"}});
    // Ten tags are given and only unknownTag is left out of the count. A tag whose value is
    // replaced, such as curEditorTab, still counts.
    EXPECT_EQ(zone.PrsSetValues(&list), 9);
    // The number before the point fills the high byte and the one after it the low byte.
    EXPECT_EQ(zone.version, 0x0902);
    EXPECT_EQ(zone.gridMode, BZone::gridModeAuto);
    EXPECT_FLOAT_EQ(zone.zoneVolume, 0.5f);
    EXPECT_EQ(zone.curEditorTab, 0); // the retired tab opens the first one
    EXPECT_EQ(zone.fixedUnitNum, 1); // 257 kept in 8 bits
    EXPECT_TRUE(zone.selected);
    EXPECT_FALSE(zone.isReferenceZone); // only "yes" is true
    EXPECT_EQ(zone.rootKey, 10);
}

TEST_F(ZonePrsTest, VersionZeroAndUnknownGridModeLeaveTheFieldsUnchanged)
{
    zone.gridMode = BZone::gridModeFixed;
    // The version tag is read (0 changes nothing); the unknown grid mode is not used at all.
    EXPECT_EQ(zone.PrsSetValues(&tags.V2({{"version", "0.0"}, {"gridMode", "grid_mode_other"}})), 1);
    EXPECT_EQ(zone.version, BZone::kStructVersion);
    EXPECT_EQ(zone.gridMode, BZone::gridModeFixed);
    zone.PrsSetValues(&tags.V2({{"version", "1.0"}, {"version", "2.3"}}));
    EXPECT_EQ(zone.version, 0x0203); // the second of two counts
}

TEST_F(ZonePrsTest, MarkersAreClampedWithAndWithoutSample)
{
    // Without a sample there are no frames to mark, so both markers end at 0, while the mod range
    // of 50 is still taken.
    zone.PrsSetValues(&tags.V2({{"sampleStart", "-10"}, {"sampleEnd", "100"}, {"sampleStartModRange", "50"}}));
    EXPECT_EQ(zone.sampleStart, 0);
    EXPECT_EQ(zone.sampleEnd, 0);
    EXPECT_EQ(zone.effectiveStart, 0);
    EXPECT_EQ(zone.effectiveEnd, 0);
    EXPECT_EQ(zone.displayedModRange, 50);

    giveSample(1000);
    BZone& z = zone;
    // The sample has 1000 frames, so a start of 2000 becomes 1000 - 4 = 996. This list has no mod
    // range tag, and the 50 from the first list must not survive.
    z.PrsSetValues(&tags.V2({{"sampleStart", "2000"}, {"sampleEnd", "-10"}}));
    // The start stays 4 frames before the sample's end; the end then leaves 4 frames to play.
    EXPECT_EQ(z.sampleStart, 996);
    EXPECT_EQ(z.sampleEnd, 0);
    EXPECT_EQ(z.effectiveStart, 996);
    EXPECT_EQ(z.sampleStartModRange, -1); // reset before reading
}

TEST_F(ZonePrsTest, SlicesNeedASampleAndArePlacedByIndex)
{
    // The groups come in the order 1, 0, 2. Slice 1 is read before any flags tag and keeps 0;
    // slice 2 follows slice 0 and takes over its 1.
    BT2PrsVTagList& list =
        tags.V2({{"index", "1"}, {"pos", "500"}, {"index", "0"}, {"pos", "0"}, {"flags", "1"}, {"index", "2"}, {"pos", "900"}});
    EXPECT_EQ(zone.PrsSetSlices(&list), 0);
    EXPECT_FALSE(zone.sampleInfo.HasSliceList());

    giveSample(1000);
    EXPECT_EQ(zone.PrsSetSlices(&list), 7);
    ASSERT_EQ(zone.sampleInfo.GetNumSlices(), 3);
    EXPECT_EQ(zone.sampleInfo.GetCoveredLength(), 1000);
    EXPECT_EQ(zone.sampleInfo.GetSlice(0)->position, 0);
    EXPECT_EQ(zone.sampleInfo.GetSlice(0)->flags, 1);
    EXPECT_EQ(zone.sampleInfo.GetSlice(1)->position, 500);
    EXPECT_FLOAT_EQ(zone.sampleInfo.GetSlice(1)->positionF, 500.0f);
    EXPECT_EQ(zone.sampleInfo.GetSlice(1)->flags, 0);
    EXPECT_EQ(zone.sampleInfo.GetSlice(2)->position, 900);
    EXPECT_EQ(zone.sampleInfo.GetSlice(2)->flags, 1); // a missing field keeps the previous group's
}

TEST_F(ZonePrsTest, SliceIndexesOutsideTheListAreSkipped)
{
    giveSample(1000);
    // Only index 0 makes a slice. Its position stays 10, so the pos tags after the skipped indexes
    // 7 and -1 do not spill into it.
    zone.PrsSetSlices(&tags.V2({{"index", "0"}, {"pos", "10"}, {"index", "7"}, {"pos", "20"}, {"index", "-1"}, {"pos", "30"}}));
    ASSERT_EQ(zone.sampleInfo.GetNumSlices(), 1);
    EXPECT_EQ(zone.sampleInfo.GetSlice(0)->position, 10);
}

TEST_F(ZonePrsTest, StoredSliceListsAreBounded)
{
    giveSample(1000);
    std::vector<std::string> texts;
    for (int i = 0; i < 70000; ++i)
        texts.push_back(std::to_string(i));
    BT2PrsVTagList list;
    // The texts are complete before any pointer is taken: a growing vector moves its strings, and
    // an earlier c_str() could then dangle.
    for (const std::string& t : texts) {
        list.tags.push_back({"index", t.c_str()});
        list.tags.push_back({"pos", t.c_str()});
    }
    zone.PrsSetSlices(&list);
    // Of the 70000 groups, the 4464 above the bound add no slices.
    EXPECT_EQ(zone.sampleInfo.GetNumSlices(), 65536);
}

TEST_F(ZonePrsTest, LevelEnvelopeGroupsInstallTheirBreakpoints)
{
    EXPECT_EQ(zone.PrsSetZLEs(&tags.V2({{"index", "2"}, {"x0", "0"}})), 0);

    giveSample(1000);
    zone.levelEnvs[5].SetExtModIdx(3); // emptied before reading
    BT2PrsVTagList& list = tags.V2({{"index", "2"},
                                    {"extModIdx", "4"},
                                    {"loopActive", "yes"},
                                    {"target", "no-such-target"},
                                    {"x0", "0"},
                                    {"y0", "1.0"},
                                    {"x1", "10"},
                                    {"c1", "0.5"},
                                    {"index", "3"},
                                    {"loopStart", "7"},
                                    {"y0", "0.25"}});
    // All eleven tags count, including the target whose name is unknown and which ends as
    // targetNone.
    EXPECT_EQ(zone.PrsSetZLEs(&list), 11);
    const BZoneLevelEnv& e2 = zone.levelEnvs[2];
    ASSERT_EQ(e2.GetNumSegments(), 2);
    EXPECT_EQ(e2.GetSegments()[0].position, 0);
    EXPECT_FLOAT_EQ(e2.GetSegments()[0].level, 1.0f);
    // The list asks for 10 but the breakpoint is stored at 32, so positions are adjusted while
    // reading.
    EXPECT_EQ(e2.GetSegments()[1].position, 32);
    EXPECT_FLOAT_EQ(e2.GetSegments()[1].curve, 0.5f);
    EXPECT_EQ(e2.GetExtModIdx(), 4);
    EXPECT_TRUE(e2.loopActive);
    EXPECT_FALSE(e2.speedLock);
    EXPECT_EQ(e2.target, BModTargetBase::targetNone);
    // The loopStart of 7 belongs to the later group and does not reach back to this envelope.
    EXPECT_EQ(e2.loopStart, 0);
    // The second group keeps the attributes it does not repeat.
    const BZoneLevelEnv& e3 = zone.levelEnvs[3];
    // Attributes carry over from the previous group but breakpoints do not. A y0 without an x0 is
    // enough to make one.
    ASSERT_EQ(e3.GetNumSegments(), 1);
    EXPECT_FLOAT_EQ(e3.GetSegments()[0].level, 0.25f);
    EXPECT_EQ(e3.GetExtModIdx(), 4);
    EXPECT_TRUE(e3.loopActive);
    EXPECT_EQ(e3.loopStart, 7);
    EXPECT_EQ(zone.levelEnvs[5].GetExtModIdx(), -1);
    EXPECT_EQ(zone.levelEnvs[5].GetNumSegments(), 0);
}

TEST_F(ZonePrsTest, BadEnvelopeIndexesAndBreakpointNumbersAreSkipped)
{
    giveSample(1000);
    // Indexes 16 and -1 name no envelope, so the x0 after each must land nowhere. The huge
    // breakpoint numbers in the group of index 1 must not lengthen its envelope.
    BT2PrsVTagList& list = tags.V2({{"index", "16"},
                                    {"x0", "5"},
                                    {"index", "1"},
                                    {"x0", "0"},
                                    {"x2000000000", "3"},
                                    {"y32000", "1"},
                                    {"index", "-1"},
                                    {"x0", "9"},
                                    {"index", "4"},
                                    {"x0", "0"},
                                    {"index", "4"},
                                    {"x1", "100"}});
    zone.PrsSetZLEs(&list);
    EXPECT_EQ(zone.levelEnvs[1].GetNumSegments(), 1);
    EXPECT_EQ(zone.levelEnvs[4].GetNumSegments(), 2); // a repeated index continues its envelope
    // The other envelopes must stay empty, which would fail if a skipped group were written to a
    // wrong one.
    for (int i = 0; i < BZone::kNumLevelEnvs; ++i)
        if (i != 1 && i != 4) {
            EXPECT_EQ(zone.levelEnvs[i].GetNumSegments(), 0) << i;
        }
}

TEST_F(ZonePrsTest, OlderParametersConvertPanBefore112AndCorrectRanges)
{
    struct Case {
        unsigned short version;
        float pan;
    };
    // The two versions lie on either side of the change. In 111 a pan of 0.5 is the middle of a
    // one-sided range and becomes 0, the bipolar middle; in 112 it is taken as it stands.
    for (const Case c : {Case{111, 0.0f}, Case{112, 0.5f}}) {
        SCOPED_TRACE(c.version);
        BZone z;
        // A leftover value that the reader must reset to -1, as the list has no tag for it.
        z.sampleStartModRange = 99;
        BChainedList<BPrsVTag>& list = tags.V1({{"zonePan", "0.5"},
                                                {"lowVelocity", "0"},
                                                {"highVelocity", "200"},
                                                {"rootKey", "-5"},
                                                {"sampleEnd", "100"},
                                                {"isReferenceZone", "yes"},
                                                {"curEditorTab", "3"}});
        z.curEditorTab = 3;
        // The result is 0 although tags were read, so unlike that of PrsSetValues it is not a
        // count of them.
        EXPECT_EQ(z.PrsSetParametersPreV2(list, c.version), 0);
        EXPECT_FLOAT_EQ(z.zonePan, c.pan);
        EXPECT_EQ(z.lowVelocity, 1);
        EXPECT_EQ(z.highVelocity, 127);
        EXPECT_EQ(z.rootKey, 0);
        EXPECT_EQ(z.sampleEnd, 0);
        EXPECT_EQ(z.sampleStartModRange, -1);
        EXPECT_EQ(z.displayedModRange, -1);
        EXPECT_TRUE(z.isReferenceZone);
        EXPECT_EQ(z.curEditorTab, 3); // the older format has no editor tab to correct
    }

    // Without a pan tag the zone's own (already bipolar) pan is not converted again.
    BZone z;
    z.zonePan = 0.25f;
    // Version 111 would convert a pan tag, so only the absence of the tag keeps the 0.25.
    z.PrsSetParametersPreV2(tags.V1({{"zoneVolume", "0.5"}}), 111);
    EXPECT_FLOAT_EQ(z.zonePan, 0.25f);
}

} // namespace
