/*
 * Saves single instruments to files, loads them back and walks the undo history, checking each
 * time what the engine holds afterwards. One helper fills an instrument with recognisable contents
 * and a second one checks for them, so a test can save, edit, load and compare in a few lines.
 * Damaged files are made by cutting or patching a good file, or by writing the preset chunk by
 * hand, and a load that fails must leave the same instrument object in place. The undo tests build
 * on the same fixture, but need the undo buffer initialized in a temporary home first.
 */
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BGlueInfo.h"
#include "Core/BOptions.h"
#include "Core/BUndoBuffer.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Repository.h"
#include "OVSound/RepositoryFactory.h"
#include "gp/Message.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tessora::test::pathOf;

// Slot 0 holds instrument 0; slot 1 is a bank of instruments 128 and 129. Zones get their
// samples from WAVE files in a temporary folder; files are real files there.
class SingleProgramTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The item factory is shared by the whole process, so the current one is kept here and put
        // back in the teardown.
        m_factory = OV::SOUND::ItemFactory::getInstance();
        OV::SOUND::ItemFactory::setInstance(OVSItemFactory::getInstance());
        // Every message is answered at once with its default button, so a load that reports an
        // error cannot stop the test run waiting for an answer.
        OV::GP::Message::s_showMessageFunctor = [](OV::GP::CharSequence<char>, OV::GP::Message::eType,
                                                   OV::GP::Message::eButton def, OV::GP::Message::eIcon,
                                                   const char*) { return def; };
        // With background loading off, the samples are in place when a load returns, and
        // expectFilled can look at them straight away.
        settings.Set(BOptions::loadSamplesInBackground, false);
        bank = engine->GetBank();
        // Slot 1 needs its container before indices 128 and 129, its first two places, can be
        // filled.
        ASSERT_EQ(bank->NewProgramContainer(1), BBank::Result::ok);
        ASSERT_EQ(bank->NewProgram(128), BBank::Result::ok);
        ASSERT_EQ(bank->NewProgram(129), BBank::Result::ok);
    }
    void TearDownInstrument() override
    {
        // The samples are released zone by zone while the instruments still exist. An index may
        // have no instrument, hence the null check.
        for (int index : {0, 128, 129})
            if (BProgram* p = engine->GetProgram(index))
                for (BZone* zone : p->zones)
                    BSamplePool::ClearSample(*zone);
        OV::GP::Message::s_showMessageFunctor = nullptr;
        OV::SOUND::ItemFactory::setInstance(m_factory);
    }

    // Only builds a name inside the temporary folder, so it also serves for files that must not
    // exist. The wave helper below really writes one.
    BFileName path(const std::string& name) const { return pathOf(dir / name); }
    BFileName wave(const std::string& name) { return pathOf(dir.write(name, tessora::test::monoWave16(256))); }

    // An instrument worth restoring: a name, a second group, a zone with a sample in it, sound
    // info, an item uuid and the changed mark set.
    BProgram& fill(int programIdx, const std::string& name)
    {
        // The index must already hold an instrument, as the result is dereferenced without a
        // check.
        BProgram& p = *engine->GetProgram(programIdx);
        p.name = name;
        p.soundInfo.m_strName = name + " info";
        EXPECT_GE(p.AddGroup(-1, nullptr, false), 0);
        // The zone goes into the group just added, the last one. With the default group before it
        // that is index 1, the value expectFilled asks for.
        const int z = p.AddZone(p.GetNumGroups() - 1, nullptr);
        BZone* zone = p.GetZone(z);
        zone->lowKey = zone->highKey = 60;
        zone->lowVelocity = 1;
        zone->highVelocity = 127;
        // The WAVE file is named after the instrument, so "Lead" plays Lead.wav and the check can
        // recognise the sample by its file name.
        EXPECT_EQ(engine->SetSample(programIdx, z, wave(name + ".wav"), false, false, nullptr, nullptr, true),
                  BEngine::kOk);
        p.itemUuid = std::make_unique<OV::SOUND::ItemUuid>(OV::SOUND::ItemUuid::random());
        p.changed = true;
        return p;
    }
    // The counterpart of fill: group count, key and names here must change together with the
    // values set there. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void expectFilled(const BProgram& p, const std::string& name)
    {
        EXPECT_EQ(p.name, name);
        EXPECT_EQ(p.soundInfo.m_strName, name + " info");
        EXPECT_EQ(p.GetNumGroups(), 2);
        ASSERT_EQ(p.GetNumZones(), 1);
        const BZone* zone = p.GetZone(0);
        EXPECT_EQ(zone->groupIdx, 1);
        EXPECT_EQ(zone->lowKey, 60);
        // A zone can come back without its sample, so the pointer is checked before the file name
        // is read through it.
        ASSERT_NE(zone->sample, nullptr);
        EXPECT_EQ(tessora::test::textOf(zone->sample->fileName.GetFileNameWithoutPath()), name + ".wav");
    }

    static std::vector<char> bytesOf(const fs::path& file)
    {
        // A file that cannot be opened gives an empty vector and no error, so callers check the
        // size before relying on the bytes.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void writeBytes(const std::string& name, const std::vector<char>& bytes) const
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A single-instrument file whose preset chunk holds what `write` writes.
    void writeChunkFile(const std::string& name, const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& write)
    {
        OV::SOUND::Repository repository;
        // The repository takes ownership of the preset. The raw pointer is good for as long as the
        // repository lives, which is to the end of this function.
        auto* preset = static_cast<BOVSoundPreset*>(repository.getRootItem()->appendChild(std::make_unique<BOVSoundPreset>()));
        ASSERT_NE(preset, nullptr);
        OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
        ASSERT_NE(chunk, nullptr);
        OV::GP::Stream* stream = chunk->getWriteAccess(false);
        ASSERT_NE(stream, nullptr);
        SER::WriteContext context(engine.get(), BFileName(), 0, 0, 0);
        // The callback decides everything in the chunk, including the file-name table. A callback
        // that does not call StoreFNTable produces a file without one.
        write(*stream, context);
        // Write access is handed back before the save, so the repository stores a finished chunk.
        chunk->releaseWriteAccess();
        ASSERT_TRUE(static_cast<bool>(repository.save(path(name).ToGPFileName())));
    }
    // The chunk data of a saved file, changed by `edit` and written back as another file.
    void rewriteChunk(const std::string& from, const std::string& to, const std::function<void(std::vector<std::uint8_t>&)>& edit)
    {
        OV::SOUND::Repository repository;
        ASSERT_TRUE(static_cast<bool>(repository.load(path(from).ToGPFileName())));
        auto* preset = static_cast<BOVSoundPreset*>(
            OV::SOUND::Repository::findItem<BOVSoundPreset>(repository.getRootHandle()).getItem());
        ASSERT_NE(preset, nullptr);
        OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
        ASSERT_NE(chunk, nullptr);
        // Works on a copy of the chunk data, so the edit cannot disturb the loaded repository and
        // the bytes stay valid while the chunk is written anew.
        std::vector<std::uint8_t> data(chunk->getBinaryChunk(), chunk->getBinaryChunk() + chunk->getSize());
        // An ASSERT that fails inside the edit returns from the edit only. The data is then
        // written back as far as it was changed.
        edit(data);
        OV::GP::Stream* stream = chunk->getWriteAccess(false);
        ASSERT_NE(stream, nullptr);
        stream->writeRaw(data.data(), data.size());
        chunk->releaseWriteAccess();
        ASSERT_TRUE(static_cast<bool>(repository.save(path(to).ToGPFileName())));
    }

    tessora::test::TempDir dir;
    tessora::test::SettingsRestorer settings;
    BBank* bank = nullptr;

private:
    OV::SOUND::ItemFactory* m_factory = nullptr;
};

} // namespace

TEST_F(SingleProgramTest, SavedInstrumentComesBackInItsPlace)
{
    struct Case {
        const char* what;
        int programIdx;
    };
    // Index 0 is alone in its slot, while 129 shares slot 129 / 128 = 1 with 128. The second case
    // therefore shows whether a load stays within its own place.
    const Case cases[] = {{"the instrument of a slot", 0}, {"one instrument of a bank", 129}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BProgram& original = fill(c.programIdx, "Lead");
        // Copied by value, because the instrument is about to be loaded anew and its old uuid
        // object may not outlive that.
        const OV::SOUND::ItemUuid uuid = *original.itemUuid;
        ASSERT_EQ(engine->SaveSingleProgramSimple(c.programIdx, path("lead.oti")), 0);
        EXPECT_TRUE(original.changed) << "saving leaves the changed mark alone";

        // Edited after the save; the load puts the saved state back.
        original.name = "Edited";
        // Without its only zone the instrument would fail expectFilled, so the later check proves
        // that the load brought the zone back.
        ASSERT_TRUE(original.RemoveZone(0));
        const std::string neighbour = engine->GetProgram(128)->name = "Neighbour";

        ASSERT_EQ(engine->LoadSingleProgramSimple(c.programIdx, path("lead.oti")), 0);
        // Fetched again rather than read through the earlier reference, since a successful load
        // may put a new object at this index.
        const BProgram* loaded = engine->GetProgram(c.programIdx);
        ASSERT_NE(loaded, nullptr);
        expectFilled(*loaded, "Lead");
        ASSERT_TRUE(loaded->itemUuid);
        EXPECT_EQ(*loaded->itemUuid, uuid);
        EXPECT_EQ(loaded->programIdx, c.programIdx);
        if (c.programIdx != 128) {
            EXPECT_EQ(engine->GetProgram(128)->name, neighbour) << "the other instruments of the slot stay";
        }
        // The container index is the program index divided by 128: 0 gives slot 0 with one
        // instrument, 129 gives slot 1 with the two made in the setup. A load that appended
        // instead of replacing would raise these counts.
        EXPECT_EQ(engine->GetContainer(c.programIdx / 128)->programList.size(), c.programIdx == 0 ? 1u : 2u);
        EXPECT_FALSE(engine->IsLoadingPatch());
    }
}

TEST_F(SingleProgramTest, ChunkDataThatDoesNotStartWithAnInstrumentGivesAnEmptyOne)
{
    fill(0, "Lead");
    writeChunkFile("settings-first.oti", [&](OV::GP::Stream& stream, SER::WriteContext& context) {
        // The save settings come first and a complete instrument follows. The load still reports
        // success, but it does not search on for the instrument and ends up with one that has no
        // zones and no groups.
        SER::CHUNKED::Write(stream, engine->GetContainer(0)->saveSettings, context);
        SER::CHUNKED::Write(stream, *engine->GetProgram(0), context);
        context.StoreFNTable(stream);
    });
    ASSERT_EQ(engine->LoadSingleProgramSimple(0, path("settings-first.oti")), 0);
    const BProgram* loaded = engine->GetProgram(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetNumZones(), 0);
    EXPECT_EQ(loaded->GetNumGroups(), 0);
    EXPECT_NE(loaded->name, "Lead");
}

TEST_F(SingleProgramTest, FailedLoadLeavesTheInstrumentAsItWas)
{
    // This reference stays in use across all the failing loads below, which is valid only because
    // a failed load keeps the object.
    BProgram& original = fill(0, "Lead");
    ASSERT_EQ(engine->SaveSingleProgramSimple(0, path("lead.oti")), 0);
    const std::vector<char> whole = bytesOf(dir / "lead.oti");
    // More than 64 bytes keeps the four cuts apart. At 65 bytes they would fall at 8, 21, 32 and
    // 64.
    ASSERT_GT(whole.size(), 64u);
    writeBytes("text.oti", std::vector<char>{'n', 'o', ' ', 'c', 'o', 'n', 't', 'a', 'i', 'n', 'e', 'r'});
    for (std::size_t cut : {std::size_t{8}, whole.size() / 3, whole.size() / 2, whole.size() - 1})
        writeBytes("cut" + std::to_string(cut) + ".oti", std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    // The instrument body of a later program version, with everything else in place: the read
    // fails only once the instrument is being replaced.
    rewriteChunk("lead.oti", "future.oti", [](std::vector<std::uint8_t>& data) {
        // Only two bytes of the instrument chunk change and its length stays the same, so the file
        // and the chunk around the body still read normally.
        ASSERT_GT(data.size(), 9u);
        data[7] = 0xFF;
        data[8] = 0xFF;
    });
    // An instrument chunk whose body claims more than the data holds.
    rewriteChunk("lead.oti", "long.oti", [](std::vector<std::uint8_t>& data) {
        ASSERT_GT(data.size(), 6u);
        data[5] = 0x7F;
    });
    // The instrument is written whole, but the file-name table that normally follows is left out.
    writeChunkFile("no-table.oti", [&](OV::GP::Stream& stream, SER::WriteContext& context) {
        SER::CHUNKED::Write(stream, original, context);
    });

    // Serves as a probe: a successful load sets mute back to 0, so a 1 that survives shows the
    // slot was not touched.
    bank->slotFlags[0].mute = 1;
    std::vector<std::string> damaged = {"missing.oti", "text.oti", "future.oti", "long.oti", "no-table.oti"};
    for (std::size_t cut : {std::size_t{8}, whole.size() / 3, whole.size() / 2, whole.size() - 1})
        damaged.push_back("cut" + std::to_string(cut) + ".oti");
    for (const std::string& name : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine->LoadSingleProgramSimple(0, path(name)), -1);
        // Compares addresses, so a fresh object with equal contents would not pass. It also
        // justifies using original in the next line.
        EXPECT_EQ(engine->GetProgram(0), &original) << "the instrument object itself stays";
        expectFilled(original, "Lead");
        EXPECT_FALSE(engine->IsLoadingPatch());
        // A failed load has to lift its own suspension of the container, or the count would stay
        // above zero.
        EXPECT_EQ(engine->GetContainer(0)->suspendCount.load(), 0);
        EXPECT_EQ(bank->slotFlags[0].mute, 1) << "the slot is not prepared for a load that fails";
    }

    // An index without an instrument stays without one.
    for (const std::string name : {"future.oti", "long.oti"}) {
        SCOPED_TRACE(name);
        // Index 5 * 128 = 640 is the first place of slot 5, which is empty. A failure there must
        // not leave a half-made instrument or a container of another kind behind.
        EXPECT_EQ(engine->LoadSingleProgramSimple(5 * 128, path(name)), -1);
        EXPECT_EQ(engine->GetProgram(5 * 128), nullptr);
        EXPECT_EQ(engine->GetContainer(5)->kind, BProgramContainer::kEmpty);
    }
    // The file itself still loads: the slot starts unmuted, as after every load.
    EXPECT_EQ(engine->LoadSingleProgramSimple(0, path("lead.oti")), 0);
    EXPECT_EQ(bank->slotFlags[0].mute, 0);
    // Also into an empty slot.
    EXPECT_EQ(engine->LoadSingleProgramSimple(5 * 128, path("lead.oti")), 0);
    // The same slot that refused the damaged files takes the good one, so the failures left
    // nothing that blocks a later load.
    ASSERT_NE(engine->GetProgram(5 * 128), nullptr);
    expectFilled(*engine->GetProgram(5 * 128), "Lead");
}

TEST_F(SingleProgramTest, LoadsWhileTheAudioThreadPlays)
{
    fill(0, "Lead");
    ASSERT_EQ(engine->SaveSingleProgramSimple(0, path("lead.oti")), 0);
    // Comes before the audio thread starts, so the setup of the playing voices does not race with
    // it.
    PlayStereoFromEveryChannel();
    tessora::test::AudioThreadRunner audio(*engine);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Each round makes one load that replaces the instrument and one that fails, both while
        // blocks are being processed.
        ASSERT_EQ(engine->LoadSingleProgramSimple(0, path("lead.oti")), 0);
        EXPECT_EQ(engine->LoadSingleProgramSimple(0, path("missing.oti")), -1);
        // Waits until the audio thread has worked through blocks after the loads. Otherwise all
        // four rounds could finish before it ran at all.
        audio.AwaitBlocks(2);
    }
    // The thread is stopped before the contents are compared, so nothing else uses the instrument
    // during the check.
    audio.Stop();
    expectFilled(*engine->GetProgram(0), "Lead");
}

// ---- the undo history ------------------------------------------------------------------------

namespace {

// Undo needs its folder in the application-data folder of a temporary home. That folder is taken
// once per process: a run that already took another home skips these tests.
class UndoTest : public SingleProgramTest {
protected:
    void SetUpInstrument() override
    {
        SingleProgramTest::SetUpInstrument();
        std::string appData;
        BOptions::GetAppDataPath().ToOSPath(appData, 2);
        // Searching backwards from position 0 can match only at the start, so this tests whether
        // the path begins with the temporary home. The skip returns from here before the undo
        // buffer is initialized.
        if (appData.rfind(home.dir().str(), 0) != 0)
            GTEST_SKIP() << "the application-data folder lies outside this test's home";
        fs::create_directories(appData);
        // Undo has two switches, and both have to allow it: the user option and the build flag.
        settings.Set(BOptions::disableUndo, false);
        settings.Set(glueInfo.undoActive, true);
        BUndoBuffer::undoBuffer.Initialize();
        ASSERT_TRUE(BUndoBuffer::undoBuffer.IsInitialized());
    }
    void TearDownInstrument() override
    {
        // The undo buffer is closed before the base class takes the instruments apart.
        BUndoBuffer::undoBuffer.UnInitialize();
        SingleProgramTest::TearDownInstrument();
    }
    // Looks the instrument up on every call, because undo and redo may exchange the object at
    // index 0.
    std::string name() const { return engine->GetProgram(0)->name; }
    int position() const { return BUndoBuffer::undoBuffer.GetCurPos(0); }

    tessora::test::ScopedHome home;
};

} // namespace

TEST_F(UndoTest, UndoAndRedoWalkTheStoredStates)
{
    fill(0, "A");
    // Stores the starting state, named A, which position 0 refers to. It is not counted as an
    // entry: the two marks below make GetNumEntries 2, with B at position 1 and C at position 2.
    engine->InitUndoBuffer(0);
    engine->GetProgram(0)->name = "B";
    engine->IO_SetUndoMark(0, 11, 0, 0);
    engine->GetProgram(0)->name = "C";
    engine->IO_SetUndoMark(0, 12, 3, 4);
    ASSERT_EQ(BUndoBuffer::undoBuffer.GetNumEntries(0), 2);
    ASSERT_EQ(position(), 2);
    EXPECT_TRUE(engine->IO_ContainsChanges(0));

    struct Step {
        int step;
        bool restored;
        const char* name;
        int position;
    };
    // The position runs 2, 1, 0, 0, 2, 2, 0. A step past either end restores nothing and keeps
    // both name and position, and a step of 2 or -2 jumps straight over B.
    const Step steps[] = {
        {-1, true, "B", 1}, {-1, true, "A", 0}, {-1, false, "A", 0}, {2, true, "C", 2}, {1, false, "C", 2}, {-2, true, "A", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << s.step << " to " << s.name);
        EXPECT_EQ(engine->IO_Undo(0, s.step), s.restored);
        EXPECT_EQ(name(), s.name);
        EXPECT_EQ(position(), s.position);
        EXPECT_EQ(BUndoBuffer::undoBuffer.GetNumEntries(0), 2) << "restoring keeps the history";
    }
    // Only the name differed between the states, but each one holds the whole instrument, so the
    // zone and its sample must be back as well.
    expectFilled(*engine->GetProgram(0), "A");
    EXPECT_FALSE(BFile::PathExists(BUndoBuffer::GetTmpPatchFileName()));
}

TEST_F(UndoTest, DamagedStoredStateLeavesInstrumentAndPosition)
{
    fill(0, "A");
    engine->InitUndoBuffer(0);
    engine->GetProgram(0)->name = "B";
    engine->IO_SetUndoMark(0, 11, 0, 0);
    BProgram* current = engine->GetProgram(0);
    // The first stored state loses its end.
    std::string undoFile;
    BUndoBuffer::GetUBFileName(0).ToOSPath(undoFile, 2);
    // Entry 0 is the state stored by the mark, B. The starting state lies in front of it, in the
    // bytes before entry->offset.
    const BUndoBuffer::Entry* entry = BUndoBuffer::undoBuffer.GetEntry(0, 0);
    ASSERT_NE(entry, nullptr);
    std::vector<char> bytes = bytesOf(undoFile);
    // The mark's state is the last thing in the file, so the layout assumed by the loop below
    // holds.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(entry->offset + entry->length));
    // Zeroes the second half of the starting state. With an offset of 1000 that is bytes 500 to
    // 999. The file keeps its length, so the offset of entry 0 remains right.
    for (std::int32_t i = entry->offset / 2; i < entry->offset; ++i)
        bytes[static_cast<std::size_t>(i)] = 0;
    std::ofstream(undoFile, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    // From position 1 the step leads to the damaged starting state. The undo must fail without
    // replacing the object or moving the position.
    EXPECT_FALSE(engine->IO_Undo(0, -1));
    EXPECT_EQ(engine->GetProgram(0), current);
    EXPECT_EQ(name(), "B");
    EXPECT_EQ(position(), 1);
}

TEST_F(UndoTest, LoadStartsTheHistoryAfreshAndOffSwitchesStoreNothing)
{
    fill(0, "A");
    ASSERT_EQ(engine->SaveSingleProgramSimple(0, path("a.oti")), 0);
    engine->InitUndoBuffer(0);
    engine->IO_SetUndoMark(0, 11, 0, 0);
    ASSERT_EQ(BUndoBuffer::undoBuffer.GetNumEntries(0), 1);

    ASSERT_EQ(engine->LoadSingleProgramSimple(0, path("a.oti")), 0);
    // The load drops the entry made before it and begins again at position 0, so the undo below
    // has no earlier state to go to.
    EXPECT_EQ(BUndoBuffer::undoBuffer.GetNumEntries(0), 0);
    EXPECT_EQ(position(), 0);
    EXPECT_FALSE(engine->IO_Undo(0, -1));

    struct Off {
        const char* what;
        bool* setting;
        bool value;
    };
    // Each row turns undo off by one switch alone. The values differ because one setting disables
    // undo and the other enables it.
    const Off offs[] = {{"undo disabled in the options", &BOptions::disableUndo, true},
                        {"no undo in this build", &glueInfo.undoActive, false}};
    for (const Off& off : offs) {
        SCOPED_TRACE(off.what);
        // Lives for a single pass, so a row's switch is put back before the next row turns off the
        // other one.
        tessora::test::SettingsRestorer restore;
        restore.Set(*off.setting, off.value);
        engine->IO_SetUndoMark(0, 11, 0, 0);
        EXPECT_EQ(BUndoBuffer::undoBuffer.GetNumEntries(0), 0);
        EXPECT_TRUE(engine->IO_ContainsChanges(0)) << "the mark itself is set";
        EXPECT_FALSE(engine->IO_Undo(0, -1));
    }
}
