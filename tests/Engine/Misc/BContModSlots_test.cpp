// The modulator base's target slots: taking a target list over, refreshing intensities, binding
// the programs to an engine, deciding whether a list still fits, copying coefficients between a
// template and a voice's copy, and which modulators match.

#include "Engine/Modulation/BModTarget.h"
#include "Engine/Modulation/BModTargetBase.h"
#include "Engine/Modulation/BModTargetWithParser.h"
#include "Engine/Parameters/BParModTargetList.h"
#include "Engine/Misc/BContMod.h"

#include "../SlotModulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace {

using tessora::test::SlotModulator;
using T = BModTargetBase;

constexpr std::uint8_t kInvert = BModTargetWithParser::kFlagInvert;
constexpr std::uint8_t kVariant = BModTargetWithParser::kFlagIntensityVariant;

// One target as a test writes it, in the member order the braced lists below rely on. The object
// is a plain int so that -1 and slot numbers need no cast; listOf narrows it to int8.
struct Entry {
    int target;
    int object;
    std::uint8_t flags;
    std::int16_t delay;
    float intensity;
};

// Fills the list from the front in the order given. Entries behind the last one keep what a new
// BParModTargetList holds, which matters because matching also reads entries past the count.
BParModTargetList listOf(std::initializer_list<Entry> entries)
{
    BParModTargetList list;
    int i = 0;
    for (const Entry& e : entries) {
        BModTarget& t = list.targets[i++];
        t.targetId = e.target;
        t.objIdx = static_cast<std::int8_t>(e.object);
        t.flags = e.flags;
        t.delay = e.delay;
        t.intensity = e.intensity;
    }
    list.count = i;
    return list;
}

// Volume, cutoff of effect slot 2 (inverted), intensity of modulator 7's targets.
BParModTargetList threeTargets()
{
    // The order is fixed: the tests edit and check these entries by index. Entry 1 carries the
    // invert flag together with an unrelated bit, and entry 2 the variant flag, so a test can tell
    // whether a flag is taken, kept or ignored.
    return listOf({{T::targetVolume, -1, 0, 3, 0.5f},
                   {T::targetFilterCutoff, 2, kInvert | 0x01, 0, -0.25f},
                   {T::targetIntensity, 7, kVariant, 12, 1.0f}});
}

// Compares the five fields a slot shares with a list entry. The slot's program has no counterpart
// in the list, so tests check it separately. Exact equality suits the intensity because it is
// copied, not computed.
void expectSlot(const BModTargetWithParser& slot, const BModTarget& entry)
{
    EXPECT_EQ(slot.targetId, entry.targetId);
    EXPECT_EQ(slot.objIdx, entry.objIdx);
    EXPECT_EQ(slot.flags, entry.flags);
    EXPECT_EQ(slot.delay, entry.delay);
    EXPECT_EQ(slot.intensity, entry.intensity);
}

TEST(BContModSlots, ATargetListFillsTheSlotsAndLeavesThePrograms)
{
    auto mod = std::make_unique<SlotModulator<3>>();
    // A marker in each program: if taking over a list reset the programs, 0.75 would be gone
    // afterwards.
    for (BModTargetWithParser& slot : mod->slots)
        slot.program.lastTableInput = 0.75f;
    const BParModTargetList list = threeTargets();
    mod->SetModTargetList(list);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectSlot(mod->slots[i], list.targets[i]);
        EXPECT_EQ(mod->slots[i].program.lastTableInput, 0.75f) << "the program is the builder's";
    }

    // Intensities alone; the rest of each slot stays.
    BParModTargetList other = listOf({{T::targetPan, 4, 0, 9, 0.125f},
                                      {T::targetPitch, 1, 0, 9, 0.375f},
                                      {T::targetPan, 4, 0, 9, 0.625f}});
    // The new list differs from the first in target and delay at every index, so copying more than
    // the intensity would show. Slot 0 must end as volume with delay 3 and intensity 0.125.
    mod->SetModTargetList_intensity(other);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mod->slots[i].intensity, other.targets[i].intensity);
        EXPECT_EQ(mod->slots[i].targetId, list.targets[i].targetId);
        EXPECT_EQ(mod->slots[i].delay, list.targets[i].delay);
    }
}

// A list longer than the object's slots writes no further (the object is allocated to size, so
// the address sanitizer sees an overrun); a shorter one leaves the remaining slots as they were.
TEST(BContModSlots, ListAndSlotCountsNeedNotAgree)
{
    auto two = std::make_unique<SlotModulator<2>>();
    two->SetModTargetList(threeTargets());
    two->SetModTargetList_intensity(threeTargets());
    // The last slot that exists is still filled completely, although the list goes on for one more
    // entry.
    expectSlot(two->slots[1], threeTargets().targets[1]);

    auto three = std::make_unique<SlotModulator<3>>();
    three->SetModTargetList(threeTargets());
    three->SetModTargetList(listOf({{T::targetPitch, -1, 0, 0, 0.5f}}));
    EXPECT_EQ(three->slots[0].targetId, T::targetPitch);
    expectSlot(three->slots[2], threeTargets().targets[2]);
    three->SetModTargetList_intensity(listOf({{T::targetPitch, -1, 0, 0, 0.0f}}));
    // Index 1 lies past this list's count of 1, so the slot keeps -0.25 from the first list
    // instead of taking an unused entry's intensity.
    EXPECT_EQ(three->slots[1].intensity, -0.25f);

    // The base has no slots: nothing to write, and any list fits it.
    BContMod base;
    base.SetModTargetList(threeTargets());
    base.InitializeModParser(nullptr);
    EXPECT_EQ(base.GetTarget(0), nullptr);
    EXPECT_TRUE(base.AllTargetsMatch(threeTargets()));
    EXPECT_TRUE(base.AllTargetsMatch(BParModTargetList{}));
}

// Binding does not depend on a target list: none is set here, and all four programs still get the
// engine pointer.
TEST(BContModSlots, EveryProgramIsBoundToTheEngine)
{
    SlotModulator<4> mod;
    // Only stored, never followed.
    const int stand = 0;
    const auto* engine = reinterpret_cast<const BEngine*>(&stand);
    mod.InitializeModParser(engine);
    for (const BModTargetWithParser& slot : mod.slots)
        EXPECT_EQ(slot.program.engine, engine);
}

// What a rebuild may keep: the programs stay valid while target, object and the flags that
// change the program stay; intensity, smoothing and the other flags are refreshed in place.
TEST(BContModSlots, AListMatchesWhileTargetsObjectsAndProgramFlagsStay)
{
    // edit changes a fresh copy of threeTargets(), and matches is the answer expected for that
    // copy against slots filled from the unedited list.
    struct Case {
        const char* name;
        std::function<void(BParModTargetList&)> edit;
        bool matches;
    };
    const Case cases[] = {
        {"same list", [](BParModTargetList&) {}, true},
        {"other intensity and smoothing",
         [](BParModTargetList& l) {
             l.targets[1].intensity = 0.9f;
             l.targets[2].delay = 0;
         },
         true},
        {"other unrelated flag bits", [](BParModTargetList& l) { l.targets[1].flags ^= 0x01 | 0x08 | 0x80; }, true},
        {"volume names no object", [](BParModTargetList& l) { l.targets[0].objIdx = 5; }, true},
        {"fewer entries in use", [](BParModTargetList& l) { l.count = 1; }, true},
        {"an entry past the count differs",
         [](BParModTargetList& l) {
             // The count drops to 1, yet the change at index 2 still breaks the match: the
             // comparison runs over the object's slots, not over the list's count. In the case
             // before, the shorter count alone passes because the entries behind it are unchanged.
             l.count = 1;
             l.targets[2].objIdx = 6;
         },
         false},
        {"entries past the slots do not", [](BParModTargetList& l) { l.targets[3].targetId = T::targetPan; }, true},
        {"other target", [](BParModTargetList& l) { l.targets[0].targetId = T::targetPan; }, false},
        {"other effect slot", [](BParModTargetList& l) { l.targets[1].objIdx = 3; }, false},
        {"other modulator", [](BParModTargetList& l) { l.targets[2].objIdx = 6; }, false},
        {"invert", [](BParModTargetList& l) { l.targets[1].flags &= static_cast<std::uint8_t>(~kInvert); }, false},
        {"intensity variant", [](BParModTargetList& l) { l.targets[0].flags |= kVariant; }, false},
    };
    SlotModulator<3> mod;
    mod.SetModTargetList(threeTargets());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BParModTargetList list = threeTargets();
        c.edit(list);
        EXPECT_EQ(mod.AllTargetsMatch(list), c.matches);
    }
}

TEST(BContModSlots, CoefficientsCarryIntensityAndInvertOnlyBetweenEqualTargetCounts)
{
    SlotModulator<3> templ;
    templ.SetModTargetList(threeTargets());
    templ.bypass = true;

    SlotModulator<3> voice;
    // Each slot names another target than the template's and starts at intensity 0, so what is
    // copied and what stays can be told apart. Slot 0 has invert set where the template has it
    // clear, and slot 1 the reverse, which covers both directions.
    voice.SetModTargetList(listOf({{T::targetPan, 1, kVariant | kInvert, 5, 0.0f},
                                   {T::targetPitch, -1, 0x01, 5, 0.0f},
                                   {T::targetPan, 1, 0, 5, 0.0f}}));
    voice.slots[0].program.lastTableInput = 0.5f;
    voice.CopyCoefficients(&templ);
    EXPECT_TRUE(voice.bypass);
    EXPECT_TRUE(voice.coefficientsCopied);
    // Slot 0 loses invert and keeps its own variant flag; slot 1 keeps 0x01 and gains invert; slot
    // 2 stays 0 because the template's variant flag is not taken.
    const std::uint8_t expectedFlags[3] = {kVariant, 0x01 | kInvert, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(voice.slots[i].intensity, templ.slots[i].intensity);
        EXPECT_EQ(voice.slots[i].flags, expectedFlags[i]) << "the invert bit alone is taken";
        EXPECT_EQ(voice.slots[i].delay, 5);
        EXPECT_NE(voice.slots[i].targetId, templ.slots[i].targetId) << "the target stays";
    }
    EXPECT_EQ(voice.slots[0].program.lastTableInput, 0.5f);

    // Two slots against the template's three: nothing is copied per slot, not even for the two
    // indices both have.
    SlotModulator<2> shorter;
    shorter.CopyCoefficients(&templ);
    EXPECT_TRUE(shorter.bypass) << "the bypass flag comes anyway";
    const BModTargetWithParser untouched{};
    EXPECT_EQ(shorter.slots[0].intensity, untouched.intensity);
    EXPECT_EQ(shorter.slots[1].flags, 0);

    // The base has no targets: either way round only the bypass flag moves.
    BContMod base;
    templ.CopyCoefficients(&base);
    EXPECT_FALSE(templ.bypass);
    EXPECT_EQ(templ.slots[1].intensity, -0.25f);
    // Set again so that the copy in the other direction has a true flag to bring over.
    templ.bypass = true;
    base.CopyCoefficients(&templ);
    EXPECT_TRUE(base.bypass);
}

// A sound object that is no modulator, to give Matches something of a foreign type. Process stays
// empty because the test never runs it.
class Plain : public BSoundObj {
public:
    void Process(BProcessData&, bool) override {}
};

// Two modulators match when their class ids are equal and they share a template, where a template
// counts as its own. The relation holds from either side, and the two failing modulators each
// break just one of the conditions.
TEST(BContModSlots, ModulatorsMatchByKindAndTemplate)
{
    SlotModulator<2> templ;
    templ.classId = 0x10203;
    // A voice's copy: same kind, pointing at its template.
    SlotModulator<2> copy;
    copy.classId = templ.classId;
    copy.modTemplate = &templ;
    SlotModulator<2> otherTemplate;
    otherTemplate.classId = templ.classId;
    SlotModulator<2> otherKind;
    otherKind.classId = 0x10204;
    otherKind.modTemplate = &templ;
    Plain plain;

    EXPECT_TRUE(templ.Matches(&templ));
    EXPECT_TRUE(copy.Matches(&templ));
    EXPECT_TRUE(templ.Matches(&copy));
    EXPECT_FALSE(otherTemplate.Matches(&templ)) << "same kind, other template";
    EXPECT_FALSE(otherKind.Matches(&templ)) << "same template, other kind";
    EXPECT_FALSE(templ.Matches(&plain));
    EXPECT_FALSE(templ.Matches(nullptr));
}

} // namespace
