// The Swirlo, Shimra and Ensora tags through the dispatchers on bus slots: the frequency displays
// and parses of the Swirlo's rate and centre, tempo-synchronised rates, the derived notch count
// and pitch index, other effect types and the group level; and the rate hand-over to the cores.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BNoteValue.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectShimra.h"
#include "Engine/Effect/BEffectSwirlo.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessora::test::params;

// Each effect sits alone in slot 0 of its own insert bus, so a test picks the effect a tag meets
// by picking the bus, and can aim a tag at the wrong effect on purpose.
class BEngineParameterModulationFXTest : public BEngineParametersTest {
protected:
    static constexpr int kSwirloBus = 1;
    static constexpr int kShimraBus = 2;
    static constexpr int kEnsoraBus = 3;
    void SetUpInstrument() override
    {
        // The base set-up runs first because the inserts below go into its engine; a failed insert
        // ends the set-up here.
        BEngineParametersTest::SetUpInstrument();
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeSwirlo, 0, kSwirloBus), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeShimra, 0, kShimraBus), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeEnsora, 0, kEnsoraBus), BEngine::kOk);
    }
    // Returns the live parameter block, so a test can set fields or check them without passing
    // through the dispatchers. The block has a member for each of the three effects, whichever
    // type the slot holds.
    BParFX& slot(int bus) { return *program->GetInsertBus(bus)->fxParams.Get(0); }
    BParFXSwirlo& swirlo() { return slot(kSwirloBus).swirlo; }
    // A bus is addressed by object 0, group -1 and the bus number offset by kFirstInsertBus as the
    // last index; group 0 with last index 0 would address a group instead.
    BParVal read(int tag, Rep rep, int bus) { return get(0, tag, rep, 0, -1, kFirstInsertBus + bus); }
    std::string shown(int tag, int bus)
    {
        const std::string t = text(read(tag, kText, bus));
        // Drops the padding on the left. A blank or empty text makes the search return npos, which
        // the minimum turns into the text's size, so substr gives an empty string instead of
        // throwing.
        return t.substr(std::min(t.find_first_not_of(' '), t.size()));
    }
    int write(int tag, Rep rep, BParVal v, int bus) { return set(0, tag, rep, v, 0, -1, kFirstInsertBus + bus); }
    int type(int tag, const char* typed, int bus)
    {
        // The literal is const, so the parse gets a writable copy that lives until the write has
        // returned.
        std::string t = typed;
        return write(tag, kText, BParVal(t.data()), bus);
    }
};

TEST_F(BEngineParameterModulationFXTest, SwirloRateAndCentreShowFrequenciesOfTheirMode)
{
    struct Row {
        int tag;
        bool mode;
        float position;
        const char* shown;
    };
    // With the mode off, both tags are pitches: the rate tops out at pitch 20, 440 x 2^((20 - 69)
    // / 12) = 26.0 Hz, and the centre covers 30 + 90 x position, so 0 is 46.3 Hz and 1 is pitch
    // 120, about 8.4 kHz.
    const Row rows[] = {
        {234, false, 1.0f, "26.0"}, {234, true, 1.0f, "5.0k"}, {234, false, 0.0f, "0.01"},
        {235, false, 0.0f, "46.3"}, {235, true, 0.0f, "1.4"},  {235, false, 1.0f, "8.4k"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.tag << " mode " << row.mode << " at " << row.position);
        // The mode is set in the block before the write, as it decides which frequency a position
        // stands for; the stored position itself does not depend on it.
        swirlo().switch1 = row.mode;
        ASSERT_EQ(write(row.tag, kNat, BParVal(row.position), kSwirloBus), 0);
        EXPECT_EQ(shown(row.tag, kSwirloBus), row.shown);
        EXPECT_FLOAT_EQ(read(row.tag, kUni, kSwirloBus).GetF(), row.position) << "unity is the position";
    }

    swirlo().switch1 = false;
    ASSERT_EQ(type(234, "1000", kSwirloBus), 0);
    EXPECT_FLOAT_EQ(swirlo().swirlo_rate, 1.0f) << "the pitch stops at 20";
    // The same typed 1000 Hz now falls inside the range, which reaches 5.0k in this mode, so it
    // gives a position below 1 instead of the limit.
    swirlo().switch1 = true;
    ASSERT_EQ(type(234, "1000", kSwirloBus), 0);
    EXPECT_NEAR(swirlo().swirlo_rate, 0.8797f, 1e-4f);
    ASSERT_EQ(type(235, "no number", kSwirloBus), 0);
    EXPECT_EQ(swirlo().swirlo_center, 0.0f) << "0 Hz is the lowest position";
    swirlo().switch1 = false;
    ASSERT_EQ(type(235, "440", kSwirloBus), 0);
    // 440 Hz is pitch 69, which lies at 39 / 90 = 0.4333 of the centre's range.
    EXPECT_NEAR(swirlo().swirlo_center, (69.0f - 30.0f) / 90.0f, 1e-5f);
}

TEST_F(BEngineParameterModulationFXTest, SynchronisedRatesAreCounts)
{
    float value = 4.0f;
    // The note value is given a scratch float rather than the rate, and the count under test is
    // then stored explicitly.
    swirlo().noteValue_rate.setNoteValue2(9, value);
    swirlo().swirlo_rate = 4.0f;
    // Counts run from 12 at unity 0 down to 1 at unity 1, so a count of 4 reads as (12 - 4) / 11 =
    // 0.727.
    EXPECT_NEAR(read(234, kUni, kSwirloBus).GetF(), 0.7272727f, 1e-6f);
    EXPECT_EQ(text(read(234, kText, kSwirloBus)), "   4");
    ASSERT_EQ(write(234, kUni, BParVal(0.0f), kSwirloBus), 0);
    EXPECT_EQ(swirlo().swirlo_rate, 12.0f);
    ASSERT_EQ(type(234, "7", kSwirloBus), 0);
    EXPECT_EQ(swirlo().swirlo_rate, 1.0f) << "the rate's own parse reads no text";

    BParFXShimra& shimra = slot(kShimraBus).shimra;
    value = 2.0f;
    shimra.noteValue_rate.setNoteValue2(11, value);
    ASSERT_EQ(write(247, kUni, BParVal(0.2f), kShimraBus), 0);
    EXPECT_EQ(shimra.shimra_rate, 10.0f) << "12 - 11 x 0.2, rounded";
    EXPECT_EQ(read(247, kNat, kShimraBus).GetF(), 10.0f);
}

TEST_F(BEngineParameterModulationFXTest, NotchesAndPitchKeepTheirCountsInStep)
{
    struct Row {
        int tag;
        float written;
        float stored;
        int derived;
    };
    // Positions are limited to 0..1 before the count is derived: 1.7 is stored as 1 and -3 as 0.
    // The notch rows follow 2 + 10 x position, so 0.5 gives 7; the pitch rows follow 96 x
    // position, so 0.5 gives 48.
    const Row rows[] = {
        {239, 1.7f, 1.0f, 12}, {239, 0.5f, 0.5f, 7}, {239, -3.0f, 0.0f, 2},
        {246, 0.5f, 0.5f, 48}, {246, 1.0f, 1.0f, 96},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.tag << " <- " << row.written);
        const int bus = row.tag == 239 ? kSwirloBus : kShimraBus;
        ASSERT_EQ(write(row.tag, kNat, BParVal(row.written), bus), 0);
        if (row.tag == 239) {
            EXPECT_FLOAT_EQ(swirlo().swirlo_notches, row.stored);
            EXPECT_EQ(swirlo().numNotches, row.derived);
        } else {
            EXPECT_FLOAT_EQ(slot(kShimraBus).shimra.shimra_pitch, row.stored);
            EXPECT_EQ(slot(kShimraBus).shimra.pitchStep, row.derived);
        }
    }
}

TEST_F(BEngineParameterModulationFXTest, OtherEffectsAndGroupsAreNotReached)
{
    const float amount = slot(kShimraBus).swirlo.swirlo_amount;
    // The write returns 0 even though the tag finds no Swirlo here, so the return value cannot
    // tell a write that landed from one that was ignored; the field and the exists flag have to be
    // checked.
    ASSERT_EQ(write(240, kUni, BParVal(0.2f), kShimraBus), 0);
    EXPECT_EQ(slot(kShimraBus).swirlo.swirlo_amount, amount);
    EXPECT_FALSE(read(240, kExists, kShimraBus).GetB());
    EXPECT_EQ(text(read(257, kText, kSwirloBus)), "");

    // The counterpart on a matching slot: a tag of the effect that is there does land.
    ASSERT_EQ(write(261, kUni, BParVal(0.2f), kEnsoraBus), 0);
    EXPECT_FLOAT_EQ(slot(kEnsoraBus).ensora.ensora_width, 0.2f);

    // The group slot holds the very effect type that tag 261 belongs to, so it is the group level,
    // not the type, that keeps the write out. The value 0.9 differs from the 0.2 just written on
    // the bus.
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeEnsora, 0, 0), BEngine::kOk);
    BParFX& groupSlot = *program->GetGroup(0)->effects.Get(0);
    ASSERT_EQ(set(0, 261, kUni, BParVal(0.9f), 0, 0, 0), 0);
    EXPECT_NE(groupSlot.ensora.ensora_width, 0.9f);
}

TEST_F(BEngineParameterModulationFXTest, ApplyingTheBlockHandsTheRateToTheCore)
{
    float value = 2.0f;
    swirlo().noteValue_rate.setNoteValue2(11, value);
    // Storing the fields directly does not go through a dispatcher; the write of another tag below
    // triggers the rebuild that carries this rate along.
    swirlo().swirlo_rate = 2.0f;
    ASSERT_EQ(write(236, kUni, BParVal(0.3f), kSwirloBus), 0); // rebuilds the bus
    auto* effect = dynamic_cast<BEffectSwirlo*>(program->GetInsertBus(kSwirloBus)->templateObjects[0].object);
    // Stops the test before the core is used if the slot holds no object or one of another class.
    ASSERT_NE(effect, nullptr);
    const auto& core = effect->GetCore();
    EXPECT_EQ(core.getParameter(10), 1.0f);
    EXPECT_FLOAT_EQ(core.getParameter(12), 0.5f);
    // Unit 11 counts three notes per step, so a rate of 2 is 6 notes, and the core's position for
    // 1..64 notes is (6 - 1) / 63.
    EXPECT_FLOAT_EQ(core.getParameter(11), 5.0f / 63.0f);
    EXPECT_DOUBLE_EQ(core.bpm(), engine->IO_GetMasterTempo());
}

// Back to a free rate: only the sync and rate slots change; the tempo goes with synced rates.
TEST_F(BEngineParameterModulationFXTest, AFreeRateLeavesTheNoteSlotsAndTheTempo)
{
    BEffectShimra effect;
    effect.Initialize(44100.0f);
    auto& core = effect.GetCore();
    engine->IO_SetMasterTempo(100.0f);
    effect.setSyncableLFORate(engine.get(), 2.0f, 11);
    EXPECT_DOUBLE_EQ(core.bpm(), 100.0);
    // Taken while synchronised, to show later that the switch to a free rate leaves these slots as
    // they were.
    const float count = core.getParameter(16), division = core.getParameter(17), modifier = core.getParameter(14);

    // The tempo changes before the free rate is set, so a hand-over would show as 90 instead of
    // 100.
    engine->IO_SetMasterTempo(90.0f);
    effect.setSyncableLFORate(engine.get(), 0.3f, 0);
    EXPECT_FLOAT_EQ(core.getParameter(15), 0.0f);
    EXPECT_FLOAT_EQ(core.getParameter(1), 0.3f);
    EXPECT_FLOAT_EQ(core.getParameter(16), count);
    EXPECT_FLOAT_EQ(core.getParameter(17), division);
    EXPECT_FLOAT_EQ(core.getParameter(14), modifier);
    EXPECT_DOUBLE_EQ(core.bpm(), 100.0) << "a free rate does not hand over the tempo";

    // The same note rate as at the start, yet the core must pick up the tempo that changed in
    // between.
    effect.setSyncableLFORate(engine.get(), 2.0f, 11);
    EXPECT_FLOAT_EQ(core.getParameter(15), 1.0f);
    EXPECT_DOUBLE_EQ(core.bpm(), 90.0);
}

TEST(BParFXModulationReset, GivesTheDefaultsWithDerivedCounts)
{
    BParFX fx;
    float value = 3.0f;
    // Synchronises the rate and moves the pitch off its default first, so the checks below cannot
    // pass on untouched values.
    fx.swirlo.noteValue_rate.setNoteValue2(5, value);
    fx.shimra.shimra_pitch = 0.0f;
    // Derives pitchStep again from the pitch just stored; assigning the field alone would leave
    // the old step.
    fx.shimra.ApplyPitch();
    fx.ResetParameters();
    EXPECT_FLOAT_EQ(fx.swirlo.swirlo_rate, 0.5f);
    EXPECT_FLOAT_EQ(fx.swirlo.swirlo_mix, 1.0f);
    EXPECT_FALSE(fx.swirlo.noteValue_rate.synchronised);
    EXPECT_EQ(fx.swirlo.numNotches, 2);
    EXPECT_FLOAT_EQ(fx.shimra.shimra_pitch, 0.5f);
    EXPECT_EQ(fx.shimra.pitchStep, 48);
    EXPECT_EQ(fx.shimra.chord, 0);
    EXPECT_FLOAT_EQ(fx.ensora.ensora_amount, 0.4949495f);
    EXPECT_FLOAT_EQ(fx.ensora.ensora_delay, 0.18f);
    EXPECT_EQ(fx.ensora.mode, 0);
    for (const auto* v : {&fx.swirlo.version, &fx.shimra.version, &fx.ensora.version})
        EXPECT_EQ(*v, 0x51);
}

// The rate setter of both wrappers: what each note unit hands the core, and nothing twice.
TEST(ModulatableDSPCoreWrapper, SendsTheNoteLengthOrTheFreeRate)
{
    // A denominator of -1 marks a free-running row, for which only the sync flag and freeRate are
    // compared; in synchronised rows freeRate is unused.
    struct Row {
        int unit;
        float rate;
        float sync, denominator, count, triplet, freeRate;
    };
    // The count column is (notes - 1) / 63 after rounding and limiting: 16 x 12 = 192 notes are
    // held at 64, giving 1, while 16 x 2 = 32 notes give 31 / 63.
    const Row rows[] = {
        {11, 2.0f, 1.0f, 0.5f, 5.0f / 63.0f, 0.0f, -1.0f},
        {21, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, -1.0f},
        {6, 2.5f, 1.0f, 0.0f, 1.0f / 63.0f, 0.5f, -1.0f}, // 2.5 rounds to 2
        {1, 12.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f},        // 16 x 12 notes stop at 64
        {1, 2.5f, 1.0f, 0.0f, 31.0f / 63.0f, 0.0f, -1.0f}, // 2.5 rounds to 2, x 16
        {0, 0.7f, 0.0f, -1.0f, -1.0f, -1.0f, 0.7f},
        {22, 3.0f, 0.0f, -1.0f, -1.0f, -1.0f, 1.0f},      // the free position is limited to 1
        {40, 0.2f, 0.0f, -1.0f, -1.0f, -1.0f, 0.2f},      // an unknown unit runs free
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unit);
        // A new wrapper for each row, because the setter skips values it has already sent and
        // would carry that memory from row to row.
        BEffectShimra effect;
        // Without an engine there is no tempo to hand over, and the note slots are still sent.
        effect.setSyncableLFORate(nullptr, row.rate, row.unit);
        const auto& core = effect.GetCore();
        EXPECT_EQ(core.getParameter(15), row.sync);
        if (row.denominator >= 0.0f) {
            EXPECT_FLOAT_EQ(core.getParameter(17), row.denominator);
            EXPECT_FLOAT_EQ(core.getParameter(16), row.count);
            EXPECT_FLOAT_EQ(core.getParameter(14), row.triplet);
        } else {
            EXPECT_FLOAT_EQ(core.getParameter(1), row.freeRate);
        }
    }

    // Mark the core's values: a slot sent again overwrites its mark.
    BEffectSwirlo effect;
    auto& core = effect.GetCore();
    effect.setSyncableLFORate(nullptr, 2.0f, 11);
    // Not a value the setter would send here: 0.123 x 63 is no whole number, so a mark cannot be
    // mistaken for a count.
    constexpr float kMark = 0.123f;
    for (unsigned id : {8u, 10u, 11u, 12u, 13u})
        core.setParameter(id, kMark);
    // The setter compares with what it sent last, not with what the core holds, so the marks
    // survive an identical call.
    effect.setSyncableLFORate(nullptr, 2.0f, 11);
    for (unsigned id : {8u, 10u, 11u, 12u, 13u})
        EXPECT_FLOAT_EQ(core.getParameter(id), kMark) << "nothing is sent twice, id " << id;
    // Three steps of unit 11 are 9 notes, hence 8 / 63. The division is unchanged, so its slot
    // keeps the mark.
    effect.setSyncableLFORate(nullptr, 3.0f, 11);
    EXPECT_FLOAT_EQ(core.getParameter(11), 8.0f / 63.0f) << "a new count is";
    EXPECT_FLOAT_EQ(core.getParameter(12), kMark);
}

} // namespace
