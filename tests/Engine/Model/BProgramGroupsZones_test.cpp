// Adding, duplicating and removing groups and zones of an instrument while an "audio" thread
// reads the vectors between its blocks.

#include "Core/BPoolMem.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "../AudioThreadRunner.h"
#include "../MultiTestPool.h"

namespace {

// Plays the audio side: every block walks the zone and group vectors as voice dispatch would,
// then the queued jobs run.
class ReadingAudioThread {
public:
    // The callback follows every pointer in both vectors, so a swap that happened in the middle of
    // a block, or an object freed too early, would be touched here. Storing the sum gives the
    // reads a visible result.
    ReadingAudioThread(SyncedThreadingJobManager& manager, BProgram& program)
        : m_runner(manager, [this, &program] {
              long sum = 0;
              for (const BZone* z : program.zones)
                  sum += z->groupIdx;
              for (const BGroup* g : program.groups)
                  sum += g->zoneCount;
              m_checksum.store(sum);
          })
    {
    }
    int blocks() const { return m_runner.Blocks(); }

private:
    // Declared before the runner, whose callback writes to it: members are built in this order and
    // destroyed in reverse, so the checksum exists for the whole life of the runner.
    std::atomic<long> m_checksum{0};
    tessora::test::AudioThreadRunner m_runner;
};

class ProgramEditTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tessora::test::EnsureGlobalPool();
    }
    void SetUp() override {
        program = BProgram::Create(nullptr, nullptr, 0);
        ASSERT_NE(program, nullptr);
        // A new program already has one group. The tests rely on it: zones can go into group 0 at
        // once, and the first AddGroup returns 1.
        ASSERT_EQ(program->GetNumGroups(), 1);
    }
    void TearDown() override { BProgram::Destroy(program); }

    BProgram* program = nullptr;
};

} // namespace

TEST_F(ProgramEditTest, FirstZoneOfAGroupBecomesItsReferenceZone) {
    EXPECT_EQ(program->AddZone(0, nullptr), 0);
    EXPECT_EQ(program->AddZone(0, nullptr), 1);
    BGroup* g = program->GetGroup(0);
    EXPECT_EQ(g->referenceZoneIdx, 0);
    EXPECT_EQ(g->zoneCount, 2);
    EXPECT_TRUE(program->GetZone(0)->isReferenceZone);
    EXPECT_FALSE(program->GetZone(1)->isReferenceZone);
    EXPECT_EQ(program->GetZone(1)->groupIdx, 0);
    // AddZone selects the first zone as master zone and leaves an existing one alone.
    EXPECT_EQ(program->uiInfo.masterZoneIdx, 0);
    EXPECT_TRUE(program->GetZone(0)->selected);
    EXPECT_FALSE(program->GetZone(1)->selected);
}

TEST_F(ProgramEditTest, ZonesAndGroupsForBadIndexesAreRefused) {
    // Taken before the refused calls, so that an object allocated ahead of the index check and
    // then not freed would show up as a difference.
    const auto used = BPoolMem::globalPoolMem->GetBytesInUse();
    // With a single group, 1 is the first index past the end and -1 the one before the start.
    EXPECT_EQ(program->AddZoneImpl(1, nullptr), -1);
    EXPECT_EQ(program->AddZoneImpl(-1, nullptr), -1);
    EXPECT_EQ(program->AddGroup(5, nullptr, false), -1);
    EXPECT_FALSE(program->RemoveGroup(1));
    EXPECT_EQ(program->GetNumZones(), 0);
    EXPECT_EQ(program->GetNumGroups(), 1);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), used) << "nothing left behind";
}

TEST_F(ProgramEditTest, LimitsOf98304ZonesAnd4096Groups) {
    // Filled with one shared zone: the limit test needs the count, not 98304 zone objects.
    ASSERT_EQ(program->AddZone(0, nullptr), 0);
    BZone* shared = program->zones[0];
    // Leaves room for exactly one more zone: 98303 entries, all the same pointer. The next add
    // gets index 98303 and the one after it is refused.
    program->zones.resize(BProgram::kMaxZones - 1, shared);
    const int last = program->AddZoneImpl(0, nullptr);
    EXPECT_EQ(last, BProgram::kMaxZones - 1) << "the 98304th zone still fits";
    EXPECT_EQ(program->AddZoneImpl(0, nullptr), -1) << "the 98305th is refused";
    EXPECT_EQ(program->AddZone(0, nullptr), -1);
    EXPECT_EQ(program->GetNumZones(), BProgram::kMaxZones);
    // Only two distinct zones exist now, the shared one and the one just added. The vector is cut
    // back to one entry for each before TearDown, so that destroying the program does not meet the
    // same pointer thousands of times.
    BZone* lastZone = program->zones.back();
    program->zones.resize(1);
    program->zones.push_back(lastZone);

    BGroup* first = program->groups[0];
    program->groups.resize(BProgram::kMaxGroups, first);
    EXPECT_EQ(program->AddGroup(-1, nullptr, false), -1) << "the 4097th group is refused";
    // The repeated pointers to the first group have to go as well, for the same reason as with the
    // zones.
    program->groups.resize(1);
}

TEST_F(ProgramEditTest, PoolExhaustionReturnsMinusOneAndChangesNothing) {
    BPoolMem* real = BPoolMem::globalPoolMem;
    BPoolMemInstance<PMThreadSync::LikelyConcurrent> tiny; // no arena: every request fails
    tiny.SetFixed(true);
    // The global pool is replaced only around the two calls. Nothing between here and the restore
    // can leave the test early, and the results are kept in locals so that the checks run with the
    // real pool back in place.
    BPoolMem::globalPoolMem = &tiny;
    const int zone = program->AddZone(0, nullptr);
    const int group = program->AddGroup(-1, nullptr, false);
    BPoolMem::globalPoolMem = real;
    EXPECT_EQ(zone, -1);
    EXPECT_EQ(group, -1);
    EXPECT_EQ(program->GetNumZones(), 0);
    EXPECT_EQ(program->GetNumGroups(), 1);
    EXPECT_EQ(program->GetGroup(0)->zoneCount, 0);
    // A failed first add must not select a master zone, because there is no zone 0 that it could
    // name.
    EXPECT_EQ(program->uiInfo.masterZoneIdx, -1);
}

TEST_F(ProgramEditTest, RemovingAGroupMovesLaterZonesDown) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(program->AddGroup(-1, nullptr, false), i + 1);
    EXPECT_EQ(program->GetGroup(1)->GetName(), "empty group");
    // Groups 3 and 2 feed insert buses 2 and 5, so each of them accounts for one bit of
    // activeBuses.
    program->GetGroup(3)->output = BGroup::kInsertBusOutputBase + 2;
    program->GetGroup(2)->output = BGroup::kInsertBusOutputBase + 5;
    const int z1 = program->AddZone(1, nullptr);
    const int z3 = program->AddZone(3, nullptr);
    // Group 3 moves into position 2, so the zone that pointed at 3 must now say 2, while the zone
    // of group 1 lies below the gap and keeps its index.
    ASSERT_TRUE(program->RemoveGroup(2));
    EXPECT_EQ(program->GetNumGroups(), 3);
    EXPECT_EQ(program->GetZone(z1)->groupIdx, 1);
    EXPECT_EQ(program->GetZone(z3)->groupIdx, 2);
    // Bit n stands for insert bus n: bit 2 stays because the group that moved down still uses it,
    // and bit 5 goes with the removed group.
    EXPECT_EQ(program->activeBuses, 1u << 2) << "the removed group's bus is no longer active";
}

TEST_F(ProgramEditTest, RemovingAZoneRepairsEveryGroupsReferenceZone) {
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    program->AddZone(0, nullptr); // 0, reference of group 0
    program->AddZone(1, nullptr); // 1, reference of group 1
    program->AddZone(1, nullptr); // 2
    // Zones 1 and 2 slide down to 0 and 1. Group 1 must follow its reference from 1 to 0, and
    // group 0, now without zones, must not keep its old 0, which has become a zone of group 1.
    ASSERT_TRUE(program->RemoveZone(0));
    EXPECT_EQ(program->GetGroup(1)->referenceZoneIdx, 0) << "follows its zone down";
    EXPECT_NE(program->GetGroup(0)->referenceZoneIdx, 0) << "no longer names a zone of group 1";
    // Either outcome is accepted for the empty group: -1, or the index of an existing zone that
    // does belong to group 0.
    const int ref0 = program->GetGroup(0)->referenceZoneIdx;
    EXPECT_TRUE(ref0 == -1 || (ref0 < program->GetNumZones() && program->GetZone(ref0)->groupIdx == 0));
}

TEST_F(ProgramEditTest, AddsSwapInsideJobsWhileAudioRuns) {
    SyncedThreadingJobManager manager;
    {
        // The reader lives in an inner scope, so it is gone before the counters and vectors are
        // checked, and the manager it uses outlives it.
        ReadingAudioThread audio(manager, *program);
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(program->AddGroup(-1, &manager, false), i + 1);
        // Zones are dealt out in turn to the nine groups. Zone g is thus the first of group g and
        // its reference, and as 200 = 9 * 22 + 2, groups 0 and 1 get 23 zones and the others 22.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(program->AddZone(i % 9, &manager), i);
        // Guards against a hollow pass: without blocks running alongside, the edits would not have
        // met a reader.
        EXPECT_GT(audio.blocks(), 1);
    }
    EXPECT_EQ(manager.TimedOutJobs(), 0u) << "every swap ran on the audio thread";
    EXPECT_EQ(program->GetNumZones(), 200);
    for (int g = 0; g < 9; ++g) {
        EXPECT_EQ(program->GetGroup(g)->referenceZoneIdx, g);
        EXPECT_GE(program->GetGroup(g)->zoneCount, 22);
    }
    EXPECT_EQ(program->zones.get_allocator().pool(), program->groups.get_allocator().pool());
}

TEST_F(ProgramEditTest, ActiveGroupAndSelection) {
    for (int i = 0; i < 3; ++i)
        program->AddGroup(-1, nullptr, false);
    // With no group selected, an active index of 2 is not kept although group 2 exists: the check
    // falls back to group 0 and selects it.
    for (BGroup* g : program->groups)
        g->selectedForEdit = false;
    program->uiInfo.activeGroupIdx = 2;
    program->uiInfo.focusedGroupIdx = 2;
    program->CheckActiveGroupIdx();
    EXPECT_EQ(program->uiInfo.activeGroupIdx, 0);
    EXPECT_EQ(program->uiInfo.focusedGroupIdx, 0) << "the highlighted group follows the active one";
    EXPECT_TRUE(program->GetGroup(0)->selectedForEdit);

    // One selected group: the selection moves with the active group.
    program->SetActiveGroupIdx(3);
    EXPECT_EQ(program->uiInfo.activeGroupIdx, 3);
    EXPECT_EQ(program->uiInfo.focusedGroupIdx, 3);
    EXPECT_FALSE(program->GetGroup(0)->selectedForEdit);
    EXPECT_TRUE(program->GetGroup(3)->selectedForEdit);

    // All selected: the selection stays; the edited effect carries over only to the same type.
    for (BGroup* g : program->groups)
        g->selectedForEdit = true;
    BGroup* from = program->GetGroup(3);
    from->fxBeingEdited = true;
    from->idxFXBeingEdited = 4;
    // Slot 4 holds a delay in groups 3 and 1 but a reverb in group 2, so moving from 3 to 2 must
    // drop the edited effect and moving from 3 to 1 must keep it.
    from->effects.Create(4)->effectType = BParFX::typeDelay;
    program->GetGroup(1)->effects.Create(4)->effectType = BParFX::typeDelay;
    program->GetGroup(2)->effects.Create(4)->effectType = BParFX::typeReverb;
    program->SetActiveGroupIdx(2);
    EXPECT_FALSE(program->GetGroup(2)->fxBeingEdited);
    // Written directly instead of through SetActiveGroupIdx, so that group 3 is the starting point
    // again without another carry-over or selection change.
    program->uiInfo.activeGroupIdx = 3;
    program->SetActiveGroupIdx(1);
    EXPECT_TRUE(program->GetGroup(1)->fxBeingEdited);
    EXPECT_EQ(program->GetGroup(1)->idxFXBeingEdited, 4);
    for (const BGroup* g : program->groups)
        EXPECT_TRUE(g->selectedForEdit);

    program->SetActiveGroupIdx(9);
    EXPECT_EQ(program->uiInfo.activeGroupIdx, 1) << "an index outside the groups is ignored";
}

TEST_F(ProgramEditTest, BeatMachineZonesGetAFixedGridAndMapListSortsByLowKey) {
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    const int keys[] = {60, 30, 45};
    for (int k : keys)
        program->GetZone(program->AddZone(0, nullptr))->lowKey = static_cast<std::int16_t>(k);
    program->AddZone(1, nullptr);
    // Zone 1 already has a grid and must keep it; only zones of the checked group that have none
    // are given the fixed one.
    program->GetZone(1)->gridMode = BZone::gridModeAuto;
    program->GetGroup(0)->srcMode.mode = BParSrcMode::modeBeatMachine;
    program->CheckAllBMZonesHaveSlices(0);
    EXPECT_EQ(program->GetZone(0)->gridMode, BZone::gridModeFixed);
    EXPECT_EQ(program->GetZone(1)->gridMode, BZone::gridModeAuto);
    EXPECT_EQ(program->GetZone(3)->gridMode, BZone::gridModeNone) << "another group's zone";

    program->RebuildMapListItemIndices();
    // Group markers start at 100000, and the zone indexes follow them. Zones 0, 1 and 2 have low
    // keys 60, 30 and 45, which puts them in the order 1, 2, 0; zone 3 stands behind the marker of
    // group 1.
    EXPECT_EQ(program->mapListIndices, (std::vector<int>{100000, 1, 2, 0, 100001, 3}));
}

// Each group gets its marker even without zones; zones of a group that share their low key stand
// together (in any order) between the lower and the higher keys.
TEST_F(ProgramEditTest, MapListPutsEveryGroupsZonesBehindItsMarkerByLowKey) {
    program->RebuildMapListItemIndices();
    EXPECT_TRUE(program->mapListIndices.empty()) << "no zones: nothing, not even markers";

    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 1);
    ASSERT_EQ(program->AddGroup(-1, nullptr, false), 2);
    const struct {
        int group, lowKey;
    } zones[] = {{2, 50}, {0, 70}, {2, 40}, {0, 40}, {2, 50}, {0, 70}, {2, 60}};
    for (const auto& z : zones)
        program->GetZone(program->AddZone(z.group, nullptr))->lowKey = static_cast<std::int16_t>(z.lowKey);
    program->RebuildMapListItemIndices();

    const std::vector<int>& list = program->mapListIndices;
    // Three markers and seven zones. Group 1 has no zones, so its marker is followed at once by
    // that of group 2.
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], BProgram::kMapListGroupMarker + 0);
    EXPECT_EQ(list[1], 3);
    // Zones 1 and 5 share key 70 and may come in either order. Comparing sets allows that, yet
    // still fails if one of them appears twice, as the set would then have a single element.
    EXPECT_EQ((std::set<int>{list[2], list[3]}), (std::set<int>{1, 5}));
    EXPECT_EQ(list[4], BProgram::kMapListGroupMarker + 1);
    EXPECT_EQ(list[5], BProgram::kMapListGroupMarker + 2);
    EXPECT_EQ(list[6], 2);
    EXPECT_EQ((std::set<int>{list[7], list[8]}), (std::set<int>{0, 4}));
    EXPECT_EQ(list[9], 6);
}
