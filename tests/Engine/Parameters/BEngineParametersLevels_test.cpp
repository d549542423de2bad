// The level tags 411..428 through the dispatchers on the small instrument of the dispatcher
// fixture, plus a second slot (5) with an instrument at program index 640: volume, pan and tune
// of groups and instruments, free parameter slots, bus and slot volume and pan, slot CPU usage and
// aux sends; their representations, spreading, edit counting, missing objects and the audio thread.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;

// Slot 5 has neighbours on both sides, so a write that lands one slot off shows up in slot 4 or 6,
// and it is not slot 0, which program index 0 belongs to.
constexpr int kSlot = 5;
constexpr int kSlotProgram = kSlot * BEngine::kProgramsPerSlot; // 640
constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;

// Copies the bytes rather than comparing floats, because float equality takes 0 and -0 as equal
// and never matches a NaN. memcpy also avoids reading the float through a pointer of another type.
std::uint32_t bitsOf(float f)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Adds an instrument in a second slot to the base fixture, so that slot tags can be told apart
// from tags that resolve to the instrument at program index 0.
class BEngineParameterLevelsTest : public BEngineParametersTest {
protected:
    // The base setup runs first, and the new program is created in the engine it leaves behind. A
    // failed ASSERT only leaves this function, so the null check here is what stands between a
    // missing container and the tests that dereference slot.
    void SetUpInstrument() override
    {
        BEngineParametersTest::SetUpInstrument();
        ASSERT_EQ(engine->GetBank()->NewProgram(kSlotProgram), BBank::Result::ok);
        slot = engine->GetContainer(kSlot);
        ASSERT_NE(slot, nullptr);
    }
    // Returns a reference to the real array of four sends, so each call reads the current values
    // and not a copy.
    float (&aux(int s))[4] { return engine->GetBank()->auxSendLevels[s]; }
    // Tests compare differences of this counter and not its absolute value, since setup may
    // already have counted edits.
    std::uint64_t edits() const { return program->editCounter.load(); }

    // Borrowed from the engine and never freed here.
    BProgramContainer* slot = nullptr;
};

// Every tag of the Part at the level it belongs to: a natural write lands in the object's float,
// and the unity and display answers written back give the same value again.
TEST_F(BEngineParameterLevelsTest, EachTagRoundTripsThroughItsRepresentations)
{
    // The field getter returns a reference and is called again for each check, so it sees what the
    // last write left. The lambdas need their explicit float& return type, as a plain lambda would
    // return a copy.
    struct Row {
        const char* name;
        int tag, prog, group, generic;
        float natural, other; // written values, natural
        float stored;         // what the object then holds
        std::function<float&()> field;
    };
    // Stored and natural values differ only for tune: natural is in octaves, the object holds a
    // frequency ratio. So 0.5 octaves is stored as 2^0.5, about 1.414, and -0.25 octaves as
    // 2^-0.25, about 0.841. The slot rows use several indexes from 640 to 767, which all belong to
    // slot 5.
    const Row rows[] = {
        {"group volume", 411, 0, 1, 0, 0.8f, 0.1f, 0.8f, [&]() -> float& { return program->GetGroup(1)->volume; }},
        {"group pan", 412, 0, 2, 0, -0.4f, 0.9f, -0.4f, [&]() -> float& { return program->GetGroup(2)->pan; }},
        {"group tune", 413, 0, 3, 0, 0.5f, -1.0f, std::sqrt(2.0f),
         [&]() -> float& { return program->GetGroup(3)->tune; }},
        {"instrument volume", 411, 0, -1, 0, 1.5f, 0.2f, 1.5f, [&]() -> float& { return program->volume; }},
        {"instrument pan", 412, 0, -1, 0, 0.3f, -0.7f, 0.3f, [&]() -> float& { return program->pan; }},
        {"instrument tune", 413, 0, -1, 0, -0.25f, 2.0f, std::exp2(-0.25f),
         [&]() -> float& { return program->tune; }},
        {"bus volume", 418, 0, -1, kFirstInsertBus + 4, 2.0f, 0.5f, 2.0f,
         [&]() -> float& { return program->GetInsertBus(4)->volume; }},
        {"bus pan at the left end", 419, 0, -1, kFirstInsertBus + 15, -1.0f, 0.5f, -1.0f,
         [&]() -> float& { return program->GetInsertBus(15)->pan; }},
        {"slot volume", 422, kSlotProgram + 3, -1, 0, 0.7f, 0.05f, 0.7f, [&]() -> float& { return slot->volume; }},
        {"slot pan", 423, kSlotProgram + 60, -1, 0, 0.25f, -0.25f, 0.25f, [&]() -> float& { return slot->pan; }},
        {"aux send 1", 425, kSlotProgram, -1, 0, 0.5f, 1.0f, 0.5f, [&]() -> float& { return aux(kSlot)[0]; }},
        {"aux send 2", 426, kSlotProgram + 1, -1, 0, 1.0f, 0.5f, 1.0f, [&]() -> float& { return aux(kSlot)[1]; }},
        {"aux send 3 silent", 427, kSlotProgram + 2, -1, 0, 0.0f, 0.5f, 0.0f,
         [&]() -> float& { return aux(kSlot)[2]; }},
        {"aux send 4 at full headroom", 428, kSlotProgram + 127, -1, 0, 4.0f, 0.5f, 4.0f,
         [&]() -> float& { return aux(kSlot)[3]; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto put = [&](Rep rep, BParVal v) { return set(row.prog, row.tag, rep, v, 0, row.group, row.generic); };
        auto at = [&](Rep rep) { return get(row.prog, row.tag, rep, 0, row.group, row.generic); };

        // A return of 0 does not prove that anything was stored, since writes to missing objects
        // also return 0. The field itself is therefore checked next.
        ASSERT_EQ(put(kNat, BParVal(row.natural)), 0);
        EXPECT_NEAR(row.field(), row.stored, 1e-6f);
        EXPECT_NEAR(at(kNat).GetF(), row.natural, 1e-5f);
        EXPECT_TRUE(at(kExists).GetB());

        // Taken before the value is overwritten, as this is the answer that must later restore it.
        const float unity = at(kUni).GetF();
        EXPECT_GE(unity, 0.0f);
        EXPECT_LE(unity, 1.0f);
        // Moves the value away first. Without this step a unity write that did nothing would still
        // pass the check below.
        put(kNat, BParVal(row.other));
        ASSERT_EQ(put(kUni, BParVal(unity)), 0);
        // The tolerance is ten times wider than for the direct read, because the value has now
        // been converted to unity and back.
        EXPECT_NEAR(at(kNat).GetF(), row.natural, 1e-4f);

        const std::string shown = text(at(kText));
        EXPECT_FALSE(shown.empty());
        put(kNat, BParVal(row.other));
        // Shows that the text follows the value, and that the text write below has something to
        // change.
        EXPECT_NE(text(at(kText)), shown);
        // The text is passed as a mutable char pointer, so it is copied into a buffer of its own.
        // The range leaves out the terminator, which has to be appended.
        std::vector<char> typed(shown.begin(), shown.end());
        typed.push_back('\0');
        ASSERT_EQ(put(kText, BParVal(typed.data())), 0);
        // Text is compared with text and not with the natural value, because the display keeps few
        // digits and the number typed back may be slightly rounded.
        EXPECT_EQ(text(at(kText)), shown);
    }
}

// The round trip would also pass with a wrong but reversible scale, so this test fixes absolute
// points of each one.
TEST_F(BEngineParameterLevelsTest, PinnedValuesOfTunePanAndVolume)
{
    // Tune text is in semitones: 12 semitones are 1 octave, so the natural value is 1 and the
    // stored ratio 2^1 = 2. Below, "-12" gives 2^-1 = 0.5, without decimals and at group -1, which
    // addresses the instrument.
    char twelve[] = "12.00";
    ASSERT_EQ(set(0, parTune, kText, BParVal(twelve), 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(program->GetGroup(0)->tune, 2.0f);
    EXPECT_FLOAT_EQ(get(0, parTune, kNat, 0, 0, 0).GetF(), 1.0f);
    EXPECT_EQ(text(get(0, parTune, kText, 0, 0, 0)), "12.00");
    char down[] = "-12";
    ASSERT_EQ(set(0, parTune, kText, BParVal(down), 0, -1, 0), 0);
    EXPECT_FLOAT_EQ(program->tune, 0.5f);
    // A fresh group is untuned: ratio 1, 0 octaves, unity centre.
    EXPECT_FLOAT_EQ(get(0, parTune, kUni, 0, 1, 0).GetF(), 0.5f);

    // Unity 0.5 must give exactly 0 and not a value close to it. Unity 1 gives the right end, 1.
    ASSERT_EQ(set(0, parPan, kUni, BParVal(0.5f), 0, 1, 0), 0);
    EXPECT_EQ(program->GetGroup(1)->pan, 0.0f);
    EXPECT_EQ(text(get(0, parPan, kText, 0, 1, 0)), "center");
    ASSERT_EQ(set(0, parPan, kUni, BParVal(1.0f), 0, 1, 0), 0);
    EXPECT_EQ(program->GetGroup(1)->pan, 1.0f);

    // Silence has no finite decibel value, so 0 is shown as "-inf", and it sits at the bottom of
    // the unity range.
    ASSERT_EQ(set(0, parVolume, kNat, BParVal(0.0f), 0, 2, 0), 0);
    EXPECT_EQ(text(get(0, parVolume, kText, 0, 2, 0)), "-inf");
    EXPECT_EQ(get(0, parVolume, kUni, 0, 2, 0).GetF(), 0.0f);
}

// Group-level writes reach every edited group; volume and tune count one edit per group written.
TEST_F(BEngineParameterLevelsTest, GroupWritesSpreadAndCountVolumeAndTuneEdits)
{
    // Group 1 is the one left out. The loop below indexes this vector by group without a bounds
    // check, so it needs at least kNumGroups entries.
    const std::vector<bool> editFlags = {true, false, true, true};
    for (int g = 0; g < kNumGroups; ++g)
        program->GetGroup(g)->selectedForEdit = editFlags[g];
    struct Row {
        const char* name;
        int tag;
        bool counts;
        // Tune is read back as log2 of the ratio, which is in octaves, so the same written number
        // can be expected for every row.
        std::function<float(const BGroup&)> field;
    };
    const Row rows[] = {
        {"volume", 411, true, [](const BGroup& g) { return g.volume; }},
        {"pan", 412, false, [](const BGroup& g) { return g.pan; }},
        {"tune", 413, true, [](const BGroup& g) { return std::log2(g.tune); }},
        {"free parameter 7", 415, false, [](const BGroup& g) { return g.freeParams[7]; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> before;
        // Read anew for each row, because group 1 must keep its own earlier value, whatever that
        // is for the field in question.
        for (int g = 0; g < kNumGroups; ++g)
            before.push_back(row.field(*program->GetGroup(g)));
        const std::uint64_t start = edits();
        // Object index 7 picks freeParams[7] and makes no difference to the other tags. The final
        // false lets the write spread from group 2 to groups 0, 2 and 3, hence three counted
        // edits.
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(0.375f), 7, 2, 0, false), 0);
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_FLOAT_EQ(row.field(*program->GetGroup(g)), editFlags[g] ? 0.375f : before[g]) << g;
        EXPECT_EQ(edits() - start, row.counts ? 3u : 0u);
        // With true the write stays in the addressed group, even though group 1 is not selected
        // for editing. It adds one edit, so the total since start is 3 + 1 = 4.
        ASSERT_EQ(set(0, row.tag, kNat, BParVal(0.125f), 7, 1, 0, true), 0);
        EXPECT_FLOAT_EQ(row.field(*program->GetGroup(1)), 0.125f) << "this group only";
        EXPECT_EQ(edits() - start, row.counts ? 4u : 0u);
    }
    // Instrument-level values are not group edits.
    const std::uint64_t start = edits();
    set(0, parVolume, kNat, BParVal(0.9f), 0, -1, 0);
    set(0, parTune, kNat, BParVal(0.1f), 0, -1, 0);
    EXPECT_EQ(edits(), start);

    // Bus pan spreads over all insert buses while all are selected, as bus volume does.
    engine->IO_SelectAllBuses(0, true);
    // The write names insert bus 2 only. The main bus must stay at 0, which shows that the spread
    // ends with the insert buses.
    ASSERT_EQ(set(0, parBusPan, kNat, BParVal(-0.5f), 0, -1, kFirstInsertBus + 2, false), 0);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        EXPECT_EQ(program->GetInsertBus(b)->pan, -0.5f) << b;
    EXPECT_EQ(program->GetMainBus()->pan, 0.0f);
}

// The slot tags name the slot of the program index; its instrument part is ignored, so indexes
// without an instrument read and write the slot alike.
TEST_F(BEngineParameterLevelsTest, SlotTagsIgnoreTheInstrumentPartOfTheProgramIndex)
{
    // Precondition of the test: index 641 holds no instrument, so the writes below can only
    // succeed by way of the slot.
    ASSERT_EQ(engine->GetProgram(kSlotProgram + 1), nullptr);
    ASSERT_EQ(set(kSlotProgram + 1, 427, kNat, BParVal(0.25f), 0, -1, 0), 0);
    ASSERT_EQ(set(kSlotProgram + 77, parContainerVolume, kNat, BParVal(0.3f), 0, -1, 0), 0);
    // Tags 425 to 428 map to send indexes 0 to 3, so 427 is index 2.
    EXPECT_EQ(aux(kSlot)[2], 0.25f);
    EXPECT_EQ(slot->volume, 0.3f);
    for (int p = kSlotProgram; p < kSlotProgram + BEngine::kProgramsPerSlot; ++p) {
        EXPECT_EQ(get(p, 427, kNat, 0, -1, 0).GetF(), 0.25f) << p;
        EXPECT_EQ(get(p, parContainerVolume, kNat, 0, -1, 0).GetF(), 0.3f) << p;
    }
    // The neighbouring slots and the other sends keep theirs.
    EXPECT_EQ(aux(kSlot)[1], 0.0f);
    EXPECT_EQ(aux(kSlot - 1)[2], 0.0f);
    EXPECT_EQ(aux(kSlot + 1)[2], 0.0f);
    // Index 640 + 128 = 768 is the first one of slot 6, so it must answer that slot's untouched
    // send.
    EXPECT_EQ(get(kSlotProgram + BEngine::kProgramsPerSlot, 427, kNat, 0, -1, 0).GetF(), 0.0f);
    EXPECT_EQ(engine->GetContainer(0)->volume, 0.5f);
    // The multi holds all 64 slots: one without instruments still has its values.
    ASSERT_EQ(engine->GetProgram(130), nullptr);
    // Index 130 lies in slot 1, which covers 128 to 255.
    EXPECT_TRUE(get(130, parContainerPan, kExists, 0, -1, 0).GetB());
    EXPECT_EQ(get(130, parContainerVolume, kNat, 0, -1, 0).GetF(), 0.5f);
    // 8191 = 64 * 128 - 1 is the last index of the last slot.
    EXPECT_TRUE(get(8191, 425, kExists, 0, -1, 0).GetB());
}

// Addresses that name nothing this Part holds: no value, and writes change nothing.
TEST_F(BEngineParameterLevelsTest, AddressesWithoutTheirObjectAnswerNoValue)
{
    // Separates two kinds of missing address. Where the object cannot be found, the existence
    // answer is false; where the tag simply has no meaning at that level, it is true although
    // there is no value.
    struct Row {
        const char* name;
        int prog, tag, obj, group, generic;
        bool exists; // the existence answer: missing objects false, tags without a case true
    };
    // Both -1 and -128 are tried because integer division truncates toward zero: -1 / 128 is 0 and
    // would pass for slot 0, while -128 / 128 is -1. Free parameters are probed just outside both
    // ends of 0..63 and far beyond.
    const Row rows[] = {
        {"instrument volume, no instrument", 1, 411, 0, -1, 0, false},
        {"instrument tune, no instrument", 129, 413, 0, -1, 0, false},
        {"slot volume, negative program", -1, 422, 0, -1, 0, false},
        {"aux send, negative program", -128, 425, 0, -1, 0, false},
        {"slot pan at an output channel", kOutputs, 423, 0, -1, 0, false},
        {"aux send at an output channel", kOutputs + 5, 428, 1, -1, 0, false},
        {"CPU usage at an output channel", kOutputs, 424, 0, -1, 0, false},
        {"aux send past the output channels", kOutputs + 4000, 426, 0, -1, 0, false},
        {"instrument volume at an output channel", kOutputs, 411, 0, -1, 0, false},
        {"free parameter 64", 0, 415, 64, 0, 0, false},
        {"free parameter -1", 0, 415, -1, 0, 0, false},
        {"free parameter far out", 0, 415, 1 << 20, 0, 0, false},
        {"group tune of a missing group", 0, 413, 0, kNumGroups, 0, false},
        {"bus volume at the group level", 0, 418, 0, 0, kFirstInsertBus, true},
        {"bus pan at the group level", 0, 419, 0, 1, kFirstInsertBus, true},
        {"slot volume at the group level", kSlotProgram, 422, 0, 0, 0, true},
        {"slot pan at the group level", 0, 423, 0, 0, 0, true},
        {"aux send at the group level", 0, 425, 0, 0, 0, true},
        {"aux send 4 at the group level", kSlotProgram, 428, 0, 0, 0, true},
        {"free parameter at the instrument level", 0, 415, 0, -1, 0, true},
        // Only generic indexes 3..18 name insert buses; the main bus (-1, 0, 1) and the
        // main-effects bus (20) have no volume or pan of this kind.
        {"bus volume, generic -1", 0, 418, 0, -1, -1, false},
        {"bus volume, generic 0", 0, 418, 0, -1, 0, false},
        {"bus pan, generic 1", 0, 419, 0, -1, 1, false},
        {"bus volume, generic 2", 0, 418, 0, -1, 2, false},
        {"bus pan, generic 19", 0, 419, 0, -1, 19, false},
        {"bus volume, generic 20", 0, 418, 0, -1, 20, false},
        {"bus pan, generic 20", 0, 419, 0, -1, 20, false},
    };
    // Known starting values that differ from the 0.125 written by every row, so any stray write is
    // visible afterwards.
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        program->GetInsertBus(b)->volume = 1.0f;
    // These buses do have volume and pan fields, so a write with a wrongly accepted generic index
    // could land there.
    BInsertBus* const otherBuses[] = {program->GetMainBus(), program->GetBusByNumber(20)};
    for (BInsertBus* bus : otherBuses) {
        ASSERT_NE(bus, nullptr);
        bus->volume = 1.0f;
        bus->pan = 0.0f;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get(row.prog, row.tag, kNat, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(get(row.prog, row.tag, kUni, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(text(get(row.prog, row.tag, kText, row.obj, row.group, row.generic)), "");
        EXPECT_EQ(get(row.prog, row.tag, kExists, row.obj, row.group, row.generic).GetB(), row.exists);
        // The write reports 0 although nothing is stored. Spreading is left on, so the write is
        // given its widest reach.
        EXPECT_EQ(set(row.prog, row.tag, kNat, BParVal(0.125f), row.obj, row.group, row.generic, false), 0);
    }
    // All slots are scanned and not just the addressed ones, as a miscalculated index could hit
    // any of them.
    for (int s = 0; s < BBank::kNumSlots; ++s)
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(aux(s)[a], 0.0f) << s << " " << a;
    EXPECT_EQ(slot->volume, 0.5f);
    EXPECT_EQ(slot->pan, 0.0f);
    EXPECT_EQ(engine->GetContainer(0)->pan, 0.0f);
    for (int g = 0; g < kNumGroups; ++g)
        for (float p : program->GetGroup(g)->freeParams)
            EXPECT_EQ(p, 0.0f);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        EXPECT_EQ(program->GetInsertBus(b)->volume, 1.0f);
    for (const BInsertBus* bus : otherBuses) {
        EXPECT_EQ(bus->volume, 1.0f);
        EXPECT_EQ(bus->pan, 0.0f);
    }
    EXPECT_EQ(program->volume, 0.5f);
    EXPECT_EQ(program->tune, 1.0f);

    // Tags without a property entry are refused outright.
    for (int tag : {414, 416, 417, 420, 421}) {
        // Unlike the rows above, these tags give a null text instead of an empty one, and a write
        // returns -1 instead of 0.
        EXPECT_EQ(get(0, tag, kExists, 0, -1, 0).GetI(), 0) << tag;
        EXPECT_EQ(get(0, tag, kText, 0, 0, 0).GetS(), nullptr) << tag;
        EXPECT_EQ(set(0, tag, kNat, BParVal(1.0f), 0, 0, 0), -1) << tag;
    }
}

// The load is set directly in the slot, since writes through the dispatcher are accepted and then
// dropped.
TEST_F(BEngineParameterLevelsTest, CPUUsageIsTheSlotsReadOnlyLoad)
{
    slot->shownLoad = 0.123f;
    // The load is a fraction, and natural and unity answers are the same number. Only the text
    // scales it to percent: 0.123 becomes "12.3".
    EXPECT_FLOAT_EQ(get(kSlotProgram + 9, 424, kNat, 0, -1, 0).GetF(), 0.123f);
    EXPECT_FLOAT_EQ(get(kSlotProgram, 424, kUni, 0, -1, 0).GetF(), 0.123f);
    EXPECT_EQ(text(get(kSlotProgram, 424, kText, 0, -1, 0)), "12.3");
    EXPECT_EQ(set(kSlotProgram, 424, kNat, BParVal(0.5f), 0, -1, 0), 0);
    char typed[] = "50";
    EXPECT_EQ(set(kSlotProgram, 424, kText, BParVal(typed), 0, -1, 0), 0);
    EXPECT_EQ(slot->shownLoad, 0.123f) << "read-only";
    // A negative load means that there is no reading, and the text says so instead of showing a
    // negative percentage.
    slot->shownLoad = -1.0f;
    EXPECT_EQ(text(get(kSlotProgram, 424, kText, 0, -1, 0)), "off");

    // A group has no reading: -1, shown as "off".
    for (Rep rep : {kNat, kUni})
        EXPECT_EQ(get(0, 424, rep, 0, 0, 0).GetF(), -1.0f);
    EXPECT_EQ(text(get(0, 424, kText, 0, 0, 0)), "off");
    EXPECT_TRUE(get(0, 424, kExists, 0, 0, 0).GetB());
}

// Free parameter slots keep what they are given, unconverted, in any representation.
TEST_F(BEngineParameterLevelsTest, FreeParametersStoreRawValues)
{
    // The pattern is a positive float of about 5.7e-28. A comparison with a tolerance would take
    // it for 0, so the checks compare bits, and any scaling or rounding on the way would change
    // them.
    const float pattern = [] {
        const std::uint32_t bits = 0x12345678u;
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }();
    ASSERT_EQ(set(0, parFreeParam, kNat, BParVal(pattern), 0, 3, 0), 0);
    EXPECT_EQ(bitsOf(program->GetGroup(3)->freeParams[0]), 0x12345678u);
    EXPECT_EQ(bitsOf(get(0, parFreeParam, kNat, 0, 3, 0).GetF()), 0x12345678u);
    EXPECT_EQ(bitsOf(get(0, parFreeParam, kUni, 0, 3, 0).GetF()), 0x12345678u);

    // 63 is the last valid slot; 64 counts as a missing object.
    ASSERT_EQ(set(0, parFreeParam, kUni, BParVal(7.5f), 63, 3, 0), 0);
    EXPECT_EQ(program->GetGroup(3)->freeParams[63], 7.5f) << "unity is not limited to 0..1";
    // A typed text stores its number; a text is never answered, since the value is no text.
    char typed[] = "42";
    ASSERT_EQ(set(0, parFreeParam, kText, BParVal(typed), 10, 3, 0), 0);
    EXPECT_EQ(program->GetGroup(3)->freeParams[10], 42.0f);
    // A null text is accepted with 0 and leaves the slot at 0.
    EXPECT_EQ(set(0, parFreeParam, kText, BParVal(static_cast<char*>(nullptr)), 11, 3, 0), 0);
    EXPECT_EQ(program->GetGroup(3)->freeParams[11], 0.0f);
    EXPECT_EQ(text(get(0, parFreeParam, kText, 10, 3, 0)), "");
    EXPECT_TRUE(get(0, parFreeParam, kExists, 10, 3, 0).GetB());
    EXPECT_EQ(program->GetGroup(2)->freeParams[10], 0.0f);

    // A group reset clears them.
    program->GetGroup(3)->ResetParameters();
    EXPECT_EQ(program->GetGroup(3)->freeParams[63], 0.0f);
}

// Audio-thread writes of the level tags store without allocating or blocking.
TEST_F(BEngineParameterLevelsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    const std::uint64_t start = edits();
    // The block only issues calls. The results are checked after it, so the assertions' own work
    // stays outside the guard.
    onAudioThread(*engine, [&] {
        auto write = [&](int prog, int tag, Rep rep, float v, int obj, int group, int generic) {
            engine->IO_SetEnginePar(prog, tagOf(tag), rep, BParVal(v), obj, group, generic, false, true, true);
            // The answer is discarded. The call is there so that producing the display text also
            // runs under the guard.
            engine->IO_GetEnginePar(prog, tagOf(tag), kText, obj, group, generic);
        };
        write(0, parVolume, kUni, 0.3f, 0, 1, 0);
        write(0, parTune, kNat, 1.0f, 0, 2, 0);
        write(0, parFreeParam, kNat, 3.0f, 5, 0, 0);
        write(0, parTune, kNat, -1.0f, 0, -1, 0);
        write(0, parBusPan, kUni, 0.0f, 0, -1, kFirstInsertBus);
        write(kSlotProgram + 4, parContainerPan, kUni, 1.0f, 0, -1, 0);
        write(kSlotProgram + 4, 428, kNat, 2.0f, 0, -1, 0);
        write(kSlotProgram, 424, kNat, 0.5f, 0, -1, 0);
    });

    // The expected value comes from the property's own conversion, so this test does not depend on
    // the shape of the volume curve.
    const float volume = BParProperties::Get(parVolume).UnityToNat(0.3f);
    for (int g = 0; g < kNumGroups; ++g) {
        EXPECT_FLOAT_EQ(program->GetGroup(g)->volume, volume) << g;
        EXPECT_FLOAT_EQ(program->GetGroup(g)->tune, 2.0f) << g;
        EXPECT_EQ(program->GetGroup(g)->freeParams[5], 3.0f) << g;
    }
    // Volume and tune each count one edit per group. The free parameter and the instrument-level
    // tune add none.
    EXPECT_EQ(edits() - start, 2u * kNumGroups);
    EXPECT_FLOAT_EQ(program->tune, 0.5f);
    // Unity 0 is the left end of pan, -1, and unity 1 in the slot write is the right end, 1.
    EXPECT_EQ(program->GetInsertBus(0)->pan, -1.0f);
    EXPECT_EQ(slot->pan, 1.0f);
    EXPECT_EQ(aux(kSlot)[3], 2.0f);
}

} // namespace
