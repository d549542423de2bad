/*
 * Runs the engine's editing commands on a stereo instrument and reads their effect back from the
 * program, group, bus and bank objects. Many tests walk a table of rows over one shared program,
 * so a row has to undo what it did before the next one starts. Commands answer with a result code,
 * and refused ones must leave the model untouched. The later tests go on to playing: notes are
 * looked up in a table that must be refreshed after zones change, voices are counted along the
 * buses they feed, and the voice memory size is derived from the groups of the whole bank.
 */
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BGroupOutputRouting.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An engine with one stereo instrument at program index 0 (slot 0).
class BEngineCommandsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    // The routing test relies on this width: channels 0 and 1 exist, channel 2 doesn't.
    void SetUpInstrument() override { program->SetNumChannels(2); }

    // The key and velocity bounds are written after AddZone has returned. A test that plays notes
    // therefore needs the note-on table refreshed afterwards, through UpdateMIDIInEngine or a
    // command that does it, such as IO_ResetGroup.
    int addZone(int group, int lowKey, int highKey)
    {
        const int z = program->AddZone(group, nullptr);
        if (BZone* zone = program->GetZone(z)) {
            zone->lowKey = static_cast<std::int16_t>(lowKey);
            zone->highKey = static_cast<std::int16_t>(highKey);
            zone->lowVelocity = 1;
            zone->highVelocity = 127;
        }
        return z;
    }
};

constexpr int kComp = BParFX::typeCompressor;
constexpr int kFilter = BParFX::typeFilter;

// Two refusals are told apart: kErrNoObject when the addressed program doesn't exist, kErrBadIndex
// when a slot, bus, group, zone, modulator, partition or effect type is out of range.
TEST_F(BEngineCommandsTest, BadIndexesAndMissingObjectsAreRefused)
{
    BEngine& e = *engine;
    struct Row {
        const char* name;
        // The call is stored and run later in the loop, so a mismatch is reported with the name of
        // its row.
        std::function<int()> call;
        int expected;
    };
    const std::vector<Row> rows = {
        {"insert bus 16", [&] { return e.IO_InsertFXBus(0, 0, kComp, 0, 16); }, BEngine::kErrBadIndex},
        {"insert bus -2", [&] { return e.IO_InsertFXBus(0, 0, kComp, 0, -2); }, BEngine::kErrBadIndex},
        {"bus slot 8", [&] { return e.IO_InsertIFXProgram(0, 8, kComp, 0); }, BEngine::kErrBadIndex},
        {"bus effect type 47", [&] { return e.IO_InsertMFXProgram(0, 0, BParFX::typeLast + 1, 0); }, BEngine::kErrBadIndex},
        {"bus effect type 0", [&] { return e.IO_InsertIFXProgram(0, 0, BParFX::typeNone, 0); }, BEngine::kErrBadIndex},
        {"no instrument", [&] { return e.IO_InsertIFXProgram(130, 0, kComp, 0); }, BEngine::kErrNoObject},
        {"program outside", [&] { return e.IO_RemoveMFX(8192, 0); }, BEngine::kErrNoObject},
        {"remove bus slot -1", [&] { return e.IO_RemoveFXBus(0, -1, 3); }, BEngine::kErrBadIndex},
        {"group missing", [&] { return e.IO_InsertFXGroup(0, 0, kComp, 0, 1); }, BEngine::kErrBadIndex},
        {"group slot 8", [&] { return e.IO_InsertFXGroup(0, 8, kComp, 0, 0); }, BEngine::kErrBadIndex},
        {"group fx remove -1", [&] { return e.IO_RemoveFXGroup(0, 0, -1, true); }, BEngine::kErrBadIndex},
        {"int mod 16", [&] { return e.IO_RemoveIntModulator(0, 0, 16); }, BEngine::kErrBadIndex},
        {"ext mod 32", [&] { return e.IO_RemoveExtModulator(0, 0, 32); }, BEngine::kErrBadIndex},
        {"bus order to 8", [&] { return e.IO_ChangeExecutionOrderProgram(0, 1, 0, 8); }, BEngine::kErrBadIndex},
        {"group order from -1", [&] { return e.IO_ChangeExecutionOrder(0, 0, -1, 2); }, BEngine::kErrBadIndex},
        {"reset group 1", [&] { return e.IO_ResetGroup(0, 1); }, BEngine::kErrBadIndex},
        {"reset no instrument", [&] { return e.IO_ResetGroup(-5, 0); }, BEngine::kErrNoObject},
        {"loop search no zone", [&] { return e.IO_FindLoopAC(0, 0, false, false, 0, 100); }, BEngine::kErrBadIndex},
        {"send slot 8", [&] { return e.IO_InsertSFXProgram(0, 8, BParFX::typeDelay); }, BEngine::kErrBadIndex},
        {"partition 128", [&] { return e.IO_InsertFXMaster(128, 0, kComp); }, BEngine::kErrBadIndex},
        {"partition slot 4", [&] { return e.IO_InsertFXMaster(0, 4, kComp); }, BEngine::kErrBadIndex},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.name;
    // Insert bus n has bus number n + 3, as insert bus 5 is number 8 in the next test. Numbers 3
    // and 18 are thus insert buses 0 and 15, where an index of -2 or 16 would end up if it were
    // clamped instead of refused.
    for (int number : {1, 3, 18, 20})
        for (int slot = 0; slot < BInsertBus::kNumSlots; ++slot)
            EXPECT_EQ(program->GetBusByNumber(number)->fxParams.Get(slot), nullptr);
    // The row for the missing group 1 uses slot 0; falling back to group 0 would leave an effect
    // here.
    EXPECT_EQ(program->GetGroup(0)->effects.Get(0), nullptr);
}

// Insert and remove are tested as pairs against the bus number they should reach. The other two
// buses are watched so that a command which fills the wrong bus is noticed.
TEST_F(BEngineCommandsTest, BusEffectCommandsFillAndEmptyTheAddressedBus)
{
    struct Row {
        const char* name;
        std::function<int(BEngine&, int, int)> insert;
        std::function<int(BEngine&, int)> remove;
        int busNumber;
    };
    const std::vector<Row> rows = {
        {"insert effects", [](BEngine& e, int pos, int t) { return e.IO_InsertIFXProgram(0, pos, t, 0); },
         [](BEngine& e, int pos) { return e.IO_RemoveIFXProgram(0, pos); }, 1},
        {"master effects", [](BEngine& e, int pos, int t) { return e.IO_InsertMFXProgram(0, pos, t, 0); },
         [](BEngine& e, int pos) { return e.IO_RemoveMFX(0, pos); }, 20},
        {"insert bus 5", [](BEngine& e, int pos, int t) { return e.IO_InsertFXBus(0, pos, t, 0, 5); },
         [](BEngine& e, int pos) { return e.IO_RemoveFXBus(0, pos, 5); }, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BInsertBus* bus = program->GetBusByNumber(row.busNumber);
        // Slot 2 rather than 0, so a command that ignored the position would fail the next check.
        ASSERT_EQ(row.insert(*engine, 2, kComp), BEngine::kOk);
        ASSERT_NE(bus->fxParams.Get(2), nullptr);
        EXPECT_EQ(bus->fxParams.Get(2)->effectType, kComp);
        EXPECT_NE(bus->GetTemplateEffect(2), nullptr) << "the bus built the effect object";
        for (int number : {1, 8, 20}) {
            if (number != row.busNumber) {
                EXPECT_EQ(program->GetBusByNumber(number)->fxParams.Get(2), nullptr);
            }
        }
        // Removing must clear both the parameter block and the built object. The next row depends
        // on it, since it expects slot 2 of this bus to be empty.
        ASSERT_EQ(row.remove(*engine, 2), BEngine::kOk);
        EXPECT_EQ(bus->fxParams.Get(2), nullptr);
        EXPECT_EQ(bus->GetTemplateEffect(2), nullptr);
    }
}

TEST_F(BEngineCommandsTest, SendAndPartitionEffectCommandsStoreTheirBlocks)
{
    // Send effects are kept in the program itself, not on one of its buses.
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 3, BParFX::typeChorus), BEngine::kOk);
    ASSERT_NE(program->sendFXPars.Get(3), nullptr);
    EXPECT_EQ(program->sendFXPars.Get(3)->effectType, BParFX::typeChorus);
    // A filter inserted by command has filter type 0, which builds no object: a limiter shows the build.
    ASSERT_EQ(engine->IO_InsertFXMaster(2, 1, BParFX::typeLimiter), BEngine::kOk);
    // Partition effects belong to the bank's output configuration, so they are looked up there and
    // not in the instrument.
    EXPECT_EQ(engine->GetBank()->outputConfiguration.partitions[2].fx[1].effectType, BParFX::typeLimiter);
    EXPECT_NE(engine->GetBank()->outputConfiguration.partitions[2].templateObjects[1].GetActive(), nullptr)
        << "the inserted master effect is built";
    EXPECT_FALSE(engine->IsProcessingSuspended()) << "the engine runs again afterwards";
}

TEST_F(BEngineCommandsTest, ExecutionOrderOfABusMovesItsEffects)
{
    struct Row {
        int busNumber;  // as the command receives it
        int targetBus;  // the bus that must change
    };
    // The last row shows that bus number 0 addresses the same bus as number 1.
    for (const Row& row : {Row{1, 1}, Row{20, 20}, Row{7, 7}, Row{0, 1}}) {
        SCOPED_TRACE(row.busNumber);
        BInsertBus* bus = program->GetBusByNumber(row.targetBus);
        ASSERT_EQ(bus->InsertFX(0, kComp, 0), BInsertBus::kOk);
        ASSERT_EQ(bus->InsertFX(1, kFilter, 0), BInsertBus::kOk);
        // Moving slot 0 to slot 1 turns compressor, filter into filter, compressor.
        ASSERT_EQ(engine->IO_ChangeExecutionOrderProgram(0, row.busNumber, 0, 1), BEngine::kOk);
        ASSERT_NE(bus->fxParams.Get(0), nullptr);
        ASSERT_NE(bus->fxParams.Get(1), nullptr);
        EXPECT_EQ(bus->fxParams.Get(0)->effectType, kFilter);
        EXPECT_EQ(bus->fxParams.Get(1)->effectType, kComp);
        // Bus 1 is used by the first and the last row, so both slots are emptied for the next
        // insertions.
        bus->RemoveFX(0);
        bus->RemoveFX(1);
    }
}

TEST_F(BEngineCommandsTest, GroupEffectsAreInsertedMovedAndRemoved)
{
    BGroup* group = program->GetGroup(0);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, kComp, 0, 0), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 2, kFilter, 0, 0), BEngine::kOk);
    // The slots hold compressor, nothing, filter. Taking slot 0 out and putting it back at 2 moves
    // the empty slot to 0 and the filter to 1, so gaps travel like effects.
    ASSERT_EQ(engine->IO_ChangeExecutionOrder(0, 0, 0, 2), BEngine::kOk);
    // The others shift towards the old place; the moved effect lands at the new one.
    EXPECT_EQ(group->effects.Get(0), nullptr);
    ASSERT_NE(group->effects.Get(1), nullptr);
    EXPECT_EQ(group->effects.Get(1)->effectType, kFilter);
    ASSERT_NE(group->effects.Get(2), nullptr);
    EXPECT_EQ(group->effects.Get(2)->effectType, kComp);
    // Removing doesn't close up the slots: the filter stays at 1.
    ASSERT_EQ(engine->IO_RemoveFXGroup(0, 0, 2, true), BEngine::kOk);
    EXPECT_EQ(group->effects.Get(2), nullptr);
    EXPECT_NE(group->effects.Get(1), nullptr);
}

TEST_F(BEngineCommandsTest, GroupChannelRoutingFollowsTheInstrumentsWidth)
{
    engine->IO_SetGroupChannelRouting(0, 0, 1, 0, 5);
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 0, 1, 0), 5);
    EXPECT_EQ(engine->GetGroupOutRouting(0, 0, 1, 0), 5);
    // A refused code leaves the stored 5 in place instead of resetting it.
    engine->IO_SetGroupChannelRouting(0, 0, 1, 0, 16); // no such code
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 0, 1, 0), 5);
    engine->IO_SetGroupChannelRouting(0, 0, 1, 2, 5); // no bus channel 2 in a stereo matrix
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 0, 1, 2), 0);
    // Reading a missing group or program gives 0, which is also what a missing channel reads, so 0
    // alone doesn't prove that a route exists.
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 9, 1, 0), 0);
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(4000, 0, 1, 0), 0);

    // The amplifier's four codes at once are the codes one by one, also for a missing group.
    engine->IO_SetGroupChannelRouting(0, 0, 0, 1, 3);
    // Entry 1, 0 holds 5 and entry 0, 1 holds 3. With these unequal values, swapping the two
    // channel indexes would be noticed.
    for (const int groupIdx : {0, 9}) {
        // The -1 is none of the codes set here, so an entry the call leaves unwritten doesn't pass
        // for a routing.
        int codes[2][2] = {{-1, -1}, {-1, -1}};
        engine->GetGroupOutRoutingStereo(0, groupIdx, codes);
        for (int s = 0; s < 2; ++s)
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ(codes[s][d], engine->GetGroupOutRouting(0, groupIdx, s, d)) << groupIdx << s << d;
    }

    // Without channels there is no matrix: nothing is set and every code reads 0.
    program->SetNumChannels(0);
    engine->IO_SetGroupChannelRouting(0, 0, 0, 0, 7);
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 0, 0, 0), 0);
    program->SetNumChannels(2);
    // With two channels again the command reads the stereo matrix, the one GetRouting gives for
    // width 2.
    EXPECT_EQ(engine->IO_GetGroupChannelRouting(0, 0, 0, 0), program->GetGroup(0)->GetRouting(2)->Get(0, 0));
}

TEST_F(BEngineCommandsTest, ResetGroupDropsItsZonesAndEffectsOnly)
{
    // Group 1 is the neighbour that must survive the reset of group 0.
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 1);
    addZone(0, 60, 60);
    addZone(1, 61, 61);
    // The zones alternate between the groups, so the reset has to remove indexes 0 and 2 around
    // the one it keeps; that zone then moves to index 0.
    addZone(0, 62, 62);
    ASSERT_EQ(program->GetNumZones(), 3);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 3, kComp, 0, 0), BEngine::kOk);
    program->GetGroup(0)->volume = 0.1f;

    ASSERT_EQ(engine->IO_ResetGroup(0, 0), BEngine::kOk);
    ASSERT_EQ(program->GetNumZones(), 1);
    EXPECT_EQ(program->GetZone(0)->groupIdx, 1);
    EXPECT_EQ(program->GetGroup(0)->effects.Get(3), nullptr);
    // The volume is reset as well: the 0.1 set above gives way to 0.5.
    EXPECT_FLOAT_EQ(program->GetGroup(0)->volume, 0.5f);
    // The note-on table no longer lists the removed zones.
    EXPECT_EQ(engine->NoteOn(0, 60, 100), 0);
    // No UpdateMIDIInEngine was called, so the command itself must have brought the table up to
    // date. Zone 61 has changed its index from 1 to 0 and must still be found.
    EXPECT_EQ(engine->NoteOn(0, 61, 100), 1);
}

TEST_F(BEngineCommandsTest, NoteOnReadsTheTableAndAlwaysLetsGoOfIt)
{
    addZone(0, 60, 64);
    // The ranges 60 to 64 and 62 to 70 overlap from 62 to 64, so one key can start two zones.
    addZone(0, 62, 70);
    // Builds the note-on table from the bounds just written; NoteOn reads this table.
    engine->UpdateMIDIInEngine(0, false, false);
    struct Row {
        int key;
        int velocity;
        int zones;
    };
    // Key 59 lies below both zones, 60 meets the first, 63 both and 70 the second. Velocity 0 is
    // under the lower bound of 1, and 128 and -1 aren't valid keys.
    for (const Row& row : {Row{59, 100, 0}, Row{60, 100, 1}, Row{63, 100, 2}, Row{70, 127, 1}, Row{63, 0, 0},
                           Row{128, 100, 0}, Row{-1, 100, 0}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(engine->NoteOn(0, row.key, row.velocity), row.zones);
        // Checked after every row, because the calls that return 0 must let go of the table just
        // like those that find zones.
        EXPECT_EQ(program->noteOnLookupTable.state() & 0x300u, 0u) << "the table is released";
    }
    // Key 70 was played before the velocity 0 note on 63, so the 63 shows that a note starting no
    // zone is recorded too.
    EXPECT_EQ(engine->GetContainer(0)->lastKey, 63); // keys outside 0..127 record nothing

    // A muted group plays nothing; an empty slot or a suspended one takes no note.
    program->GetGroup(0)->muted = true;
    // Has to follow each change of the muted flag so that NoteOn sees the new state.
    program->UpdateGroupMuteState();
    EXPECT_EQ(engine->NoteOn(0, 63, 100), 0);
    EXPECT_EQ(engine->NoteOn(1, 63, 100), 0);
    program->GetGroup(0)->muted = false;
    program->UpdateGroupMuteState();
    {
        // The suspension lasts until the end of this block; the full count of 2 afterwards shows
        // that it was lifted.
        BEngine::AutoSuspend suspend(engine.get(), 0);
        EXPECT_EQ(engine->NoteOn(0, 63, 100), 0);
    }
    EXPECT_EQ(engine->NoteOn(0, 63, 100), 2);
}

// A voice counts on its own bus and on the buses further along its path, up to the master effects.
// A bus routed to a partition ends that path early.
TEST_F(BEngineCommandsTest, VoicesAreCountedOnTheBusTheyFeed)
{
    program->GetInsertBus(4)->outputTarget = 2; // straight to an output partition
    struct Row {
        const char* name;
        // 1024 + n stands for insert bus n, -1 for the instrument itself, and the 2 for an output
        // outside the instrument.
        int output;
        int bus3, bus4, main;
    };
    const std::vector<Row> rows = {
        {"insert bus 3 into the instrument", 1024 + 3, 1, 0, 1},
        {"insert bus 4 to a partition", 1024 + 4, 0, 1, 0},
        {"the instrument directly", -1, 0, 0, 1},
        {"an output of the multi", 2, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(engine->StartVoice(0, row.output));
        EXPECT_EQ(program->GetInsertBus(3)->activeVoices, row.bus3);
        EXPECT_EQ(program->GetInsertBus(4)->activeVoices, row.bus4);
        EXPECT_EQ(program->GetMainBus()->activeVoices, row.main);
        // The main and the master effects bus carry the same count: what reaches the one goes on
        // to the other.
        EXPECT_EQ(program->GetMasterFXBus()->activeVoices, row.main);
        if (row.main > 0) {
            EXPECT_TRUE(program->GetMainBus()->hasSignal);
        }
        engine->StopVoice(0, row.output);
        engine->StopVoice(0, row.output); // an extra stop never drives a count negative
        // Numbers 6 and 7 are insert buses 3 and 4. Counts must be back at 0, or the next row
        // would start from a wrong value.
        for (int number : {1, 6, 7, 20})
            EXPECT_EQ(program->GetBusByNumber(number)->activeVoices, 0);
        // Cleared by hand, so in a later row the flag can only have been set by that row's own
        // voice.
        program->GetMainBus()->hasSignal = false;
    }
}

// The size is the maximum over the groups of all programs in the bank, not only of the one being
// edited.
TEST_F(BEngineCommandsTest, VoiceMemoryFollowsTheLargestGroup)
{
    ASSERT_GE(program->AddGroup(-1, nullptr, false), 1);
    ASSERT_EQ(engine->GetBank()->NewProgram(200), BBank::Result::ok);
    program->GetGroup(0)->sizeSoundObjects = 300;
    program->GetGroup(1)->sizeSoundObjects = 100;
    engine->GetProgram(200)->GetGroup(0)->sizeSoundObjects = 4000;
    engine->GroupObjSizeChanging();
    // Of 300, 100 and 4000 the largest counts, though it belongs to program 200.
    EXPECT_EQ(engine->voiceObjectSize, 4000u);
    engine->GetProgram(200)->GetGroup(0)->sizeSoundObjects = 10;
    engine->GroupObjSizeChanging();
    // With 4000 lowered to 10 the maximum is 300 again: the size is worked out afresh and can
    // shrink, it isn't just raised.
    EXPECT_EQ(engine->voiceObjectSize, 300u);
}

TEST_F(BEngineCommandsTest, FeaturesWithoutTheirSubsystemReportItAfterCheckingIndexes)
{
    addZone(0, 60, 60);
    // The loop finder answers through the zone; a zone without a sample has no loop to find.
    EXPECT_EQ(engine->IO_FindLoopAC(0, 0, false, false, 0, 100), -1);
    // The fifth argument picks the zone: 0 exists and is searched, 99 doesn't and is refused
    // before a search.
    EXPECT_EQ(engine->IO_FindLoopAC(0, 0, false, false, 99, 100), BEngine::kErrBadIndex);
}

} // namespace
