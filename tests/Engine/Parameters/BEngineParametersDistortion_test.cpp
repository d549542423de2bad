// The knob tags of the distortion, rotator, cabinet, lo-fi, stereo modeller and saturation effects
// through the dispatchers on the small instrument of the dispatcher fixture: defaults and their
// texts, the representations at the group level, on insert and main buses and on output channels,
// the lo-fi conversion rate, the group-level bit-depth and saturation rules, slots of another
// effect type, missing slots, spreading over groups and buses, and audio-thread writes.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectLoFi.h"

#include "../BEngineParametersFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;
using Place = EffectPlace;
using TagRow = EffectTagRow;

constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;
constexpr int kRate = 159;
constexpr int kBits = 158;
constexpr int kShape = 168;

const TagRow kRows[] = {
    {"drive", 70, BParFX::typeDistortion, 0.25f, "25.0", 0.8f, 0.1f, [](BParFX& f) -> float& { return f.distortion.drive; }},
    {"damping", 71, BParFX::typeDistortion, 0.0f, "0.0", 0.45f, 0.9f, [](BParFX& f) -> float& { return f.distortion.damping; }},
    {"rotator speed", 81, BParFX::typeRotator, 0.0f, "slow", 1.0f, 0.0f, [](BParFX& f) -> float& { return f.rotator.rt_speed; }},
    {"rotator balance", 82, BParFX::typeRotator, 0.5f, "50.0", 0.2f, 0.7f, [](BParFX& f) -> float& { return f.rotator.rt_balance; }},
    {"rotator treble acceleration", 83, BParFX::typeRotator, 0.3f, "30.0", 0.65f, 0.05f, [](BParFX& f) -> float& { return f.rotator.rt_accel_hi; }},
    {"rotator bass acceleration", 84, BParFX::typeRotator, 0.2f, "20.0", 0.95f, 0.35f, [](BParFX& f) -> float& { return f.rotator.rt_accel_lo; }},
    {"rotator distance", 85, BParFX::typeRotator, 0.3f, "30.0", 1.0f, 0.0f, [](BParFX& f) -> float& { return f.rotator.rt_distance; }},
    {"rotator wet level", 86, BParFX::typeRotator, 1.0f, "0.0", 0.5f, 0.0f, [](BParFX& f) -> float& { return f.rotator.rt_mix; }},
    {"cabinet size", 152, BParFX::typeCabinet, 0.75f, "75.0", 0.15f, 0.5f, [](BParFX& f) -> float& { return f.cabinet.cb_size; }},
    {"cabinet air", 153, BParFX::typeCabinet, 0.3f, "30.0", 0.85f, 0.0f, [](BParFX& f) -> float& { return f.cabinet.cb_air; }},
    {"cabinet treble", 154, BParFX::typeCabinet, 0.0f, "0.0", -0.6f, 0.4f, [](BParFX& f) -> float& { return f.cabinet.cb_treble; }},
    {"cabinet bass", 155, BParFX::typeCabinet, 0.0f, "0.0", 1.0f, -1.0f, [](BParFX& f) -> float& { return f.cabinet.cb_bass; }},
    {"lo-fi bit depth", kBits, BParFX::typeLoFi, 0.5f, "  8.0", 0.25f, 0.75f, [](BParFX& f) -> float& { return f.lofi.bits; }},
    {"lo-fi sample rate", kRate, BParFX::typeLoFi, 0.1f, "  4.4k", 0.25f, 0.5f, [](BParFX& f) -> float& { return f.lofi.downSample; }},
    {"lo-fi noise level", 160, BParFX::typeLoFi, 0.0f, "-inf", 0.5f, 0.125f, [](BParFX& f) -> float& { return f.lofi.noiseLevel; }},
    {"lo-fi noise colour", 161, BParFX::typeLoFi, 0.2f, "20.0", 0.6f, 0.0f, [](BParFX& f) -> float& { return f.lofi.noiseColor; }},
    {"stereo spread", 164, BParFX::typeStereoModeller, 0.0f, "0.0", -0.5f, 0.75f, [](BParFX& f) -> float& { return f.stereoSpread.stereo; }},
    {"stereo pan", 165, BParFX::typeStereoModeller, 0.0f, "center", 0.3f, -0.8f, [](BParFX& f) -> float& { return f.stereoSpread.stereo_pan; }},
    {"saturation", kShape, BParFX::typeSaturation, 0.0f, "0.0", -0.4f, 0.9f, [](BParFX& f) -> float& { return f.shaper.shape; }},
};

const Place kPlaces[] = {
    {"group insert", 0, 5, 2, 0},
    {"insert bus", 0, 1, -1, kFirstInsertBus + 7},
    {"main bus", 0, 0, -1, kMainBus},
    {"main-effects bus", 0, 7, -1, BProgram::kMasterFXBusNumber},
    {"output channel", kOutputs + 2, 3, -1, 0},
};

class BEngineParameterDistortionTest : public BEngineParametersTest {
protected:
    void SetUpInstrument() override
    {
        BEngineParametersTest::SetUpInstrument();
        // Each test starts as the program does, before any rate is stored.
        m_savedRate = BEffectLoFi::tmpSampleRate.load();
        BEffectLoFi::tmpSampleRate.store(0.0f);
    }
    void TearDownInstrument() override { BEffectLoFi::tmpSampleRate.store(m_savedRate); }

    BParFX& groupSlot(int g, int slot, int type) { return slotAt(Place{"", 0, slot, g, 0}, type); }
    BParFX& busSlot(int bus, int slot, int type) { return slotAt(Place{"", 0, slot, -1, kFirstInsertBus + bus}, type); }

private:
    float m_savedRate = 0.0f;
};

// A fresh slot of each effect holds the defaults of its tags, at every place a slot sits, and
// shows them; no representation of a default is NaN or infinite.
TEST_F(BEngineParameterDistortionTest, FreshSlotsHoldAndShowTheDefaults)
{
    engine->sampleRate = 44100.0f;
    for (const Place& place : kPlaces) {
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << place.name << ", " << row.name);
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
    }
    // The fields without a tag start at 0, false and the struct versions.
    BParFX fx;
    EXPECT_EQ(fx.shaper.type, 0);
    EXPECT_EQ(fx.distortion.type, 0);
    EXPECT_EQ(fx.cabinet.cabinetType, 0);
    EXPECT_FALSE(fx.lofi.shIsInteger);
    EXPECT_FALSE(fx.stereoSpread.pseudo);
    EXPECT_EQ(fx.shaper.version, 0x80);
    EXPECT_EQ(fx.lofi.version, 0x70);
    EXPECT_EQ(fx.stereoSpread.version, 0x70);
    EXPECT_EQ(fx.distortion.version, 0x60);
    EXPECT_EQ(fx.rotator.version, 0x50);
    EXPECT_EQ(fx.cabinet.version, 0x50);
}

// Natural, unity and display text written at every place land in the slot's field and read back
// as the same value.
TEST_F(BEngineParameterDistortionTest, EachTagRoundTripsThroughItsRepresentations)
{
    engine->sampleRate = 48000.0f;
    for (const Place& place : kPlaces) {
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << place.name << ", " << row.name);
            BParFX& fx = slotAt(place, row.type);

            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(row.field(fx), row.natural);
            EXPECT_FLOAT_EQ(at(place, row.tag, kNat).GetF(), row.natural);

            const float unity = at(place, row.tag, kUni).GetF();
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            put(place, row.tag, kNat, BParVal(row.other));
            ASSERT_EQ(put(place, row.tag, kUni, BParVal(unity)), 0);
            EXPECT_NEAR(row.field(fx), row.natural, 1e-4f);

            const std::string shown = text(at(place, row.tag, kText));
            EXPECT_FALSE(shown.empty());
            put(place, row.tag, kNat, BParVal(row.other));
            EXPECT_NE(text(at(place, row.tag, kText)), shown);
            ASSERT_EQ(putText(place, row.tag, shown), 0);
            EXPECT_NEAR(row.field(fx), row.natural, 2e-3f) << shown;
            EXPECT_EQ(text(at(place, row.tag, kText)), shown);
        }
    }
}

// The lo-fi rate converts with the engine's sample rate, which every read of the tag (in any
// representation but the existence query) hands to the conversions.
TEST_F(BEngineParameterDistortionTest, LoFiRateConvertsWithTheEngineSampleRate)
{
    const Place group = kPlaces[0];
    BParFX& fx = slotAt(group, BParFX::typeLoFi);
    fx.lofi.downSample = 0.1f;
    engine->sampleRate = 44100.0f;
    EXPECT_EQ(text(at(group, kRate, kText)), "  4.4k");
    fx.lofi.downSample = 1.0f;
    EXPECT_EQ(text(at(group, kRate, kText)), "off");

    engine->sampleRate = 48000.0f;
    BEffectLoFi::tmpSampleRate.store(0.0f);
    EXPECT_FLOAT_EQ(at(group, kRate, kNat).GetF(), 1.0f);
    EXPECT_EQ(BEffectLoFi::tmpSampleRate.load(), 48000.0f) << "a natural read stores the rate too";
    for (const char* typed : {"12000", "12k"}) {
        ASSERT_EQ(putText(group, kRate, typed), 0);
        EXPECT_FLOAT_EQ(fx.lofi.downSample, 0.25f) << typed;
    }
    // A write leaves a stored rate alone: it converts with the rate of the last read.
    BEffectLoFi::tmpSampleRate.store(24000.0f);
    ASSERT_EQ(putText(group, kRate, "12k"), 0);
    EXPECT_FLOAT_EQ(fx.lofi.downSample, 0.5f);
    EXPECT_EQ(BEffectLoFi::tmpSampleRate.load(), 24000.0f);
    // Before any read has stored one, a typed rate means the engine's own.
    BEffectLoFi::tmpSampleRate.store(0.0f);
    ASSERT_EQ(putText(group, kRate, "24k"), 0);
    EXPECT_FLOAT_EQ(fx.lofi.downSample, 0.5f);
    // The existence query converts nothing and stores nothing.
    BEffectLoFi::tmpSampleRate.store(1.0f);
    EXPECT_TRUE(at(group, kRate, kExists).GetB());
    EXPECT_EQ(BEffectLoFi::tmpSampleRate.load(), 1.0f);
}

// The group panel's rules: a bit depth above 15 stores 0, and the drums and enhanced shaper modes
// show the amount the effect uses; the instrument level keeps the plain rules.
TEST_F(BEngineParameterDistortionTest, GroupLevelBitDepthAndSaturationRules)
{
    const Place group = kPlaces[0];
    const Place bus = kPlaces[1];
    BParFX& groupLoFi = slotAt(group, BParFX::typeLoFi);
    BParFX& busLoFi = slotAt(bus, BParFX::typeLoFi);
    struct Row {
        float written, atGroup, atBus;
    };
    for (const Row& row : {Row{16.0f, 0.0f, 16.0f}, Row{15.0f, 15.0f, 15.0f}, Row{15.5f, 0.0f, 15.5f}}) {
        SCOPED_TRACE(row.written);
        put(group, kBits, kNat, BParVal(row.written));
        put(bus, kBits, kNat, BParVal(row.written));
        EXPECT_EQ(groupLoFi.lofi.bits, row.atGroup);
        EXPECT_EQ(busLoFi.lofi.bits, row.atBus);
    }

    BParFX& groupShaper = slotAt(group, BParFX::typeSaturation);
    BParFX& busShaper = slotAt(bus, BParFX::typeSaturation);
    struct ModeRow {
        int mode;
        float shape;
        const char* atGroup;
        const char* atBus;
    };
    const ModeRow modes[] = {
        {0, 0.0f, "0.0", "0.0"},   {1, 0.0f, "50.0", "0.0"},   {2, 0.0f, "50.0", "0.0"},
        {2, -1.0f, "0.0", "-100.0"}, {1, 0.6f, "80.0", "60.0"}, {3, 0.6f, "60.0", "60.0"},
    };
    for (const ModeRow& row : modes) {
        SCOPED_TRACE(::testing::Message() << "mode " << row.mode << " shape " << row.shape);
        groupShaper.shaper.type = busShaper.shaper.type = row.mode;
        groupShaper.shaper.shape = busShaper.shaper.shape = row.shape;
        EXPECT_EQ(text(at(group, kShape, kText)), row.atGroup);
        EXPECT_EQ(text(at(bus, kShape, kText)), row.atBus);
        // Only the text follows the mode.
        EXPECT_FLOAT_EQ(at(group, kShape, kNat).GetF(), row.shape);
        EXPECT_FLOAT_EQ(at(group, kShape, kUni).GetF(), row.shape * 0.5f + 0.5f);
    }
    // Writes take no account of the mode.
    groupShaper.shaper.type = 1;
    ASSERT_EQ(putText(group, kShape, "50"), 0);
    EXPECT_FLOAT_EQ(groupShaper.shaper.shape, 0.5f);
    for (float shape : {-1.0f, 1.0f}) {
        groupShaper.shaper.shape = shape;
        EXPECT_EQ(at(group, kShape, kUni).GetF(), shape > 0.0f ? 1.0f : 0.0f);
    }
}

// Values past a tag's range: unity and text writes end inside it, natural writes are kept.
TEST_F(BEngineParameterDistortionTest, WritesAreLimitedAsTheirConversionsSay)
{
    const Place bus = kPlaces[1];
    BParFX& rotator = slotAt(bus, BParFX::typeRotator);
    struct TextRow {
        const char* typed;
        float speed;
    };
    for (const TextRow& row : {TextRow{"fast", 1.0f}, TextRow{"slow", 0.0f}, TextRow{"medium", 0.0f},
                               TextRow{"1", 0.0f}}) {
        rotator.rotator.rt_speed = 0.5f;
        ASSERT_EQ(putText(bus, 81, row.typed), 0);
        EXPECT_EQ(rotator.rotator.rt_speed, row.speed) << row.typed;
    }
    put(bus, 81, kUni, BParVal(0.7f));
    EXPECT_EQ(rotator.rotator.rt_speed, 1.0f);
    put(bus, 81, kUni, BParVal(0.3f));
    EXPECT_EQ(rotator.rotator.rt_speed, 0.0f);
    put(bus, 86, kUni, BParVal(1.5f));
    EXPECT_LE(rotator.rotator.rt_mix, 1.0f);

    BParFX& cabinet = slotAt(bus, BParFX::typeCabinet);
    put(bus, 154, kUni, BParVal(0.5f));
    EXPECT_EQ(cabinet.cabinet.cb_treble, 0.0f) << "the centre of -1..1";
    put(bus, 154, kUni, BParVal(0.0f));
    EXPECT_FLOAT_EQ(cabinet.cabinet.cb_treble, -1.0f);
    ASSERT_EQ(putText(bus, 154, "250"), 0);
    EXPECT_FLOAT_EQ(cabinet.cabinet.cb_treble, 1.0f);
    ASSERT_EQ(putText(bus, 155, "-300"), 0);
    EXPECT_FLOAT_EQ(cabinet.cabinet.cb_bass, -1.0f);
    ASSERT_EQ(putText(bus, 152, "140"), 0);
    EXPECT_FLOAT_EQ(cabinet.cabinet.cb_size, 1.0f);
    put(bus, 152, kNat, BParVal(1.4f));
    EXPECT_FLOAT_EQ(cabinet.cabinet.cb_size, 1.4f) << "natural values are stored as written";

    BParFX& stereo = slotAt(bus, BParFX::typeStereoModeller);
    ASSERT_EQ(putText(bus, 164, "mono"), 0);
    EXPECT_EQ(stereo.stereoSpread.stereo, -1.0f);
    EXPECT_EQ(text(at(bus, 164, kText)), "mono");
    EXPECT_EQ(at(bus, 164, kUni).GetF(), 0.0f);
    ASSERT_EQ(putText(bus, 165, "30 L"), 0);
    EXPECT_FLOAT_EQ(stereo.stereoSpread.stereo_pan, -0.3f);
}

// A read answers only for a slot of the tag's own effect; a write stores into the slot whatever
// its type, and the value waits there until the slot takes the tag's effect.
TEST_F(BEngineParameterDistortionTest, SlotsOfAnotherEffectKeepDormantValues)
{
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        BParFX& fx = slotAt(place, BParFX::typeShrevik);
        fx.ResetParameters();
        fx.effectType = BParFX::typeShrevik;
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(at(place, row.tag, kNat).GetF(), 0.0f);
            EXPECT_EQ(at(place, row.tag, kUni).GetF(), 0.0f);
            EXPECT_EQ(text(at(place, row.tag, kText)), "");
            EXPECT_FALSE(at(place, row.tag, kExists).GetB());
            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(row.field(fx), row.natural);
        }
        // No tag belongs to a second effect: each answers for its own type only.
        for (const TagRow& row : kRows)
            for (const TagRow& owner : kRows) {
                fx.effectType = owner.type;
                EXPECT_EQ(at(place, row.tag, kExists).GetB(), owner.type == row.type) << row.name;
            }
        for (const TagRow& row : kRows) {
            fx.effectType = row.type;
            EXPECT_FLOAT_EQ(at(place, row.tag, kNat).GetF(), row.natural) << row.name;
        }
    }
}

// Addresses that name no slot: no value, and writes change nothing anywhere.
TEST_F(BEngineParameterDistortionTest, MissingSlotsAnswerNoValue)
{
    groupSlot(0, 7, BParFX::typeDistortion).distortion.drive = 0.5f;
    busSlot(0, 7, BParFX::typeDistortion).distortion.drive = 0.5f;
    // A slot whose block is there but holds no effect counts as empty.
    groupSlot(1, 0, BParFX::typeNone);
    struct Row {
        const char* name;
        int prog, obj, group, generic;
    };
    const Row rows[] = {
        {"empty group slot", 0, 3, 0, 0},
        {"group slot without effect", 0, 0, 1, 0},
        {"group slot 8", 0, 8, 0, 0},
        {"group slot -1", 0, -1, 0, 0},
        {"missing group", 0, 7, kNumGroups, 0},
        {"empty bus slot", 0, 6, -1, kFirstInsertBus},
        {"bus slot 8", 0, 8, -1, kFirstInsertBus},
        {"generic index naming no bus", 0, 7, -1, 2},
        {"generic index past the insert buses", 0, 7, -1, 19},
        {"instrument not there", 1, 7, -1, kFirstInsertBus},
        {"output channel slot without effect", kOutputs + 1, 0, -1, 0},
        {"output channel slot 4", kOutputs, 4, -1, 0},
        {"past the output channels", kOutputs + BOutputConfiguration::kMaxPartitions, 0, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(get(row.prog, 70, kNat, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(get(row.prog, 70, kUni, row.obj, row.group, row.generic).GetF(), 0.0f);
        EXPECT_EQ(text(get(row.prog, 70, kText, row.obj, row.group, row.generic)), "");
        EXPECT_FALSE(get(row.prog, 70, kExists, row.obj, row.group, row.generic).GetB());
        EXPECT_EQ(set(row.prog, 70, kNat, BParVal(0.9f), row.obj, row.group, row.generic, false), 0);
    }
    EXPECT_EQ(program->GetGroup(0)->effects.Get(7)->distortion.drive, 0.5f);
    EXPECT_EQ(program->GetInsertBus(0)->fxParams.Get(7)->distortion.drive, 0.5f);
    EXPECT_EQ(program->GetGroup(0)->effects.Get(3), nullptr);
    EXPECT_EQ(program->GetInsertBus(0)->fxParams.Get(6), nullptr);
    // An output channel's slot takes writes whatever it holds, an empty one too.
    EXPECT_FLOAT_EQ(engine->GetBank()->outputConfiguration.partitions[1].fx[0].distortion.drive, 0.9f);

    // The neighbours of these tags have no property entry and are refused by both dispatchers.
    for (int tag : {68, 69, 72, 73, 156, 157, 162, 163, 166, 167, 169, 170}) {
        for (int group : {0, -1}) {
            EXPECT_EQ(get(0, tag, kExists, 7, group, kFirstInsertBus).GetI(), 0) << tag;
            EXPECT_EQ(get(0, tag, kText, 7, group, kFirstInsertBus).GetS(), nullptr) << tag;
            EXPECT_EQ(set(0, tag, kNat, BParVal(1.0f), 7, group, kFirstInsertBus), -1) << tag;
        }
    }
}

// A panel write reaches every edited group whose slot holds the addressed group's effect, and,
// with all buses selected, every insert bus whose slot does.
TEST_F(BEngineParameterDistortionTest, WritesSpreadOverMatchingGroupsAndBuses)
{
    const std::vector<bool> editFlags = {true, true, true, false};
    const std::vector<int> types = {BParFX::typeDistortion, BParFX::typeDistortion, BParFX::typeLoFi,
                                    BParFX::typeDistortion};
    for (int g = 0; g < kNumGroups; ++g) {
        program->GetGroup(g)->selectedForEdit = editFlags[g];
        groupSlot(g, 4, types[g]);
    }
    auto drives = [&] {
        std::vector<float> v;
        for (int g = 0; g < kNumGroups; ++g)
            v.push_back(program->GetGroup(g)->effects.Get(4)->distortion.drive);
        return v;
    };
    ASSERT_EQ(set(0, 70, kUni, BParVal(0.6f), 4, 1, 0, false), 0);
    EXPECT_EQ(drives(), (std::vector<float>{0.6f, 0.6f, 0.25f, 0.25f}));
    ASSERT_EQ(set(0, 70, kNat, BParVal(0.7f), 4, 0, 0, true), 0);
    EXPECT_EQ(drives(), (std::vector<float>{0.7f, 0.6f, 0.25f, 0.25f})) << "this group only";
    // Addressing the lo-fi group spreads to lo-fi slots only; its distortion value lies dormant.
    ASSERT_EQ(set(0, 70, kNat, BParVal(0.1f), 4, 2, 0, false), 0);
    EXPECT_EQ(drives(), (std::vector<float>{0.7f, 0.6f, 0.1f, 0.25f}));

    // Buses: cabinets on the even buses, a rotator on bus 5, bus 9 empty.
    for (int b = 0; b < BProgram::kNumInsertBuses; b += 2)
        busSlot(b, 2, BParFX::typeCabinet);
    busSlot(5, 2, BParFX::typeRotator);
    BParFX* mainCabinet = program->GetMainBus()->fxParams.Create(2);
    mainCabinet->effectType = BParFX::typeCabinet;
    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 152, kNat, BParVal(0.4f), 2, -1, kFirstInsertBus + 4, false), 0);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        const BParFX* fx = program->GetInsertBus(b)->fxParams.Get(2);
        if (fx != nullptr) {
            EXPECT_EQ(fx->cabinet.cb_size, b % 2 == 0 ? 0.4f : 0.75f) << b;
        }
    }
    EXPECT_EQ(mainCabinet->cabinet.cb_size, 0.75f) << "the main bus is no insert bus";
    ASSERT_EQ(set(0, 152, kNat, BParVal(0.9f), 2, -1, kFirstInsertBus + 6, true), 0);
    EXPECT_EQ(program->GetInsertBus(6)->fxParams.Get(2)->cabinet.cb_size, 0.9f);
    EXPECT_EQ(program->GetInsertBus(4)->fxParams.Get(2)->cabinet.cb_size, 0.4f) << "this bus only";
    engine->IO_SelectAllBuses(0, false);
    ASSERT_EQ(set(0, 152, kNat, BParVal(0.2f), 2, -1, kFirstInsertBus + 4, false), 0);
    EXPECT_EQ(program->GetInsertBus(4)->fxParams.Get(2)->cabinet.cb_size, 0.2f);
    EXPECT_EQ(program->GetInsertBus(6)->fxParams.Get(2)->cabinet.cb_size, 0.9f) << "one bus while not all selected";
}

// Audio-thread writes and reads (scripts, host automation) store and convert without allocating
// or blocking.
TEST_F(BEngineParameterDistortionTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    for (int g = 0; g < kNumGroups; ++g)
        groupSlot(g, 0, BParFX::typeLoFi);
    BParFX& bus = busSlot(3, 1, BParFX::typeRotator);
    const Place channel = kPlaces[4];
    BParFX& output = slotAt(channel, BParFX::typeSaturation);
    engine->sampleRate = 48000.0f;
    onAudioThread(*engine, [&] {
        char typed[] = "12k";
        engine->IO_SetEnginePar(0, tagOf(kRate), kText, BParVal(typed), 0, 1, 0, false, true, true);
        engine->IO_GetEnginePar(0, tagOf(kRate), kText, 0, 1, 0);
        engine->IO_SetEnginePar(0, tagOf(kBits), kNat, BParVal(16.0f), 0, 2, 0, false, true, true);
        engine->IO_SetEnginePar(0, tagOf(86), kUni, BParVal(0.5f), 1, -1, kFirstInsertBus + 3, false, true, true);
        engine->IO_GetEnginePar(0, tagOf(86), kText, 1, -1, kFirstInsertBus + 3);
        engine->IO_SetEnginePar(channel.prog, tagOf(kShape), kUni, BParVal(0.75f), channel.obj, -1, 0, false,
                                true, true);
        engine->IO_GetEnginePar(channel.prog, tagOf(kShape), kText, channel.obj, -1, 0);
    });

    for (int g = 0; g < kNumGroups; ++g) {
        const BParFX* fx = program->GetGroup(g)->effects.Get(0);
        EXPECT_FLOAT_EQ(fx->lofi.downSample, 0.25f) << g;
        EXPECT_EQ(fx->lofi.bits, 0.0f) << g;
    }
    EXPECT_FLOAT_EQ(bus.rotator.rt_mix, BParProperties::Get(tagOf(86)).UnityToNat(0.5f));
    EXPECT_FLOAT_EQ(output.shaper.shape, 0.5f);
}

} // namespace
