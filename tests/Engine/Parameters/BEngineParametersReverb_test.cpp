// The reverb and delay tags through the dispatchers on send, bus and output-channel slots: defaults
// and their texts, the representations, tempo-synchronised delay times, slots of another effect,
// the addresses of the send-or-bus slot, missing slots, audio-thread writes, and the times and
// values the running delays receive from their blocks.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectDelay.h"
#include "Engine/Effect/BEffectMirrinDelay.h"
#include "Engine/Effect/BEffectGlarvenReverb.h"
#include "Engine/Effect/BEffectPlateReverb.h"
#include "Core/BPoolMem.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace tessora::test::params;
using Place = EffectPlace;
using TagRow = EffectTagRow;

constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;
constexpr int kMasterFXBus = BProgram::kMasterFXBusNumber;
constexpr int kMirrinTime = 373;
constexpr int kDelayTime = 396;

// clang-format off
const TagRow kRows[] = {
    {"reverb pre-delay", 355, BParFX::typeReverb, 25.0f, " 25.0", 80.0f, 10.0f, [](BParFX& f) -> float& { return f.reverb.preDelay; }},
    {"reverb size", 356, BParFX::typeReverb, 0.75f, "75.0", 0.3f, 0.9f, [](BParFX& f) -> float& { return f.reverb.roomsize; }},
    {"reverb colour", 357, BParFX::typeReverb, 0.5f, "50.0", 0.2f, 0.8f, [](BParFX& f) -> float& { return f.reverb.color; }},
    {"reverb stereo", 358, BParFX::typeReverb, 0.8f, "80.0", 0.1f, 0.6f, [](BParFX& f) -> float& { return f.reverb.stereo; }},
    {"reverb damping", 359, BParFX::typeReverb, 0.5f, "50.0", 0.7f, 0.0f, [](BParFX& f) -> float& { return f.reverb.filter; }},
    {"Glarven time", 362, BParFX::typeGlarvenReverb, 0.5f, "  3.2k", 0.2f, 0.8f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_revtime; }},
    {"Glarven size", 363, BParFX::typeGlarvenReverb, 0.5f, "50.0", 0.25f, 1.0f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_size; }},
    {"Glarven damping", 364, BParFX::typeGlarvenReverb, 0.5f, "50.0", 0.1f, 0.9f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_damp; }},
    {"Glarven modulation", 365, BParFX::typeGlarvenReverb, 0.5f, "50.0", 0.35f, 0.0f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_mod; }},
    {"Glarven diffusion", 366, BParFX::typeGlarvenReverb, 0.5f, "50.0", 0.65f, 0.05f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_diff; }},
    {"Glarven pre-delay", 367, BParFX::typeGlarvenReverb, 0.0f, " 0.00", 0.4f, 0.8f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_predly; }},
    {"Glarven high cut", 368, BParFX::typeGlarvenReverb, 0.0f, " 21.0k", 0.5f, 1.0f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_highcut; }},
    {"Glarven low shelf", 369, BParFX::typeGlarvenReverb, 0.0f, " 0.00", 0.25f, 1.0f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_lowshelf; }},
    {"Glarven stereo", 370, BParFX::typeGlarvenReverb, 1.0f, "100.0", 0.45f, 0.0f, [](BParFX& f) -> float& { return f.glarvenReverb.glr_stereo; }},
    {"Mirrin time", kMirrinTime, BParFX::typeMirrinDelay, 500.0f, "500.0", 700.0f, 1800.0f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_time; }},
    {"Mirrin feedback", 374, BParFX::typeMirrinDelay, 0.46f, " 55.2", 0.25f, 0.75f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_feedback; }},
    {"Mirrin low cut", 375, BParFX::typeMirrinDelay, 0.0f, " 10.0", 0.5f, 1.0f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_locut; }},
    {"Mirrin high cut", 376, BParFX::typeMirrinDelay, 0.95f, " 19.0k", 0.2f, 0.6f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_hicut; }},
    {"Mirrin saturation", 377, BParFX::typeMirrinDelay, 0.1f, "10.0", 0.55f, 0.9f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_saturation; }},
    {"Mirrin tape age", 378, BParFX::typeMirrinDelay, 0.25f, "25.0", 0.75f, 0.0f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_tapeage; }},
    {"Mirrin flutter", 379, BParFX::typeMirrinDelay, 0.3f, "30.0", 0.6f, 0.15f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_tapeflutter; }},
    {"Mirrin depth", 381, BParFX::typeMirrinDelay, 0.0f, "0.0", 0.4f, 0.85f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_depth; }},
    {"Mirrin rate", 382, BParFX::typeMirrinDelay, 0.1f, " 0.16", 0.5f, 1.0f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_rate; }},
    {"Mirrin diffusion amount", 384, BParFX::typeMirrinDelay, 0.5f, "50.0", 0.15f, 0.95f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_diffamount; }},
    {"Mirrin diffusion size", 385, BParFX::typeMirrinDelay, 0.5f, "  5.5", 0.0f, 1.0f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_diffsize; }},
    {"Mirrin diffusion movement", 386, BParFX::typeMirrinDelay, 0.5f, "  5.0", 0.2f, 0.7f, [](BParFX& f) -> float& { return f.mirrinDelay.mrd_diffmovement; }},
    {"plate decay", 389, BParFX::typePlateReverb, 0.5f, "  3.8k", 0.25f, 1.0f, [](BParFX& f) -> float& { return f.plateReverb.pr_decay; }},
    {"plate low shelf", 390, BParFX::typePlateReverb, 0.16363636f, " 0.00", 0.5f, 1.0f, [](BParFX& f) -> float& { return f.plateReverb.pr_lowshelf; }},
    {"plate high damping", 391, BParFX::typePlateReverb, 0.5f, "  8.4k", 0.0f, 1.0f, [](BParFX& f) -> float& { return f.plateReverb.pr_hidamp; }},
    {"plate pre-delay", 392, BParFX::typePlateReverb, 0.0f, " 0.00", 0.4f, 0.9f, [](BParFX& f) -> float& { return f.plateReverb.pr_predelay; }},
    {"plate stereo", 393, BParFX::typePlateReverb, 1.0f, "100.0", 0.3f, 0.6f, [](BParFX& f) -> float& { return f.plateReverb.pr_stereo; }},
    {"delay time", kDelayTime, BParFX::typeDelay, 500.0f, "500.0", 120.0f, 2000.0f, [](BParFX& f) -> float& { return f.delay.time; }},
    {"delay damping", 397, BParFX::typeDelay, 0.2f, "20.0", 0.65f, 0.0f, [](BParFX& f) -> float& { return f.delay.damping; }},
    {"delay pan", 398, BParFX::typeDelay, 0.2f, "20.0", 0.9f, 0.5f, [](BParFX& f) -> float& { return f.delay.panning; }},
    {"delay feedback", 399, BParFX::typeDelay, 0.4f, "40.0", 0.75f, 0.1f, [](BParFX& f) -> float& { return f.delay.feedback; }},
};
// clang-format on

// The two Mirrin values shown as words; typed in as percentages.
struct WordRow {
    int tag;
    float reset;
    const char* shown;
    std::function<float&(BParFX&)> field;
};
const WordRow kWordRows[] = {
    {380, 1.0f, "High", [](BParFX& f) -> float& { return f.mirrinDelay.mrd_quality; }},
    {383, 1.0f, "Clean", [](BParFX& f) -> float& { return f.mirrinDelay.mrd_bbdtype; }},
};

const Place kPlaces[] = {
    {"send slot", 0, 2, -1, 0},
    {"insert bus", 0, 1, -1, kFirstInsertBus + 5},
    {"main bus", 0, 4, -1, kMainBus},
    {"main-effects bus", 0, 6, -1, kMasterFXBus},
    {"output channel", kOutputs + 3, 1, -1, 0},
};

class BEngineParameterReverbTest : public BEngineParametersTest {
};

// A fresh slot of each effect holds the defaults of its tags wherever a slot sits, and shows them;
// no representation of a default is NaN or infinite.
TEST_F(BEngineParameterReverbTest, FreshSlotsHoldAndShowTheDefaults)
{
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(row.name);
            BParFX& fx = slotAt(place, row.type);
            fx.ResetParameters();
            fx.effectType = row.type;
            EXPECT_FLOAT_EQ(row.field(fx), row.reset);
            EXPECT_FLOAT_EQ(at(place, row.tag, kNat).GetF(), row.reset);
            const float unity = at(place, row.tag, kUni).GetF();
            EXPECT_TRUE(std::isfinite(unity));
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            EXPECT_EQ(text(at(place, row.tag, kText)), row.shown);
            EXPECT_TRUE(at(place, row.tag, kExists).GetB());
        }
        for (const WordRow& row : kWordRows) {
            BParFX& fx = slotAt(place, BParFX::typeMirrinDelay);
            fx.ResetParameters();
            fx.effectType = BParFX::typeMirrinDelay;
            EXPECT_FLOAT_EQ(row.field(fx), row.reset);
            EXPECT_EQ(text(at(place, row.tag, kText)), row.shown) << row.tag;
        }
    }
}

// The reset of the fields no tag of this family addresses, and the values a block holds before
// its first reset.
TEST_F(BEngineParameterReverbTest, ResetAndConstructionValues)
{
    BParFX fx;
    fx.mirrinDelay.switch4 = false;
    fx.mirrinDelay.model = 3;
    fx.glarvenReverb.mode = 1;
    float count = 1.0f;
    fx.delay.noteValue_time.setNoteValue2(12, count);
    fx.mirrinDelay.noteValue_time.setNoteValue2(12, count);
    fx.ResetParameters();
    EXPECT_EQ(fx.reverb.version, 0x50);
    EXPECT_EQ(fx.glarvenReverb.version, 0x10);
    EXPECT_EQ(fx.plateReverb.version, 0x10);
    EXPECT_EQ(fx.mirrinDelay.version, 17);
    EXPECT_EQ(fx.delay.version, 0x51);
    EXPECT_EQ(fx.glarvenReverb.mode, 0);
    EXPECT_EQ(fx.mirrinDelay.model, 0);
    EXPECT_TRUE(fx.mirrinDelay.switch1);
    EXPECT_FALSE(fx.mirrinDelay.switch2);
    EXPECT_FALSE(fx.mirrinDelay.switch3);
    EXPECT_FALSE(fx.mirrinDelay.switch4) << "the fourth switch keeps its value";
    for (const BNoteValueTime* nv : {&fx.delay.noteValue_time, &fx.mirrinDelay.noteValue_time}) {
        EXPECT_FALSE(nv->synchronised);
        EXPECT_EQ(nv->GetNoteValue(), 0);
    }
    // The time ranges survive the reset.
    EXPECT_EQ(fx.delay.noteValue_time.lower, 0.0f);
    EXPECT_EQ(fx.delay.noteValue_time.upper, 5800.0f);
    EXPECT_EQ(fx.mirrinDelay.noteValue_time.lower, 0.0f);
    EXPECT_EQ(fx.mirrinDelay.noteValue_time.upper, 4000.0f);

    // Only constructed, the reverb and plate blocks hold the values of their effects' first start.
    const BParFXPlateReverb plate;
    EXPECT_EQ(plate.pr_lowshelf, 0.5f);
    EXPECT_FLOAT_EQ(fx.plateReverb.pr_lowshelf, 0.16363636f);
    const BParFXGlarvenReverb reverb;
    EXPECT_EQ(reverb.glr_highcut, 0.5f);
    EXPECT_EQ(reverb.glr_lowshelf, 0.5f);
    EXPECT_EQ(reverb.glr_stereo, 1.0f);
    EXPECT_EQ(fx.glarvenReverb.glr_highcut, 0.0f);
    const BParFXMirrinDelay mirrin;
    EXPECT_TRUE(mirrin.switch1);
    EXPECT_FALSE(mirrin.switch2);
    EXPECT_FALSE(mirrin.switch3);
    EXPECT_TRUE(mirrin.switch4);
}

// Natural, unity and display text written at every place land in the slot's field and read back
// as the same value.
TEST_F(BEngineParameterReverbTest, EachTagRoundTripsThroughItsRepresentations)
{
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(row.name);
            BParFX& fx = slotAt(place, row.type);

            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(row.field(fx), row.natural);
            EXPECT_FLOAT_EQ(at(place, row.tag, kNat).GetF(), row.natural);

            const float unity = at(place, row.tag, kUni).GetF();
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            put(place, row.tag, kNat, BParVal(row.other));
            ASSERT_EQ(put(place, row.tag, kUni, BParVal(unity)), 0);
            EXPECT_NEAR(row.field(fx), row.natural, 1e-3f * std::fmax(1.0f, row.natural));

            const std::string shown = text(at(place, row.tag, kText));
            EXPECT_FALSE(shown.empty());
            put(place, row.tag, kNat, BParVal(row.other));
            EXPECT_NE(text(at(place, row.tag, kText)), shown);
            ASSERT_EQ(putText(place, row.tag, shown), 0);
            EXPECT_EQ(text(at(place, row.tag, kText)), shown);
        }
    }
}

// Typed numbers: each conversion's parse, and the words of quality and bucket-brigade type.
TEST_F(BEngineParameterReverbTest, TypedValuesParseThroughTheirConversions)
{
    const Place bus = kPlaces[1];
    struct Row {
        int tag;
        int type;
        const char* typed;
        float stored;
        std::function<float&(BParFX&)> field;
    };
    const Row rows[] = {
        {355, BParFX::typeReverb, "90", 90.0f, kRows[0].field},
        {362, BParFX::typeGlarvenReverb, "500", 0.0f, kRows[5].field},
        {367, BParFX::typeGlarvenReverb, "125", 0.5f, kRows[10].field},
        {368, BParFX::typeGlarvenReverb, "2k", 1.0f, kRows[11].field},
        {369, BParFX::typeGlarvenReverb, "-6", 0.5f, kRows[12].field},
        {kMirrinTime, BParFX::typeMirrinDelay, "1.5k", 1500.0f, kRows[14].field},
        {374, BParFX::typeMirrinDelay, "60", 0.5f, kRows[15].field},
        {375, BParFX::typeMirrinDelay, "100", 0.5f, kRows[16].field},
        {380, BParFX::typeMirrinDelay, "60", 0.6f, kWordRows[0].field},
        {383, BParFX::typeMirrinDelay, "30", 0.3f, kWordRows[1].field},
        {389, BParFX::typePlateReverb, "3756", 0.5f, kRows[26].field},
        {391, BParFX::typePlateReverb, "6000", 1.0f, kRows[28].field},
        {kDelayTime, BParFX::typeDelay, "250", 250.0f, kRows[31].field},
        {399, BParFX::typeDelay, "35", 0.35f, kRows[34].field},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.tag << " <- " << row.typed);
        BParFX& fx = slotAt(bus, row.type);
        ASSERT_EQ(putText(bus, row.tag, row.typed), 0);
        EXPECT_NEAR(row.field(fx), row.stored, 1e-4f * std::fmax(1.0f, row.stored));
    }
    BParFX& fx = slotAt(bus, BParFX::typeMirrinDelay);
    for (auto [value, quality, type] : {std::tuple{0.1f, "Crunch", "Grunge"}, {0.3f, "Low", "Dark"},
                                        {0.6f, "Medium", "Warm"}, {0.75f, "High", "Clean"}}) {
        fx.mirrinDelay.mrd_quality = fx.mirrinDelay.mrd_bbdtype = value;
        EXPECT_EQ(text(at(bus, 380, kText)), quality);
        EXPECT_EQ(text(at(bus, 383, kText)), type);
        EXPECT_FLOAT_EQ(at(bus, 380, kUni).GetF(), value);
    }
    // A typed delay time stays within the range its unity value spans.
    ASSERT_EQ(putText(bus, kMirrinTime, "9000"), 0);
    EXPECT_FLOAT_EQ(fx.mirrinDelay.mrd_time, 2000.0f);
}

// A synchronised time is a count of note units: shown as the count, mapped over 1..12, and typed
// as a whole count; the legacy form keeps a fractional count.
TEST_F(BEngineParameterReverbTest, SynchronisedDelayTimesAreCounts)
{
    const Place send = kPlaces[0];
    for (auto [tag, type] : {std::pair{kMirrinTime, int(BParFX::typeMirrinDelay)}, {kDelayTime, int(BParFX::typeDelay)}}) {
        SCOPED_TRACE(tag);
        BParFX& fx = slotAt(send, type);
        float& time = tag == kDelayTime ? fx.delay.time : fx.mirrinDelay.mrd_time;
        BNoteValueTime& nv = tag == kDelayTime ? fx.delay.noteValue_time : fx.mirrinDelay.noteValue_time;
        time = 350.0f;
        nv.setNoteValue2(9, time);
        EXPECT_EQ(time, 1.0f) << "a fresh note value's saved count";
        ASSERT_EQ(put(send, tag, kNat, BParVal(3.0f)), 0);
        EXPECT_EQ(text(at(send, tag, kText)), "   3");
        EXPECT_NEAR(at(send, tag, kUni).GetF(), 2.0f / 11.0f, 1e-6f);
        ASSERT_EQ(put(send, tag, kUni, BParVal(0.2727f)), 0);
        EXPECT_EQ(time, 4.0f);
        for (auto [typed, count] : {std::pair{"4", 4.0f}, {"15", 12.0f}, {"0", 1.0f}}) {
            ASSERT_EQ(putText(send, tag, typed), 0);
            EXPECT_EQ(time, count) << typed;
        }
        nv.legacy = true;
        time = 2.5f;
        EXPECT_EQ(text(at(send, tag, kText)), "2.5");
        // Back to free running: the free time returns.
        nv.legacy = false;
        nv.setNoteValue2(0, time);
        EXPECT_EQ(time, 350.0f);
        EXPECT_EQ(text(at(send, tag, kText)), "350.0");
    }
}

// A read answers only for a slot of the tag's own effect, a write stores only there: another
// type's value is neither read nor changed.
TEST_F(BEngineParameterReverbTest, OnlyTheTagsOwnEffectIsReadOrWritten)
{
    // The reverb's size tag on a send slot holding the algorithmic reverb.
    ASSERT_EQ(engine->IO_InsertSFXProgram(0, 5, BParFX::typeGlarvenReverb), BEngine::kOk);
    BParFX& glarven = *program->sendFXPars.Get(5);
    glarven.glarvenReverb.glr_size = 0.3f;
    EXPECT_FALSE(get(0, 356, kExists, 5, -1, 0).GetB());
    EXPECT_EQ(get(0, 356, kNat, 5, -1, 0).GetF(), 0.0f);
    EXPECT_FLOAT_EQ(get(0, 363, kNat, 5, -1, 0).GetF(), 0.3f);

    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        BParFX& fx = slotAt(place, BParFX::typeChorus);
        fx.ResetParameters();
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(row.name);
            fx.effectType = BParFX::typeChorus;
            EXPECT_EQ(at(place, row.tag, kNat).GetF(), 0.0f);
            EXPECT_EQ(at(place, row.tag, kUni).GetF(), 0.0f);
            EXPECT_EQ(text(at(place, row.tag, kText)), "");
            EXPECT_FALSE(at(place, row.tag, kExists).GetB());
            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(row.field(fx), row.reset);
            // No tag belongs to a second effect of the family.
            for (int owner : {BParFX::typeReverb, BParFX::typeGlarvenReverb, BParFX::typePlateReverb,
                              BParFX::typeMirrinDelay, BParFX::typeDelay}) {
                fx.effectType = owner;
                EXPECT_EQ(at(place, row.tag, kExists).GetB(), owner == row.type) << owner;
            }
        }
    }
}

// The send-or-bus slot: a generic index naming a bus takes its slot, any other the send slot; the
// group level has no case for these tags; empty and missing slots answer no value.
TEST_F(BEngineParameterReverbTest, AddressesOfTheSendOrBusSlot)
{
    BParFX& send = slotAt(Place{"", 0, 3, -1, 0}, BParFX::typeDelay);
    BParFX& bus0 = slotAt(Place{"", 0, 3, -1, kFirstInsertBus}, BParFX::typeDelay);
    ASSERT_EQ(set(0, 399, kNat, BParVal(0.7f), 3, -1, kFirstInsertBus), 0);
    EXPECT_FLOAT_EQ(bus0.delay.feedback, 0.7f);
    EXPECT_FLOAT_EQ(send.delay.feedback, 0.4f);
    ASSERT_EQ(set(0, 399, kNat, BParVal(0.9f), 3, -1, 0), 0);
    EXPECT_FLOAT_EQ(send.delay.feedback, 0.9f);
    EXPECT_FLOAT_EQ(bus0.delay.feedback, 0.7f);
    EXPECT_FLOAT_EQ(get(0, 399, kNat, 3, -1, 2).GetF(), 0.9f) << "generic index 2 names no bus";

    // Group slots: no case at that level.
    BParFX& groupSlot = *program->GetGroup(0)->effects.Create(3);
    groupSlot.effectType = BParFX::typeDelay;
    ASSERT_EQ(set(0, 399, kNat, BParVal(0.1f), 3, 0, 0, false), 0);
    EXPECT_FLOAT_EQ(groupSlot.delay.feedback, 0.4f);
    EXPECT_EQ(text(get(0, 399, kText, 3, 0, 0)), "");
    EXPECT_TRUE(get(0, 399, kExists, 3, 0, 0).GetB());

    struct Row {
        const char* name;
        int prog, obj, generic;
    };
    const Row rows[] = {
        {"empty send slot", 0, 4, 0},
        {"send slot 8", 0, 8, 0},
        {"send slot -1", 0, -1, 0},
        {"empty bus slot", 0, 4, kFirstInsertBus},
        {"bus slot 8", 0, 8, kFirstInsertBus},
        {"instrument not there", 1, 3, 0},
        {"output channel slot without effect", kOutputs + 5, 0, 0},
        {"output channel slot 4", kOutputs, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get(row.prog, 399, kNat, row.obj, -1, row.generic).GetF(), 0.0f);
        EXPECT_EQ(get(row.prog, 399, kUni, row.obj, -1, row.generic).GetF(), 0.0f);
        EXPECT_EQ(text(get(row.prog, 399, kText, row.obj, -1, row.generic)), "");
        EXPECT_FALSE(get(row.prog, 399, kExists, row.obj, -1, row.generic).GetB());
        EXPECT_EQ(set(row.prog, 399, kNat, BParVal(0.2f), row.obj, -1, row.generic, false), 0);
    }
    EXPECT_EQ(program->sendFXPars.Get(4), nullptr);
    EXPECT_EQ(program->GetInsertBus(0)->fxParams.Get(4), nullptr);
    EXPECT_FLOAT_EQ(send.delay.feedback, 0.9f);
    EXPECT_FLOAT_EQ(bus0.delay.feedback, 0.7f);

    // With all buses selected a write still reaches the addressed bus only: these are no insert
    // effect tags.
    BParFX& bus4 = slotAt(Place{"", 0, 3, -1, kFirstInsertBus + 4}, BParFX::typeDelay);
    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 399, kNat, BParVal(0.3f), 3, -1, kFirstInsertBus + 4, false), 0);
    EXPECT_FLOAT_EQ(bus4.delay.feedback, 0.3f);
    EXPECT_FLOAT_EQ(bus0.delay.feedback, 0.7f);
    engine->IO_SelectAllBuses(0, false);
}

// Audio-thread writes and reads (scripts, host automation) store and convert without allocating
// or blocking.
TEST_F(BEngineParameterReverbTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    BParFX& mirrin = slotAt(kPlaces[0], BParFX::typeMirrinDelay);
    BParFX& plate = slotAt(kPlaces[1], BParFX::typePlateReverb);
    const Place channel = kPlaces[4];
    BParFX& delay = slotAt(channel, BParFX::typeDelay);
    float count = 1.0f;
    delay.delay.noteValue_time.setNoteValue2(9, count);
    // The templates these writes rebuild take their lines from the pool, which may not grow on
    // the audio thread; the reverbs' buffers leave no room in the fixture's first arena.
    BPoolMem::globalPoolMem->AddNewArena(16u << 20);
    // The Mirrin slot has no objects yet: its write stores the value and leaves the build (heap
    // memory) to the control side.
    char typed[] = "1.2k";
    onAudioThread(*engine, [&] {
        engine->IO_SetEnginePar(0, tagOf(kMirrinTime), kText, BParVal(typed), 2, -1, 0, false, true, true);
        engine->IO_GetEnginePar(0, tagOf(kMirrinTime), kText, 2, -1, 0);
        engine->IO_SetEnginePar(0, tagOf(390), kUni, BParVal(0.25f), 1, -1, kFirstInsertBus + 5, false, true,
                                true);
        engine->IO_GetEnginePar(0, tagOf(390), kText, 1, -1, kFirstInsertBus + 5);
        engine->IO_SetEnginePar(channel.prog, tagOf(kDelayTime), kUni, BParVal(1.0f), channel.obj, -1, 0, false,
                                true, true);
        engine->IO_GetEnginePar(channel.prog, tagOf(kDelayTime), kText, channel.obj, -1, 0);
    });

    EXPECT_FLOAT_EQ(mirrin.mirrinDelay.mrd_time, 1200.0f);
    EXPECT_FLOAT_EQ(plate.plateReverb.pr_lowshelf, 0.25f);
    EXPECT_EQ(delay.delay.time, 12.0f);
}

// The Mirrin core takes its memory from the general heap when built and freed, so an audio-thread
// write neither builds nor frees one (under the guard, which aborts on either): a slot that would
// change to or from a Mirrin keeps what it holds until a control-side write rebuilds it, and a
// built Mirrin takes the audio thread's values. Used to build the Mirrin there, on the heap.
TEST_F(BEngineParameterReverbTest, AudioThreadLeavesMirrinBuildsToTheControlSide)
{
    BPoolMem::globalPoolMem->AddNewArena(16u << 20);
    struct Row {
        Place place;
        int typeTag;
        std::function<BSoundObj*()> edit;
        std::function<BSoundObj*()> running;
    };
    BInsertBus& bus = *program->GetBusByNumber(kPlaces[1].generic);
    auto& partition = engine->GetBank()->outputConfiguration.partitions[kPlaces[4].prog - kOutputs];
    const Row rows[] = {
        {kPlaces[0], 635, [&] { return program->sendFX[kPlaces[0].obj].effect; },
         [&] { return program->sendFX[BProgram::kNumSendSlots + kPlaces[0].obj].effect; }},
        {kPlaces[1], 557, [&] { return bus.templateObjects[kPlaces[1].obj].object; },
         [&] { return bus.processingObjects[kPlaces[1].obj].object; }},
        {kPlaces[4], 557, [&] { return partition.templateObjects[kPlaces[4].obj].object; },
         [&] { return partition.processingObjects[kPlaces[4].obj].object; }},
    };
    ASSERT_GT(partition.numChannels, 0);
    const auto coreTime = [](BSoundObj* object) {
        auto* mirrin = dynamic_cast<BEffectMirrinDelay*>(object);
        return mirrin != nullptr ? mirrin->GetCoreParameter(BEffectMirrinDelay::kTime) : -1.0f;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.place.name);
        const Place& place = row.place;
        BParFX& fx = slotAt(place, BParFX::typeMirrinDelay);
        onAudioThread(*engine, [&] { put(place, kMirrinTime, kNat, BParVal(700.0f)); });
        EXPECT_FLOAT_EQ(fx.mirrinDelay.mrd_time, 700.0f);
        EXPECT_EQ(row.edit(), nullptr);

        ASSERT_EQ(put(place, kMirrinTime, kNat, BParVal(800.0f)), 0);
        BSoundObj* const mirrin = row.running();
        EXPECT_NEAR(coreTime(mirrin), 0.4f, 1e-6f);
        onAudioThread(*engine, [&] { put(place, kMirrinTime, kNat, BParVal(1000.0f)); });
        EXPECT_EQ(row.running(), mirrin);
        EXPECT_NEAR(coreTime(mirrin), 0.5f, 1e-6f);

        // Away from the Mirrin on the audio thread: it stays, and keeps its values.
        onAudioThread(*engine, [&] {
            put(place, row.typeTag, kNat, BParVal(static_cast<int>(BParFX::typePlateReverb)));
            put(place, 392, kUni, BParVal(0.4f));
        });
        EXPECT_EQ(fx.effectType, BParFX::typePlateReverb);
        EXPECT_EQ(row.running(), mirrin);
        EXPECT_NEAR(coreTime(mirrin), 0.5f, 1e-6f);
        ASSERT_EQ(put(place, 392, kUni, BParVal(0.5f)), 0);
        EXPECT_NE(dynamic_cast<BEffectPlateReverb*>(row.running()), nullptr);

        // Back to the Mirrin on the audio thread: the plate reverb stays until the control side.
        onAudioThread(*engine, [&] {
            put(place, row.typeTag, kNat, BParVal(static_cast<int>(BParFX::typeMirrinDelay)));
        });
        EXPECT_NE(dynamic_cast<BEffectPlateReverb*>(row.running()), nullptr);
        ASSERT_EQ(put(place, kMirrinTime, kNat, BParVal(600.0f)), 0);
        EXPECT_NEAR(coreTime(row.running()), 0.3f, 1e-6f);
    }
}

// Applying a block to its running delay takes a synchronised time to milliseconds at the master
// tempo, within the note value's range; a free time is passed as stored. The Mirrin core takes
// the time over half its longest time.
TEST_F(BEngineParameterReverbTest, RunningDelaysTakeTheirTimesAtTheTempo)
{
    constexpr int kDelaySlot = 1;
    constexpr int kBusSlot = 2;
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, kDelaySlot, BParFX::typeDelay, 0), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, kBusSlot, BParFX::typeMirrinDelay, 0), BEngine::kOk);
    BInsertBus& bus = *program->GetMainBus();
    BParFX& delay = *bus.fxParams.Get(kDelaySlot);
    BParFX& mirrin = *bus.fxParams.Get(kBusSlot);
    struct Row {
        const char* name;
        int unit;           // 0: free
        float value;        // count or ms
        std::int32_t tempo; // thousandths of a bpm
        float delayMs;      // the legacy delay's time
        float core;         // the Mirrin core's time
    };
    const Row rows[] = {
        {"one beat at 120", 9, 1.0f, 120000, 500.0f, 0.25f},
        {"one beat at 10", 9, 1.0f, 10000, 5800.0f, 1.0f},
        {"two beats at 120", 9, 2.0f, 120000, 1000.0f, 0.5f},
        {"ten beats at 120", 9, 10.0f, 120000, 5000.0f, 1.0f},
        {"quarter note at tempo 0", 15, 1.0f, 0, 125.0f, 0.0625f},
        {"free 700 ms", 0, 700.0f, 120000, 700.0f, 0.35f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engine->GetBank()->masterTempo = row.tempo;
        for (BNoteValueTime* nv : {&delay.delay.noteValue_time, &mirrin.mirrinDelay.noteValue_time}) {
            float ignored = 0.0f;
            nv->setNoteValue2(row.unit, ignored);
        }
        // The writes rebuild the main bus's objects.
        ASSERT_EQ(set(0, kDelayTime, kNat, BParVal(row.value), kDelaySlot, -1, kMainBus), 0);
        ASSERT_EQ(set(0, kMirrinTime, kNat, BParVal(row.value), kBusSlot, -1, kMainBus), 0);
        auto* runningDelay = dynamic_cast<BEffectDelay*>(bus.templateObjects[kDelaySlot].object);
        auto* runningMirrin =
            dynamic_cast<BEffectMirrinDelay*>(bus.templateObjects[kBusSlot].object);
        ASSERT_NE(runningDelay, nullptr);
        ASSERT_NE(runningMirrin, nullptr);
        EXPECT_NEAR(runningDelay->TimeMs(), row.delayMs, 1e-3f);
        EXPECT_NEAR(runningMirrin->GetCoreParameter(BEffectMirrinDelay::kTime), row.core, 1e-6f);
    }

    // The other values reach the objects as stored.
    ASSERT_EQ(set(0, 397, kNat, BParVal(0.65f), kDelaySlot, -1, kMainBus), 0);
    ASSERT_EQ(set(0, 386, kNat, BParVal(0.8f), kBusSlot, -1, kMainBus), 0);
    auto* runningDelay = dynamic_cast<BEffectDelay*>(bus.templateObjects[kDelaySlot].object);
    auto* runningMirrin = dynamic_cast<BEffectMirrinDelay*>(bus.templateObjects[kBusSlot].object);
    ASSERT_NE(runningDelay, nullptr);
    ASSERT_NE(runningMirrin, nullptr);
    EXPECT_FLOAT_EQ(runningDelay->Damping(), 0.65f);
    EXPECT_FLOAT_EQ(runningDelay->Feedback(), 0.4f);
    EXPECT_FLOAT_EQ(runningDelay->Pan(), 0.2f);
    EXPECT_FLOAT_EQ(runningMirrin->GetCoreParameter(BEffectMirrinDelay::kDiffMovement), 0.8f);
    EXPECT_FLOAT_EQ(runningMirrin->GetCoreParameter(BEffectMirrinDelay::kHighCut), 0.95f);
    EXPECT_FLOAT_EQ(runningMirrin->GetCoreParameter(BEffectMirrinDelay::kBBDType), 1.0f);
}

// The algorithmic reverb's values through the dispatcher reach both voicings of the running
// effect on their indices, the wet balance held at 1, and become the cores' natural values.
TEST_F(BEngineParameterReverbTest, RunningAlgorithmicReverbTakesItsValues)
{
    constexpr int kSlot = 3;
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, kSlot, BParFX::typeGlarvenReverb, 0), BEngine::kOk);
    BInsertBus& bus = *program->GetMainBus();
    ASSERT_EQ(set(0, 362, kNat, BParVal(0.0f), kSlot, -1, kMainBus), 0); // time: 0.5 s
    ASSERT_EQ(set(0, 367, kNat, BParVal(1.0f), kSlot, -1, kMainBus), 0); // pre-delay: 11025 samples
    ASSERT_EQ(set(0, 370, kNat, BParVal(0.3f), kSlot, -1, kMainBus), 0); // stereo
    auto* running = dynamic_cast<BEffectGlarvenReverb*>(bus.templateObjects[kSlot].object);
    ASSERT_NE(running, nullptr);
    for (const OV::DSP::GlarvenReverb* core : {&running->GetCore().room(), &running->GetCore().hall()}) {
        EXPECT_FLOAT_EQ(core->getParameter(0), 0.0f);
        EXPECT_FLOAT_EQ(core->getParameter(5), 1.0f);
        EXPECT_FLOAT_EQ(core->getParameter(8), 1.0f) << "the wrapper mixes dry and wet itself";
        EXPECT_FLOAT_EQ(core->getParameter(9), 0.3f);
        EXPECT_FLOAT_EQ(core->reverbTime(), 0.5f);
        EXPECT_FLOAT_EQ(core->width(), 0.3f);
    }
}

} // namespace
