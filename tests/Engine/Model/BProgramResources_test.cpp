/*
 * Exercises the parts of an instrument that sit beside its sound settings: keyboard, MIDI buffer,
 * script slots, controller groups, uuid, resource watcher and the samples of its zones. A fresh
 * program is checked for its defaults, then filled with other values and passed through
 * ResetParameters, which clears the settings but leaves the owned objects in place. The loader
 * tests share static state, namely the sample pool, its lock, the loading queue and the wake
 * event, so each one puts back what it created before it ends. The last test builds and destroys a
 * program of its own.
 */
#include "Engine/Model/BProgram.h"

#include "Core/BContentResManager.h"
#include "Core/BMidiObject.h"
#include "Engine/Samples/BBackgroundLoader.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Support/BPoolNew.h"
#include "Engine/EngineCore/BResourceMonitor.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Model/BZone.h"
#include "Engine/Script/BScriptParser.h"
#include "../EngineTestFixture.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

class BProgramResourcesTest : public tessora::test::DetachedProgramTest<5> {
protected:
    // Adds a zone to group 0 by hand. The zone list and the group's zoneCount are raised together,
    // since both describe the same zones. The program owns the zone from here on, so no test frees
    // it.
    BZone* addZone()
    {
        BZone* zone = BPoolNew<BZone>();
        zone->groupIdx = 0;
        program->zones.push_back(zone);
        ++program->GetGroup(0)->zoneCount;
        return zone;
    }
};

TEST_F(BProgramResourcesTest, ANewInstrumentHasItsKeyboardMidiObjectScriptSlotsAndResourceObjects)
{
    EXPECT_EQ(program->keyboardUI.GetProgram(), program);
    ASSERT_NE(program->keyboardUI.getKey(0), nullptr);
    // Keys run from 0 to 127. An index on either side, 128 or -1, gives null instead of a
    // neighbouring key.
    EXPECT_NE(program->keyboardUI.getKey(127), nullptr);
    EXPECT_EQ(program->keyboardUI.getKey(128), nullptr);
    EXPECT_EQ(program->keyboardUI.getKey(-1), nullptr);

    ASSERT_NE(program->midiObject, nullptr);
    EXPECT_EQ(program->midiObject->GetPool(), BPoolMem::globalPoolMem);
    EXPECT_EQ(program->midiObject->getNumSlots(), 0);

    ASSERT_NE(program->resourceMonitor, nullptr);
    ASSERT_NE(program->getContentResManager(), nullptr);
    EXPECT_TRUE(program->getContentResManager()->getResourceBasePaths().empty());
    EXPECT_FALSE(program->resourceMonitor->IsWatching());

    for (const BParScript& slot : program->scriptPars) {
        EXPECT_EQ(slot.version, 96);
        EXPECT_FALSE(slot.bypass);
        // A new slot is marked for compiling although it has no source yet.
        EXPECT_TRUE(slot.recompile);
        EXPECT_TRUE(slot.exportPersistentValues);
        EXPECT_FALSE(slot.source.HasText());
    }
    EXPECT_TRUE(program->controllerGroups.empty());
    EXPECT_EQ(program->itemUuid, nullptr);

    EXPECT_EQ(program->snapshot.GetProgram(), program);
    // The second program exists only to show that snapshot ids differ between instruments. The
    // test created it, so the test destroys it.
    BProgram* second = BProgram::Create(nullptr, nullptr, 6);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->snapshot.GetId(), program->snapshot.GetId());
    BProgram::Destroy(second);
}

TEST_F(BProgramResourcesTest, ResetClearsScriptSlotsControllerGroupsAndUuidButKeepsWhatItMust)
{
    // This reference is used again after the reset, so the test relies on the slots being cleared
    // in place and not moved.
    BParScript& slot = program->scriptPars[1];
    slot.source = "on init\nend on";
    slot.password = "pw";
    slot.description = "d";
    slot.textFileName = "f.txt";
    slot.passwordHash = {1, 2, 3};
    slot.persistentVariables.emplace_back("kept");
    // Every value set here differs from its default. With a default left in place, the checks
    // below would pass even if the reset skipped that field.
    slot.bypass = slot.touchedButNotApplied = slot.sourceEditorOpen = slot.samePassword = true;
    slot.recompile = false;
    slot.version = 80;
    program->controllerGroups.appendGroup(OV::SOUND::ControllerGroupAssignments("g"))
        .appendAssignment({"cc1", 1.0f, 0.0f, 0, 1});
    program->itemUuid = std::make_unique<OV::SOUND::ItemUuid>();
    const std::uint8_t image[] = {'M', 'T', 'h', 'd'};
    // Only the size of the image matters here: the 4 slots set now must still be reported after
    // the reset.
    ASSERT_TRUE(program->midiObject->resizeBuffer(nullptr, static_cast<int>(sizeof image), false));

    program->ResetParameters();

    EXPECT_FALSE(slot.source.HasText());
    EXPECT_FALSE(slot.password.HasText());
    EXPECT_FALSE(slot.description.HasText());
    EXPECT_FALSE(slot.textFileName.HasText());
    EXPECT_TRUE(slot.passwordHash.empty());
    EXPECT_FALSE(slot.bypass || slot.touchedButNotApplied || slot.sourceEditorOpen || slot.samePassword);
    EXPECT_TRUE(slot.recompile);
    EXPECT_EQ(slot.version, 96);
    // The persistent variables are the one part of the slot that outlives the reset. The size is
    // asserted first because the next line indexes the vector.
    ASSERT_EQ(slot.persistentVariables.size(), 1u);
    EXPECT_STREQ(slot.persistentVariables[0].c_str(), "kept");
    EXPECT_TRUE(program->controllerGroups.empty());
    EXPECT_EQ(program->itemUuid, nullptr);
    // The MIDI buffer and the resource objects belong to the instrument, not to its settings.
    EXPECT_EQ(program->midiObject->getNumSlots(), static_cast<int>(sizeof image));
    EXPECT_NE(program->resourceMonitor, nullptr);
    EXPECT_NE(program->getContentResManager(), nullptr);
}

TEST_F(BProgramResourcesTest, ScriptSetupResetsTheSlotsOfExistingParsersUnlessKept)
{
    ASSERT_TRUE(program->SetScriptParser(2, new BScriptParser(nullptr)));
    program->scriptPars[2].bypass = true;
    program->scriptPars[3].bypass = true; // no parser: never reset here

    // The keeping call has to come first: the resetting call clears the very flag that this check
    // looks for.
    program->SetupScriptParser(true);
    EXPECT_TRUE(program->scriptPars[2].bypass);
    program->SetupScriptParser(false);
    EXPECT_FALSE(program->scriptPars[2].bypass);
    EXPECT_TRUE(program->scriptPars[3].bypass);
}

// The reset reorders the queue before the zones go; the samples that only its zones used leave
// the queue with them (none is left dangling), another instrument's sample stays queued.
TEST_F(BProgramResourcesTest, ResetTakesItsSamplesOutOfTheBackgroundQueueAndWakesTheLoader)
{
    // No file is written under these names; the test needs only the pool entries, not any audio.
    tessora::test::TempDir dir;
    auto acquire = [&](const char* name) {
        return BSamplePool::AcquireSample(tessora::test::pathOf(dir.path() / name));
    };
    BSample* other = acquire("other.wav");
    std::vector<BSample*> mine;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        BSample* sample = acquire(name);
        BZone* zone = addZone();
        {
            // Attaching happens under the pool's write lock. The inner scope gives the lock up
            // again before the next AcquireSample.
            OV::GP::AutoLock<OV::GP::ReadWriteLock> lock(BSamplePool::poolLock,
                                                         OV::GP::AutoLock<OV::GP::ReadWriteLock>::Kind::Write);
            BSamplePool::AttachSample(*zone, sample->GetSamplePoolItem(), nullptr);
        }
        mine.push_back(sample);
    }
    {
        OV::GP::AutoLock<OV::GP::ReadWriteLock> lock(BSamplePool::poolLock, OV::GP::AutoLock<OV::GP::ReadWriteLock>::Kind::Write);
        // The foreign sample sits between two of this program's, so the reset has to unlink both
        // the head and the tail of the queue. The sample mine[1] is attached but never queued,
        // which covers a zone whose sample has no queue entry.
        BBackgroundLoader::sampleLoadingQueue.pushBack(mine[2]->GetSamplePoolItem());
        BBackgroundLoader::sampleLoadingQueue.pushBack(other->GetSamplePoolItem());
        BBackgroundLoader::sampleLoadingQueue.pushBack(mine[0]->GetSamplePoolItem());
    }
    ASSERT_TRUE(BBackgroundLoader::triggerBGL.create());
    // Uses up any signal left on the event, so that the successful wait after the reset can only
    // come from the reset itself. The loop ends because a successful wait consumes the signal.
    while (BBackgroundLoader::triggerBGL.wait(0)) {
    }

    // The pointers in mine must not be followed after this call, because their samples leave the
    // pool with the zones.
    program->ResetParameters();

    EXPECT_EQ(BBackgroundLoader::sampleLoadingQueue.size, 1);
    EXPECT_EQ(BBackgroundLoader::sampleLoadingQueue.first, other->GetSamplePoolItem());
    EXPECT_EQ(BBackgroundLoader::sampleLoadingQueue.last, other->GetSamplePoolItem());
    // Four samples were acquired and three went with their zones, which leaves the foreign one.
    EXPECT_EQ(BSamplePool::GetNumSamples(), 1);
    EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), 0);
    EXPECT_TRUE(BBackgroundLoader::triggerBGL.wait(0));
    BBackgroundLoader::triggerBGL.destroy();
    // The queue still points at the foreign sample's pool item, so it is emptied before that
    // sample is released.
    BBackgroundLoader::CleanBackgroundLoadingQueue();
    BSamplePool::ReleaseSample(other);
}

TEST_F(BProgramResourcesTest, ANestedSuspensionWakesTheLoaderOnlyAtTheEnd)
{
    ASSERT_TRUE(BBackgroundLoader::triggerBGL.create());
    {
        BBackgroundLoader::AutoSuspendBGL outer;
        // The reset suspends and resumes loading inside the outer suspension. The counter
        // therefore comes back to 1, not 0, and no wake is sent until the outer scope ends.
        program->ResetParameters();
        EXPECT_EQ(BBackgroundLoader::backgroundLoadingSuspended.load(), 1);
        EXPECT_FALSE(BBackgroundLoader::triggerBGL.wait(0));
    }
    EXPECT_TRUE(BBackgroundLoader::triggerBGL.wait(0));
    BBackgroundLoader::triggerBGL.destroy();
}

TEST_F(BProgramResourcesTest, DestructionReleasesEverythingItOwns)
{
    // Run under the sanitizer build: a leak of any of these fails the suite.
    tessora::test::TempDir dir;
    std::filesystem::create_directories(dir / "Resources");
    BProgram* loaded = BProgram::Create(nullptr, nullptr, 7);
    ASSERT_NE(loaded, nullptr);
    const std::vector<std::uint8_t> image(4096, 0x42);
    ASSERT_TRUE(loaded->midiObject->resizeBuffer(nullptr, static_cast<int>(image.size()), false));
    BFileName folder;
    folder.FromOSPathUnicode((dir.str() + "/Resources/").c_str(), BFileName::kStylePosix);
    // The watch is left running on purpose, so that Destroy has to end it together with freeing
    // the buffers, script data, uuid and groups.
    loaded->resourceMonitor->updateMonitor(7, folder);
    EXPECT_TRUE(loaded->resourceMonitor->IsWatching());
    loaded->scriptPars[0].source = "on init\nend on";
    loaded->scriptPars[0].persistentVariables.emplace_back("v");
    loaded->itemUuid = std::make_unique<OV::SOUND::ItemUuid>();
    loaded->controllerGroups.appendGroup(OV::SOUND::ControllerGroupAssignments("g"))
        .appendAssignment({"cc7", 1.0f, 0.0f, 0, 7});
    BProgram::Destroy(loaded);
}

} // namespace
