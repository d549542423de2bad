// A multi and an instrument built in memory with something in every kind of chunk (groups,
// zones on samples with loops, effects in every chain, modulators with targets, start criteria,
// dynamics, scripts, buses, bindings, morph layers, voice limits, a bank slot, multi scripts and
// outputs) are saved, loaded and saved again: the second save's chunk tree is byte for byte the
// first one's.
#include "Engine/Dyx/BDyxMorphGroup.h"
#include "Engine/Dyx/BDyxMorphMap.h"
#include "Engine/Model/BInsertBus.h"
#include "Engine/Parameters/BParExternalMod.h"
#include "Engine/Parameters/BParFX.h"
#include "Engine/Parameters/BParInternalMod.h"

#include "PatchSaveFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using tessora::test::readSaved;

// A parameter of the instrument itself, which a user binding may address.
constexpr BParTag kInstrumentTag = static_cast<BParTag>(3);

class PatchRoundTripTest : public tessora::test::PatchSaveTest {
protected:
    void SetUpInstrument() override
    {
        PatchSaveTest::SetUpInstrument();
        fillInstrument(0);

        BBank& multi = *engine->GetBank();
        multi.masterTempo = 128000;
        multi.uiInfo.showMultiScript = true;
        multi.scriptPars[2].source = "on init\nend on";
        multi.outputConfiguration.partitions[1].SetName("monitor");
        multi.midiChannels[0] = 3;
        multi.auxSendLevels[0][2] = 0.75f;
        ASSERT_EQ(engine->IO_InsertFXMaster(0, 0, BParFX::typeLimiter), BEngine::kOk);

        // Slot 2: a bank of two instruments.
        ASSERT_EQ(multi.NewProgramContainer(2), BBank::Result::ok);
        multi.slots[2]->name = "keys";
        multi.slots[2]->volume = 0.3f;
        ASSERT_EQ(multi.NewProgram(2 * 128), BBank::Result::ok);
        ASSERT_EQ(multi.NewProgram(2 * 128 + 1), BBank::Result::ok);
        addZone(2 * 128, 0, 70, wave("d.wav", 50));
        addZone(2 * 128 + 1, 0, 72, wave("a.wav", 300));
        engine->GetProgram(2 * 128 + 1)->name = "second";
        for (int position : {0, 1})
            engine->GetProgram(2 * 128 + position)->loadingFlags = 0x20;
    }

    void fillInstrument(int programIdx)
    {
        BProgram& p = *engine->GetProgram(programIdx);
        p.volume = 0.25f;
        p.transpose = -3;
        p.instrumentAuthor = "Someone";
        p.instrumentURL = "https://example.org";
        p.catIconIdx = 4;
        p.snapshotFolderName = "Felt";
        p.quickBrowse.value = 99;
        p.voiceLimits[5].name = "Hats";
        p.voiceLimits[5].maxNumVoices = 3;
        p.insertBuses[2]->name = "Reverb bus";
        p.insertBuses[2]->volume = 0.5f;
        p.scriptPars[1].source = "on init\nend on";
        // Library ids in memory are in their hexadecimal form, which the flag states.
        p.loadingFlags = 0x20;

        BDyxMorphGroup layer;
        layer.id = 3;
        layer.name = "Layer";
        p.morphGroups.push_back(layer);
        BDyxMorphMap map;
        map.type = BDyxMorphMap::typeAutomation;
        map.id = 8;
        map.name = "Map";
        map.morphGroups[0] = 3;
        p.morphMaps.push_back(std::move(map));

        ASSERT_TRUE(p.automation.Resize(1));
        p.automation[0].adress = 17;
        p.automation[0].parTag = kInstrumentTag;
        p.automation[0].groupIdx = -1;

        ASSERT_EQ(engine->IO_InsertFXGroup(programIdx, 0, BParFX::typeCompressor, 0, 0), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXGroup(programIdx, 1, BParFX::typeFilter, 0, 1), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertFXBus(programIdx, 0, BParFX::typeSaturation, 0, 3), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertIFXProgram(programIdx, 0, BParFX::typeDistortion, 0), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertMFXProgram(programIdx, 1, BParFX::typeLimiter, 0), BEngine::kOk);
        ASSERT_EQ(engine->IO_InsertSFXProgram(programIdx, 0, BParFX::typeDelay), BEngine::kOk);

        BGroup& group = *p.GetGroup(0);
        group.startCriteria[1].mode = 1;
        group.startCriteria[1].keyLow = 48;
        group.startCriteria[1].keyHigh = 59;
        group.dynamics.values[0] = 0.25f;
        group.srcMode.speed = 0.5f;
        BParInternalMod* lfo = group.intMods.Create(0);
        ASSERT_NE(lfo, nullptr);
        lfo->kind = BParInternalMod::kindLFO;
        lfo->targetList.count = 1;
        lfo->targetList.targets[0].targetId = BModTargetBase::targetVolume;
        lfo->targetList.SetTargetName(0, "Volume");
        BParInternalMod* envelope = group.intMods.Create(1);
        ASSERT_NE(envelope, nullptr);
        envelope->kind = BParInternalMod::kindEnvelope;
        envelope->envType = BParInternalMod::envAHDSR;
        envelope->env.envAHDSR.attack = 20.0f;
        envelope->targetList.count = 1;
        envelope->targetList.targets[0].targetId = BModTargetBase::targetVolume;
        BParExternalMod* wheel = group.extMods.Create(5);
        ASSERT_NE(wheel, nullptr);
        wheel->kind = BParExternalMod::kindExternal;
        wheel->source = BExternalModSource::midiController;
        wheel->ccNumber = 1;
        wheel->targetList.count = 1;
        wheel->targetList.targets[0].targetId = BModTargetBase::targetVolume;
        // As the editor's commands leave them: class ids handed out, the templates rebuilt
        // (which marks the targets' default intensities applied), the lowest on-key start
        // criterion the instrument's starting key switch.
        lfo->classId = 0;
        envelope->classId = 1;
        wheel->classId = 2;
        group.UpdateTemplates(true, false, false, true);
        p.defaultKeyKeySwitch = 48;

        BZone& zone = *p.GetZone(0);
        BLoop& loop = *zone.GetLoop(0);
        loop.SetLoopMode(BLoop::eLoopUntilRelease);
        loop.loopStart = 10;
        loop.loopLength = 100;
        loop.xfadeLength = 8;
        zone.rootKey = 59;
    }

    // Saves, loads the file back into the same place, saves again: both chunk trees.
    std::pair<std::string, std::string> roundTrip(int slot, const std::string& name)
    {
        fs::create_directories(dir / "one");
        fs::create_directories(dir / "two");
        EXPECT_EQ(save(slot, dir / "one" / name), 0);
        const tessora::test::SavedPatch first = readSaved(*engine, dir / "one" / name);
        EXPECT_TRUE(first.valid);
        if (slot >= 0) {
            EXPECT_EQ(engine->GetBank()->RemoveProgram(slot * 128), BBank::Result::ok);
        }
        EXPECT_EQ(load(slot < 0 ? -1 : slot * 128, dir / "one" / name), BEngine::kLoadOk);
        EXPECT_EQ(save(slot, dir / "two" / name), 0);
        const tessora::test::SavedPatch second = readSaved(*engine, dir / "two" / name);
        EXPECT_TRUE(second.valid);
        EXPECT_TRUE(shown.empty());
        return {first.chunk, second.chunk};
    }
};

TEST_F(PatchRoundTripTest, InstrumentSavesAgainByteForByte)
{
    const auto [first, second] = roundTrip(0, "felt.oti");
    ASSERT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == second) << "sizes " << first.size() << " and " << second.size();
    // What came back is what was built.
    const BProgram& p = *engine->GetProgram(0);
    EXPECT_EQ(p.GetNumZones(), 3);
    EXPECT_EQ(p.GetNumGroups(), 2);
    EXPECT_EQ(p.morphGroups.size(), 1u);
    EXPECT_EQ(p.insertBuses[2]->name, "Reverb bus");
    EXPECT_EQ(p.GetZone(0)->loops.loops[0].loopLength, 100);
    EXPECT_NE(p.GetGroup(0)->intMods[1], nullptr);
}

TEST_F(PatchRoundTripTest, MultiSavesAgainByteForByte)
{
    const auto [first, second] = roundTrip(-1, "live.otm");
    ASSERT_GT(first.size(), 1000u);
    EXPECT_TRUE(first == second) << "sizes " << first.size() << " and " << second.size();
    EXPECT_EQ(engine->GetBank()->slots[2]->name, "keys");
    EXPECT_EQ(engine->GetProgram(2 * 128 + 1)->name, "second");
    EXPECT_STREQ(engine->GetBank()->scriptPars[2].source.c_str(), "on init\nend on");
}

// The writers are tuned for speed; none of that may change a byte of what a save stores. Sample
// file times and the multi's master settings are fixed so the trees are the same on every run;
// the fingerprints (FNV-1a over the preset-chunk bytes) were taken from the writers before that
// work, and taken again once a send effect inserted by command starts with its dry level at 0
// (the only change: with the old dry level the old fingerprints come back). To retake them, run
// this test and copy the values it reports.
TEST_F(PatchRoundTripTest, SavedTreesKeepTheirBytes)
{
    auto fingerprint = [](const std::string& bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        return hash;
    };
    for (int slot : {0, 2})
        for (std::int16_t position : engine->GetContainer(slot)->programList)
            if (BProgram* p = engine->GetContainer(slot)->GetProgram(position))
                for (int z = 0; z < p->GetNumZones(); ++z)
                    p->GetZone(z)->GetSample()->fileTime = 1700000000;
    // The multi's master settings start from options that other tests may leave changed.
    engine->GetBank()->masterVolume = 0.0f;
    engine->GetBank()->masterTune = 1.0f;
    struct Case {
        int slot;
        const char* name;
        std::size_t size;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {0, "felt.oti", 8121, 9724770438633215607ull},
        {-1, "live.otm", 19522, 9019267160751184988ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(save(c.slot, dir / c.name), 0);
        const tessora::test::SavedPatch saved = readSaved(*engine, dir / c.name);
        ASSERT_TRUE(saved.valid);
        EXPECT_EQ(saved.chunk.size(), c.size);
        EXPECT_EQ(fingerprint(saved.chunk), c.hash);
    }
}

} // namespace
