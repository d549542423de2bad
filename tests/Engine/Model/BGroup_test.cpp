/*
 * Checks a group's defaults, reset, channel naming, routing, templates and note counters by
 * setting fields directly and reading them back. Two sets of slots appear side by side: parameter
 * blocks (effects, intMods, extMods) and the live template objects in fxTemplates and
 * modTemplates, which UpdateSampleRate can build from those blocks. Blocks and pool-built groups
 * take their memory from one global pool, so the fixture sets it up before the first test and the
 * reset test can compare byte counts.
 */
#include "Engine/Model/BGroup.h"

#include "Core/BPoolMem.h"
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSurroundPanner.h"

#include <gtest/gtest.h>

#include <string>

#include "../MultiTestPool.h"

namespace {

class GroupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }
    // A surround panner template in slot `slot` with `outputs` output channels.
    static void addPanner(BGroup& g, int slot, int outputs) {
        // The template is filled by hand, without a parameter block. A fatal assertion returns
        // from this helper alone, so the calling test carries on after a failed creation.
        auto* p = g.fxTemplates[slot].Create<BEffectSurroundPanner>();
        ASSERT_NE(p, nullptr);
        p->classId = BGroup::kSurroundPannerClassId;
        p->SetNumChannelsOut(outputs);
        g.fxTemplates[slot].active = true;
    }
};

} // namespace

TEST_F(GroupTest, NewGroupHasItsDefaults) {
    BGroup* g = BPoolNew<BGroup>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetName(), "default group");
    EXPECT_STREQ(g->nameCopy.c_str(), "default group");
    EXPECT_FLOAT_EQ(g->volume, 0.5f);
    EXPECT_FLOAT_EQ(g->pan, 0.0f);
    EXPECT_FLOAT_EQ(g->tune, 1.0f);
    EXPECT_EQ(g->midiChannel, -1);
    EXPECT_EQ(g->output, -1);
    EXPECT_EQ(g->voiceGroup, -1);
    EXPECT_EQ(g->interpolationQuality, 0);
    EXPECT_TRUE(g->keyTracking);
    EXPECT_TRUE(g->releaseTriggerNoteMonophonic);
    EXPECT_EQ(g->effects.CountPresent() + g->intMods.CountPresent() + g->extMods.CountPresent(), 0);
    EXPECT_EQ(g->automation.Count(), 0);
    EXPECT_EQ(g->version, 149);
    ASSERT_EQ(g->scriptTexts.size(), 1u);
    EXPECT_EQ(g->scriptTexts[0].size(), 91u);
    EXPECT_EQ(g->fxSplitPoint, 6);
    EXPECT_EQ(g->referenceZoneIdx, -1);
    EXPECT_EQ(g->srcMode.version, 0x104);
    EXPECT_EQ(g->srcMode.transientSize, 2048);
    EXPECT_EQ(g->startCriteria[3].keyLow, 24);
    EXPECT_EQ(g->sendLevels.version, 81);
    // Unset entries in the execution order are -1, because 0 would already name a modulator.
    for (int m = 0; m < BGroup::kNumMods; ++m)
        EXPECT_EQ(g->m_modExecOrder[m], -1);
    BPoolDelete(g);
}

TEST_F(GroupTest, ResetFreesBlocksAndKeepsIdentityAndEditorState) {
    BPoolMem* pool = BPoolMem::globalPoolMem;
    const auto before = pool->GetBytesInUse();
    BGroup* g = BPoolNew<BGroup>();
    ASSERT_NE(g, nullptr);
    // Two baselines are needed: the group itself lives in the pool, so a reset must return to this
    // figure, while deletion must return to the lower one taken before construction.
    const auto afterConstruction = pool->GetBytesInUse();
    const auto id = g->id;
    ASSERT_NE(g->effects.Create(0), nullptr);
    ASSERT_NE(g->intMods.Create(15), nullptr);
    ASSERT_NE(g->extMods.Create(31), nullptr);
    ASSERT_NE(g->automation.Append(), nullptr);
    g->drumCellRow = 3;
    g->selectedForEdit = false;
    g->zoneCount = 7;
    g->dynamics.values[5] = 2.0f;
    g->routing.Get(2)->Set(0, 0, 4);
    g->routing.routingGiven = true;
    g->volume = 0.9f;
    g->SetName("drums");
    // Guards the comparison after the reset: had the blocks taken no pool memory, equal byte
    // counts would prove nothing.
    ASSERT_GT(pool->GetBytesInUse(), afterConstruction);

    g->ResetParameters();
    EXPECT_EQ(pool->GetBytesInUse(), afterConstruction) << "every block went back to the pool";
    // The id, drum cell row, edit selection, zone count and dynamics values survive the reset;
    // routing, volume, name and blocks go back to the state of a new group.
    EXPECT_EQ(g->id, id);
    EXPECT_EQ(g->drumCellRow, 3);
    EXPECT_FALSE(g->selectedForEdit);
    EXPECT_EQ(g->zoneCount, 7);
    EXPECT_FLOAT_EQ(g->dynamics.values[5], 2.0f);
    EXPECT_EQ(g->routing.Get(2)->Get(0, 0), 0);
    EXPECT_FALSE(g->routing.routingGiven);
    EXPECT_FLOAT_EQ(g->volume, 0.5f);
    EXPECT_EQ(g->GetName(), "default group");
    EXPECT_EQ(g->effects.Get(0), nullptr);

    // A block is left in place on purpose, so that deletion has to free it without a reset
    // beforehand.
    g->effects.Create(3);
    BPoolDelete(g);
    EXPECT_EQ(pool->GetBytesInUse(), before) << "destruction frees the group's blocks";
}

TEST_F(GroupTest, ChannelCountAndRolesFollowThePanners) {
    BGroup g;
    g.baseChannelCount = 2;
    EXPECT_EQ(g.GetNumChannelsOut(), 2);
    EXPECT_STREQ(g.GetChannelRole(1), "R");
    addPanner(g, 3, 6);
    addPanner(g, 5, 4);
    // Slot 3 says 6 and slot 5 says 4. The answer 4 rules out both the first panner and the
    // largest count.
    EXPECT_EQ(g.GetNumChannelsOut(), 4) << "the last panner decides";

    BGroup mono;
    mono.baseChannelCount = 1;
    EXPECT_STREQ(mono.GetChannelRole(0), "C");
    EXPECT_EQ(mono.GetChannelRole(1), nullptr);
    BGroup quad;
    quad.baseChannelCount = 4;
    EXPECT_EQ(quad.GetChannelRole(0), nullptr);

    // With a panner block the first panner's speaker preset names the channels.
    BGroup surround;
    surround.baseChannelCount = 2;
    BParFX* first = surround.effects.Create(2);
    BParFX* second = surround.effects.Create(6);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Roles are read from the parameter blocks, whereas the channel count above came from template
    // objects. The two presets differ, so the result shows which block was used.
    first->effectType = second->effectType = BParFX::typeSurroundPanner;
    first->surroundPanner.speakerSetup = 16;  // "5.1 cinema"
    second->surroundPanner.speakerSetup = 1;
    EXPECT_STREQ(surround.GetChannelRole(4), "C");
    EXPECT_STREQ(surround.GetChannelRole(5), "LF");
    EXPECT_EQ(surround.GetChannelRole(6), nullptr);
}

TEST_F(GroupTest, DefaultRoutingFeedsEachDestinationFromChannelJModM) {
    BGroup mono;
    mono.baseChannelCount = 1;
    mono.InitializeRouting();
    const auto* m2 = mono.GetRouting(2);
    EXPECT_EQ(m2->Get(0, 0), 4);
    EXPECT_EQ(m2->Get(0, 1), 4);
    for (int g = 1; g < 16; ++g)
        EXPECT_EQ(m2->Get(g, 0) + m2->Get(g, 1), 0);

    BGroup stereo;
    stereo.baseChannelCount = 2;
    stereo.InitializeRouting();
    std::string text;
    stereo.GetRouting(1)->ToASCII(text);
    // The text holds 16 digits per destination, with source 0 as the last digit. For two
    // destinations the second group ends in 40, which is source 1 feeding destination 1.
    EXPECT_EQ(text, "0000000000000004");
    stereo.GetRouting(2)->ToASCII(text);
    EXPECT_EQ(text, "00000000000000040000000000000040");
    const auto* m6 = stereo.GetRouting(6);
    for (int j = 0; j < 6; ++j) {
        // With two source channels, destinations 0, 2 and 4 take channel 0 and destinations 1, 3
        // and 5 take channel 1.
        EXPECT_EQ(m6->Get(j % 2, j), 4) << j;
        EXPECT_EQ(m6->Get(1 - j % 2, j), 0) << j;
    }

    // Routing given by a file survives; a group without channels routes nothing.
    stereo.routing.routingGiven = true;
    // A rebuild for one channel would leave source 1 at zero, as the mono group showed, so the 4
    // read below can only be the old stereo routing.
    stereo.baseChannelCount = 1;
    stereo.InitializeRouting();
    EXPECT_EQ(stereo.GetRouting(2)->Get(1, 1), 4);
    BGroup silent;
    silent.InitializeRouting();
    EXPECT_EQ(silent.GetRouting(1)->Get(0, 0), 0);
}

TEST_F(GroupTest, SoundObjectSizeAndSampleRateReachTheTemplates) {
    BEngine engine;
    engine.sampleRate = 48000.0f;
    BGroup g;
    g.SetEngineRef(&engine);
    auto* mod = g.modTemplates[0].Create<BEffectPassThrough>();
    auto* fx = g.fxTemplates[2].Create<BEffectPassThrough>();
    ASSERT_TRUE(mod && fx);
    g.modTemplates[0].active = g.fxTemplates[2].active = true;
    g.modTemplates[0].objectSize = 1000;
    g.fxTemplates[2].objectSize = 2000;
    g.UpdateSizeSoundObjects(false);
    // The two objects give 1000 + 2000 = 3000, and the total carries 128 bytes on top of that.
    EXPECT_EQ(g.sizeSoundObjects, 3128u);

    // Effect and modulator templates are rebuilt from their blocks; modulators run at rate / 32.
    g.fxTemplates[2].Clear();
    BParFX* block = g.effects.Create(2);
    ASSERT_NE(block, nullptr);
    block->effectType = BParFX::typeCompressor; // a group effect: types 29 and above only buses and sends build
    BParInternalMod* lfo = g.intMods.Create(0);
    ASSERT_NE(lfo, nullptr);
    lfo->kind = BParInternalMod::kindLFO;
    // The increment both picks the next free target entry and makes it count.
    lfo->targetList.targets[lfo->targetList.count++].targetId = BModTargetBase::targetVolume;
    g.UpdateSampleRate();
    ASSERT_NE(g.modTemplates[0].GetActive(), nullptr);
    // 48000 / 32 = 1500, while the effect below keeps the full 48000.
    EXPECT_FLOAT_EQ(g.modTemplates[0].object->GetSampleRate(), 1500.0f);
    ASSERT_NE(g.fxTemplates[2].object, nullptr);
    EXPECT_TRUE(g.fxTemplates[2].active);
    EXPECT_FLOAT_EQ(g.fxTemplates[2].object->GetSampleRate(), 48000.0f);
    EXPECT_GT(g.sizeSoundObjects, 1064u);
}

TEST_F(GroupTest, NoteCountersOnlyWhenCountingIsOn) {
    BGroup off;
    off.CountNoteOn(60);
    EXPECT_EQ(off.GetNoteCount(60), 0u);
    // The switch is read when a group is constructed: this one goes on counting after the flag is
    // off again. The flag is static, so it is put back at once for the groups that follow.
    BGroup::noteCountingEnabled = true;
    BGroup on;
    BGroup::noteCountingEnabled = false;
    on.CountNoteOn(60);
    on.CountNoteOn(60);
    // Note numbers end at 127; 128 has no counter, must not write past the array, and reads back
    // as 0.
    on.CountNoteOn(128);
    EXPECT_EQ(on.GetNoteCount(60), 2u);
    EXPECT_EQ(on.GetNoteCount(128), 0u);
}
