#include "Engine/Model/BProgram.h"

#include "Core/BLibrary.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BProgramContainer.h"
#include "../EngineTestFixture.h"
#include "TagLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using tessora::test::TagListBuilder;

// An engine whose slot 0 holds one instrument; the multi has two stereo and two mono outputs.
class BProgramPrsPreV2Test : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        ASSERT_NE(program->mainBus, nullptr);
        setOutputs(2, 2);
    }

    void setOutputs(int stereo, int mono)
    {
        BOutputConfiguration& config = outputs();
        config.numStereoOutputs = stereo;
        config.numMonoOutputs = mono;
        config.initializeSimpleConfOut();
    }
    BOutputConfiguration& outputs() { return engine->GetBank()->outputConfiguration; }
    BProgramContainer& slot() { return *engine->GetContainer(0); }

    int readParameters(TagListBuilder::Pairs pairs, std::uint16_t version)
    {
        return program->PrsSetParametersPreV2(tags.V1(pairs), version);
    }
    int readEffect(TagListBuilder::Pairs pairs, int oldType, int slotArg = -1, bool intoMainBus = false)
    {
        return program->PrsSetValuesPreV2(tags.V1(pairs), oldType, 0, 0x50, 0, slotArg, intoMainBus);
    }
    BParFX* mainFX(int s) { return program->mainBus->fxParams.Get(s); }
    BGroup* addGroup()
    {
        program->groups.push_back(BPoolNew<BGroup>());
        return program->groups.back();
    }

    TagListBuilder tags;
};

TEST_F(BProgramPrsPreV2Test, OldPanIsRescaledUpToVersion95)
{
    readParameters({{"masterPan", "0.75"}}, 95);
    EXPECT_FLOAT_EQ(program->pan, 0.5f);
    readParameters({{"masterPan", "0.75"}}, 96);
    EXPECT_FLOAT_EQ(program->pan, 0.75f);
}

TEST_F(BProgramPrsPreV2Test, ReadsTheInstrumentParameters)
{
    EXPECT_EQ(readParameters({{"uiInfo.m_iRows", "4"},
                              {"tPlayerKnobLabel_3", "x"},
                              {"masterVolume", "0.25"},
                              {"masterTune", "1.5"},
                              {"transpose", "-2"},
                              {"lowKey", "10"},
                              {"highVelocity", "90"},
                              {"activeGroupIdx", "2"},
                              {"muteMode", "solo_above_mute"}},
                             96),
              0);
    EXPECT_EQ(program->uiInfo.kettlorNumRowsVisible, 4);
    EXPECT_FLOAT_EQ(program->volume, 0.25f);
    EXPECT_FLOAT_EQ(program->tune, 1.5f);
    EXPECT_EQ(program->transpose, -2);
    EXPECT_EQ(program->lowKey, 10);
    EXPECT_EQ(program->highVelocity, 90);
    EXPECT_EQ(program->uiInfo.activeGroupIdx, 2);
    EXPECT_TRUE(program->legacySoloMode);
    EXPECT_FALSE(program->legacyMuteMode);
    EXPECT_EQ(program->cc7MaxVolume, 12);

    readParameters({{"muteMode", "mute"}}, 96);
    EXPECT_FALSE(program->legacySoloMode);
    EXPECT_TRUE(program->legacyMuteMode);
}

// Outputs and partition indexes both come from the file; the search never leaves the leading
// partitions in use and falls back to partition 0.
TEST_F(BProgramPrsPreV2Test, TheOldOutputSelectsTheSlotsPartition)
{
    struct Row {
        const char* name;
        const char* output;
        std::uint16_t version;
        int stereo, mono;
        int partition;
    };
    const Row rows[] = {
        {"second mono", "65", 95, 2, 2, 3},
        {"second mono without mono outputs", "65", 95, 4, 0, 0},
        {"second stereo", "1", 95, 2, 2, 1},
        {"negative counts as 0", "-5", 95, 2, 2, 0},
        {"huge number", "2147483647", 95, 2, 2, 0},
        {"mask form", "65537", 96, 2, 2, 3},
        {"mask form past the partitions", "131077", 96, 2, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setOutputs(row.stereo, row.mono);
        slot().outputPartition = 7;
        readParameters({{"output", row.output}}, row.version);
        EXPECT_EQ(slot().outputPartition, row.partition);
    }
}

TEST_F(BProgramPrsPreV2Test, ThePartitionSearchEndsAtTheFirstEmptyPartition)
{
    setOutputs(1, 2);
    outputs().SetPartitionChannels(1, 0); // a mono partition beyond the gap is not reachable
    readParameters({{"output", "65"}}, 95);
    EXPECT_EQ(slot().outputPartition, 0);
    EXPECT_EQ(outputs().FindPartitionByChannelsAndOrdinal(1, 1), 0);

    // All 128 partitions mono: the last is reachable, one more is not.
    for (int p = 0; p < BOutputConfiguration::kMaxPartitions; ++p)
        outputs().SetPartitionChannels(p, 1);
    readParameters({{"output", "191"}}, 95);
    EXPECT_EQ(slot().outputPartition, 127);
    readParameters({{"output", "192"}}, 95);
    EXPECT_EQ(slot().outputPartition, 0);
}

TEST_F(BProgramPrsPreV2Test, TheOldMidiChannelIsClampedForTheSlot)
{
    struct Row {
        const char* value;
        int channel;
    };
    // 65541 would wrap to channel 5 in 16 bits.
    const Row rows[] = {{"5", 5}, {"-3", 0}, {"100", 64}, {"65541", 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        readParameters({{"midiChannel", row.value}}, 96);
        EXPECT_EQ(engine->GetBank()->midiChannels[0], row.channel);
    }
    engine->instrumentReplacing = true;
    readParameters({{"midiChannel", "9"}}, 96);
    EXPECT_EQ(engine->GetBank()->midiChannels[0], 64);
    EXPECT_EQ(program->legacyMidiChannel, 9);
    engine->instrumentReplacing = false;
}

class FingerprintHooks {
public:
    FingerprintHooks() : m_products(BLibrary::s_pGetPIDT1LegacyLibrary), m_lookup(BLibrary::s_pLookupExact)
    {
        BLibrary::s_pGetPIDT1LegacyLibrary = [](std::uint32_t fingerprint) {
            return fingerprint == 0x5A5A ? std::vector<std::uint32_t>{111, 222} : std::vector<std::uint32_t>{};
        };
        BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
            return id == 222 && key == 0 ? &installed() : nullptr;
        };
    }
    ~FingerprintHooks()
    {
        BLibrary::s_pGetPIDT1LegacyLibrary = m_products;
        BLibrary::s_pLookupExact = m_lookup;
    }

private:
    struct Installed : BLibrary {
        std::string getName() const override { return "installed"; }
        BFileName getBasePath() const override { return {}; }
    };
    static Installed& installed()
    {
        static Installed library;
        return library;
    }
    BLibrary::LegacyProductLookup m_products;
    BLibrary::LookupExact m_lookup;
};

TEST_F(BProgramPrsPreV2Test, AFingerprintBecomesTheFirstInstalledProduct)
{
    FingerprintHooks hooks;
    readParameters({{"fingerPrint", "23130"}}, 96); // 0x5A5A
    EXPECT_EQ(program->libraryID, 222u);
    EXPECT_EQ(program->secondLibraryID, 0u);
    EXPECT_NE(program->loadingFlags & 0x20u, 0u);

    program->ResetParameters();
    readParameters({{"fingerPrint", "77"}}, 96);
    EXPECT_EQ(program->libraryID, 0u);
    EXPECT_EQ(program->secondLibraryID, 77u);
    EXPECT_EQ(program->loadingFlags & 0x20u, 0u);
}

TEST_F(BProgramPrsPreV2Test, OldInsertEffectsFillTheMainBusFromTheirExecutionOrder)
{
    readEffect({{"executionOrder", "3"}, {"outLevel", "0.5"}, {"bypass", "yes"}}, 11);
    readEffect({{"executionOrder", "3"}}, 9);
    ASSERT_NE(mainFX(2), nullptr);
    ASSERT_NE(mainFX(3), nullptr);
    EXPECT_EQ(mainFX(2)->effectType, BParFX::typeLoFi);
    EXPECT_FLOAT_EQ(mainFX(2)->outputLevel, 0.5f);
    EXPECT_TRUE(mainFX(2)->bypass);
    EXPECT_EQ(mainFX(3)->effectType, BParFX::typeCompressor);
    EXPECT_FLOAT_EQ(mainFX(3)->outputLevel, 1.0f);
    EXPECT_FALSE(mainFX(3)->bypass);
    EXPECT_EQ(mainFX(0), nullptr);
}

TEST_F(BProgramPrsPreV2Test, MapsEveryOldTypeToItsEffect)
{
    const std::pair<int, int> rows[] = {{6, 8},  {9, 2},   {10, 4},  {11, 9},  {12, 7},  {13, 10},
                                        {14, 11}, {15, 8}, {16, 44}, {17, 39}, {18, 38}, {19, 37}, {20, 40}};
    for (const auto& [oldType, newType] : rows) {
        SCOPED_TRACE(oldType);
        readEffect({}, oldType, 5, true);
        ASSERT_NE(mainFX(5), nullptr);
        EXPECT_EQ(mainFX(5)->effectType, newType);
    }
    readEffect({}, 7, 6, true);
    EXPECT_EQ(mainFX(6), nullptr);
}

TEST_F(BProgramPrsPreV2Test, AnInsertEffectWithoutAFreeSlotOrWithASlotPastTheBusIsDropped)
{
    for (int s = 0; s < 8; ++s)
        readEffect({}, 9, s);
    readEffect({{"outLevel", "0.25"}}, 11);
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(mainFX(s)->effectType, BParFX::typeCompressor) << s;

    program->mainBus->fxParams.ClearAll();
    readEffect({}, 11, 8);
    readEffect({}, 20, 12);
    EXPECT_EQ(program->mainBus->fxParams.CountPresent(), 0);
    EXPECT_EQ(program->sendFXPars.CountPresent(), 0);
}

TEST_F(BProgramPrsPreV2Test, AnOldReverbGoesToSlot4OfTheSendsOrOfTheMainBus)
{
    readEffect({{"returnLevel", "0.5"}}, 20);
    ASSERT_NE(program->sendFXPars.Get(4), nullptr);
    EXPECT_EQ(program->sendFXPars.Get(4)->effectType, BParFX::typeReverb);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(4)->outputLevel, 0.5f);
    EXPECT_EQ(mainFX(4), nullptr);

    readEffect({{"bypass", "yes"}}, 20, -1, true);
    ASSERT_NE(mainFX(4), nullptr);
    EXPECT_EQ(mainFX(4)->effectType, BParFX::typeReverb);
    EXPECT_TRUE(mainFX(4)->bypass);
}

TEST_F(BProgramPrsPreV2Test, GroupOutputsAreResolvedOnlyWhenTheInstrumentHasNone)
{
    BGroup* a = program->groups[0];
    BGroup* b = addGroup();
    a->legacyOutputNumber = 65;
    b->legacyOutputNumber = 1;

    program->legacyOutput = 0;
    program->CheckGroupOutputPreV2(-1);
    EXPECT_EQ(a->output, -1);

    program->legacyOutput = -1;
    program->CheckGroupOutputPreV2(1);
    EXPECT_EQ(a->output, -1);
    EXPECT_EQ(b->output, 1);
    program->CheckGroupOutputPreV2(-1);
    EXPECT_EQ(a->output, 3);
    program->CheckGroupOutputPreV2(5); // no such group
}

TEST(BParFXSendLevelsTest, LevelsMatchWithinOneMillionth)
{
    struct Row {
        float delta;
        bool match;
    };
    const Row rows[] = {{0.0f, true}, {5e-7f, true}, {2e-6f, false}, {0.01f, false},
                        {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Row& row : rows) {
        for (int level = 0; level < BParFXSendLevels::kNumLevels; level += 12) {
            SCOPED_TRACE(::testing::Message() << row.delta << " at " << level);
            BParFXSendLevels a;
            BParFXSendLevels b;
            b.levels[level] += row.delta;
            b.version = 3;
            EXPECT_EQ(a.LevelsMatch(b), row.match);
        }
    }
}

TEST_F(BProgramPrsPreV2Test, SendLevelsMoveToTheMainBusWhenAllGroupsAgree)
{
    addGroup();
    addGroup();
    for (BGroup* g : program->groups)
        g->sendLevels.levels[2] = 0.25f;
    program->AdaptPreV2SendLevels();
    ASSERT_NE(mainFX(7), nullptr);
    EXPECT_EQ(mainFX(7)->effectType, BParFX::typeSendLevels);
    EXPECT_FLOAT_EQ(mainFX(7)->sendLevels.levels[2], 0.25f);
    for (BGroup* g : program->groups)
        EXPECT_EQ(g->effects.Get(7), nullptr);
}

TEST_F(BProgramPrsPreV2Test, SendLevelsStayWithTheGroupsWhenTheyDifferOrAreModulated)
{
    struct Row {
        const char* name;
        bool differ;
        bool modulated;
    };
    const Row rows[] = {{"one level differs", true, false}, {"a send level is modulated", false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->ResetParameters();
        program->mainBus->fxParams.ClearAll();
        for (int i = 0; i < 3; ++i)
            addGroup();
        BGroup* last = program->groups[2];
        if (row.differ)
            last->sendLevels.levels[9] += 0.01f;
        if (row.modulated) {
            BParInternalMod* lfo = last->intMods.Create(0);
            lfo->kind = BParInternalMod::kindLFO;
            lfo->targetList.count = 1;
            lfo->targetList.targets[0].targetId = 103; // first send level
        }
        // An effect already in slot 7 keeps its values.
        BParFX* existing = program->groups[1]->effects.Create(7);
        existing->effectType = BParFX::typeCompressor;
        existing->bypass = true;

        program->AdaptPreV2SendLevels();
        EXPECT_EQ(mainFX(7), nullptr);
        for (BGroup* g : program->groups) {
            ASSERT_NE(g->effects.Get(7), nullptr);
            EXPECT_EQ(g->effects.Get(7)->effectType, BParFX::typeSendLevels);
            EXPECT_TRUE(g->effects.Get(7)->sendLevels.LevelsMatch(g->sendLevels));
        }
        EXPECT_TRUE(program->groups[1]->effects.Get(7)->bypass);
    }
}

TEST_F(BProgramPrsPreV2Test, LoFiSampleRatesScaleToTheEngineRate)
{
    engine->sampleRate = 48000.0f;
    readEffect({}, 11, 0);
    readEffect({}, 9, 1);
    mainFX(0)->lofi.downSample = 0.3f;
    mainFX(1)->lofi.downSample = 0.3f;
    program->AdaptLoFiDownsampleRatePreV2();
    EXPECT_NEAR(mainFX(0)->lofi.downSample, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(mainFX(1)->lofi.downSample, 0.3f);
}

BParInternalMod* addLFO(BGroup* group, int slotIdx, int target, int classId = -1)
{
    BParInternalMod* mod = group->intMods.Create(slotIdx);
    mod->kind = BParInternalMod::kindLFO;
    mod->classId = classId;
    mod->targetList.count = 1;
    mod->targetList.targets[0].targetId = target;
    return mod;
}

TEST_F(BProgramPrsPreV2Test, MatchingModulatorsOfAllGroupsShareOneNewClassId)
{
    BGroup* a = program->groups[0];
    BGroup* b = addGroup();
    BParInternalMod* lfoA = addLFO(a, 0, 20);
    BParInternalMod* lfoB = addLFO(b, 3, 20);
    BParInternalMod* other = addLFO(b, 4, 21);
    BParInternalMod* inactive = addLFO(b, 5, 0);
    BParInternalMod* named = addLFO(a, 6, 30, 4);
    BParExternalMod* velocity = b->extMods.Create(2);
    velocity->source = BExternalModSource::velocity;
    velocity->targetList.count = 1;
    velocity->targetList.targets[0].targetId = 20;
    BParExternalMod* velocityC = addGroup()->extMods.Create(5);
    velocityC->source = BExternalModSource::velocity;
    velocityC->targetList.count = 1;
    velocityC->targetList.targets[0].targetId = 20;

    EXPECT_EQ(program->GetFirstUniqueModClassID(), 5);
    program->AdaptModClassIDsPreT3();
    EXPECT_EQ(lfoA->classId, 5);
    EXPECT_EQ(lfoB->classId, 5);
    EXPECT_EQ(other->classId, 6);
    EXPECT_EQ(velocity->classId, 7);
    EXPECT_EQ(velocityC->classId, 7); // external twins share one too
    EXPECT_EQ(inactive->classId, -1);
    EXPECT_EQ(named->classId, 4);
}

} // namespace
