// The start-criteria tags (544..554) through the dispatchers on the small instrument of the
// dispatcher fixture: raw fields, the compaction of the four criteria after a mode write, the
// instrument's starting key switch, the round-robin cycle, refused modes and missing criteria.

#include "Engine/Model/BGroup.h"
#include "Engine/Parameters/BParStartCriteria.h"
#include "Engine/Model/BProgram.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using namespace tessora::test::params;
using Modes = std::array<int, BGroup::kNumStartCriteria>;

// Sends tag writes and reads through set() and get() and checks the outcome against the model
// objects themselves. The helpers go straight to program, so a test can prepare a state, gaps
// between criteria included, without the side effects of a tag write. After the value, the calls
// take the criterion index and then the group. With false as the last argument a write also
// reaches the other groups selected for editing.
class BEngineParameterStartCriteriaTest : public BEngineParametersTest {
protected:
    BParStartCriteria* criteria(int g) { return program->GetGroup(g)->startCriteria; }
    Modes modes(int g)
    {
        Modes m{};
        for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
            m[i] = criteria(g)[i].mode;
        return m;
    }
    // Touches only the modes and compacts nothing, so {0, 3, 0, 4} keeps its gaps until a write to
    // tag 544 closes them.
    void setModes(int g, const Modes& m)
    {
        for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
            criteria(g)[i].mode = m[i];
    }
};

struct FieldRow {
    const char* name;
    int tag;
    int written;
    // Differs from the written value where the field narrows: 0x1FFFF keeps 0xFFFF, which is -1 in
    // signed 16 bits, and 0x10040 keeps 0x0040, which is 64. The slice zone takes 70000 whole,
    // more than 16 bits could hold.
    int stored; // as read back
    std::function<int(const BParStartCriteria&)> field;
};

// Key and controller fields keep the low 16 bits, sign-extended.
const FieldRow kFields[] = {
    {"lowest key", 545, 36, 36, [](const BParStartCriteria& c) { return c.keyLow; }},
    {"highest key, low 16 bits", 546, 0x1FFFF, -1, [](const BParStartCriteria& c) { return c.keyHigh; }},
    {"controller", 547, 0x10040, 64, [](const BParStartCriteria& c) { return c.controller; }},
    {"lowest controller value", 548, 10, 10, [](const BParStartCriteria& c) { return c.controllerLow; }},
    {"highest controller value", 549, 100, 100, [](const BParStartCriteria& c) { return c.controllerHigh; }},
    {"slice zone", 551, 70000, 70000, [](const BParStartCriteria& c) { return c.sliceZone; }},
    {"slice", 552, 5, 5, [](const BParStartCriteria& c) { return c.slice; }},
    {"next criterion", 554, 2, 2, [](const BParStartCriteria& c) { return c.combineWithNext; }},
};

TEST_F(BEngineParameterStartCriteriaTest, FieldsTravelRawIntoTheAddressedCriterionOfEveryEditedGroup)
{
    for (const FieldRow& row : kFields) {
        SCOPED_TRACE(row.name);
        // Starts each row from the reset values, since the checks that a criterion was left alone
        // compare against the stored value and would trip over leftovers.
        for (int g = 0; g < kNumGroups; ++g)
            for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
                criteria(g)[i].ResetParameters();
        program->GetGroup(3)->selectedForEdit = false;
        ASSERT_EQ(set(0, row.tag, kUni, BParVal(row.written), 2, 1, 0, false), 0);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(row.field(criteria(g)[2]), row.stored) << "group " << g;
        EXPECT_NE(row.field(criteria(3)[2]), row.stored) << "a group not edited";
        EXPECT_NE(row.field(criteria(1)[1]), row.stored) << "another criterion";
        // Even kExists hands back the raw number here, 5 for the slice, and not a yes or no.
        for (Rep rep : {kNat, kUni, kExists})
            EXPECT_EQ(get(0, row.tag, rep, 2, 1, 0).GetI(), row.stored) << "read in rep " << rep;
        EXPECT_EQ(text(get(0, row.tag, kText, 2, 1, 0)), "") << "no text of a raw value";
        program->GetGroup(3)->selectedForEdit = true;
    }
    // The one boolean field stays out of the table, whose rows compare integers.
    ASSERT_EQ(set(0, 553, kNat, BParVal(true), 1, 0, 0), 0);
    EXPECT_TRUE(criteria(0)[1].sequencerOnly);
    EXPECT_TRUE(get(0, 553, kNat, 1, 0, 0).GetB());
}

struct CompactionRow {
    const char* name;
    Modes before;
    int index;
    int mode;
    Modes after;
};

// The order of the filled criteria is kept. In "several gaps" the write puts 0 where 0 already
// was, and {0, 3, 0, 4} still becomes {3, 4, 0, 0}, so an unchanged mode compacts too.
const CompactionRow kCompaction[] = {
    {"emptying the first", {1, 0, 2, 0}, 0, 0, {2, 0, 0, 0}},
    {"filling behind two empty ones", {1, 0, 0, 0}, 3, 1, {1, 1, 0, 0}},
    {"several gaps", {0, 3, 0, 4}, 0, 0, {3, 4, 0, 0}},
    {"nothing to close", {1, 2, 0, 0}, 2, 5, {1, 2, 5, 0}},
    {"all empty", {0, 0, 0, 0}, 1, 0, {0, 0, 0, 0}},
};

TEST_F(BEngineParameterStartCriteriaTest, AModeWriteMovesTheNonEmptyCriteriaToTheFront)
{
    for (const CompactionRow& row : kCompaction) {
        SCOPED_TRACE(row.name);
        setModes(0, row.before);
        for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
            criteria(0)[i].keyLow = 10 * i; // tells the criteria apart after they moved
        ASSERT_EQ(set(0, 544, kNat, BParVal(row.mode), row.index, 0, 0), 0);
        EXPECT_EQ(modes(0), row.after);
    }
    // Clearing place 0 leaves {0, 0, 2, 0}, and the criterion from place 2 arrives in front with
    // its key 20. Had only the modes moved, key 0 would still stand there.
    setModes(0, {1, 0, 2, 0});
    for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
        criteria(0)[i].keyLow = 10 * i;
    ASSERT_EQ(set(0, 544, kNat, BParVal(0), 0, 0, 0), 0);
    EXPECT_EQ(criteria(0)[0].keyLow, 20) << "the whole criterion moves with its mode";
}

TEST_F(BEngineParameterStartCriteriaTest, TheFirstOnKeyCriterionGivesTheInstrumentItsStartingKeySwitch)
{
    // Set directly in the model, so the key switch is still -1, meaning not set. The mode write to
    // group 0 then takes the lower of 24 and 36 across the groups.
    criteria(2)[0].mode = 1;
    criteria(2)[0].keyLow = 36;
    criteria(0)[0].keyLow = 24;
    ASSERT_EQ(program->defaultKeyKeySwitch, -1);
    ASSERT_EQ(set(0, 544, kNat, BParVal(1), 0, 0, 0), 0);
    EXPECT_EQ(program->defaultKeyKeySwitch, 24) << "the lowest key of every on-key criterion";

    criteria(1)[0].keyLow = 12;
    ASSERT_EQ(set(0, 544, kNat, BParVal(1), 0, 1, 0), 0);
    EXPECT_EQ(program->defaultKeyKeySwitch, 24) << "one that is set stays";

    // Unset again, the switch could be derived anew, but the mode written to place 3 slides to
    // place 1. The addressed place is looked at after the move and found empty, so nothing is
    // derived although on-key criteria exist.
    program->defaultKeyKeySwitch = -1;
    setModes(3, {1, 0, 0, 0});
    ASSERT_EQ(set(0, 544, kNat, BParVal(1), 3, 3, 0), 0);
    EXPECT_EQ(modes(3), (Modes{1, 1, 0, 0}));
    EXPECT_EQ(program->defaultKeyKeySwitch, -1) << "place 3 is empty after the move";
}

TEST_F(BEngineParameterStartCriteriaTest, OnlyARoundRobinCriterionHasACycle)
{
    // Under mode 2 the write returns 0 yet is dropped, and reads give 0 while the stored 4 stays
    // untouched.
    criteria(1)[0].mode = 2;
    criteria(1)[0].cycleClass = 4;
    ASSERT_EQ(set(0, 550, kNat, BParVal(9), 0, 1, 0), 0);
    EXPECT_EQ(criteria(1)[0].cycleClass, 4);
    EXPECT_EQ(get(0, 550, kNat, 0, 1, 0).GetI(), 0);
    EXPECT_FALSE(get(0, 550, kExists, 0, 1, 0).GetB());
    EXPECT_EQ(text(get(0, 550, kText, 0, 1, 0)), "");

    criteria(1)[0].mode = 3;
    ASSERT_EQ(set(0, 550, kNat, BParVal(9), 0, 1, 0), 0);
    EXPECT_EQ(criteria(1)[0].cycleClass, 9);
    EXPECT_EQ(get(0, 550, kNat, 0, 1, 0).GetI(), 9);
    EXPECT_TRUE(get(0, 550, kExists, 0, 1, 0).GetB());
}

// Values the instrument's file cannot hold used to be stored, and saving the instrument then
// failed; criteria past the group's four are missing objects.
TEST_F(BEngineParameterStartCriteriaTest, UnsavableModesAndMissingCriteriaAreRefused)
{
    // One below the range, the first value past its end and one far beyond. A refused write still
    // returns 0, so only the unchanged field tells of the refusal.
    for (int bad : {-1, BParStartCriteria::kNumModes, 1000}) {
        ASSERT_EQ(set(0, 544, kNat, BParVal(bad), 0, 0, 0), 0);
        EXPECT_EQ(criteria(0)[0].mode, 0) << bad;
    }
    for (int bad : {-1, BParStartCriteria::kNumCombines}) {
        ASSERT_EQ(set(0, 554, kNat, BParVal(bad), 0, 0, 0), 0);
        EXPECT_EQ(criteria(0)[0].combineWithNext, BParStartCriteria::combineAnd) << bad;
    }
    for (int index : {-1, BGroup::kNumStartCriteria, 1 << 20}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(set(0, 545, kNat, BParVal(50), index, 0, 0), 0);
        EXPECT_EQ(get(0, 545, kNat, index, 0, 0).GetI(), 0);
        EXPECT_FALSE(get(0, 545, kExists, index, 0, 0).GetB());
        EXPECT_EQ(text(get(0, 545, kText, index, 0, 0)), "");
    }
    // An index that was clamped or wrapped instead of refused would have left its 50 in one of the
    // real criteria, for example -1 in place 0.
    for (int i = 0; i < BGroup::kNumStartCriteria; ++i)
        EXPECT_NE(criteria(0)[i].keyLow, 50);
}

} // namespace
