// Snapshot files on disk: save, load, metadata and delete; the failures that must leave the old
// file and the instrument as they were; the host preset (its instrument, packing, loading one
// handed back) and the controller pages the host is told about.
#include "Engine/EngineCore/BEngine.h"

#include "Core/BLibrary.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BSnapshot.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "Engine/StoredForms/BPreset.h"
#include "Engine/Support/BPoolNew.h"
#include "OVSound/PresetChunk.h"
#include "OVSound/RepositoryFactory.h"
#include "gp/MemoryStream.h"
#include "gp/Message.h"

#include "../EngineTestFixture.h"
#include "../HostDoubles.h"
#include "FileNameText.h"
#include "ItemFactoryScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tessora::test::pathOf;
using OV::GP::Message;

std::string ReadAll(const std::filesystem::path& file)
{
    // Binary mode keeps line ends as they are, which the byte-for-byte comparison of snapshot
    // files depends on.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A host that records what the engine sends. Both lists grow by one entry per call, so kinds[i]
// and sent[i] describe the same notification.
class PagesHost : public QuietInterface {
public:
    bool notifyMicroOPIHost(unsigned kind, void* data, unsigned long size) override
    {
        kinds.push_back(kind);
        const auto* bytes = static_cast<const unsigned char*>(data);
        // The bytes are copied, so a test can read them after the engine's buffer has gone. A null
        // pointer is stored as an empty vector, which keeps the lists in step.
        sent.push_back(data != nullptr ? std::vector<unsigned char>(bytes, bytes + size) : std::vector<unsigned char>());
        return true;
    }
    std::vector<unsigned> kinds;
    std::vector<std::vector<unsigned char>> sent;
};

class FakeLibrary : public BLibrary {
public:
    // Deliberately longer than the category the snapshot is expected to carry, so a plain copy of
    // the library name would be noticed.
    std::string getName() const override { return "Tessora Factory Library"; }
    BFileName getBasePath() const override { return BFileName(); }
    std::uint32_t getLibraryID() const override { return 0x1234; }
};

// Gives each test an instrument named "Keys" with two groups, at volumes 0.2 and 0.3, and an
// instrument file on disk. Messages are collected in a list, because several outcomes show up only
// there.
class SnapshotFileTest : public tessora::test::OneInstrumentEngineTest {
protected:
    void SetUpInstrument() override
    {
        // The handler captures this fixture, so the teardown has to remove it before the fixture
        // goes away.
        Message::s_showMessageFunctor = [this](OV::GP::CharSequence<char> text, Message::eType, Message::eButton def,
                                               Message::eIcon, const char*) {
            messages.emplace_back(text.data(), text.size());
            return def;
        };
        program->name = "Keys";
        // The default group and one more.
        program->groups.push_back(BPoolNew<BGroup>());
        ASSERT_EQ(program->GetNumGroups(), 2);
        // Group 0 gets 0.2 and group 1 gets 0.3. Different volumes reveal settings that were
        // loaded into the wrong group.
        for (int i = 0; i < 2; ++i)
            program->GetGroup(i)->volume = 0.2f + 0.1f * static_cast<float>(i);
        instrumentFile = temp / "Keys.oti";
        // Placeholder text, not an instrument. It makes the file exist, which is enough for saving
        // a snapshot but not for loading the instrument from it.
        std::ofstream(instrumentFile, std::ios::binary) << "saved";
        program->instrumentFileName = pathOf(instrumentFile);
    }
    void TearDownInstrument() override
    {
        // A test may have set a host that lives on its own stack, so the engine's pointer is
        // cleared here.
        engine->hostInterface = nullptr;
        Message::s_showMessageFunctor = nullptr;
    }

    BGroup& Group(int i) { return *program->GetGroup(i); }

    // A snapshot file whose snapshot chunk the caller writes (after the metadata, before the
    // file-name table), for contents this program never writes.
    void WriteSnapshotFile(const std::filesystem::path& file,
                           const std::function<void(OV::GP::Stream&, SER::WriteContext&)>& snapshotChunk)
    {
        BOVSRepository repository;
        // The repository owns the preset, and through it the chunk, so both pointers are valid
        // until this function returns.
        BOVSoundPreset* preset = repository.addPreset(false);
        ASSERT_NE(preset, nullptr);
        OV::SOUND::PresetChunk* chunk = preset->getPresetChunk();
        OV::GP::Stream* out = chunk->getWriteAccess(false);
        ASSERT_NE(out, nullptr);
        SER::WriteContext context(engine.get(), BFileName(), 0, 0, 0);
        // The context is switched to snapshot mode before anything is written through it.
        context.setSnapshot(true);
        BSnapshotMetaData metaData;
        // The order is fixed: metadata, then the caller's chunk, then the file-name table. Only
        // the middle part is in the caller's hands, so a failing load can be put down to it.
        SER::CHUNKED::Write(*out, metaData, context);
        snapshotChunk(*out, context);
        context.StoreFNTable(*out);
        // Finishes the chunk before the header is added and the repository is saved.
        ASSERT_TRUE(chunk->releaseWriteAccess());
        BPatchHeaderV42 header;
        header.InitializeToNew_OQSN();
        OV::SOUND::SoundInfo2 info;
        ASSERT_TRUE(engine->WritePatchData(repository, header, &info));
        ASSERT_TRUE(repository.save(pathOf(file).ToGPFileName()));
    }

    tessora::test::TempDir temp;
    std::filesystem::path instrumentFile;
    std::vector<std::string> messages;

private:
    tessora::test::ItemFactoryScope m_items;
};

TEST_F(SnapshotFileTest, SaveNamesTheSnapshotAndLoadPutsTheSettingsBack)
{
    const std::filesystem::path file = temp / "Bright Keys.oqsn";
    program->changed = true;
    // The result is 0 for a failed save too, as the failure test below shows. The empty message
    // list and the existing file are what prove success.
    EXPECT_EQ(engine->IO_SaveSnapshot(pathOf(file), 0), 0);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(std::filesystem::exists(file));
    // The name comes from the file name without folder and extension: "Bright Keys.oqsn" gives
    // "Bright Keys".
    EXPECT_EQ(program->snapshot.getSnapshotName(), "Bright Keys");
    EXPECT_EQ(program->currentSnapshotName, "Bright Keys");
    EXPECT_FALSE(program->changed.load()) << "saving clears the changed mark";

    // Changes something in each group, the snapshot name and the changed mark, so every check
    // after the load can fail if its part was not restored.
    Group(0).volume = 0.9f;
    Group(1).reverse = true;
    program->snapshot.setSnapshotName("Other");
    program->changed = true;
    ASSERT_EQ(engine->IO_LoadSnapshot(pathOf(file), 0), 0);
    EXPECT_FLOAT_EQ(Group(0).volume, 0.2f);
    EXPECT_FALSE(Group(1).reverse);
    EXPECT_EQ(program->snapshot.getSnapshotName(), "Bright Keys");
    EXPECT_TRUE(program->snapshot.loadedFromFile);
    EXPECT_TRUE(program->snapshot.path.IsEqual(pathOf(file)));
    EXPECT_FALSE(program->changed.load());
    EXPECT_EQ(program->snapshot.soundInfo.m_strName, "Bright Keys");

    BSnapshotMetaData metaData;
    ASSERT_TRUE(engine->IO_LoadSnapshotMetaData(pathOf(file), metaData));
    // The second category is the name of the instrument, "Keys", and not that of the snapshot.
    EXPECT_TRUE(metaData.checkLoadCategories("Tessora", "Keys"));
    EXPECT_TRUE(metaData.instrumentFile.IsEqual(pathOf(instrumentFile)));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SnapshotFileTest, TheFactoryLibraryIsPackedAsTessora)
{
    // Static storage lets the lookup below use the library without capturing anything.
    static FakeLibrary library;
    const auto saved = BLibrary::s_pLookupExact;
    BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t) -> BLibrary* {
        // Answers for the one id the instrument is given below. The second argument is ignored,
        // and any other id finds no library.
        return id == 0x1234 ? &library : nullptr;
    };
    program->libraryID = 0x1234;
    const std::filesystem::path file = temp / "Factory.oqsn";
    engine->IO_SaveSnapshot(pathOf(file), 0);
    BSnapshotMetaData metaData;
    EXPECT_TRUE(engine->IO_LoadSnapshotMetaData(pathOf(file), metaData));
    // The category is the short "Tessora", although the library calls itself "Tessora Factory
    // Library".
    EXPECT_EQ(metaData.loadCategory1, "Tessora");
    ASSERT_EQ(engine->IO_LoadSnapshot(pathOf(file), 0), 0);
    std::string bank;
    // Entry 0 of the bank path is the same short name, this time taken from the sound info that
    // the load put into the snapshot.
    EXPECT_TRUE(program->snapshot.soundInfo.getBankPathEntry(0, bank));
    EXPECT_EQ(bank, "Tessora");
    BLibrary::s_pLookupExact = saved;
}

TEST_F(SnapshotFileTest, AFailedSaveLeavesTheOldFile)
{
    const std::filesystem::path file = temp / "Keep.oqsn";
    ASSERT_EQ(engine->IO_SaveSnapshot(pathOf(file), 0), 0);
    // Read before any failing save, as the reference for the comparison in the loop.
    const std::string old = ReadAll(file);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"instrument never saved", [&] { program->instrumentFileName = BFileName(); }},
        {"a group the file cannot hold", [&] { Group(1).interpolationQuality = 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Each case compares the whole list, so messages from the case before have to go first.
        messages.clear();
        EXPECT_EQ(engine->IO_SaveSnapshot(pathOf(file), 0), 0);
        EXPECT_EQ(messages, std::vector<std::string>{"could not save snapshot"});
        EXPECT_EQ(ReadAll(file), old) << "the old snapshot stays byte for byte";
        EXPECT_EQ(engine->IO_LoadSnapshot(pathOf(file), 0), 0) << "and loadable";
    }
}

TEST_F(SnapshotFileTest, AFailedLoadLeavesTheInstrumentAsItWas)
{
    // The first entry would change group 0; the second is refused or the body is unreadable.
    const auto firstEntry = [](OV::GP::Stream& out, SER::WriteContext& context) {
        BGroup other;
        // Both values differ from group 0 of the instrument, which has volume 0.2 and key tracking
        // on. If the entry were applied before the whole file had been accepted, the checks at the
        // end would show it.
        other.volume = 0.9f;
        other.keyTracking = false;
        BGroupSnapshot entry(&other);
        SER::Write(out, entry, context);
    };
    struct Case {
        const char* name;
        std::function<void(OV::GP::Stream&, SER::WriteContext&)> chunk;
        const char* message;
    } cases[] = {
        {"refused group entry",
         [&](OV::GP::Stream& out, SER::WriteContext& context) {
             // Written by hand, since the normal writer would not produce this content. The group
             // list is nested in the snapshot chunk, so it has to be completed before the outer
             // one.
             context.createChunk(out, BSnapshot::kChunkId);
             out.writeBoolean(false);
             out.writeU16(1);
             context.createChunk(out, BSnapshot::kGroupListId);
             // Announces two entries: the valid one from firstEntry and the hand-written one that
             // follows.
             out.writeS32(2);
             firstEntry(out, context);
             out.writeBoolean(false);
             out.writeU16(3);
             for (int i = 0; i < 3; ++i)
                 out.writeF32(0.0f);
             for (int i = 0; i < 4; ++i)
                 out.writeBoolean(false);
             // Everything up to here is acceptable, so the entry is refused only at its last
             // value, after the first entry has already been read.
             out.writeS32(0);
             out.writeS32(3); // no such interpolation quality
             context.completeChunk(out, BSnapshot::kGroupListId);
             context.completeChunk(out, BSnapshot::kChunkId);
         },
         "This snapshot could not be loaded!"},
        {"group list cut short",
         [&](OV::GP::Stream& out, SER::WriteContext& context) {
             context.createChunk(out, BSnapshot::kChunkId);
             out.writeBoolean(false);
             out.writeU16(1);
             context.createChunk(out, BSnapshot::kGroupListId);
             // The one entry announced is present and valid, so the list itself reads well and the
             // failure comes only after it.
             out.writeS32(1);
             firstEntry(out, context);
             context.completeChunk(out, BSnapshot::kGroupListId);
             context.completeChunk(out, BSnapshot::kChunkId);
             // The chains and buses that should follow are missing: the file-name table is
             // taken for them.
         },
         "Could not read snapshot"},
    };
    // The name and the script variable are markers outside the groups. A load that clears or
    // replaces them before it fails would be caught.
    program->snapshot.setSnapshotName("Current");
    program->scriptPars[0].persistentVariables = {BString("kept")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = temp / (std::string(c.name) + ".oqsn");
        WriteSnapshotFile(file, c.chunk);
        messages.clear();
        // Unlike a save, a failed load is visible in the result. The message tells a refused
        // snapshot from an unreadable one.
        EXPECT_EQ(engine->IO_LoadSnapshot(pathOf(file), 0), -1);
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        // Would be 0.9 if the first entry had reached the instrument.
        EXPECT_FLOAT_EQ(Group(0).volume, 0.2f);
        EXPECT_TRUE(Group(0).keyTracking);
        EXPECT_FLOAT_EQ(Group(1).volume, 0.3f);
        EXPECT_EQ(program->snapshot.getSnapshotName(), "Current");
        EXPECT_FALSE(program->snapshot.loadedFromFile);
        ASSERT_EQ(program->scriptPars[0].persistentVariables.size(), 1u);
        EXPECT_STREQ(program->scriptPars[0].persistentVariables[0].c_str(), "kept");
    }
}

TEST_F(SnapshotFileTest, LoadAndMetaDataOfOtherFiles)
{
    const std::filesystem::path junk = temp / "junk.oqsn";
    std::ofstream(junk, std::ios::binary) << "not a snapshot at all";
    const std::filesystem::path multi = temp / "Evening.otm";
    {
        OV::GP::MemoryStream stream;
        ASSERT_TRUE(stream.init(OV::GP::IStorage::eAccessReadWrite, std::size_t(0), std::size_t(4096)));
        // Index -1 saves the whole multi, here into memory, to get a readable file of the wrong
        // kind.
        ASSERT_TRUE(engine->SavePatchMem(-1, stream));
        // The stream position after saving is the number of bytes written. It is used because the
        // memory block itself may be larger.
        const auto size = static_cast<std::size_t>(stream.getStorage()->getPos64());
        std::ofstream(multi, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.getMemoryStorage().getData()),
                   static_cast<std::streamsize>(size));
    }
    struct Case {
        const char* name;
        std::filesystem::path file;
        // The junk file gives true although nothing was read from it, so a true result does not
        // mean that metaData was filled.
        bool metaDataResult;
    } cases[] = {
        {"missing", temp / "none.oqsn", false},
        {"no container body", junk, true},
        {"a multi", multi, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BSnapshotMetaData metaData;
        // Marker values: they must still be there after each call, whatever the call returned.
        metaData.setLoadCategories("untouched", "untouched");
        EXPECT_EQ(engine->IO_LoadSnapshotMetaData(pathOf(c.file), metaData), c.metaDataResult);
        EXPECT_TRUE(metaData.checkLoadCategories("untouched", "untouched"));
        EXPECT_EQ(engine->IO_LoadSnapshot(pathOf(c.file), 0), -1);
        EXPECT_FLOAT_EQ(Group(0).volume, 0.2f);
    }
    EXPECT_EQ(engine->IO_LoadSnapshot(pathOf(junk), 8192), -1) << "no such program";
}

TEST_F(SnapshotFileTest, AsAPresetTheSnapshotGoesBackIntoItsInstrument)
{
    const std::filesystem::path file = temp / "Snapshot.otp";
    Group(1).reverse = true;
    // Stores the snapshot through the general preset command, with the kind kPresetSnapshot. At
    // this point group 1 is reversed and group 0 has volume 0.2.
    ASSERT_EQ(engine->IO_SavePreset(pathOf(file), 0, -1, 0, 0, BEngine::kPresetSnapshot, BFileName(), 0, false, false,
                                    OV::SOUND::SoundInfo2()),
              0);
    ASSERT_TRUE(std::filesystem::exists(file));
    // Both settings are moved away from the stored ones, so the load has to change each of them
    // back.
    Group(0).volume = 0.9f;
    Group(1).reverse = false;
    ASSERT_EQ(engine->IO_LoadPreset(pathOf(file), 0, -1, 0, 0, BEngine::kPresetSnapshot), 0);
    EXPECT_FLOAT_EQ(Group(0).volume, 0.2f);
    EXPECT_TRUE(Group(1).reverse);
    EXPECT_TRUE(messages.empty());

    // Without an instrument the preset has a free snapshot, which holds nothing of one.
    const auto free = Preset::presetFactory(engine.get(), BEngine::kPresetSnapshot, -1, -1, 0, 0, false, false);
    ASSERT_NE(free, nullptr);
    // The factory returns a general preset, so two casts are needed to reach the snapshot. Both
    // pointers borrow from free and are valid only while it lives.
    auto* kind = dynamic_cast<BSerializablePreset*>(free.get());
    ASSERT_NE(kind, nullptr);
    const auto* own = dynamic_cast<const BSnapshot*>(kind->getObject());
    ASSERT_NE(own, nullptr);
    // The preset was made with index -1, so its snapshot belongs to no instrument. Code that takes
    // a snapshot from a preset has to allow for a null program.
    EXPECT_EQ(own->GetProgram(), nullptr);
}

TEST_F(SnapshotFileTest, DeleteRemovesTheFileAndTheName)
{
    const std::filesystem::path file = temp / "Gone.oqsn";
    engine->IO_SaveSnapshot(pathOf(file), 0);
    // Makes sure there is a name to remove, otherwise the empty names after the delete would prove
    // nothing.
    ASSERT_EQ(program->snapshot.getSnapshotName(), "Gone");
    EXPECT_TRUE(engine->IO_DeleteSnapshot(0, pathOf(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(program->snapshot.getSnapshotName(), "");
    EXPECT_EQ(program->currentSnapshotName, "");
    // The file is already gone, so a second delete reports false.
    EXPECT_FALSE(engine->IO_DeleteSnapshot(0, pathOf(file)));
}

TEST_F(SnapshotFileTest, TheHostPresetIsTheOnlyActiveSavedInstrument)
{
    EXPECT_EQ(engine->IO_GetOPIPresetProgramIdx(), 0);
    // Having a file name is not enough: the file has to exist, or the answer is -1 for no
    // instrument.
    program->instrumentFileName = pathOf(temp / "moved.oti");
    EXPECT_EQ(engine->IO_GetOPIPresetProgramIdx(), -1) << "its file does not exist";
    BOVSRepository repository;
    EXPECT_FALSE(engine->IO_PackSnapshotChunk(0, repository, "x")) << "an instrument never saved is not packed";
    // Put back so that the second instrument is the only reason left for the next -1.
    program->instrumentFileName = pathOf(instrumentFile);
    ASSERT_EQ(engine->GetBank()->NewProgram(2 * BEngine::kProgramsPerSlot), BBank::Result::ok);
    EXPECT_EQ(engine->IO_GetOPIPresetProgramIdx(), -1) << "two filled slots";
}

TEST_F(SnapshotFileTest, ControllerPagesGoToTheHostOnlyForASingleInstrument)
{
    PagesHost host;
    engine->hostInterface = &host;
    // One page for the instrument and two for its snapshot, so the number of pages alone tells
    // which set was sent.
    program->controllerGroups.appendGroup(OV::SOUND::ControllerGroupAssignments("Own"));
    program->snapshot.controllerGroups.appendGroup(OV::SOUND::ControllerGroupAssignments("Snap"));
    program->snapshot.controllerGroups.appendGroup(OV::SOUND::ControllerGroupAssignments("Snap 2"));

    const auto pagesOf = [](const std::vector<unsigned char>& bytes) {
        OV::GP::MemoryStream stream;
        // The stream reads straight from the recorded bytes. It takes a non-const pointer, hence
        // the cast, but is opened for reading only.
        EXPECT_TRUE(stream.init(OV::GP::IStorage::eAccessRead, const_cast<unsigned char*>(bytes.data()),
                                bytes.size()));
        OV::SOUND::ControllerGroupCollection pages;
        EXPECT_TRUE(pages.read(stream));
        return pages.getNumGroups();
    };
    // The first argument forces an empty notification, and the second chooses the snapshot's pages
    // over the instrument's own. The calls match host.sent[0] to [3] in this order.
    engine->notifyOVSControlerPageChanged(false, true);
    engine->notifyOVSControlerPageChanged(false, false);
    engine->notifyOVSControlerPageChanged(true, true);
    // From here on two slots are filled, so the last call sends an empty notification although it
    // has the same arguments as the first.
    ASSERT_EQ(engine->GetBank()->NewProgram(5 * BEngine::kProgramsPerSlot), BBank::Result::ok);
    engine->notifyOVSControlerPageChanged(false, true);

    // Stops the test if a notification is missing, since the entries are indexed below.
    ASSERT_EQ(host.sent.size(), 4u);
    for (unsigned kind : host.kinds)
        EXPECT_EQ(kind, 17u);
    EXPECT_EQ(pagesOf(host.sent[0]), 2) << "the snapshot's pages";
    EXPECT_EQ(pagesOf(host.sent[1]), 1) << "the instrument's own";
    EXPECT_TRUE(host.sent[2].empty()) << "forced empty";
    EXPECT_TRUE(host.sent[3].empty()) << "two filled slots";
}

TEST_F(SnapshotFileTest, AHostSnapshotLoadsIntoItsOwnInstrumentOrBringsItBack)
{
    const std::filesystem::path file = temp / "Host.oqsn";
    // The instrument file is stored with 0.5 and the snapshot later with 0.2, so a volume read
    // after loading tells which of the two was applied last.
    Group(0).volume = 0.5f;
    // Replaces the placeholder text from the setup with a real instrument, which the second half
    // of the test has to load.
    ASSERT_EQ(engine->SavePatch(0, -1, pathOf(instrumentFile), BFileName(), 0, false, true, -1, false, false, false,
                                nullptr),
              0);
    Group(0).volume = 0.2f;
    engine->IO_SaveSnapshot(pathOf(file), 0);
    ASSERT_TRUE(messages.empty());

    // The instrument in slot 0 is the snapshot's: only the snapshot is loaded.
    Group(0).volume = 0.7f;
    EXPECT_EQ(engine->loadOVSPreset(pathOf(file)), BEngine::kLoadFailed);
    // The same object is still in slot 0, so the instrument was not loaded again.
    ASSERT_EQ(engine->GetProgram(0), program);
    EXPECT_FLOAT_EQ(Group(0).volume, 0.2f);
    EXPECT_EQ(program->snapshot.getSnapshotName(), "Host");

    // Another instrument there: the snapshot's instrument is loaded first, then the snapshot.
    Group(0).volume = 0.7f;
    // A different name is enough for slot 0 to count as another instrument. The file name stays as
    // it was.
    program->name = "Other";
    EXPECT_EQ(engine->loadOVSPreset(pathOf(file)), BEngine::kLoadFailed);
    // Looked up again, because program may point to the instrument that was replaced.
    BProgram* loaded = engine->GetProgram(0);
    ASSERT_NE(loaded, nullptr) << (messages.empty() ? std::string() : messages.front());
    EXPECT_EQ(loaded->name, "Keys");
    ASSERT_EQ(loaded->GetNumGroups(), 2);
    // 0.7 would mean that nothing was loaded, and 0.5 that only the instrument file was. 0.2 shows
    // the snapshot was applied after it.
    EXPECT_FLOAT_EQ(loaded->GetGroup(0)->volume, 0.2f);
    EXPECT_EQ(loaded->snapshot.getSnapshotName(), "Host");
    EXPECT_TRUE(messages.empty());
}

} // namespace
