// The convolution tags 402..408 through the dispatchers on send, bus and output-channel slots:
// defaults and their texts, the three representations, the rebuild held back until the final
// write, other effect types, missing slots and the group level, the addressed bus alone written
// while all are selected, audio-thread writes; and where an impulse file is found again when an
// instrument is loaded.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Serialization/ReadContext.h"

#include "../BEngineParametersFixture.h"
#include "../InsertBusTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tessora::test::params;

constexpr int kOutputs = BEngine::kFirstOutputChannelProgram;
constexpr int kLowPassER = 404;

struct TagRow {
    int tag;
    float reset;
    const char* shown; // the reset value's text
    float natural;     // a value to write, unlike the reset value
    float BParFXIRC::*field;
};

const TagRow kRows[] = {
    {402, 0.0f, "0.00", 120.0f, &BParFXIRC::preDelay},
    {403, 1.0f, "100.0", 0.75f, &BParFXIRC::lengthRatio_ER},
    {404, 20000.0f, "20.0k", 2500.0f, &BParFXIRC::freqLowPass_ER},
    {405, 20.0f, "20.0", 400.0f, &BParFXIRC::freqHighPass_ER},
    {406, 1.0f, "100.0", 1.4f, &BParFXIRC::lengthRatio_LR},
    {407, 20000.0f, "20.0k", 8000.0f, &BParFXIRC::freqLowPass_LR},
    {408, 20.0f, "20.0", 60.0f, &BParFXIRC::freqHighPass_LR},
};

// Where a convolution slot sits and the address that names it.
struct Place {
    const char* name;
    int prog, obj, generic;
};

const Place kSend{"send slot", 0, 2, 0};
const Place kInsertBus{"insert bus", 0, 1, kFirstInsertBus + 5};
const Place kMain{"main bus", 0, 3, kMainBus};
const Place kOutputChannel{"output channel", kOutputs + 1, 2, 0};
const Place kPlaces[] = {kSend, kInsertBus, kMain, kOutputChannel};

class BEngineParameterConvolutionTest : public BEngineParametersTest {
protected:
    // The slot of a place, made when missing, holding a freshly reset block of the given type.
    BParFX& slotAt(const Place& p, int type = BParFX::typeConvolution)
    {
        BParFX* fx = nullptr;
        if (p.prog >= kOutputs) {
            fx = &engine->GetBank()->outputConfiguration.partitions[p.prog - kOutputs].fx[p.obj];
        } else if (p.generic == 0) {
            fx = program->sendFXPars.Get(p.obj);
            if (fx == nullptr)
                fx = program->sendFXPars.Create(p.obj);
        } else {
            BInsertBus* bus = program->GetBusByNumber(p.generic);
            fx = bus->fxParams.Get(p.obj);
            if (fx == nullptr)
                fx = bus->fxParams.Create(p.obj);
        }
        fx->ResetParameters();
        fx->effectType = type;
        return *fx;
    }
    // The running object that the last rebuild of a place's slot handed the block to.
    const BEffectBase* running(const Place& p)
    {
        BSoundObj* object = p.prog >= kOutputs
                                ? engine->GetBank()->outputConfiguration.partitions[p.prog - kOutputs].templateObjects[p.obj].object
                                : program->GetBusByNumber(p.generic)->templateObjects[p.obj].object;
        return dynamic_cast<const BEffectBase*>(object);
    }

    BParVal at(const Place& p, int tag, Rep rep) { return get(p.prog, tag, rep, p.obj, -1, p.generic); }
    int put(const Place& p, int tag, Rep rep, BParVal v, bool final = true)
    {
        return engine->IO_SetEnginePar(p.prog, tagOf(tag), rep, v, p.obj, -1, p.generic, true, false, final);
    }
    int putText(const Place& p, int tag, const std::string& typed)
    {
        std::vector<char> buffer(typed.begin(), typed.end());
        buffer.push_back('\0');
        return put(p, tag, kText, BParVal(buffer.data()));
    }
};

std::string trimmed(const BParVal& v)
{
    const std::string t = text(v);
    return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

TEST_F(BEngineParameterConvolutionTest, FreshSlotsHoldAndShowTheDefaults)
{
    for (const Place& place : kPlaces) {
        BParFX& fx = slotAt(place);
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << place.name << ", tag " << row.tag);
            EXPECT_FLOAT_EQ(fx.irc.*row.field, row.reset);
            EXPECT_FLOAT_EQ(at(place, row.tag, kNat).GetF(), row.reset);
            EXPECT_EQ(trimmed(at(place, row.tag, kText)), row.shown);
            const float unity = at(place, row.tag, kUni).GetF();
            EXPECT_TRUE(std::isfinite(unity));
            EXPECT_GE(unity, 0.0f);
            EXPECT_LE(unity, 1.0f);
            EXPECT_TRUE(at(place, row.tag, kExists).GetB());
        }
    }
}

TEST_F(BEngineParameterConvolutionTest, ValuesGoThroughEveryRepresentationAndBack)
{
    for (const Place& place : kPlaces) {
        BParFX& fx = slotAt(place);
        for (const TagRow& row : kRows) {
            SCOPED_TRACE(::testing::Message() << place.name << ", tag " << row.tag);
            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.natural)), 0);
            EXPECT_FLOAT_EQ(fx.irc.*row.field, row.natural);
            const float unity = at(place, row.tag, kUni).GetF();
            const std::string shown = text(at(place, row.tag, kText));

            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.reset)), 0);
            ASSERT_EQ(put(place, row.tag, kUni, BParVal(unity)), 0);
            EXPECT_NEAR(fx.irc.*row.field, row.natural, row.natural * 1e-4f);

            ASSERT_EQ(put(place, row.tag, kNat, BParVal(row.reset)), 0);
            ASSERT_EQ(putText(place, row.tag, shown), 0);
            EXPECT_NEAR(fx.irc.*row.field, row.natural, row.natural * 1e-3f) << shown;
        }
    }
}

// Rebuilding reloads the impulse, so a dragged knob stores each step but rebuilds only on the
// final write; the running object meanwhile keeps what the last rebuild gave it.
TEST_F(BEngineParameterConvolutionTest, TheRebuildWaitsForTheFinalWrite)
{
    for (const Place& place : {kInsertBus, kMain, kOutputChannel}) {
        SCOPED_TRACE(place.name);
        BParFX& fx = slotAt(place);
        ASSERT_EQ(put(place, kLowPassER, kNat, BParVal(20000.0f)), 0); // builds the running object
        const BEffectBase* effect = running(place);
        ASSERT_NE(effect, nullptr);
        const float before = effect->outLevel;
        fx.outputLevel = before * 0.5f + 0.125f; // handed over by the next rebuild only

        ASSERT_EQ(put(place, kLowPassER, kNat, BParVal(3000.0f), false), 0);
        EXPECT_FLOAT_EQ(fx.irc.freqLowPass_ER, 3000.0f);
        EXPECT_FLOAT_EQ(at(place, kLowPassER, kNat).GetF(), 3000.0f);
        ASSERT_EQ(running(place), effect);
        EXPECT_EQ(effect->outLevel, before) << "no rebuild before the final write";

        ASSERT_EQ(put(place, kLowPassER, kNat, BParVal(3500.0f), true), 0);
        EXPECT_FLOAT_EQ(at(place, kLowPassER, kNat).GetF(), 3500.0f);
        ASSERT_NE(running(place), nullptr);
        EXPECT_EQ(running(place)->outLevel, fx.outputLevel);
    }
}

TEST_F(BEngineParameterConvolutionTest, OnlyConvolutionSlotsOfTheInstrumentLevelAnswer)
{
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        BParFX& other = slotAt(place, BParFX::typeChorus);
        other.irc.freqLowPass_ER = 1234.0f;
        EXPECT_FALSE(at(place, kLowPassER, kExists).GetB());
        EXPECT_EQ(text(at(place, kLowPassER, kText)), "");
        ASSERT_EQ(put(place, kLowPassER, kNat, BParVal(500.0f)), 0);
        EXPECT_EQ(other.irc.freqLowPass_ER, 1234.0f) << "another effect's block is not written";

        other.effectType = BParFX::typeNone;
        EXPECT_FALSE(at(place, kLowPassER, kExists).GetB());
    }
    // A slot index past the slots, and an empty slot.
    EXPECT_FALSE(get(0, kLowPassER, kExists, 99, -1, kFirstInsertBus).GetB());
    EXPECT_FALSE(get(0, kLowPassER, kExists, 6, -1, kFirstInsertBus).GetB());
    EXPECT_FALSE(get(kOutputs + 1, kLowPassER, kExists, 99, -1, 0).GetB());

    // The group level has no case for these tags: a group's convolution slot is not reached.
    ASSERT_EQ(engine->IO_InsertFXGroup(0, 0, BParFX::typeConvolution, 0, 0), BEngine::kOk);
    BParFX& groupSlot = *program->GetGroup(0)->effects.Get(0);
    const float lowPass = groupSlot.irc.freqLowPass_ER;
    ASSERT_EQ(set(0, kLowPassER, kNat, BParVal(700.0f), 0, 0, 0), 0);
    EXPECT_EQ(groupSlot.irc.freqLowPass_ER, lowPass);
    EXPECT_NE(get(0, kLowPassER, kNat, 0, 0, 0).GetF(), 700.0f);
}

// Send-slot tags are not among the effect tags that spread over all selected buses: a panel's
// write reaches the addressed bus alone.
TEST_F(BEngineParameterConvolutionTest, WritesStayOnTheAddressedBusWhileAllAreSelected)
{
    for (int bus : {4, 5, 7})
        slotAt(Place{"", 0, 2, kFirstInsertBus + bus});
    auto preDelayOf = [this](int bus) { return program->GetInsertBus(bus)->fxParams.Get(2)->irc.preDelay; };

    engine->IO_SelectAllBuses(0, true);
    ASSERT_EQ(set(0, 402, kNat, BParVal(50.0f), 2, -1, kFirstInsertBus + 5, false), 0);
    EXPECT_FLOAT_EQ(preDelayOf(5), 50.0f);
    EXPECT_FLOAT_EQ(preDelayOf(4), 0.0f);
    EXPECT_FLOAT_EQ(preDelayOf(7), 0.0f);
}

// Audio-thread writes and reads (scripts, host automation) store and convert without allocating
// or blocking, held back or final.
TEST_F(BEngineParameterConvolutionTest, AudioThreadWritesUnderTheRealtimeGuard)
{
    BParFX& bus = slotAt(kInsertBus);
    BParFX& output = slotAt(kOutputChannel);
    ASSERT_EQ(put(kInsertBus, 402, kNat, BParVal(0.0f)), 0);
    ASSERT_EQ(put(kOutputChannel, 402, kNat, BParVal(0.0f)), 0);
    onAudioThread(*engine, [&] {
        char typed[] = "40";
        engine->IO_SetEnginePar(0, tagOf(402), kText, BParVal(typed), kInsertBus.obj, -1, kInsertBus.generic,
                                true, true, false);
        engine->IO_GetEnginePar(0, tagOf(402), kText, kInsertBus.obj, -1, kInsertBus.generic);
        engine->IO_SetEnginePar(0, tagOf(406), kUni, BParVal(0.25f), kInsertBus.obj, -1, kInsertBus.generic,
                                true, true, true);
        engine->IO_SetEnginePar(kOutputChannel.prog, tagOf(407), kNat, BParVal(5000.0f), kOutputChannel.obj, -1,
                                0, true, true, false);
        engine->IO_SetEnginePar(kOutputChannel.prog, tagOf(408), kNat, BParVal(80.0f), kOutputChannel.obj, -1, 0,
                                true, true, true);
        engine->IO_GetEnginePar(kOutputChannel.prog, tagOf(408), kText, kOutputChannel.obj, -1, 0);
    });

    EXPECT_FLOAT_EQ(bus.irc.preDelay, 40.0f);
    EXPECT_FLOAT_EQ(bus.irc.lengthRatio_LR, 0.75f);
    EXPECT_FLOAT_EQ(output.irc.freqLowPass_LR, 5000.0f);
    EXPECT_FLOAT_EQ(output.irc.freqHighPass_LR, 80.0f);
}

// ---- the impulse file of a loaded instrument ---------------------------------------------------

class ImpulseFileResolutionTest : public ::testing::Test {
protected:
    BFileName pathOf(const std::filesystem::path& p)
    {
        BFileName name;
        name.FromOSPathUnicode(p.string().c_str(), BFileName::kStylePosix);
        return name;
    }
    BParFXIRC block(const BFileName& file, bool resource)
    {
        BParFXIRC irc;
        irc.ResetParameters();
        irc.irFile = file;
        irc.resourceMark = resource;
        return irc;
    }
    tessora::test::TempDir dir;
};

TEST_F(ImpulseFileResolutionTest, AResourceFileIsLookedUpBesideTheInstrument)
{
    const BFileName instrument = pathOf(dir.write("a/b/inst.oti", "instrument"));
    const BFileName stored = pathOf("/where/it/was/saved/hall.wav");

    BParFXIRC gone = block(stored, true);
    gone.CheckAndResolvePath(instrument);
    EXPECT_TRUE(gone.irFile.IsEmpty()) << "in neither the folder nor the container";

    const auto hall = dir.write("a/b/Resources/ir_samples/hall.wav", "x");
    BParFXIRC found = block(stored, true);
    found.CheckAndResolvePath(instrument);
    EXPECT_EQ(found.irFile.getOSPath(), hall.string());

    BParFXIRC unsaved = block(stored, true);
    unsaved.CheckAndResolvePath(BFileName());
    EXPECT_TRUE(unsaved.irFile.IsEmpty()) << "an instrument never saved has no resources";
}

TEST_F(ImpulseFileResolutionTest, AnOrdinaryFileStaysWhereItIsWhileItExists)
{
    const BFileName instrument = pathOf(dir.write("a/b/inst.oti", "instrument"));
    dir.write("a/b/Resources/ir_samples/room.wav", "x");
    const BFileName elsewhere = pathOf(dir.write("impulses/room.wav", "x"));

    BParFXIRC kept = block(elsewhere, false);
    kept.CheckAndResolvePath(instrument);
    EXPECT_TRUE(kept.irFile.IsEqual(elsewhere)) << "not moved to the instrument's resources";

    std::filesystem::remove(dir / "impulses/room.wav");
    BParFXIRC deleted = block(elsewhere, false);
    deleted.CheckAndResolvePath(instrument);
    EXPECT_TRUE(deleted.irFile.IsEmpty());
}

// After an instrument has been read, the convolutions of its send slots, its main bus and its
// insert buses are resolved against its resource file; the main-effects bus is left as read.
TEST_F(ImpulseFileResolutionTest, AReadInstrumentResolvesItsChainsButNotTheMainEffectsBus)
{
    tessora::test::BusInstrument instrument;
    ASSERT_NE(instrument.program, nullptr);
    BProgram& p = *instrument.program;
    p.uiInfo.resourceBaseFile = pathOf(dir.write("a/b/inst.oti", "instrument"));
    const auto hall = dir.write("a/b/Resources/ir_samples/hall.wav", "x");
    const BFileName stored = pathOf("/where/it/was/saved/hall.wav");
    auto convolutionIn = [&](BParFX* fx) -> BParFX& {
        fx->ResetParameters();
        fx->effectType = BParFX::typeConvolution;
        fx->irc.irFile = stored;
        fx->irc.resourceMark = true;
        return *fx;
    };
    BParFX& send = convolutionIn(p.sendFXPars.Create(7));
    BParFX& main = convolutionIn(p.GetMainBus()->fxParams.Create(0));
    BParFX& lastBus = convolutionIn(p.GetInsertBus(BProgram::kNumInsertBuses - 1)->fxParams.Create(3));
    BParFX& mainEffects = convolutionIn(p.GetMasterFXBus()->fxParams.Create(1));

    SER::ReadContext context(nullptr, BFileName(), 0, 0, 0);
    p.postRead(0xAE, context);
    for (const BParFX* fx : {&send, &main, &lastBus})
        EXPECT_EQ(fx->irc.irFile.getOSPath(), hall.string());
    EXPECT_TRUE(mainEffects.irc.irFile.IsEqual(stored));
}

} // namespace
