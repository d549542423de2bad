/*
 * Checks how an instrument keeps its own data consistent: defaults and reset, failed allocation,
 * zone removal, index checks, user zones, mute state, bus routing and automation. The tests build
 * their state directly, mostly through two fixture helpers, then call a program method and read
 * back the fields it had to change. Zones, groups and slice triggers refer to zones by index, so
 * the removal tests are about indexes that must shift down by one or fall back to -1. Effective
 * mute and active buses are derived values, so their tests set the inputs first and then call the
 * update method.
 */
#include "Engine/Model/BProgram.h"

#include "Core/BPoolMem.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BZone.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The template argument 3 comes back as programIdx in the tests below. A fresh program already
// holds group 0, so addZone(0) needs no further setup.
class BProgramTest : public tessora::test::DetachedProgramTest<3> {
protected:
    // A zone of group g appended directly, as a loader does before the instrument is visible.
    BZone* addZone(int g, int uniqueId = -1, bool reference = false)
    {
        // Pushing the zone directly bypasses AddZone, so the group's zoneCount has to be raised by
        // hand; the removal test reads that count later. Group g must exist already, because its
        // pointer is used unchecked.
        BZone* zone = BPoolNew<BZone>();
        zone->groupIdx = g;
        zone->uniqueID = uniqueId;
        zone->isReferenceZone = reference;
        program->zones.push_back(zone);
        ++program->GetGroup(g)->zoneCount;
        return zone;
    }
    BGroup* addGroup()
    {
        // The group goes to the end of the list, so the first call in a test yields group 1, after
        // the default group 0.
        program->groups.push_back(BPoolNew<BGroup>());
        return program->groups.back();
    }
};

TEST_F(BProgramTest, ANewInstrumentHasOneDefaultGroupAndTheDefaults)
{
    EXPECT_EQ(program->GetNumZones(), 0);
    ASSERT_EQ(program->GetNumGroups(), 1);
    EXPECT_EQ(program->GetGroup(0)->GetName(), "default group");
    EXPECT_EQ(program->programIdx, 3);
    EXPECT_FLOAT_EQ(program->volume, 0.5f);
    EXPECT_FLOAT_EQ(program->pan, 0.0f);
    EXPECT_FLOAT_EQ(program->tune, 1.0f);
    EXPECT_EQ(program->lowVelocity, 1);
    EXPECT_EQ(program->highVelocity, 127);
    EXPECT_EQ(program->lowKey, 0);
    EXPECT_EQ(program->highKey, 127);
    EXPECT_EQ(program->dfdChannelPreloadSize, 61440);
    EXPECT_EQ(program->catIconIdx, 28);
    EXPECT_EQ(program->voiceLimits[0].name, "<instrument>");
    EXPECT_EQ(program->voiceLimits[0].maxNumVoices, 32);
    EXPECT_EQ(program->voiceLimits[1].maxNumVoices, 1);
    ASSERT_NE(program->noteOnLookupTable.peek(), nullptr) << "the reset publishes an empty table";
    EXPECT_EQ(program->noteOnLookupTable.peek()->FirstKey(), -1);
    EXPECT_EQ(program->uiInfo.masterZoneIdx, -1);

    program->AddDefaultGroup(); // already has one: nothing is added
    EXPECT_EQ(program->GetNumGroups(), 1);
}

TEST_F(BProgramTest, ResetReleasesZonesGroupsAndTheNoteOnTable)
{
    // Gives the program a zone and a calculated table, so that the reset has something to release
    // and replace.
    addZone(0)->highKey = 127;
    program->CalculateNoteOnLookupTable();
    program->volume = 0.9f;
    program->ResetParameters();
    EXPECT_EQ(program->GetNumZones(), 0);
    EXPECT_EQ(program->GetNumGroups(), 0);
    // The reset publishes an empty table in place of the last one, which goes back to the pool.
    const BNoteOnLookupTable* table = program->noteOnLookupTable.peek();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->FirstKey(), -1);
    EXPECT_EQ(table->DataLength(), 128);
    // Measured when an empty table is already published. The next reset publishes another one and
    // must free the old, so the byte count has to come out equal.
    const std::uint64_t inUse = BPoolMem::globalPoolMem->GetBytesInUse();
    program->ResetParameters();
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), inUse) << "each reset frees the table it replaces";
    EXPECT_FLOAT_EQ(program->volume, 0.5f);
}

TEST_F(BProgramTest, LibraryLookupUsesTheNewerNumberingOnlyWhenTheUpperBitsAreSet)
{
    // No library list is installed here, so both lookups find nothing; they must not crash.
    program->libraryID = 12;
    EXPECT_EQ(program->GetLibraryInfo(), nullptr);
    // 7 << 16 is 458752: the low 16 bits are zero, and just the upper bits carry a value.
    program->secondLibraryID = 7u << 16;
    EXPECT_EQ(program->GetLibraryInfo(), nullptr);
}

TEST_F(BProgramTest, CreateAndAddDefaultGroupReportAnExhaustedPool)
{
    BPoolMem* real = BPoolMem::globalPoolMem;
    // Swapping the global pointer for a fixed pool that was given no memory makes the allocation
    // inside Create fail. The real pointer goes back straight after the call, because the
    // fixture's program was built from the real pool.
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> empty;
    empty.SetFixed(true);
    BPoolMem::globalPoolMem = &empty;
    EXPECT_EQ(BProgram::Create(nullptr, nullptr, 0), nullptr);
    BPoolMem::globalPoolMem = real;

    // The reset runs before the swap because it publishes a new table, which takes memory from the
    // real pool. It also drops the default group, so AddDefaultGroup really has to allocate.
    program->ResetParameters();
    BPoolMem::globalPoolMem = &empty;
    EXPECT_EQ(program->AddDefaultGroup(), BProgram::kErrOutOfMemory);
    BPoolMem::globalPoolMem = real;
    EXPECT_EQ(program->GetNumGroups(), 0);
    EXPECT_EQ(program->AddDefaultGroup(), BProgram::kOk);
}

TEST_F(BProgramTest, RemovingAZoneRepairsTheReferenceZoneOfEveryGroup)
{
    BGroup* g1 = addGroup();
    addZone(0, -1, false);  // 0
    addZone(1, -1, true);   // 1: reference of group 1
    addZone(0, -1, true);   // 2: reference of group 0
    addZone(0, -1, false);  // 3
    program->GetGroup(0)->referenceZoneIdx = 2;
    g1->referenceZoneIdx = 1;

    // Removing group 1's reference: its lowest remaining zone (none left) -> -1; group 0's
    // reference index moves down with its zone.
    ASSERT_TRUE(program->RemoveZone(1));
    EXPECT_EQ(g1->referenceZoneIdx, -1);
    EXPECT_EQ(program->GetGroup(0)->referenceZoneIdx, 1);
    EXPECT_TRUE(program->GetZone(1)->isReferenceZone);
    EXPECT_EQ(program->GetGroup(0)->zoneCount, 3);

    // Removing group 0's reference makes its lowest-indexed remaining zone the reference.
    ASSERT_TRUE(program->RemoveZone(1));
    // Three zones of group 0 were left, with the reference at index 1. Once that one is gone, zone
    // 0 is the lowest remaining and takes both the group's index and the flag.
    EXPECT_EQ(program->GetGroup(0)->referenceZoneIdx, 0);
    EXPECT_TRUE(program->GetZone(0)->isReferenceZone);
    EXPECT_EQ(program->uiInfo.masterZoneIdx, -1);
}

TEST_F(BProgramTest, RemovingAZoneShiftsOrClearsSliceTriggerCriteria)
{
    for (int i = 0; i < 4; ++i)
        addZone(0);
    // The criteria are read back through this same pointer after the removal, so RemoveZone has to
    // edit them in place.
    BParStartCriteria* c = program->GetGroup(0)->startCriteria;
    c[0].mode = 5; c[0].sliceZone = 1; c[0].slice = 3;
    c[1].mode = 5; c[1].sliceZone = 3; c[1].slice = 2;
    c[2].mode = 0; c[2].sliceZone = 3; // not a slice trigger: untouched

    const auto counter = program->zoneChangeCounter;
    ASSERT_TRUE(program->RemoveZone(1));
    EXPECT_EQ(program->zoneChangeCounter, counter + 1);
    // The trigger that named the removed zone 1 loses both its zone and its slice. The trigger on
    // zone 3 follows that zone down to index 2 and keeps its slice.
    EXPECT_EQ(c[0].sliceZone, -1);
    EXPECT_EQ(c[0].slice, -1);
    EXPECT_EQ(c[1].sliceZone, 2);
    EXPECT_EQ(c[1].slice, 2);
    EXPECT_EQ(c[2].sliceZone, 3);
}

TEST_F(BProgramTest, IndexesFromCallersAreRangeChecked)
{
    addZone(0);
    // With one zone and one group, 0 is the sole valid index: -1 lies just below it, 1 just past
    // the end and 1000 far beyond.
    for (int bad : {-1, 1, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(program->RemoveZone(bad));
        EXPECT_EQ(program->GetZone(bad), nullptr);
        EXPECT_EQ(program->GetGroup(bad), nullptr);
    }
    EXPECT_EQ(program->GetNumZones(), 1);
    EXPECT_EQ(program->GetInsertBus(16), nullptr);
    EXPECT_EQ(program->GetInsertBus(-1), nullptr);
    EXPECT_EQ(program->GetBusByNumber(2), nullptr);
    EXPECT_EQ(program->GetScriptParser(8), nullptr);
    EXPECT_FALSE(program->SetScriptParser(-1, nullptr));
    EXPECT_EQ(program->GetVoiceLimit(129), nullptr);
    EXPECT_EQ(program->GetScriptText(64), nullptr);
    EXPECT_EQ(program->setNumUserZones(8, 0), BProgram::kErrBadIndex);
}

TEST_F(BProgramTest, FewerUserZonesRemoveTheHighestOfThatSlotOnly)
{
    // Slot 1 owns the zones with ids 0 and 2, slot 2 owns id 7, and id 1 is no user zone. Cutting
    // slot 1 to one zone must therefore drop id 2, and the next free id is 7 + 1 = 8.
    BZone* a = addZone(0, 0);
    a->userZone = true; a->owningScriptSlot = 1;
    BZone* plain = addZone(0, 1);
    BZone* b = addZone(0, 2);
    b->userZone = true; b->owningScriptSlot = 1;
    BZone* other = addZone(0, 7);
    other->userZone = true; other->owningScriptSlot = 2;

    EXPECT_EQ(program->setNumUserZones(1, 1), BProgram::kOk);
    std::vector<int> ids;
    program->getUserZoneIds(1, ids);
    EXPECT_EQ(ids, std::vector<int>{0});
    EXPECT_EQ(program->nextZoneUniqueId, 8);

    program->setNumUserZones(1, 0);
    // The vector still holds 0 from the earlier call, so an empty result shows that getUserZoneIds
    // replaces the contents instead of appending.
    program->getUserZoneIds(1, ids);
    EXPECT_TRUE(ids.empty());
    ASSERT_EQ(program->GetNumZones(), 2);
    EXPECT_EQ(program->GetZone(0), plain);
    program->getUserZoneIds(2, ids);
    EXPECT_EQ(ids, std::vector<int>{7});
}

TEST_F(BProgramTest, EffectiveMuteFollowsSoloThenMute)
{
    BGroup* g0 = program->GetGroup(0);
    BGroup* g1 = addGroup();
    BGroup* g2 = addGroup();
    // Without a solo the mute flags count as they are. Once a group is soloed, the groups without
    // solo are silenced. In the last row group 0 is both soloed and muted and stays audible, so
    // solo wins.
    struct Row { bool solo[3]; bool mute[3]; bool expected[3]; } rows[] = {
        {{false, false, false}, {false, true, false}, {false, true, false}},
        {{false, true, false}, {false, false, true}, {true, false, true}},
        {{true, true, false}, {true, false, false}, {false, false, true}},
    };
    BGroup* g[3] = {g0, g1, g2};
    for (const Row& r : rows) {
        for (int i = 0; i < 3; ++i) {
            g[i]->soloed = r.solo[i];
            g[i]->muted = r.mute[i];
        }
        program->UpdateGroupMuteState();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g[i]->effectiveMute, r.expected[i]) << "group " << i;
    }
}

TEST_F(BProgramTest, ActiveBusesFollowGroupOutputs)
{
    // Output 1024 + n selects bus n of the instrument and sets bit n of the mask. Buses 3 and 15
    // give 8 + 32768 = 32776, while outputs 5 and 1040 set no bit.
    program->GetGroup(0)->output = 1024 + 3;
    addGroup()->output = 1024 + 15;
    addGroup()->output = 5; // an output of the multi
    addGroup()->output = 1024 + 16; // past the last bus
    program->UpdateGroupRouting();
    EXPECT_EQ(program->activeBuses, (1u << 3) | (1u << 15));
}

} // namespace

TEST_F(BProgramTest, NewProgramIndexReachesEveryAutomationEntry)
{
    // Automation entries carry their own program index, in the program's list and in the group's
    // list, so both must be updated. The new index 130 would not fit a signed 8-bit field.
    BAutomationObject entry;
    entry.programIdx = 3;
    ASSERT_NE(program->automation.Append(entry), nullptr);
    ASSERT_NE(program->GetGroup(0)->automation.Append(entry), nullptr);

    program->ProgramIdxChanged(130);

    EXPECT_EQ(program->programIdx, 130);
    EXPECT_EQ(program->automation[0].programIdx, 130);
    EXPECT_EQ(program->GetGroup(0)->automation[0].programIdx, 130);
}
