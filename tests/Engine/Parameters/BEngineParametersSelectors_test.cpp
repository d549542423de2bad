// The effect-slot selectors and switches 557..656 through the dispatchers: raw fields in every
// representation on group, bus, output-channel and send slots; missing and wrong-typed slots;
// note units; the values refused because a saved block could not read them back (and the
// accepted extremes surviving a saved block); effect-type and filter-subtype changes rebuilding
// the slot's effect; the speaker and source records; the surround panners' channel
// configuration and its change mark; spreading by effect; writes from the audio thread.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectSurroundPanner.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Serialization/Chunked.h"

#include "../BEngineParametersFixture.h"
#include "../SerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessora::test::params;
using FX = BParFX;

constexpr int kGroup = 1;
constexpr int kGroupSlot = 2;
constexpr int kBus = 4;
constexpr int kBusGeneric = kFirstInsertBus + kBus;
constexpr int kBusSlot = 1;
constexpr int kChannel = 3;
constexpr int kChannelSlot = 0;
constexpr int kChannelProgram = BEngine::kFirstOutputChannelProgram + kChannel;
constexpr int kSendSlot = 2;

enum Level : unsigned { kGroupLevel = 1, kBusLevel = 2, kChannelLevel = 4, kSendLevel = 8 };
constexpr Level kLevels[] = {kGroupLevel, kBusLevel, kChannelLevel, kSendLevel};

const char* nameOf(Level level)
{
    switch (level) {
    case kGroupLevel: return "group slot";
    case kBusLevel: return "bus slot";
    case kChannelLevel: return "output-channel slot";
    default: return "send slot";
    }
}

// The high half of a generic index names a speaker or source record.
constexpr int withRecord(int record, int generic) { return (record << 16) | generic; }

class BEngineParameterSelectorsTest : public BEngineParametersTest {
protected:
    // Puts a fresh effect of type into the slot of level.
    void place(Level level, int type)
    {
        switch (level) {
        case kGroupLevel: // a group slot that holds an effect keeps it: the old one goes first
            ASSERT_EQ(engine->IO_RemoveFXGroup(0, kGroup, kGroupSlot, true), BEngine::kOk);
            ASSERT_EQ(engine->IO_InsertFXGroup(0, kGroupSlot, type, 0, kGroup), BEngine::kOk);
            break;
        case kBusLevel: // so does a bus's one surround panner
            ASSERT_EQ(engine->IO_RemoveFXBus(0, kBusSlot, kBus), BEngine::kOk);
            ASSERT_EQ(engine->IO_InsertFXBus(0, kBusSlot, type, 0, kBus), BEngine::kOk);
            break;
        case kChannelLevel:
            ASSERT_EQ(engine->IO_InsertFXMaster(kChannel, kChannelSlot, type), BEngine::kOk);
            break;
        case kSendLevel: ASSERT_EQ(engine->IO_InsertSFXProgram(0, kSendSlot, type), BEngine::kOk); break;
        }
    }
    BParFX* slotOf(Level level)
    {
        switch (level) {
        case kGroupLevel: return program->GetGroup(kGroup)->effects.Get(kGroupSlot);
        case kBusLevel: return program->GetInsertBus(kBus)->fxParams.Get(kBusSlot);
        case kChannelLevel: return &engine->GetBank()->outputConfiguration.partitions[kChannel].fx[kChannelSlot];
        default: return program->sendFXPars.Get(kSendSlot);
        }
    }
    BParFX& slot(Level level) { return *slotOf(level); }
    BParVal at(Level level, int tag, Rep rep, int record = 0)
    {
        switch (level) {
        case kGroupLevel: return get(0, tag, rep, kGroupSlot, kGroup, withRecord(record, 0));
        case kBusLevel: return get(0, tag, rep, kBusSlot, -1, withRecord(record, kBusGeneric));
        case kChannelLevel: return get(kChannelProgram, tag, rep, kChannelSlot, -1, withRecord(record, 0));
        default: return get(0, tag, rep, kSendSlot, -1, withRecord(record, 0));
        }
    }
    int put(Level level, int tag, Rep rep, BParVal v, int record = 0)
    {
        switch (level) {
        case kGroupLevel: return set(0, tag, rep, v, kGroupSlot, kGroup, withRecord(record, 0));
        case kBusLevel: return set(0, tag, rep, v, kBusSlot, -1, withRecord(record, kBusGeneric));
        case kChannelLevel: return set(kChannelProgram, tag, rep, v, kChannelSlot, -1, withRecord(record, 0));
        default: return set(0, tag, rep, v, kSendSlot, -1, withRecord(record, 0));
        }
    }
    BSoundObj* groupObject(int g, int s) { return program->GetGroup(g)->fxTemplates[s].object; }
};

// A field as an int (flags 0 or 1); floats compare through their own accessor.
using IntField = int (*)(BParFX&);
using RealField = float (*)(BParFX&);

TEST_F(BEngineParameterSelectorsTest, RawFieldsAreReadAndWrittenInEveryRepresentation)
{
    struct Row {
        int tag;
        int type;
        unsigned levels;
        int value;           // written raw (as an int, a flag or, with real, the float below)
        IntField field;
        RealField real = nullptr;
        float realValue = 0.0f;
    };
    const unsigned everySlot = kGroupLevel | kBusLevel | kChannelLevel;
    const Row rows[] = {
        {559, FX::typeCompressor, everySlot, 1, [](BParFX& f) { return int(f.bypass); }},
        {560, FX::typeFilter, kGroupLevel | kBusLevel, 1, [](BParFX& f) { return int(f.filter.ladder); }},
        {562, FX::typeCompressor, everySlot, 1, [](BParFX& f) { return int(f.compressor.stereoLink); }},
        {563, FX::typeCompressor, kGroupLevel | kBusLevel, 2, [](BParFX& f) { return f.compressor.model; }},
        {569, FX::typeConsoleEQ, kGroupLevel | kBusLevel, 1, [](BParFX& f) { return int(f.consoleEQ.switch1); }},
        {575, FX::typeStereoModeller, kGroupLevel, 1, [](BParFX& f) { return int(f.stereoSpread.pseudo); }},
        {585, FX::typeTolmar, kGroupLevel | kBusLevel, 1, [](BParFX& f) { return int(f.tolmar.mono); }},
        {593, FX::typeCabinet, kGroupLevel | kBusLevel, 7, [](BParFX& f) { return f.cabinet.cabinetType; }},
        {594, FX::typeMorphFilter, kGroupLevel, 3, [](BParFX& f) { return f.morphMapId; }},
        {595, FX::typeMorphFilter, kGroupLevel, 1, [](BParFX& f) { return int(f.dyx.linearPhase); }},
        {600, FX::typeSurroundPanner, kGroupLevel | kBusLevel, 0, nullptr,
         [](BParFX& f) { return f.surroundPanner.lfeXOverFreq; }, 120.5f},
        {605, FX::typeSurroundPanner, kGroupLevel | kBusLevel, 5, [](BParFX& f) { return f.surroundPanner.mouseMode; }},
        {616, FX::typeSwirlo, kBusLevel, 1, [](BParFX& f) { return int(f.swirlo.switch1); }},
        {623, FX::typeShimra, kBusLevel, 23, [](BParFX& f) { return f.shimra.chord; }},
        {631, FX::typeBoostane, kBusLevel, 1, [](BParFX& f) { return f.boostane.switches[3]; }},
        {636, FX::typeChorus, kSendLevel, 1, [](BParFX& f) { return int(f.bypass); }},
        {637, FX::typeChorus, kSendLevel, 5, [](BParFX& f) { return f.sendFXOutPartition; }},
        {643, FX::typeMirrinDelay, kSendLevel | kBusLevel, 4, [](BParFX& f) { return f.mirrinDelay.model; }},
        {650, FX::typeConvolution, kSendLevel, 0, nullptr, [](BParFX& f) { return f.irc.er_lr_XPoint; }, 0.25f},
        {655, FX::typeConvolution, kSendLevel, 512, [](BParFX& f) { return f.irc.convolutionBlockSize; }},
    };
    for (const Row& row : rows) {
        for (Level level : kLevels) {
            if ((row.levels & level) == 0)
                continue;
            SCOPED_TRACE(::testing::Message() << row.tag << " on the " << nameOf(level));
            place(level, row.type);
            // A raw value is raw whatever the representation it is written in.
            const BParVal written = row.real != nullptr ? BParVal(row.realValue)
                                    : row.field == nullptr ? BParVal()
                                                           : BParVal(row.value);
            ASSERT_EQ(put(level, row.tag, kUni, written), 0);
            if (row.real != nullptr) {
                EXPECT_EQ(row.real(slot(level)), row.realValue);
                EXPECT_EQ(at(level, row.tag, kNat).GetF(), row.realValue);
                EXPECT_EQ(at(level, row.tag, kUni).GetF(), row.realValue);
            } else {
                EXPECT_EQ(row.field(slot(level)), row.value);
                EXPECT_EQ(at(level, row.tag, kNat).GetI() & (row.value == 1 ? 0xFF : ~0), row.value);
                EXPECT_EQ(at(level, row.tag, kUni).GetI() & (row.value == 1 ? 0xFF : ~0), row.value);
            }
            EXPECT_EQ(text(at(level, row.tag, kText)), "");
            EXPECT_TRUE(at(level, row.tag, kExists).GetB());
        }
    }
}

TEST_F(BEngineParameterSelectorsTest, MissingAndOtherEffectSlotsAnswerTheirPatternsAndTakeNoWrite)
{
    // Typed tags on another effect read as missing and store nothing.
    place(kBusLevel, FX::typeShimra);
    EXPECT_FALSE(at(kBusLevel, 616, kExists).GetB());
    EXPECT_EQ(text(at(kBusLevel, 616, kText)), "");
    EXPECT_EQ(at(kBusLevel, 616, kNat).GetI(), 0);
    ASSERT_EQ(put(kBusLevel, 616, kNat, BParVal(true)), 0);
    EXPECT_FALSE(slot(kBusLevel).swirlo.switch1);
    place(kSendLevel, FX::typeChorus);
    ASSERT_EQ(put(kSendLevel, 649, kNat, BParVal(true)), 0);
    EXPECT_FALSE(slot(kSendLevel).irc.reverse);
    EXPECT_FALSE(at(kSendLevel, 649, kExists).GetB());
    slot(kBusLevel).glarvenReverb.mode = 1;
    EXPECT_EQ(at(kBusLevel, 642, kNat).GetI(), 0) << "the reverb mode needs its reverb on a bus";

    // Tags without a type test reach their sub-block whatever the slot holds.
    place(kGroupLevel, FX::typeLimiter);
    slot(kGroupLevel).compressor.model = 2;
    EXPECT_EQ(at(kGroupLevel, 563, kNat).GetI(), 2);
    ASSERT_EQ(put(kGroupLevel, 563, kNat, BParVal(1)), 0);
    EXPECT_EQ(slot(kGroupLevel).compressor.model, 1) << "stored dormant";
    // The reverb mode and the Mirrin switches are read in a group slot of any type, never written.
    slot(kGroupLevel).glarvenReverb.mode = 1;
    slot(kGroupLevel).mirrinDelay.switch2 = true;
    EXPECT_EQ(at(kGroupLevel, 642, kNat).GetI(), 1);
    EXPECT_TRUE(at(kGroupLevel, 645, kNat).GetB());
    ASSERT_EQ(put(kGroupLevel, 642, kNat, BParVal(0)), 0);
    EXPECT_EQ(slot(kGroupLevel).glarvenReverb.mode, 1);
    // Instrument-only tags do not reach a group slot holding their effect.
    place(kGroupLevel, FX::typeSwirlo);
    ASSERT_EQ(put(kGroupLevel, 616, kNat, BParVal(true)), 0);
    EXPECT_FALSE(slot(kGroupLevel).swirlo.switch1);

    // Slot-wide tags of a missing slot answer the value of none in every representation but text.
    ASSERT_EQ(program->GetGroup(kGroup)->effects.Get(5), nullptr);
    EXPECT_EQ(get(0, 557, kNat, 5, kGroup, 0).GetI(), 0);
    EXPECT_FALSE(get(0, 557, kExists, 5, kGroup, 0).GetB());
    EXPECT_FALSE(get(0, 559, kUni, 5, kGroup, 0).GetB());
    ASSERT_EQ(set(0, 557, kNat, BParVal(FX::typeCompressor), 5, kGroup, 0), 0);
    EXPECT_EQ(program->GetGroup(kGroup)->effects.Get(5), nullptr) << "no slot is made";
    ASSERT_EQ(program->sendFXPars.Get(6), nullptr);
    EXPECT_EQ(get(0, 637, kNat, 6, -1, 0).GetI(), -1);
    EXPECT_EQ(get(0, 637, kUni, 6, -1, 0).GetI(), -1);
    EXPECT_FALSE(get(0, 637, kExists, 6, -1, 0).GetB());
    EXPECT_EQ(text(get(0, 637, kText, 6, -1, 0)), "");
    EXPECT_FALSE(get(kChannelProgram, 559, kExists, kChannelSlot, -1, 0).GetB()) << "an empty output-channel slot";
}

TEST_F(BEngineParameterSelectorsTest, NoteUnitsAreWrittenAndReadBackKeepingTheFreeValue)
{
    struct Row {
        int tag;
        int type;
        Level level;
        BNoteValue& (*note)(BParFX&);
        float& (*value)(BParFX&);
    };
    const Row rows[] = {
        {615, FX::typeSwirlo, kBusLevel, [](BParFX& f) -> BNoteValue& { return f.swirlo.noteValue_rate; },
         [](BParFX& f) -> float& { return f.swirlo.swirlo_rate; }},
        {619, FX::typeShimra, kBusLevel, [](BParFX& f) -> BNoteValue& { return f.shimra.noteValue_rate; },
         [](BParFX& f) -> float& { return f.shimra.shimra_rate; }},
        {638, FX::typeChorus, kSendLevel, [](BParFX& f) -> BNoteValue& { return f.chorus.noteValue_speed; },
         [](BParFX& f) -> float& { return f.chorus.speed; }},
        {639, FX::typeFlanger, kSendLevel, [](BParFX& f) -> BNoteValue& { return f.flanger.noteValue_speed; },
         [](BParFX& f) -> float& { return f.flanger.speed; }},
        {640, FX::typePhaser, kSendLevel, [](BParFX& f) -> BNoteValue& { return f.phaser.noteValue_speed; },
         [](BParFX& f) -> float& { return f.phaser.speed; }},
        {641, FX::typeDelay, kSendLevel, [](BParFX& f) -> BNoteValue& { return f.delay.noteValue_time; },
         [](BParFX& f) -> float& { return f.delay.time; }},
        {648, FX::typeMirrinDelay, kBusLevel, [](BParFX& f) -> BNoteValue& { return f.mirrinDelay.noteValue_time; },
         [](BParFX& f) -> float& { return f.mirrinDelay.mrd_time; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        place(row.level, row.type);
        BParFX& fx = slot(row.level);
        row.value(fx) = 0.375f;
        EXPECT_EQ(at(row.level, row.tag, kNat).GetI(), 0) << "free running";
        ASSERT_EQ(put(row.level, row.tag, kNat, BParVal(9)), 0);
        EXPECT_TRUE(row.note(fx).synchronised);
        EXPECT_EQ(at(row.level, row.tag, kNat).GetI(), 9);
        EXPECT_EQ(at(row.level, row.tag, kUni).GetI(), 9);
        EXPECT_EQ(text(at(row.level, row.tag, kText)), "");
        EXPECT_TRUE(at(row.level, row.tag, kExists).GetB());
        ASSERT_EQ(put(row.level, row.tag, kUni, BParVal(0)), 0);
        EXPECT_FALSE(row.note(fx).synchronised);
        EXPECT_EQ(row.value(fx), 0.375f) << "the free value comes back";
        EXPECT_EQ(at(row.level, row.tag, kNat).GetI(), 0);
    }
    // Another effect type: missing, and the unit stays.
    place(kSendLevel, FX::typeFlanger);
    ASSERT_EQ(put(kSendLevel, 638, kNat, BParVal(9)), 0);
    EXPECT_FALSE(slot(kSendLevel).chorus.noteValue_speed.synchronised);
    EXPECT_FALSE(at(kSendLevel, 638, kExists).GetB());
}

struct LimitRow {
    int tag;
    Level level;
    int type;
    int value;
    bool stored;
    IntField field;
};

// Every value a chunk reader refuses, clamps or cuts is refused at the write; so are the group
// level's own limits. The distortion's transistor flag is refused at 5 on a bus too: the block
// could not be saved with it.
const LimitRow kLimitRows[] = {
    {561, kGroupLevel, FX::typeDistortion, 1, true, [](BParFX& f) { return f.distortion.type; }},
    {561, kGroupLevel, FX::typeDistortion, 5, false, [](BParFX& f) { return f.distortion.type; }},
    {561, kGroupLevel, FX::typeDistortion, -1, false, [](BParFX& f) { return f.distortion.type; }},
    {561, kBusLevel, FX::typeDistortion, 5, false, [](BParFX& f) { return f.distortion.type; }},
    {563, kBusLevel, FX::typeCompressor, 3, false, [](BParFX& f) { return f.compressor.model; }},
    {565, kGroupLevel, FX::typeTransient, 2, false, [](BParFX& f) { return f.trans.mode; }},
    {565, kBusLevel, FX::typeTransient, -1, false, [](BParFX& f) { return f.trans.mode; }},
    {565, kBusLevel, FX::typeTransient, 1, true, [](BParFX& f) { return f.trans.mode; }},
    {576, kGroupLevel, FX::typeSaturation, 3, false, [](BParFX& f) { return f.shaper.type; }},
    {576, kGroupLevel, FX::typeSaturation, -1, false, [](BParFX& f) { return f.shaper.type; }},
    {576, kGroupLevel, FX::typeSaturation, 2, true, [](BParFX& f) { return f.shaper.type; }},
    {576, kBusLevel, FX::typeSaturation, 3, true, [](BParFX& f) { return f.shaper.type; }},
    {593, kGroupLevel, FX::typeCabinet, 11, false, [](BParFX& f) { return f.cabinet.cabinetType; }},
    {604, kGroupLevel, FX::typeSurroundPanner, 3, false, [](BParFX& f) { return f.surroundPanner.volumeAlgorithm; }},
    {605, kBusLevel, FX::typeSurroundPanner, 7, false, [](BParFX& f) { return f.surroundPanner.mouseMode; }},
    {610, kGroupLevel, FX::typeSurroundPanner, 17, false,
     [](BParFX& f) { return f.surroundPanner.speakers.numSpeakers; }},
    {614, kBusLevel, FX::typeSurroundPanner, -1, false, [](BParFX& f) { return f.surroundPanner.numSrc; }},
    {614, kBusLevel, FX::typeSurroundPanner, 16, true, [](BParFX& f) { return f.surroundPanner.numSrc; }},
    {609, kGroupLevel, FX::typeSurroundPanner, 256, false,
     [](BParFX& f) { return int(f.surroundPanner.speakers.speakers[0].role); }},
    {623, kBusLevel, FX::typeShimra, 24, false, [](BParFX& f) { return f.shimra.chord; }},
    {626, kBusLevel, FX::typeEnsora, 4, false, [](BParFX& f) { return f.ensora.mode; }},
    {630, kBusLevel, FX::typeBoostane, 3, false, [](BParFX& f) { return f.boostane.switches[2]; }},
    {643, kBusLevel, FX::typeMirrinDelay, 5, false, [](BParFX& f) { return f.mirrinDelay.model; }},
    {655, kSendLevel, FX::typeConvolution, EngineConfig::kMaxBlockFrames + 1, false,
     [](BParFX& f) { return f.irc.convolutionBlockSize; }},
    {557, kGroupLevel, FX::typeCompressor, 35, false, [](BParFX& f) { return f.effectType; }},
    {557, kBusLevel, FX::typeCompressor, 47, false, [](BParFX& f) { return f.effectType; }},
    {557, kGroupLevel, FX::typeCompressor, -2, false, [](BParFX& f) { return f.effectType; }},
    {635, kSendLevel, FX::typeChorus, 36, false, [](BParFX& f) { return f.effectType; }},
};

TEST_F(BEngineParameterSelectorsTest, ValuesASavedBlockCouldNotReadBackAreRefused)
{
    for (const LimitRow& row : kLimitRows) {
        SCOPED_TRACE(::testing::Message() << row.tag << " = " << row.value << " on the " << nameOf(row.level));
        place(row.level, row.type);
        const int before = row.field(slot(row.level));
        ASSERT_EQ(put(row.level, row.tag, kNat, BParVal(row.value)), 0);
        EXPECT_EQ(row.field(slot(row.level)), row.stored ? row.value : before);
    }
}

// The accepted extremes, written through the dispatcher, come back from a saved block.
TEST_F(BEngineParameterSelectorsTest, AcceptedValuesSurviveASavedBlock)
{
    struct Row {
        int tag;
        Level level;
        int type;
        int value;
        IntField field;
    };
    const Row rows[] = {
        {561, kBusLevel, FX::typeDistortion, 1, [](BParFX& f) { return f.distortion.type; }},
        {563, kBusLevel, FX::typeCompressor, 2, [](BParFX& f) { return f.compressor.model; }},
        {565, kBusLevel, FX::typeTransient, 1, [](BParFX& f) { return f.trans.mode; }},
        {593, kBusLevel, FX::typeCabinet, BParFXCabinet::kMaxCabinetType,
         [](BParFX& f) { return f.cabinet.cabinetType; }},
        {604, kBusLevel, FX::typeSurroundPanner, 2, [](BParFX& f) { return f.surroundPanner.volumeAlgorithm; }},
        {605, kBusLevel, FX::typeSurroundPanner, 6, [](BParFX& f) { return f.surroundPanner.mouseMode; }},
        {614, kBusLevel, FX::typeSurroundPanner, 16, [](BParFX& f) { return f.surroundPanner.numSrc; }},
        {623, kBusLevel, FX::typeShimra, 23, [](BParFX& f) { return f.shimra.chord; }},
        {628, kBusLevel, FX::typeBoostane, 2, [](BParFX& f) { return f.boostane.switches[0]; }},
        {626, kBusLevel, FX::typeEnsora, 3, [](BParFX& f) { return f.ensora.mode; }},
        {642, kBusLevel, FX::typeGlarvenReverb, 1, [](BParFX& f) { return f.glarvenReverb.mode; }},
        {643, kBusLevel, FX::typeMirrinDelay, 4, [](BParFX& f) { return f.mirrinDelay.model; }},
        {655, kSendLevel, FX::typeConvolution, EngineConfig::kMaxBlockFrames,
         [](BParFX& f) { return f.irc.convolutionBlockSize; }},
        {558, kBusLevel, FX::typeFilter, 88, [](BParFX& f) { return f.filterType; }},
        {557, kBusLevel, FX::typeCompressor, FX::typeGainer, [](BParFX& f) { return f.effectType; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        place(row.level, row.type);
        ASSERT_EQ(put(row.level, row.tag, kNat, BParVal(row.value)), 0);
        ASSERT_EQ(row.field(slot(row.level)), row.value);
        tessora::test::SerWriter w;
        SER::CHUNKED::Write(w.stream, slot(row.level), w.context);
        tessora::test::SerReader r(w.bytes());
        BParFX back;
        SER::CHUNKED::Read(r.stream, back, r.context);
        EXPECT_EQ(row.field(back), row.value);
    }
}

TEST_F(BEngineParameterSelectorsTest, EffectTypeChangesBuildTheSlotsNewEffect)
{
    // A compressor has no filter subtype: asked to become a console EQ it becomes the default filter.
    place(kGroupLevel, FX::typeCompressor);
    ASSERT_EQ(put(kGroupLevel, 557, kNat, BParVal(FX::typeConsoleEQ)), 0);
    EXPECT_EQ(slot(kGroupLevel).effectType, FX::typeFilter);
    EXPECT_EQ(slot(kGroupLevel).filterType, 45);
    ASSERT_NE(groupObject(kGroup, kGroupSlot), nullptr);
    EXPECT_EQ(groupObject(kGroup, kGroupSlot)->classId, FX::ClassIdFor(FX::typeFilter, 45));
    EXPECT_EQ(at(kGroupLevel, 557, kNat).GetI(), FX::typeFilter);
    EXPECT_EQ(at(kGroupLevel, 558, kUni).GetI(), 45);

    // A kept subtype stays.
    place(kGroupLevel, FX::typeCompressor);
    slot(kGroupLevel).filterType = 12;
    ASSERT_EQ(put(kGroupLevel, 557, kNat, BParVal(FX::typeFilter)), 0);
    EXPECT_EQ(slot(kGroupLevel).filterType, 12);
    EXPECT_EQ(groupObject(kGroup, kGroupSlot)->classId, FX::ClassIdFor(FX::typeFilter, 12));

    // A bus slot is rebuilt with the new effect.
    place(kBusLevel, FX::typeCompressor);
    ASSERT_EQ(put(kBusLevel, 557, kNat, BParVal(FX::typeLimiter)), 0);
    const BSoundObj* busObject = program->GetInsertBus(kBus)->templateObjects[kBusSlot].object;
    ASSERT_NE(busObject, nullptr);
    EXPECT_EQ(busObject->classId, FX::ClassIdFor(FX::typeLimiter, 0));

    // A bus takes no second surround panner.
    ASSERT_EQ(engine->IO_InsertFXBus(0, kBusSlot + 1, FX::typeSurroundPanner, 0, kBus), BEngine::kOk);
    ASSERT_EQ(put(kBusLevel, 557, kNat, BParVal(FX::typeSurroundPanner)), 0);
    EXPECT_EQ(slot(kBusLevel).effectType, FX::typeLimiter);

    // The send-or-bus slot's effect type is stored as written.
    place(kSendLevel, FX::typeChorus);
    ASSERT_EQ(put(kSendLevel, 635, kNat, BParVal(FX::typeFilter)), 0);
    EXPECT_EQ(slot(kSendLevel).effectType, FX::typeFilter);
    EXPECT_EQ(slot(kSendLevel).filterType, 0);
    EXPECT_EQ(at(kSendLevel, 635, kNat).GetI(), FX::typeFilter);
}

TEST(BParFXFilterSubtype, ChangesTheSubtypeOrTurnsFilterAndConsoleEQIntoEachOther)
{
    struct Row {
        int type, subtype, value;
        int wantType, wantSubtype;
        bool changed, reset;
    };
    const Row rows[] = {
        {FX::typeFilter, 45, 12, FX::typeFilter, 12, true, false},
        {FX::typeFilter, 45, 89, FX::typeFilter, 89, true, false},
        {FX::typeFilter, 45, 90, FX::typeFilter, 45, false, false},
        {FX::typeFilter, 45, 91, FX::typeConsoleEQ, 0, true, true},
        {FX::typeFilter, 45, 95, FX::typeFilter, 45, false, false},
        {FX::typeConsoleEQ, 0, 45, FX::typeFilter, 45, true, false},
        {FX::typeConsoleEQ, 0, 90, FX::typeFilter, 90, true, false},
        {FX::typeConsoleEQ, 7, 91, FX::typeConsoleEQ, 0, false, true},
        {FX::typeConsoleEQ, 7, 120, FX::typeConsoleEQ, 0, false, true},
        {FX::typeCompressor, 45, 12, FX::typeCompressor, 45, false, false},
    };
    const float defaultCutoff = BParFX().filter.cutoff;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.type << "/" << row.subtype << " <- " << row.value);
        BParFX fx;
        fx.effectType = row.type;
        fx.filterType = row.subtype;
        fx.filter.cutoff = 0.9f;
        fx.filter.version = 0x80;
        EXPECT_EQ(FX::setFilterSubtype(fx, static_cast<BParFXFilter::eType>(row.value)), row.changed);
        EXPECT_EQ(fx.effectType, row.wantType);
        EXPECT_EQ(fx.filterType, row.wantSubtype);
        EXPECT_EQ(fx.filter.cutoff, row.reset ? defaultCutoff : 0.9f);
        EXPECT_EQ(fx.filter.version, row.reset ? 0x92 : 0x80);
    }
}

TEST_F(BEngineParameterSelectorsTest, FilterSubtypeWritesRebuildOnlyWhatChanged)
{
    place(kGroupLevel, FX::typeFilter);
    slot(kGroupLevel).filterType = 45;
    ASSERT_EQ(put(kGroupLevel, 558, kNat, BParVal(12)), 0);
    EXPECT_EQ(slot(kGroupLevel).filterType, 12);
    EXPECT_EQ(groupObject(kGroup, kGroupSlot)->classId, FX::ClassIdFor(FX::typeFilter, 12));
    // Subtype 5 has no fixed id: saved, it would come back as none.
    ASSERT_EQ(put(kGroupLevel, 558, kNat, BParVal(5)), 0);
    EXPECT_EQ(slot(kGroupLevel).filterType, 12);
    ASSERT_EQ(put(kGroupLevel, 558, kNat, BParVal(FX::kConsoleEQSubtype)), 0);
    EXPECT_EQ(slot(kGroupLevel).effectType, FX::typeConsoleEQ);
    EXPECT_EQ(groupObject(kGroup, kGroupSlot)->classId, FX::ClassIdFor(FX::typeConsoleEQ, 0));
    // A console EQ has no subtype to show.
    slot(kGroupLevel).filterType = 12;
    for (Rep rep : {kNat, kUni})
        EXPECT_EQ(at(kGroupLevel, 558, rep).GetI(), 0);
    EXPECT_FALSE(at(kGroupLevel, 558, kExists).GetB());

    place(kBusLevel, FX::typeCompressor);
    ASSERT_EQ(put(kBusLevel, 558, kNat, BParVal(12)), 0);
    EXPECT_EQ(slot(kBusLevel).filterType, 0) << "not a filter";
    EXPECT_EQ(at(kBusLevel, 558, kNat).GetI(), 0);
}

TEST_F(BEngineParameterSelectorsTest, SpeakerAndSourceRecordsComeFromTheHighHalfOfTheGenericIndex)
{
    place(kGroupLevel, FX::typeSurroundPanner);
    place(kBusLevel, FX::typeSurroundPanner);
    BParFXSurroundPanner& group = slot(kGroupLevel).surroundPanner;
    BParFXSurroundPanner& bus = slot(kBusLevel).surroundPanner;

    ASSERT_EQ(put(kGroupLevel, 607, kNat, BParVal(0.25f), 3), 0);
    EXPECT_EQ(group.speakers.speakers[3].x, 0.25f);
    EXPECT_EQ(at(kGroupLevel, 607, kNat, 3).GetF(), 0.25f);
    ASSERT_EQ(put(kBusLevel, 612, kNat, BParVal(0.75f), 5), 0);
    EXPECT_EQ(bus.sources[5].y, 0.75f);
    EXPECT_EQ(at(kBusLevel, 612, kUni, 5).GetF(), 0.75f);
    ASSERT_EQ(put(kBusLevel, 609, kNat, BParVal(7), 15), 0);
    EXPECT_EQ(bus.speakers.speakers[15].role, 7);

    // Past the 16 records, or with a generic index of -1, nothing is addressed.
    EXPECT_FALSE(at(kGroupLevel, 607, kExists, 16).GetB());
    ASSERT_EQ(put(kGroupLevel, 608, kNat, BParVal(0.5f), 16), 0);
    EXPECT_FALSE(get(0, 611, kExists, kGroupSlot, kGroup, -1).GetB());
    const float x0 = group.sources[0].x;
    ASSERT_EQ(set(0, 611, kNat, BParVal(x0 + 0.5f), kGroupSlot, kGroup, -1), 0);
    EXPECT_EQ(group.sources[0].x, x0);

    // A source's role is not its count.
    group.numSrc = 3;
    ASSERT_EQ(put(kGroupLevel, 613, kNat, BParVal(9), 2), 0);
    EXPECT_EQ(group.sources[2].role, 9);
    EXPECT_EQ(group.numSrc, 3);

    // A preset set-up brings its speakers.
    ASSERT_EQ(put(kGroupLevel, 606, kNat, BParVal(1)), 0);
    EXPECT_EQ(group.speakerSetup, 1);
    EXPECT_EQ(group.speakers.numSpeakers, BSurroundField::GetNumSpeakers(1));
    EXPECT_EQ(at(kGroupLevel, 610, kNat).GetI(), BSurroundField::GetNumSpeakers(1));
}

TEST_F(BEngineParameterSelectorsTest, ChannelConfigurationGivesPannersTheirInputAndRaisesTheMark)
{
    BGroup& g = *program->GetGroup(kGroup);
    g.baseChannelCount = 2;
    place(kGroupLevel, FX::typeSurroundPanner);
    // The command keeps one panner per chain; a file can bring a second.
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 5, FX::typeSurroundPanner, 0, kGroup), BEngine::kErrFXNotInserted);
    g.effects.Create(5)->effectType = FX::typeSurroundPanner;
    g.UpdateTemplates(true, false, false, true);
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, FX::typeSurroundPanner, 0, 0), BEngine::kOk);
    place(kBusLevel, FX::typeSurroundPanner);
    BParFXSurroundPanner& first = slot(kGroupLevel).surroundPanner;
    BParFXSurroundPanner& second = g.effects.Get(5)->surroundPanner;
    BParFXSurroundPanner& other = program->GetGroup(0)->effects.Get(0)->surroundPanner;
    BParFXSurroundPanner& bus = slot(kBusLevel).surroundPanner;
    // The inserts refreshed every chain of the instrument; the call below is for one group.
    first.changeMark = second.changeMark = other.changeMark = bus.changeMark = false;

    engine->UpdateFXChannelConfiguration(0, kGroup);
    EXPECT_EQ(first.numSrc, 2);
    EXPECT_EQ(second.numSrc, BEffectSurroundPanner::ChannelsOfSetup(first.speakerSetup)) << "what the first delivers";
    EXPECT_TRUE(first.changeMark);
    EXPECT_FALSE(other.changeMark) << "another group";
    EXPECT_FALSE(bus.changeMark);
    ASSERT_NE(groupObject(kGroup, kGroupSlot), nullptr);
    EXPECT_EQ(groupObject(kGroup, kGroupSlot)->GetNumChannelsIn(), 2);

    // The mark is the panel's to take: the first read clears it; asking whether it exists does not.
    EXPECT_TRUE(at(kGroupLevel, 596, kExists).GetB());
    EXPECT_TRUE(at(kGroupLevel, 596, kNat).GetB());
    EXPECT_FALSE(at(kGroupLevel, 596, kNat).GetB());
    second.changeMark = true;
    EXPECT_EQ(text(get(0, 596, kText, 5, kGroup, 0)), "");
    EXPECT_FALSE(second.changeMark);
    ASSERT_EQ(put(kGroupLevel, 596, kNat, BParVal(true)), 0);
    EXPECT_FALSE(first.changeMark) << "no writer";

    // Without a group: every group and every bus.
    const BInsertBus& insertBus = *program->GetInsertBus(kBus);
    engine->UpdateFXChannelConfiguration(0, -1);
    EXPECT_TRUE(other.changeMark);
    EXPECT_EQ(other.numSrc, 0) << "a group without samples has no channels";
    EXPECT_TRUE(bus.changeMark);
    EXPECT_EQ(bus.numSrc, insertBus.numChannels);
    ASSERT_NE(insertBus.templateObjects[kBusSlot].object, nullptr);
    EXPECT_EQ(insertBus.templateObjects[kBusSlot].object->GetNumChannelsIn(), insertBus.numChannels);
    EXPECT_TRUE(at(kBusLevel, 596, kUni).GetB());
    EXPECT_FALSE(bus.changeMark);
}

// A write reaches only the slots that hold the same effect as the addressed one, even for the
// fields that a slot of any type keeps.
TEST_F(BEngineParameterSelectorsTest, WritesSpreadOnlyOverSlotsHoldingTheSameEffect)
{
    const int groupTypes[kNumGroups] = {FX::typeCompressor, FX::typeCompressor, FX::typeLimiter, FX::typeCompressor};
    for (int g = 0; g < kNumGroups; ++g)
        ASSERT_EQ(engine->IO_InsertFXGroup(0, kGroupSlot, groupTypes[g], 0, g), BEngine::kOk);
    program->GetGroup(3)->selectedForEdit = false;
    ASSERT_EQ(set(0, 563, kNat, BParVal(2), kGroupSlot, kGroup, 0, false), 0);
    const int models[kNumGroups] = {2, 2, 0, 0};
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(program->GetGroup(g)->effects.Get(kGroupSlot)->compressor.model, models[g]) << g;
    ASSERT_EQ(set(0, 557, kNat, BParVal(FX::typeTape), kGroupSlot, kGroup, 0, false), 0);
    const int types[kNumGroups] = {FX::typeTape, FX::typeTape, FX::typeLimiter, FX::typeCompressor};
    for (int g = 0; g < kNumGroups; ++g)
        EXPECT_EQ(program->GetGroup(g)->effects.Get(kGroupSlot)->effectType, types[g]) << g;

    for (int b = 0; b < BProgram::kNumInsertBuses; ++b)
        ASSERT_EQ(engine->IO_InsertFXBus(0, kBusSlot, b % 2 == 0 ? FX::typeSwirlo : FX::typeShimra, 0, b), BEngine::kOk);
    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 617, kNat, BParVal(true), kBusSlot, -1, kBusGeneric, false), 0);
    ASSERT_EQ(set(0, 574, kNat, BParVal(true), kBusSlot, -1, kBusGeneric, false), 0);
    for (int b = 0; b < BProgram::kNumInsertBuses; ++b) {
        const BParFX& fx = *program->GetInsertBus(b)->fxParams.Get(kBusSlot);
        EXPECT_EQ(fx.swirlo.switch2, b % 2 == 0) << b;
        EXPECT_EQ(fx.inverter.panorama, b % 2 == 0) << b;
    }
}

// Switch writes and reads from the audio thread store without allocating or blocking.
TEST_F(BEngineParameterSelectorsTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    place(kGroupLevel, FX::typeCompressor);
    place(kBusLevel, FX::typeSurroundPanner);
    place(kChannelLevel, FX::typeCompressor);
    place(kSendLevel, FX::typeChorus);
    onAudioThread(*engine, [&] {
        for (Level level : {kGroupLevel, kChannelLevel}) {
            put(level, 562, kNat, BParVal(true));
            put(level, 563, kUni, BParVal(1));
            at(level, 563, kText);
        }
        put(kBusLevel, 600, kNat, BParVal(90.0f));
        put(kBusLevel, 611, kNat, BParVal(0.5f), 4);
        at(kBusLevel, 596, kNat);
        put(kSendLevel, 638, kNat, BParVal(11));
        put(kSendLevel, 636, kNat, BParVal(true));
    });

    for (Level level : {kGroupLevel, kChannelLevel}) {
        SCOPED_TRACE(nameOf(level));
        EXPECT_TRUE(slot(level).compressor.stereoLink);
        EXPECT_EQ(slot(level).compressor.model, 1);
    }
    EXPECT_EQ(slot(kBusLevel).surroundPanner.lfeXOverFreq, 90.0f);
    EXPECT_EQ(slot(kBusLevel).surroundPanner.sources[4].x, 0.5f);
    EXPECT_EQ(slot(kSendLevel).chorus.noteValue_speed.GetNoteValue(), 11);
    EXPECT_TRUE(slot(kSendLevel).bypass);
}

} // namespace
