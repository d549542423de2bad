// Loading instrument, bank, multi and group files through LoadPatch: real files with real WAVE
// samples in a temporary folder, written by the engine's own chunk writers; damaged copies of
// them; the slot and MIDI channel choice; loads while an audio thread renders.
#include "Core/BFile.h"
#include "Core/BFileName.h"
#include "Core/BLibrary.h"
#include "Core/BOptions.h"
#include "Core/BPatchHeaderV42.h"
#include "Engine/EngineCore/BEngine.h"
#include "Engine/EngineCore/BEngineDialogs.h"
#include "Engine/Samples/BMissingSamples.h"
#include "Engine/Model/BBank.h"
#include "Engine/Model/BGroup.h"
#include "Engine/Model/BProgram.h"
#include "Engine/Model/BProgramContainer.h"
#include "Engine/Model/BZone.h"
#include "Engine/Samples/BSample.h"
#include "Engine/Samples/BSamplePool.h"
#include "Engine/Serialization/Chunked.h"
#include "Engine/Serialization/WriteContext.h"
#include "Engine/StoredForms/BGroupCompleteSer.h"
#include "Engine/StoredForms/BOVSoundItems.h"
#include "OVSound/Item.h"
#include "OVSound/PresetChunk.h"
#include "gp/Message.h"
#include "gp/MemoryStream.h"

#include "../AudioThreadRunner.h"
#include "../EngineTestFixture.h"
#include "../WaveTestSupport.h"
#include "FileNameText.h"
#include "PatchSaveFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Message = OV::GP::Message;
using tessora::test::pathOf;
using tessora::test::slurp;
using tessora::test::textOf;
using Bytes = std::string;

// These texts are compared in full with the recorded message boxes, so a change of wording in the
// engine has to be repeated here.
constexpr const char* kCorrupt = "This patch is corrupt and cannot be loaded.";
constexpr const char* kTooOld = "Your version of Tessora is too old to load this file.\r"
                                "Please update to the latest version.";
constexpr const char* kNotCompatible = "This patch is not compatible with your program version.";

void Spit(const std::filesystem::path& p, const Bytes& bytes)
{
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the next
    // line can already load the file. Binary mode keeps every byte as given, which the damaged
    // copies rely on.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Selects the chunks, the header and the extension of a file. A new kind needs a case in
// chunkTree, headerFor and extensionOf, where anything unlisted counts as an instrument.
enum class Kind { multi, bank, instrument, group };

// The save fixture's instrument (slot 0, two groups of zones on WAVE samples); files of every
// kind are written from it by the engine's chunk writers, with a bare body or (parameter true) a
// container body, and message boxes are recorded.
class LoadPatchTest : public tessora::test::PatchSaveTest, public ::testing::WithParamInterface<bool> {
protected:
    // The chunk tree of a file of the kind, taken from instrument 0 (group 0 for a group file).
    Bytes chunkTree(Kind kind, std::uint32_t libraryId1 = 0, std::uint32_t libraryId2 = 0)
    {
        OV::GP::MemoryStream body;
        EXPECT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, 4096, 1.5f));
        // One context goes through every Write and then into StoreFNTable. It must not be renewed
        // in between, or the table would not belong to the chunks before it.
        SER::WriteContext context(engine.get(), BFileName(), libraryId1, libraryId2, 0);
        BBank& multi = *engine->GetBank();
        switch (kind) {
        case Kind::multi:
            SER::CHUNKED::Write(body, multi, context);
            break;
        case Kind::bank:
            // A bank file holds one slot of the multi, not the whole of it; here that is slot 0.
            SER::CHUNKED::Write(body, *multi.GetSlot(0), context);
            break;
        case Kind::instrument:
            // An instrument tree is two chunks in a row, the program and then the save settings of
            // its slot. The other kinds have one chunk before the file name table.
            SER::CHUNKED::Write(body, *program, context);
            SER::CHUNKED::Write(body, multi.GetSlot(0)->saveSettings, context);
            break;
        case Kind::group: {
            BGroupCompleteSer group;
            group.init(0, 0);
            SER::CHUNKED::Write(body, group, context);
            break;
        }
        }
        // Comes after the last chunk, so the table closes the tree.
        context.StoreFNTable(body);
        const OV::GP::MemoryStorage& storage = body.getMemoryStorage();
        // Copied, because the storage dies with the stream at the end of this method. The length
        // is the write position, so unused capacity does not get into the tree.
        return Bytes(reinterpret_cast<const char*>(storage.getData()), static_cast<std::size_t>(storage.getPos64()));
    }

    // Returns a header that knows only its kind. Callers add the zone count or library fields, and
    // WritePatchData completes it when the file is written.
    static BPatchHeaderV42 headerFor(Kind kind)
    {
        BPatchHeaderV42 header;
        switch (kind) {
        case Kind::multi:
            header.InitializeToNew_OTM();
            break;
        case Kind::bank:
            header.InitializeToNew_OTB();
            break;
        case Kind::instrument:
            header.InitializeToNew_OTI();
            break;
        case Kind::group:
            header.InitializeToNew_OTG();
            break;
        }
        return header;
    }
    static const char* extensionOf(Kind kind)
    {
        switch (kind) {
        case Kind::multi:
            return ".otm";
        case Kind::bank:
            return ".otb";
        case Kind::group:
            return ".otg";
        default:
            return ".oti";
        }
    }

    // A patch file holding `tree`, its header completed by WritePatchData: a bare body (the
    // header, then the packed tree) or a container whose preset chunk holds the tree.
    // `edit` changes the completed header as it is stored.
    BFileName writeFile(const std::string& name, BPatchHeaderV42 header, const Bytes& tree,
                        const std::function<void(BPatchHeaderV42&)>& edit = {})
    {
        // The suite parameter picks the form of the file. Both branches take the same tree and
        // header, so each test checks that the form makes no difference to the result.
        if (GetParam()) {
            BOVSRepository repository;
            BOVSoundPreset* preset = repository.addPreset(header.GetFileType() != BPatchHeaderV42::kTypeInstrument);
            EXPECT_NE(preset, nullptr);
            OV::SOUND::PresetChunk& chunk = *preset->getPresetChunk();
            OV::GP::Stream* out = chunk.getWriteAccess(false);
            EXPECT_NE(out, nullptr);
            // The tree may be empty: the damage test also cuts it at 0.
            if (!tree.empty())
                out->writeRaw(tree.data(), tree.size());
            // Released before WritePatchData, so that the preset chunk is finished by the time the
            // header is completed.
            EXPECT_TRUE(chunk.releaseWriteAccess());
            EXPECT_TRUE(engine->WritePatchData(repository, header, nullptr));
            // The edit runs after the header is complete, so nothing recalculates the header
            // behind it. The changed copy has to be put back into the preset, or the file would be
            // saved with the intact one.
            if (edit) {
                edit(header);
                repository.getPreset()->getSoundHeader()->setPatchHeader(header);
            }
            EXPECT_TRUE(repository.save(pathOf(dir / name).ToGPFileName()));
            return pathOf(dir / name);
        }
        OV::GP::MemoryStream body;
        // The extra 16 keeps the requested size above zero for an empty tree.
        EXPECT_TRUE(body.init(OV::GP::IStorage::eAccessReadWrite, tree.size() + 16, 1.5f));
        body.writeRaw(tree.data(), tree.size());
        const auto path = dir / name;
        BFile file;
        EXPECT_EQ(file.Open(pathOf(path), true, true, 0), BFile::kOk);
        EXPECT_TRUE(engine->WritePatchData(file, header, body, nullptr));
        // Closed before the file is read back below, so that all of it is on disk.
        file.Close();
        if (edit) {
            Bytes bytes = slurp(path);
            edit(header);
            // In a bare file the header is the first kSize bytes. Only these are replaced; the
            // packed body behind them stays as written.
            std::memcpy(bytes.data(), header.bytes, BPatchHeaderV42::kSize);
            Spit(path, bytes);
        }
        return pathOf(path);
    }
    BFileName writeFile(Kind kind, const std::string& stem = "file")
    {
        BPatchHeaderV42 header = headerFor(kind);
        // A group file holds just the two zones of group 0, the other kinds hold all zones of the
        // instrument.
        header.SetZoneCount(static_cast<std::uint16_t>(kind == Kind::group ? 2 : program->GetNumZones()));
        return writeFile(stem + extensionOf(kind), header, chunkTree(kind));
    }

    // Shorthand for a silent load: no dialog asks about missing samples. The file name is taken by
    // value, so that const names can be passed on to LoadPatch, which gets a copy of its own.
    int load(int programIndex, BFileName file, int groupIndex = -1, bool merge = false)
    {
        return engine->LoadPatch(programIndex, groupIndex, file, true, false, false, false, merge, nullptr);
    }
    bool slotEmpty(int slot) const { return !engine->GetBank()->IsSlotInUse(slot); }
};

} // namespace

// ---- each kind into its target ---------------------------------------------------------------

TEST_P(LoadPatchTest, EveryKindLoadsIntoItsTargetWithItsSamples)
{
    // All four files are written before the first load, because the loads below change the very
    // instrument they are taken from.
    const BFileName multiFile = writeFile(Kind::multi, "Whole Multi");
    const BFileName bankFile = writeFile(Kind::bank, "Bank");
    const BFileName instrumentFile = writeFile(Kind::instrument, "Piano");
    const BFileName groupFile = writeFile(Kind::group, "Group");

    struct Row {
        const char* name;
        BFileName file;
        // Slot times 128 plus the place within the slot, so 5 * 128 is the start of slot 5. With
        // -1 the engine chooses the slot.
        int programIndex;
        int groupIndex;
        std::function<void()> check;
    };
    // The rows share one engine and build on each other. Slot 0 is taken, so the first free index
    // is 128, in slot 1. The group row needs the three zones of slot 0, and the multi row stands
    // last because it clears what the others loaded.
    const Row rows[] = {
        {"instrument into the first free slot", instrumentFile, -1, -1,
         [&] {
             EXPECT_EQ(keysOf(128), (std::vector<int>{60, 62, 64}));
             // The frame count comes from the WAVE file, so it shows that the zone found its own
             // sample and not just any sample.
             EXPECT_EQ(framesOf(128, 0), 300);
             EXPECT_EQ(framesOf(128, 2), 100);
             EXPECT_EQ(engine->GetProgram(128)->GetNumGroups(), 2);
         }},
        {"instrument into a named index", instrumentFile, 5 * 128, -1,
         [&] { EXPECT_EQ(keysOf(5 * 128), (std::vector<int>{60, 62, 64})); }},
        {"instrument over the occupied slot", instrumentFile, 0, -1,
         [&] { EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64})); }},
        {"bank into a slot", bankFile, 3 * 128, -1,
         [&] {
             EXPECT_EQ(keysOf(3 * 128), (std::vector<int>{60, 62, 64}));
             EXPECT_EQ(engine->GetContainer(3)->name, "Bank");
         }},
        {"group into another instrument's group", groupFile, 0, 1,
         [&] {
             // The file's two zones join group 1 beside the one it had.
             EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64, 60, 62}));
             // New zones are appended, so the file's two are zones 3 and 4. They take the group
             // they were loaded into, 1, not the group 0 they were saved from.
             EXPECT_EQ(engine->GetProgram(0)->GetZone(3)->groupIdx, 1);
             EXPECT_EQ(framesOf(0, 4), 200);
         }},
        {"multi replaces the multi", multiFile, -1, -1,
         [&] {
             EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
             // The rows before have filled slots 1, 3 and 5; a multi load that merged instead of
             // replacing would leave them in use.
             for (int s = 1; s < BEngine::kNumSlots; ++s)
                 EXPECT_TRUE(slotEmpty(s)) << s;
             EXPECT_EQ(engine->GetBank()->GetName(), "Whole Multi");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BFileName file = row.file;
        ASSERT_EQ(engine->LoadPatch(row.programIndex, row.groupIndex, file, true, false, false, false, false, nullptr),
                  BEngine::kLoadOk);
        EXPECT_TRUE(shown.empty());
        // Whatever was loaded, the engine must be out of its loading state and every suspend must
        // be matched by a resume, or audio would stay off.
        EXPECT_FALSE(engine->IsLoadingPatch());
        EXPECT_EQ(engine->GetSuspendCount(), 0);
        row.check();
    }
}

// Goes through the editor's entry point, IO_LoadPatch, which does more than LoadPatch: it names
// the instrument and prepares it for playing.
TEST_P(LoadPatchTest, LoadedInstrumentIsNamedAfterItsFileAndPlays)
{
    const BFileName file = writeFile(Kind::instrument, "Grand Piano");
    // The file is already written, so this clears only the source in slot 0; the name stored in
    // the file is untouched.
    engine->GetProgram(0)->name.clear();
    BFileName target = file;
    ASSERT_EQ(engine->IO_LoadPatch(2 * 128, false, target, true), BEngine::kLoadOk);
    const BProgram* loaded = engine->GetProgram(2 * 128);
    ASSERT_NE(loaded, nullptr);
    // The editor's load names it after the file even though the file brought a name.
    EXPECT_EQ(loaded->name, "Grand Piano");
    EXPECT_TRUE(loaded->perfViewRefresh.load());
    EXPECT_EQ(engine->GetContainer(2)->loadFolder.GetPathOnly().IsEmpty(), false);
    // The after-care built its note table.
    EXPECT_EQ(engine->NoteOn(2, 62, 100), 1);
}

// ---- slots and MIDI channels -----------------------------------------------------------------

TEST_P(LoadPatchTest, SlotAndMIDIChannelFollowTheMulti)
{
    const BFileName file = writeFile(Kind::instrument);
    BBank& multi = *engine->GetBank();
    const int savedAssignment = BOptions::midiChannelAssignment;

    struct Row {
        const char* name;
        // With 0 a newly used slot gets the lowest unused MIDI channel, with 1 it stays on omni,
        // which is channel 0.
        int assignment;
        int programIndex;
        // Runs directly before the load of its row, on the multi as the earlier rows left it.
        std::function<void()> prepare;
        int slot;
        int channel;
    };
    const Row rows[] = {
        {"lowest unused channel for a new slot", 0, -1, [&] { multi.midiChannels[0] = 1; }, 1, 2},
        {"occupied slot keeps its channel", 0, 0, [&] { multi.midiChannels[0] = 7; }, 0, 7},
        {"omni without automatic assignment", 1, 4 * 128, [] {}, 4, 0},
        {"the one channel left", 0, 9 * 128,
         [&] {
             // Fills every slot but 9 and hands out the channels 1 to 64 without 33. Slots 0 to 8
             // get 1 to 9, slot 10 gets 10, and so on up to slot 32; slot 33 skips to 34 and slot
             // 63 ends at 64. That uses 63 channels for 63 slots, and only 33 is left for slot 9.
             std::int16_t next = 1;
             for (int s = 0; s < 64; ++s) {
                 if (s == 9)
                     continue;
                 if (slotEmpty(s)) {
                     // The braces matter: ASSERT_EQ expands to an if/else, and inside a lambda it
                     // only leaves the lambda, not the test.
                     ASSERT_EQ(multi.NewProgram(s * 128), BBank::Result::ok);
                 }
                 if (next == 33)
                     ++next;
                 multi.midiChannels[s] = next++;
             }
         },
         9, 33},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BOptions::midiChannelAssignment = row.assignment;
        row.prepare();
        EXPECT_EQ(load(row.programIndex, file), BEngine::kLoadOk);
        EXPECT_EQ(multi.midiChannels[row.slot], row.channel);
    }
    BOptions::midiChannelAssignment = savedAssignment;

    // Every slot occupied: nothing is loaded and nothing changes.
    ASSERT_FALSE(slotEmpty(63));
    const std::vector<int> before = keysOf(63 * 128);
    EXPECT_EQ(load(-1, file), BEngine::kLoadNoFreeSlot);
    EXPECT_EQ(keysOf(63 * 128), before);
    EXPECT_TRUE(shown.empty());
}

TEST_P(LoadPatchTest, TheEditorsChannelLockLeavesTheChannel)
{
    const BFileName file = writeFile(Kind::instrument);
    // The channel is set while the slot is still empty. Without the lock the load would be free to
    // give the newly used slot another one.
    engine->GetBank()->midiChannels[3] = 5;
    engine->midiChannelLock = true;
    EXPECT_EQ(load(3 * 128, file), BEngine::kLoadOk);
    EXPECT_EQ(engine->GetBank()->midiChannels[3], 5);
    engine->midiChannelLock = false;
}

// ---- the library a header names --------------------------------------------------------------

TEST_P(LoadPatchTest, LibraryFieldAndFlagsGiveTheReadersLibraryIds)
{
    // Static, because the lookup is a plain function pointer and a lambda that captures cannot be
    // converted to one. The list therefore survives from one run of the test to the next and is
    // cleared before each load.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    const BLibrary::LookupExact saved = BLibrary::s_pLookupExact;
    // Records what is asked and finds no library. The loads must succeed all the same.
    BLibrary::s_pLookupExact = [](std::uint32_t id, std::uint32_t key) -> BLibrary* {
        asked.emplace_back(id, key);
        return nullptr;
    };
    struct Row {
        std::uint32_t flags;
        std::pair<std::uint32_t, std::uint32_t> ids;
    };
    // The field holds 4200 in each row; the flags decide how it is read. Without a flag its
    // decimal digits are taken as hexadecimal ones, giving 0x4200, which is 16896. With the hex
    // flag the number is used as it is, and with the fingerprint flag it becomes the second id
    // while the first stays 0.
    const Row rows[] = {
        {0, {0x4200, 0}},
        {BPatchHeaderV42::kFlagLibraryIdHex, {4200, 0}},
        {BPatchHeaderV42::kFlagFingerprint, {0, 4200}},
    };
    const Bytes tree = chunkTree(Kind::instrument);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        BPatchHeaderV42 header = headerFor(Kind::instrument);
        header.SetLibraryField(4200);
        header.SetLibraryFlags(row.flags);
        const BFileName file = writeFile("library.oti", header, tree);
        asked.clear();
        EXPECT_EQ(load(1 * 128, file), BEngine::kLoadOk);
        // Searches the whole list, since a load may ask for other pairs as well; it is enough that
        // the expected one is among them.
        EXPECT_NE(std::find(asked.begin(), asked.end(), row.ids), asked.end());
    }
    // The pointer is global, so it is put back for the tests that follow.
    BLibrary::s_pLookupExact = saved;
}

// ---- refusals --------------------------------------------------------------------------------

TEST_P(LoadPatchTest, RefusedFilesGiveTheirResultAndMessageAndLeaveTheTargetEmpty)
{
    const Bytes instrumentTree = chunkTree(Kind::instrument);
    BPatchHeaderV42 multiHeader = headerFor(Kind::multi);

    struct Row {
        const char* name;
        // A function rather than a name, so that each file is written just before its own load.
        std::function<BFileName()> make;
        int programIndex;
        int result;
        const char* message; // null: none
        bool targetEmpty;
    };
    const Row rows[] = {
        {"instrument file whose header says multi",
         [&] { return writeFile("wrong.oti", multiHeader, instrumentTree); }, 2 * 128, BEngine::kLoadWrongKind, kCorrupt,
         true},
        {"bank file aimed inside a slot", [&] { return writeFile(Kind::bank); }, 2 * 128 + 2, BEngine::kLoadWrongKind,
         nullptr, true},
        {"a newer program's file",
         [&] {
             return writeFile("newer.oti", headerFor(Kind::instrument), instrumentTree, [](BPatchHeaderV42& h) {
                 // The version is raised in the finished header and the hash sum calculated again.
                 // Without the second step the header would be refused as damaged, and the version
                 // check would never be reached.
                 h.SetRequiredVersion(BPatchHeaderV42::createAppVersionNumber(9, 0, 0, 0));
                 h.CalcHashSum();
             });
         },
         2 * 128, BEngine::kLoadNewerVersion, kTooOld, true},
        {"a file of no known kind", [&] { return pathOf(dir.write("notes.txt", "hello")); }, 2 * 128,
         BEngine::kLoadWrongKind, "filetype not recognized", true},
        // A kit text the version-1 reader cannot parse: its message, and the emptied target stays empty.
        {"a drum kit goes to the version-1 reader", [&] { return pathOf(dir.write("kit.kit", "anything")); }, 2 * 128,
         BEngine::kLoadFailed, "ERROR parsing input file at line 1:\r<syntax error>.\rThe loaded patch might be corrupt.",
         true},
        // No reader of the version-2 format yet: the file is refused before the target is emptied.
        {"a version-2 text patch", [&] { return pathOf(dir.write("old.oti", Bytes(300, '\0'))); }, 2 * 128,
         BEngine::kLoadNotCompatible, kNotCompatible, false},
        {"a group file without a group", [&] { return writeFile(Kind::group); }, 0, BEngine::kLoadFailed, nullptr,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BFileName file = row.make();
        // The target slot holds an instrument before each load.
        const int slot = row.programIndex / 128;
        // Earlier rows have emptied the slot. It is filled again, as otherwise an empty slot after
        // the load would prove nothing.
        if (slotEmpty(slot)) {
            ASSERT_EQ(engine->GetBank()->NewProgram(slot * 128), BBank::Result::ok);
        }
        // Messages add up over the rows, so the list is emptied to count only those of this load.
        shown.clear();
        EXPECT_EQ(load(row.programIndex, file), row.result);
        if (row.message != nullptr) {
            // An ASSERT, because the next line reads the first entry.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], row.message);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        EXPECT_EQ(slotEmpty(slot), row.targetEmpty);
        EXPECT_EQ(engine->GetSuspendCount(), 0);
    }
}

// ---- damaged files ---------------------------------------------------------------------------

namespace {

// What a failed load must leave: the multi empty, the slot empty, or the instrument's zones as
// they were before a group load.
struct DamageCase {
    // Decides which of the three outcomes is checked: instrument and bank look at slot 2, a multi
    // at all slots, a group at the zones of instrument 0.
    Kind kind;
    int programIndex;
    int groupIndex;
};

} // namespace

// Damages files of each kind in four ways: cut file, changed header, cut tree, changed tree. The
// first two are caught by the checks around the body; the last two are packed again correctly, so
// the damage reaches the chunk readers themselves.
TEST_P(LoadPatchTest, DamagedFilesAreRefusedAndNothingLoadsHalf)
{
    const DamageCase cases[] = {
        {Kind::instrument, 2 * 128, -1},
        {Kind::bank, 2 * 128, -1},
        {Kind::multi, -1, -1},
        {Kind::group, 0, 1},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(extensionOf(c.kind));
        // The source is rebuilt for every kind: a multi load replaced it.
        if (engine->GetProgram(0) == nullptr || keysOf(0) != std::vector<int>{60, 62, 64}) {
            engine->IO_RemoveBank();
            ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
            // The fixture's pointer still refers to the removed instrument, and SetUpInstrument
            // works through it, so it is renewed first.
            program = engine->GetProgram(0);
            SetUpInstrument();
        }
        const BFileName good = writeFile(c.kind, "good");
        // Bytes and tree are taken once, before any damage. Later loads may change the instrument
        // without changing what the damaged files are made from.
        const Bytes file = slurp(textOf(good));
        const Bytes tree = chunkTree(c.kind);
        BPatchHeaderV42 header = headerFor(c.kind);
        header.SetZoneCount(2);
        const std::vector<int> zonesBefore = keysOf(0);
        const auto path = dir / (std::string("damaged") + extensionOf(c.kind));

        // Each damaged file is loaded into a target that held something.
        auto loadDamaged = [&](const std::string& what) -> int {
            SCOPED_TRACE(what);
            // Only instrument and bank go to slot 2, which the previous failure has left empty. A
            // group goes into instrument 0, and a multi replaces everything.
            if (c.kind != Kind::multi && c.kind != Kind::group && slotEmpty(2)) {
                EXPECT_EQ(engine->GetBank()->NewProgram(2 * 128), BBank::Result::ok);
            }
            // Needed for a multi that is refused unread: its slots must then be exactly as before,
            // not empty.
            std::vector<bool> occupiedBefore;
            for (int s = 0; s < BEngine::kNumSlots; ++s)
                occupiedBefore.push_back(!slotEmpty(s));
            const int result = load(c.programIndex, pathOf(path), c.groupIndex);
            EXPECT_EQ(engine->GetSuspendCount(), 0);
            EXPECT_FALSE(engine->IsLoadingPatch());
            // A load that succeeds is not an error here. Callers that expect a refusal check the
            // returned result themselves.
            if (result == BEngine::kLoadOk)
                return result;
            // A file that no longer looks binary goes to the text readers, which cannot read it:
            // it is refused before anything is removed. A binary file is read into an emptied
            // target, which stays empty when the read fails.
            const bool refusedUnread = result == BEngine::kLoadNotCompatible;
            switch (c.kind) {
            case Kind::multi:
                // Covers both outcomes at once. If slot 0 was in use, it must be empty after a
                // failed read, but still in use after a refusal without reading; a slot that was
                // empty stays empty either way.
                for (int s = 0; s < BEngine::kNumSlots; ++s)
                    EXPECT_EQ(!slotEmpty(s), refusedUnread && occupiedBefore[static_cast<std::size_t>(s)]) << s;
                break;
            case Kind::group:
                // A binary read takes back what it added.
                EXPECT_EQ(keysOf(0), zonesBefore) << "result " << result;
                break;
            default:
                EXPECT_EQ(slotEmpty(2), !refusedUnread) << "result " << result;
                break;
            }
            return result;
        };
        // Runs after every load, because some damaged files change the source: a group with a
        // harmless change adds its zones, and a failed multi empties slot 0. The next file must
        // again meet the state the comparison values were taken from.
        auto restoreSource = [&] {
            if (c.kind == Kind::group && keysOf(0) != zonesBefore) {
                ASSERT_EQ(engine->IO_RemoveProgram(0), BEngine::kOk);
                ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
                program = engine->GetProgram(0);
                SetUpInstrument();
            }
            if (c.kind == Kind::multi && slotEmpty(0)) {
                ASSERT_EQ(engine->GetBank()->NewProgram(0), BBank::Result::ok);
                program = engine->GetProgram(0);
                SetUpInstrument();
            }
        };

        // The file cut anywhere, inside its header or its packed body.
        const std::size_t stride = std::max<std::size_t>(1, file.size() / 25);
        for (std::size_t at = 0; at < file.size(); at += stride) {
            Spit(path, file.substr(0, at));
            EXPECT_NE(loadDamaged("cut at " + std::to_string(at)), BEngine::kLoadOk);
            restoreSource();
        }
        // A byte of the patch header changed (in a container: of its header item's copy).
        for (std::size_t at = 0; at < BPatchHeaderV42::kSize; at += 5) {
            // XOR with a value other than 0 always changes the byte. The hash sum is not
            // calculated again, so any changed byte of the header has to lead to a refusal.
            writeFile(path.filename().string(), header, tree, [at](BPatchHeaderV42& h) { h.bytes[at] ^= 0x41; });
            EXPECT_NE(loadDamaged("header byte " + std::to_string(at)), BEngine::kLoadOk);
            restoreSource();
        }
        // The chunk tree cut anywhere, packed again so that the body's checks pass.
        const std::size_t treeStride = std::max<std::size_t>(1, tree.size() / 25);
        for (std::size_t at = 0; at < tree.size(); at += treeStride) {
            // WritePatchData packs the shortened tree as if it were whole, so only the chunk
            // readers can notice that something is missing.
            writeFile(path.filename().string(), header, tree.substr(0, at));
            EXPECT_NE(loadDamaged("tree cut at " + std::to_string(at)), BEngine::kLoadOk);
            restoreSource();
        }
        // A byte of the chunk tree changed: either it still reads, or nothing of it stays.
        for (std::size_t at = 0; at < tree.size(); at += treeStride) {
            Bytes changed = tree;
            changed[at] = static_cast<char>(changed[at] ^ 0x5A);
            writeFile(path.filename().string(), header, changed);
            // The result is left open, as a changed byte may be plain data that still reads.
            // loadDamaged itself checks what a refused file leaves behind.
            loadDamaged("tree byte " + std::to_string(at));
            restoreSource();
        }
    }
}

// ---- the group zone limit --------------------------------------------------------------------

TEST_P(LoadPatchTest, GroupZoneLimitCountsTheZonesTheFileHolds)
{
    const Bytes tree = chunkTree(Kind::group); // two zones
    // The instrument is filled up with one shared zone that has a sample (the count is what
    // matters here, not 98,000 zone objects).
    BZone* shared = program->zones[2];
    const std::size_t own = program->zones.size();
    struct Row {
        const char* name;
        int zonesBefore;
        std::uint16_t headerCount;
        int result;
    };
    // With M as the limit, M - 1 zones plus the 2 of the file are one too many, while M - 2 plus 2
    // is just allowed. In the last row the header claims 0 zones, so a check of the header alone
    // would pass; the zones actually read must be counted as well.
    const Row rows[] = {
        {"the header's count would go beyond", BEngine::kMaxZonesAfterGroupLoad - 1, 2, BEngine::kLoadFailed},
        {"exactly at the limit", BEngine::kMaxZonesAfterGroupLoad - 2, 2, BEngine::kLoadOk},
        {"a header that understates the zones", BEngine::kMaxZonesAfterGroupLoad - 1, 0, BEngine::kLoadFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        program->zones.resize(static_cast<std::size_t>(row.zonesBefore), shared);
        BPatchHeaderV42 header = headerFor(Kind::group);
        header.SetZoneCount(row.headerCount);
        shown.clear();
        EXPECT_EQ(load(0, writeFile("big.otg", header, tree), 1), row.result);
        EXPECT_TRUE(shown.empty());
        // Fetched again after the load rather than relying on the pointer from before it.
        program = engine->GetProgram(0);
        const int expected = row.zonesBefore + (row.result == BEngine::kLoadOk ? 2 : 0);
        EXPECT_EQ(program->GetNumZones(), expected);
        // The zones read are the unshared ones behind the filling.
        for (int z = program->GetNumZones() - 1; z >= row.zonesBefore; --z)
            program->RemoveZone(z);
        // The zones from the file were removed singly, from the back so that the indices stay
        // right. The filling is cut off by shortening the vector, which drops pointers and leaves
        // the shared zone alone.
        program->zones.resize(own);
    }
}

// ---- loads while audio plays -----------------------------------------------------------------

TEST_P(LoadPatchTest, LoadsRunWhileTheAudioThreadRendersTheEngine)
{
    PlayStereoFromEveryChannel();
    // All files are written before the audio thread starts, so saving does not run beside the
    // rendering.
    const BFileName instrumentFile = writeFile(Kind::instrument, "live");
    const BFileName groupFile = writeFile(Kind::group, "live");
    const BFileName multiFile = writeFile(Kind::multi, "live");
    std::vector<float> left(tessora::test::AudioThreadRunner::kFrames);
    tessora::test::AudioThreadRunner audio(*engine, [&] {
        // Notes keep voices starting in whatever the slots hold.
        engine->NoteOn(0, 60, 100);
        engine->NoteOn(1, 62, 100);
    });
    // Every round covers a new slot, a slot that is sounding, a group added to an instrument and
    // the replacement of the whole multi. The last step empties slot 1, so the next round begins
    // with a free slot again.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(load(128, instrumentFile), BEngine::kLoadOk);
        EXPECT_EQ(load(0, instrumentFile), BEngine::kLoadOk);
        EXPECT_EQ(load(128, groupFile, 0), BEngine::kLoadOk);
        // Waits for rendered blocks, so that the audio thread really runs over the loaded state
        // before the next load takes it away.
        audio.AwaitBlocks(2);
        EXPECT_EQ(load(-1, multiFile), BEngine::kLoadOk);
        audio.AwaitBlocks(2);
    }
    // Stopped before the results are read, so the checks do not run against a thread that is still
    // playing notes.
    audio.Stop();
    EXPECT_EQ(engine->GetSuspendCount(), 0);
    EXPECT_EQ(keysOf(0), (std::vector<int>{60, 62, 64}));
}

// Bool() runs each test twice, with false for the bare body and true for the container; the names
// end in Bare or Container accordingly.
INSTANTIATE_TEST_SUITE_P(Bodies, LoadPatchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Container" : "Bare"; });

// ---- missing samples -------------------------------------------------------------------------

namespace {

// The dialogs of an editor whose missing-sample dialog gives one answer.
class AnsweringDialogs : public BEngineDialogs {
public:
    explicit AnsweringDialogs(int answer) : m_answer(answer) {}
    int CheckMissingSamples(const BFileName&, BMissingSamples& set) override
    {
        // The call is counted and the size of the set kept before the fixed answer goes back, so a
        // test can see whether it was asked and about how many samples.
        ++asked;
        missing = set.size();
        return m_answer;
    }
    int asked = 0;
    std::size_t missing = 0;

private:
    int m_answer;
};

} // namespace

TEST_P(LoadPatchTest, MissingSamplesAreAskedForUnlessTheLoadIsSilent)
{
    const BFileName file = writeFile(Kind::instrument, "missing");
    // The file refers to a sample that is gone by the time it is loaded.
    std::filesystem::remove(dir / "samples/b.wav");
    struct Row {
        const char* name;
        bool silent;
        int answer;
        int result;
        int asked;
    };
    // The silent row also carries the answer "cancel". If the dialog were asked in spite of the
    // silence, the load would end as cancelled instead of succeeding.
    const Row rows[] = {
        {"cancelled", false, BEngineDialogs::kMissingCancel, BEngine::kLoadCancelled, 1},
        {"go on without the rest", false, BEngineDialogs::kMissingGoOnWithoutRest, BEngine::kLoadOk, 1},
        {"silent", true, BEngineDialogs::kMissingCancel, BEngine::kLoadOk, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnsweringDialogs dialogs(row.answer);
        engine->engineDialogs = &dialogs;
        // The cancelled row leaves the slot empty; it is filled again so that each row starts with
        // an instrument to replace.
        if (slotEmpty(4)) {
            ASSERT_EQ(engine->GetBank()->NewProgram(4 * 128), BBank::Result::ok);
        }
        BFileName target = file;
        shown.clear();
        EXPECT_EQ(engine->LoadPatch(4 * 128, -1, target, row.silent, false, false, false, false, nullptr), row.result);
        // The engine holds a plain pointer to an object of this loop pass, so it is detached
        // before that object is destroyed.
        engine->engineDialogs = nullptr;
        EXPECT_EQ(dialogs.asked, row.asked);
        if (row.asked > 0) {
            EXPECT_EQ(dialogs.missing, 1u) << "only the missing sample: the others are unchanged";
        }
        EXPECT_TRUE(shown.empty());
        // A cancelled load leaves the slot empty: its instrument was removed before reading.
        EXPECT_EQ(slotEmpty(4), row.result != BEngine::kLoadOk);
        EXPECT_EQ(engine->GetSuspendCount(), 0);
    }
}
