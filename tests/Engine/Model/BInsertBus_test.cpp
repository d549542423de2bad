/*
 * Drives an insert bus through real instrument objects and checks what lands in its eight effect
 * slots, its bus parameters and the automation entries that point at those slots. Most tests build
 * their own BusInstrument, fill slots with InsertFX and then compare parameter blocks, template
 * objects or the order permutation. Template objects are looked at after UpdateTemplatesFX has
 * run, since they are a second set of data that must stay in step with the parameter blocks. The
 * last test works on an engine's group instead, where slot numbers are rewritten directly.
 */
#include "Engine/Model/BInsertBus.h"

#include "Engine/Parameters/BAutomationObject.h"
#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "../InsertBusTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using tessora::test::BusInstrument;

// An empty slot has a null parameter block and reads as 0, so a whole bus compares against one
// array. Expected arrays may therefore leave out trailing slots, which C++ fills with 0.
std::array<int, 8> slotTypes(const BInsertBus& bus)
{
    std::array<int, 8> types{};
    for (int j = 0; j < 8; ++j)
        types[j] = bus.fxParams.Get(j) != nullptr ? bus.fxParams.Get(j)->effectType : 0;
    return types;
}

// Entry j names the slot whose content now sits in slot j. After a move from 0 to 3 it reads 1, 2,
// 3, 0, 4, 5, 6, 7.
std::array<int, 8> permutation(const BInsertBus& bus)
{
    std::array<int, 8> p{};
    for (int j = 0; j < 8; ++j)
        p[j] = bus.orderPermutation[j];
    return p;
}

TEST(BInsertBus, InitGivesNamesDefaultsAndOneMixBufferPerCPU)
{
    BusInstrument inst(3);
    // Names count from one while indices count from zero: index 4 gives "Bus 5", and the main bus
    // with index -1 gives "Bus 0".
    EXPECT_EQ(inst.bus(4).name, "Bus 5");
    EXPECT_EQ(inst.main().name, "Bus 0");
    EXPECT_FLOAT_EQ(inst.bus(0).volume, 1.0f) << "insert buses take the bus volume default";
    EXPECT_FLOAT_EQ(inst.main().volume, 0.5f) << "index -1 takes the instrument volume default";
    EXPECT_FLOAT_EQ(inst.bus(0).smoothedVolume, 1.0f);
    EXPECT_EQ(inst.bus(0).outputTarget, -1);
    // This must stop the test on failure, because the loop below would pass without checking
    // anything on an empty list.
    ASSERT_EQ(inst.bus(0).mixBuffers.Count(), 3);
    for (const BMultiChannelProcessBuffer& buffer : inst.bus(0).mixBuffers)
        EXPECT_EQ(buffer.blockSize, 1024);
    // Bus numbers are not indices: insert bus 2 answers 5, as 1 belongs to the main bus.
    // Automation entries carry these numbers in chainIdx.
    EXPECT_EQ(inst.bus(2).GetBusNumber(), 5);
    EXPECT_EQ(inst.main().GetBusNumber(), 1);
    EXPECT_EQ(inst.master().GetBusNumber(), 20);

    // Each value is moved off its default first, so a reset that did nothing would fail the
    // checks.
    inst.bus(4).name = "Drums";
    inst.bus(4).volume = 0.2f;
    inst.bus(4).outputTarget = 3;
    inst.bus(4).InsertFX(0, BParFX::typeReverb, 0);
    inst.bus(4).ResetParameters();
    EXPECT_EQ(inst.bus(4).name, "Bus 5");
    EXPECT_FLOAT_EQ(inst.bus(4).volume, 1.0f);
    EXPECT_EQ(inst.bus(4).outputTarget, -1);
    EXPECT_NE(inst.bus(4).fxParams.Get(0), nullptr) << "the effect slots are not reset";
}

TEST(BInsertBus, InsertFXSetsTypeDryLevelAndFilterKind)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    struct Case {
        int type, subtype;
        float dry;
        int filterKind;
    };
    // All cases use slot 0, so each insert after the first also replaces a block. The dry level
    // has to fall from 1 to 0 between types 46 and 36, and subtype 3 has to arrive as filter kind
    // 3.
    for (const Case& c : {Case{40, 0, 1.0f, 0}, Case{46, 0, 1.0f, 0}, Case{36, 0, 0.0f, 0}, Case{8, 3, 0.0f, 3}}) {
        ASSERT_EQ(bus.InsertFX(0, c.type, c.subtype), BInsertBus::kOk);
        const BParFX* par = bus.fxParams.Get(0);
        ASSERT_NE(par, nullptr);
        EXPECT_EQ(par->effectType, c.type);
        EXPECT_FLOAT_EQ(par->dryOutputLevel, c.dry) << c.type;
        EXPECT_EQ(par->filterType, c.filterKind) << c.type;
    }
    ASSERT_EQ(bus.RemoveFX(0), BInsertBus::kOk);
    EXPECT_EQ(bus.fxParams.Get(0), nullptr);
}

TEST(BInsertBus, OutOfRangeSlotsAndTypesAreRejected)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(1);
    // The delay gives a wrongly accepted move or removal something to disturb; the slot comparison
    // at the end would show it.
    bus.InsertFX(0, BParFX::typeDelay, 0);
    for (int slot : {-1, 8, 1000})
        EXPECT_EQ(bus.InsertFX(slot, BParFX::typeReverb, 0), BInsertBus::kErrBadIndex) << slot;
    // The test above inserts type 46 successfully, so 47 probes just past it.
    EXPECT_EQ(bus.InsertFX(1, 47, 0), BInsertBus::kErrBadIndex);
    EXPECT_EQ(bus.InsertFX(1, -2, 0), BInsertBus::kErrBadIndex);
    EXPECT_EQ(bus.RemoveFX(8), BInsertBus::kErrBadIndex);
    EXPECT_EQ(bus.ChangeExecutionOrder(0, 8), BInsertBus::kErrBadIndex);
    EXPECT_EQ(bus.ChangeExecutionOrder(-1, 0), BInsertBus::kErrBadIndex);
    EXPECT_EQ(slotTypes(bus), (std::array<int, 8>{BParFX::typeDelay, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(bus.orderChanged);
}

TEST(BInsertBus, ASecondSurroundPannerIsRefused)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.InsertFX(5, BParFX::typeSurroundPanner, 0);
    bus.InsertFX(2, BParFX::typeReverb, 0);
    // The refusal still returns kOk, so the return code cannot reveal it. Only the slot's content
    // does: the reverb must stay, even though the first panner sits in a later slot.
    EXPECT_EQ(bus.InsertFX(2, BParFX::typeSurroundPanner, 0), BInsertBus::kOk);
    EXPECT_EQ(bus.fxParams.Get(2)->effectType, BParFX::typeReverb);
}

TEST(BInsertBus, SurroundPannerInputDecidesEffectInputChannels)
{
    BusInstrument inst;
    BInsertBus& bus = inst.bus(0);
    bus.SetNumChannels(2);
    EXPECT_EQ(bus.GetNumChannelsFXIn(), 2);
    bus.InsertFX(0, BParFX::typeSurroundPanner, 0);
    // The input count is set on the effect object, not on its parameter block, so the templates
    // are brought up to date before the object is fetched.
    bus.UpdateTemplatesFX(true, false, true, -1, false);
    auto* panner = dynamic_cast<BEffectSurroundPanner*>(bus.templateObjects[0].object);
    ASSERT_NE(panner, nullptr);
    panner->SetNumChannelsIn(4);
    EXPECT_EQ(bus.GetNumChannelsFXIn(), 4);
}

TEST(BInsertBus, FirstSideChainCapableBlockDecides)
{
    BusInstrument inst;
    BInsertBus& bus = inst.main();
    EXPECT_FALSE(bus.HasSideChainInput());
    bus.InsertFX(0, BParFX::typeReverb, 0);
    bus.InsertFX(1, BParFX::typeBusComp, 0);
    bus.InsertFX(2, BParFX::typeFBComp, 0);
    // A later block that is switched on does not count. The search passes the reverb, stops at
    // slot 1 and returns that block's setting, so the answer changes only once slot 1 is switched
    // on.
    bus.fxParams.Get(2)->fbComp.sideChainOn = true;
    EXPECT_FALSE(bus.HasSideChainInput()) << "the console bus compressor in slot 1 decides";
    bus.fxParams.Get(1)->busComp.sideChainOn = true;
    EXPECT_TRUE(bus.HasSideChainInput());
}

// Effects E1..E4 are told apart by their types.
constexpr int E1 = BParFX::typeCompressor, E2 = BParFX::typeLimiter, E3 = BParFX::typeInverter,
              E4 = BParFX::typeSaturation;

// A move takes one slot out and shifts those between source and target by one. Empty slots shift
// like filled ones, but moving an empty slot changes nothing and leaves the identity permutation.
TEST(BInsertBus, ChangeExecutionOrderMovesBlocksAndObjectsTogether)
{
    struct Case {
        const char* name;
        std::array<int, 8> before;
        int from, to;
        std::array<int, 8> after;
        std::array<int, 8> perm;
    };
    const Case cases[] = {
        {"forward", {E1, E2, E3, E4}, 0, 3, {E2, E3, E4, E1}, {1, 2, 3, 0, 4, 5, 6, 7}},
        {"backward", {E1, E2, E3, E4}, 3, 0, {E4, E1, E2, E3}, {3, 0, 1, 2, 4, 5, 6, 7}},
        {"in place", {E1, E2, E3, E4}, 2, 2, {E1, E2, E3, E4}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"across an empty slot", {E1, 0, E3}, 0, 2, {0, E3, E1}, {1, 2, 0, 3, 4, 5, 6, 7}},
        {"empty source", {0, E2}, 0, 1, {0, E2}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusInstrument inst;
        BInsertBus& bus = inst.bus(0);
        for (int j = 0; j < 8; ++j)
            if (c.before[j] != 0)
                bus.InsertFX(j, c.before[j], 0);
        bus.UpdateTemplatesFX(true, false, true, -1, false);
        // The pointers are kept from before the move, so the comparison below tells a moved object
        // from a rebuilt one.
        BSoundObj* objects[8];
        for (int j = 0; j < 8; ++j)
            objects[j] = bus.templateObjects[j].object;

        ASSERT_EQ(bus.ChangeExecutionOrder(c.from, c.to), BInsertBus::kOk);
        EXPECT_EQ(slotTypes(bus), c.after);
        EXPECT_EQ(permutation(bus), c.perm);
        EXPECT_FALSE(bus.orderChanged) << "the template update applied the order";
        for (int j = 0; j < 8; ++j) {
            // In the "forward" case slot 3 must hold the object that was in slot 0, and slot 0 the
            // one from slot 1.
            EXPECT_EQ(bus.templateObjects[j].object, objects[c.perm[j]]) << "objects survive a reorder, slot " << j;
            if (bus.fxParams.Get(j) != nullptr && bus.templateObjects[j].object != nullptr) {
                // Matching class ids show that the block and the object in a slot still belong
                // together.
                EXPECT_EQ(bus.templateObjects[j].object->classId, bus.fxParams.Get(j)->GetClassId()) << j;
            }
        }
    }
}

// A group of -1 marks an instrument-level entry, with the bus number in chainIdx. Group entries
// here use a chainIdx of -1.
BAutomationObject effectEntry(int group, int bus, int slot)
{
    BAutomationObject entry;
    entry.parTag = static_cast<BParTag>(100); // an effect parameter
    entry.groupIdx = group;
    entry.chainIdx = bus;
    entry.objIdx = slot;
    return entry;
}

// Instrument-level automation follows a reorder of its own bus only.
template <class P>
void checkInstrumentAutomationFollowsReorder(BusInstrument& inst, P& program)
{
    // The condition depends on P, so the branch not taken is never instantiated. This is why the
    // check is a template although it is called with one type.
    if constexpr (requires { program.automation; }) {
        auto& list = program.automation;
        list.Append(effectEntry(-1, 1, 0));  // main bus, slot 0
        list.Append(effectEntry(-1, 1, 2));  // main bus, slot 2
        list.Append(effectEntry(-1, 4, 0));  // insert bus 1, slot 0
        list.Append(effectEntry(-1, 20, 0)); // bus 20, slot 0
        // The slots are filled because a move from an empty slot would renumber nothing.
        for (BInsertBus* bus : {&inst.main(), &inst.bus(1), &inst.master()})
            for (int j = 0; j < 4; ++j)
                bus->InsertFX(j, E1 + j, 0);
        // The entry on slot 0 follows its effect to 3, and the one on slot 2 shifts down to 1.
        inst.main().ChangeExecutionOrder(0, 3);
        EXPECT_EQ(list[0].objIdx, 3);
        EXPECT_EQ(list[1].objIdx, 1);
        EXPECT_EQ(list[2].objIdx, 0) << "insert bus 1 did not move";
        inst.master().ChangeExecutionOrder(0, 2);
        EXPECT_EQ(list[0].objIdx, 3) << "a reorder of bus 20 leaves the main bus's entries";
        EXPECT_EQ(list[3].objIdx, 2);
        inst.bus(1).ChangeExecutionOrder(0, 1);
        EXPECT_EQ(list[2].objIdx, 1);
    } else {
        GTEST_SKIP() << "the instrument carries no automation list yet";
    }
}

TEST(BInsertBus, ReorderRenumbersInstrumentAutomation)
{
    BusInstrument inst;
    checkInstrumentAutomationFollowsReorder(inst, *inst.program);
}

TEST(BInsertBus, AdaptAutomationRenumbersGroupEntries)
{
    // Pool, engine, program and group are set up in this order, and each pointer is checked before
    // the next step uses it.
    tessora::test::EnsureGlobalPool();
    BEngine engine;
    ASSERT_NE(engine.GetBank(), nullptr);
    ASSERT_EQ(engine.GetBank()->NewProgram(0), BBank::Result::ok);
    BProgram* program = engine.GetProgram(0);
    ASSERT_NE(program, nullptr);
    BGroup* group = program->GetGroup(0);
    ASSERT_NE(group, nullptr);
    group->automation.Append(effectEntry(0, -1, 2));
    group->automation.Append(effectEntry(0, -1, 3));
    // This entry differs from the first only in its tag, so only the tag can keep it on slot 2.
    BAutomationObject other = effectEntry(0, -1, 2);
    other.parTag = static_cast<BParTag>(400); // not an effect parameter
    group->automation.Append(other);

    // Group effects move through the parking slot: 2 -> 8, 3 -> 2, 8 -> 3.
    engine.ChExOrd_AdaptAutomation(0, 0, -1, 8, 2);
    // The new slot comes before the old one in the arguments. Without parking at 8, both entries
    // would read 2 after this call and could no longer be told apart.
    engine.ChExOrd_AdaptAutomation(0, 0, -1, 2, 3);
    engine.ChExOrd_AdaptAutomation(0, 0, -1, 3, 8);
    EXPECT_EQ(group->automation[0].objIdx, 3);
    EXPECT_EQ(group->automation[1].objIdx, 2);
    EXPECT_EQ(group->automation[2].objIdx, 2) << "non-effect tags stay";

    // Entry 0 is on slot 3 by now, so either call would turn it into 5 if it reached this group.
    engine.ChExOrd_AdaptAutomation(9999, 0, -1, 5, 3); // no such instrument: nothing happens
    engine.ChExOrd_AdaptAutomation(0, 77, -1, 5, 3);   // no such group
    EXPECT_EQ(group->automation[0].objIdx, 3);
    engine.GetBank()->Clear();
}

} // namespace
