// The effect read-out commands: show, hide and read, by address, on an instrument built in memory;
// and the read-outs running while the audio side renders under the real-time guard.

#include "Engine/EngineCore/BEngine.h"
#include "Engine/Effect/BFXDataCollFromFX.h"
#include "Engine/Effect/BFXDataCollLevels.h"
#include "Engine/Effect/BEffectLimiter.h"
#include "Engine/Effect/BEffectPassThrough.h"
#include "Engine/Effect/BEffectSends.h"
#include "Engine/EngineCore/EngineConfig.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Parameters/BParFX.h"
#include "Core/BPoolMem.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"
#include "../HostBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tessora::test::AudioThreadRunner;

class BEngineReadOutsTest : public tessora::test::BasicOneInstrumentEngineTest<BEngine> {
protected:
    void SetUpInstrument() override
    {
        // Two groups, so that group 1 is an address and group 2 is not.
        while (program->GetNumGroups() < 2)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
    }

    // Every collector the instrument holds, in all four lists.
    std::vector<BFXDataCollector*> all()
    {
        std::vector<BFXDataCollector*> found;
        BFXDataCollectorList& lists = program->fxReadOuts;
        for (BFXDataCollectorSList* list : {&lists.groupFX, &lists.busFX, &lists.insertFX, &lists.sendFX})
            for (BFXDataCollector& c : *list)
                found.push_back(&c);
        return found;
    }
    static int count(BFXDataCollectorSList& list) { return static_cast<int>(std::distance(list.begin(), list.end())); }
};

// One from-effect read-out kind: its commands, the value its getter reads and what it gives
// without a read-out.
struct FromEffectKind {
    const char* name;
    void (BEngine::*show)(int, int, int, int);
    void (BEngine::*hide)(int, int, int, int);
    float (BEngine::*get)(int, int, int, int);
    int type;
    int valueIndex;   // the collector's value the getter reads
    float fed;        // what the audio side leaves there
    float expected;   // what the getter answers then
    float none;       // and without a running read-out
};

const FromEffectKind kFromEffectKinds[] = {
    {"limiter", &BEngine::IO_ShowLimiter, &BEngine::IO_HideLimiter, &BEngine::IO_GetLimiterAtt, BParFX::typeLimiter,
     0, -4.5f, -4.5f, 0.0f},
    {"hilbert limiter", &BEngine::IO_ShowHilbertLimiter, &BEngine::IO_HideHilbertLimiter,
     &BEngine::IO_GetHilbertLimiterGainReduction, BParFX::typeHilbertLimiter, 0, 3.0f, 3.0f, 0.0f},
    {"boostane reduction", &BEngine::IO_ShowBoostane, &BEngine::IO_HideBoostane,
     &BEngine::IO_GetBoostaneGainReduction, BParFX::typeBoostane, 0, 2.0f, 2.0f, 0.0f},
    {"boostane input", &BEngine::IO_ShowBoostane, &BEngine::IO_HideBoostane, &BEngine::IO_GetBoostaneInputLevel,
     BParFX::typeBoostane, 1, 88.0f, -12.0f, -100.0f},
    {"bus comp", &BEngine::IO_ShowBusComp, &BEngine::IO_HideBusComp, &BEngine::IO_GetBusCompGainReduction,
     BParFX::typeBusComp, 0, 0.25f, 0.25f, 0.0f},
    {"feedback comp", &BEngine::IO_ShowFBComp, &BEngine::IO_HideFBComp, &BEngine::IO_GetFBCompGainReduction,
     BParFX::typeFBComp, 0, 0.5f, 0.5f, 0.0f},
};

// Plays one block of the audio side for a from-effect collector: the value is collected, then
// the next block's start makes it the one read.
void feed(BFXDataCollector& c, int index, float value)
{
    if (auto* one = dynamic_cast<BFXDataCollFromFX<1>*>(&c))
        one->Collect(index, value);
    else if (auto* two = dynamic_cast<BFXDataCollFromFX<2>*>(&c))
        two->Collect(index, value);
    c.DoStart();
}

// Each kind in each of the instrument's four chains: shown, it lands in the list of the chain
// with its address and type, reads what the audio side left, and reads as none once hidden.
TEST_F(BEngineReadOutsTest, ShownReadOutsReadTheirValueByAddressUntilHidden)
{
    struct Place {
        int group, bus, slot;
        BFXDataCollectorSList BFXDataCollectorList::* list;
    };
    const Place places[] = {{1, -1, 7, &BFXDataCollectorList::groupFX},
                            {-1, 15, 0, &BFXDataCollectorList::busFX},
                            {-1, -1, 3, &BFXDataCollectorList::insertFX},
                            {-1, -2, 7, &BFXDataCollectorList::sendFX}};
    for (const FromEffectKind& kind : kFromEffectKinds) {
        for (const Place& at : places) {
            SCOPED_TRACE(std::string(kind.name) + " at group " + std::to_string(at.group) + ", bus " +
                         std::to_string(at.bus));
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot), kind.none);
            (engine.get()->*kind.show)(0, at.group, at.bus, at.slot);
            // The list of the chain holds it (beside hidden collectors of other kinds).
            BFXDataCollector* shown = nullptr;
            for (BFXDataCollector& c : program->fxReadOuts.*at.list)
                if (c.useCount > 0) {
                    EXPECT_EQ(shown, nullptr);
                    shown = &c;
                }
            ASSERT_NE(shown, nullptr);
            BFXDataCollector& c = *shown;
            EXPECT_EQ(c.useCount, 1);
            EXPECT_TRUE(c.Matches(0, at.group, at.bus, at.slot, kind.type));
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot), kind.none) << "nothing collected yet";
            feed(c, kind.valueIndex, kind.fed);
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot), kind.expected);
            // Another slot is another address.
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot == 0 ? 1 : 0), kind.none);
            // A collector that is not fed in a block reads 0 after the next block starts.
            c.DoStart();
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot), kind.none);
            feed(c, kind.valueIndex, kind.fed);
            (engine.get()->*kind.hide)(0, at.group, at.bus, at.slot);
            EXPECT_EQ(c.useCount, 0);
            EXPECT_EQ((engine.get()->*kind.get)(0, at.group, at.bus, at.slot), kind.none);
        }
    }
    // The hidden collectors are reused: one per kind's class, whatever the places.
    EXPECT_EQ(all().size(), 5u);
}

// Shows count per address; a show at a new address takes a hidden collector of the same class
// (moving it to the list of its chain) instead of a new one, never one of another class.
TEST_F(BEngineReadOutsTest, ShowsCountPerAddressAndReuseHiddenCollectors)
{
    engine->IO_ShowLimiter(0, -1, 2, 1);
    engine->IO_ShowLimiter(0, -1, 2, 1);
    ASSERT_EQ(all().size(), 1u);
    BFXDataCollector* limiter = all().front();
    EXPECT_EQ(limiter->useCount, 2);
    feed(*limiter, 0, -3.0f);
    engine->IO_HideLimiter(0, -1, 2, 1);
    EXPECT_EQ(engine->IO_GetLimiterAtt(0, -1, 2, 1), -3.0f) << "one view still shows it";
    engine->IO_HideLimiter(0, -1, 2, 1);
    EXPECT_EQ(engine->IO_GetLimiterAtt(0, -1, 2, 1), 0.0f);
    // Hiding what is not shown changes nothing.
    engine->IO_HideLimiter(0, -1, 2, 1);
    engine->IO_HideFBComp(0, -1, 2, 1);
    EXPECT_EQ(limiter->useCount, 0);

    engine->IO_ShowFBComp(0, -1, 2, 1);
    EXPECT_EQ(all().size(), 2u) << "a feedback compressor read-out is not a limiter's";
    engine->IO_ShowLimiter(0, 0, -1, 4);
    EXPECT_EQ(all().size(), 2u);
    EXPECT_EQ(count(program->fxReadOuts.groupFX), 1);
    EXPECT_EQ(&program->fxReadOuts.groupFX.front(), limiter);
    EXPECT_TRUE(limiter->Matches(0, 0, -1, 4, BParFX::typeLimiter));
    EXPECT_EQ(engine->IO_GetLimiterAtt(0, 0, -1, 4), 0.0f) << "a reused collector starts afresh";
}

// Addresses that name nothing: no collector is made, nothing changes, the getters answer none
// and the level getters write exactly their count of zeros.
TEST_F(BEngineReadOutsTest, AddressesThatNameNothingChangeNothing)
{
    struct Case {
        const char* what;
        int program, group, bus, slot;
    };
    const Case cases[] = {
        {"negative program", -1, -1, 0, 0},    {"empty program index", 5, -1, 0, 0},
        {"program past the slots", 8191, -1, 0, 0}, {"missing group", 0, 2, -1, 0},
        {"group below -1", 0, -2, 0, 0},        {"bus past 15", 0, -1, 16, 0},
        {"bus below -2", 0, -1, -3, 0},         {"slot past 7", 0, -1, 0, 8},
        {"negative slot", 0, -1, 0, -1},        {"group slot past 7", 0, 1, -1, 8},
        {"master slot past 3", 8192, -1, -1, 4}, {"partition past 127", 8192 + 128, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->IO_ShowLimiter(c.program, c.group, c.bus, c.slot);
        engine->IO_ShowBoostane(c.program, c.group, c.bus, c.slot);
        engine->IO_ShowSurroundPanner(c.program, c.group, c.bus, c.slot);
        engine->IO_ShowSendLevels(c.program, c.group, c.bus, c.slot);
        EXPECT_TRUE(all().empty());
        EXPECT_FALSE(engine->collLimiter.is_linked());
        EXPECT_EQ(engine->IO_GetLimiterAtt(c.program, c.group, c.bus, c.slot), 0.0f);
        EXPECT_EQ(engine->IO_GetBoostaneInputLevel(c.program, c.group, c.bus, c.slot), -100.0f);
        std::array<float, 26> levels;
        levels.fill(7.0f);
        engine->IO_GetSendLevels(c.program, c.group, c.bus, c.slot, levels.data());
        EXPECT_EQ(std::count(levels.begin(), levels.begin() + 25, 0.0f), 25);
        EXPECT_EQ(levels[25], 7.0f);
        levels.fill(7.0f);
        engine->IO_GetSurroundLevels(c.program, c.group, c.bus, c.slot, levels.data());
        EXPECT_EQ(std::count(levels.begin(), levels.begin() + 16, 0.0f), 16);
        EXPECT_EQ(levels[16], 7.0f);
        engine->IO_HideLimiter(c.program, c.group, c.bus, c.slot);
    }
}

// Program indexes from 8192 name the master effects of output partition index - 8192: the
// engine's own collector of the kind serves them, linked into the multi's read-outs.
TEST_F(BEngineReadOutsTest, MasterEffectsUseTheEnginesOwnCollector)
{
    BBank* bank = engine->GetBank();
    engine->IO_ShowBusComp(8192 + 3, -1, -1, 2);
    ASSERT_TRUE(engine->collBusComp.is_linked());
    EXPECT_EQ(&bank->masterFXReadOuts.front(), &engine->collBusComp);
    EXPECT_TRUE(engine->collBusComp.Matches(8192 + 3, -1, -1, 2, BParFX::typeBusComp));
    feed(engine->collBusComp, 0, 6.0f);
    EXPECT_EQ(engine->IO_GetBusCompGainReduction(8192 + 3, -1, -1, 2), 6.0f);
    EXPECT_EQ(engine->IO_GetBusCompGainReduction(8192 + 4, -1, -1, 2), 0.0f);
    EXPECT_TRUE(all().empty()) << "no instrument's list holds it";
    engine->IO_HideBusComp(8192 + 3, -1, -1, 2);
    EXPECT_EQ(engine->collBusComp.useCount, 0);
    EXPECT_EQ(engine->IO_GetBusCompGainReduction(8192 + 3, -1, -1, 2), 0.0f);
    // The engine has no audio read-outs of its own.
    engine->IO_ShowSurroundPanner(8192, -1, -1, 0);
    EXPECT_EQ(std::distance(bank->masterFXReadOuts.begin(), bank->masterFXReadOuts.end()), 1);
}

// The collectors an instrument took from the pool go back with it, hidden or not.
TEST_F(BEngineReadOutsTest, CollectorsGoBackToThePoolWithTheirInstrument)
{
    BBank* bank = engine->GetBank();
    // A first instrument in the slot leaves the slot's own blocks behind.
    ASSERT_EQ(bank->NewProgram(BBank::kProgramsPerSlot), BBank::Result::ok);
    ASSERT_EQ(bank->RemoveProgram(BBank::kProgramsPerSlot), BBank::Result::ok);
    const std::uint64_t before = BPoolMem::globalPoolMem->GetBytesInUse();
    ASSERT_EQ(bank->NewProgram(BBank::kProgramsPerSlot), BBank::Result::ok);
    engine->IO_ShowLimiter(BBank::kProgramsPerSlot, -1, 0, 0);
    engine->IO_ShowSurroundPanner(BBank::kProgramsPerSlot, -1, -1, 1);
    engine->IO_ShowSendLevels(BBank::kProgramsPerSlot, -1, -2, 2);
    engine->IO_HideLimiter(BBank::kProgramsPerSlot, -1, 0, 0);
    ASSERT_EQ(bank->RemoveProgram(BBank::kProgramsPerSlot), BBank::Result::ok);
    EXPECT_EQ(BPoolMem::globalPoolMem->GetBytesInUse(), before);
}

// The audio read-outs meter what their effect leaves or sends: the panner per output channel,
// the send levels per target, each entry's falling 54 dB reading.
TEST(BFXDataCollLevelsTest, MeterTheirChannelsByTarget)
{
    BFXDataCollSurroundPanner panner;
    BFXDataCollSendLevels sends;
    std::vector<float> loud(256, 1.0f), quiet(256, 0.5f);
    float* two[] = {loud.data(), quiet.data()};
    panner.DoStart();
    panner.DoCollect(0, 2, 256, 1.0f, two);
    sends.DoStart();
    sends.DoCollect(11, 2, 256, 0.5f, two);
    // The level arrives with the next block, as the meters' look-back has it.
    std::vector<float> silence(256, 0.0f);
    float* none[] = {silence.data(), silence.data()};
    panner.DoStart();
    panner.DoCollect(0, 2, 256, 1.0f, none);
    sends.DoStart();
    sends.DoCollect(11, 2, 256, 1.0f, none);
    EXPECT_FLOAT_EQ(panner.Level(0), 1.0f);
    EXPECT_FLOAT_EQ(panner.Level(1), BLevelInformation::MapToLevel54(0.5f));
    EXPECT_EQ(panner.Level(2), 0.0f);
    EXPECT_FLOAT_EQ(sends.Level(11), BLevelInformation::MapToLevel54(0.5f)) << "the loudest channel at its gain";
    EXPECT_EQ(sends.Level(10), 0.0f);
    EXPECT_EQ(sends.Level(25), 0.0f);
    EXPECT_EQ(panner.Level(-1), 0.0f);
    // Out-of-range targets and null channels are ignored.
    sends.DoCollect(25, 2, 256, 1.0f, two);
    sends.DoCollect(-1, 2, 256, 1.0f, two);
    sends.DoCollect(3, 2, 256, 1.0f, nullptr);
    panner.Reset();
    panner.DoStart();
    EXPECT_EQ(panner.Level(0), 0.0f);
}

// A send effect in slot 0 of the instrument that takes what the send-levels effects feed it;
// the instrument owns it from here on.
bool addSendEffect(BProgram& program)
{
    auto* effect = BPoolNew<BEffectPassThrough>();
    if (effect == nullptr)
        return false;
    effect->classId = BEffectBase::MakeClassId(BParFX::typeDelay, 0);
    effect->SetNumChannels(2);
    if (!effect->CreateAuxProcessBuffer(0, 2))
        return false;
    effect->outputBuffer.SetNumChannels(2);
    effect->outputBuffer.SetBlockSize(EngineConfig::kMaxBlockFrames);
    for (int c = 0; c < 2; ++c)
        effect->SetDestBuffer(effect->outputBuffer.GetChannel(c), c);
    program.sendFX[0] = BProgram::SendFXEntry{effect, sizeof(BEffectPassThrough), true};
    return true;
}

// A surround panner, a limiter and a send-levels effect in insert bus 0, with 64 read-outs shown and hidden while the audio thread
// renders under the real-time guard: the guard stays silent (it would abort the run), and the
// panner's read-out meters the bus's signal and the send levels' the target it feeds.
TEST_F(BEngineReadOutsTest, ReadOutsRunWithTheAudioPathUnderTheRealtimeGuard)
{
    constexpr int kFrames = 256;
    engine->GetBank()->outputConfiguration.InitializeMinimumStereo();
    program->SetNumChannels(2);
    program->GetGroup(0)->output = BProgram::kGroupOutputInsertBus;
    program->UpdateGroupRouting();
    BInsertBus* bus = program->GetInsertBus(0);
    ASSERT_NE(bus, nullptr);
    ASSERT_FALSE(bus->mixBuffers.IsEmpty());
    ASSERT_GE(bus->mixBuffers[0].blockSize, kFrames);
    bus->InsertFX(0, BParFX::typeSurroundPanner, 0);
    bus->InsertFX(1, BParFX::typeLimiter, 0);
    bus->InsertFX(2, BParFX::typeSendLevels, 0);
    bus->UpdateTemplatesFX(true, false, true, -1, false);
    // The send-levels effect feeds send slot 0 at full level.
    ASSERT_TRUE(addSendEffect(*program));
    auto* sends = dynamic_cast<BEffectSends*>(bus->GetRunningEffect(2));
    ASSERT_NE(sends, nullptr);
    sends->targetLevel[0] = sends->currentLevel[0] = 1.0f;
    ASSERT_TRUE(engine->StartVoice(0, BProgram::kGroupOutputInsertBus));
    BProgramContainer* slot = engine->GetContainer(0);

    // What the voices would leave in the bus before the next block.
    auto refill = [bus, slot] {
        BMultiChannelProcessBuffer& out = bus->mixBuffers[0];
        for (int c = 0; c < out.numChannels; ++c)
            std::fill_n(out.GetChannel(c), kFrames, 0.5f);
        out.validFrames = kFrames;
        bus->hasSignal = true;
        slot->hasSignal = true;
    };
    refill();
    std::array<float, 16> levels{};
    std::array<float, 25> sent{};
    {
        AudioThreadRunner audio(*engine, refill, kFrames);
        engine->IO_ShowSurroundPanner(0, -1, 0, 0);
        engine->IO_ShowLimiter(0, -1, 0, 1);
        engine->IO_ShowSendLevels(0, -1, 0, 2);
        // The rest of 64 on the other buses' slots.
        for (int i = 0; i < 61; ++i)
            engine->IO_ShowSendLevels(0, -1, 1 + i % 15, i / 15);
        audio.AwaitBlocks(4);
        engine->IO_GetSurroundLevels(0, -1, 0, 0, levels.data());
        engine->IO_GetSendLevels(0, -1, 0, 2, sent.data());
        engine->IO_GetLimiterAtt(0, -1, 0, 1);
        for (int i = 0; i < 61; ++i)
            engine->IO_HideSendLevels(0, -1, 1 + i % 15, i / 15);
        engine->IO_HideLimiter(0, -1, 0, 1);
        audio.AwaitBlocks(1);
        audio.Stop();
    }
    EXPECT_EQ(all().size(), 64u);
    EXPECT_GT(*std::max_element(levels.begin(), levels.begin() + 2), 0.0f);
    EXPECT_EQ(*std::max_element(levels.begin() + 2, levels.end()), 0.0f) << "a stereo bus feeds two speakers";
    EXPECT_GT(sent[0], 0.0f) << "send slot 0 is fed";
    EXPECT_EQ(*std::max_element(sent.begin() + 1, sent.end()), 0.0f) << "no other target is";
    engine->IO_HideSurroundPanner(0, -1, 0, 0);
    engine->IO_HideSendLevels(0, -1, 0, 2);
}

// A limiter in insert bus 0 driven hard, its read-out shown: the read-out shows the reduction;
// bypassed, the limiter feeds nothing and the read-out falls to 0 and comes to rest (its block
// starts are left out then); back in, the reduction shows again. Once with a few read-outs on
// the instrument and once with more than its start array holds, whose lists are walked.
TEST_F(BEngineReadOutsTest, ALimiterReadOutAtRestShowsItsEffectAgainOnceFed)
{
    constexpr int kFrames = 256;
    engine->GetBank()->outputConfiguration.InitializeMinimumStereo();
    program->SetNumChannels(2);
    program->GetGroup(0)->output = BProgram::kGroupOutputInsertBus;
    program->UpdateGroupRouting();
    BInsertBus* bus = program->GetInsertBus(0);
    ASSERT_NE(bus, nullptr);
    ASSERT_FALSE(bus->mixBuffers.IsEmpty());
    ASSERT_GE(bus->mixBuffers[0].blockSize, kFrames);
    bus->InsertFX(0, BParFX::typeLimiter, 0);
    bus->UpdateTemplatesFX(true, false, true, -1, false);
    std::vector<BEffectLimiter*> limiters;
    for (BSoundObjContainer* container : {&bus->templateObjects[0], &bus->processingObjects[0]})
        if (auto* limiter = dynamic_cast<BEffectLimiter*>(container->object)) {
            limiter->ApplyValues(24.0f, 10.0f);
            limiters.push_back(limiter);
        }
    ASSERT_FALSE(limiters.empty());
    ASSERT_TRUE(engine->StartVoice(0, BProgram::kGroupOutputInsertBus));
    BProgramContainer* slot = engine->GetContainer(0);
    auto run = [&](int blocks, bool bypassed) {
        for (BEffectLimiter* limiter : limiters)
            limiter->bypass = bypassed;
        for (int b = 0; b < blocks; ++b) {
            BMultiChannelProcessBuffer& out = bus->mixBuffers[0];
            for (int c = 0; c < out.numChannels; ++c)
                std::fill_n(out.GetChannel(c), kFrames, 0.9f);
            out.validFrames = kFrames;
            bus->hasSignal = true;
            slot->hasSignal = true;
            tessora::test::runHostBlock(*engine, nullptr, kFrames);
        }
        return engine->IO_GetLimiterAtt(0, -1, 0, 0);
    };
    for (const int others : {3, 40}) {
        SCOPED_TRACE(std::to_string(others) + " other read-outs");
        for (int i = 0; i < others; ++i)
            engine->IO_ShowSendLevels(0, -1, 1 + i % 15, i / 15);
        engine->IO_ShowLimiter(0, -1, 0, 0);
        EXPECT_LT(run(4, false), -1.0f);
        EXPECT_LT(run(1, true), -1.0f) << "the last fed block's reduction shows for one more block";
        EXPECT_EQ(run(1, true), 0.0f);
        EXPECT_EQ(run(3, true), 0.0f);
        EXPECT_EQ(run(1, false), 0.0f) << "a block's value shows from the next block on";
        EXPECT_LT(run(1, false), -1.0f);
        engine->IO_HideLimiter(0, -1, 0, 0);
        for (int i = 0; i < others; ++i)
            engine->IO_HideSendLevels(0, -1, 1 + i % 15, i / 15);
    }
}

} // namespace
