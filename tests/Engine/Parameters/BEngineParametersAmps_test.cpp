// The knob tags of the amplifier and pedal models through the dispatchers on the small instrument
// of the dispatcher fixture: their property entries, reset values and representations at group
// level, on insert buses and output channels, the not-applicable answers for slots of another
// model and the dormant values written there, limits of typed texts, spreading over edited groups
// and selected buses, missing slots, the refused tags between the runs and audio-thread writes.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSoundObj.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;

// Each instantiation is an ordinary function with the signature AmpRow::field expects, so a table
// row can name its knob without a capturing lambda. For example, knob<&BParFX::harrik,
// &BParFXHarrik::hk_bass>(fx) is fx.harrik.hk_bass, returned by reference so that a test can read
// or change it directly.
template <auto SubBlock, auto Knob>
float& knob(BParFX& fx)
{
    return (fx.*SubBlock).*Knob;
}

// Expected facts for one knob tag. The tests loop over these rows, so a wrong value here shows up
// as a failure in several of them, and a knob without a row goes unchecked by the loops.
struct AmpRow {
    int tag;
    // Model that owns the knob. The tag is applicable just while the slot's effectType equals
    // this.
    int type;
    const char* key;
    const char* name;
    // Natural value right after an insert. Unity is the identity for these knobs, so the same
    // number is expected in both representations, and a hundred times it in the text.
    float def;
    int modTarget;
    // Reaches the float directly in a slot's block, bypassing the dispatchers, so that a write can
    // be checked independently of the read path.
    float& (*field)(BParFX&);
};

// clang-format off
const AmpRow kRows[] = {
    {74, BParFX::typeShrevik, "shr_tone", "Tone", 0.37f, 65, knob<&BParFX::shrevik, &BParFXShrevik::shr_tone>},
    {75, BParFX::typeShrevik, "shr_drive", "Drive", 0.79f, 66, knob<&BParFX::shrevik, &BParFXShrevik::shr_drive>},
    {76, BParFX::typeShrevik, "shr_bass", "Bass", 0.5f, 0, knob<&BParFX::shrevik, &BParFXShrevik::shr_bass>},
    {77, BParFX::typeShrevik, "shr_bright", "Bright", 0.5f, 0, knob<&BParFX::shrevik, &BParFXShrevik::shr_bright>},
    {78, BParFX::typeShrevik, "shr_clean", "Clean", 0.0f, 0, knob<&BParFX::shrevik, &BParFXShrevik::shr_clean>},
    {89, BParFX::typeStrumel, "sm_volume", "Volume", 0.75f, 0, knob<&BParFX::strumel, &BParFXStrumel::sm_volume>},
    {90, BParFX::typeStrumel, "sm_treble", "Treble", 0.3f, 0, knob<&BParFX::strumel, &BParFXStrumel::sm_treble>},
    {91, BParFX::typeStrumel, "sm_mid", "Mid", 0.5f, 0, knob<&BParFX::strumel, &BParFXStrumel::sm_mid>},
    {92, BParFX::typeStrumel, "sm_bass", "Bass", 0.4f, 0, knob<&BParFX::strumel, &BParFXStrumel::sm_bass>},
    {95, BParFX::typeHarrik, "hk_prevolume", "PreAmp", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_prevolume>},
    {96, BParFX::typeHarrik, "hk_master", "Master", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_master>},
    {97, BParFX::typeHarrik, "hk_presence", "Presence", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_presence>},
    {98, BParFX::typeHarrik, "hk_treble", "Treble", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_treble>},
    {99, BParFX::typeHarrik, "hk_mid", "Mid", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_mid>},
    {100, BParFX::typeHarrik, "hk_bass", "Bass", 0.5f, 0, knob<&BParFX::harrik, &BParFXHarrik::hk_bass>},
    {103, BParFX::typeTolmar, "tl_pregainrhythm", "Rhythm", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_pregainrhythm>},
    {104, BParFX::typeTolmar, "tl_pregainlead", "Lead", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_pregainlead>},
    {105, BParFX::typeTolmar, "tl_bass", "Bass", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_bass>},
    {106, BParFX::typeTolmar, "tl_mid", "Mid", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_mid>},
    {107, BParFX::typeTolmar, "tl_treble", "Treble", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_treble>},
    {108, BParFX::typeTolmar, "tl_postgain", "Post Gain", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_postgain>},
    {109, BParFX::typeTolmar, "tl_resonance", "Reso", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_resonance>},
    {110, BParFX::typeTolmar, "tl_presence", "Presence", 0.5f, 0, knob<&BParFX::tolmar, &BParFXTolmar::tl_presence>},
    {113, BParFX::typeCubrel, "cu_normalvolume", "Norm Vol", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_normalvolume>},
    {114, BParFX::typeCubrel, "cu_brilliantvolume", "Brill Vol", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_brilliantvolume>},
    {115, BParFX::typeCubrel, "cu_bass", "Bass", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_bass>},
    {116, BParFX::typeCubrel, "cu_treble", "Treble", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_treble>},
    {117, BParFX::typeCubrel, "cu_tonecut", "Tone Cut", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_tonecut>},
    {118, BParFX::typeCubrel, "cu_tremolospeed", "Trem Sp", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_tremolospeed>},
    {119, BParFX::typeCubrel, "cu_tremolodepth", "Trem Dpt", 0.5f, 0, knob<&BParFX::cubrel, &BParFXCubrel::cu_tremolodepth>},
    {122, BParFX::typeFerrox, "fe_prenormal", "Norm Pre", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_prenormal>},
    {123, BParFX::typeFerrox, "fe_preoverdrive", "Ovrd Pre", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_preoverdrive>},
    {124, BParFX::typeFerrox, "fe_master", "Master", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_master>},
    {125, BParFX::typeFerrox, "fe_presence", "Presence", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_presence>},
    {126, BParFX::typeFerrox, "fe_depth", "Depth", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_depth>},
    {127, BParFX::typeFerrox, "fe_treble", "Treble", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_treble>},
    {128, BParFX::typeFerrox, "fe_mid", "Mid", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_mid>},
    {129, BParFX::typeFerrox, "fe_bass", "Bass", 0.5f, 0, knob<&BParFX::ferrox, &BParFXFerrox::fe_bass>},
    {132, BParFX::typeLynsk, "ly_volume", "Volume", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_volume>},
    {133, BParFX::typeLynsk, "ly_distortion", "Distortion", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_distortion>},
    {134, BParFX::typeLynsk, "ly_filter", "Filter", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_filter>},
    {135, BParFX::typeLynsk, "ly_bass", "Bass", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_bass>},
    {136, BParFX::typeLynsk, "ly_balls", "Balls", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_balls>},
    {137, BParFX::typeLynsk, "ly_treble", "Treble", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_treble>},
    {138, BParFX::typeLynsk, "ly_tone", "Tone", 0.5f, 0, knob<&BParFX::lynsk, &BParFXLynsk::ly_tone>},
    {141, BParFX::typeBrennik, "bk_volume", "Volume", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_volume>},
    {142, BParFX::typeBrennik, "bk_tone", "Tone", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_tone>},
    {143, BParFX::typeBrennik, "bk_drive", "Drive", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_drive>},
    {144, BParFX::typeBrennik, "bk_bass", "Bass", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_bass>},
    {145, BParFX::typeBrennik, "bk_mid", "Mid", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_mid>},
    {146, BParFX::typeBrennik, "bk_treble", "Treble", 0.5f, 0, knob<&BParFX::brennik, &BParFXBrennik::bk_treble>},
    {149, BParFX::typeYowlet, "yw_pedal", "Pedal", 0.5f, 55, knob<&BParFX::yowlet, &BParFXYowlet::yw_pedal>},
};
// clang-format on

const int kModels[] = {BParFX::typeShrevik, BParFX::typeStrumel, BParFX::typeHarrik,
                       BParFX::typeTolmar,  BParFX::typeCubrel,  BParFX::typeFerrox,
                       BParFX::typeLynsk,   BParFX::typeBrennik, BParFX::typeYowlet};

// None of these may also appear in kRows: the rows demand a filled property entry, while these
// tags must have an empty one.
const int kGapTags[] = {79, 80, 87, 88, 93, 94, 101, 102, 111, 112, 120, 121, 130, 131, 139, 140, 147, 148, 150, 151};

// Linear lookup by tag. An unknown tag records a test failure but still has to return a reference,
// hence the first row as a fallback.
const AmpRow& rowOf(int tag)
{
    for (const AmpRow& row : kRows)
        if (row.tag == tag)
            return row;
    ADD_FAILURE() << "no row for tag " << tag;
    return kRows[0];
}

// One effect slot as the dispatchers address it.
struct Address {
    const char* name;
    // The fields are looked at in a fixed order: a group of 0 or more selects a group slot,
    // otherwise a prog from kFirstOutputChannelProgram upwards selects an output channel,
    // otherwise generic selects the bus. Addresses above group level therefore need group -1.
    int prog, obj, group, generic;
};

constexpr int kOutputChannel = 5;
const Address kGroupSlot{"group 1 slot 3", 0, 3, 1, 0};
// The generic index counts from kFirstInsertBus, and insert() subtracts it again, so this is
// zero-based insert bus 2.
const Address kInsertBusSlot{"insert bus 2 slot 6", 0, 6, -1, kFirstInsertBus + 2};
const Address kMainBusSlot{"main bus slot 1", 0, 1, -1, kMainBus};
const Address kMasterFXBusSlot{"main-effects bus slot 0", 0, 0, -1, BProgram::kMasterFXBusNumber};
// Output channels are addressed through prog: the first output program plus 5 is channel 5, and
// the generic index plays no part in finding the block.
const Address kOutputSlot{"output channel slot 2", BEngine::kFirstOutputChannelProgram + kOutputChannel, 2, -1, 0};
// One address of each kind, so a loop over this table covers each path through insert() and
// block().
const Address kSlots[] = {kGroupSlot, kInsertBusSlot, kMainBusSlot, kMasterFXBusSlot, kOutputSlot};

class BEngineParameterAmpsTest : public BEngineParametersTest {
protected:
    // Puts a fresh effect of the type into the addressed slot and returns its block.
    BParFX& insert(const Address& a, int type)
    {
        int result = BEngine::kErrBadIndex;
        // A group slot that holds an effect keeps it: the old one goes first.
        if (a.group >= 0 && engine->IO_RemoveFXGroup(a.prog, a.group, a.obj, true) == BEngine::kOk)
            result = engine->IO_InsertFXGroup(a.prog, a.obj, type, 0, a.group);
        else if (a.prog >= BEngine::kFirstOutputChannelProgram)
            result = engine->IO_InsertFXMaster(a.prog - BEngine::kFirstOutputChannelProgram, a.obj, type);
        else if (a.generic == kMainBus)
            result = engine->IO_InsertIFXProgram(a.prog, a.obj, type, 0);
        else if (a.generic == BProgram::kMasterFXBusNumber)
            result = engine->IO_InsertMFXProgram(a.prog, a.obj, type, 0);
        else
            result = engine->IO_InsertFXBus(a.prog, a.obj, type, 0, a.generic - kFirstInsertBus);
        // An EXPECT rather than an ASSERT, because gtest's fatal assertions can be used only in
        // functions returning void, and this one returns a reference.
        EXPECT_EQ(result, BEngine::kOk) << a.name;
        return *block(a);
    }
    // Finds the slot's parameter block without going through the dispatchers. For an output
    // channel this is the address of an array element, so it is a valid pointer even when the slot
    // holds no effect; the test of missing slots relies on that.
    BParFX* block(const Address& a)
    {
        if (a.group >= 0)
            return program->GetGroup(a.group)->effects.Get(a.obj);
        if (a.prog >= BEngine::kFirstOutputChannelProgram)
            return &engine->bank->outputConfiguration.partitions[a.prog - BEngine::kFirstOutputChannelProgram].fx[a.obj];
        return program->GetBusByNumber(a.generic)->fxParams.Get(a.obj);
    }
    BParVal read(const Address& a, int tag, Rep rep) { return get(a.prog, tag, rep, a.obj, a.group, a.generic); }
    // By default the write stays at the addressed slot. Passing false for thisOnly asks for
    // spreading over edited groups or selected buses.
    int write(const Address& a, int tag, Rep rep, BParVal v, bool thisOnly = true)
    {
        return set(a.prog, tag, rep, v, a.obj, a.group, a.generic, thisOnly);
    }
    // The full "not applicable" answer. A zero alone proves little, since a knob can really stand
    // at 0 (shr_clean starts there); the empty text and the false kExists tell the two cases
    // apart.
    void expectNotApplicable(const Address& a, int tag)
    {
        EXPECT_EQ(read(a, tag, kNat).GetF(), 0.0f);
        EXPECT_EQ(read(a, tag, kUni).GetF(), 0.0f);
        EXPECT_EQ(text(read(a, tag, kText)), "");
        EXPECT_FALSE(read(a, tag, kExists).GetB());
    }
};

// Expected display text: natural times 100 with one decimal, so 0.37f gives "37.0". The rounding
// also hides the small float error that widening to double would otherwise make visible.
std::string percent(float natural)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(natural) * 100.0);
    return buf;
}

// Every tag has a percent entry of its own model, with identity unity and the model's default.
TEST_F(BEngineParameterAmpsTest, PropertyEntriesArePercentKnobsWithTheModelDefaults)
{
    for (const AmpRow& row : kRows) {
        SCOPED_TRACE(row.key);
        const BParProperties& e = BParProperties::Get(row.tag);
        // Fatal, so the comparisons below never run on an empty entry.
        ASSERT_FALSE(e.IsEmpty());
        EXPECT_STREQ(e.key, row.key);
        EXPECT_STREQ(e.name, row.name);
        EXPECT_STREQ(e.unit, "%");
        EXPECT_FALSE(e.bipolar);
        EXPECT_EQ(e.modTarget, row.modTarget);
        EXPECT_EQ(e.GetDefValueN(), row.def);
        // Compares the function pointers themselves, so a different converter fails here even if
        // it happened to give the same numbers.
        EXPECT_EQ(e.NatToUnity, &BSoundObj::NatToUnity_Identity);
        EXPECT_EQ(e.UnityToNat, &BSoundObj::UnityToNat_Identity);
        EXPECT_EQ(e.NatToDisplay, &BSoundObj::NatToDisplay_Percent);
        EXPECT_EQ(e.DisplayToNat, &BSoundObj::DisplayToNat_Percent);
    }
}

// A freshly inserted model reads its defaults in every slot kind; the unity value is the natural
// one and the text its percentage.
TEST_F(BEngineParameterAmpsTest, ResetValuesReadInEveryRepresentationAtBothLevels)
{
    for (const Address& a : kSlots)
        for (int type : kModels) {
            // A fresh insert for each model resets the slot, so values left by the previous model
            // or test step cannot pass for defaults.
            insert(a, type);
            for (const AmpRow& row : kRows) {
                if (row.type != type)
                    continue;
                SCOPED_TRACE(::testing::Message() << a.name << ", " << row.key);
                const float nat = read(a, row.tag, kNat).GetF();
                // Exact comparison is fine: the default should arrive as the same float literal,
                // with no arithmetic on the way.
                EXPECT_EQ(nat, row.def);
                EXPECT_TRUE(std::isfinite(nat));
                EXPECT_EQ(read(a, row.tag, kUni).GetF(), row.def);
                EXPECT_EQ(text(read(a, row.tag, kText)), percent(row.def));
                EXPECT_TRUE(read(a, row.tag, kExists).GetB());
            }
        }
    // The ones the models start from.
    insert(kGroupSlot, BParFX::typeShrevik);
    // Literal texts, independent of kRows and percent(), so a mistake shared by the table and the
    // helper would still be noticed here.
    EXPECT_EQ(text(read(kGroupSlot, 74, kText)), "37.0");
    EXPECT_FLOAT_EQ(read(kGroupSlot, 74, kUni).GetF(), 0.37f);
    EXPECT_EQ(text(read(kGroupSlot, 75, kText)), "79.0");
    EXPECT_EQ(text(read(kGroupSlot, 78, kText)), "0.0");
}

// Unity and text writes land in the tag's own float of its model's block, and read back the same
// at group level, on the buses and on an output channel.
TEST_F(BEngineParameterAmpsTest, WritesReachTheirKnobAndReadBackAtEveryLevel)
{
    for (const Address& a : kSlots)
        for (const AmpRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << a.name << ", " << row.key);
            // Inserted anew for each row, so the model's knobs start from their defaults. Without
            // this the check of the other knobs at the end of the loop would trip over the values
            // written for earlier rows. The reference stays in use until the next insert into the
            // slot.
            BParFX& fx = insert(a, row.type);
            ASSERT_EQ(write(a, row.tag, kUni, BParVal(0.25f)), 0);
            // 0.25 and 0.125 are exact in binary, so they can be compared with EXPECT_EQ. The
            // typed value goes through a percent conversion and gets the tolerant EXPECT_FLOAT_EQ
            // instead.
            EXPECT_EQ(row.field(fx), 0.25f);
            EXPECT_EQ(read(a, row.tag, kNat).GetF(), 0.25f);
            EXPECT_EQ(read(a, row.tag, kUni).GetF(), 0.25f);
            EXPECT_EQ(text(read(a, row.tag, kText)), "25.0");

            char typed[] = "62.5";
            ASSERT_EQ(write(a, row.tag, kText, BParVal(typed)), 0);
            EXPECT_FLOAT_EQ(row.field(fx), 0.625f);
            EXPECT_EQ(text(read(a, row.tag, kText)), "62.5");

            ASSERT_EQ(write(a, row.tag, kNat, BParVal(0.125f)), 0);
            EXPECT_EQ(read(a, row.tag, kNat).GetF(), 0.125f);
            // No other knob of the model moved.
            for (const AmpRow& other : kRows) {
                // Only knobs of the same model are compared, and the one just written is left out
                // because it now holds 0.125.
                if (other.type == row.type && other.tag != row.tag) {
                    EXPECT_EQ(other.field(fx), other.def) << other.key;
                }
            }
        }
}

// A slot of another model answers "not applicable" for every tag; a write there is kept in that
// slot's copy of the tag's block and shows once the slot holds the tag's model.
TEST_F(BEngineParameterAmpsTest, OtherModelsAnswerNotApplicableAndKeepWritesDormant)
{
    for (const AmpRow& row : kRows)
        for (int type : kModels) {
            // The owning model is skipped, since there the tag does apply.
            if (type == row.type)
                continue;
            SCOPED_TRACE(::testing::Message() << row.key << " on type " << type);
            insert(kGroupSlot, type);
            expectNotApplicable(kGroupSlot, row.tag);
        }

    // The pedal exists for a Yowlet alone, among every effect type.
    BParFX& any = insert(kInsertBusSlot, BParFX::typeYowlet);
    // Changes effectType in place instead of inserting, so the block and its pedal value stay the
    // same and only the type decides the answer. The loop leaves the slot at typeLast, so it must
    // be filled again before further use.
    for (int type = BParFX::typeCompressor; type <= BParFX::typeLast; ++type) {
        any.effectType = type;
        EXPECT_EQ(read(kInsertBusSlot, 149, kExists).GetB(), type == BParFX::typeYowlet) << type;
    }

    BParFX& fx = insert(kGroupSlot, BParFX::typeTolmar);
    // Tag 95 belongs to the Harrik while the slot holds a Tolmar. The write still returns 0 and
    // lands in fx.harrik, which lies beside fx.tolmar in the same block, so no Tolmar knob may
    // move.
    ASSERT_EQ(write(kGroupSlot, 95, kNat, BParVal(0.8f)), 0);
    EXPECT_EQ(fx.harrik.hk_prevolume, 0.8f);
    for (const AmpRow& row : kRows) {
        if (row.type == BParFX::typeTolmar) {
            EXPECT_EQ(row.field(fx), row.def) << row.key;
        }
    }
    expectNotApplicable(kGroupSlot, 95);
    // The same on a bus.
    BParFX& busFx = insert(kInsertBusSlot, BParFX::typeCabinet);
    ASSERT_EQ(write(kInsertBusSlot, 149, kUni, BParVal(0.9f)), 0);
    EXPECT_EQ(busFx.yowlet.yw_pedal, 0.9f);
    expectNotApplicable(kInsertBusSlot, 149);
    // Switching the type directly keeps the dormant 0.9. A real insert would bring the pedal back
    // to its default of 0.5 and hide what is being tested.
    busFx.effectType = BParFX::typeYowlet;
    EXPECT_EQ(read(kInsertBusSlot, 149, kNat).GetF(), 0.9f);
    EXPECT_TRUE(read(kInsertBusSlot, 149, kExists).GetB());
}

// Typed texts are limited to 0..100 percent; natural and unity values are stored as given.
TEST_F(BEngineParameterAmpsTest, TypedTextsAreLimitedNaturalAndUnityValuesAreNot)
{
    BParFX& fx = insert(kGroupSlot, BParFX::typeFerrox);
    struct Row {
        const char* name;
        Rep rep;
        // Ignored for text rows, just as typed is null and ignored for the others.
        float number; // natural or unity
        const char* typed;
        float stored;
        const char* shown;
    };
    // The comma counts as a decimal separator: "12,5" is stored as 0.125 and shown as "12.5".
    // Out-of-range texts stop at the limit, so "150" becomes 1.0, while a natural 1.5 is kept and
    // displayed as "150.0".
    const Row rows[] = {
        {"text above 100", kText, 0.0f, "150", 1.0f, "100.0"},
        {"text below 0", kText, 0.0f, "-20", 0.0f, "0.0"},
        {"text with a comma", kText, 0.0f, "12,5", 0.125f, "12.5"},
        {"natural above 1", kNat, 1.5f, nullptr, 1.5f, "150.0"},
        {"natural below 0", kNat, -0.25f, nullptr, -0.25f, "-25.0"},
        {"unity above 1", kUni, 1.25f, nullptr, 1.25f, "125.0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A std::string must not be built from a null pointer, hence the empty text for number
        // rows. The string is declared outside the value so that its characters outlive the write.
        std::string typed = row.typed != nullptr ? row.typed : "";
        const BParVal v = row.rep == kText ? BParVal(typed.data()) : BParVal(row.number);
        ASSERT_EQ(write(kGroupSlot, 124, row.rep, v), 0);
        EXPECT_FLOAT_EQ(fx.ferrox.fe_master, row.stored);
        EXPECT_EQ(text(read(kGroupSlot, 124, kText)), row.shown);
    }
}

// A spread write reaches every edited group whose slot holds the same model, and rebuilds those.
TEST_F(BEngineParameterAmpsTest, GroupWritesSpreadOverEditedGroupsHoldingTheSameModel)
{
    const int types[kNumGroups] = {BParFX::typeFerrox, BParFX::typeFerrox, BParFX::typeHarrik, BParFX::typeFerrox};
    for (int g = 0; g < kNumGroups; ++g) {
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, types[g], 0, g), BEngine::kOk);
        // Cleared after the insert, so that a flag found set later can only come from the
        // parameter write.
        program->GetGroup(g)->fxTemplates[0].active = false;
    }
    program->GetGroup(3)->selectedForEdit = false;
    // Addressed at group 1 with spreading on. Group 0 matches and is edited, group 2 holds a
    // Harrik, and group 3 matches but was just deselected, so only groups 0 and 1 may change.
    ASSERT_EQ(set(0, 127, kUni, BParVal(0.9f), 0, 1, 0, false), 0);
    std::vector<float> treble;
    std::vector<bool> rebuilt;
    for (int g = 0; g < kNumGroups; ++g) {
        treble.push_back(program->GetGroup(g)->effects.Get(0)->ferrox.fe_treble);
        rebuilt.push_back(program->GetGroup(g)->fxTemplates[0].active);
    }
    EXPECT_EQ(treble, (std::vector<float>{0.9f, 0.9f, 0.5f, 0.5f}));
    // The rebuild flags must follow the values exactly: a group that was passed over must not be
    // rebuilt either.
    EXPECT_EQ(rebuilt, (std::vector<bool>{true, true, false, false}));
    // Addressed at the Harrik, only Harriks take it: its dormant Ferrox copy is written.
    ASSERT_EQ(set(0, 127, kUni, BParVal(0.2f), 0, 2, 0, false), 0);
    // The model that has to match is the one in the addressed slot, not the one that owns the tag.
    // Group 2 holds the Harrik, so its own Ferrox copy takes 0.2 and the real Ferrox in group 0
    // keeps 0.9.
    EXPECT_EQ(program->GetGroup(2)->effects.Get(0)->ferrox.fe_treble, 0.2f);
    EXPECT_EQ(program->GetGroup(0)->effects.Get(0)->ferrox.fe_treble, 0.9f);
}

// With all buses selected an insert-bus write reaches the insert buses holding the same model;
// otherwise, and for the main bus, only the addressed one.
TEST_F(BEngineParameterAmpsTest, BusWritesSpreadOverSelectedBusesHoldingTheSameModel)
{
    constexpr int kSlot = 2;
    // Bus 5 is the odd one out with a Harrik, there to show that spreading skips a different
    // model.
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        ASSERT_EQ(engine->IO_InsertFXBus(0, kSlot, b == 5 ? BParFX::typeHarrik : BParFX::typeYowlet, 0, b),
                  BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, kSlot, BParFX::typeYowlet, 0), BEngine::kOk);
    // Reads the Yowlet block of each insert bus, including the dormant copy on bus 5, so a write
    // that wrongly reached it would be seen.
    auto pedals = [&] {
        std::vector<float> v;
        for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
            v.push_back(program->GetInsertBus(b)->fxParams.Get(kSlot)->yowlet.yw_pedal);
        return v;
    };
    // Spreading is requested, but without all buses selected the write stays on bus 3.
    ASSERT_EQ(set(0, 149, kUni, BParVal(0.7f), kSlot, -1, kFirstInsertBus + 3, false), 0);
    std::vector<float> expected(BProgram::kNumInsertBuses, 0.5f);
    expected[3] = 0.7f;
    EXPECT_EQ(pedals(), expected) << "one bus while not all are selected";

    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 149, kUni, BParVal(0.6f), kSlot, -1, kFirstInsertBus + 3, false), 0);
    // Everything moves from its earlier value to 0.6, bus 3 from 0.7 and the rest from 0.5, except
    // bus 5.
    expected.assign(BProgram::kNumInsertBuses, 0.6f);
    expected[5] = 0.5f;
    EXPECT_EQ(pedals(), expected);
    // The main bus holds the same model in the same slot and still does not take part in the
    // insert buses' spread.
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(kSlot)->yowlet.yw_pedal, 0.5f);

    // The selection is still in force here, which shows that a write to the main bus does not
    // spread down to the insert buses.
    ASSERT_EQ(set(0, 149, kUni, BParVal(0.3f), kSlot, -1, kMainBus, false), 0);
    EXPECT_EQ(program->GetMainBus()->fxParams.Get(kSlot)->yowlet.yw_pedal, 0.3f);
    EXPECT_EQ(pedals(), expected);
}

// Without an effect at the address every tag answers "not applicable" and a write changes nothing.
TEST_F(BEngineParameterAmpsTest, AddressesWithoutAnEffectAnswerNotApplicable)
{
    // Real Lynsk effects next to the bad addresses: if an invalid index were clamped or redirected
    // to slot 0, the stray write would show up in their ly_bass.
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeLynsk, 0, g), BEngine::kOk);
    ASSERT_EQ(engine->IO_InsertFXBus(0, 0, BParFX::typeLynsk, 0, 0), BEngine::kOk);
    const Address rows[] = {
        {"empty group slot", 0, 1, 0, 0},
        {"group slot 8", 0, 8, 0, 0},
        {"group slot -1", 0, -1, 0, 0},
        {"group past the last", 0, 0, kNumGroups, 0},
        {"no instrument", 1, 0, 0, 0},
        {"empty bus slot", 0, 1, -1, kFirstInsertBus},
        {"bus slot 8", 0, 8, -1, kFirstInsertBus},
        {"generic index 2 names no bus", 0, 0, -1, 2},
        {"insert bus 16", 0, 0, -1, kFirstInsertBus + 16},
        {"instrument level without instrument", 1, 0, -1, kFirstInsertBus},
        {"empty output slot", BEngine::kFirstOutputChannelProgram, 0, -1, 0},
        {"output slot 4", BEngine::kFirstOutputChannelProgram, 4, -1, 0},
        {"past the output channels", BEngine::kFirstOutputChannelProgram + 128, 0, -1, 0},
    };
    // Index 10 is the empty output slot, so the order of the table matters. 0.25 differs from both
    // the default 0.5 and the 0.875 written below, so either a reset or a write would be noticed.
    block(rows[10])->lynsk.ly_bass = 0.25f;
    for (const Address& a : rows)
        for (const AmpRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << a.name << ", " << row.key);
            expectNotApplicable(a, row.tag);
            // The return value is 0, not an error: the tag is known and merely finds no effect.
            // Spreading is on to give a misdirected write the widest reach.
            EXPECT_EQ(write(a, row.tag, kNat, BParVal(0.875f), false), 0);
        }
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(program->GetGroup(g)->effects.Get(0)->lynsk.ly_bass, 0.5f) << g;
    EXPECT_EQ(program->GetInsertBus(0)->fxParams.Get(0)->lynsk.ly_bass, 0.5f);
    // An output channel's empty slot is no block either: it keeps what it held.
    EXPECT_EQ(block(rows[10])->lynsk.ly_bass, 0.25f);
}

// The tags between the runs have no entry: both dispatchers refuse them at both levels.
TEST_F(BEngineParameterAmpsTest, TagsBetweenTheRunsAreRefused)
{
    // Both slots hold an effect, so a refusal must come from the tag and not from a missing slot.
    insert(kGroupSlot, BParFX::typeStrumel);
    insert(kInsertBusSlot, BParFX::typeStrumel);
    for (int tag : kGapTags)
        for (const Address& a : {kGroupSlot, kInsertBusSlot}) {
            SCOPED_TRACE(::testing::Message() << tag << " at " << a.name);
            EXPECT_TRUE(BParProperties::Get(tag).IsEmpty());
            for (Rep rep : {kNat, kUni, kText, kExists}) {
                const BParVal v = read(a, tag, rep);
                // A refused tag answers with an empty value whose string is null, unlike a known
                // but inapplicable tag, whose text is an empty string.
                EXPECT_EQ(v.GetI(), 0);
                EXPECT_EQ(v.GetS(), nullptr);
            }
            // Here the write does report an error, -1, where a known tag at an address without an
            // effect gives 0.
            EXPECT_EQ(write(a, tag, kNat, BParVal(0.9f)), -1);
        }
    // Tag 92 lies right before the gap tags 93 and 94, so a write of 0.9 slipping into its
    // neighbour would change this value.
    EXPECT_EQ(block(kGroupSlot)->strumel.sm_bass, 0.4f);
}

// Audio-thread writes of every tag, spread over the groups, neither allocate nor block.
TEST_F(BEngineParameterAmpsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    for (int g = 0; g < kNumGroups; ++g)
        for (int slot = 0; slot < BGroup::kNumFX; ++slot)
            ASSERT_EQ(engine->IO_InsertFXGroup(0, slot, kModels[slot], 0, g), BEngine::kOk);
    // The group slots take the first eight models; the Yowlet sits on the main bus.
    ASSERT_EQ(engine->IO_InsertIFXProgram(0, 0, BParFX::typeYowlet, 0), BEngine::kOk);
    // The index in kModels doubles as the slot number in each group. The Yowlet comes ninth,
    // beyond the eight group slots, so it yields -1 and is addressed on the main bus instead.
    auto slotOf = [](int type) {
        for (int slot = 0; slot < BGroup::kNumFX; ++slot)
            if (kModels[slot] == type)
                return slot;
        return -1;
    };
    // Only the dispatcher calls run inside the guard. The results are checked afterwards on the
    // test's own thread, because gtest assertions may allocate themselves.
    onAudioThread(*engine, [&] {
        for (const AmpRow& row : kRows) {
            const int slot = slotOf(row.type);
            // Addressed at group 1 alone; the other groups receive the value through spreading, as
            // the check over all groups below confirms.
            if (slot >= 0)
                engine->IO_SetEnginePar(0, tagOf(row.tag), kUni, BParVal(0.125f), slot, 1, 0, false, true, true);
            else
                engine->IO_SetEnginePar(0, tagOf(row.tag), kUni, BParVal(0.125f), 0, -1, kMainBus, false, true,
                                        true);
            // The text read is included because formatting a value is a likely place for an
            // allocation.
            engine->IO_GetEnginePar(0, tagOf(row.tag), kText, slot >= 0 ? slot : 0, slot >= 0 ? 1 : -1,
                                    slot >= 0 ? 0 : kMainBus);
        }
    });

    for (const AmpRow& row : kRows) {
        const int slot = slotOf(row.type);
        if (slot < 0) {
            EXPECT_EQ(row.field(*program->GetMainBus()->fxParams.Get(0)), 0.125f) << row.key;
            continue;
        }
        for (int g = 0; g < kNumGroups; ++g)
            EXPECT_EQ(row.field(*program->GetGroup(g)->effects.Get(slot)), 0.125f) << row.key << " " << g;
    }
    // Names the pedal explicitly, so the test also fails, through rowOf(), should its row ever
    // disappear from kRows and the loop above pass over it silently.
    EXPECT_EQ(rowOf(149).field(*program->GetMainBus()->fxParams.Get(0)), 0.125f);
}

} // namespace
