// A song-tempo change rebuilds exactly the templates that hold tempo-synchronised values: the
// groups that have one, the instrument's insert chain with the insert buses its groups feed and
// its send effects when those have one, and the output partitions once. A rebuild shows as a
// parameter edit that reached its template: every template is built first, then its parameter
// set is switched to bypass without a rebuild, and only a rebuilt template carries the flag.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr int kNumGroups = 2;
constexpr int kRoutedBus = 2;
constexpr int kIdleBus = 5;
constexpr int kVolumeTarget = 1;

class BEngineSongTempoTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        while (program->GetNumGroups() < kNumGroups)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        // Group 1 feeds insert bus 2; nothing feeds bus 5.
        group(1).output = BGroup::kInsertBusOutputBase + kRoutedBus;
        program->UpdateGroupRouting();
        ASSERT_NE(program->activeBuses & (1u << kRoutedBus), 0u);

        for (int g = 0; g < kNumGroups; ++g)
            put(group(g).effects, 0, BParFX::typeCompressor);
        for (BInsertBus* bus : buses())
            put(bus->fxParams, 0, BParFX::typeCompressor);
        put(program->sendFXPars, 0, BParFX::typeDelay);
    }

    BGroup& group(int g) { return *program->GetGroup(g); }
    BOutputConfiguration& outputs() { return engine->GetBank()->outputConfiguration; }

    template <class Slots>
    static BParFX& put(Slots& slots, int slot, int type)
    {
        BParFX* fx = slots.Get(slot);
        if (fx == nullptr)
            fx = slots.Create(slot);
        fx->effectType = type;
        return *fx;
    }

    static void sync(BNoteValue& note) { note.synchronised = true; }

    void syncLFO(int g)
    {
        BParInternalMod* mod = group(g).intMods.Create(0);
        ASSERT_NE(mod, nullptr);
        mod->kind = BParInternalMod::kindLFO;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = kVolumeTarget;
        sync(mod->lfoFreqNote);
    }

    // Every template built from its parameter set, then every set switched to bypass unseen.
    void buildThenEdit()
    {
        setBypass(false);
        for (int g = 0; g < kNumGroups; ++g)
            group(g).UpdateTemplates(false, true, false, false);
        for (BInsertBus* bus : buses())
            bus->UpdateTemplatesFX(true, false, true, -1, false);
        program->UpdateTemplatesSFX(true, false, false, -1);
        engine->GetBank()->UpdateTemplates(true, true, false, -1, -1, true);
        ASSERT_FALSE(groupRebuilt(0));
        ASSERT_FALSE(busRebuilt(program->GetMainBus()));
        ASSERT_FALSE(sendRebuilt());

        setBypass(true);
    }
    void setBypass(bool on)
    {
        for (int g = 0; g < kNumGroups; ++g)
            group(g).effects.Get(0)->bypass = on;
        for (BInsertBus* bus : buses())
            bus->fxParams.Get(0)->bypass = on;
        program->sendFXPars.Get(0)->bypass = on;
        for (auto& partition : outputs().partitions)
            for (BParFX& fx : partition.fx)
                fx.bypass = on;
    }

    static bool bypassed(const BSoundObj* object)
    {
        const auto* effect = dynamic_cast<const BEffectBase*>(object);
        return effect != nullptr && effect->bypass;
    }
    bool groupRebuilt(int g) { return bypassed(group(g).fxTemplates[0].object); }
    static bool busRebuilt(const BInsertBus* bus) { return bypassed(bus->templateObjects[0].object); }
    bool sendRebuilt() { return bypassed(program->sendFX[0].effect); }
    bool partitionRebuilt(int p) { return bypassed(outputs().partitions[p].templateObjects[0].object); }

    std::array<BInsertBus*, 4> buses()
    {
        return {program->GetMainBus(), program->GetMasterFXBus(), program->GetInsertBus(kRoutedBus),
                program->GetInsertBus(kIdleBus)};
    }
};

} // namespace

// Only a group's own synced LFO: that group is rebuilt at the new tempo, the other group, the
// chains and the send effects are not.
TEST_F(BEngineSongTempoTest, SyncedLFORebuildsItsGroupOnly)
{
    syncLFO(0);
    buildThenEdit();
    const std::uint32_t before = engine->songTempoChanges.load();
    engine->SongTempoChanged();
    EXPECT_EQ(engine->songTempoChanges.load(), before + 1);
    EXPECT_TRUE(groupRebuilt(0));
    EXPECT_FALSE(groupRebuilt(1)) << "nothing of group 1 follows the tempo";
    for (BInsertBus* bus : buses())
        EXPECT_FALSE(busRebuilt(bus));
    EXPECT_FALSE(sendRebuilt());
}

// A synced send delay alone: no group; the insert chain, the bus a group feeds and the send
// effects are rebuilt; an unfed bus and the output chain are not.
TEST_F(BEngineSongTempoTest, SyncedSendDelayRebuildsChainRoutedBusesAndSends)
{
    sync(program->sendFXPars.Get(0)->delay.noteValue_time);
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(groupRebuilt(0));
    EXPECT_FALSE(groupRebuilt(1));
    EXPECT_TRUE(busRebuilt(program->GetMainBus())) << "the insert chain";
    EXPECT_TRUE(busRebuilt(program->GetInsertBus(kRoutedBus)));
    EXPECT_FALSE(busRebuilt(program->GetInsertBus(kIdleBus))) << "no group feeds it";
    EXPECT_FALSE(busRebuilt(program->GetMasterFXBus())) << "the output chain is never rebuilt here";
    EXPECT_TRUE(sendRebuilt());
}

// Which single setting makes the program follow the tempo at all: a speed locked to the zones
// counts (its group rebuilt at every change), a synced effect of a numbered insert bus does not,
// nor does a synced value of a modulator out of use.
TEST_F(BEngineSongTempoTest, WhatCountsAsFollowingTheTempo)
{
    group(1).srcMode.zoneLockedSpeed = true;
    buildThenEdit();
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);
        group(1).effects.Get(0)->bypass = change == 0;
        engine->SongTempoChanged();
        EXPECT_EQ(groupRebuilt(1), change == 0) << "the group takes the edit at every change";
        EXPECT_FALSE(groupRebuilt(0));
        EXPECT_FALSE(sendRebuilt());
    }
    group(1).srcMode.zoneLockedSpeed = false;

    BParFX& chorus = put(program->GetInsertBus(kRoutedBus)->fxParams, 1, BParFX::typeChorus);
    sync(chorus.chorus.noteValue_speed);
    syncLFO(1);
    group(1).intMods.Get(0)->targetList.count = 0; // out of use
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(groupRebuilt(1));
    EXPECT_FALSE(busRebuilt(program->GetInsertBus(kRoutedBus))) << "insert buses rebuild with their own edits";
    EXPECT_FALSE(sendRebuilt());
}

// Output partitions: any partition in use with a synced effect brings one rebuild of all
// partitions; a synced effect in a partition without channels brings none.
TEST_F(BEngineSongTempoTest, SyncedPartitionEffectsRebuildThePartitions)
{
    auto& parts = outputs().partitions;
    parts[0].numChannels = 2;
    parts[1].numChannels = 2;
    int unused = 2;
    while (unused < BOutputConfiguration::kMaxPartitions && parts[unused].numChannels > 0)
        ++unused;
    ASSERT_LT(unused, BOutputConfiguration::kMaxPartitions);
    parts[0].fx[0].effectType = BParFX::typeCompressor;
    parts[1].fx[0].effectType = BParFX::typeCompressor;
    parts[unused].fx[0].effectType = BParFX::typeDelay;
    sync(parts[unused].fx[0].delay.noteValue_time);
    EXPECT_TRUE(parts[unused].AnyNoteValuesActive());
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(partitionRebuilt(0)) << "a partition without channels counts for nothing";

    for (int p : {0, 1}) {
        parts[p].fx[1].effectType = BParFX::typeDelay;
        sync(parts[p].fx[1].delay.noteValue_time);
    }
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_TRUE(partitionRebuilt(0));
    EXPECT_TRUE(partitionRebuilt(1));
    EXPECT_FALSE(groupRebuilt(0)) << "the partitions alone";
    EXPECT_FALSE(busRebuilt(program->GetMainBus()));
}
