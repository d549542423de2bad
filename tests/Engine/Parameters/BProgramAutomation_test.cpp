/*
 * Exercises the automation objects of an instrument: their host parameter numbers, the effect
 * slots they are bound to, and the lookup lists the engine fills from them. Objects sit in three
 * arrays, those of the container slot, the program and its group 0, and the fixture helpers append
 * to these directly. UpdateAutomationEngine turns them into lists per controller and per host
 * parameter that hold pointers to the objects, so a test has to call it, or an engine operation
 * that does, before it looks at the lists.
 */
#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "../EngineTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

namespace {

// An engine with one instrument at program index 0 (slot 0) and its group 0.
class ProgramAutomationTest : public tessora::test::OneInstrumentEngineTest {
protected:
    // The tests use the group, the slot and the main bus without further checks, so a null has to
    // stop the setup here.
    void SetUpInstrument() override {
        ASSERT_NE(program->GetMainBus(), nullptr);
        group = program->GetGroup(0);
        ASSERT_NE(group, nullptr);
        slot = engine->GetContainer(0);
        ASSERT_NE(slot, nullptr);
    }

    // Appends an object bound to a host parameter number. The returned reference points into the
    // array, and tests keep it while appending more, so the array must leave its elements in place
    // as it grows. Tag 411 is the volume, which needs no effect behind it.
    static BAutomationObject& host(BHeapArray<BAutomationObject>& array, int number, bool script = false) {
        BAutomationObject* object = array.Append();
        object->adressMode = BAutomationObject::addrHostPar;
        object->adress = static_cast<std::uint16_t>(number);
        object->parTag = static_cast<BParTag>(411);
        object->scriptGenerated = script;
        return *object;
    }
    // Controller and host numbers share the adress field; only the mode tells them apart, so this
    // reuses host and then changes the mode.
    static BAutomationObject& midi(BHeapArray<BAutomationObject>& array, int controller) {
        BAutomationObject& object = host(array, controller);
        object.adressMode = BAutomationObject::addrMidiCtrl;
        return object;
    }
    // Binds a tag to a chain and an effect slot but sets no address. A test that also needs the
    // lookup lists fills in adressMode and adress itself.
    BAutomationObject& bound(int tag, int chain, int objIdx) {
        BAutomationObject* object = program->automation.Append();
        object->parTag = static_cast<BParTag>(tag);
        object->chainIdx = chain;
        object->objIdx = objIdx;
        return *object;
    }
    // Writes the effect straight into the bus parameters, without going through the engine. The
    // filter number only says something for type 8.
    static void effect(BInsertBus* bus, int position, int type, int filter = 0) {
        BParFX* fx = bus->fxParams.Create(position);
        fx->effectType = type;
        fx->filterType = filter;
    }

    BGroup* group = nullptr;
    BProgramContainer* slot = nullptr;
};

} // namespace

TEST_F(ProgramAutomationTest, HostParameterRangeCoversInstrumentAndGroups) {
    EXPECT_EQ(program->getMaxAutomationID(), -1);
    // With no host parameter there is no lowest number, and INT_MAX lets a caller take a minimum
    // over several programs without a special case.
    EXPECT_EQ(program->findAutomationOffsetLowerBound(), INT_MAX);
    midi(program->automation, 1);
    EXPECT_EQ(program->findAutomationOffsetLowerBound(), INT_MAX) << "controllers are not host parameters";

    host(program->automation, 3);
    BAutomationObject& seven = host(program->automation, 7);
    host(group->automation, 12);
    midi(group->automation, 100);
    // The highest number comes from the group and the lowest from the program, so both arrays are
    // searched. Controller 100 in the group would win if the mode were ignored.
    EXPECT_EQ(program->getMaxAutomationID(), 12);
    EXPECT_EQ(program->findAutomationOffsetLowerBound(), 3);

    seven.scriptGenerated = true;
    // One script-made host parameter turns the lower bound into -1, although number 3 is still a
    // user one. The maximum goes on counting it.
    EXPECT_EQ(program->findAutomationOffsetLowerBound(), -1);
    EXPECT_EQ(program->getMaxAutomationID(), 12);
}

TEST_F(ProgramAutomationTest, ShiftMovesUserHostParametersWithinTheHostRange) {
    BAutomationObject& high = host(program->automation, 500);
    BAutomationObject& low = host(program->automation, 3);
    BAutomationObject& scripted = host(program->automation, 40, true);
    BAutomationObject& controller = midi(program->automation, 74);
    BAutomationObject& inGroup = host(group->automation, 12);
    // The shift is the new offset minus the stored one, here 20 - 4 = 16. So 3 becomes 19 and 12
    // in the group becomes 28, while 500 would reach 516 and stops at 511. Script-made parameters
    // and controllers stay where they are.
    program->automationOffset = 20;
    program->storedAutomationOffset = 4;

    program->shiftUserAutomation();
    EXPECT_EQ(high.adress, 511);
    EXPECT_EQ(low.adress, 19);
    EXPECT_EQ(scripted.adress, 40);
    EXPECT_EQ(controller.adress, 74);
    EXPECT_EQ(inGroup.adress, 28);
    EXPECT_EQ(program->storedAutomationOffset, 4);

    program->automationOffset = 0;
    program->storedAutomationOffset = 10;
    // The shift is now 0 - 10, so 5 would become -5 and stops at 0.
    low.adress = 5;
    program->shiftUserAutomation();
    EXPECT_EQ(low.adress, 0);
}

TEST_F(ProgramAutomationTest, MainBusAutomationOfOldFilesFindsItsSlotByType) {
    // Tag 172 belongs to the compressor range and tag 500 to no effect, so only the first may be
    // given a new index.
    BAutomationObject& compressor = bound(172, 1, 0);
    BAutomationObject& other = bound(500, 1, 6);
    program->InsertAutObjIdxFX();
    EXPECT_EQ(compressor.objIdx, 0) << "no compressor: unchanged";

    // Two compressors on the main bus: the lower slot, 3, has to win. The one on insert bus 0 sits
    // in slot 1 and would win if other buses were searched too.
    effect(program->GetMainBus(), 3, BParFX::typeCompressor);
    effect(program->GetMainBus(), 5, BParFX::typeCompressor);
    effect(program->GetInsertBus(0), 1, BParFX::typeCompressor);
    program->InsertAutObjIdxFX();
    EXPECT_EQ(compressor.objIdx, 3);
    EXPECT_EQ(other.objIdx, 6);

    // Tag 210 looks for type 28, so the compressors already present do not satisfy it and its
    // index stays 0 until such an effect is added.
    BAutomationObject& busComp = bound(210, 1, 0);
    program->InsertAutObjIdxFX();
    EXPECT_EQ(busComp.objIdx, 0);
    effect(program->GetMainBus(), 6, 28);
    program->InsertAutObjIdxFX();
    EXPECT_EQ(busComp.objIdx, 6);
}

TEST_F(ProgramAutomationTest, AutomationWithoutAFittingEffectIsDropped) {
    effect(program->GetMainBus(), 0, BParFX::typeFilter, 3);
    // Insert bus 2 is chain 5 in the cases below: chain 0 stands for the send effects, chain 1 for
    // the main bus, and insert bus n for chain n + 3.
    effect(program->GetInsertBus(2), 4, BParFX::typeCompressor);
    BParFX* send = program->sendFXPars.Create(1);
    send->effectType = BParFX::typeDelay;
    program->sendFXPars.Create(2); // present, type 0

    // chainAfter is read only for kept rows. A value of -1 means that the object stays but loses
    // its chain, because its tag belongs to none.
    struct Case {
        const char* what;
        int tag;
        int chain;
        int objIdx;
        bool kept;
        int chainAfter;
    };
    // An effect tag survives only if the slot it points to holds an effect of a fitting type. The
    // bus tags 418 and 419 need no effect but an insert bus chain: 18 is still accepted, while 19
    // and the main bus are not.
    const Case cases[] = {
        {"no tag", 0, 1, 0, false, 0},
        {"filter tag on the main-bus filter", 25, 1, 0, true, 1},
        {"filter tag on an empty main-bus slot", 25, 1, 1, false, 0},
        {"compressor tag on insert bus 2", 172, 5, 4, true, 5},
        {"compressor tag on insert bus 3", 172, 6, 4, false, 0},
        {"effect tag in chain 2", 172, 2, 4, false, 0},
        {"effect tag without chain", 21, -1, 0, false, 0},
        {"slot 8", 21, 1, 8, false, 0},
        {"delay tag on the send delay", 396, 0, 1, true, 0},
        {"send tag on an empty send slot", 396, 0, 3, false, 0},
        {"send tag on a slot of type 0", 327, 0, 2, false, 0},
        {"bus volume on the main bus", 418, 1, 0, false, 0},
        {"bus volume on an insert bus", 418, 5, 0, true, 5},
        {"bus pan on bus 18", 419, 18, 0, true, 18},
        {"bus pan on bus 19", 419, 19, 0, false, 0},
        {"other tag", 500, 1, 0, true, -1},
        {"tag in the kept-chain range", 8396, 7, 0, true, 7},
        {"tag past the kept-chain range", 10958, 7, 0, true, -1},
    };
    // All cases go into one array before a single purge. Dropped ones stand next to each other in
    // places, so a loop that steps over the element after a removed one would leave an entry
    // behind.
    for (const Case& c : cases)
        bound(c.tag, c.chain, c.objIdx);
    // The result is not the number of removed objects: it is 0 although ten of the eighteen go.
    EXPECT_EQ(program->PurgeInvalidAutomationObjects(), 0);

    std::vector<const Case*> expected;
    for (const Case& c : cases)
        if (c.kept)
            expected.push_back(&c);
    // Has to be an assertion, since the loop below indexes expected by the position in the
    // automation array. The kept objects must also stay in their order.
    ASSERT_EQ(program->automation.Count(), static_cast<int>(expected.size()));
    for (int j = 0; j < program->automation.Count(); ++j) {
        SCOPED_TRACE(expected[static_cast<std::size_t>(j)]->what);
        EXPECT_EQ(program->automation[j].parTag, expected[static_cast<std::size_t>(j)]->tag);
        EXPECT_EQ(program->automation[j].chainIdx, expected[static_cast<std::size_t>(j)]->chainAfter);
    }
}

TEST_F(ProgramAutomationTest, BusEffectRemovalDropsItsAutomationAndRefreshesTheLookup) {
    // Goes through the engine this time, so that the removal below runs its own clean-up and
    // refresh of the lists.
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 2, BParFX::typeCompressor, 0), BEngine::kOk);
    BAutomationObject& compressor = bound(172, 1, 2);
    compressor.adressMode = BAutomationObject::addrHostPar;
    compressor.adress = 30;
    // The volume is not tied to an effect. It has to survive the removal but lose its chain, which
    // shows that the same purge as above has run.
    BAutomationObject& volume = bound(411, 1, 0);
    volume.adressMode = BAutomationObject::addrHostPar;
    volume.adress = 31;
    engine->UpdateAutomationEngine(0);
    ASSERT_EQ(slot->hostAutomationLists[30].size(), 1u);

    ASSERT_EQ(engine->IO_RemoveIFXProgram(0, 2), BEngine::kOk);
    ASSERT_EQ(program->automation.Count(), 1);
    EXPECT_EQ(program->automation[0].parTag, 411);
    EXPECT_EQ(program->automation[0].chainIdx, -1);
    EXPECT_TRUE(slot->hostAutomationLists[30].empty());
    ASSERT_EQ(slot->hostAutomationLists[31].size(), 1u);
    // The list holds a pointer into the array. After the compressor in front of it is gone, the
    // volume is element 0, and the entry has to point at exactly that element.
    EXPECT_EQ(slot->hostAutomationLists[31][0], &program->automation[0]);
}

TEST_F(ProgramAutomationTest, LookupListsHoldTheSlotsControllersAndHostParameters) {
    // One object from each of the three arrays, with 1023 as the highest host number that has a
    // list.
    const BAutomationObject& own = midi(slot->automation, 7);
    const BAutomationObject& inProgram = host(program->automation, 1023);
    const BAutomationObject& inGroup = host(group->automation, 5);
    midi(group->automation, 128);    // no such controller
    host(program->automation, 1024); // no such host parameter
    program->automation.Append();    // unknown address mode

    engine->UpdateAutomationEngine(0);
    ASSERT_EQ(slot->midiAutomationLists[7].size(), 1u);
    EXPECT_EQ(slot->midiAutomationLists[7][0], &own);
    ASSERT_EQ(slot->hostAutomationLists[1023].size(), 1u);
    EXPECT_EQ(slot->hostAutomationLists[1023][0], &inProgram);
    ASSERT_EQ(slot->hostAutomationLists[5].size(), 1u);
    EXPECT_EQ(slot->hostAutomationLists[5][0], &inGroup);
    std::size_t total = 0;
    for (const auto& list : slot->midiAutomationLists)
        total += list.size();
    for (const auto& list : slot->hostAutomationLists)
        total += list.size();
    // Counting the entries of all lists proves that the three rejected objects did not end up in
    // some other list.
    EXPECT_EQ(total, 3u);

    // A second fill replaces the lists instead of adding to them.
    engine->UpdateAutomationEngine(0);
    EXPECT_EQ(slot->midiAutomationLists[7].size(), 1u);
    engine->UpdateAutomationEngine(64); // no such slot: nothing happens
}

TEST_F(ProgramAutomationTest, RebuildEmptiesListsFilledOutsideIt) {
    // Entries pushed straight onto the lists, the last host list among them, are still dropped by
    // the next fill, which walks the lists only as far as the count of filled ones says.
    BAutomationObject stray;
    slot->midiAutomationLists[0].push_back(&stray);
    slot->hostAutomationLists[1023].push_back(&stray);
    slot->hostAutomationLists[1023].push_back(&stray);
    // Counts lists that hold something, not entries: the two pushes onto host list 1023 count
    // once.
    EXPECT_EQ(slot->FilledAutomationLists(), 2);
    slot->midiAutomationLists[0].clear();
    // Clearing a list that is already empty must not lower the count a second time. If it did, the
    // next fill would stop too early and leave entries behind.
    slot->midiAutomationLists[0].clear();
    EXPECT_EQ(slot->FilledAutomationLists(), 1);
    // Refills the last controller list, so that the fill has to reach the end of both kinds of
    // list.
    slot->midiAutomationLists[127].push_back(&stray);

    const BAutomationObject& inGroup = host(group->automation, 5);
    engine->UpdateAutomationEngine(0);
    EXPECT_TRUE(slot->midiAutomationLists[127].empty());
    EXPECT_TRUE(slot->hostAutomationLists[1023].empty());
    ASSERT_EQ(slot->hostAutomationLists[5].size(), 1u);
    EXPECT_EQ(slot->hostAutomationLists[5][0], &inGroup);
    EXPECT_EQ(slot->FilledAutomationLists(), 1);

    group->automation.Clear();
    engine->UpdateAutomationEngine(0);
    EXPECT_TRUE(slot->hostAutomationLists[5].empty());
    EXPECT_EQ(slot->FilledAutomationLists(), 0);
}

TEST_F(ProgramAutomationTest, CommonOffsetOfASlotAfterLoading) {
    struct Case {
        const char* what;
        int stored;
        bool scripted;
        bool apply;
        int offsetAfter;
        int numberAfter;
    };
    // The lowest number has to land on 10, so the offset becomes 10 - 2 + 4 = 12 and number 2
    // moves by 12 - 4 to 10. With 600 stored the offset would be 608 and is capped at 511; the
    // number would then be 2 + 511 - 600 and stops at 0.
    const Case cases[] = {
        {"stored 4, lowest 2", 4, false, true, 12, 10},
        {"stored 600", 600, false, true, 511, 0},
        {"script-made host parameter", 4, true, true, 1, 0},
        {"not applied", 4, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program->automation.Clear();
        BAutomationObject& number = host(program->automation, 2);
        host(program->automation, 9, c.scripted);
        program->storedAutomationOffset = c.stored;
        program->automationOffset = 1;
        slot->completeAutomationShifting(10, c.apply);
        EXPECT_EQ(program->automationOffset, c.offsetAfter);
        EXPECT_EQ(program->storedAutomationOffset, c.stored);
        // The numbers are shifted even where the common offset is not applied. The offset then
        // stays 1, so 2 + 1 - 4 gives -1, which is held at 0. numberAfter is not read in those
        // rows.
        const int expected = c.apply && !c.scripted ? c.numberAfter : std::max(0, 2 + 1 - c.stored);
        EXPECT_EQ(number.adress, expected);
    }
}

TEST_F(ProgramAutomationTest, MainBusTagsByTypeCoverTheEdgesOfEveryRange) {
    struct Range {
        int lo, hi, type;
    };
    const Range ranges[] = {
        {25, 63, 8},    {70, 71, 11},   {74, 78, 13},   {81, 86, 14},   {89, 92, 15},   {95, 100, 16},
        {103, 110, 17}, {113, 119, 18}, {122, 129, 19}, {132, 138, 20}, {141, 146, 21}, {149, 149, 22},
        {152, 155, 23}, {158, 161, 9},  {164, 165, 10}, {168, 168, 7},  {171, 174, 2},  {177, 179, 24},
        {182, 184, 25}, {187, 193, 26}, {196, 205, 27}, {208, 213, 28},
    };
    // Gives 0 for a tag in a gap between ranges. No range has type 0, so such a tag is expected to
    // keep its index.
    auto typeOf = [&ranges](int tag) {
        for (const Range& r : ranges)
            if (tag >= r.lo && tag <= r.hi)
                return r.type;
        return 0;
    };
    // One effect of the wanted type in main-bus slot 6; a tag of another type or of none keeps
    // its index 0.
    for (const Range& r : ranges) {
        SCOPED_TRACE(::testing::Message() << "tags " << r.lo << ".." << r.hi);
        // The effect of the previous range sits in the same slot 6, and its objects carry other
        // tags, so both have to go first.
        program->GetMainBus()->fxParams.ClearAll();
        program->automation.Clear();
        effect(program->GetMainBus(), 6, r.type);
        // Both edges and the tags just outside them: for 25..63 these are 24, 25, 63 and 64, which
        // have to end with index 0, 6, 6 and 0.
        for (int tag : {r.lo - 1, r.lo, r.hi, r.hi + 1})
            bound(tag, 1, 0);
        program->InsertAutObjIdxFX();
        for (const BAutomationObject& object : program->automation)
            EXPECT_EQ(object.objIdx, typeOf(object.parTag) == r.type ? 6 : 0) << "tag " << object.parTag;
    }
}
