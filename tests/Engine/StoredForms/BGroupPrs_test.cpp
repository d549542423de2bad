/*
 * Feeds hand-built tag lists, in the newer version 2 form and the older version 1 form, to a
 * pool-allocated BGroup and checks the fields that come out. Most tests go straight from the tag
 * builder to one of the group's PrsSet methods and then compare members, return values or created
 * blocks. The stored version decides how the same text is understood, so many cases sit on both
 * sides of a version boundary. Tests that depend on output partitions or on a sample rate use the
 * second test class, which ties the group to a real engine.
 */
#include "Engine/Model/BGroup.h"

#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Core/BString.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Support/BPoolNew.h"

#include "../MultiTestPool.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The group is allocated with BPoolNew, so it has to go back through BPoolDelete; the default
// deleter of unique_ptr would call plain delete on pool memory.
struct GroupDeleter {
    void operator()(BGroup* g) const { BPoolDelete(g); }
};
using GroupPtr = std::unique_ptr<BGroup, GroupDeleter>;

class GroupPrsTest : public ::testing::Test {
protected:
    // The global pool must exist before BPoolNew draws from it. A fatal failure here makes
    // GoogleTest skip the test body, so the tests can use the group without checking it for null.
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        group.reset(BPoolNew<BGroup>());
        ASSERT_NE(group, nullptr);
    }

    GroupPtr group;
    // The builder hands out references to its lists and is a member, so it lives as long as the
    // test that reads them.
    tessora::test::TagListBuilder tags;
};

// A group bound to an engine whose multi has the partitions of `channels` (a 0 ends the list).
class GroupOutputTest : public GroupPrsTest {
protected:
    // The base class goes first because it creates the group that is bound here. The CPU count is
    // a static shared by the whole process, so it is saved before being overwritten, and it is set
    // to 1 before the engine is constructed so that the constructor already sees it.
    void SetUp() override
    {
        GroupPrsTest::SetUp();
        m_savedCPUs = BOptions::numCPUsUsed;
        BOptions::numCPUsUsed = 1;
        engine = std::make_unique<BEngine>();
        group->SetEngineRef(engine.get());
    }
    // The group refers to the engine and so must go first. Left to the destructors, the order
    // would be the reverse: the engine, a member of the derived class, would be destroyed before
    // the base class's group. The CPU count is put back only once the engine is gone.
    void TearDown() override
    {
        group.reset();
        engine.reset();
        BOptions::numCPUsUsed = m_savedCPUs;
    }
    // Writes the partitions from index 0 and then a 0 behind the last one. The terminator matters
    // when a test calls this repeatedly: {2, 1} after {2, 1, 2, 2} leaves partition 3 at 2, and
    // the 0 written to partition 2 keeps a search from reaching it.
    void SetPartitions(const std::vector<int>& channels)
    {
        BOutputConfiguration& config = engine->GetBank()->outputConfiguration;
        int p = 0;
        for (int c : channels)
            config.SetPartitionChannels(p++, c);
        config.SetPartitionChannels(p, 0);
    }

    std::unique_ptr<BEngine> engine;

private:
    int m_savedCPUs = 0;
};

} // namespace

TEST_F(GroupPrsTest, Version2TagsAreFoundInAnyOrderAndUnknownOnesSkipped)
{
    BT2PrsVTagList& list = tags.V2({{"pan", "-0.25"},
                                    {"unknown", "1"},
                                    {"volume", "0.75"},
                                    {"soloed", "yes"},
                                    {"keyTracking", "no"},
                                    {"releaseTrigger", "yes"},
                                    {"rlsTrigCounter", "3"},
                                    {"voiceGroup", "4"},
                                    {"fxIdxAmpSplitPoint", "2"},
                                    {"kettlorCellColor", "9"},
                                    {"interpQualityOffline", "ultra"},
                                    {"muted", "true"}});
    // Twelve tags go in and eleven are counted, so the return value is the number of tags taken,
    // not the length of the list.
    EXPECT_EQ(group->PrsSetValues(&list), 11);
    EXPECT_FLOAT_EQ(group->volume, 0.75f);
    EXPECT_FLOAT_EQ(group->pan, -0.25f);
    EXPECT_TRUE(group->soloed);
    EXPECT_FALSE(group->muted); // only "yes" is true
    EXPECT_FALSE(group->keyTracking);
    EXPECT_TRUE(group->releaseTrigger);
    EXPECT_EQ(group->releaseTriggerCounter, 3);
    EXPECT_EQ(group->voiceGroup, 4);
    EXPECT_EQ(group->fxSplitPoint, 2);
    EXPECT_EQ(group->drumCellColour, 9);
    EXPECT_EQ(group->interpolationQuality, 0);
}

// The word "best" is not a known quality: it leaves the field at 0 and is not counted, so the
// first call returns 1 for the volume alone. The word "high" gives 1 and is counted. In both lists
// the tag after the quality is still read.
TEST_F(GroupPrsTest, InterpolationQualityKeepsUnknownValues)
{
    BT2PrsVTagList& best = tags.V2({{"interpQuality", "best"}, {"volume", "0.25"}});
    EXPECT_EQ(group->PrsSetValues(&best), 1);
    EXPECT_EQ(group->interpolationQuality, 0);
    EXPECT_FLOAT_EQ(group->volume, 0.25f);

    BT2PrsVTagList& high = tags.V2({{"interpQuality", "high"}, {"muted", "yes"}});
    EXPECT_EQ(group->PrsSetValues(&high), 2);
    EXPECT_EQ(group->interpolationQuality, 1);
    EXPECT_TRUE(group->muted);
}

// The version text is read as hexadecimal digits, so "0.7f" is the last value before "0.80".
// Channel 0 turns into -1 at 0.7f but stays 0 from 0.80 on, while channel 3 at 0.8f passes
// unchanged. A tune of 1 is the ratio 1.0 at 0.80 and one octave at 0.90, which is 2^1 = 2.0; -1
// at 0.95 gives 2^-1 = 0.5.
TEST_F(GroupPrsTest, Version2VersionRules)
{
    struct Case {
        const char* version;
        const char* midiChannel;
        const char* tune; // null: no tune tag
        int wantChannel;
        float wantTune;
    };
    const Case cases[] = {
        {"0.7f", "0", "1", -1, 1.0f}, // old files: channel 0 followed the slot
        {"0.80", "0", "1", 0, 1.0f},  // tune stored as a ratio
        {"0.8f", "3", "1", 3, 1.0f},
        {"0.90", "0", "1", 0, 2.0f}, // tune stored in octaves
        {"0.95", "0", "-1", 0, 0.5f},
        {"0.95", "0", nullptr, 0, 1.0f},
        {"0.7f", "0", nullptr, -1, 1.0f}, // without the tag the ratio stays, not 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " tune " + (c.tune ? c.tune : "absent"));
        // The cases share one group, so it has to return to its defaults between them. The fifth
        // case leaves the tune at 0.5, and the sixth has no tune tag yet expects 1.0, which only
        // the reset can supply.
        group->ResetParameters();
        // The version tag is put last on purpose: the tune and channel before it can only be
        // converted correctly if the version is looked up ahead of them.
        BT2PrsVTagList& list = c.tune != nullptr
                                   ? tags.V2({{"tune", c.tune}, {"midiChannel", c.midiChannel}, {"version", c.version}})
                                   : tags.V2({{"midiChannel", c.midiChannel}, {"version", c.version}});
        group->PrsSetValues(&list);
        EXPECT_EQ(group->midiChannel, c.wantChannel);
        EXPECT_FLOAT_EQ(group->tune, c.wantTune);
    }
}

TEST_F(GroupPrsTest, SecondOfTwoVersionTagsCountsAndZeroIsIgnored)
{
    // The later tag, 0.70, decides, so a tune of 1 is taken as a ratio and stays 1.0. Had 0.95
    // counted, the same text would have meant one octave and given 2.0.
    BT2PrsVTagList& list = tags.V2({{"version", "0.95"}, {"version", "0.70"}, {"tune", "1"}});
    group->PrsSetValues(&list);
    EXPECT_EQ(group->version, 0x70);
    EXPECT_FLOAT_EQ(group->tune, 1.0f);

    // A stored version of zero does not replace the one the group already has. The tune is then
    // converted by that kept version: at 0x95 the text "1" is one octave, so 2.0.
    group->version = 0x95;
    BT2PrsVTagList& zero = tags.V2({{"version", "0.0"}, {"tune", "1"}});
    group->PrsSetValues(&zero);
    EXPECT_EQ(group->version, 0x95);
    EXPECT_FLOAT_EQ(group->tune, 2.0f);
}

TEST_F(GroupPrsTest, RoutingTextFillsItsMatrixAndMissingOnesKeepTheirs)
{
    group->GetRouting(1)->Set(0, 0, 4);
    group->GetRouting(2)->Set(1, 1, 3);
    // The two literals join into one text. Its first sixteen characters describe channel 0, and
    // the last of them, 6, lands in entry (0, 0). Only fourteen characters remain for channel 1,
    // too few for a full row. Matrix 1 has no tag in the list and keeps its 4.
    BT2PrsVTagList& list = tags.V2({{"outRouting_2", "0000000000000006" "00000000000000"}});
    group->PrsSetValues(&list);
    EXPECT_EQ(group->GetRouting(2)->Get(0, 0), 6);
    EXPECT_EQ(group->GetRouting(2)->Get(1, 1), 3); // a short second channel leaves it as it was
    EXPECT_EQ(group->GetRouting(1)->Get(0, 0), 4);
}

TEST_F(GroupOutputTest, OutputMaskPicksThePartitionByChannelsAndOrdinal)
{
    struct Case {
        std::vector<int> partitions;
        const char* mask;
        int wantOutput;
    };
    // The upper sixteen bits of the mask hold a channel count and the lower sixteen a zero-based
    // ordinal among partitions of that width. 131073 is 2 * 65536 + 1, the second stereo
    // partition, found at index 2 in {2, 1, 2, 2}; 65536 is the first mono one. When the search
    // finds nothing the output becomes 0, not the previous value, and -1 passes through unchanged.
    const Case cases[] = {
        {{2, 1, 2, 2}, "131073", 2}, // the second stereo partition
        {{2, 1}, "131073", 0},       // only one stereo partition
        {{2, 1, 2}, "65536", 1},
        {{2, 0, 2}, "131073", 0}, // the search stops at the first unused partition
        {{2, 2}, "-1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // The partitions have to be in place before the tags are read, because the mask is turned
        // into an output index during that call.
        SetPartitions(c.partitions);
        BT2PrsVTagList& list = tags.V2({{"outputMask", c.mask}});
        group->PrsSetValues(&list);
        EXPECT_EQ(group->output, c.wantOutput);
    }
}

TEST_F(GroupPrsTest, Version1ParametersAdaptPanAndReleaseCounter)
{
    struct Case {
        const char* pan;
        unsigned short version;
        float wantPan;
    };
    // Below version 0x70 the pan is stored from 0 to 1 and is converted as 2 * pan - 1: 0.5 gives
    // 0, 1.0 gives 1 and 0 gives -1. The pair 0x6F and 0x70 marks the boundary, since at 0x70 the
    // value 0.5 is taken as it stands.
    for (const Case& c : {Case{"0.5", 0, 0.0f}, Case{"1.0", 0, 1.0f}, Case{"0", 0x6F, -1.0f}, Case{"0.5", 0x70, 0.5f}}) {
        SCOPED_TRACE(c.pan);
        BChainedList<BPrsVTag>& list = tags.V1({{"pan", c.pan}});
        EXPECT_EQ(group->PrsSetParametersPreV2(list, c.version), 0);
        EXPECT_FLOAT_EQ(group->pan, c.wantPan);
    }
    // Without a "pan" tag the group keeps its centre instead of turning hard left.
    group->pan = 0.0f;
    BChainedList<BPrsVTag>& noPan = tags.V1({{"volume", "0.5"}});
    group->PrsSetParametersPreV2(noPan, 0);
    EXPECT_FLOAT_EQ(group->pan, 0.0f);

    // A release counter stored as 0 together with an active release trigger comes back as 1. The
    // list also carries the volume twice to settle which of the two is kept.
    BChainedList<BPrsVTag>& list = tags.V1({{"releaseTrigger", "yes"},
                                            {"rlsTrigCounter", "0"},
                                            {"output", "3"},
                                            {"m_iRow", "2"},
                                            {"volume", "0.1"},
                                            {"volume", "0.3"},
                                            {"midiChannel", "5"}});
    group->PrsSetParametersPreV2(list, 0x70);
    EXPECT_EQ(group->releaseTriggerCounter, 1);
    EXPECT_EQ(group->legacyOutputNumber, 3);
    EXPECT_EQ(group->drumCellRow, 2);
    EXPECT_FLOAT_EQ(group->volume, 0.3f); // the last occurrence wins
    EXPECT_EQ(group->midiChannel, 5);

    // Resetting must also clear the old output number, or the 3 read above would carry over into
    // whatever is loaded next.
    group->ResetParameters();
    EXPECT_EQ(group->legacyOutputNumber, 0);
}

TEST_F(GroupPrsTest, Version1EffectsTakeTheFirstFreeSlotFromTheirExecutionOrder)
{
    // The execution order counts from 1, so "3" means slot 2. The second argument selects the
    // effect kind, 6 being a filter here, and the fourth is the version, which ends up in the
    // filter block.
    BChainedList<BPrsVTag>& filter = tags.V1({{"executionOrder", "3"}});
    group->PrsSetValuesPreV2(filter, 6, 0, 0x70, -1);
    ASSERT_NE(group->effects.Get(2), nullptr);
    EXPECT_EQ(group->effects.Get(2)->effectType, BParFX::typeFilter);
    EXPECT_EQ(group->effects.Get(2)->filter.version, 0x70);

    // Same execution order as the filter, but slot 2 is now occupied, so the search moves on and
    // the compressor settles in slot 3.
    BChainedList<BPrsVTag>& comp =
        tags.V1({{"executionOrder", "3"}, {"bypass", "yes"}, {"outLevel", "0.5"}});
    group->PrsSetValuesPreV2(comp, 9, 0, 0x70, -1);
    const BParFX* fx = group->effects.Get(3);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->effectType, BParFX::typeCompressor);
    EXPECT_TRUE(fx->bypass);
    EXPECT_FLOAT_EQ(fx->outputLevel, 0.5f);

    // Without an execution order the search starts at slot 0; an empty block counts as free.
    group->effects.Create(0);
    BChainedList<BPrsVTag>& lofi = tags.V1({{"outLevel", "0.25"}});
    group->PrsSetValuesPreV2(lofi, 11, 0, 0x70, -1);
    ASSERT_NE(group->effects.Get(0), nullptr);
    EXPECT_EQ(group->effects.Get(0)->effectType, BParFX::typeLoFi);
    EXPECT_FLOAT_EQ(group->effects.Get(0)->outputLevel, 0.25f);
}

TEST_F(GroupPrsTest, Version1EffectKindsMapToTheirTypes)
{
    // The lists carry no execution order, so each effect takes the next free slot from 0 upward
    // and the slot counter in the loop follows along. Kind 15 yields the same filter type as kind
    // 6 does.
    const std::pair<int, int> kinds[] = {{15, BParFX::typeFilter},         {10, BParFX::typeInverter},
                                         {12, BParFX::typeSaturation},     {13, BParFX::typeStereoModeller},
                                         {14, BParFX::typeDistortion}};
    int slot = 0;
    for (const auto& [kind, type] : kinds) {
        BChainedList<BPrsVTag>& list = tags.V1({{"bypass", "no"}});
        group->PrsSetValuesPreV2(list, kind, 0, 0x70, -1);
        ASSERT_NE(group->effects.Get(slot), nullptr);
        EXPECT_EQ(group->effects.Get(slot)->effectType, type) << "kind " << kind;
        ++slot;
    }
    // Kind 3 is no effect: nothing is counted, and slot 5, the next free one after five effects,
    // stays empty.
    BChainedList<BPrsVTag>& unknown = tags.V1({{"bypass", "no"}});
    EXPECT_EQ(group->PrsSetValuesPreV2(unknown, 3, 0, 0x70, -1), 0);
    EXPECT_EQ(group->effects.Get(slot), nullptr);
}

TEST_F(GroupPrsTest, Version1EffectIsDroppedWhenFullAndTheSlotArgumentIsBounded)
{
    for (int s = 5; s < BGroup::kNumFX; ++s)
        group->effects.Create(s)->effectType = BParFX::typeFilter;

    // Execution order 6 starts the search at slot 5, and everything from there up is taken. The
    // search does not wrap round to the free slots 0 to 4, so the effect is lost.
    BChainedList<BPrsVTag>& late = tags.V1({{"executionOrder", "6"}, {"outLevel", "0.5"}});
    EXPECT_EQ(group->PrsSetValuesPreV2(late, 9, 0, 0x70, 2), 0);
    EXPECT_EQ(group->effects.Get(2), nullptr); // dropped before the slot argument applies
    for (int s = 5; s < BGroup::kNumFX; ++s)
        EXPECT_EQ(group->effects.Get(s)->effectType, BParFX::typeFilter);

    // With no execution order the search succeeds at slot 0, and only then does the last argument
    // redirect the effect to slot 6, where it replaces the filter already there.
    BChainedList<BPrsVTag>& forced = tags.V1({{"outLevel", "0.5"}});
    group->PrsSetValuesPreV2(forced, 9, 0, 0x70, 6);
    EXPECT_EQ(group->effects.Get(6)->effectType, BParFX::typeCompressor);

    // Slot arguments past the end read nothing. The loop that follows shows that neither these
    // calls nor the redirected one left a block in the slot their search had found.
    for (int bad : {8, 100}) {
        BChainedList<BPrsVTag>& out = tags.V1({{"outLevel", "0.5"}});
        EXPECT_EQ(group->PrsSetValuesPreV2(out, 10, 0, 0x70, bad), 0);
    }
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(group->effects.Get(s), nullptr);
}

TEST_F(GroupPrsTest, Version1StartCriterionSendLevelsAndSourceModeReachTheGroup)
{
    BChainedList<BPrsVTag>& crit = tags.V1({{"mode", "on_key"}});
    group->PrsSetValuesPreV2(crit, 8, 0, 0x70, 2);
    EXPECT_EQ(group->startCriteria[2].mode, 1);
    // An index outside the four criteria falls back to criterion 0; 4 is not clamped to 3, which
    // the check after the loop confirms. The mode is cleared in each pass so that the second index
    // has to prove itself.
    for (int bad : {4, -1}) {
        BChainedList<BPrsVTag>& other = tags.V1({{"mode", "cycle_random"}});
        group->PrsSetValuesPreV2(other, 8, 0, 0x70, bad);
        EXPECT_EQ(group->startCriteria[0].mode, 4);
        group->startCriteria[0].mode = 0;
    }
    EXPECT_EQ(group->startCriteria[3].mode, 0);

    BChainedList<BPrsVTag>& sends = tags.V1({{"reverb", "0.5"}});
    EXPECT_EQ(group->PrsSetValuesPreV2(sends, 1, 0, 0x70, -1), 1);
    EXPECT_FLOAT_EQ(group->sendLevels.levels[4], 0.5f);

    // Kind 4 still reports both tags as handled, although their names stand for nothing the test
    // looks up in the group.
    BChainedList<BPrsVTag>& unused = tags.V1({{"a", "1"}, {"b", "2"}});
    EXPECT_EQ(group->PrsSetValuesPreV2(unused, 4, 0, 0x70, -1), 2);

    // Without an engine there is no rate: old grain lengths are not converted.
    BChainedList<BPrsVTag>& src = tags.V1({{"type", "time_machine"}, {"grainLength", "50"}});
    EXPECT_EQ(group->PrsSetValuesPreV2(src, 7, 0, 0x5F, -1), 2);
    EXPECT_EQ(group->srcMode.mode, 3);
    EXPECT_FLOAT_EQ(group->srcMode.grainLength, 50.0f);
}

TEST_F(GroupOutputTest, SourceModeConvertsGrainLengthWithTheEngineRate)
{
    engine->sampleRate = 44100.0f;
    BChainedList<BPrsVTag>& src = tags.V1({{"grainLength", "441"}});
    // At version 0x5F the grain length is a number of samples and becomes milliseconds: 441 /
    // 44100 * 1000 = 10. The rate is set on the engine first because the conversion takes it from
    // there.
    group->PrsSetValuesPreV2(src, 7, 0, 0x5F, -1);
    EXPECT_FLOAT_EQ(group->srcMode.grainLength, 10.0f);
}

TEST_F(GroupPrsTest, ModulatorIndexesOutOfRangeReadNothing)
{
    BString cls("LFO");
    BString sub("");
    // The values sit just outside each range: 0 to 15 for internal modulators, 0 to 31 for
    // external ones and 0 to 31 for tables. A refused index must not create a block either, which
    // the two loops at the end check.
    for (int bad : {-1, 16}) {
        BChainedList<BPrsVTag>& list = tags.V1({{"frequency", "2"}});
        EXPECT_EQ(group->PrsSetIntModPreV2(list, bad, cls, sub, 0x101, 0x70), 0);
    }
    for (int bad : {-1, 32}) {
        BChainedList<BPrsVTag>& list = tags.V1({{"source", "velocity"}});
        EXPECT_EQ(group->PrsSetExtModPreV2(list, bad, 0x101), 0);
    }
    for (int bad : {-1, 32, 48}) {
        BChainedList<BPrsVTag>& list = tags.V1({{"t0", "1"}});
        EXPECT_EQ(group->PrsSetModTablePreV2(list, bad, 0), 0);
    }
    for (int i = 0; i < BGroup::kNumIntMods; ++i)
        EXPECT_EQ(group->intMods.Get(i), nullptr);
    for (int i = 0; i < BGroup::kNumExtMods; ++i)
        EXPECT_EQ(group->extMods.Get(i), nullptr);
}

TEST_F(GroupPrsTest, TableIndexesStopAtThirtyOne)
{
    // External modulators 15 and 16 both in use; only the first has an older-format table index.
    for (int e : {15, 16}) {
        BParExternalMod* mod = group->extMods.Create(e);
        ASSERT_NE(mod, nullptr);
        mod->source = BExternalModSource::velocity;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = 6;
    }
    BChainedList<BPrsVTag>& list = tags.V1({{"t0", "0"}, {"t4", "1"}});
    // Table indexes 0 to 15 belong to the internal modulators and 16 to 31 to the external ones,
    // so 31 is external modulator 15. Index 32 would be external modulator 16, which is in use
    // here but has no index in this format.
    EXPECT_EQ(group->PrsSetModTablePreV2(list, 31, 0), 2);
    EXPECT_NE(group->extMods.Get(15)->targetList.targets[0].table, nullptr);
    EXPECT_EQ(group->PrsSetModTablePreV2(list, 32, 0), 0);
    EXPECT_EQ(group->extMods.Get(16)->targetList.targets[0].table, nullptr);
}

TEST_F(GroupPrsTest, ModulatorsAreCreatedResetAndRead)
{
    BString cls("LFO");
    BString sub("sine");
    BChainedList<BPrsVTag>& lfo = tags.V1({{"frequency", "2.5"}, {"bypass", "yes"}});
    // 15 is the last internal index. The fifth argument, 0x100, becomes the modulator's own
    // version; the group's 0x70 does not.
    EXPECT_EQ(group->PrsSetIntModPreV2(lfo, 15, cls, sub, 0x100, 0x70), 2);
    BParInternalMod* mod = group->intMods.Get(15);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->kind, BParInternalMod::kindLFO);
    EXPECT_EQ(mod->version, 0x100);
    EXPECT_FLOAT_EQ(mod->lfoFrequency, 2.5f);
    EXPECT_TRUE(mod->bypass);

    // An existing block is reset before it is read again.
    BChainedList<BPrsVTag>& again = tags.V1({});
    group->PrsSetIntModPreV2(again, 15, cls, sub, 0x100, 0x70);
    EXPECT_FALSE(group->intMods.Get(15)->bypass);
    EXPECT_FLOAT_EQ(group->intMods.Get(15)->lfoFrequency, 0.0f);

    // MIDI controller numbers end at 127. With 131 the modulator does not keep a half-valid
    // source: it falls back to the constant source and controller 0.
    BChainedList<BPrsVTag>& ext = tags.V1({{"source", "midiCC"}, {"ccNumber", "131"}});
    group->PrsSetExtModPreV2(ext, 31, 0x101);
    BParExternalMod* em = group->extMods.Get(31);
    ASSERT_NE(em, nullptr);
    EXPECT_EQ(em->source, BExternalModSource::constant);
    EXPECT_EQ(em->ccNumber, 0);
}

TEST_F(GroupPrsTest, ModulationTablesNeedAModulatorInUse)
{
    // Internal modulator 0 in use: a kind and a target.
    BParInternalMod* in = group->intMods.Create(0);
    in->kind = BParInternalMod::kindLFO;
    in->targetList.count = 1;
    in->targetList.targets[0].targetId = 2;
    // External modulator 1 (index 17) in use with a pitch-bend source: bipolar.
    BParExternalMod* pb = group->extMods.Create(1);
    pb->source = BExternalModSource::pitchBend;
    pb->targetList.count = 1;
    pb->targetList.targets[0].targetId = 6;
    // External modulator 2 (index 18) without a source: not in use.
    BParExternalMod* idle = group->extMods.Create(2);
    idle->targetList.count = 1;
    idle->targetList.targets[0].targetId = 6;

    // Only steps 0 and 4 are given, and those between are interpolated: step 2 is 0 + (1 - 0) * 2
    // / 4 = 0.5. The same list is read several times below, so reading must leave it intact.
    BChainedList<BPrsVTag>& list = tags.V1({{"t0", "0"}, {"t4", "1"}});
    EXPECT_EQ(group->PrsSetModTablePreV2(list, 0, 0), 2);
    ASSERT_NE(in->targetList.targets[0].table, nullptr);
    EXPECT_FLOAT_EQ(in->targetList.targets[0].table->steps[2], 0.5f);

    EXPECT_EQ(group->PrsSetModTablePreV2(list, 17, 0), 2);
    ASSERT_NE(pb->targetList.targets[0].table, nullptr);
    // For a bipolar source the stored values are mapped to 0.5 + v / 2, which puts the old zero in
    // the middle: 0 becomes 0.5 and 1 stays 1.0.
    EXPECT_FLOAT_EQ(pb->targetList.targets[0].table->steps[0], 0.5f);
    EXPECT_FLOAT_EQ(pb->targetList.targets[0].table->steps[4], 1.0f);

    // A target alone is not enough. Without a source the modulator counts as idle, so no tag is
    // read and no table is allocated.
    EXPECT_EQ(group->PrsSetModTablePreV2(list, 18, 0), 0);
    EXPECT_EQ(idle->targetList.targets[0].table, nullptr);
    EXPECT_EQ(group->PrsSetModTablePreV2(list, 5, 0), 0); // no block at all
}
