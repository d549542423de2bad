/*
 * Exercises the lookup table that ties an external modulation source to the group and modulator
 * slot it drives, through adding, removing and rebuilding entries. Edits made through a job
 * manager run while a reader on an audio runner keeps searching the same table. The reader must be
 * stopped, or not yet created, before a call that passes no manager. The results are compared with
 * entries written as source, controller number, group index and slot, in the order the table has
 * to keep.
 */
#include "Engine/Model/BProgram.h"

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/SyncedThreading/SyncedThreadingJobManager.h"
#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

using Src = BExternalModSource;
using Entry = BExtModLookupTable::Entry;

// Plays the audio side: every block searches the table the way controller handling does, and
// the queued jobs run between the blocks.
class TableReader {
public:
    // The callback holds the program by reference, so the program must outlive the runner.
    TableReader(SyncedThreadingJobManager& manager, BProgram& program)
        : m_runner(manager, [this, &program] {
              auto range = program.getExtModulatorRange(Src::midiController, 1);
              for (auto it = range.first; it != range.second; ++it)
                  m_checksum += std::get<2>(*it);
          })
    {
    }
    // A table edited without a job manager changes in place: only with the audio side gone.
    void Stop() { m_runner.Stop(); }

private:
    // Declared before m_runner, so the sum exists before the callback can first run and is
    // destroyed only after the runner.
    std::atomic<long> m_checksum{0};
    tessora::test::AudioThreadRunner m_runner;
};

class BProgramExtModTest : public tessora::test::DetachedProgramTest<0> {
protected:
    // Copies the entries, so that one comparison covers both their content and their order.
    std::vector<Entry> table() const
    {
        const auto& e = program->GetExtModLookupTable()->entries;
        return {e.begin(), e.end()};
    }
};

TEST_F(BProgramExtModTest, AddKeepsTheOrderAndRefusesDuplicatesAndOtherSources)
{
    // Declared before the reader, so the reader is destroyed first and its runner does not outlive
    // the manager it was given.
    SyncedThreadingJobManager manager;
    TableReader audio(manager, *program);

    // Pitch bend has no controller number, so 37 is stored as 0. The next call with 99 therefore
    // yields the same entry and is refused as a duplicate.
    EXPECT_TRUE(program->addExtModulatorLookupInfo(Src::pitchBend, 37, 0, 2, &manager));
    EXPECT_FALSE(program->addExtModulatorLookupInfo(Src::pitchBend, 99, 0, 2, &manager)); // cc ignored
    // Group 3 goes in before group 0, so appending instead of sorting would fail the comparison
    // below.
    EXPECT_TRUE(program->addExtModulatorLookupInfo(Src::midiController, 1, 3, 0, &manager));
    EXPECT_TRUE(program->addExtModulatorLookupInfo(Src::midiController, 1, 0, 5, &manager));
    EXPECT_FALSE(program->addExtModulatorLookupInfo(static_cast<Src::eSource>(5), 0, 0, 0, &manager));
    audio.Stop();
    EXPECT_TRUE(program->addExtModulatorLookupInfo(Src::midiController, 200, 0, 0, nullptr));

    const std::vector<Entry> expected = {
        {Src::pitchBend, 0, 0, 2},
        {Src::midiController, 1, 0, 5},
        {Src::midiController, 1, 3, 0},
        {Src::midiController, 200, 0, 0},
    };
    EXPECT_EQ(table(), expected);

    auto cc1 = program->getExtModulatorRange(Src::midiController, 1);
    ASSERT_EQ(cc1.second - cc1.first, 2);
    EXPECT_EQ(std::get<2>(*cc1.first), 0);
    auto bend = program->getExtModulatorRange(Src::pitchBend, 64); // cc ignored for pitch bend
    EXPECT_EQ(bend.second - bend.first, 1);
    auto none = program->getExtModulatorRange(Src::channelPressure, 0);
    EXPECT_EQ(none.first, none.second);
}

TEST_F(BProgramExtModTest, RemoveTakesOnlyAnExistingEntry)
{
    SyncedThreadingJobManager manager;
    TableReader audio(manager, *program);
    program->addExtModulatorLookupInfo(Src::midiController, 7, 1, 1, &manager);
    program->addExtModulatorLookupInfo(Src::midiController, 7, 1, 2, &manager);

    // Differs from a stored entry in the controller number alone, which is enough for no match.
    EXPECT_FALSE(program->removeExtModulatorLookupInfo(Src::midiController, 8, 1, 1, &manager));
    EXPECT_FALSE(program->removeExtModulatorLookupInfo(static_cast<Src::eSource>(6), 7, 1, 1, &manager));
    EXPECT_EQ(table().size(), 2u);
    EXPECT_TRUE(program->removeExtModulatorLookupInfo(Src::midiController, 7, 1, 1, &manager));
    EXPECT_EQ(table(), (std::vector<Entry>{{Src::midiController, 7, 1, 2}}));
    audio.Stop();
    EXPECT_TRUE(program->removeExtModulatorLookupInfo(Src::midiController, 7, 1, 2, nullptr));
    EXPECT_TRUE(table().empty());
}

TEST_F(BProgramExtModTest, RebuildTakesAssignedChannelModulatorsSorted)
{
    // A group's position in program->groups is the index its entries carry, so the first group
    // added here becomes group 1.
    auto addGroup = [this] {
        program->groups.push_back(BPoolNew<BGroup>());
        return program->groups.back();
    };
    BGroup* g0 = program->GetGroup(0);
    BGroup* g1 = addGroup();
    auto mod = [](BGroup* g, int slot, int kind, int source, int cc, bool target) {
        BParExternalMod* m = g->extMods.Create(slot);
        m->kind = kind;
        m->source = source;
        m->ccNumber = static_cast<unsigned char>(cc);
        if (target)
            m->targetList.GetTarget(0)->targetId = 1;
        m->targetList.count = target ? 1 : 0;
    };
    // Modulators are created out of table order, group 1 first and slot 4 before slot 1, so the
    // rebuild has to sort them.
    mod(g1, 0, 1, Src::midiController, 11, true);
    mod(g0, 4, 1, Src::midiController, 11, true);
    mod(g0, 1, 1, Src::pitchBend, 50, true);          // cc stored as 0
    mod(g0, 2, 1, Src::midiController, 12, false);    // no target
    mod(g0, 3, 1, Src::polyAftertouch, 0, true);      // never in the table
    mod(g1, 5, 2, Src::channelPressure, 0, true);     // zone envelope kind
    program->addExtModulatorLookupInfo(Src::polyAftertouch, 0, 9, 9, nullptr); // dropped by the rebuild

    SyncedThreadingJobManager manager;
    TableReader audio(manager, *program);
    EXPECT_TRUE(program->rebuildExtModulatorLookupTable(&manager));
    // Of the six modulators, the one without a target and the polyphonic aftertouch one are left
    // out. The sort goes by source, then controller, then group: controller 11 gives group 0 slot
    // 4 before group 1 slot 0.
    const std::vector<Entry> expected = {
        {Src::pitchBend, 0, 0, 1},
        {Src::channelPressure, 0, 1, 5},
        {Src::midiController, 11, 0, 4},
        {Src::midiController, 11, 1, 0},
    };
    EXPECT_EQ(table(), expected);
}

} // namespace
