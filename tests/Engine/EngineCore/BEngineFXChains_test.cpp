// Inserting and removing effects in an instrument's chains: the instrument insert and main
// chains, the insert buses (one, the active one or all), the group chains (one, the selected ones
// or all), the send effects; the fixed filter ids; and the edits while a real audio thread
// renders the instrument with its load metering on.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BZone.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParFXStructs.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Voice/BVoice.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"
#include "../SampleObjPoolScope.h"
#include "../SampleWaveFiles.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using FX = BParFX;
constexpr int kComp = FX::typeCompressor;
constexpr int kFilter = FX::typeFilter;
constexpr int kPanner = FX::typeSurroundPanner;
// The expectation vectors in the tables below hold one entry per group, so they must change
// together with this number.
constexpr int kNumGroups = 4;

// Gives the instrument four groups, all selected for editing, and helpers that read a slot as an
// effect type. An empty slot reads as FX::typeNone, so tests can compare types without a null
// check.
class BEngineFXChainsTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        program->SetNumChannels(2);
        // Tops the instrument up from whatever the base fixture made. The assertion also ends the
        // loop if a group cannot be added, which would otherwise repeat without end.
        while (program->GetNumGroups() < kNumGroups)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        for (int g = 0; g < kNumGroups; ++g)
            group(g).selectedForEdit = true;
    }

    BGroup& group(int g) const { return *program->GetGroup(g); }
    // Null for an empty slot. The pointer is to the live block, so comparing it before and after
    // an edit shows whether the block was replaced.
    const BParFX* groupFX(int g, int slot) const { return group(g).effects.Get(slot); }
    int groupType(int g, int slot) const
    {
        const BParFX* fx = groupFX(g, slot);
        return fx != nullptr ? fx->effectType : FX::typeNone;
    }
    int busType(int b, int slot) const
    {
        const BParFX* fx = program->GetInsertBus(b)->fxParams.Get(slot);
        return fx != nullptr ? fx->effectType : FX::typeNone;
    }
    // Every effect block of the instrument, in a fixed order: what an edit that was refused must
    // leave as it was.
    std::vector<const BParFX*> allBlocks() const
    {
        // Holds the block pointers, not their contents: inserting, removing or replacing a block
        // changes the list, a changed parameter does not. Each slot adds 23 entries here, from 4
        // groups, 16 insert buses, the two instrument chains and the send slot.
        std::vector<const BParFX*> v;
        for (int s = 0; s < BInsertBus::kNumSlots; ++s) {
            for (int g = 0; g < program->GetNumGroups(); ++g)
                v.push_back(groupFX(g, s));
            for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
                v.push_back(program->GetInsertBus(b)->fxParams.Get(s));
            v.push_back(program->GetMainBus()->fxParams.Get(s));
            v.push_back(program->GetMasterFXBus()->fxParams.Get(s));
            v.push_back(program->sendFXPars.Get(s));
        }
        return v;
    }
};

// ---- fixed filter ids ------------------------------------------------------------------------

TEST(BParFXFixedFilterIds, EveryIdMapsAsTheTableSays)
{
    // Both ends are inclusive, so a single id is written as a range whose ends are equal.
    struct Range {
        int first, last, delta; // ids first..last give id + delta
    };
    // The ranges do not overlap, so the search order does not matter. Worked through: 23 lies in
    // 22..24 and gives 23 + 64 = 87; 51 lies in 50..51 and gives 51 - 14 = 37.
    const Range table[] = {{2, 4, 0},      {6, 17, 0},     {19, 19, 0},    {22, 24, 64},   {30, 41, -8},
                           {50, 51, -14},  {52, 54, -12},  {55, 58, -10},  {59, 62, -8},   {63, 65, -6},
                           {70, 71, -8},   {90, 91, -24},  {100, 108, -30}, {120, 120, -38}};
    auto expected = [&table](int id) {
        for (const Range& r : table)
            if (id >= r.first && id <= r.last)
                return id + r.delta;
        // Ids in the gaps between the ranges, below the first or above the last, map to 0.
        return 0;
    };
    // Runs from below zero to well past 120, the last mapped id, so the gaps and both outer sides
    // are covered along with the ranges.
    for (int id = -4; id <= 260; ++id)
        EXPECT_EQ(BParFXFilter::fixtypeToType(static_cast<BParFXFilter::eTypeFixId>(id)), expected(id)) << id;

    // The worked values, one of each row and the gaps.
    struct Row {
        int id, type;
    };
    // These results are written out as plain numbers, independent of the range table, so a slip in
    // a delta would not go unnoticed: 35 gives 27, 120 gives 82, and 121, just past the end, gives
    // 0.
    for (const Row& row : {Row{5, 0}, Row{18, 0}, Row{20, 0}, Row{121, 0}, Row{120, 82}, Row{3, 3}, Row{11, 11},
                           Row{19, 19}, Row{23, 87}, Row{35, 27}, Row{51, 37}, Row{53, 41}, Row{56, 46}, Row{61, 53},
                           Row{64, 58}, Row{71, 63}, Row{90, 66}, Row{108, 78}})
        EXPECT_EQ(BParFXFilter::fixtypeToType(static_cast<BParFXFilter::eTypeFixId>(row.id)), row.type) << row.id;
}

// ---- one surround panner per chain -----------------------------------------------------------

TEST_F(BEngineFXChainsTest, ASecondSurroundPannerIsRefusedInEveryChain)
{
    BEngine& e = *engine;
    // Each chain has its own insert call and its own storage, so a row supplies both as functions
    // and the same steps can run on all four.
    struct Row {
        const char* name;
        std::function<int(int slot, int type)> insert;
        std::function<const BParFX*(int slot)> block;
    };
    const std::vector<Row> rows = {
        {"instrument insert chain", [&](int s, int t) { return e.IO_InsertIFXProgram(0, s, t, 0); },
         [&](int s) { return program->GetMainBus()->fxParams.Get(s); }},
        {"main chain", [&](int s, int t) { return e.IO_InsertMFXProgram(0, s, t, 0); },
         [&](int s) { return program->GetMasterFXBus()->fxParams.Get(s); }},
        {"insert bus 4", [&](int s, int t) { return e.IO_InsertFXBus(0, s, t, 0, 4); },
         [&](int s) { return program->GetInsertBus(4)->fxParams.Get(s); }},
        {"group 1", [&](int s, int t) { return e.IO_InsertFXGroup(0, s, t, 0, 1); },
         [&](int s) { return groupFX(1, s); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first panner goes into slot 5 and the second is tried in slot 2. The check must
        // therefore search the whole chain, not just the slots before the new one.
        ASSERT_EQ(row.insert(5, kPanner), BEngine::kOk);
        ASSERT_NE(row.block(5), nullptr);
        EXPECT_EQ(row.block(5)->effectType, kPanner);
        EXPECT_EQ(row.insert(2, kPanner), BEngine::kErrFXNotInserted);
        EXPECT_EQ(row.block(2), nullptr) << "the chain keeps its one panner";
        // The refused insert left slot 2 empty, so a different effect can still take it, even with
        // a panner in the chain.
        ASSERT_EQ(row.insert(2, kComp), BEngine::kOk) << "other effects still go in";
        EXPECT_EQ(row.block(2)->effectType, kComp);
    }
    // The panner was put into group 1 alone; group 0's chain must not have received one.
    EXPECT_EQ(groupType(0, 5), FX::typeNone) << "the group chains are counted one by one";
}

// ---- groups ----------------------------------------------------------------------------------

TEST_F(BEngineFXChainsTest, TheGroupSelectorPicksTheGroups)
{
    // Covers how the last argument of the group insert is read: an index of zero or more addresses
    // that group, -1 the selected groups, and the lower values tried here every group.
    struct Row {
        const char* name;
        int selector;
        std::vector<bool> expected; // group 2 is not selected
    };
    const Row rows[] = {
        {"-1: the selected groups", -1, {true, true, false, true}},
        {"-2: every group", -2, {true, true, true, true}},
        {"-100: every group", -100, {true, true, true, true}},
        {"2: that group, selected or not", 2, {false, false, true, false}},
        {"0: that group", 0, {true, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int g = 0; g < kNumGroups; ++g) {
            // An occupied group slot refuses a new effect, so slot 3 has to be emptied or a row
            // would see what the row before it put there.
            group(g).effects.Clear(3);
            group(g).selectedForEdit = g != 2;
        }
        EXPECT_EQ(engine->IO_InsertFXGroup(0, 3, kComp, 0, row.selector), BEngine::kOk);
        // Checks the groups that must stay empty as well as those that take the effect. With -1
        // and group 2 unselected, groups 0, 1 and 3 take it.
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_EQ(groupType(g, 3) == kComp, row.expected[static_cast<std::size_t>(g)]) << "group " << g;
    }
}

TEST_F(BEngineFXChainsTest, AGroupSlotThatHoldsAnEffectKeepsIt)
{
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 1, kFilter, 19, 2), BEngine::kOk);
    // Kept to compare addresses later: the same pointer with the same values shows that the block
    // was neither replaced nor set up again.
    BParFX* kept = group(2).effects.Get(1);
    // A value set by hand, which would be lost if the second insert initialised the block again.
    kept->outputLevel = 0.25f;

    // The call succeeds as soon as some group takes the effect, although group 2 refuses it.
    EXPECT_EQ(engine->IO_InsertFXGroup(0, 1, kComp, 0, -2), BEngine::kOk) << "the other groups took it";
    EXPECT_EQ(group(2).effects.Get(1), kept);
    EXPECT_EQ(kept->effectType, kFilter);
    EXPECT_EQ(kept->filterType, 19);
    EXPECT_FLOAT_EQ(kept->outputLevel, 0.25f);
    for (int g : {0, 1, 3})
        EXPECT_EQ(groupType(g, 1), kComp) << g;

    // Here the occupied slot is the only one addressed, so no group takes the effect and the
    // caller is told so.
    EXPECT_EQ(engine->IO_InsertFXGroup(0, 1, FX::typeLimiter, 0, 2), BEngine::kErrFXNotInserted)
        << "an insert that changed nothing is not reported as done";
    EXPECT_EQ(group(2).effects.Get(1), kept);

    // No group selected: nothing to take.
    for (int g = 0; g < kNumGroups; ++g)
        group(g).selectedForEdit = false;
    // The slot is free in all groups, but -1 finds none selected. That is reported like a full
    // slot, not as a bad index.
    EXPECT_EQ(engine->IO_InsertFXGroup(0, 6, kComp, 0, -1), BEngine::kErrFXNotInserted);
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(groupFX(g, 6), nullptr);
}

TEST_F(BEngineFXChainsTest, TheFilterTypeGoesWithAFilterOnly)
{
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, kFilter, 45, 0), BEngine::kOk);
    // The same 45 is passed with a compressor, where it must be ignored: the block's filterType
    // stays 0.
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 1, kComp, 45, 0), BEngine::kOk);
    EXPECT_EQ(groupFX(0, 0)->filterType, 45);
    EXPECT_EQ(groupFX(0, 1)->filterType, 0);
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, kFilter, 19), BEngine::kOk);
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(0)->filterType, 19);
    // Parameters alone are not enough. The edit must also have built the processing object that
    // belongs to slot 0 of the group.
    EXPECT_NE(group(0).fxTemplates[0].GetActive(), nullptr) << "the group's objects were rebuilt";
}

// Groups 0, 1 and 3 hold filter type 19 in slot 2, group 2 filter type 45; group 3 is not
// selected.
TEST_F(BEngineFXChainsTest, RemovingAGroupEffectReachesTheSelectedGroupsWithTheSameEffect)
{
    // The given group's effect serves as the pattern. With thisGroupOnly false, the removal goes
    // to the selected groups whose slot holds the same effect, filter type included.
    struct Row {
        const char* name;
        int given;
        bool thisGroupOnly;
        std::vector<bool> removed;
    };
    const Row rows[] = {
        {"group 0, all selected groups", 0, false, {true, true, false, false}},
        {"group 0 only", 0, true, {true, false, false, false}},
        {"group 2 (another filter type)", 2, false, {false, false, true, false}},
        {"group 3, unselected: left alone, the selected ones go", 3, false, {true, true, false, false}},
        {"group 3 only", 3, true, {false, false, false, true}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same state. Inserting with the group's own index also reaches
        // group 3, which a selector of -1 would skip because it is unselected.
        for (int g = 0; g < kNumGroups; ++g) {
            group(g).effects.Clear(2);
            group(g).selectedForEdit = g != 3;
            ASSERT_EQ(engine->IO_InsertFXGroup(0, 2, kFilter, g == 2 ? 45 : 19, g), BEngine::kOk);
        }
        // With group 3 given and thisGroupOnly false, its type 19 matches groups 0 and 1, which
        // go, while group 3 stays because it is unselected. Group 2 given matches itself alone,
        // through type 45.
        EXPECT_EQ(engine->IO_RemoveFXGroup(0, row.given, 2, row.thisGroupOnly), BEngine::kOk);
        for (int g = 0; g < kNumGroups; ++g) {
            EXPECT_EQ(groupFX(g, 2) == nullptr, row.removed[static_cast<std::size_t>(g)]) << "group " << g;
            // The object built from the parameters must go together with them, and must stay where
            // the effect stays.
            EXPECT_EQ(group(g).fxTemplates[2].GetActive() == nullptr, row.removed[static_cast<std::size_t>(g)])
                << "objects of group " << g;
        }
    }
    // An empty slot of the given group: nothing goes anywhere.
    EXPECT_EQ(engine->IO_RemoveFXGroup(0, 0, 5, false), BEngine::kOk);
}

TEST_F(BEngineFXChainsTest, RemovingAGroupEffectDropsTheModulationAimedAtIt)
{
    constexpr int kCutoff = 27; // an effect target; objIdx names the slot
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 4, kFilter, 19, 0), BEngine::kOk);
    BParInternalMod* lfo = group(0).intMods.Create(0);
    ASSERT_NE(lfo, nullptr);
    lfo->kind = BParInternalMod::kindLFO;
    // A single target row, aimed at the effect in slot 4. Once that row is dropped the modulator
    // has nothing left to control.
    lfo->targetList.count = 1;
    lfo->targetList.targets[0].targetId = kCutoff;
    lfo->targetList.targets[0].objIdx = 4;
    // Brings the group's objects in line with the modulator that was written straight into the
    // parameters, before the removal has to take both apart.
    group(0).UpdateTemplates(true, false, false, true);

    ASSERT_EQ(engine->IO_RemoveFXGroup(0, 0, 4, true), BEngine::kOk);
    // The whole modulator slot is freed, not merely the row that pointed at the removed effect.
    EXPECT_EQ(group(0).intMods.Get(0), nullptr) << "the modulator had no other row";
}

// ---- insert buses ----------------------------------------------------------------------------

TEST_F(BEngineFXChainsTest, TheBusIndexPicksTheInsertBuses)
{
    // An index from 0 to 15 addresses one bus whatever the edit-all switch says. With -1 the
    // switch decides between the active bus and all of them. Other values are refused.
    struct Row {
        const char* name;
        int busIdx;
        bool allSelected;
        int expectedResult;
        std::vector<int> buses; // those that take the effect
    };
    const Row rows[] = {
        {"bus 4", 4, true, BEngine::kOk, {4}},
        {"-1: the active bus", -1, false, BEngine::kOk, {6}},
        {"-1 with edit-all-buses: every bus", -1, true, BEngine::kOk,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"16: none", 16, true, BEngine::kErrBadIndex, {}},
        {"-2: none", -2, true, BEngine::kErrBadIndex, {}},
    };
    // Bus 6 is neither the first bus nor the one addressed directly, so a wrong choice in the row
    // for the active bus shows up.
    program->activeBusIdx = 6;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->allBusesSelected = row.allSelected;
        // Empties slot 3 on each bus before the row begins. It is also called on slots that are
        // already empty, which must succeed.
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            ASSERT_EQ(engine->IO_RemoveFXBus(0, 3, b), BEngine::kOk);
        // A group's panner whose channel count went stale: the insert refreshes it.
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, kPanner, 0, 0), BEngine::kOk);
        // The reference stays valid through the row, because the bus edits leave the group's slot
        // alone; the panner is removed at the end of the loop body.
        BParFX& panner = *group(0).effects.Get(0);
        const int sources = panner.surroundPanner.numSrc;
        // Makes the stored source count wrong on purpose and clears the mark, so the checks after
        // the insert can see that both were written again.
        panner.surroundPanner.numSrc = sources + 5;
        panner.surroundPanner.changeMark = false;

        EXPECT_EQ(engine->IO_InsertFXBus(0, 3, kComp, 0, row.busIdx), row.expectedResult);
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
            // Each of the 16 buses is compared with the row's list, so an effect on a bus too many
            // fails just as a missing one does.
            const bool taken = std::find(row.buses.begin(), row.buses.end(), b) != row.buses.end();
            EXPECT_EQ(busType(b, 3) == kComp, taken) << "bus " << b;
            EXPECT_EQ(program->GetInsertBus(b)->GetTemplateEffect(3) != nullptr, taken) << "objects of bus " << b;
        }
        // Expected for the refused indices 16 and -2 as well: the channel configuration is updated
        // whether or not a bus took the effect.
        EXPECT_EQ(panner.surroundPanner.numSrc, sources) << "the channel configuration was updated";
        EXPECT_TRUE(panner.surroundPanner.changeMark);

        // The removal takes the same buses.
        EXPECT_EQ(engine->IO_RemoveFXBus(0, 3, row.busIdx), row.expectedResult);
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            EXPECT_EQ(busType(b, 3), FX::typeNone) << "bus " << b;
        // Frees the group's slot for the next row, whose panner insert would otherwise be turned
        // away by the occupied slot.
        ASSERT_EQ(engine->IO_RemoveFXGroup(0, 0, 0, true), BEngine::kOk);
    }
}

// ---- send effects ----------------------------------------------------------------------------

TEST_F(BEngineFXChainsTest, SendSlotsTakeSendEffectsOnly)
{
    // Sends accept a narrower set of types than the other chains: the compressor, used freely
    // elsewhere in these tests, is refused here with the same code as a type that is out of range.
    struct Row {
        int type;
        int expected;
    };
    for (const Row& row : {Row{36, BEngine::kErrBadIndex}, Row{47, BEngine::kErrBadIndex},
                           Row{kComp, BEngine::kErrBadIndex}, Row{FX::typeNone, BEngine::kErrBadIndex},
                           Row{FX::typePhaser, BEngine::kOk}, Row{FX::typeGainer, BEngine::kOk}}) {
        SCOPED_TRACE(row.type);
        // Slot 4 is emptied so that a refused type has to leave it null; an effect from an earlier
        // row would hide that.
        program->sendFXPars.Clear(4);
        EXPECT_EQ(engine->IO_InsertSFXProgram(0, 4, row.type), row.expected);
        const BParFX* send = program->sendFXPars.Get(4);
        if (row.expected == BEngine::kOk) {
            ASSERT_NE(send, nullptr);
            EXPECT_EQ(send->effectType, row.type);
        } else {
            EXPECT_EQ(send, nullptr);
        }
    }
    // A send effect over another: a fresh block whose dry level starts at 0.
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 1, FX::typeChorus), BEngine::kOk);
    // Both levels are moved away from their starting values, so that values carried over into the
    // next effect would be noticed.
    program->sendFXPars.Get(1)->dryOutputLevel = 0.7f;
    program->sendFXPars.Get(1)->outputLevel = 0.3f;
    // Unlike a group slot, which keeps the effect it holds, an occupied send slot takes the new
    // one.
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 1, FX::typeDelay), BEngine::kOk);
    EXPECT_EQ(program->sendFXPars.Get(1)->effectType, FX::typeDelay);
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(1)->dryOutputLevel, 0.0f);
    // Compared with a newly constructed block, so the check follows the default level instead of
    // repeating a number.
    EXPECT_FLOAT_EQ(program->sendFXPars.Get(1)->outputLevel, FX().outputLevel);

    EXPECT_EQ(engine->IO_RemoveSendEffect(0, 1), BEngine::kOk);
    EXPECT_EQ(program->sendFXPars.Get(1), nullptr);
    EXPECT_EQ(engine->IO_RemoveSendEffect(0, 1), BEngine::kOk) << "an empty slot stays empty";
}

// ---- bad addresses ---------------------------------------------------------------------------

TEST_F(BEngineFXChainsTest, SlotsBeyondAChainAndMissingObjectsChangeNothing)
{
    BEngine& e = *engine;
    // Slot 0 of all four groups, the last slot of the insert chain and one send are filled first,
    // so a call that wrongly removes something has something to lose.
    ASSERT_EQ(e.IO_InsertFXGroup(0, 0, kComp, 0, -2), BEngine::kOk);
    ASSERT_EQ(e.IO_InsertIFXProgram(0, 7, kComp, 0), BEngine::kOk);
    ASSERT_EQ(e.IO_InsertSFXProgram(0, 0, FX::typeReverb), BEngine::kOk);
    // Taken once, before the rows. None of the calls may change it, so it stays the reference for
    // all of them.
    const std::vector<const BParFX*> before = allBlocks();
    struct Row {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // Slots are valid from 0 to 7 and groups from 0 to 3, so 8 and kNumGroups sit just past the
    // end. For removal, group -1 is a bad index and not the selector it is for an insert. A
    // missing instrument gives kErrNoObject instead of kErrBadIndex.
    const std::vector<Row> rows = {
        {"insert chain slot 8", [&] { return e.IO_InsertIFXProgram(0, 8, kComp, 0); }, BEngine::kErrBadIndex},
        {"main chain slot -1", [&] { return e.IO_InsertMFXProgram(0, -1, kComp, 0); }, BEngine::kErrBadIndex},
        {"remove insert chain slot 8", [&] { return e.IO_RemoveIFXProgram(0, 8); }, BEngine::kErrBadIndex},
        {"remove main chain slot -1", [&] { return e.IO_RemoveMFX(0, -1); }, BEngine::kErrBadIndex},
        {"bus slot 8", [&] { return e.IO_InsertFXBus(0, 8, kComp, 0, 0); }, BEngine::kErrBadIndex},
        {"remove bus slot 9", [&] { return e.IO_RemoveFXBus(0, 9, -1); }, BEngine::kErrBadIndex},
        {"group slot 8", [&] { return e.IO_InsertFXGroup(0, 8, kComp, 0, -2); }, BEngine::kErrBadIndex},
        {"group 4 of 4", [&] { return e.IO_InsertFXGroup(0, 0, kComp, 0, kNumGroups); }, BEngine::kErrBadIndex},
        {"remove group slot 8", [&] { return e.IO_RemoveFXGroup(0, 0, 8, false); }, BEngine::kErrBadIndex},
        {"remove group 99", [&] { return e.IO_RemoveFXGroup(0, 99, 0, false); }, BEngine::kErrBadIndex},
        {"remove group -1", [&] { return e.IO_RemoveFXGroup(0, -1, 0, true); }, BEngine::kErrBadIndex},
        {"send slot 8", [&] { return e.IO_InsertSFXProgram(0, 8, FX::typeReverb); }, BEngine::kErrBadIndex},
        {"remove send slot -1", [&] { return e.IO_RemoveSendEffect(0, -1); }, BEngine::kErrBadIndex},
        {"effect type 47", [&] { return e.IO_InsertFXGroup(0, 1, FX::typeLast + 1, 0, -2); }, BEngine::kErrBadIndex},
        {"effect type 0", [&] { return e.IO_InsertFXBus(0, 1, FX::typeNone, 0, -1); }, BEngine::kErrBadIndex},
        {"no instrument", [&] { return e.IO_InsertFXGroup(1, 1, kComp, 0, -2); }, BEngine::kErrNoObject},
        {"no instrument, remove", [&] { return e.IO_RemoveSendEffect(200, 0); }, BEngine::kErrNoObject},
        {"program index outside", [&] { return e.IO_RemoveFXBus(9000, 0, 0); }, BEngine::kErrNoObject},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.name;
        // Checked after each call, so a failure names the row that caused it.
        EXPECT_EQ(allBlocks(), before) << row.name;
    }
}

// ---- edits while the audio thread renders ----------------------------------------------------

// The audio path reads the parameter blocks in the slots while it renders (the load metering of
// the bus, send and voice chains, the idle marks of a silent bus): an edit hands a block over and
// frees the old one between two audio blocks, never under a running one. Run under
// ThreadSanitizer, a block edited or freed beside the audio thread shows as a race.
class BEngineFXChainsRenderTest : public BEngineFXChainsTest {
protected:
    void SetUpInstrument() override
    {
        // The base set-up comes first, since the zones below go into groups 0 and 1 of the
        // instrument it prepares.
        BEngineFXChainsTest::SetUpInstrument();
        PlayStereoFromEveryChannel();
        const BFileName wave =
            tessora::test::pathOf(dir.write("sine.wav", tessora::test::sineWave441(4 * 44100, 44100)));
        // Two of the four groups get a sounding zone. Groups 2 and 3 have their chains edited
        // without any zone of their own.
        for (int g = 0; g < 2; ++g) {
            const int z = program->AddZone(g, engine->GetJobManager());
            ASSERT_EQ(engine->SetSample(0, z, wave, false, false, nullptr, engine->GetJobManager(), true),
                      BEngine::kOk);
            tessora::test::playEveryNote(*program->GetZone(z));
        }
        // Has to follow the loop: the lookup table is built from the zones' ranges, which are
        // widened there.
        program->CalculateNoteOnLookupTable();
        engine->cpuProfiling = true;
        engine->GetBank()->uiInfo.editedProgramIdx = 0;
    }
    void TearDownInstrument() override
    {
        // Each stop must take the voice off the list, which is what ends the loop. Voices are
        // ended here, before the sample pool and the temporary folder go away with the fixture.
        while (BVoice* voice = engine->voices.First())
            engine->StopVoice(voice);
    }

    tessora::test::PoolScope samplePool;
    tessora::test::TempDir dir;
};

TEST_F(BEngineFXChainsRenderTest, ChainEditsRaceNothingOnTheAudioThread)
{
    // Makes the bus index -1 address all 16 buses, so each round edits every insert chain of the
    // instrument.
    program->allBusesSelected = true;
    // Note-on for key 60 with velocity 100. It is queued and committed before the audio thread
    // starts, so the edits meet a sounding instrument from the first round.
    engine->ReceiveMIDI(0x90, 60, 100, 0, 0, -1, -1);
    engine->CommitReceivedMIDI(-1, -1);
    tessora::test::AudioThreadRunner audio(*engine);
    constexpr int kRounds = 24;
    for (int i = 0; i < kRounds; ++i) {
        // Even rounds use the compressor and odd ones the filter. Round 23 is the last, so what
        // remains at the end is a filter on the buses and, by the same alternation, a delay in the
        // send.
        const int type = i % 2 == 0 ? kComp : kFilter;
        EXPECT_EQ(engine->IO_InsertFXGroup(0, 1, type, 19, -2), BEngine::kOk);
        EXPECT_EQ(engine->IO_InsertIFXProgram(0, 2, type, 19), BEngine::kOk);
        EXPECT_EQ(engine->IO_InsertMFXProgram(0, 3, type, 19), BEngine::kOk);
        EXPECT_EQ(engine->IO_InsertFXBus(0, 4, type, 19, -1), BEngine::kOk);
        EXPECT_EQ(engine->IO_InsertSFXProgram(0, 5, i % 2 == 0 ? FX::typeChorus : FX::typeDelay), BEngine::kOk);
        // Lets the audio thread render with the new effects in place. Without the wait, an insert
        // and its removal could both pass between the same two blocks and nothing would be read
        // meanwhile.
        audio.AwaitBlocks(2);
        // Given group 0 and not limited to it, this clears slot 1 in all four groups, as they are
        // all selected and hold the same effect. The slots must be free again for the next round's
        // insert.
        EXPECT_EQ(engine->IO_RemoveFXGroup(0, 0, 1, false), BEngine::kOk);
        EXPECT_EQ(engine->IO_RemoveIFXProgram(0, 2), BEngine::kOk);
        EXPECT_EQ(engine->IO_RemoveMFX(0, 3), BEngine::kOk);
        // The last round keeps its bus and send effects, so the final checks can look at filled
        // slots as well as emptied ones.
        if (i + 1 < kRounds) {
            EXPECT_EQ(engine->IO_RemoveFXBus(0, 4, -1), BEngine::kOk);
            EXPECT_EQ(engine->IO_RemoveSendEffect(0, 5), BEngine::kOk);
        }
    }
    audio.AwaitBlocks(2);
    // The thread is stopped before the chains are read below, so the checks themselves do not run
    // beside the renderer.
    audio.Stop();
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(groupFX(g, 1), nullptr) << g;
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(2), nullptr);
    EXPECT_EQ(program->GetMasterFXBus()->fxParams.Get(3), nullptr);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        EXPECT_EQ(busType(b, 4), kFilter) << b;
        // The parameters and the objects built from them must still agree after all the rounds.
        EXPECT_NE(program->GetInsertBus(b)->GetTemplateEffect(4), nullptr) << b;
    }
    ASSERT_NE(program->sendFXPars.Get(5), nullptr);
    EXPECT_EQ(program->sendFXPars.Get(5)->effectType, FX::typeDelay);
    // Zero timeouts means that no edit gave up waiting for its turn between two audio blocks
    // during the whole run.
    EXPECT_EQ(engine->GetJobManager()->TimedOutJobs(), 0u) << "every hand-over ran between two blocks";
}

} // namespace
