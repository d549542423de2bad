// A song-tempo change rebuilds exactly the templates that hold tempo-synchronised values: the
// groups that have one, the instrument's insert chain with the insert buses its groups feed and
// its send effects when those have one, and the output partitions once. A rebuild shows as a
// parameter edit that reached its template: every template is built first, then its parameter
// set is switched to bypass without a rebuild, and only a rebuilt template carries the flag.

#include "Engine/Model/BBank.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Model/BOutputConfiguration.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Effect/BEffectBase.h"

#include "Engine/Model/BInstrument.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Model/BZone.h"
#include "Engine/Effect/BEffectSwirlo.h"
#include "Engine/LFO/BLfoSine.h"
#include "Engine/Machine/BMachineBase.h"

#include "Core/BFileName.h"
#include "Core/BOptions.h"
#include "../EngineTestFixture.h"
#include "../MultiTestPool.h"
#include "TestSupport.h"
#include "abFramework/InterfaceQSA.h"
#include "DeviceBlocks.h"
#include "platform/MainQueue.h"
#include "platform/RealtimeScope.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kNumGroups = 2;
constexpr int kRoutedBus = 2;
constexpr int kIdleBus = 5;
constexpr int kVolumeTarget = 1;

class BEngineSongTempoTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        while (program->GetNumGroups() < kNumGroups)
            ASSERT_GE(program->AddGroup(-1, nullptr, false), 0);
        // Group 1 feeds insert bus 2; nothing feeds bus 5.
        group(1).output = BGroup::kInsertBusOutputBase + kRoutedBus;
        program->UpdateGroupRouting();
        ASSERT_NE(program->activeBuses & (1u << kRoutedBus), 0u);

        for (int g = 0; g < kNumGroups; ++g)
            put(group(g).effects, 0, BParFX::typeCompressor);
        for (BInsertBus* bus : buses())
            put(bus->fxParams, 0, BParFX::typeCompressor);
        put(program->sendFXPars, 0, BParFX::typeDelay);
    }

    BGroup& group(int g) { return *program->GetGroup(g); }
    BOutputConfiguration& outputs() { return engine->GetBank()->outputConfiguration; }

    template <class Slots>
    static BParFX& put(Slots& slots, int slot, int type)
    {
        BParFX* fx = slots.Get(slot);
        if (fx == nullptr)
            fx = slots.Create(slot);
        fx->effectType = type;
        return *fx;
    }

    static void sync(BNoteValue& note) { note.synchronised = true; }

    void syncLFO(int g)
    {
        BParInternalMod* mod = group(g).intMods.Create(0);
        ASSERT_NE(mod, nullptr);
        mod->kind = BParInternalMod::kindLFO;
        mod->targetList.count = 1;
        mod->targetList.targets[0].targetId = kVolumeTarget;
        sync(mod->lfoFreqNote);
    }

    // Every template built from its parameter set, then every set switched to bypass unseen.
    void buildThenEdit()
    {
        setBypass(false);
        for (int g = 0; g < kNumGroups; ++g)
            group(g).UpdateTemplates(false, true, false, false);
        for (BInsertBus* bus : buses())
            bus->UpdateTemplatesFX(true, false, true, -1, false);
        program->UpdateTemplatesSFX(true, false, false, -1);
        engine->GetBank()->UpdateTemplates(true, true, false, -1, -1, true);
        ASSERT_FALSE(groupRebuilt(0));
        ASSERT_FALSE(busRebuilt(program->GetMainBus()));
        ASSERT_FALSE(sendRebuilt());

        setBypass(true);
    }
    void setBypass(bool on)
    {
        for (int g = 0; g < kNumGroups; ++g)
            group(g).effects.Get(0)->bypass = on;
        for (BInsertBus* bus : buses())
            bus->fxParams.Get(0)->bypass = on;
        program->sendFXPars.Get(0)->bypass = on;
        for (auto& partition : outputs().partitions)
            for (BParFX& fx : partition.fx)
                fx.bypass = on;
    }

    static bool bypassed(const BSoundObj* object)
    {
        const auto* effect = dynamic_cast<const BEffectBase*>(object);
        return effect != nullptr && effect->bypass;
    }
    bool groupRebuilt(int g) { return bypassed(group(g).fxTemplates[0].object); }
    static bool busRebuilt(const BInsertBus* bus) { return bypassed(bus->templateObjects[0].object); }
    bool sendRebuilt() { return bypassed(program->sendFX[0].effect); }
    bool partitionRebuilt(int p) { return bypassed(outputs().partitions[p].templateObjects[0].object); }

    std::array<BInsertBus*, 4> buses()
    {
        return {program->GetMainBus(), program->GetMasterFXBus(), program->GetInsertBus(kRoutedBus),
                program->GetInsertBus(kIdleBus)};
    }
};

} // namespace

// Only a group's own synced LFO: that group is rebuilt at the new tempo, the other group, the
// chains and the send effects are not.
TEST_F(BEngineSongTempoTest, SyncedLFORebuildsItsGroupOnly)
{
    syncLFO(0);
    buildThenEdit();
    const std::uint32_t before = engine->songTempoChanges.load();
    engine->SongTempoChanged();
    EXPECT_EQ(engine->songTempoChanges.load(), before + 1);
    EXPECT_TRUE(groupRebuilt(0));
    EXPECT_FALSE(groupRebuilt(1)) << "nothing of group 1 follows the tempo";
    for (BInsertBus* bus : buses())
        EXPECT_FALSE(busRebuilt(bus));
    EXPECT_FALSE(sendRebuilt());
}

// A synced send delay alone: no group; the insert chain, the bus a group feeds and the send
// effects are rebuilt; an unfed bus and the output chain are not.
TEST_F(BEngineSongTempoTest, SyncedSendDelayRebuildsChainRoutedBusesAndSends)
{
    sync(program->sendFXPars.Get(0)->delay.noteValue_time);
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(groupRebuilt(0));
    EXPECT_FALSE(groupRebuilt(1));
    EXPECT_TRUE(busRebuilt(program->GetMainBus())) << "the insert chain";
    EXPECT_TRUE(busRebuilt(program->GetInsertBus(kRoutedBus)));
    EXPECT_FALSE(busRebuilt(program->GetInsertBus(kIdleBus))) << "no group feeds it";
    EXPECT_FALSE(busRebuilt(program->GetMasterFXBus())) << "the output chain is never rebuilt here";
    EXPECT_TRUE(sendRebuilt());
}

// Which single setting makes the program follow the tempo at all: a speed locked to the zones
// counts (its group rebuilt at every change), a synced effect of a numbered insert bus does not,
// nor does a synced value of a modulator out of use.
TEST_F(BEngineSongTempoTest, WhatCountsAsFollowingTheTempo)
{
    group(1).srcMode.zoneLockedSpeed = true;
    buildThenEdit();
    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change);
        group(1).effects.Get(0)->bypass = change == 0;
        engine->SongTempoChanged();
        EXPECT_EQ(groupRebuilt(1), change == 0) << "the group takes the edit at every change";
        EXPECT_FALSE(groupRebuilt(0));
        EXPECT_FALSE(sendRebuilt());
    }
    group(1).srcMode.zoneLockedSpeed = false;

    BParFX& chorus = put(program->GetInsertBus(kRoutedBus)->fxParams, 1, BParFX::typeChorus);
    sync(chorus.chorus.noteValue_speed);
    syncLFO(1);
    group(1).intMods.Get(0)->targetList.count = 0; // out of use
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(groupRebuilt(1));
    EXPECT_FALSE(busRebuilt(program->GetInsertBus(kRoutedBus))) << "insert buses rebuild with their own edits";
    EXPECT_FALSE(sendRebuilt());
}

// Output partitions: any partition in use with a synced effect brings one rebuild of all
// partitions; a synced effect in a partition without channels brings none.
TEST_F(BEngineSongTempoTest, SyncedPartitionEffectsRebuildThePartitions)
{
    auto& parts = outputs().partitions;
    outputs().SetPartitionChannels(0, 2);
    outputs().SetPartitionChannels(1, 2);
    int unused = 2;
    while (unused < BOutputConfiguration::kMaxPartitions && parts[unused].numChannels > 0)
        ++unused;
    ASSERT_LT(unused, BOutputConfiguration::kMaxPartitions);
    parts[0].fx[0].effectType = BParFX::typeCompressor;
    parts[1].fx[0].effectType = BParFX::typeCompressor;
    parts[unused].fx[0].effectType = BParFX::typeDelay;
    sync(parts[unused].fx[0].delay.noteValue_time);
    EXPECT_TRUE(parts[unused].AnyNoteValuesActive());
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_FALSE(partitionRebuilt(0)) << "a partition without channels counts for nothing";

    for (int p : {0, 1}) {
        parts[p].fx[1].effectType = BParFX::typeDelay;
        sync(parts[p].fx[1].delay.noteValue_time);
    }
    buildThenEdit();
    engine->SongTempoChanged();
    EXPECT_TRUE(partitionRebuilt(0));
    EXPECT_TRUE(partitionRebuilt(1));
    EXPECT_FALSE(groupRebuilt(0)) << "the partitions alone";
    EXPECT_FALSE(busRebuilt(program->GetMainBus()));
}

// ---- one tempo for machines, modulators and effects ---------------------------------------------
// The instance on a real stand-alone host interface, following an external tempo that differs
// from the multi's own: the master clock is set as the external driver would set it, from the
// device thread before each block.

namespace {

constexpr std::uint32_t kHostFrames = 256;
constexpr int kHostOutputs = 2;
constexpr float kMultiTempo = 120.0f;
constexpr float kExternalTempo = 101.0f;

class SongTempoFromTheHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tessora::test::EnsureGlobalPool();
        m_saved.Set(BOptions::numCPUsUsed, 1);
        m_saved.Set(BOptions::syncToExtTempo, true);
        platform::MainQueue::instance().markCurrentThreadAsMain();
        host = std::make_unique<OV::AB::InterfaceQSA>(0, kHostOutputs);
        instrument = new BInstrument(host.get());
        instrument->defaultsInitialised = true;
        host->setInstrument(instrument);
        ASSERT_TRUE(host->init());
        tessora::test::HostInternals::mapStraight(*host);
        blocks = std::make_unique<tessora::test::DeviceBlocks>(*host, 0, kHostOutputs, kHostFrames);
        BBank& multi = *instrument->GetBank();
        multi.masterTempo = static_cast<std::int32_t>(kMultiTempo * 1000.0f);
        ASSERT_EQ(multi.NewProgram(0), BBank::Result::ok);
        program = instrument->GetProgram(0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        if (program != nullptr)
            for (BZone* zone : program->zones)
                zone->SetSampleRef(nullptr);
        host->deInit(); // deletes the instrument
        blocks.reset();
        host.reset();
        m_saved.Restore();
    }

    // Group 0 follows the tempo with all three kinds of object: a sine LFO at one cycle a beat,
    // a time machine playing its 500 ms zone in one beat, and a Swirlo in the insert chain.
    void followTheTempoEverywhere()
    {
        BGroup& group = *program->GetGroup(0);
        BParInternalMod* lfo = group.intMods.Create(0);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->targetList.count = 1;
        lfo->targetList.targets[0].targetId = kVolumeTarget;
        lfo->lfoFreqNote.synchronised = true;
        lfo->lfoFreqNote.beatsPerUnit = 1.0f;
        lfo->lfoFrequency = 1.0f;

        sample = std::make_unique<BSample>(BFileName("ref.wav", false));
        const std::vector<float> silence(22050, 0.0f);
        ASSERT_TRUE(sample->SetAudioF32(silence.data(), 22050, 1, 44100));
        const int z = program->AddZone(0, nullptr);
        ASSERT_GE(z, 0);
        program->GetZone(z)->SetSampleRef(sample.get());
        BParSrcMode& src = group.srcMode;
        src.mode = BParSrcMode::srcTimeMachine;
        src.speedNote.setNoteValue2(9, src.speed); // one beat
        src.speed = 1.0f;
        src.speedNote.lower = 0.25f;
        src.speedNote.upper = 4.0f;

        BParFX* swirlo = program->GetMainBus()->fxParams.Create(0);
        ASSERT_NE(swirlo, nullptr);
        swirlo->effectType = BParFX::typeSwirlo;
        float count = 1.0f;
        swirlo->swirlo.noteValue_rate.setNoteValue2(11, count);
        swirlo->swirlo.swirlo_rate = count;

        group.UpdateTemplates(true, false, false, true);
        program->GetMainBus()->UpdateTemplatesFX(true, false, true, -1, false);
    }

    // The tempo each kind of object was last set up for, worked back from its setting.
    float lfoTempo()
    {
        auto* lfo = dynamic_cast<BLfoBase*>(program->GetGroup(0)->modTemplates[0].object);
        return lfo != nullptr ? static_cast<float>(lfo->phaseIncrement * lfo->GetSampleRate() * 60.0) : -1.0f;
    }
    float machineTempo()
    {
        auto* machine = dynamic_cast<BMachineBase*>(program->GetGroup(0)->sourceTemplate.object);
        return machine != nullptr ? machine->speed / 0.5f * 60.0f : -1.0f; // 0.5 s a beat at 120
    }
    float effectTempo()
    {
        auto* swirlo = dynamic_cast<BEffectSwirlo*>(program->GetMainBus()->templateObjects[0].object);
        return swirlo != nullptr ? static_cast<float>(swirlo->GetCore().bpm()) : -1.0f;
    }

    // Device blocks on a thread of their own, the external tempo set before each.
    void deviceBlocks(int count, const std::function<float(int)>& tempoOfBlock)
    {
        std::thread device([&] {
            for (int b = 0; b < count; ++b) {
                host->getMasterClock()->setTempo(tempoOfBlock(b));
                blocks->process(kHostFrames);
            }
        });
        device.join();
    }

    std::unique_ptr<OV::AB::InterfaceQSA> host;
    std::unique_ptr<tessora::test::DeviceBlocks> blocks;
    BInstrument* instrument = nullptr; // owned by the host interface
    BProgram* program = nullptr;
    std::unique_ptr<BSample> sample;

private:
    tessora::test::SettingsRestorer m_saved;
};

} // namespace

// Before the host reports a tempo everything is built at the multi's; once the external tempo
// arrives, the rebuild it brings gives the modulator, the machine and the effect that tempo alike.
TEST_F(SongTempoFromTheHostTest, MachinesModulatorsAndEffectsFollowTheExternalTempoAlike)
{
    followTheTempoEverywhere();
    EXPECT_NEAR(lfoTempo(), kMultiTempo, 1e-3f);
    EXPECT_NEAR(machineTempo(), kMultiTempo, 1e-3f);
    EXPECT_NEAR(effectTempo(), kMultiTempo, 1e-3f);

    deviceBlocks(2, [](int) { return kExternalTempo; });
    EXPECT_EQ(instrument->songTempo.load(), kExternalTempo);
    EXPECT_NEAR(lfoTempo(), kExternalTempo, 1e-3f) << "the modulator";
    EXPECT_NEAR(machineTempo(), kExternalTempo, 1e-3f) << "the machine";
    EXPECT_NEAR(effectTempo(), kExternalTempo, 1e-3f) << "the effect";
    EXPECT_EQ(instrument->IO_GetMasterTempo(), kExternalTempo) << "what the editors and dispatchers read";
}

// The device thread moves the tempo every block while the control thread sets up objects from
// it, as a rebuild does (under ThreadSanitizer: no race on the tempo).
TEST_F(SongTempoFromTheHostTest, ControlSideSetUpsReadTheTempoTheDeviceThreadWrites)
{
    BParInternalMod par;
    par.kind = BParInternalMod::kindLFO;
    par.lfoFreqNote.synchronised = true;
    par.lfoFreqNote.beatsPerUnit = 1.0f;
    par.lfoFrequency = 1.0f;
    BLfoSine lfo;
    lfo.Initialize(44100.0f * 0.03125f);
    std::atomic<bool> done{false};
    std::thread control([&] {
        while (!done.load()) {
            program->GetGroup(0)->SetParLFO(par, &lfo);
            const float tempo = static_cast<float>(lfo.phaseIncrement * lfo.GetSampleRate() * 60.0);
            EXPECT_TRUE(std::fabs(tempo - 100.0f) < 1e-3f || std::fabs(tempo - 140.0f) < 1e-3f ||
                        std::fabs(tempo - kMultiTempo) < 1e-3f)
                << tempo;
        }
    });
    deviceBlocks(64, [](int b) { return b % 2 == 0 ? 100.0f : 140.0f; });
    done = true;
    control.join();
    EXPECT_EQ(instrument->songTempo.load(), 140.0f);
}
